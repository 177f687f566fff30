// Asks for wallet passphrases and carries out one wallet operation through
// the wallet model: encrypt, unlock, change the passphrase or decrypt. Warns
// when Caps Lock seems to be on, enables OK only when the fields the mode
// needs hold text, reads the passphrases into wiped, page-locked memory and
// blanks its fields when it goes away.
#pragma once

#include <QDialog>

#include <memory>

class WalletModel;

namespace Ui {
class AskPassphraseDialog;
}

class AskPassphraseDialog : public QDialog {
    Q_OBJECT

public:
    enum Mode {
        // A first passphrase for an unencrypted wallet.
        ModeEncrypt = 0,
        // The Unlock Wallet action: "For staking only" offered and checked.
        ModeUnlockForStaking = 1,
        // An unlock to spend: a full unlock, which the operation that asked
        // for it locks again when it is done.
        ModeUnlock = 2,
        ModeChangePassphrase = 3,
        ModeDecrypt = 4,
    };

    AskPassphraseDialog(Mode mode, QWidget* parent = nullptr);
    // Overwrites the fields' texts with blanks first.
    ~AskPassphraseDialog() override;

    // Borrowed.
    void setModel(WalletModel* model);

    // OK: does the mode's operation; stays open on a wrong passphrase.
    void accept() override;

private Q_SLOTS:
    void textChanged();
    // Caps Lock key presses that reach the dialog flip the guess.
    bool event(QEvent* event) override;
    // Letters typed into the fields correct the guess.
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void showCapsLockWarning();

    std::unique_ptr<Ui::AskPassphraseDialog> ui;
    const Mode mode;
    WalletModel* model = nullptr;
    bool fCapsLockOn = false;
};
