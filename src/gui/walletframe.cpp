/*
 * Passes the main window's page and wallet commands on to the wallet stack or to the wallet view
 * it currently shows. The client model has to be attached before a wallet, since the stack refuses
 * wallets without one. An attached wallet stays in the background until it is selected by name.
 * Commands for one wallet first look up the current view and do nothing while the placeholder is
 * shown.
 */
#include "gui/walletframe.h"

#include "gui/dastrelgui.h"
#include "gui/walletstack.h"
#include "gui/walletview.h"

#include <QHBoxLayout>
#include <QLabel>

WalletFrame::WalletFrame(DastrelGUI* gui) : QFrame(gui), gui(gui), walletStack(new WalletStack(this)) {
    setContentsMargins(0, 0, 0, 0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(walletStack);
    // The stack refuses wallets until it has the main window, so this comes before any
    // attachWallet.
    walletStack->attachGui(gui);
    auto* noWallet = new QLabel(tr("No wallet has been loaded."));
    noWallet->setAlignment(Qt::AlignCenter);
    // A stacked widget makes its first page current, so the label shows until a wallet is
    // selected. Adding it also gives it a parent, which then deletes it.
    walletStack->addWidget(noWallet);
}

WalletFrame::~WalletFrame() = default;

// The stack hands this model to views as it creates them; views that already exist keep the one
// they got.
void WalletFrame::attachClientModel(ClientModel* model) {
    clientModel = model;
    walletStack->attachClientModel(model);
}

bool WalletFrame::attachWallet(const QString& name, WalletModel* walletModel) {
    return walletStack->attachWallet(name, walletModel);
}

bool WalletFrame::selectWallet(const QString& name) {
    walletStack->setCurrentWallet(name);
    return true;
}

void WalletFrame::detachAllWallets() {
    walletStack->detachAllWallets();
}

bool WalletFrame::handlePaymentUri(const QString& uri) {
    if (!currentView()) return false;
    return walletStack->handlePaymentUri(uri);
}

void WalletFrame::setSyncWarningVisible(bool fShow) {
    walletStack->setSyncWarningVisible(fShow);
}

// The cast gives null for the placeholder label, and the wallet commands below rely on that as
// their test for a current wallet.
WalletView* WalletFrame::currentView() const {
    return qobject_cast<WalletView*>(walletStack->currentWidget());
}

void WalletFrame::gotoOverviewPage() {
    walletStack->gotoOverviewPage();
}
void WalletFrame::gotoHistoryPage() {
    walletStack->gotoHistoryPage();
}
void WalletFrame::gotoReceiveCoinsPage() {
    walletStack->gotoReceiveCoinsPage();
}
void WalletFrame::gotoSendCoinsPage(const QString& addr) {
    walletStack->gotoSendCoinsPage(addr);
}

void WalletFrame::gotoAddressBookPage() {
    if (currentView()) walletStack->gotoAddressBookPage();
}

void WalletFrame::setEncryptionStatus() {
    if (currentView()) walletStack->setEncryptionStatus();
}

void WalletFrame::gotoSignMessageTab(const QString& addr) {
    if (WalletView* view = currentView()) view->gotoSignMessageTab(addr);
}

void WalletFrame::gotoVerifyMessageTab(const QString& addr) {
    if (WalletView* view = currentView()) view->gotoVerifyMessageTab(addr);
}

void WalletFrame::encryptWallet(bool status) {
    if (WalletView* view = currentView()) view->encryptWallet(status);
}

void WalletFrame::backupWallet() {
    if (WalletView* view = currentView()) view->backupWallet();
}

void WalletFrame::changePassphrase() {
    if (WalletView* view = currentView()) view->changePassphrase();
}

void WalletFrame::unlockWallet() {
    if (WalletView* view = currentView()) view->unlockWallet();
}

void WalletFrame::lockWallet() {
    if (WalletView* view = currentView()) view->lockWallet();
}
