/*
 * Each tab runs a chain of steps that stops at the first one that fails. Both chains begin in
 * KeyIDFromField, which turns the address text into a key id, and both hash the message through
 * the same helper, so a signature made on one tab can be checked on the other. Signing goes
 * through the model to unlock the wallet and takes the key from pwalletMain, while verifying works
 * from its three fields alone. Outcomes go to the status label of the tab, which the event filter
 * wipes once the user turns to a field again.
 */
#include "gui/signverifymessagedialog.h"

#include "gui/addressbookpage.h"
#include "gui/models/addresshint.h"
#include "gui/models/guiutil.h"
#include "gui/models/walletmodel.h"
#include "ui_signverifymessagedialog.h"

#include "chain/rules/signedmessage.h"
#include "core/base58.h"
#include "core/key.h"
#include "core/util/encoding.h"
#include "wallet/wallet.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>

#include <string>
#include <vector>

namespace {

// The message as typed, line breaks and all (a pasted CRLF reads as LF).
uint256 SignedMessageHash(const QPlainTextEdit* edit) {
    // The hash covers the UTF-8 bytes of the text, so one extra space or line break gives another
    // hash and the signature no longer fits. The leading colons are needed: without them the name
    // would find this helper, which takes a widget and not a string.
    return ::SignedMessageHash(edit->toPlainText().toStdString());
}

void ShowStatus(QLabel* label, bool fGood, const QString& text) {
    label->setStyleSheet(fGood ? QStringLiteral("QLabel { color: green; }")
                               : QStringLiteral("QLabel { color: red; }"));
    label->setText(text);
}

QString Joined(const QString& first, const QString& second) {
    return first + QLatin1Char(' ') + second;
}

// The markup makes the label treat the text as rich text and keep it on one line. The text is
// inserted unescaped; the callers here pass fixed messages and no user input.
QString NoBreak(const QString& text) {
    return QStringLiteral("<nobr>") + text + QStringLiteral("</nobr>");
}

// The key id of a key address of the active network; otherwise marks the
// field invalid and says why.
bool KeyIDFromField(QValidatedLineEdit* field, QLabel* status, CKeyID& keyID) {
    // keyID may be used only after a true result. The two failures get different texts, so the
    // user can tell a mistyped address from one of the wrong kind.
    const CDastrelAddress address(field->text().toStdString());
    const QString retry = SignVerifyMessageDialog::tr("Please check the address and try again.");
    if (!address.IsValid()) {
        field->setValid(false);
        ShowStatus(status, false,
                   Joined(SignVerifyMessageDialog::tr("The entered address is invalid."), retry));
        return false;
    }
    // A valid address can stand for something other than a single key, and then there is nothing
    // to sign with or to compare a recovered key against.
    if (!address.GetKeyID(keyID)) {
        field->setValid(false);
        ShowStatus(
            status, false,
            Joined(SignVerifyMessageDialog::tr("The entered address does not refer to a key."), retry));
        return false;
    }
    return true;
}

} // namespace

SignVerifyMessageDialog::SignVerifyMessageDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::SignVerifyMessageDialog>()) {
    ui->setupUi(this);

    ui->addressIn_SM->setPlaceholderText(GUIUtil::addressPlaceholder());
    ui->addressIn_SM->setToolTip(
        tr("The address to sign the message with (e.g. %1)").arg(GUIUtil::exampleAddress()));
    ui->signatureOut_SM->setPlaceholderText(tr("Click \"Sign Message\" to generate signature"));
    ui->addressIn_VM->setPlaceholderText(GUIUtil::addressPlaceholder());
    ui->addressIn_VM->setToolTip(
        tr("The address the message was signed with (e.g. %1)").arg(GUIUtil::exampleAddress()));
    ui->signatureIn_VM->setPlaceholderText(tr("Enter Quorvelle signature"));

    GUIUtil::setupAddressEdit(ui->addressIn_SM, this);
    GUIUtil::setupAddressEdit(ui->addressIn_VM, this);

    // Events go to the fields and not to the dialog, so eventFilter sees them only through this
    // registration. A field added later has to be listed here too, or using it will leave an old
    // status standing.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{ui->addressIn_SM, ui->messageIn_SM, ui->signatureOut_SM,
                                         ui->addressIn_VM, ui->messageIn_VM, ui->signatureIn_VM})
        widget->installEventFilter(this);

    ui->signatureOut_SM->setFont(GUIUtil::addressFont());
    ui->signatureIn_VM->setFont(GUIUtil::addressFont());
}

SignVerifyMessageDialog::~SignVerifyMessageDialog() = default;

void SignVerifyMessageDialog::setModel(WalletModel* modelIn) {
    model = modelIn;
}

// Also the last step of the address book and paste buttons: once the address is in, the message is
// what remains to be typed.
void SignVerifyMessageDialog::presetSignAddress(const QString& address) {
    ui->addressIn_SM->setText(address);
    ui->messageIn_SM->setFocus();
}

void SignVerifyMessageDialog::presetVerifyAddress(const QString& address) {
    ui->addressIn_VM->setText(address);
    ui->messageIn_VM->setFocus();
}

// Tab 0 signs and tab 1 verifies. eventFilter relies on the same two numbers, so reordering the
// tabs in the form means changing both places. With fShow false the tab is selected without
// showing the dialog.
void SignVerifyMessageDialog::openSignTab(bool fShow) {
    ui->tabWidget->setCurrentIndex(0);
    if (fShow) show();
}

void SignVerifyMessageDialog::openVerifyTab(bool fShow) {
    ui->tabWidget->setCurrentIndex(1);
    if (fShow) show();
}

bool SignVerifyMessageDialog::chooseAddress(int tab, QString& address) {
    if (!model || !model->getAddressTableModel()) return false;
    AddressBookPage page(AddressBookPage::SelectionMode, static_cast<AddressBookPage::Tabs>(tab), this);
    page.setModel(model->getAddressTableModel());
    if (!page.exec()) return false;
    // Written only after the chooser was accepted; on a false result the caller's string is as it
    // was.
    address = page.chosenAddress();
    return true;
}

void SignVerifyMessageDialog::on_addressBookButton_SM_clicked() {
    QString address;
    // Signing needs a private key of this wallet, so the chooser opens on the receiving addresses;
    // the verify tab opens it on the sending ones.
    if (chooseAddress(AddressBookPage::ReceivingAddressesTab, address)) presetSignAddress(address);
}

void SignVerifyMessageDialog::on_pasteButton_SM_clicked() {
    presetSignAddress(QApplication::clipboard()->text());
}

void SignVerifyMessageDialog::on_signMessageButton_SM_clicked() {
    // The old signature goes first, so that a failure below cannot leave it standing beside a
    // changed address or message.
    ui->signatureOut_SM->clear();
    CKeyID keyID;
    // Checked before the unlock request, so nobody is asked to unlock the wallet for an address
    // that cannot sign.
    if (!KeyIDFromField(ui->addressIn_SM, ui->statusLabel_SM, keyID)) return;
    if (!model) return;

    // Relocks, if it had to unlock, when this returns.
    const WalletModel::UnlockScope ctx(model->requestUnlock());
    // ctx has to live until the function returns: GetKey below needs the wallet unlocked, and a
    // narrower scope would relock it too early.
    if (!ctx.isUsable()) {
        ShowStatus(ui->statusLabel_SM, false, tr("Wallet unlock was cancelled."));
        return;
    }
    CKey key;
    // A well-formed key address can still belong to someone else, in which case the wallet has no
    // key for it and signing ends here.
    if (!pwalletMain || !pwalletMain->GetKey(keyID, key)) {
        ShowStatus(ui->statusLabel_SM, false, tr("Private key for the entered address is not available."));
        return;
    }
    std::vector<unsigned char> vchSig;
    // The recoverable form lets the verify tab rebuild the public key from signature and message,
    // so the signature is all that has to be passed on besides the address and the text.
    if (!key.SignRecoverable(SignedMessageHash(ui->messageIn_SM), vchSig)) {
        ShowStatus(ui->statusLabel_SM, false, NoBreak(tr("Message signing failed.")));
        return;
    }
    ShowStatus(ui->statusLabel_SM, true, NoBreak(tr("Message signed.")));
    // The raw bytes become Base64 text that can be copied and sent; the verify tab decodes the
    // same form.
    ui->signatureOut_SM->setText(QString::fromStdString(Base64Encode(vchSig)));
}

void SignVerifyMessageDialog::on_copySignatureButton_SM_clicked() {
    QApplication::clipboard()->setText(ui->signatureOut_SM->text());
}

void SignVerifyMessageDialog::on_clearButton_SM_clicked() {
    ui->addressIn_SM->clear();
    ui->messageIn_SM->clear();
    ui->signatureOut_SM->clear();
    ui->statusLabel_SM->clear();
    ui->addressIn_SM->setFocus();
}

void SignVerifyMessageDialog::on_addressBookButton_VM_clicked() {
    QString address;
    if (chooseAddress(AddressBookPage::SendingAddressesTab, address)) presetVerifyAddress(address);
}

void SignVerifyMessageDialog::on_verifyMessageButton_VM_clicked() {
    CKeyID keyID;
    if (!KeyIDFromField(ui->addressIn_VM, ui->statusLabel_VM, keyID)) return;

    const QString retry = tr("Please check the signature and try again.");
    bool fInvalid = false;
    const std::vector<unsigned char> vchSig =
        Base64Decode(ui->signatureIn_VM->text().toStdString(), &fInvalid);
    // Text that is not Base64 is reported apart from a signature that decodes but does not fit,
    // which points the user to a damaged copy.
    if (fInvalid) {
        ui->signatureIn_VM->setValid(false);
        ShowStatus(ui->statusLabel_VM, false, Joined(tr("The signature could not be decoded."), retry));
        return;
    }
    CPubKey pubkey;
    // Success here does not yet mean a match: a signature over a different message usually still
    // yields some public key, just not the signer's. The comparison below decides.
    if (!pubkey.RecoverFromSignature(SignedMessageHash(ui->messageIn_VM), vchSig)) {
        ui->signatureIn_VM->setValid(false);
        ShowStatus(ui->statusLabel_VM, false,
                   Joined(tr("The signature did not match the message digest."), retry));
        return;
    }
    // The recovered key is turned into an address and compared with the entered one. No field is
    // marked on a mismatch, because the address, the message or the signature may be the wrong
    // one.
    if (CDastrelAddress(pubkey.GetID()) != CDastrelAddress(ui->addressIn_VM->text().toStdString())) {
        ShowStatus(ui->statusLabel_VM, false, NoBreak(tr("Message verification failed.")));
        return;
    }
    ShowStatus(ui->statusLabel_VM, true, NoBreak(tr("Message verified.")));
}

void SignVerifyMessageDialog::on_clearButton_VM_clicked() {
    ui->addressIn_VM->clear();
    ui->signatureIn_VM->clear();
    ui->messageIn_VM->clear();
    ui->statusLabel_VM->clear();
    ui->addressIn_VM->setFocus();
}

bool SignVerifyMessageDialog::eventFilter(QObject* object, QEvent* event) {
    // FocusIn covers moving between the fields by keyboard, where there is no mouse press.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn) {
        if (ui->tabWidget->currentIndex() == 0) {
            ui->statusLabel_SM->clear();
            if (object == ui->signatureOut_SM) {
                ui->signatureOut_SM->selectAll();
                // The event is swallowed: if the field handled the click itself, it would place
                // the cursor and drop the selection just made.
                return true;
            }
        } else if (ui->tabWidget->currentIndex() == 1) {
            ui->statusLabel_VM->clear();
        }
    }
    return QDialog::eventFilter(object, event);
}
