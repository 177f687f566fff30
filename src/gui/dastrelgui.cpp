// The main window's construction, actions, menus, tool bar, tray icon,
// stored geometry, page commands and window events. Its status bar and the
// message slots are in dastrelguistatus.cpp.
#include "gui/dastrelgui.h"

#include "gui/aboutdialog.h"
#include "gui/models/clientmodel.h"
#include "gui/models/guiutil.h"
#include "gui/models/notificator.h"
#include "gui/models/optionsmodel.h"
#include "gui/optionsdialog.h"
#include "gui/rpcconsole.h"
#include "gui/walletframe.h"

#include "core/uisignals.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMovie>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

const QString DastrelGUI::DEFAULT_WALLET = QStringLiteral("~Default");

// The order of the steps matters. createActions connects actions to walletFrame, the menus and the
// tool bar take the finished actions, and the console is connected to two of them. The event
// filter goes in near the end because it reads progressLabel and progressBar without testing for
// null.
DastrelGUI::DastrelGUI(QWidget* parent) : QMainWindow(parent) {
    loadWindowGeometry();
    setWindowTitle(tr("Quorvelle") + QStringLiteral(" - ") + tr("Wallet"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":icons/dastrel")));
    setWindowIcon(QIcon(QStringLiteral(":icons/dastrel")));

    walletFrame = new WalletFrame(this);
    setCentralWidget(walletFrame);
    setAcceptDrops(true);

    createActions();
    createMenuBar();
    createToolBars();
    createTrayIcon();
    // The first call makes QMainWindow create its status bar.
    statusBar();
    createStatusArea();

    syncSpinner = new QMovie(QStringLiteral(":/movies/update_spinner"), "mng", this);

    rpcConsole = new RPCConsole(this);
    connect(actOpenRPCConsole, &QAction::triggered, rpcConsole, &QWidget::show);
    connect(actQuit, &QAction::triggered, rpcConsole, &QWidget::hide);

    installEventFilter(this);
    // No wallet is attached yet; attachWallet switches these actions on.
    enableWalletActions(false);
}

// The geometry is saved here, while the window still has its position and size. The tray icon is
// hidden by hand because, as a child object, it is deleted only after this body has run.
DastrelGUI::~DastrelGUI() {
    saveWindowGeometry();
    if (trayIcon) trayIcon->hide();
}

void DastrelGUI::loadWindowGeometry() {
    QSettings settings;
    // A missing entry converts to the point (0,0), which the test below takes to mean that no
    // position is stored.
    QPoint pos = settings.value(QStringLiteral("nWindowPos")).toPoint();
    const QSize size = settings.value(QStringLiteral("nWindowSize"), QSize(850, 550)).toSize();
    // A position on no screen (a monitor gone since) is centred like none.
    const bool fOnScreen = QGuiApplication::screenAt(pos + QPoint(size.width() / 2, 10)) != nullptr;
    // A window stored at exactly (0,0) is centred too. On a 1920 by 1080 screen at the origin, the
    // default 850 by 550 window goes to x = 535 and y = 265. Without a primary screen the position
    // stays as read.
    if ((pos.x() == 0 && pos.y() == 0) || !fOnScreen) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect rect = screen->geometry();
            pos = QPoint(rect.x() + (rect.width() - size.width()) / 2,
                         rect.y() + (rect.height() - size.height()) / 2);
        }
    }
    resize(size);
    move(pos);
}

// pos() counts the window frame and size() does not. move() and resize() in loadWindowGeometry
// follow the same convention, so the window does not drift or grow from one run to the next.
void DastrelGUI::saveWindowGeometry() {
    QSettings settings;
    settings.setValue(QStringLiteral("nWindowPos"), pos());
    settings.setValue(QStringLiteral("nWindowSize"), size());
}

void DastrelGUI::createActions() {
    // An action group is exclusive by default, so checking one page action unchecks the one before
    // and the tool bar marks a single page.
    auto* tabGroup = new QActionGroup(this);
    const auto makePageAction = [this, tabGroup](const QString& icon, const QString& text, const QString& tip,
                                                 const QKeySequence& key) {
        auto* action = new QAction(QIcon(icon), text, this);
        action->setStatusTip(tip);
        action->setToolTip(tip);
        action->setCheckable(true);
        action->setShortcut(key);
        tabGroup->addAction(action);
        return action;
    };
    actOverview = makePageAction(QStringLiteral(":/icons/overview"), tr("&Overview"),
                                 tr("Show general overview of wallet"), QKeySequence(Qt::ALT + Qt::Key_1));
    actSend = makePageAction(QStringLiteral(":/icons/send"), tr("&Send"),
                             tr("Send coins to a Quorvelle address"), QKeySequence(Qt::ALT + Qt::Key_2));
    actReceive = makePageAction(QStringLiteral(":/icons/receiving_addresses"), tr("&Receive"),
                                tr("Show the list of addresses for receiving payments"),
                                QKeySequence(Qt::ALT + Qt::Key_3));
    actHistory = makePageAction(QStringLiteral(":/icons/history"), tr("&Transactions"),
                                tr("Browse transaction history"), QKeySequence(Qt::ALT + Qt::Key_4));
    actAddressBook =
        makePageAction(QStringLiteral(":/icons/address-book"), tr("&Addresses"),
                       tr("Edit the list of stored addresses and labels"), QKeySequence(Qt::ALT + Qt::Key_5));
    // Binds an action to a page command that takes no arguments. The window is brought up first,
    // since an action can also be triggered from the tray menu while the window is hidden. The
    // member pointer is captured by value because the lambda outlives this call.
    const auto showThen = [this](QAction* action, void (DastrelGUI::*page)()) {
        connect(action, &QAction::triggered, this, [this, page] {
            showNormalIfMinimized();
            (this->*page)();
        });
    };
    showThen(actOverview, &DastrelGUI::gotoOverviewPage);
    showThen(actHistory, &DastrelGUI::gotoHistoryPage);
    showThen(actAddressBook, &DastrelGUI::gotoAddressBookPage);
    showThen(actReceive, &DastrelGUI::gotoReceiveCoinsPage);
    // gotoSendCoinsPage takes an address, so its pointer does not fit the type showThen expects;
    // the lambda calls it with the default address.
    connect(actSend, &QAction::triggered, this, [this] {
        showNormalIfMinimized();
        gotoSendCoinsPage();
    });

    const auto makeAction = [this](const QString& icon, const QString& text, const QString& tip) {
        auto* action = new QAction(QIcon(icon), text, this);
        action->setStatusTip(tip);
        return action;
    };
    actQuit = makeAction(QStringLiteral(":/icons/quit"), tr("E&xit"), tr("Quit application"));
    actQuit->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q));
    // On macOS the menu roles let Qt move these actions to the application menu, whatever menu
    // they were added to.
    actQuit->setMenuRole(QAction::QuitRole);
    actAbout = makeAction(QStringLiteral(":/icons/dastrel"), tr("&About Quorvelle"),
                          tr("Show information about Quorvelle"));
    actAbout->setMenuRole(QAction::AboutRole);
    actAboutQt = makeAction(QStringLiteral(":/qt-project.org/qmessagebox/images/qtlogo-64.png"),
                            tr("About &Qt"), tr("Show information about Qt"));
    actAboutQt->setMenuRole(QAction::AboutQtRole);
    actOptions = makeAction(QStringLiteral(":/icons/options"), tr("&Options..."),
                            tr("Modify configuration options for Quorvelle"));
    actOptions->setMenuRole(QAction::PreferencesRole);
    actToggleHide =
        makeAction(QStringLiteral(":/icons/dastrel"), tr("&Show / Hide"), tr("Show or hide the main Window"));
    actEncryptWallet = makeAction(QStringLiteral(":/icons/lock_closed"), tr("&Encrypt Wallet..."),
                                  tr("Encrypt the private keys that belong to your wallet"));
    // A click on a checkable action flips its mark before the triggered signal is sent, so the
    // mark has already changed when encryptWallet starts.
    actEncryptWallet->setCheckable(true);
    actBackupWallet = makeAction(QStringLiteral(":/icons/filesave"), tr("&Backup Wallet..."),
                                 tr("Backup wallet to another location"));
    actChangePassphrase = makeAction(QStringLiteral(":/icons/key"), tr("&Change Passphrase..."),
                                     tr("Change the passphrase used for wallet encryption"));
    actUnlockWallet =
        makeAction(QStringLiteral(":/icons/lock_open"), tr("&Unlock Wallet..."), tr("Unlock wallet"));
    actLockWallet = makeAction(QStringLiteral(":/icons/lock_closed"), tr("&Lock Wallet"), tr("Lock wallet"));
    actSignMessage = makeAction(QStringLiteral(":/icons/edit"), tr("Sign &message..."),
                                tr("Sign messages with your Quorvelle addresses to prove you own them"));
    actVerifyMessage =
        makeAction(QStringLiteral(":/icons/transaction_0"), tr("&Verify message..."),
                   tr("Verify messages to ensure they were signed with specified Quorvelle addresses"));
    actOpenRPCConsole = makeAction(QStringLiteral(":/icons/debugwindow"), tr("&Debug window"),
                                   tr("Open debugging and diagnostic console"));

    connect(actQuit, &QAction::triggered, qApp, &QApplication::quit);
    connect(actAbout, &QAction::triggered, this, &DastrelGUI::aboutClicked);
    connect(actAboutQt, &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(actOptions, &QAction::triggered, this, &DastrelGUI::optionsClicked);
    connect(actToggleHide, &QAction::triggered, this, &DastrelGUI::toggleHidden);
    // The wallet commands go straight to walletFrame, which therefore has to exist before this
    // method runs.
    connect(actEncryptWallet, &QAction::triggered, walletFrame, &WalletFrame::encryptWallet);
    connect(actBackupWallet, &QAction::triggered, walletFrame, &WalletFrame::backupWallet);
    connect(actChangePassphrase, &QAction::triggered, walletFrame, &WalletFrame::changePassphrase);
    connect(actUnlockWallet, &QAction::triggered, walletFrame, &WalletFrame::unlockWallet);
    connect(actLockWallet, &QAction::triggered, walletFrame, &WalletFrame::lockWallet);
    // triggered carries a checked flag and the tab command takes an address, so a lambda drops the
    // flag and uses the default address.
    connect(actSignMessage, &QAction::triggered, this, [this] { gotoSignMessageTab(); });
    connect(actVerifyMessage, &QAction::triggered, this, [this] { gotoVerifyMessageTab(); });
}

// Menus, tool bar and tray menu share the same action objects. Enabling, disabling or re-iconing
// an action in one place therefore shows wherever it appears.
void DastrelGUI::createMenuBar() {
    mainMenuBar = menuBar();
    QMenu* file = mainMenuBar->addMenu(tr("&File"));
    file->addAction(actBackupWallet);
    file->addAction(actSignMessage);
    file->addAction(actVerifyMessage);
    file->addSeparator();
    file->addAction(actQuit);

    QMenu* settings = mainMenuBar->addMenu(tr("&Settings"));
    settings->addAction(actEncryptWallet);
    settings->addAction(actChangePassphrase);
    settings->addAction(actUnlockWallet);
    settings->addAction(actLockWallet);
    settings->addSeparator();
    settings->addAction(actOptions);

    QMenu* help = mainMenuBar->addMenu(tr("&Help"));
    help->addAction(actOpenRPCConsole);
    help->addSeparator();
    help->addAction(actAbout);
    help->addAction(actAboutQt);
}

void DastrelGUI::createToolBars() {
    QToolBar* toolbar = addToolBar(tr("Tabs toolbar"));
    // QMainWindow identifies tool bars by object name when it saves or restores its layout state.
    toolbar->setObjectName(QStringLiteral("tabsToolbar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addAction(actOverview);
    toolbar->addAction(actSend);
    toolbar->addAction(actReceive);
    toolbar->addAction(actHistory);
    toolbar->addAction(actAddressBook);
}

// The notificator is given the tray icon, so the icon has to be created first. The tray menu
// follows later, in attachClientModel.
void DastrelGUI::createTrayIcon() {
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setToolTip(tr("Quorvelle client"));
    trayIcon->setIcon(QIcon(QStringLiteral(":/icons/toolbar")));
    trayIcon->show();
    notificator = new Notificator(QApplication::applicationName(), trayIcon, this);
}

void DastrelGUI::createTrayIconMenu() {
    // An icon that already has a menu is left alone, so attaching a client model again neither
    // builds a second menu nor connects the activated signal twice.
    if (!trayIcon || trayIcon->contextMenu()) return;
    // The tray icon does not take ownership of its context menu, so the window is made the parent
    // and deletes it.
    auto* trayIconMenu = new QMenu(this);
    trayIcon->setContextMenu(trayIconMenu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &DastrelGUI::trayIconActivated);
    trayIconMenu->addAction(actToggleHide);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(actSend);
    trayIconMenu->addAction(actReceive);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(actSignMessage);
    trayIconMenu->addAction(actVerifyMessage);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(actOptions);
    trayIconMenu->addAction(actOpenRPCConsole);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(actQuit);
}

// Binds the window to the client model: test network marks, the tray menu, the first status
// values, then the console and the wallet frame. A null model only clears the pointer, which the
// options, close and minimise handlers test before they use it.
void DastrelGUI::attachClientModel(ClientModel* model) {
    clientModel = model;
    if (!model) return;
    if (model->isTestNetwork()) {
        // The tag is appended to the present title and tool tip, so this step expects to run once
        // for each window.
        setWindowTitle(windowTitle() + QStringLiteral(" ") + tr("[testnet]"));
        QApplication::setWindowIcon(QIcon(QStringLiteral(":icons/dastrel_testnet")));
        setWindowIcon(QIcon(QStringLiteral(":icons/dastrel_testnet")));
        if (trayIcon) {
            trayIcon->setToolTip(trayIcon->toolTip() + QStringLiteral(" ") + tr("[testnet]"));
            trayIcon->setIcon(QIcon(QStringLiteral(":/icons/toolbar_testnet")));
        }
        actToggleHide->setIcon(QIcon(QStringLiteral(":/icons/toolbar_testnet")));
        actAbout->setIcon(QIcon(QStringLiteral(":/icons/toolbar_testnet")));
    }
    createTrayIconMenu();

    // The signals report later changes only, so the present number of connections, and below it
    // the block counts, are shown by a direct call first.
    setNumConnections(model->getNumConnections());
    connect(model, &ClientModel::numConnectionsChanged, this, &DastrelGUI::setNumConnections);
    setNumBlocks(model->getNumBlocks(), model->getNumBlocksOfPeers());
    connect(model, &ClientModel::numBlocksChanged, this, &DastrelGUI::setNumBlocks);
    connect(model, &ClientModel::message, this,
            [this](const QString& title, const QString& text, unsigned int style) {
                message(title, text, style);
            });

    rpcConsole->setModel(model);
    walletFrame->attachClientModel(model);
}

bool DastrelGUI::attachWallet(const QString& name, WalletModel* walletModel) {
    enableWalletActions(true);
    return walletFrame->attachWallet(name, walletModel);
}

bool DastrelGUI::selectWallet(const QString& name) {
    return walletFrame->selectWallet(name);
}

void DastrelGUI::detachAllWallets() {
    // The actions go first, so that no wallet command can be triggered while the frame lets go of
    // its wallets.
    enableWalletActions(false);
    walletFrame->detachAllWallets();
}

// Switches the five pages and the wallet commands together. A disabled action also ignores its
// shortcut and is greyed in the tray menu. Unlock and lock are not in this list, and neither are
// the options, the console or quit, which are of use without a wallet.
void DastrelGUI::enableWalletActions(bool enabled) {
    for (QAction* action : {actOverview, actSend, actReceive, actHistory, actEncryptWallet, actBackupWallet,
                            actChangePassphrase, actSignMessage, actVerifyMessage, actAddressBook})
        action->setEnabled(enabled);
}

void DastrelGUI::beginShutdown() {
    // The flag is raised before the console's executor is stopped, so it already holds while that
    // call runs.
    fRefuseModal = true;
    rpcConsole->shutdownExecutor();
}

// The page commands hand the request on to walletFrame and do nothing without one. They do not
// bring up the window: the handlers of the five page actions call showNormalIfMinimized
// beforehand, and other callers have to do it themselves if they need it.
void DastrelGUI::gotoOverviewPage() {
    if (walletFrame) walletFrame->gotoOverviewPage();
}
void DastrelGUI::gotoHistoryPage() {
    if (walletFrame) walletFrame->gotoHistoryPage();
}
void DastrelGUI::gotoAddressBookPage() {
    if (walletFrame) walletFrame->gotoAddressBookPage();
}
void DastrelGUI::gotoReceiveCoinsPage() {
    if (walletFrame) walletFrame->gotoReceiveCoinsPage();
}
void DastrelGUI::gotoSendCoinsPage(const QString& addr) {
    if (walletFrame) walletFrame->gotoSendCoinsPage(addr);
}
void DastrelGUI::gotoSignMessageTab(const QString& addr) {
    if (walletFrame) walletFrame->gotoSignMessageTab(addr);
}
void DastrelGUI::gotoVerifyMessageTab(const QString& addr) {
    if (walletFrame) walletFrame->gotoVerifyMessageTab(addr);
}

// The dialog edits the options model, so nothing opens until a client model that has one is
// attached. exec blocks until the dialog is closed, which is why it can live on the stack.
void DastrelGUI::optionsClicked() {
    if (!clientModel || !clientModel->getOptionsModel()) return;
    OptionsDialog dlg(this);
    dlg.setModel(clientModel->getOptionsModel());
    dlg.exec();
}

void DastrelGUI::aboutClicked() {
    AboutDialog dlg(this);
    dlg.setModel(clientModel);
    dlg.exec();
}

// Trigger is the plain click; other reasons, such as a double click or the request for the context
// menu, are ignored here. Going through the action gives the click the same path as the Show /
// Hide menu entry.
void DastrelGUI::trayIconActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) actToggleHide->trigger();
}

// Takes the first case that applies: a hidden window is shown, a minimised one restored, a covered
// one raised. Only a window that is already in plain view is hidden, and only when fToggleHidden
// is set. A tray click on a covered window thus raises it, and the next click hides it.
void DastrelGUI::showNormalIfMinimized(bool fToggleHidden) {
    if (isHidden()) {
        show();
        activateWindow();
    } else if (isMinimized()) {
        showNormal();
        activateWindow();
    } else if (GUIUtil::isWidgetObscured(this)) {
        raise();
        activateWindow();
    } else if (fToggleHidden) {
        hide();
    }
}

void DastrelGUI::toggleHidden() {
    showNormalIfMinimized(true);
}

// Closing the window ends the program only when both minimise options are off. With either of them
// on, or before an options model is attached, just the base class handling of the close takes
// place.
void DastrelGUI::closeEvent(QCloseEvent* event) {
    if (clientModel && clientModel->getOptionsModel()) {
        const OptionsModel* options = clientModel->getOptionsModel();
        if (!options->getMinimizeToTray() && !options->getMinimizeOnClose()) QApplication::quit();
    }
    QMainWindow::closeEvent(event);
}

void DastrelGUI::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The type is tested first because the cast below is valid for a WindowStateChange event only.
    // The models are tested because state changes can arrive before attachClientModel.
    if (event->type() != QEvent::WindowStateChange || !clientModel || !clientModel->getOptionsModel() ||
        !clientModel->getOptionsModel()->getMinimizeToTray())
        return;
    const auto* stateEvent = static_cast<QWindowStateChangeEvent*>(event);
    // Acts on the step into the minimised state; a further state change of a window that was
    // already minimised is passed over.
    if (!(stateEvent->oldState() & Qt::WindowMinimized) && isMinimized()) {
        // The zero timer puts the hide off until control is back in the event loop, so the window
        // is not hidden in the middle of its own state change.
        QTimer::singleShot(0, this, &QWidget::hide);
        event->ignore();
    }
}

void DastrelGUI::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers the later drop only if the drag was accepted on entry, so drags without URLs do
    // not reach dropEvent.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void DastrelGUI::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasUrls()) {
        // One usable URI is enough: if one of three dropped links is taken, the send page opens
        // and the other two are passed over without a word. The warning appears once for the whole
        // drop, and only if none was taken.
        int nValidUrisFound = 0;
        for (const QUrl& uri : event->mimeData()->urls())
            if (walletFrame->handlePaymentUri(uri.toString())) ++nValidUrisFound;
        if (nValidUrisFound)
            walletFrame->gotoSendCoinsPage();
        else
            showUriWarning();
    }
    event->acceptProposedAction();
}

// Handles a single URI from outside the window. Unlike dropEvent it does not switch to the send
// page itself; it only warns when walletFrame refuses the URI.
void DastrelGUI::handleURI(const QString& uri) {
    if (!walletFrame->handlePaymentUri(uri)) showUriWarning();
}

void DastrelGUI::showUriWarning() {
    message(tr("URI handling"),
            tr("URI can not be parsed! This can be caused by an invalid Quorvelle address or malformed URI "
               "parameters."),
            MSG_ICON_WARNING);
}

// The filter is installed on the window itself, so it sees a StatusTip event before QMainWindow
// writes the tip into the status bar. Returning true swallows the event. Tips show again once the
// progress label and the bar are both hidden, and other events pass through unchanged.
bool DastrelGUI::eventFilter(QObject* object, QEvent* event) {
    // Action status tips would replace the sync display.
    if (event->type() == QEvent::StatusTip && (progressLabel->isVisible() || progressBar->isVisible()))
        return true;
    return QMainWindow::eventFilter(object, event);
}
