// The pages of the wallet frame: one wallet view per wallet name (kept in
// name order) and whatever page the frame added first (its placeholder).
// Page changes reach every view; wallet commands the current one.
#pragma once

#include <QMap>
#include <QStackedWidget>
#include <QString>

class ClientModel;
class DastrelGUI;
class WalletModel;
class WalletView;

class WalletStack : public QStackedWidget {
    Q_OBJECT

public:
    explicit WalletStack(QWidget* parent = nullptr);
    ~WalletStack() override;

    void attachGui(DastrelGUI* gui) { this->gui = gui; }
    void attachClientModel(ClientModel* model) { clientModel = model; }
    // False without a main window or client model, or for a name already
    // attached. The new view does not become current.
    bool attachWallet(const QString& name, WalletModel* walletModel);
    // The views leave the pages but stay children of the stack.
    void detachAllWallets();
    bool handlePaymentUri(const QString& uri);
    void setSyncWarningVisible(bool fShow);

public Q_SLOTS:
    // A name not attached changes nothing.
    void setCurrentWallet(const QString& name);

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
    WalletView* currentWalletView() const;

    DastrelGUI* gui = nullptr;
    ClientModel* clientModel = nullptr;
    QMap<QString, WalletView*> mapWalletViews;
    // A view made before the first progress update warns too.
    bool bOutOfSync = true;
};
