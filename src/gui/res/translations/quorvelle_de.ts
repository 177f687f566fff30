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
        <source>&lt;p&gt;This is experimental software.&lt;/p&gt;&lt;p&gt;Distributed under the MIT software licence, see &lt;a href=&quot;https://opensource.org/licenses/MIT&quot;&gt;https://opensource.org/licenses/MIT&lt;/a&gt;.&lt;/p&gt;&lt;p&gt;This product includes cryptographic software of the &lt;a href=&quot;https://www.openssl.org/&quot;&gt;OpenSSL Project&lt;/a&gt; and of the libsecp256k1 library, and the MiniUPnP client library written by Thomas Bernard.&lt;/p&gt;</source>
        <translation>&lt;p&gt;Dies ist experimentelle Software.&lt;/p&gt;&lt;p&gt;Veröffentlicht unter der MIT-Softwarelizenz, siehe &lt;a href=&quot;https://opensource.org/licenses/MIT&quot;&gt;https://opensource.org/licenses/MIT&lt;/a&gt;.&lt;/p&gt;&lt;p&gt;Dieses Produkt enthält kryptographische Software des &lt;a href=&quot;https://www.openssl.org/&quot;&gt;OpenSSL-Projekts&lt;/a&gt; und der Bibliothek libsecp256k1 sowie die von Thomas Bernard geschriebene MiniUPnP-Client-Bibliothek.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Copyright &amp;copy; 2025 The Quorvelle developers</source>
        <translation>Copyright &amp;copy; 2025 Die Quorvelle-Entwickler</translation>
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
