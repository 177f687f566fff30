// The passphrase dialog asking for a first passphrase, asking to unlock for
// staking, and warning of Caps Lock.
#include "screenshot/scene.h"

#include "gui/askpassphrasedialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

SCREENSHOT_SCENE("passphrase-encrypt") {
    auto dialog = std::make_unique<AskPassphraseDialog>(AskPassphraseDialog::ModeEncrypt);
    dialog->findChild<QLineEdit*>(QStringLiteral("passEdit2"))->setText(QStringLiteral("correct horse"));
    return dialog;
}

SCREENSHOT_SCENE("passphrase-unlock") {
    return std::make_unique<AskPassphraseDialog>(AskPassphraseDialog::ModeUnlockForStaking);
}

SCREENSHOT_SCENE("passphrase-capslock") {
    auto dialog = std::make_unique<AskPassphraseDialog>(AskPassphraseDialog::ModeUnlockForStaking);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("passEdit1"));
    // A capital letter typed without Shift.
    for (const char* pszKey : {"C", "O", "R"}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromLatin1(pszKey));
        QApplication::sendEvent(edit, &press);
    }
    return dialog;
}
