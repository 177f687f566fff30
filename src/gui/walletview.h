// One wallet's pages (overview, transactions, address book, receive, send)
// as a stack, its sign-and-verify window, and the wallet commands: encrypt,
// back up, change the passphrase, unlock, lock. Incoming transactions after
// the initial sync become a tray notification of the main window.
#pragma once

#include <QModelIndex>
#include <QStackedWidget>
#include <QString>

class AddressBookPage;
class ClientModel;
class DastrelGUI;
class OverviewPage;
class SendCoinsDialog;
class SignVerifyMessageDialog;
class TransactionView;
class WalletModel;

class WalletView : public QStackedWidget {
    Q_OBJECT

public:
    WalletView(QWidget* parent, DastrelGUI* gui);
    ~WalletView() override;

    void attachGui(DastrelGUI* gui) { this->gui = gui; }
    // Both borrowed; null is stored and wires nothing.
    void attachClientModel(ClientModel* model);
    void attachWalletModel(WalletModel* model);
    // True when the send page took the URI; it is then shown, with the window.
    bool handlePaymentUri(const QString& uri);
    void setSyncWarningVisible(bool fShow);

    QWidget* overviewPageWidget() const;
    QWidget* transactionsPageWidget() const { return transactionsPage; }
    QWidget* addressBookPageWidget() const;
    QWidget* receiveCoinsPageWidget() const;
    QWidget* sendCoinsPageWidget() const;
    SignVerifyMessageDialog* signVerifyWindow() const { return signVerifyMessageDialog; }

Q_SIGNALS:
    void showNormalIfMinimized();

public Q_SLOTS:
    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoAddressBookPage();
    void gotoReceiveCoinsPage();
    void gotoSendCoinsPage(const QString& addr = QString());
    void gotoSignMessageTab(const QString& addr = QString());
    void gotoVerifyMessageTab(const QString& addr = QString());
    // Announces only the batch's first row.
    void incomingTransaction(const QModelIndex& parent, int start, int /*end*/);
    void encryptWallet(bool status);
    void backupWallet();
    void changePassphrase();
    // The Unlock Wallet action: the staking-only form, only when locked.
    void unlockWallet();
    void lockWallet();
    void setEncryptionStatus();

private Q_SLOTS:
    // A payment's request: the full unlock, which the payment locks again.
    void unlockForPayment();

private:
    void runPassphraseDialog(int mode);

    DastrelGUI* gui;
    ClientModel* clientModel = nullptr;
    WalletModel* walletModel = nullptr;

    OverviewPage* overviewPage;
    QWidget* transactionsPage;
    AddressBookPage* addressBookPage;
    AddressBookPage* receiveCoinsPage;
    SendCoinsDialog* sendCoinsPage;
    SignVerifyMessageDialog* signVerifyMessageDialog;
    TransactionView* transactionView;
};
