// Signs a text message with the private key of one of the wallet's
// addresses, and checks such a signature against an address: the signature
// is a recoverable one, so verifying recovers the public key and compares
// its address, and needs no wallet. Two tabs, one for each.
#pragma once

#include <QDialog>

#include <memory>

class WalletModel;

namespace Ui {
class SignVerifyMessageDialog;
}

class SignVerifyMessageDialog : public QDialog {
    Q_OBJECT

public:
    explicit SignVerifyMessageDialog(QWidget* parent = nullptr);
    ~SignVerifyMessageDialog() override;

    // Borrowed; signing and the address book buttons need it.
    void setModel(WalletModel* model);
    void presetSignAddress(const QString& address);
    void presetVerifyAddress(const QString& address);
    void openSignTab(bool fShow);
    void openVerifyTab(bool fShow);

protected:
    // A click or focus in a field clears the tab's status; in the signature
    // output it selects the whole signature.
    bool eventFilter(QObject* object, QEvent* event) override;

private Q_SLOTS:
    void on_addressBookButton_SM_clicked();
    void on_pasteButton_SM_clicked();
    void on_signMessageButton_SM_clicked();
    void on_copySignatureButton_SM_clicked();
    void on_clearButton_SM_clicked();
    void on_addressBookButton_VM_clicked();
    void on_verifyMessageButton_VM_clicked();
    void on_clearButton_VM_clicked();

private:
    // Runs the address book's chooser on the tab (an AddressBookPage::Tabs);
    // false when there is no address book or nothing was chosen.
    bool chooseAddress(int tab, QString& address);

    std::unique_ptr<Ui::SignVerifyMessageDialog> ui;
    WalletModel* model = nullptr;
};
