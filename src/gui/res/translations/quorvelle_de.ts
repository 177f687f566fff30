<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Quorvelle</source>
        <translation>Über Quorvelle</translation>
    </message>
    <message>
        <source>&lt;b&gt;Quorvelle&lt;/b&gt; version</source>
        <translation>&lt;b&gt;Quorvelle&lt;/b&gt; Version</translation>
    </message>
    <message>
        <source>&lt;p&gt;This is experimental software.&lt;/p&gt;&lt;p&gt;Distributed under the &lt;a href=&quot;https://opensource.org/licenses/MIT&quot;&gt;MIT software licence&lt;/a&gt;.&lt;/p&gt;&lt;p&gt;This product includes cryptographic software of the &lt;a href=&quot;https://www.openssl.org/&quot;&gt;OpenSSL Project&lt;/a&gt; and of the libsecp256k1 library, and the MiniUPnP client library written by Thomas Bernard.&lt;/p&gt;</source>
        <translation>&lt;p&gt;Dies ist experimentelle Software.&lt;/p&gt;&lt;p&gt;Veröffentlicht unter der &lt;a href=&quot;https://opensource.org/licenses/MIT&quot;&gt;MIT-Softwarelizenz&lt;/a&gt;.&lt;/p&gt;&lt;p&gt;Dieses Produkt enthält kryptographische Software des &lt;a href=&quot;https://www.openssl.org/&quot;&gt;OpenSSL-Projekts&lt;/a&gt; und der Bibliothek libsecp256k1 sowie die von Thomas Bernard geschriebene MiniUPnP-Client-Bibliothek.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Copyright &amp;copy; 2025 The Quorvelle developers</source>
        <translation>Copyright &amp;copy; 2025 Die Quorvelle-Entwickler</translation>
    </message>
</context>
<context>
    <name>AddressTableModel</name>
    <message>
        <source>Label</source>
        <translation>Bezeichnung</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>(no label)</source>
        <translation>(keine Bezeichnung)</translation>
    </message>
</context>
<context>
    <name>GUIUtil::HelpMessageBox</name>
    <message>
        <source>Quorvelle-Qt</source>
        <translation>Quorvelle-Qt</translation>
    </message>
    <message>
        <source>version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Usage:</source>
        <translation>Aufruf:</translation>
    </message>
    <message>
        <source>command-line options</source>
        <translation>Kommandozeilenoptionen</translation>
    </message>
    <message>
        <source>UI options</source>
        <translation>Optionen der Benutzeroberfläche</translation>
    </message>
    <message>
        <source>Set language, for example &quot;de_DE&quot; (default: system locale)</source>
        <translation>Sprache festlegen, zum Beispiel &quot;de_DE&quot; (Standard: Systemsprache)</translation>
    </message>
    <message>
        <source>Start minimized</source>
        <translation>Minimiert starten</translation>
    </message>
    <message>
        <source>Show splash screen on startup (default: 1)</source>
        <translation>Startbildschirm beim Starten anzeigen (Standard: 1)</translation>
    </message>
</context>
<context>
    <name>OptionsDialog</name>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>&amp;Main</source>
        <translation>&amp;Allgemein</translation>
    </message>
    <message>
        <source>Automatically start Quorvelle after logging in to the system.</source>
        <translation>Quorvelle nach der Anmeldung am System automatisch starten.</translation>
    </message>
    <message>
        <source>&amp;Start Quorvelle on system login</source>
        <translation>Quorvelle bei der Anmeldung am System &amp;starten</translation>
    </message>
    <message>
        <source>Reset all client options to default.</source>
        <translation>Alle Einstellungen des Programms auf ihre Vorgaben zurücksetzen.</translation>
    </message>
    <message>
        <source>&amp;Reset Options</source>
        <translation>Einstellungen &amp;zurücksetzen</translation>
    </message>
    <message>
        <source>W&amp;allet</source>
        <translation>&amp;Wallet</translation>
    </message>
    <message>
        <source>Optional transaction fee per kB that helps make sure your transactions are processed quickly. Most transactions are 1 kB.</source>
        <translation>Freiwillige Transaktionsgebühr je kB, die hilft, dass Ihre Transaktionen schnell bearbeitet werden. Die meisten Transaktionen sind 1 kB groß.</translation>
    </message>
    <message>
        <source>Pay transaction &amp;fee</source>
        <translation>&amp;Transaktionsgebühr bezahlen</translation>
    </message>
    <message>
        <source>If you disable the spending of unconfirmed change, the change from a transaction cannot be used until that transaction has at least one confirmation. This also affects how your balance is computed.</source>
        <translation>Wenn Sie das Ausgeben von unbestätigtem Wechselgeld abschalten, kann das Wechselgeld einer Transaktion erst verwendet werden, wenn diese Transaktion mindestens eine Bestätigung hat. Das beeinflusst auch, wie Ihr Kontostand berechnet wird.</translation>
    </message>
    <message>
        <source>Spend unconfirmed change  (experts only)</source>
        <translation>Unbestätigtes Wechselgeld ausgeben  (nur für Experten)</translation>
    </message>
    <message>
        <source>&amp;Network</source>
        <translation>&amp;Netzwerk</translation>
    </message>
    <message>
        <source>Automatically open the Quorvelle client port on the router. This only works when your router supports UPnP and it is enabled.</source>
        <translation>Den Port des Quorvelle-Programms auf dem Router automatisch öffnen. Das funktioniert nur, wenn Ihr Router UPnP unterstützt und es eingeschaltet ist.</translation>
    </message>
    <message>
        <source>Map port using &amp;UPnP</source>
        <translation>Port über &amp;UPnP weiterleiten</translation>
    </message>
    <message>
        <source>Connect to the Quorvelle network through a SOCKS proxy (e.g. when connecting through Tor).</source>
        <translation>Über einen SOCKS-Proxy mit dem Quorvelle-Netzwerk verbinden (z. B. bei einer Verbindung über Tor).</translation>
    </message>
    <message>
        <source>&amp;Connect through SOCKS proxy:</source>
        <translation>Über SOCKS-Pro&amp;xy verbinden:</translation>
    </message>
    <message>
        <source>Proxy &amp;IP:</source>
        <translation>Proxy-&amp;IP:</translation>
    </message>
    <message>
        <source>IP address of the proxy (e.g. 127.0.0.1)</source>
        <translation>IP-Adresse des Proxys (z. B. 127.0.0.1)</translation>
    </message>
    <message>
        <source>&amp;Port:</source>
        <translation>&amp;Port:</translation>
    </message>
    <message>
        <source>Port of the proxy (e.g. 9050)</source>
        <translation>Port des Proxys (z. B. 9050)</translation>
    </message>
    <message>
        <source>SOCKS &amp;Version:</source>
        <translation>SOCKS-&amp;Version:</translation>
    </message>
    <message>
        <source>SOCKS version of the proxy (e.g. 5)</source>
        <translation>SOCKS-Version des Proxys (z. B. 5)</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>&amp;Fenster</translation>
    </message>
    <message>
        <source>Show only a tray icon after minimizing the window.</source>
        <translation>Nach dem Minimieren des Fensters nur ein Symbol im Infobereich anzeigen.</translation>
    </message>
    <message>
        <source>&amp;Minimize to the tray instead of the taskbar</source>
        <translation>In den Infobereich statt in die Taskleiste &amp;minimieren</translation>
    </message>
    <message>
        <source>Minimize instead of exit the application when the window is closed. When this option is enabled, the application will be closed only after selecting Quit in the menu.</source>
        <translation>Beim Schließen des Fensters minimieren statt das Programm zu beenden. Ist diese Option eingeschaltet, wird das Programm nur über „Beenden“ im Menü beendet.</translation>
    </message>
    <message>
        <source>M&amp;inimize on close</source>
        <translation>Beim Schließen m&amp;inimieren</translation>
    </message>
    <message>
        <source>&amp;Display</source>
        <translation>Anzei&amp;ge</translation>
    </message>
    <message>
        <source>User Interface &amp;language:</source>
        <translation>&amp;Sprache der Benutzeroberfläche:</translation>
    </message>
    <message>
        <source>The user interface language can be set here. This setting will take effect after restarting Quorvelle.</source>
        <translation>Hier lässt sich die Sprache der Benutzeroberfläche festlegen. Diese Einstellung wird nach einem Neustart von Quorvelle wirksam.</translation>
    </message>
    <message>
        <source>&amp;Unit to show amounts in:</source>
        <translation>&amp;Einheit für Beträge:</translation>
    </message>
    <message>
        <source>Choose the default subdivision unit to show in the interface and when sending coins.</source>
        <translation>Die Standard-Untereinheit wählen, in der die Oberfläche Beträge anzeigt und in der Coins überwiesen werden.</translation>
    </message>
    <message>
        <source>Whether to show Quorvelle addresses in the transaction list or not.</source>
        <translation>Ob Quorvelle-Adressen in der Transaktionsliste angezeigt werden.</translation>
    </message>
    <message>
        <source>&amp;Display addresses in transaction list</source>
        <translation>Adressen in der Transaktionsliste an&amp;zeigen</translation>
    </message>
    <message>
        <source>Whether to show coin control features or not.</source>
        <translation>Ob die Funktionen der Coin-Auswahl angezeigt werden.</translation>
    </message>
    <message>
        <source>Display coin &amp;control features (experts only!)</source>
        <translation>Funktionen der &amp;Coin-Auswahl anzeigen (nur für Experten!)</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>A&amp;bbrechen</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>&amp;Übernehmen</translation>
    </message>
    <message>
        <source>default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Confirm options reset</source>
        <translation>Zurücksetzen der Einstellungen bestätigen</translation>
    </message>
    <message>
        <source>Some settings may require a client restart to take effect.</source>
        <translation>Manche Einstellungen werden erst nach einem Neustart des Programms wirksam.</translation>
    </message>
    <message>
        <source>Do you want to proceed?</source>
        <translation>Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>This setting will take effect after restarting Quorvelle.</source>
        <translation>Diese Einstellung wird nach einem Neustart von Quorvelle wirksam.</translation>
    </message>
    <message>
        <source>The supplied proxy address is invalid.</source>
        <translation>Die angegebene Proxy-Adresse ist ungültig.</translation>
    </message>
</context>
<context>
    <name>PaymentServer</name>
    <message>
        <source>Cannot start quorvelle: click-to-pay handler</source>
        <translation>Quorvelle kann nicht gestartet werden: Klick-zum-Bezahlen-Empfänger</translation>
    </message>
</context>
<context>
    <name>RPCConsole</name>
    <message>
        <source>Quorvelle - Debug window</source>
        <translation>Quorvelle - Debugfenster</translation>
    </message>
    <message>
        <source>&amp;Information</source>
        <translation>&amp;Information</translation>
    </message>
    <message>
        <source>Quorvelle Core</source>
        <translation>Quorvelle Core</translation>
    </message>
    <message>
        <source>Client name</source>
        <translation>Clientname</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>k.A.</translation>
    </message>
    <message>
        <source>Client version</source>
        <translation>Clientversion</translation>
    </message>
    <message>
        <source>Using OpenSSL version</source>
        <translation>Verwendete OpenSSL-Version</translation>
    </message>
    <message>
        <source>Build date</source>
        <translation>Erstellungsdatum</translation>
    </message>
    <message>
        <source>Startup time</source>
        <translation>Startzeit</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Netzwerk</translation>
    </message>
    <message>
        <source>Number of connections</source>
        <translation>Anzahl der Verbindungen</translation>
    </message>
    <message>
        <source>On testnet</source>
        <translation>Im Testnetz</translation>
    </message>
    <message>
        <source>Block chain</source>
        <translation>Blockkette</translation>
    </message>
    <message>
        <source>Current number of blocks</source>
        <translation>Aktuelle Anzahl der Blöcke</translation>
    </message>
    <message>
        <source>Estimated total blocks</source>
        <translation>Geschätzte Gesamtzahl der Blöcke</translation>
    </message>
    <message>
        <source>Last block time</source>
        <translation>Zeit des letzten Blocks</translation>
    </message>
    <message>
        <source>Debug log file</source>
        <translation>Debugprotokolldatei</translation>
    </message>
    <message>
        <source>Open the Quorvelle debug log file from the current data directory. This can take a few seconds for large log files.</source>
        <translation>Öffnet die Quorvelle-Debugprotokolldatei aus dem aktuellen Datenverzeichnis. Bei großen Protokolldateien kann dies einige Sekunden dauern.</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>Ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Command-line options</source>
        <translation>Kommandozeilenoptionen</translation>
    </message>
    <message>
        <source>Show the Quorvelle-Qt help message to get a list with possible Quorvelle command-line options.</source>
        <translation>Zeigt die Hilfe von Quorvelle-Qt mit einer Liste der möglichen Kommandozeilenoptionen von Quorvelle.</translation>
    </message>
    <message>
        <source>&amp;Show</source>
        <translation>&amp;Anzeigen</translation>
    </message>
    <message>
        <source>&amp;Console</source>
        <translation>&amp;Konsole</translation>
    </message>
    <message>
        <source>Clear console</source>
        <translation>Konsole leeren</translation>
    </message>
    <message>
        <source>Welcome to the Quorvelle RPC console.</source>
        <translation>Willkommen in der RPC-Konsole von Quorvelle.</translation>
    </message>
    <message>
        <source>Use up and down arrows to navigate history, and &lt;b&gt;Ctrl-L&lt;/b&gt; to clear screen.</source>
        <translation>Mit den Pfeiltasten nach oben und unten blättern Sie im Verlauf, mit &lt;b&gt;Strg-L&lt;/b&gt; leeren Sie den Bildschirm.</translation>
    </message>
    <message>
        <source>Type &lt;b&gt;help&lt;/b&gt; for an overview of available commands.</source>
        <translation>Geben Sie &lt;b&gt;help&lt;/b&gt; ein, um eine Übersicht der verfügbaren Befehle zu erhalten.</translation>
    </message>
</context>
<context>
    <name>SplashScreen</name>
    <message>
        <source>Copyright © 2025 The Quorvelle developers</source>
        <translation>Copyright © 2025 Die Quorvelle-Entwickler</translation>
    </message>
    <message>
        <source>This is experimental software.</source>
        <translation>Dies ist experimentelle Software.</translation>
    </message>
    <message>
        <source>Distributed under the MIT software licence.</source>
        <translation>Veröffentlicht unter der MIT-Softwarelizenz.</translation>
    </message>
</context>
</TS>
