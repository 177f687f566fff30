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
    <name>AddressBookPage</name>
    <message>
        <source>Address Book</source>
        <translation>Adressbuch</translation>
    </message>
    <message>
        <source>Double-click to edit address or label</source>
        <translation>Doppelklicken, um die Adresse oder die Bezeichnung zu bearbeiten</translation>
    </message>
    <message>
        <source>Create a new address</source>
        <translation>Eine neue Adresse erstellen</translation>
    </message>
    <message>
        <source>&amp;New Address</source>
        <translation>&amp;Neue Adresse</translation>
    </message>
    <message>
        <source>Copy the currently selected address to the system clipboard</source>
        <translation>Die ausgewählte Adresse in die Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>&amp;Copy Address</source>
        <translation>Adresse &amp;kopieren</translation>
    </message>
    <message>
        <source>Show &amp;QR Code</source>
        <translation>&amp;QR-Code zeigen</translation>
    </message>
    <message>
        <source>Sign a message to prove you own a Quorvelle address</source>
        <translation>Eine Nachricht signieren, um zu beweisen, dass Ihnen eine Quorvelle-Adresse gehört</translation>
    </message>
    <message>
        <source>Sign &amp;Message</source>
        <translation>Nachricht &amp;signieren</translation>
    </message>
    <message>
        <source>Verify a message to ensure it was signed with a specified Quorvelle address</source>
        <translation>Eine Nachricht prüfen, um sicherzugehen, dass sie mit einer bestimmten Quorvelle-Adresse signiert wurde</translation>
    </message>
    <message>
        <source>&amp;Verify Message</source>
        <translation>Nachricht &amp;prüfen</translation>
    </message>
    <message>
        <source>Delete the currently selected address from the list</source>
        <translation>Die ausgewählte Adresse aus der Liste entfernen</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>Export the data in the current tab to a file</source>
        <translation>Die Daten der aktuellen Ansicht in eine Datei exportieren</translation>
    </message>
    <message>
        <source>&amp;Export</source>
        <translation>&amp;Exportieren</translation>
    </message>
    <message>
        <source>These are your Quorvelle addresses for sending payments. Always check the amount and the receiving address before sending coins.</source>
        <translation>Das sind Ihre Quorvelle-Adressen zum Senden von Zahlungen. Prüfen Sie immer den Betrag und die Empfangsadresse, bevor Sie Münzen senden.</translation>
    </message>
    <message>
        <source>These are your Quorvelle addresses for receiving payments. You may want to give a different one to each sender so you can keep track of who is paying you.</source>
        <translation>Das sind Ihre Quorvelle-Adressen zum Empfangen von Zahlungen. Geben Sie jedem Absender am besten eine eigene, damit Sie sehen, wer Ihnen zahlt.</translation>
    </message>
    <message>
        <source>Copy &amp;Label</source>
        <translation>&amp;Bezeichnung kopieren</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>B&amp;earbeiten</translation>
    </message>
    <message>
        <source>Send &amp;Coins</source>
        <translation>&amp;Münzen senden</translation>
    </message>
    <message>
        <source>Export Address Book Data</source>
        <translation>Adressbuch exportieren</translation>
    </message>
    <message>
        <source>Comma separated file (*.csv)</source>
        <translation>Kommagetrennte Datei (*.csv)</translation>
    </message>
    <message>
        <source>Error exporting</source>
        <translation>Fehler beim Exportieren</translation>
    </message>
    <message>
        <source>Could not write to file %1.</source>
        <translation>Die Datei %1 konnte nicht geschrieben werden.</translation>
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
    <name>AskPassphraseDialog</name>
    <message>
        <source>Passphrase Dialog</source>
        <translation>Passphrase</translation>
    </message>
    <message>
        <source>Enter passphrase</source>
        <translation>Passphrase eingeben</translation>
    </message>
    <message>
        <source>New passphrase</source>
        <translation>Neue Passphrase</translation>
    </message>
    <message>
        <source>Repeat new passphrase</source>
        <translation>Neue Passphrase wiederholen</translation>
    </message>
    <message>
        <source>Serves to disable the trivial sendmoney when OS account compromised. Provides no real security.</source>
        <translation>Verhindert das einfache Senden von Münzen, wenn das Benutzerkonto des Betriebssystems kompromittiert ist. Bietet keine echte Sicherheit.</translation>
    </message>
    <message>
        <source>For staking only</source>
        <translation>Nur zum Staking</translation>
    </message>
    <message>
        <source>Enter the new passphrase to the wallet.&lt;br/&gt;Please use a passphrase of &lt;b&gt;10 or more random characters&lt;/b&gt;, or &lt;b&gt;eight or more words&lt;/b&gt;.</source>
        <translation>Geben Sie die neue Passphrase der Wallet ein.&lt;br/&gt;Bitte verwenden Sie eine Passphrase aus &lt;b&gt;10 oder mehr zufälligen Zeichen&lt;/b&gt; oder aus &lt;b&gt;acht oder mehr Wörtern&lt;/b&gt;.</translation>
    </message>
    <message>
        <source>Encrypt wallet</source>
        <translation>Wallet verschlüsseln</translation>
    </message>
    <message>
        <source>This operation needs your wallet passphrase to unlock the wallet.</source>
        <translation>Dieser Vorgang braucht die Passphrase Ihrer Wallet, um die Wallet zu entsperren.</translation>
    </message>
    <message>
        <source>Unlock wallet</source>
        <translation>Wallet entsperren</translation>
    </message>
    <message>
        <source>Enter the old and new passphrase to the wallet.</source>
        <translation>Geben Sie die alte und die neue Passphrase der Wallet ein.</translation>
    </message>
    <message>
        <source>Change passphrase</source>
        <translation>Passphrase ändern</translation>
    </message>
    <message>
        <source>This operation needs your wallet passphrase to decrypt the wallet.</source>
        <translation>Dieser Vorgang braucht die Passphrase Ihrer Wallet, um die Wallet zu entschlüsseln.</translation>
    </message>
    <message>
        <source>Decrypt wallet</source>
        <translation>Wallet entschlüsseln</translation>
    </message>
    <message>
        <source>Confirm wallet encryption</source>
        <translation>Verschlüsselung der Wallet bestätigen</translation>
    </message>
    <message>
        <source>Warning: If you encrypt your wallet and lose your passphrase, you will &lt;b&gt;LOSE ALL OF YOUR QUORVELLES&lt;/b&gt;!</source>
        <translation>Warnung: Wenn Sie Ihre Wallet verschlüsseln und die Passphrase verlieren, werden Sie &lt;b&gt;ALLE IHRE QUORVELLES VERLIEREN&lt;/b&gt;!</translation>
    </message>
    <message>
        <source>Are you sure you wish to encrypt your wallet?</source>
        <translation>Wollen Sie Ihre Wallet wirklich verschlüsseln?</translation>
    </message>
    <message>
        <source>Wallet encryption failed</source>
        <translation>Verschlüsselung der Wallet fehlgeschlagen</translation>
    </message>
    <message>
        <source>The supplied passphrases do not match.</source>
        <translation>Die eingegebenen Passphrasen stimmen nicht überein.</translation>
    </message>
    <message>
        <source>Wallet encrypted</source>
        <translation>Wallet verschlüsselt</translation>
    </message>
    <message>
        <source>Quorvelle will close now to finish the encryption process. Remember that encrypting your wallet cannot fully protect your quorvelles from being stolen by malware infecting your computer.</source>
        <translation>Quorvelle wird jetzt beendet, um die Verschlüsselung abzuschließen. Denken Sie daran, dass eine verschlüsselte Wallet Ihre Quorvelles nicht vollständig vor Diebstahl durch Schadprogramme auf Ihrem Computer schützen kann.</translation>
    </message>
    <message>
        <source>IMPORTANT: Any previous backups you have made of your wallet file should be replaced with the newly generated, encrypted wallet file. For security reasons, previous backups of the unencrypted wallet file will become useless as soon as you start using the new, encrypted wallet.</source>
        <translation>WICHTIG: Alle früheren Sicherungen Ihrer Wallet-Datei sollten durch die neu erzeugte, verschlüsselte Wallet-Datei ersetzt werden. Aus Sicherheitsgründen werden frühere Sicherungen der unverschlüsselten Wallet-Datei unbrauchbar, sobald Sie die neue, verschlüsselte Wallet verwenden.</translation>
    </message>
    <message>
        <source>Wallet encryption failed due to an internal error. Your wallet was not encrypted.</source>
        <translation>Die Verschlüsselung der Wallet ist wegen eines internen Fehlers fehlgeschlagen. Ihre Wallet wurde nicht verschlüsselt.</translation>
    </message>
    <message>
        <source>Wallet unlock failed</source>
        <translation>Entsperren der Wallet fehlgeschlagen</translation>
    </message>
    <message>
        <source>The passphrase entered for the wallet decryption was incorrect.</source>
        <translation>Die eingegebene Passphrase zum Entschlüsseln der Wallet war falsch.</translation>
    </message>
    <message>
        <source>Wallet passphrase was successfully changed.</source>
        <translation>Die Passphrase der Wallet wurde geändert.</translation>
    </message>
    <message>
        <source>Wallet decryption failed</source>
        <translation>Entschlüsseln der Wallet fehlgeschlagen</translation>
    </message>
    <message>
        <source>Warning: The Caps Lock key is on!</source>
        <translation>Warnung: Die Feststelltaste ist aktiviert!</translation>
    </message>
    <message>
        <source>The new passphrase could not be stored. The wallet still opens with the old passphrase.</source>
        <translation>Die neue Passphrase konnte nicht gespeichert werden. Die Wallet öffnet sich weiterhin mit der alten Passphrase.</translation>
    </message>
</context>
<context>
    <name>ClientModel</name>
    <message>
        <source>Network Alert</source>
        <translation>Netzwerkwarnung</translation>
    </message>
</context>
<context>
    <name>CoinControlDialog</name>
    <message>
        <source>Coin Control</source>
        <translation>Münzkontrolle</translation>
    </message>
    <message>
        <source>Quantity:</source>
        <translation>Anzahl:</translation>
    </message>
    <message>
        <source>Bytes:</source>
        <translation>Byte:</translation>
    </message>
    <message>
        <source>Amount:</source>
        <translation>Betrag:</translation>
    </message>
    <message>
        <source>Priority:</source>
        <translation>Priorität:</translation>
    </message>
    <message>
        <source>Fee:</source>
        <translation>Gebühr:</translation>
    </message>
    <message>
        <source>Low Output:</source>
        <translation>Kleine Ausgabe:</translation>
    </message>
    <message>
        <source>no</source>
        <translation>nein</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>ja</translation>
    </message>
    <message>
        <source>After Fee:</source>
        <translation>Nach Gebühr:</translation>
    </message>
    <message>
        <source>Change:</source>
        <translation>Wechselgeld:</translation>
    </message>
    <message>
        <source>(un)select all</source>
        <translation>Alle (ab)wählen</translation>
    </message>
    <message>
        <source>Tree mode</source>
        <translation>Baumansicht</translation>
    </message>
    <message>
        <source>List mode</source>
        <translation>Listenansicht</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>Betrag</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Confirmations</source>
        <translation>Bestätigungen</translation>
    </message>
    <message>
        <source>Confirmed</source>
        <translation>Bestätigt</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>Priorität</translation>
    </message>
    <message>
        <source>Copy address</source>
        <translation>Adresse kopieren</translation>
    </message>
    <message>
        <source>Copy label</source>
        <translation>Bezeichnung kopieren</translation>
    </message>
    <message>
        <source>Copy amount</source>
        <translation>Betrag kopieren</translation>
    </message>
    <message>
        <source>Copy transaction ID</source>
        <translation>Transaktions-ID kopieren</translation>
    </message>
    <message>
        <source>Copy quantity</source>
        <translation>Anzahl kopieren</translation>
    </message>
    <message>
        <source>Copy fee</source>
        <translation>Gebühr kopieren</translation>
    </message>
    <message>
        <source>Copy after fee</source>
        <translation>Betrag nach Gebühr kopieren</translation>
    </message>
    <message>
        <source>Copy bytes</source>
        <translation>Byte kopieren</translation>
    </message>
    <message>
        <source>Copy priority</source>
        <translation>Priorität kopieren</translation>
    </message>
    <message>
        <source>Copy low output</source>
        <translation>Kleine Ausgabe kopieren</translation>
    </message>
    <message>
        <source>Copy change</source>
        <translation>Wechselgeld kopieren</translation>
    </message>
    <message>
        <source>(no label)</source>
        <translation>(keine Bezeichnung)</translation>
    </message>
    <message>
        <source>(change)</source>
        <translation>(Wechselgeld)</translation>
    </message>
    <message>
        <source>change from %1 (%2)</source>
        <translation>Wechselgeld von %1 (%2)</translation>
    </message>
    <message>
        <source>(%1 locked)</source>
        <translation>(%1 gesperrt)</translation>
    </message>
    <message>
        <source>DUST</source>
        <translation>STAUB</translation>
    </message>
    <message>
        <source>highest</source>
        <translation>am höchsten</translation>
    </message>
    <message>
        <source>high</source>
        <translation>hoch</translation>
    </message>
    <message>
        <source>medium-high</source>
        <translation>mittelhoch</translation>
    </message>
    <message>
        <source>medium</source>
        <translation>mittel</translation>
    </message>
    <message>
        <source>low-medium</source>
        <translation>niedrig-mittel</translation>
    </message>
    <message>
        <source>low</source>
        <translation>niedrig</translation>
    </message>
    <message>
        <source>lowest</source>
        <translation>am niedrigsten</translation>
    </message>
    <message>
        <source>This label turns red, if the transaction size is bigger than 5000 bytes.

 This means a fee of at least %1 per kb is required.

 Can vary +/- 1 Byte per input.</source>
        <translation>Diese Angabe wird rot, wenn die Transaktion größer als 5000 Byte ist.

 Dann ist eine Gebühr von mindestens %1 pro kB nötig.

 Kann um +/- 1 Byte pro Eingabe abweichen.</translation>
    </message>
    <message>
        <source>Transactions with higher priority get more likely into a block.

This label turns red, if the priority is smaller than &quot;medium&quot;.

 This means a fee of at least %1 per kb is required.</source>
        <translation>Transaktionen mit höherer Priorität kommen eher in einen Block.

Diese Angabe wird rot, wenn die Priorität unter „mittel“ liegt.

 Dann ist eine Gebühr von mindestens %1 pro kB nötig.</translation>
    </message>
    <message>
        <source>This label turns red, if any recipient receives an amount smaller than %1.

 This means a fee of at least %2 is required. 

 Amounts below 0.546 times the minimum relay fee are shown as DUST.</source>
        <translation>Diese Angabe wird rot, wenn ein Empfänger einen Betrag unter %1 erhält.

 Dann ist eine Gebühr von mindestens %2 nötig. 

 Beträge unter dem 0,546-Fachen der minimalen Weiterleitungsgebühr werden als STAUB angezeigt.</translation>
    </message>
    <message>
        <source>This label turns red, if the change is smaller than %1.

 This means a fee of at least %2 is required.</source>
        <translation>Diese Angabe wird rot, wenn das Wechselgeld kleiner als %1 ist.

 Dann ist eine Gebühr von mindestens %2 nötig.</translation>
    </message>
</context>
<context>
    <name>DastrelGUI</name>
    <message>
        <source>Quorvelle</source>
        <translation>Quorvelle</translation>
    </message>
    <message>
        <source>Wallet</source>
        <translation>Wallet</translation>
    </message>
    <message>
        <source>&amp;Overview</source>
        <translation>&amp;Übersicht</translation>
    </message>
    <message>
        <source>Show general overview of wallet</source>
        <translation>Allgemeine Übersicht der Wallet anzeigen</translation>
    </message>
    <message>
        <source>&amp;Send</source>
        <translation>&amp;Senden</translation>
    </message>
    <message>
        <source>Send coins to a Quorvelle address</source>
        <translation>Münzen an eine Quorvelle-Adresse senden</translation>
    </message>
    <message>
        <source>&amp;Receive</source>
        <translation>&amp;Empfangen</translation>
    </message>
    <message>
        <source>Show the list of addresses for receiving payments</source>
        <translation>Die Liste der Adressen für eingehende Zahlungen anzeigen</translation>
    </message>
    <message>
        <source>&amp;Transactions</source>
        <translation>&amp;Transaktionen</translation>
    </message>
    <message>
        <source>Browse transaction history</source>
        <translation>Transaktionsverlauf durchsehen</translation>
    </message>
    <message>
        <source>&amp;Addresses</source>
        <translation>&amp;Adressen</translation>
    </message>
    <message>
        <source>Edit the list of stored addresses and labels</source>
        <translation>Die Liste der gespeicherten Adressen und Bezeichnungen bearbeiten</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Quit application</source>
        <translation>Anwendung beenden</translation>
    </message>
    <message>
        <source>&amp;About Quorvelle</source>
        <translation>&amp;Über Quorvelle</translation>
    </message>
    <message>
        <source>Show information about Quorvelle</source>
        <translation>Informationen über Quorvelle anzeigen</translation>
    </message>
    <message>
        <source>About &amp;Qt</source>
        <translation>Über &amp;Qt</translation>
    </message>
    <message>
        <source>Show information about Qt</source>
        <translation>Informationen über Qt anzeigen</translation>
    </message>
    <message>
        <source>&amp;Options...</source>
        <translation>&amp;Optionen...</translation>
    </message>
    <message>
        <source>Modify configuration options for Quorvelle</source>
        <translation>Die Einstellungen von Quorvelle ändern</translation>
    </message>
    <message>
        <source>&amp;Show / Hide</source>
        <translation>&amp;Anzeigen / Verstecken</translation>
    </message>
    <message>
        <source>Show or hide the main Window</source>
        <translation>Das Hauptfenster anzeigen oder verstecken</translation>
    </message>
    <message>
        <source>&amp;Encrypt Wallet...</source>
        <translation>Wallet &amp;verschlüsseln...</translation>
    </message>
    <message>
        <source>Encrypt the private keys that belong to your wallet</source>
        <translation>Die privaten Schlüssel Ihrer Wallet verschlüsseln</translation>
    </message>
    <message>
        <source>&amp;Backup Wallet...</source>
        <translation>Wallet &amp;sichern...</translation>
    </message>
    <message>
        <source>Backup wallet to another location</source>
        <translation>Eine Sicherungskopie der Wallet an einem anderen Ort anlegen</translation>
    </message>
    <message>
        <source>&amp;Change Passphrase...</source>
        <translation>Passphrase &amp;ändern...</translation>
    </message>
    <message>
        <source>Change the passphrase used for wallet encryption</source>
        <translation>Die Passphrase der Wallet-Verschlüsselung ändern</translation>
    </message>
    <message>
        <source>&amp;Unlock Wallet...</source>
        <translation>Wallet &amp;entsperren...</translation>
    </message>
    <message>
        <source>Unlock wallet</source>
        <translation>Wallet entsperren</translation>
    </message>
    <message>
        <source>&amp;Lock Wallet</source>
        <translation>Wallet &amp;sperren</translation>
    </message>
    <message>
        <source>Lock wallet</source>
        <translation>Wallet sperren</translation>
    </message>
    <message>
        <source>Sign &amp;message...</source>
        <translation>&amp;Nachricht signieren...</translation>
    </message>
    <message>
        <source>Sign messages with your Quorvelle addresses to prove you own them</source>
        <translation>Nachrichten mit Ihren Quorvelle-Adressen signieren, um zu zeigen, dass sie Ihnen gehören</translation>
    </message>
    <message>
        <source>&amp;Verify message...</source>
        <translation>Nachricht &amp;prüfen...</translation>
    </message>
    <message>
        <source>Verify messages to ensure they were signed with specified Quorvelle addresses</source>
        <translation>Nachrichten prüfen, um sicherzustellen, dass sie mit den angegebenen Quorvelle-Adressen signiert wurden</translation>
    </message>
    <message>
        <source>&amp;Debug window</source>
        <translation>&amp;Debugfenster</translation>
    </message>
    <message>
        <source>Open debugging and diagnostic console</source>
        <translation>Die Debug- und Diagnosekonsole öffnen</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Tabs toolbar</source>
        <translation>Registerkartenleiste</translation>
    </message>
    <message>
        <source>Quorvelle client</source>
        <translation>Quorvelle-Client</translation>
    </message>
    <message>
        <source>[testnet]</source>
        <translation>[Testnetz]</translation>
    </message>
    <message>
        <source>URI handling</source>
        <translation>URI-Verarbeitung</translation>
    </message>
    <message>
        <source>URI can not be parsed! This can be caused by an invalid Quorvelle address or malformed URI parameters.</source>
        <translation>Die URI kann nicht gelesen werden! Die Ursache kann eine ungültige Quorvelle-Adresse oder fehlerhafte URI-Parameter sein.</translation>
    </message>
    <message numerus="yes">
        <source>%n active connection(s) to Quorvelle network</source>
        <translation>
            <numerusform>%n aktive Verbindung zum Quorvelle-Netzwerk</numerusform>
            <numerusform>%n aktive Verbindungen zum Quorvelle-Netzwerk</numerusform>
        </translation>
    </message>
    <message>
        <source>Synchronizing with network...</source>
        <translation>Synchronisiere mit dem Netzwerk...</translation>
    </message>
    <message>
        <source>Importing blocks from disk...</source>
        <translation>Importiere Blöcke von der Festplatte...</translation>
    </message>
    <message>
        <source>Reindexing blocks on disk...</source>
        <translation>Indiziere Blöcke auf der Festplatte neu...</translation>
    </message>
    <message>
        <source>No block source available...</source>
        <translation>Keine Blockquelle verfügbar...</translation>
    </message>
    <message>
        <source>Processed %1 of %2 (estimated) blocks of transaction history.</source>
        <translation>%1 von (geschätzt) %2 Blöcken des Transaktionsverlaufs verarbeitet.</translation>
    </message>
    <message>
        <source>Processed %1 blocks of transaction history.</source>
        <translation>%1 Blöcke des Transaktionsverlaufs verarbeitet.</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Auf dem neuesten Stand</translation>
    </message>
    <message>
        <source>%1 behind</source>
        <translation>%1 im Rückstand</translation>
    </message>
    <message>
        <source>Catching up...</source>
        <translation>Hole auf...</translation>
    </message>
    <message>
        <source>Last received block was generated %1 ago.</source>
        <translation>Der zuletzt empfangene Block wurde vor %1 erzeugt.</translation>
    </message>
    <message>
        <source>Transactions after this will not yet be visible.</source>
        <translation>Spätere Transaktionen sind noch nicht sichtbar.</translation>
    </message>
    <message>
        <source>Wallet is &lt;b&gt;encrypted&lt;/b&gt; and currently &lt;b&gt;locked&lt;/b&gt;</source>
        <translation>Die Wallet ist &lt;b&gt;verschlüsselt&lt;/b&gt; und derzeit &lt;b&gt;gesperrt&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Wallet is &lt;b&gt;encrypted&lt;/b&gt; and currently &lt;b&gt;unlocked&lt;/b&gt;</source>
        <translation>Die Wallet ist &lt;b&gt;verschlüsselt&lt;/b&gt; und derzeit &lt;b&gt;entsperrt&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Staking.&lt;br&gt;Your average weight is %1&lt;br&gt;Your total weight is %2&lt;br&gt;Network weight is %3&lt;br&gt;Expected to earn reward once every %4</source>
        <translation>Staking.&lt;br&gt;Ihr durchschnittliches Gewicht ist %1&lt;br&gt;Ihr Gesamtgewicht ist %2&lt;br&gt;Das Netzwerkgewicht ist %3&lt;br&gt;Eine Belohnung wird etwa alle %4 erwartet</translation>
    </message>
    <message>
        <source>Not staking because wallet is locked</source>
        <translation>Kein Staking, weil die Wallet gesperrt ist</translation>
    </message>
    <message>
        <source>Not staking because wallet is offline</source>
        <translation>Kein Staking, weil die Wallet offline ist</translation>
    </message>
    <message>
        <source>Not staking because wallet is syncing</source>
        <translation>Kein Staking, weil die Wallet synchronisiert</translation>
    </message>
    <message>
        <source>Not staking</source>
        <translation>Kein Staking</translation>
    </message>
    <message>
        <source>Not staking because you don&apos;t have mature coins</source>
        <translation>Kein Staking, weil Sie keine gereiften Münzen haben</translation>
    </message>
    <message>
        <source>This transaction is over the size limit. You can still send it for a fee of %1, which goes to the nodes that process your transaction and helps to support the network. Do you want to pay the fee?</source>
        <translation>Diese Transaktion überschreitet die Größengrenze. Sie können sie trotzdem für eine Gebühr von %1 senden, die an die Knoten geht, die Ihre Transaktion verarbeiten, und das Netzwerk unterstützt. Möchten Sie die Gebühr bezahlen?</translation>
    </message>
    <message>
        <source>Confirm transaction fee</source>
        <translation>Transaktionsgebühr bestätigen</translation>
    </message>
    <message>
        <source>Sent transaction</source>
        <translation>Gesendete Transaktion</translation>
    </message>
    <message>
        <source>Incoming transaction</source>
        <translation>Eingehende Transaktion</translation>
    </message>
    <message>
        <source>Date: %1
Amount: %2
Type: %3
Address: %4
</source>
        <translation>Datum: %1
Betrag: %2
Typ: %3
Adresse: %4
</translation>
    </message>
    <message>
        <source>A fatal error occurred. Quorvelle can no longer continue safely and will quit.</source>
        <translation>Ein schwerer Fehler ist aufgetreten. Quorvelle kann nicht mehr sicher weiterlaufen und wird beendet.</translation>
    </message>
    <message numerus="yes">
        <source>%n hour(s)</source>
        <translation>
            <numerusform>%n Stunde</numerusform>
            <numerusform>%n Stunden</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n day(s)</source>
        <translation>
            <numerusform>%n Tag</numerusform>
            <numerusform>%n Tage</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n week(s)</source>
        <translation>
            <numerusform>%n Woche</numerusform>
            <numerusform>%n Wochen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n second(s)</source>
        <translation>
            <numerusform>%n Sekunde</numerusform>
            <numerusform>%n Sekunden</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n minute(s)</source>
        <translation>
            <numerusform>%n Minute</numerusform>
            <numerusform>%n Minuten</numerusform>
        </translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Hinweis</translation>
    </message>
</context>
<context>
    <name>EditAddressDialog</name>
    <message>
        <source>Edit Address</source>
        <translation>Adresse bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Label</source>
        <translation>&amp;Bezeichnung</translation>
    </message>
    <message>
        <source>The label associated with this address book entry</source>
        <translation>Die Bezeichnung dieses Adressbucheintrags</translation>
    </message>
    <message>
        <source>&amp;Address</source>
        <translation>&amp;Adresse</translation>
    </message>
    <message>
        <source>The address associated with this address book entry. This can only be modified for sending addresses.</source>
        <translation>Die Adresse dieses Adressbucheintrags. Sie kann nur bei Sendeadressen geändert werden.</translation>
    </message>
    <message>
        <source>New receiving address</source>
        <translation>Neue Empfangsadresse</translation>
    </message>
    <message>
        <source>New sending address</source>
        <translation>Neue Sendeadresse</translation>
    </message>
    <message>
        <source>Edit receiving address</source>
        <translation>Empfangsadresse bearbeiten</translation>
    </message>
    <message>
        <source>Edit sending address</source>
        <translation>Sendeadresse bearbeiten</translation>
    </message>
    <message>
        <source>The entered address &quot;%1&quot; is not a valid Quorvelle address.</source>
        <translation>Die eingegebene Adresse „%1“ ist keine gültige Quorvelle-Adresse.</translation>
    </message>
    <message>
        <source>The entered address &quot;%1&quot; is already in the address book.</source>
        <translation>Die eingegebene Adresse „%1“ steht bereits im Adressbuch.</translation>
    </message>
    <message>
        <source>Could not unlock wallet.</source>
        <translation>Die Wallet konnte nicht entsperrt werden.</translation>
    </message>
    <message>
        <source>New key generation failed.</source>
        <translation>Das Erzeugen eines neuen Schlüssels ist fehlgeschlagen.</translation>
    </message>
</context>
<context>
    <name>GUIUtil</name>
    <message>
        <source>%1 or %2</source>
        <translation>%1 oder %2</translation>
    </message>
    <message>
        <source>Enter a Quorvelle address (starts with %1)</source>
        <translation>Quorvelle-Adresse eingeben (beginnt mit %1)</translation>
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
    <name>OverviewPage</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
    <message>
        <source>Wallet</source>
        <translation>Wallet</translation>
    </message>
    <message>
        <source>The displayed information may be out of date. Your wallet automatically synchronizes with the Quorvelle network after a connection is established, but this process has not completed yet.</source>
        <translation>Die angezeigten Informationen sind möglicherweise nicht mehr aktuell. Ihre Wallet gleicht sich automatisch mit dem Quorvelle-Netzwerk ab, sobald eine Verbindung besteht, doch dieser Vorgang ist noch nicht abgeschlossen.</translation>
    </message>
    <message>
        <source>(out of sync)</source>
        <translation>(nicht synchron)</translation>
    </message>
    <message>
        <source>Balance:</source>
        <translation>Kontostand:</translation>
    </message>
    <message>
        <source>Your current balance</source>
        <translation>Ihr aktueller Kontostand</translation>
    </message>
    <message>
        <source>Stake:</source>
        <translation>Stake:</translation>
    </message>
    <message>
        <source>Total of coins that were staked and do not yet count toward the current balance</source>
        <translation>Summe der Münzen, die beim Staking eingesetzt wurden und noch nicht zum aktuellen Kontostand zählen</translation>
    </message>
    <message>
        <source>Unconfirmed:</source>
        <translation>Unbestätigt:</translation>
    </message>
    <message>
        <source>Total of transactions that have yet to be confirmed, and do not yet count toward the current balance</source>
        <translation>Summe der Transaktionen, die noch bestätigt werden müssen und noch nicht zum aktuellen Kontostand zählen</translation>
    </message>
    <message>
        <source>Immature:</source>
        <translation>Unreif:</translation>
    </message>
    <message>
        <source>Mined balance that has not yet matured</source>
        <translation>Erzeugter Betrag, der noch nicht gereift ist</translation>
    </message>
    <message>
        <source>Total:</source>
        <translation>Gesamt:</translation>
    </message>
    <message>
        <source>Your current total balance</source>
        <translation>Ihr aktueller Gesamtbetrag</translation>
    </message>
    <message>
        <source>&lt;b&gt;Recent transactions&lt;/b&gt;</source>
        <translation>&lt;b&gt;Letzte Transaktionen&lt;/b&gt;</translation>
    </message>
    <message>
        <source>out of sync</source>
        <translation>nicht synchron</translation>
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
    <name>QRCodeDialog</name>
    <message>
        <source>QR Code Dialog</source>
        <translation>QR-Code</translation>
    </message>
    <message>
        <source>Request Payment</source>
        <translation>Zahlung anfordern</translation>
    </message>
    <message>
        <source>Amount:</source>
        <translation>Betrag:</translation>
    </message>
    <message>
        <source>Label:</source>
        <translation>Bezeichnung:</translation>
    </message>
    <message>
        <source>Message:</source>
        <translation>Nachricht:</translation>
    </message>
    <message>
        <source>&amp;Save As...</source>
        <translation>&amp;Speichern unter...</translation>
    </message>
    <message>
        <source>The entered amount is invalid, please check.</source>
        <translation>Der eingegebene Betrag ist ungültig, bitte prüfen.</translation>
    </message>
    <message>
        <source>Resulting URI too long, try to reduce the text for label / message.</source>
        <translation>Die entstehende URI ist zu lang, bitte kürzen Sie den Text der Bezeichnung oder der Nachricht.</translation>
    </message>
    <message>
        <source>Error encoding URI into QR Code.</source>
        <translation>Fehler beim Umwandeln der URI in einen QR-Code.</translation>
    </message>
    <message>
        <source>Save QR Code</source>
        <translation>QR-Code speichern</translation>
    </message>
    <message>
        <source>PNG Images (*.png)</source>
        <translation>PNG-Bilder (*.png)</translation>
    </message>
    <message>
        <source>Could not write to file %1.</source>
        <translation>Die Datei %1 konnte nicht geschrieben werden.</translation>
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
    <name>SendCoinsDialog</name>
    <message>
        <source>Send Coins</source>
        <translation>Überweisen</translation>
    </message>
    <message>
        <source>Coin Control Features</source>
        <translation>Coin-Control-Funktionen</translation>
    </message>
    <message>
        <source>Inputs...</source>
        <translation>Eingaben...</translation>
    </message>
    <message>
        <source>automatically selected</source>
        <translation>automatisch ausgewählt</translation>
    </message>
    <message>
        <source>Insufficient funds!</source>
        <translation>Unzureichender Kontostand!</translation>
    </message>
    <message>
        <source>Quantity:</source>
        <translation>Anzahl:</translation>
    </message>
    <message>
        <source>Bytes:</source>
        <translation>Byte:</translation>
    </message>
    <message>
        <source>Amount:</source>
        <translation>Betrag:</translation>
    </message>
    <message>
        <source>Priority:</source>
        <translation>Priorität:</translation>
    </message>
    <message>
        <source>medium</source>
        <translation>mittel</translation>
    </message>
    <message>
        <source>Fee:</source>
        <translation>Gebühr:</translation>
    </message>
    <message>
        <source>Low Output:</source>
        <translation>Kleine Ausgabe:</translation>
    </message>
    <message>
        <source>no</source>
        <translation>nein</translation>
    </message>
    <message>
        <source>After Fee:</source>
        <translation>Nach Gebühr:</translation>
    </message>
    <message>
        <source>Change:</source>
        <translation>Wechselgeld:</translation>
    </message>
    <message>
        <source>custom change address</source>
        <translation>eigene Wechselgeld-Adresse</translation>
    </message>
    <message>
        <source>Add &amp;Recipient</source>
        <translation>&amp;Empfänger hinzufügen</translation>
    </message>
    <message>
        <source>Send to multiple recipients at once</source>
        <translation>An mehrere Empfänger auf einmal überweisen</translation>
    </message>
    <message>
        <source>Clear &amp;All</source>
        <translation>&amp;Alles zurücksetzen</translation>
    </message>
    <message>
        <source>Remove all transaction fields</source>
        <translation>Alle Überweisungsfelder zurücksetzen</translation>
    </message>
    <message>
        <source>Balance:</source>
        <translation>Kontostand:</translation>
    </message>
    <message>
        <source>Confirm the send action</source>
        <translation>Überweisung bestätigen</translation>
    </message>
    <message>
        <source>S&amp;end</source>
        <translation>Ü&amp;berweisen</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt; to %2 (%3)</source>
        <translation>&lt;b&gt;%1&lt;/b&gt; an %2 (%3)</translation>
    </message>
    <message>
        <source>Confirm send coins</source>
        <translation>Überweisung bestätigen</translation>
    </message>
    <message>
        <source>Are you sure you want to send %1?</source>
        <translation>Sind Sie sicher, dass Sie %1 überweisen möchten?</translation>
    </message>
    <message>
        <source> and </source>
        <translation> und </translation>
    </message>
    <message>
        <source>The amount to pay must be larger than 0.</source>
        <translation>Der zu zahlende Betrag muss größer als 0 sein.</translation>
    </message>
    <message>
        <source>The recipient address is not valid, please recheck.</source>
        <translation>Die Empfängeradresse ist ungültig, bitte noch einmal prüfen.</translation>
    </message>
    <message>
        <source>The amount exceeds your balance.</source>
        <translation>Der Betrag übersteigt Ihren Kontostand.</translation>
    </message>
    <message>
        <source>The total exceeds your balance when the %1 transaction fee is included.</source>
        <translation>Die Summe übersteigt Ihren Kontostand, wenn die Transaktionsgebühr von %1 hinzukommt.</translation>
    </message>
    <message>
        <source>Duplicate address found, can only send to each address once per send operation.</source>
        <translation>Doppelte Adresse gefunden: pro Überweisung kann an jede Adresse nur einmal gezahlt werden.</translation>
    </message>
    <message>
        <source>Error: Transaction creation failed!</source>
        <translation>Fehler: Die Transaktion konnte nicht erstellt werden!</translation>
    </message>
    <message>
        <source>Error: The transaction was rejected. This might happen if some of the coins in your wallet were already spent, such as if you used a copy of wallet.dat and coins were spent in the copy but not marked as spent here.</source>
        <translation>Fehler: Die Transaktion wurde abgelehnt. Das kann geschehen, wenn einige Münzen Ihrer Wallet schon ausgegeben wurden, etwa wenn Sie eine Kopie von wallet.dat verwendet haben und die Münzen in der Kopie ausgegeben, hier aber nicht als ausgegeben markiert wurden.</translation>
    </message>
    <message>
        <source>Warning: Invalid Quorvelle address</source>
        <translation>Warnung: Ungültige Quorvelle-Adresse</translation>
    </message>
    <message>
        <source>(no label)</source>
        <translation>(keine Bezeichnung)</translation>
    </message>
    <message>
        <source>Warning: Unknown change address</source>
        <translation>Warnung: Unbekannte Wechselgeld-Adresse</translation>
    </message>
</context>
<context>
    <name>SendCoinsEntry</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
    <message>
        <source>Pay &amp;To:</source>
        <translation>E&amp;mpfänger:</translation>
    </message>
    <message>
        <source>Choose address from address book</source>
        <translation>Adresse aus dem Adressbuch wählen</translation>
    </message>
    <message>
        <source>Alt+A</source>
        <translation>Alt+A</translation>
    </message>
    <message>
        <source>Paste address from clipboard</source>
        <translation>Adresse aus der Zwischenablage einfügen</translation>
    </message>
    <message>
        <source>Alt+P</source>
        <translation>Alt+P</translation>
    </message>
    <message>
        <source>Remove this recipient</source>
        <translation>Diesen Empfänger entfernen</translation>
    </message>
    <message>
        <source>&amp;Label:</source>
        <translation>&amp;Bezeichnung:</translation>
    </message>
    <message>
        <source>Enter a label for this address to add it to your address book</source>
        <translation>Bezeichnung für diese Adresse eingeben, um sie dem Adressbuch hinzuzufügen</translation>
    </message>
    <message>
        <source>A&amp;mount:</source>
        <translation>Betra&amp;g:</translation>
    </message>
    <message>
        <source>The address to send the payment to (e.g. %1)</source>
        <translation>Die Adresse, an die überwiesen wird (z. B. %1)</translation>
    </message>
</context>
<context>
    <name>SignVerifyMessageDialog</name>
    <message>
        <source>Signatures - Sign / Verify a Message</source>
        <translation>Signaturen - Nachricht signieren / prüfen</translation>
    </message>
    <message>
        <source>&amp;Sign Message</source>
        <translation>Nachricht &amp;signieren</translation>
    </message>
    <message>
        <source>You can sign messages with your addresses to prove you own them. Be careful not to sign anything vague, as phishing attacks may try to trick you into signing your identity over to them. Only sign fully-detailed statements you agree to.</source>
        <translation>Sie können Nachrichten mit Ihren Adressen signieren, um zu beweisen, dass sie Ihnen gehören. Signieren Sie nichts Ungenaues: Phishing-Angriffe versuchen, Sie dazu zu bringen, Ihre Identität an andere abzutreten. Signieren Sie nur vollständig ausformulierte Aussagen, denen Sie zustimmen.</translation>
    </message>
    <message>
        <source>Choose an address from the address book</source>
        <translation>Eine Adresse aus dem Adressbuch wählen</translation>
    </message>
    <message>
        <source>Alt+A</source>
        <translation>Alt+A</translation>
    </message>
    <message>
        <source>Paste address from clipboard</source>
        <translation>Adresse aus der Zwischenablage einfügen</translation>
    </message>
    <message>
        <source>Alt+P</source>
        <translation>Alt+P</translation>
    </message>
    <message>
        <source>Enter the message you want to sign here</source>
        <translation>Geben Sie hier die Nachricht ein, die Sie signieren möchten</translation>
    </message>
    <message>
        <source>Signature</source>
        <translation>Signatur</translation>
    </message>
    <message>
        <source>Copy the current signature to the system clipboard</source>
        <translation>Die aktuelle Signatur in die Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>Sign the message to prove you own this Quorvelle address</source>
        <translation>Die Nachricht signieren, um zu beweisen, dass Ihnen diese Quorvelle-Adresse gehört</translation>
    </message>
    <message>
        <source>Sign &amp;Message</source>
        <translation>Nachricht &amp;signieren</translation>
    </message>
    <message>
        <source>Reset all sign message fields</source>
        <translation>Alle Felder zum Signieren zurücksetzen</translation>
    </message>
    <message>
        <source>Clear &amp;All</source>
        <translation>&amp;Alles leeren</translation>
    </message>
    <message>
        <source>&amp;Verify Message</source>
        <translation>Nachricht &amp;prüfen</translation>
    </message>
    <message>
        <source>Enter the signing address, message (ensure you copy line breaks, spaces, tabs, etc. exactly) and signature below to verify the message. Be careful not to read more into the signature than what is in the signed message itself, to avoid being tricked by a man-in-the-middle attack.</source>
        <translation>Geben Sie unten die signierende Adresse, die Nachricht (Zeilenumbrüche, Leerzeichen, Tabulatoren usw. genau übernehmen) und die Signatur ein, um die Nachricht zu prüfen. Lesen Sie nicht mehr in die Signatur hinein, als in der signierten Nachricht selbst steht, damit Sie nicht auf einen Man-in-the-Middle-Angriff hereinfallen.</translation>
    </message>
    <message>
        <source>Verify the message to ensure it was signed with the specified Quorvelle address</source>
        <translation>Die Nachricht prüfen, um sicherzugehen, dass sie mit der angegebenen Quorvelle-Adresse signiert wurde</translation>
    </message>
    <message>
        <source>Verify &amp;Message</source>
        <translation>Nachricht &amp;prüfen</translation>
    </message>
    <message>
        <source>Reset all verify message fields</source>
        <translation>Alle Felder zum Prüfen zurücksetzen</translation>
    </message>
    <message>
        <source>Please check the address and try again.</source>
        <translation>Bitte prüfen Sie die Adresse und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The entered address is invalid.</source>
        <translation>Die eingegebene Adresse ist ungültig.</translation>
    </message>
    <message>
        <source>The entered address does not refer to a key.</source>
        <translation>Die eingegebene Adresse verweist auf keinen Schlüssel.</translation>
    </message>
    <message>
        <source>Click &quot;Sign Message&quot; to generate signature</source>
        <translation>Klicken Sie auf „Nachricht signieren“, um die Signatur zu erzeugen</translation>
    </message>
    <message>
        <source>Enter Quorvelle signature</source>
        <translation>Quorvelle-Signatur eingeben</translation>
    </message>
    <message>
        <source>Wallet unlock was cancelled.</source>
        <translation>Das Entsperren der Wallet wurde abgebrochen.</translation>
    </message>
    <message>
        <source>Private key for the entered address is not available.</source>
        <translation>Der private Schlüssel der eingegebenen Adresse ist nicht verfügbar.</translation>
    </message>
    <message>
        <source>Message signing failed.</source>
        <translation>Das Signieren der Nachricht ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Message signed.</source>
        <translation>Nachricht signiert.</translation>
    </message>
    <message>
        <source>Please check the signature and try again.</source>
        <translation>Bitte prüfen Sie die Signatur und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The signature could not be decoded.</source>
        <translation>Die Signatur konnte nicht dekodiert werden.</translation>
    </message>
    <message>
        <source>The signature did not match the message digest.</source>
        <translation>Die Signatur passt nicht zum Hashwert der Nachricht.</translation>
    </message>
    <message>
        <source>Message verification failed.</source>
        <translation>Die Prüfung der Nachricht ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Message verified.</source>
        <translation>Nachricht geprüft.</translation>
    </message>
    <message>
        <source>The address to sign the message with (e.g. %1)</source>
        <translation>Die Adresse, mit der die Nachricht signiert wird (z. B. %1)</translation>
    </message>
    <message>
        <source>The address the message was signed with (e.g. %1)</source>
        <translation>Die Adresse, mit der die Nachricht signiert wurde (z. B. %1)</translation>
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
<context>
    <name>TransactionDesc</name>
    <message numerus="yes">
        <source>Open for %n more block(s)</source>
        <translation>
            <numerusform>Offen für %n weiteren Block</numerusform>
            <numerusform>Offen für %n weitere Blöcke</numerusform>
        </translation>
    </message>
    <message>
        <source>Open until %1</source>
        <translation>Offen bis %1</translation>
    </message>
    <message>
        <source>conflicted</source>
        <translation>im Konflikt</translation>
    </message>
    <message>
        <source>%1/offline</source>
        <translation>%1/offline</translation>
    </message>
    <message>
        <source>%1/unconfirmed</source>
        <translation>%1/unbestätigt</translation>
    </message>
    <message>
        <source>%1 confirmations</source>
        <translation>%1 Bestätigungen</translation>
    </message>
    <message>
        <source>Debit</source>
        <translation>Belastung</translation>
    </message>
    <message>
        <source>Credit</source>
        <translation>Gutschrift</translation>
    </message>
    <message>
        <source>Debug information</source>
        <translation>Debug-Informationen</translation>
    </message>
    <message>
        <source>Transaction</source>
        <translation>Transaktion</translation>
    </message>
    <message>
        <source>Inputs</source>
        <translation>Eingaben</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>Betrag</translation>
    </message>
    <message>
        <source>true</source>
        <translation>wahr</translation>
    </message>
    <message>
        <source>false</source>
        <translation>falsch</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>, has not been successfully broadcast yet</source>
        <translation>, wurde noch nicht erfolgreich übertragen</translation>
    </message>
    <message numerus="yes">
        <source>, broadcast through %n node(s)</source>
        <translation>
            <numerusform>, über %n Knoten übertragen</numerusform>
            <numerusform>, über %n Knoten übertragen</numerusform>
        </translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Quelle</translation>
    </message>
    <message>
        <source>Generated</source>
        <translation>Erzeugt</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>To</source>
        <translation>An</translation>
    </message>
    <message>
        <source>own address</source>
        <translation>eigene Adresse</translation>
    </message>
    <message>
        <source>label</source>
        <translation>Bezeichnung</translation>
    </message>
    <message numerus="yes">
        <source>matures in %n more block(s)</source>
        <translation>
            <numerusform>reift in %n weiteren Block</numerusform>
            <numerusform>reift in %n weiteren Blöcken</numerusform>
        </translation>
    </message>
    <message>
        <source>not accepted</source>
        <translation>nicht angenommen</translation>
    </message>
    <message>
        <source>Transaction fee</source>
        <translation>Transaktionsgebühr</translation>
    </message>
    <message>
        <source>Net amount</source>
        <translation>Nettobetrag</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Nachricht</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Kommentar</translation>
    </message>
    <message>
        <source>Transaction ID</source>
        <translation>Transaktions-ID</translation>
    </message>
    <message>
        <source>Generated coins must mature 50 blocks before they can be spent. When you generated this block, it was broadcast to the network to be added to the block chain. If it fails to get into the chain, its state will change to &quot;not accepted&quot; and it won&apos;t be spendable. This may occasionally happen if another node generates a block within a few seconds of yours.</source>
        <translation>Erzeugte Münzen müssen 50 Blöcke reifen, bevor sie ausgegeben werden können. Als Sie diesen Block erzeugt haben, wurde er an das Netzwerk übertragen, um in die Blockkette aufgenommen zu werden. Gelangt er nicht in die Kette, ändert sich sein Status in „nicht angenommen“ und er kann nicht ausgegeben werden. Das kann gelegentlich geschehen, wenn ein anderer Knoten wenige Sekunden vor oder nach Ihnen einen Block erzeugt.</translation>
    </message>
</context>
<context>
    <name>TransactionDescDialog</name>
    <message>
        <source>Transaction details</source>
        <translation>Transaktionsdetails</translation>
    </message>
    <message>
        <source>This pane shows a detailed description of the transaction</source>
        <translation>Dieser Bereich zeigt eine ausführliche Beschreibung der Transaktion</translation>
    </message>
</context>
<context>
    <name>TransactionTableModel</name>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>Betrag</translation>
    </message>
    <message>
        <source>Open until %1</source>
        <translation>Offen bis %1</translation>
    </message>
    <message numerus="yes">
        <source>Open for %n more block(s)</source>
        <translation>
            <numerusform>Offen für %n weiteren Block</numerusform>
            <numerusform>Offen für %n weitere Blöcke</numerusform>
        </translation>
    </message>
    <message>
        <source>Offline (%1 confirmations)</source>
        <translation>Offline (%1 Bestätigungen)</translation>
    </message>
    <message>
        <source>Unconfirmed (%1 of %2 confirmations)</source>
        <translation>Unbestätigt (%1 von %2 Bestätigungen)</translation>
    </message>
    <message>
        <source>Confirmed (%1 confirmations)</source>
        <translation>Bestätigt (%1 Bestätigungen)</translation>
    </message>
    <message numerus="yes">
        <source>Generated balance will be available when it matures in %n more block(s)</source>
        <translation>
            <numerusform>Der erzeugte Betrag wird verfügbar, wenn er in %n weiteren Block gereift ist</numerusform>
            <numerusform>Der erzeugte Betrag wird verfügbar, wenn er in %n weiteren Blöcken gereift ist</numerusform>
        </translation>
    </message>
    <message>
        <source>This block was not received by any other nodes and will probably not be accepted!</source>
        <translation>Dieser Block wurde von keinem anderen Knoten empfangen und wird wahrscheinlich nicht angenommen!</translation>
    </message>
    <message>
        <source>Generated but not accepted</source>
        <translation>Erzeugt, aber nicht angenommen</translation>
    </message>
    <message>
        <source>Generated</source>
        <translation>Erzeugt</translation>
    </message>
    <message>
        <source>Sent to</source>
        <translation>Überwiesen an</translation>
    </message>
    <message>
        <source>Received with</source>
        <translation>Empfangen über</translation>
    </message>
    <message>
        <source>Received from</source>
        <translation>Empfangen von</translation>
    </message>
    <message>
        <source>Payment to yourself</source>
        <translation>Eigenüberweisung</translation>
    </message>
    <message>
        <source>(n/a)</source>
        <translation>(k. A.)</translation>
    </message>
    <message>
        <source>Transaction status. Hover over this field to show number of confirmations.</source>
        <translation>Transaktionsstatus. Zeigen Sie mit der Maus auf dieses Feld, um die Anzahl der Bestätigungen zu sehen.</translation>
    </message>
    <message>
        <source>Date and time that the transaction was received.</source>
        <translation>Datum und Uhrzeit, zu der die Transaktion empfangen wurde.</translation>
    </message>
    <message>
        <source>Type of transaction.</source>
        <translation>Art der Transaktion.</translation>
    </message>
    <message>
        <source>Destination address of transaction.</source>
        <translation>Zieladresse der Transaktion.</translation>
    </message>
    <message>
        <source>Amount removed from or added to balance.</source>
        <translation>Betrag, der vom Kontostand abgezogen oder ihm gutgeschrieben wurde.</translation>
    </message>
</context>
<context>
    <name>TransactionView</name>
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Heute</translation>
    </message>
    <message>
        <source>This week</source>
        <translation>Diese Woche</translation>
    </message>
    <message>
        <source>This month</source>
        <translation>Dieser Monat</translation>
    </message>
    <message>
        <source>Last month</source>
        <translation>Letzter Monat</translation>
    </message>
    <message>
        <source>This year</source>
        <translation>Dieses Jahr</translation>
    </message>
    <message>
        <source>Range...</source>
        <translation>Zeitraum...</translation>
    </message>
    <message>
        <source>Received with</source>
        <translation>Empfangen über</translation>
    </message>
    <message>
        <source>Sent to</source>
        <translation>Überwiesen an</translation>
    </message>
    <message>
        <source>To yourself</source>
        <translation>Zu Ihnen selbst</translation>
    </message>
    <message>
        <source>Generated</source>
        <translation>Erzeugt</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Andere</translation>
    </message>
    <message>
        <source>Enter address or label to search</source>
        <translation>Adresse oder Bezeichnung zum Suchen eingeben</translation>
    </message>
    <message>
        <source>Min amount</source>
        <translation>Min. Betrag</translation>
    </message>
    <message>
        <source>Copy address</source>
        <translation>Adresse kopieren</translation>
    </message>
    <message>
        <source>Copy label</source>
        <translation>Bezeichnung kopieren</translation>
    </message>
    <message>
        <source>Copy amount</source>
        <translation>Betrag kopieren</translation>
    </message>
    <message>
        <source>Copy transaction ID</source>
        <translation>Transaktions-ID kopieren</translation>
    </message>
    <message>
        <source>Edit label</source>
        <translation>Bezeichnung bearbeiten</translation>
    </message>
    <message>
        <source>Show transaction details</source>
        <translation>Transaktionsdetails anzeigen</translation>
    </message>
    <message>
        <source>Range:</source>
        <translation>Zeitraum:</translation>
    </message>
    <message>
        <source>to</source>
        <translation>bis</translation>
    </message>
    <message>
        <source>Export Transaction Data</source>
        <translation>Transaktionsdaten exportieren</translation>
    </message>
    <message>
        <source>Comma separated file (*.csv)</source>
        <translation>Kommagetrennte Datei (*.csv)</translation>
    </message>
    <message>
        <source>Confirmed</source>
        <translation>Bestätigt</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>Bezeichnung</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>Betrag</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Error exporting</source>
        <translation>Fehler beim Exportieren</translation>
    </message>
    <message>
        <source>Could not write to file %1.</source>
        <translation>Die Datei %1 konnte nicht geschrieben werden.</translation>
    </message>
</context>
<context>
    <name>WalletFrame</name>
    <message>
        <source>No wallet has been loaded.</source>
        <translation>Es wurde keine Wallet geladen.</translation>
    </message>
</context>
<context>
    <name>WalletModel</name>
    <message>
        <source>Send Coins</source>
        <translation>Münzen überweisen</translation>
    </message>
</context>
<context>
    <name>WalletView</name>
    <message>
        <source>&amp;Export</source>
        <translation>&amp;Exportieren</translation>
    </message>
    <message>
        <source>Export the data in the current tab to a file</source>
        <translation>Die Daten der aktuellen Ansicht in eine Datei exportieren</translation>
    </message>
    <message>
        <source>Backup Wallet</source>
        <translation>Wallet sichern</translation>
    </message>
    <message>
        <source>Wallet Data (*.dat)</source>
        <translation>Wallet-Daten (*.dat)</translation>
    </message>
    <message>
        <source>Backup Failed</source>
        <translation>Sicherung fehlgeschlagen</translation>
    </message>
    <message>
        <source>There was an error trying to save the wallet data to the new location.</source>
        <translation>Beim Speichern der Wallet-Daten am neuen Ort ist ein Fehler aufgetreten.</translation>
    </message>
    <message>
        <source>Backup Successful</source>
        <translation>Sicherung erfolgreich</translation>
    </message>
    <message>
        <source>The wallet data was successfully saved to the new location.</source>
        <translation>Die Wallet-Daten wurden erfolgreich am neuen Ort gespeichert.</translation>
    </message>
</context>
<context>
    <name>dastrel-core</name>
    <message>
        <source>%s, you must set a rpcpassword in the configuration file:
%s
It is recommended you use the following random password:
rpcuser=quorvellerpc
rpcpassword=%s
(you do not need to remember this password)
The username and password MUST NOT be the same.
If the file does not exist, create it with owner-readable-only file permissions.
</source>
        <translation>%s, müssen Sie in der Konfigurationsdatei ein rpcpassword setzen:
%s
Es wird empfohlen, das folgende Zufallspasswort zu verwenden:
rpcuser=quorvellerpc
rpcpassword=%s
(Sie müssen sich dieses Passwort nicht merken)
Benutzername und Passwort DÜRFEN NICHT gleich sein.
Falls die Datei nicht existiert, legen Sie sie so an, dass nur der Eigentümer sie lesen darf.
</translation>
    </message>
    <message>
        <source>Accept command line and JSON-RPC commands</source>
        <translation>Befehle von der Kommandozeile und über JSON-RPC annehmen</translation>
    </message>
    <message>
        <source>Accept connections from outside (default: 1 if no -proxy or -connect)</source>
        <translation>Verbindungen von außen annehmen (Standard: 1, wenn weder -proxy noch -connect angegeben ist)</translation>
    </message>
    <message>
        <source>Acceptable ciphers (default: TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!AH:!3DES:@STRENGTH)</source>
        <translation>Zulässige Chiffren (Standard: TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!AH:!3DES:@STRENGTH)</translation>
    </message>
    <message>
        <source>Add a node to connect to and attempt to keep the connection open</source>
        <translation>Einen Knoten hinzufügen, zu dem eine Verbindung aufgebaut und offen gehalten werden soll</translation>
    </message>
    <message>
        <source>Allow DNS lookups for -addnode, -seednode and -connect</source>
        <translation>DNS-Abfragen für -addnode, -seednode und -connect erlauben</translation>
    </message>
    <message>
        <source>Allow JSON-RPC connections from specified IP address</source>
        <translation>JSON-RPC-Verbindungen von der angegebenen IP-Adresse erlauben</translation>
    </message>
    <message>
        <source>Allow peers to set bloom filters (default: 1)</source>
        <translation>Gegenstellen erlauben, Bloom-Filter zu setzen (Standard: 1)</translation>
    </message>
    <message>
        <source>An error occurred while setting up the RPC port %u for listening on IPv6, falling back to IPv4: %s</source>
        <translation>Beim Einrichten des RPC-Ports %u für Verbindungen über IPv6 ist ein Fehler aufgetreten, es wird auf IPv4 zurückgegriffen: %s</translation>
    </message>
    <message>
        <source>Attempt to recover private keys from a corrupt wallet.dat</source>
        <translation>Versuchen, die privaten Schlüssel aus einer beschädigten wallet.dat wiederherzustellen</translation>
    </message>
    <message>
        <source>Bind to given address and always listen on it. Use [host]:port notation for IPv6</source>
        <translation>An die angegebene Adresse binden und immer auf ihr auf Verbindungen warten. Für IPv6 die Schreibweise [Host]:Port verwenden</translation>
    </message>
    <message>
        <source>Block creation options:</source>
        <translation>Optionen der Blockerzeugung:</translation>
    </message>
    <message>
        <source>Cannot downgrade wallet</source>
        <translation>Die Wallet kann nicht auf eine ältere Version zurückgestuft werden</translation>
    </message>
    <message>
        <source>Cannot obtain a lock on data directory %s. Quorvelle is probably already running.</source>
        <translation>Das Datenverzeichnis %s kann nicht gesperrt werden. Quorvelle läuft wahrscheinlich bereits.</translation>
    </message>
    <message>
        <source>Cannot resolve -bind address: &apos;%s&apos;</source>
        <translation>Die Adresse für -bind kann nicht aufgelöst werden: &apos;%s&apos;</translation>
    </message>
    <message>
        <source>Cannot resolve -externalip address: &apos;%s&apos;</source>
        <translation>Die Adresse für -externalip kann nicht aufgelöst werden: &apos;%s&apos;</translation>
    </message>
    <message>
        <source>Cannot use the RPC server certificate file %s: %s</source>
        <translation>Die Zertifikatsdatei %s des RPC-Servers kann nicht verwendet werden: %s</translation>
    </message>
    <message>
        <source>Cannot use the RPC server private key file %s: %s</source>
        <translation>Die Datei %s mit dem privaten Schlüssel des RPC-Servers kann nicht verwendet werden: %s</translation>
    </message>
    <message>
        <source>Cannot write default address</source>
        <translation>Die Standardadresse kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Cannot write the pid file %s: %s</source>
        <translation>Die PID-Datei %s kann nicht geschrieben werden: %s</translation>
    </message>
    <message>
        <source>Connect only to the specified node(s)</source>
        <translation>Nur mit den angegebenen Knoten verbinden</translation>
    </message>
    <message>
        <source>Connect through socks proxy</source>
        <translation>Über einen SOCKS-Proxy verbinden</translation>
    </message>
    <message>
        <source>Connect to a node to retrieve peer addresses, and disconnect</source>
        <translation>Mit einem Knoten verbinden, um Adressen von Gegenstellen abzurufen, und die Verbindung wieder trennen</translation>
    </message>
    <message>
        <source>Corrupted block database detected</source>
        <translation>Beschädigte Blockdatenbank erkannt</translation>
    </message>
    <message>
        <source>Discover own IP address (default: 1 when listening and no -externalip)</source>
        <translation>Die eigene IP-Adresse ermitteln (Standard: 1, wenn Verbindungen angenommen werden und -externalip nicht angegeben ist)</translation>
    </message>
    <message>
        <source>Do you want to rebuild the block database now?</source>
        <translation>Möchten Sie die Blockdatenbank jetzt neu aufbauen?</translation>
    </message>
    <message>
        <source>Done loading</source>
        <translation>Laden abgeschlossen</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Error initializing block database</source>
        <translation>Fehler beim Initialisieren der Blockdatenbank</translation>
    </message>
    <message>
        <source>Error initializing wallet database environment %s!</source>
        <translation>Fehler beim Initialisieren der Datenbankumgebung %s der Wallet!</translation>
    </message>
    <message>
        <source>Error loading block database</source>
        <translation>Fehler beim Laden der Blockdatenbank</translation>
    </message>
    <message>
        <source>Error loading wallet.dat</source>
        <translation>Fehler beim Laden von wallet.dat</translation>
    </message>
    <message>
        <source>Error loading wallet.dat: Wallet corrupted</source>
        <translation>Fehler beim Laden von wallet.dat: Die Wallet ist beschädigt</translation>
    </message>
    <message>
        <source>Error loading wallet.dat: Wallet requires newer version of Quorvelle</source>
        <translation>Fehler beim Laden von wallet.dat: Die Wallet benötigt eine neuere Version von Quorvelle</translation>
    </message>
    <message>
        <source>Error opening block database</source>
        <translation>Fehler beim Öffnen der Blockdatenbank</translation>
    </message>
    <message>
        <source>Error: Disk space is low!</source>
        <translation>Fehler: Der Speicherplatz auf dem Datenträger wird knapp!</translation>
    </message>
    <message>
        <source>Error: The transaction was rejected! This might happen if some of the coins in your wallet were already spent, such as if you used a copy of wallet.dat and coins were spent in the copy but not marked as spent here.</source>
        <translation>Fehler: Die Transaktion wurde abgelehnt! Das kann geschehen, wenn einige Münzen Ihrer Wallet schon ausgegeben wurden, etwa wenn Sie eine Kopie von wallet.dat verwendet haben und die Münzen in der Kopie ausgegeben, hier aber nicht als ausgegeben markiert wurden.</translation>
    </message>
    <message>
        <source>Error: This transaction requires a transaction fee of at least %s because of its amount, complexity, or use of recently received funds!</source>
        <translation>Fehler: Diese Transaktion erfordert wegen ihres Betrags, ihrer Komplexität oder der Verwendung kürzlich erhaltener Beträge eine Transaktionsgebühr von mindestens %s!</translation>
    </message>
    <message>
        <source>Error: Wallet locked, unable to create transaction!</source>
        <translation>Fehler: Die Wallet ist gesperrt, die Transaktion kann nicht erstellt werden!</translation>
    </message>
    <message>
        <source>Error: Wallet unlocked for staking only, unable to create transaction.</source>
        <translation>Fehler: Die Wallet ist nur zum Staking entsperrt, die Transaktion kann nicht erstellt werden.</translation>
    </message>
    <message>
        <source>Error: system error: </source>
        <translation>Fehler: Systemfehler: </translation>
    </message>
    <message>
        <source>Execute command when a coinstake transaction is created (%s in cmd is replaced by TxID)</source>
        <translation>Befehl ausführen, wenn eine Coinstake-Transaktion erstellt wird (%s in cmd wird durch die TxID ersetzt)</translation>
    </message>
    <message>
        <source>Execute command when a relevant alert is received (%s in cmd is replaced by message)</source>
        <translation>Befehl ausführen, wenn eine relevante Alarmmeldung empfangen wird (%s in cmd wird durch die Meldung ersetzt)</translation>
    </message>
    <message>
        <source>Execute command when a wallet transaction changes (%s in cmd is replaced by TxID)</source>
        <translation>Befehl ausführen, wenn sich eine Transaktion der Wallet ändert (%s in cmd wird durch die TxID ersetzt)</translation>
    </message>
    <message>
        <source>Execute command when the best block changes (%s in cmd is replaced by block hash)</source>
        <translation>Befehl ausführen, wenn sich der beste Block ändert (%s in cmd wird durch den Block-Hash ersetzt)</translation>
    </message>
    <message>
        <source>Failed to listen on any port. Use -listen=0 if you want this.</source>
        <translation>Auf keinem Port können Verbindungen angenommen werden. Verwenden Sie -listen=0, wenn Sie das so wünschen.</translation>
    </message>
    <message>
        <source>Failed to read block</source>
        <translation>Der Block konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>Failed to read block info</source>
        <translation>Die Blockinformationen konnten nicht gelesen werden</translation>
    </message>
    <message>
        <source>Failed to write block</source>
        <translation>Der Block konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Failed to write block index</source>
        <translation>Der Blockindex konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Failed to write block info</source>
        <translation>Die Blockinformationen konnten nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Failed to write file info</source>
        <translation>Die Dateiinformationen konnten nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Failed to write to coin database</source>
        <translation>In die Münzdatenbank konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Failed to write undo data</source>
        <translation>Die Daten zum Rückgängigmachen konnten nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Fee per KB to add to transactions you send</source>
        <translation>Gebühr pro KB, die Ihren gesendeten Transaktionen hinzugefügt wird</translation>
    </message>
    <message>
        <source>Find peers using DNS lookup (default: 1 unless -connect)</source>
        <translation>Gegenstellen über DNS-Abfragen finden (Standard: 1, außer bei -connect)</translation>
    </message>
    <message>
        <source>Get help for a command</source>
        <translation>Hilfe zu einem Befehl anzeigen</translation>
    </message>
    <message>
        <source>How many blocks to check at startup (default: 288, 0 = all)</source>
        <translation>Wie viele Blöcke beim Start geprüft werden (Standard: 288, 0 = alle)</translation>
    </message>
    <message>
        <source>How thorough the block verification is (0-4, default: 3)</source>
        <translation>Wie gründlich die Blöcke geprüft werden (0-4, Standard: 3)</translation>
    </message>
    <message>
        <source>Imports blocks from external blk000??.dat file</source>
        <translation>Importiert Blöcke aus einer externen Datei blk000??.dat</translation>
    </message>
    <message>
        <source>Incorrect or no genesis block found. Wrong datadir for network?</source>
        <translation>Falscher oder kein Genesis-Block gefunden. Falsches Datenverzeichnis (datadir) für das Netzwerk?</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>Insufficient funds</source>
        <translation>Unzureichender Kontostand</translation>
    </message>
    <message>
        <source>Invalid -proxy address: &apos;%s&apos;</source>
        <translation>Ungültige Adresse für -proxy: &apos;%s&apos;</translation>
    </message>
    <message>
        <source>Invalid -tor address: &apos;%s&apos;</source>
        <translation>Ungültige Adresse für -tor: &apos;%s&apos;</translation>
    </message>
    <message>
        <source>Invalid amount</source>
        <translation>Ungültiger Betrag</translation>
    </message>
    <message>
        <source>Invalid amount for %s=&lt;amount&gt;: &apos;%s&apos;</source>
        <translation>Ungültiger Betrag für %s=&lt;amount&gt;: &apos;%s&apos;</translation>
    </message>
    <message>
        <source>Invalid amount for -reservebalance=&lt;amount&gt;</source>
        <translation>Ungültiger Betrag für -reservebalance=&lt;amount&gt;</translation>
    </message>
    <message>
        <source>Invalid port in -port: &apos;%s&apos;</source>
        <translation>Ungültiger Port in -port: &apos;%s&apos;</translation>
    </message>
    <message>
        <source>Keypool ran out, please call keypoolrefill first</source>
        <translation>Der Schlüsselvorrat ist aufgebraucht, bitte zuerst keypoolrefill aufrufen</translation>
    </message>
    <message>
        <source>List commands</source>
        <translation>Befehle auflisten</translation>
    </message>
    <message>
        <source>Listen for JSON-RPC connections on &lt;port&gt; (default: 7142 or testnet: 17142)</source>
        <translation>JSON-RPC-Verbindungen auf &lt;port&gt; annehmen (Standard: 7142, im Testnetz: 17142)</translation>
    </message>
    <message>
        <source>Listen for connections on &lt;port&gt; (default: 7143 or testnet: 17143)</source>
        <translation>Verbindungen auf &lt;port&gt; annehmen (Standard: 7143, im Testnetz: 17143)</translation>
    </message>
    <message>
        <source>Loading addresses...</source>
        <translation>Lade Adressen...</translation>
    </message>
    <message>
        <source>Loading block index...</source>
        <translation>Lade Blockindex...</translation>
    </message>
    <message>
        <source>Loading wallet...</source>
        <translation>Lade Wallet...</translation>
    </message>
    <message>
        <source>Maintain a full transaction index (default: 1)</source>
        <translation>Einen vollständigen Transaktionsindex führen (Standard: 1)</translation>
    </message>
    <message>
        <source>Maintain at most &lt;n&gt; connections to peers (default: 125)</source>
        <translation>Höchstens &lt;n&gt; Verbindungen zu Gegenstellen halten (Standard: 125)</translation>
    </message>
    <message>
        <source>Maximum per-connection receive buffer, &lt;n&gt;*1000 bytes (default: 5000)</source>
        <translation>Größter Empfangspuffer je Verbindung, &lt;n&gt;*1000 Byte (Standard: 5000)</translation>
    </message>
    <message>
        <source>Maximum per-connection send buffer, &lt;n&gt;*1000 bytes (default: 1000)</source>
        <translation>Größter Sendepuffer je Verbindung, &lt;n&gt;*1000 Byte (Standard: 1000)</translation>
    </message>
    <message>
        <source>Not enough file descriptors available.</source>
        <translation>Nicht genügend Dateideskriptoren verfügbar.</translation>
    </message>
    <message>
        <source>Number of seconds to keep misbehaving peers from reconnecting (default: 86400)</source>
        <translation>Wie viele Sekunden sich Gegenstellen, die sich fehlverhalten, nicht wieder verbinden dürfen (Standard: 86400)</translation>
    </message>
    <message>
        <source>Only connect to nodes in network &lt;net&gt; (IPv4, IPv6 or Tor)</source>
        <translation>Nur mit Knoten im Netzwerk &lt;net&gt; verbinden (IPv4, IPv6 oder Tor)</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>Optionen:</translation>
    </message>
    <message>
        <source>Output extra debugging information. Implies all other -debug* options</source>
        <translation>Zusätzliche Debug-Informationen ausgeben. Schließt alle anderen Optionen -debug* ein</translation>
    </message>
    <message>
        <source>Output extra network debugging information</source>
        <translation>Zusätzliche Debug-Informationen zum Netzwerk ausgeben</translation>
    </message>
    <message>
        <source>Password for JSON-RPC connections</source>
        <translation>Passwort für JSON-RPC-Verbindungen</translation>
    </message>
    <message>
        <source>Prepend debug output with timestamp (default: 1)</source>
        <translation>Debug-Ausgaben einen Zeitstempel voranstellen (Standard: 1)</translation>
    </message>
    <message>
        <source>Quorvelle version</source>
        <translation>Quorvelle Version</translation>
    </message>
    <message>
        <source>Rebuild block chain index from current blk000??.dat files</source>
        <translation>Den Index der Blockkette aus den vorhandenen Dateien blk000??.dat neu aufbauen</translation>
    </message>
    <message>
        <source>Rescan the block chain for missing wallet transactions</source>
        <translation>Die Blockkette nach fehlenden Transaktionen der Wallet durchsuchen</translation>
    </message>
    <message>
        <source>Rescanning...</source>
        <translation>Durchsuche erneut...</translation>
    </message>
    <message>
        <source>SSL options: (see README.md#rpc-over-tls for SSL setup instructions)</source>
        <translation>SSL-Optionen: (siehe README.md#rpc-over-tls für die Einrichtung von SSL)</translation>
    </message>
    <message>
        <source>Select the version of socks proxy to use (4-5, default: 5)</source>
        <translation>Die Version des zu verwendenden SOCKS-Proxys wählen (4-5, Standard: 5)</translation>
    </message>
    <message>
        <source>Send command to -server or quorvelled</source>
        <translation>Befehl an -server oder quorvelled senden</translation>
    </message>
    <message>
        <source>Send trace/debug info to console instead of debug.log file</source>
        <translation>Trace- und Debug-Informationen auf die Konsole statt in die Datei debug.log ausgeben</translation>
    </message>
    <message>
        <source>Send trace/debug info to debugger</source>
        <translation>Trace- und Debug-Informationen an den Debugger senden</translation>
    </message>
    <message>
        <source>Server certificate file (default: server.cert)</source>
        <translation>Zertifikatsdatei des Servers (Standard: server.cert)</translation>
    </message>
    <message>
        <source>Server private key (default: server.pem)</source>
        <translation>Privater Schlüssel des Servers (Standard: server.pem)</translation>
    </message>
    <message>
        <source>Set database cache size in megabytes (default: 25)</source>
        <translation>Größe des Datenbank-Caches in Megabyte festlegen (Standard: 25)</translation>
    </message>
    <message>
        <source>Set key pool size to &lt;n&gt; (default: 100)</source>
        <translation>Größe des Schlüsselvorrats auf &lt;n&gt; festlegen (Standard: 100)</translation>
    </message>
    <message>
        <source>Set maximum block size in bytes (default: 250000)</source>
        <translation>Größte Blockgröße in Byte festlegen (Standard: 250000)</translation>
    </message>
    <message>
        <source>Set maximum size of high-priority/low-fee transactions in bytes (default: 27000)</source>
        <translation>Größten Umfang der Transaktionen mit hoher Priorität oder niedriger Gebühr in Byte festlegen (Standard: 27000)</translation>
    </message>
    <message>
        <source>Set minimum block size in bytes (default: 0)</source>
        <translation>Kleinste Blockgröße in Byte festlegen (Standard: 0)</translation>
    </message>
    <message>
        <source>Set the number of script verification threads (up to 16, 0 = auto, &lt;0 = leave that many cores free, default: 0)</source>
        <translation>Anzahl der Threads zur Skriptprüfung festlegen (bis zu 16, 0 = automatisch, &lt;0 = so viele Kerne frei lassen, Standard: 0)</translation>
    </message>
    <message>
        <source>Set the number of threads to service RPC calls (default: 4)</source>
        <translation>Anzahl der Threads zur Bearbeitung von RPC-Aufrufen festlegen (Standard: 4)</translation>
    </message>
    <message>
        <source>Shrink debug.log file on client startup (default: 1 when no -debug)</source>
        <translation>Die Datei debug.log beim Programmstart verkleinern (Standard: 1, wenn -debug nicht angegeben ist)</translation>
    </message>
    <message>
        <source>Signing transaction failed</source>
        <translation>Das Signieren der Transaktion ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>Specify configuration file (default: quorvelle.conf)</source>
        <translation>Konfigurationsdatei angeben (Standard: quorvelle.conf)</translation>
    </message>
    <message>
        <source>Specify connection timeout in milliseconds (default: 5000)</source>
        <translation>Zeitlimit für Verbindungen in Millisekunden angeben (Standard: 5000)</translation>
    </message>
    <message>
        <source>Specify data directory</source>
        <translation>Datenverzeichnis angeben</translation>
    </message>
    <message>
        <source>Specify pid file (default: quorvelled.pid)</source>
        <translation>PID-Datei angeben (Standard: quorvelled.pid)</translation>
    </message>
    <message>
        <source>Specify your own public address</source>
        <translation>Die eigene öffentliche Adresse angeben</translation>
    </message>
    <message>
        <source>Spend unconfirmed change when sending transactions (default: 1)</source>
        <translation>Beim Senden von Transaktionen unbestätigtes Wechselgeld ausgeben (Standard: 1)</translation>
    </message>
    <message>
        <source>Stake your coins to support network and gain reward (default: 1)</source>
        <translation>Mit Ihren Münzen Staking betreiben, um das Netzwerk zu unterstützen und Belohnungen zu erhalten (Standard: 1)</translation>
    </message>
    <message>
        <source>Start Quorvelle server</source>
        <translation>Quorvelle-Server starten</translation>
    </message>
    <message>
        <source>System error: </source>
        <translation>Systemfehler: </translation>
    </message>
    <message>
        <source>This help message</source>
        <translation>Diese Hilfe</translation>
    </message>
    <message>
        <source>Threshold for disconnecting misbehaving peers (default: 100)</source>
        <translation>Schwelle zum Trennen von Gegenstellen, die sich fehlverhalten (Standard: 100)</translation>
    </message>
    <message>
        <source>To use the %s option</source>
        <translation>Um die Option %s zu verwenden</translation>
    </message>
    <message>
        <source>Transaction amounts must be positive</source>
        <translation>Die Beträge einer Transaktion müssen positiv sein</translation>
    </message>
    <message>
        <source>Transaction too large</source>
        <translation>Die Transaktion ist zu groß</translation>
    </message>
    <message>
        <source>Unable to bind to %s on this computer (bind returned error %d, %s)</source>
        <translation>Kann auf diesem Computer nicht an %s binden (bind meldete den Fehler %d, %s)</translation>
    </message>
    <message>
        <source>Unable to bind to %s on this computer. Quorvelle is probably already running.</source>
        <translation>Kann auf diesem Computer nicht an %s binden. Quorvelle läuft wahrscheinlich bereits.</translation>
    </message>
    <message>
        <source>Unable to sign checkpoint, wrong checkpointkey?
</source>
        <translation>Der Checkpoint kann nicht signiert werden, falscher checkpointkey?
</translation>
    </message>
    <message>
        <source>Unknown -socks proxy version requested: %i</source>
        <translation>Unbekannte Proxy-Version für -socks angefordert: %i</translation>
    </message>
    <message>
        <source>Unknown network specified in -onlynet: &apos;%s&apos;</source>
        <translation>Unbekanntes Netzwerk in -onlynet angegeben: &apos;%s&apos;</translation>
    </message>
    <message>
        <source>Upgrade wallet to latest format</source>
        <translation>Die Wallet auf das neueste Format aktualisieren</translation>
    </message>
    <message>
        <source>Usage:</source>
        <translation>Aufruf:</translation>
    </message>
    <message>
        <source>Use OpenSSL (https) for JSON-RPC connections</source>
        <translation>OpenSSL (https) für JSON-RPC-Verbindungen verwenden</translation>
    </message>
    <message>
        <source>Use UPnP to map the listening port (default: 1 when listening)</source>
        <translation>Den Port für eingehende Verbindungen über UPnP weiterleiten (Standard: 1, wenn Verbindungen angenommen werden)</translation>
    </message>
    <message>
        <source>Use proxy to reach tor hidden services (default: same as -proxy)</source>
        <translation>Einen Proxy verwenden, um versteckte Tor-Dienste zu erreichen (Standard: wie -proxy)</translation>
    </message>
    <message>
        <source>Use the test network</source>
        <translation>Das Testnetz verwenden</translation>
    </message>
    <message>
        <source>Username for JSON-RPC connections</source>
        <translation>Benutzername für JSON-RPC-Verbindungen</translation>
    </message>
    <message>
        <source>Verifying blocks...</source>
        <translation>Prüfe Blöcke...</translation>
    </message>
    <message>
        <source>Verifying wallet...</source>
        <translation>Prüfe Wallet...</translation>
    </message>
    <message>
        <source>WARNING: Invalid checkpoint found! Displayed transactions may not be correct! You may need to upgrade, or notify developers.</source>
        <translation>WARNUNG: Ungültigen Checkpoint gefunden! Die angezeigten Transaktionen sind möglicherweise nicht korrekt! Eventuell müssen Sie aktualisieren oder die Entwickler benachrichtigen.</translation>
    </message>
    <message>
        <source>WARNING: syncronized checkpoint violation detected, but skipped!</source>
        <translation>WARNUNG: Verstoß gegen den synchronisierten Checkpoint erkannt, aber übergangen!</translation>
    </message>
    <message>
        <source>Wallet needed to be rewritten: restart Quorvelle to complete</source>
        <translation>Die Wallet musste neu geschrieben werden: Starten Sie Quorvelle neu, um den Vorgang abzuschließen</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Warning: -paytxfee is set very high! This is the transaction fee you will pay if you send a transaction.</source>
        <translation>Warnung: -paytxfee ist sehr hoch eingestellt! Diese Transaktionsgebühr bezahlen Sie, wenn Sie eine Transaktion senden.</translation>
    </message>
    <message>
        <source>Warning: Displayed transactions may not be correct! You may need to upgrade, or other nodes may need to upgrade.</source>
        <translation>Warnung: Die angezeigten Transaktionen sind möglicherweise nicht korrekt! Eventuell müssen Sie oder andere Knoten aktualisieren.</translation>
    </message>
    <message>
        <source>Warning: Please check that your computer&apos;s date and time are correct! If your clock is wrong Quorvelle will not work properly.</source>
        <translation>Warnung: Bitte prüfen Sie, ob Datum und Uhrzeit Ihres Computers stimmen! Wenn Ihre Uhr falsch geht, arbeitet Quorvelle nicht richtig.</translation>
    </message>
    <message>
        <source>Warning: This version is obsolete, upgrade required!</source>
        <translation>Warnung: Diese Version ist veraltet, eine Aktualisierung ist erforderlich!</translation>
    </message>
    <message>
        <source>Warning: error reading wallet.dat! All keys read correctly, but transaction data or address book entries might be missing or incorrect.</source>
        <translation>Warnung: Fehler beim Lesen von wallet.dat! Alle Schlüssel wurden korrekt gelesen, aber Transaktionsdaten oder Adressbucheinträge fehlen möglicherweise oder sind fehlerhaft.</translation>
    </message>
    <message>
        <source>Warning: wallet.dat corrupt, data salvaged! Original wallet.dat saved as wallet.{timestamp}.bak in %s; if your balance or transactions are incorrect you should restore from a backup.</source>
        <translation>Warnung: wallet.dat ist beschädigt, die Daten wurden gerettet! Die ursprüngliche wallet.dat wurde als wallet.{timestamp}.bak in %s gespeichert; falls Ihr Kontostand oder Ihre Transaktionen nicht stimmen, sollten Sie eine Sicherung wiederherstellen.</translation>
    </message>
    <message>
        <source>When creating transactions, ignore inputs with value less than this (default: 0.01)</source>
        <translation>Beim Erstellen von Transaktionen Eingänge übergehen, deren Wert darunter liegt (Standard: 0.01)</translation>
    </message>
    <message>
        <source>You must set rpcpassword=&lt;password&gt; in the configuration file:
%s
If the file does not exist, create it with owner-readable-only file permissions.</source>
        <translation>Sie müssen in der Konfigurationsdatei rpcpassword=&lt;password&gt; setzen:
%s
Falls die Datei nicht existiert, legen Sie sie so an, dass nur der Eigentümer sie lesen darf.</translation>
    </message>
    <message>
        <source>You need to rebuild the database using -reindex to change -txindex</source>
        <translation>Um -txindex zu ändern, müssen Sie die Datenbank mit -reindex neu aufbauen</translation>
    </message>
    <message>
        <source>wallet.dat corrupt, salvage failed</source>
        <translation>wallet.dat ist beschädigt, die Rettung ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>An error occurred while setting up the RPC port %u for listening on IPv4: %s</source>
        <translation>Beim Einrichten des RPC-Ports %u für Verbindungen über IPv4 ist ein Fehler aufgetreten: %s</translation>
    </message>
    <message>
        <source>Invalid port in -rpcport: &apos;%s&apos;</source>
        <translation>Ungültiger Port in -rpcport: &apos;%s&apos;</translation>
    </message>
    <message>
        <source>It is also recommended to set alertnotify so you are notified of problems;
for example: alertnotify=echo %%s | mail -s &quot;Quorvelle Alert&quot; admin@example.com
</source>
        <translation>Es wird ebenfalls empfohlen, alertnotify zu setzen, um über Probleme benachrichtigt zu werden;
zum Beispiel: alertnotify=echo %%s | mail -s &quot;Quorvelle Alert&quot; admin@example.com
</translation>
    </message>
</context>
</TS>
