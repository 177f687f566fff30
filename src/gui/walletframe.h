// The main window's centre: a frame around the wallet stack, which holds one
// wallet view per attached wallet name and a placeholder page while no wallet
// is attached. The frame routes the main window's page and wallet commands:
// page changes go to every view, wallet commands only to the current one.
#pragma once

#include <QFrame>
#include <QString>

class ClientModel;
class DastrelGUI;
class WalletModel;
class WalletStack;
class WalletView;

class WalletFrame : public QFrame {
    Q_OBJECT

public:
    // The main window is also the parent.
    explicit WalletFrame(DastrelGUI* gui);
    ~WalletFrame() override;

    void attachClientModel(ClientModel* model);
    bool attachWallet(const QString& name, WalletModel* walletModel);
    // Always true.
    bool selectWallet(const QString& name);
    void detachAllWallets();
    // False without a current wallet view.
    bool handlePaymentUri(const QString& uri);
    void setSyncWarningVisible(bool fShow);
    // The current wallet view; null while the placeholder shows.
    WalletView* currentView() const;

public Q_SLOTS:
    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoAddressBookPage();
    void gotoReceiveCoinsPage();
    void gotoSendCoinsPage(const QString& addr = QString());
    void gotoSignMessageTab(const QString& addr = QString());
    void gotoVerifyMessageTab(const QString& addr = QString());
    void encryptWallet(bool status);
    void backupWallet();
    void changePassphrase();
    void unlockWallet();
    void lockWallet();
    void setEncryptionStatus();

private:
    DastrelGUI* gui;
    ClientModel* clientModel = nullptr;
    WalletStack* walletStack;
};
