/*
 * Creates a wallet view for each attached name, keeps the views in a map and shows one at a time.
 * Main window and client model must be set before the first wallet, because a new view is wired to
 * both at once. Page changes loop over the map, while wallet commands go to the view found by
 * casting the current page. The last sync warning state is remembered so that later views start
 * with it.
 */
#include "gui/walletstack.h"

#include "gui/dastrelgui.h"
#include "gui/walletview.h"

WalletStack::WalletStack(QWidget* parent) : QStackedWidget(parent) {
    setContentsMargins(0, 0, 0, 0);
}

WalletStack::~WalletStack() = default;

bool WalletStack::attachWallet(const QString& name, WalletModel* walletModel) {
    // The view's constructor already calls into the main window, so a null one has to be refused
    // before the view is made.
    if (!gui || !clientModel || mapWalletViews.contains(name)) return false;
    auto* walletView = new WalletView(this, gui);
    walletView->attachGui(gui);
    walletView->attachClientModel(clientModel);
    walletView->attachWalletModel(walletModel);
    // The view missed earlier calls of setSyncWarningVisible, so it gets the stored state here.
    walletView->setSyncWarningVisible(bOutOfSync);
    addWidget(walletView);
    mapWalletViews[name] = walletView;
    connect(walletView, &WalletView::showNormalIfMinimized, gui, [this] { gui->showNormalIfMinimized(); });
    return true;
}

void WalletStack::detachAllWallets() {
    // removeWidget only takes the page out of the stack and deletes nothing. Clearing the map
    // afterwards frees the names for attaching again and ends the page changes to these views.
    for (WalletView* view : mapWalletViews)
        removeWidget(view);
    mapWalletViews.clear();
}

bool WalletStack::handlePaymentUri(const QString& uri) {
    WalletView* walletView = currentWalletView();
    return walletView && walletView->handlePaymentUri(uri);
}

void WalletStack::setSyncWarningVisible(bool fShow) {
    bOutOfSync = fShow;
    for (WalletView* view : mapWalletViews)
        view->setSyncWarningVisible(fShow);
}

// The main window shows the encryption state of one wallet, so the newly current view sends its
// own after the switch. constFind leaves the map unchanged for an unknown name, where operator[]
// would insert a null view.
void WalletStack::setCurrentWallet(const QString& name) {
    const auto it = mapWalletViews.constFind(name);
    if (it == mapWalletViews.constEnd()) return;
    setCurrentWidget(*it);
    (*it)->setEncryptionStatus();
}

WalletView* WalletStack::currentWalletView() const {
    return qobject_cast<WalletView*>(currentWidget());
}

// Views in the background change page too, so selecting another wallet keeps the user on the same
// kind of page.
void WalletStack::gotoOverviewPage() {
    for (WalletView* view : mapWalletViews)
        view->gotoOverviewPage();
}

void WalletStack::gotoHistoryPage() {
    for (WalletView* view : mapWalletViews)
        view->gotoHistoryPage();
}

void WalletStack::gotoAddressBookPage() {
    for (WalletView* view : mapWalletViews)
        view->gotoAddressBookPage();
}

void WalletStack::gotoReceiveCoinsPage() {
    for (WalletView* view : mapWalletViews)
        view->gotoReceiveCoinsPage();
}

void WalletStack::gotoSendCoinsPage(const QString& addr) {
    for (WalletView* view : mapWalletViews)
        view->gotoSendCoinsPage(addr);
}

void WalletStack::gotoSignMessageTab(const QString& addr) {
    if (WalletView* view = currentWalletView()) view->gotoSignMessageTab(addr);
}

void WalletStack::gotoVerifyMessageTab(const QString& addr) {
    if (WalletView* view = currentWalletView()) view->gotoVerifyMessageTab(addr);
}

void WalletStack::encryptWallet(bool status) {
    if (WalletView* view = currentWalletView()) view->encryptWallet(status);
}

void WalletStack::backupWallet() {
    if (WalletView* view = currentWalletView()) view->backupWallet();
}

void WalletStack::changePassphrase() {
    if (WalletView* view = currentWalletView()) view->changePassphrase();
}

void WalletStack::unlockWallet() {
    if (WalletView* view = currentWalletView()) view->unlockWallet();
}

void WalletStack::lockWallet() {
    if (WalletView* view = currentWalletView()) view->lockWallet();
}

void WalletStack::setEncryptionStatus() {
    if (WalletView* view = currentWalletView()) view->setEncryptionStatus();
}
