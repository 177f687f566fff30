// The program's one main window: the wallet frame in the centre, the page and
// wallet actions with their menus and tool bar, the tray icon with its menu
// and the notificator, the debug window, the stored window geometry, and the
// status bar that shows the sync progress, the peer count, the staking state
// and the wallet's encryption. It also answers the core's messages and fee
// questions for the hub handlers (guihandlers.h) and ends the event loop once
// a shutdown is requested.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QSystemTrayIcon>

#include <cstdint>

class ClientModel;
class Notificator;
class QAction;
class QLabel;
class QMenuBar;
class QMovie;
class QProgressBar;
class RPCConsole;
class WalletFrame;
class WalletModel;

class DastrelGUI : public QMainWindow {
    Q_OBJECT

public:
    static const QString DEFAULT_WALLET;

    explicit DastrelGUI(QWidget* parent = nullptr);
    // Stores the geometry and hides the tray icon.
    ~DastrelGUI() override;

    // Borrowed; null forgets it (at teardown).
    void attachClientModel(ClientModel* model);
    // Enables the wallet actions and hands the wallet to the frame.
    bool attachWallet(const QString& name, WalletModel* walletModel);
    bool selectWallet(const QString& name);
    void detachAllWallets();
    void enableWalletActions(bool enabled);

    // At teardown, before the node's threads are joined: modal messages and
    // fee questions that still arrive are answered false without a box, and
    // the debug window's executor is stopped (its command may wait on the
    // node).
    void beginShutdown();

    QAction* overviewAction() const { return actOverview; }
    QAction* historyAction() const { return actHistory; }
    QAction* addressBookAction() const { return actAddressBook; }
    QAction* receiveCoinsAction() const { return actReceive; }
    QAction* sendCoinsAction() const { return actSend; }
    WalletFrame* getWalletFrame() const { return walletFrame; }
    QSystemTrayIcon* getTrayIcon() const { return trayIcon; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

public Q_SLOTS:
    void setNumConnections(int count);
    // nTotalBlocks: the peers' estimate of the chain height.
    void setNumBlocks(int count, int nTotalBlocks);
    // A WalletModel::EncryptionStatus; other values are ignored.
    void setEncryptionStatus(int status);
    // A modal style shows a box and sets *ret to whether OK was pressed;
    // otherwise a tray notification, ret untouched.
    void message(const QString& title, const QString& message, unsigned int style, bool* ret = nullptr);
    void askFee(qint64 nFeeRequired, bool* payFee);
    void handleURI(const QString& uri);
    void incomingTransaction(const QString& date, int unit, qint64 amount, const QString& type,
                             const QString& address);

    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoAddressBookPage();
    void gotoReceiveCoinsPage();
    void gotoSendCoinsPage(const QString& addr = QString());
    void gotoSignMessageTab(const QString& addr = QString());
    void gotoVerifyMessageTab(const QString& addr = QString());

    void optionsClicked();
    void aboutClicked();
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void showNormalIfMinimized(bool fToggleHidden = false);
    void toggleHidden();
    void updateWeight();
    void updateStakingIcon();
    // Quits the event loop once a shutdown is requested (polled every 200 ms).
    void detectShutdown();

private:
    void loadWindowGeometry();
    void saveWindowGeometry();
    void createActions();
    void createMenuBar();
    void createToolBars();
    void createTrayIcon();
    void createTrayIconMenu();
    void createStatusArea();
    void showUriWarning();

    ClientModel* clientModel = nullptr;
    WalletFrame* walletFrame = nullptr;

    QLabel* encryptionIcon = nullptr;
    QLabel* stakingIcon = nullptr;
    QLabel* connectionsIcon = nullptr;
    QLabel* blocksIcon = nullptr;
    QLabel* progressLabel = nullptr;
    QProgressBar* progressBar = nullptr;

    QMenuBar* mainMenuBar = nullptr;
    QAction* actOverview = nullptr;
    QAction* actHistory = nullptr;
    QAction* actQuit = nullptr;
    QAction* actSend = nullptr;
    QAction* actAddressBook = nullptr;
    QAction* actSignMessage = nullptr;
    QAction* actVerifyMessage = nullptr;
    QAction* actAbout = nullptr;
    QAction* actReceive = nullptr;
    QAction* actOptions = nullptr;
    QAction* actToggleHide = nullptr;
    QAction* actEncryptWallet = nullptr;
    QAction* actBackupWallet = nullptr;
    QAction* actChangePassphrase = nullptr;
    QAction* actUnlockWallet = nullptr;
    QAction* actLockWallet = nullptr;
    QAction* actAboutQt = nullptr;
    QAction* actOpenRPCConsole = nullptr;

    QSystemTrayIcon* trayIcon = nullptr;
    Notificator* notificator = nullptr;
    RPCConsole* rpcConsole = nullptr;
    QMovie* syncSpinner = nullptr;

    int lastBlockCount = 0;
    uint64_t averageStakeWeight = 0;
    uint64_t totalStakeWeight = 0;
    bool fRefuseModal = false;
};
