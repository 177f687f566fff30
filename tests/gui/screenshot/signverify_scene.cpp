// The sign tab after a message was signed, the verify tab after it was
// verified, and a failed verification.
#include "screenshot/scene.h"
#include "screenshot/walletscene.h"

#include "gui/signverifymessagedialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// The verify scenes compare against exactly this text; the failing one differs only in the name,
// Mallory for Alice.
const QString MESSAGE = QStringLiteral("I, Alice, own this address.\nSigned on 1 March.");

// A dialog whose sign tab holds a fresh signature of the message.
std::unique_ptr<SignVerifyMessageDialog> Signed(SceneFixture& fixture, QString& address, QString& signature) {
    // The fixture keeps the wallet because the dialog borrows its model. If loading fails, the
    // null result travels up to main, which reports that the scene made no window.
    auto* wallet = fixture.Keep(std::make_unique<SceneWallet>());
    if (!wallet->IsLoaded()) return nullptr;
    // The address is added before the first call of Model(), which builds the model, so its
    // address table holds Alice from the start.
    address = wallet->AddReceiving("Alice");
    auto dialog = std::make_unique<SignVerifyMessageDialog>();
    dialog->setModel(&wallet->Model());
    dialog->findChild<QLineEdit*>(QStringLiteral("addressIn_SM"))->setText(address);
    dialog->findChild<QPlainTextEdit*>(QStringLiteral("messageIn_SM"))->setPlainText(MESSAGE);
    // The click runs the signing before it returns, so the signature can be read from the output
    // field right after.
    dialog->findChild<QPushButton*>(QStringLiteral("signMessageButton_SM"))->click();
    signature = dialog->findChild<QLineEdit*>(QStringLiteral("signatureOut_SM"))->text();
    return dialog;
}

// Signs first, then fills the verify tab of the same dialog with that address and signature. Only
// the message varies: MESSAGE verifies, another text fails.
std::unique_ptr<QWidget> Verified(SceneFixture& fixture, const QString& message) {
    QString address, signature;
    auto dialog = Signed(fixture, address, signature);
    if (!dialog) return nullptr;
    dialog->openVerifyTab(false);
    dialog->findChild<QLineEdit*>(QStringLiteral("addressIn_VM"))->setText(address);
    dialog->findChild<QPlainTextEdit*>(QStringLiteral("messageIn_VM"))->setPlainText(message);
    dialog->findChild<QLineEdit*>(QStringLiteral("signatureIn_VM"))->setText(signature);
    dialog->findChild<QPushButton*>(QStringLiteral("verifyMessageButton_VM"))->click();
    return dialog;
}

} // namespace

SCREENSHOT_SCENE("signverify-sign") {
    QString address, signature;
    return Signed(fixture, address, signature);
}

SCREENSHOT_SCENE("signverify-verify") {
    return Verified(fixture, MESSAGE);
}

SCREENSHOT_SCENE("signverify-failed") {
    return Verified(fixture, QStringLiteral("I, Mallory, own this address.\nSigned on 1 March."));
}
