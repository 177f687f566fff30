/*
 * Asks for wallet passphrases and carries out the operation they are needed for. The mode given to
 * the constructor decides which fields are shown, when textChanged enables OK and what accept()
 * asks of the wallet model, so a new mode needs a case in all three. Field 1 holds the current
 * passphrase, fields 2 and 3 the new one typed twice. setModel must come before accept(), which
 * does nothing without a model. Alongside this, event() and eventFilter() together keep a guess at
 * the Caps Lock state and show a warning.
 */
#include "gui/askpassphrasedialog.h"

#include "gui/models/walletmodel.h"
#include "ui_askpassphrasedialog.h"

#include "core/allocators.h"
#include "wallet/walletsettings.h"

#include <QApplication>
#include <QByteArray>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <openssl/crypto.h>

namespace {

constexpr int MAX_PASSPHRASE_SIZE = 1024;

// The field's text in locked memory: one UTF-8 copy on the way, wiped.
SecretString ReadPassphrase(const QLineEdit* edit) {
    SecretString strPassphrase;
    // Reserved ahead so that a text of up to 1024 bytes is stored without a reallocation, which
    // would move the secret to another block.
    strPassphrase.reserve(MAX_PASSPHRASE_SIZE);
    QByteArray bytes = edit->text().toUtf8();
    strPassphrase.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    // Has to follow the assign, which copies from this buffer. The array is not shared, so data()
    // gives the buffer itself and not a fresh copy.
    OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    return strPassphrase;
}

} // namespace

AskPassphraseDialog::AskPassphraseDialog(Mode modeIn, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::AskPassphraseDialog>()), mode(modeIn) {
    ui->setupUi(this);
    // Off and hidden unless the mode is ModeUnlockForStaking. accept() reads the box after every
    // unlock, so a plain ModeUnlock relies on it being unchecked here.
    ui->stakingCheckBox->setChecked(false);
    ui->stakingCheckBox->hide();
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3}) {
        edit->setMaxLength(MAX_PASSPHRASE_SIZE);
        // A line edit consumes the letters typed into it, so they would not reach the dialog's
        // event(); the filter sees them first.
        edit->installEventFilter(this);
    }

    // For the modes that need only the current passphrase.
    const auto hideNewPassphrase = [this] {
        ui->passLabel2->hide();
        ui->passEdit2->hide();
        ui->passLabel3->hide();
        ui->passEdit3->hide();
    };
    switch (mode) {
    case ModeEncrypt:
        ui->warningLabel->setText(
            tr("Enter the new passphrase to the wallet.<br/>Please use a passphrase of <b>10 or more random "
               "characters</b>, or <b>eight or more words</b>."));
        // A wallet about to be encrypted has no passphrase yet, so the field for the current one
        // is hidden.
        ui->passLabel1->hide();
        ui->passEdit1->hide();
        setWindowTitle(tr("Encrypt wallet"));
        break;
    case ModeUnlockForStaking:
    case ModeUnlock:
        ui->warningLabel->setText(tr("This operation needs your wallet passphrase to unlock the wallet."));
        hideNewPassphrase();
        if (mode == ModeUnlockForStaking) {
            // Preselected only; the user can clear the box and so unlock without the restriction
            // to staking.
            ui->stakingCheckBox->setChecked(true);
            ui->stakingCheckBox->show();
        }
        setWindowTitle(tr("Unlock wallet"));
        break;
    case ModeChangePassphrase:
        ui->warningLabel->setText(tr("Enter the old and new passphrase to the wallet."));
        setWindowTitle(tr("Change passphrase"));
        break;
    case ModeDecrypt:
        ui->warningLabel->setText(tr("This operation needs your wallet passphrase to decrypt the wallet."));
        hideNewPassphrase();
        setWindowTitle(tr("Decrypt wallet"));
        break;
    }

    // The fields are empty and have sent no signal yet, so this first call is what disables OK at
    // the start.
    textChanged();
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3})
        connect(edit, &QLineEdit::textChanged, this, &AskPassphraseDialog::textChanged);
}

AskPassphraseDialog::~AskPassphraseDialog() {
    // The widgets' own copies of the passphrases are overwritten in place.
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3})
        edit->setText(QString(edit->text().size(), QLatin1Char(' ')));
}

void AskPassphraseDialog::setModel(WalletModel* modelIn) {
    model = modelIn;
}

// Replaces QDialog::accept, so the dialog closes only where a path below calls the base version or
// reject(). A plain return leaves it open for another try.
void AskPassphraseDialog::accept() {
    if (!model) return;
    // Wiped and released however this returns.
    const SecretString oldpass = ReadPassphrase(ui->passEdit1);
    // All three fields are read whatever the mode; one that is hidden and was never filled gives
    // an empty string.
    const SecretString newpass1 = ReadPassphrase(ui->passEdit2);
    const SecretString newpass2 = ReadPassphrase(ui->passEdit3);

    switch (mode) {
    case ModeEncrypt: {
        if (newpass1.empty() || newpass2.empty()) return;
        // Cancel is the default button, so pressing Enter by reflex does not start the encryption.
        const QMessageBox::StandardButton retval = QMessageBox::question(
            this, tr("Confirm wallet encryption"),
            tr("Warning: If you encrypt your wallet and lose your passphrase, you will <b>LOSE ALL OF YOUR "
               "QUORVELLES</b>!") +
                QStringLiteral("<br><br>") + tr("Are you sure you wish to encrypt your wallet?"),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (retval != QMessageBox::Yes) {
            // Declining closes the whole dialog as rejected, unlike the mismatch below, after
            // which the passphrases can be typed again.
            reject();
            return;
        }
        if (newpass1 != newpass2) {
            QMessageBox::critical(this, tr("Wallet encryption failed"),
                                  tr("The supplied passphrases do not match."));
            return;
        }
        if (model->setWalletEncrypted(true, newpass1)) {
            QMessageBox::warning(this, tr("Wallet encrypted"),
                                 QStringLiteral("<qt>") +
                                     tr("Quorvelle will close now to finish the encryption process. Remember "
                                        "that encrypting your "
                                        "wallet cannot fully protect your quorvelles from being stolen by "
                                        "malware infecting your "
                                        "computer.") +
                                     QStringLiteral("<br><br><b>") +
                                     tr("IMPORTANT: Any previous backups you have made of your wallet file "
                                        "should be replaced with "
                                        "the newly generated, encrypted wallet file. For security reasons, "
                                        "previous backups of the "
                                        "unencrypted wallet file will become useless as soon as you start "
                                        "using the new, encrypted "
                                        "wallet.") +
                                     QStringLiteral("</b></qt>"));
            // quit() only tells the event loop to end and then returns, so the base accept() below
            // still runs.
            QApplication::quit();
        } else {
            QMessageBox::critical(this, tr("Wallet encryption failed"),
                                  tr("Wallet encryption failed due to an internal error. Your wallet was not "
                                     "encrypted."));
        }
        // Reached after a failure too, so in this mode Accepted does not tell the caller that the
        // wallet was encrypted.
        QDialog::accept();
        return;
    }
    case ModeUnlockForStaking:
    case ModeUnlock:
        // false asks for the wallet to be unlocked. On failure the dialog stays open and
        // fUnlockedForStakingOnly keeps its value.
        if (!model->setWalletLocked(false, oldpass)) {
            QMessageBox::critical(this, tr("Wallet unlock failed"),
                                  tr("The passphrase entered for the wallet decryption was incorrect."));
            return;
        }
        fUnlockedForStakingOnly = ui->stakingCheckBox->isChecked();
        QDialog::accept();
        return;
    case ModeChangePassphrase: {
        // Compared before the model is called, so a typing error in the new passphrase leaves the
        // wallet untouched.
        if (newpass1 != newpass2) {
            QMessageBox::critical(this, tr("Wallet encryption failed"),
                                  tr("The supplied passphrases do not match."));
            return;
        }
        // Tells the two failures apart: unless the model sets it, the old passphrase is reported
        // as incorrect.
        bool fNotStored = false;
        if (!model->changeWalletPassphrase(oldpass, newpass1, &fNotStored)) {
            QMessageBox::critical(this, tr("Wallet encryption failed"),
                                  fNotStored ? tr("The new passphrase could not be stored. The wallet still "
                                                  "opens with the old passphrase.")
                                             : tr("The passphrase entered for the wallet decryption was "
                                                  "incorrect."));
            return;
        }
        QMessageBox::information(this, tr("Wallet encrypted"),
                                 tr("Wallet passphrase was successfully changed."));
        QDialog::accept();
        return;
    }
    case ModeDecrypt:
        // The same call as for encryption, with false and the current passphrase.
        if (!model->setWalletEncrypted(false, oldpass)) {
            QMessageBox::critical(this, tr("Wallet decryption failed"),
                                  tr("The passphrase entered for the wallet decryption was incorrect."));
            return;
        }
        QDialog::accept();
        return;
    }
}

// Enables OK once each field the mode uses holds some text. It does not compare the two new
// passphrases: in ModeEncrypt "abc" and "abd" enable OK, and accept() then reports the mismatch.
void AskPassphraseDialog::textChanged() {
    bool fAcceptable = false;
    switch (mode) {
    case ModeEncrypt:
        fAcceptable = !ui->passEdit2->text().isEmpty() && !ui->passEdit3->text().isEmpty();
        break;
    case ModeUnlockForStaking:
    case ModeUnlock:
    case ModeDecrypt:
        fAcceptable = !ui->passEdit1->text().isEmpty();
        break;
    case ModeChangePassphrase:
        fAcceptable = !ui->passEdit1->text().isEmpty() && !ui->passEdit2->text().isEmpty() &&
                      !ui->passEdit3->text().isEmpty();
        break;
    }
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(fAcceptable);
}

void AskPassphraseDialog::showCapsLockWarning() {
    if (fCapsLockOn)
        ui->capsLabel->setText(tr("Warning: The Caps Lock key is on!"));
    else
        ui->capsLabel->clear();
}

// Receives key presses that the focused field did not consume, among them Caps Lock itself, which
// produces no text.
bool AskPassphraseDialog::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // Each press flips the guess. Should it have been wrong to begin with, the next letter
        // typed into a field corrects it through eventFilter().
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_CapsLock) fCapsLockOn = !fCapsLockOn;
        showCapsLockWarning();
    }
    return QDialog::event(event);
}

bool AskPassphraseDialog::eventFilter(QObject* object, QEvent* event) {
    // No portable way to read the key's state: a letter whose case does not
    // match Shift gives it away.
    if (event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        const QString text = keyEvent->text();
        // Keys without text, such as Shift or the arrows, say nothing about the state and leave it
        // alone.
        if (!text.isEmpty()) {
            const QChar ch = text.at(0);
            const bool fShift = (keyEvent->modifiers() & Qt::ShiftModifier) != 0;
            // For example, "A" without Shift or "a" with Shift means Caps Lock is on, while "a"
            // without Shift falls through to the next branch and means off. Digits and punctuation
            // match neither branch, so the last guess stands.
            if ((fShift && ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) ||
                (!fShift && ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))) {
                fCapsLockOn = true;
                showCapsLockWarning();
            } else if (ch.isLetter()) {
                fCapsLockOn = false;
                showCapsLockWarning();
            }
        }
    }
    // The key is only observed: handing it to the base filter lets the field still receive it.
    return QDialog::eventFilter(object, event);
}
