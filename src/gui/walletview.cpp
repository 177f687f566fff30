/*
 * Builds the pages of one wallet and connects them to each other, to the models and to the main
 * window. The constructor wires page to page; attachClientModel and attachWalletModel then supply
 * the data and the model's signals. Each page change also checks the matching main window action,
 * so the main window must exist with its actions before a view is made. Passphrase commands all
 * run one modal dialog, and the wallet's encryption state is reported back to the main window.
 */
#include "gui/walletview.h"

#include "gui/addressbookpage.h"
#include "gui/askpassphrasedialog.h"
#include "gui/dastrelgui.h"
#include "gui/models/clientmodel.h"
#include "gui/models/guiutil.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/transactiontablemodel.h"
#include "gui/models/walletmodel.h"
#include "gui/overviewpage.h"
#include "gui/sendcoinsdialog.h"
#include "gui/signverifymessagedialog.h"
#include "gui/transactionview.h"

#include "core/uisignals.h"

#include <QAction>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

// Members are initialized in the order the header declares them, so transactionsPage exists by the
// time transactionView takes it as parent. The sign-and-verify dialog is not added to the stack
// and stays a window of its own.
WalletView::WalletView(QWidget* parent, DastrelGUI* gui)
    : QStackedWidget(parent), gui(gui), overviewPage(new OverviewPage(this)),
      transactionsPage(new QWidget(this)),
      addressBookPage(
          new AddressBookPage(AddressBookPage::EditingMode, AddressBookPage::SendingAddressesTab)),
      receiveCoinsPage(
          new AddressBookPage(AddressBookPage::EditingMode, AddressBookPage::ReceivingAddressesTab)),
      sendCoinsPage(new SendCoinsDialog()), signVerifyMessageDialog(new SignVerifyMessageDialog(gui)),
      transactionView(new TransactionView(transactionsPage)) {
    overviewPage->setObjectName(QStringLiteral("overviewPage"));
    transactionsPage->setObjectName(QStringLiteral("transactionsPage"));
    addressBookPage->setObjectName(QStringLiteral("addressBookPage"));
    receiveCoinsPage->setObjectName(QStringLiteral("receiveCoinsPage"));
    sendCoinsPage->setObjectName(QStringLiteral("sendCoinsPage"));
    transactionView->setObjectName(QStringLiteral("transactionView"));

    auto* vbox = new QVBoxLayout(transactionsPage);
    vbox->addWidget(transactionView);
    auto* hbox = new QHBoxLayout();
    // The stretch takes the free width and pushes the export button to the right edge below the
    // table.
    hbox->addStretch();
    auto* exportButton = new QPushButton(tr("&Export"), transactionsPage);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setToolTip(tr("Export the data in the current tab to a file"));
    exportButton->setIcon(QIcon(QStringLiteral(":/icons/export")));
    hbox->addWidget(exportButton);
    vbox->addLayout(hbox);
    connect(exportButton, &QPushButton::clicked, transactionView, &TransactionView::exportClicked);

    // The dialog-style pages come without a parent: adding them to the stack
    // makes them child widgets rather than windows of their own.
    addWidget(overviewPage);
    addWidget(transactionsPage);
    addWidget(addressBookPage);
    addWidget(receiveCoinsPage);
    addWidget(sendCoinsPage);

    // A line clicked on the overview is shown in the history.
    connect(overviewPage, &OverviewPage::transactionClicked, this, [this](const QModelIndex& index) {
        // The page is switched first, so the row is made current and focused in a table that is
        // already on show.
        gotoHistoryPage();
        transactionView->focusTransaction(index);
    });
    connect(transactionView, &TransactionView::doubleClicked, transactionView, &TransactionView::showDetails);
    connect(addressBookPage, &AddressBookPage::sendCoins, this,
            [this](const QString& addr) { gotoSendCoinsPage(addr); });
    connect(addressBookPage, &AddressBookPage::verifyMessage, this,
            [this](const QString& addr) { gotoVerifyMessageTab(addr); });
    connect(receiveCoinsPage, &AddressBookPage::signMessage, this,
            [this](const QString& addr) { gotoSignMessageTab(addr); });

    // This uses the main window's overview action, so the constructor needs a non-null gui;
    // attachGui would come too late.
    gotoOverviewPage();
}

WalletView::~WalletView() = default;

QWidget* WalletView::overviewPageWidget() const {
    return overviewPage;
}
QWidget* WalletView::sendCoinsPageWidget() const {
    return sendCoinsPage;
}
QWidget* WalletView::addressBookPageWidget() const {
    return addressBookPage;
}
QWidget* WalletView::receiveCoinsPageWidget() const {
    return receiveCoinsPage;
}

void WalletView::attachClientModel(ClientModel* model) {
    clientModel = model;
    if (!model) return;
    overviewPage->setClientModel(model);
    addressBookPage->setOptionsModel(model->getOptionsModel());
    receiveCoinsPage->setOptionsModel(model->getOptionsModel());
}

// The main window must be set by now, as it receives the model's signals and the first encryption
// status. The pages get their model before the status is sent and before new rows can be
// announced.
void WalletView::attachWalletModel(WalletModel* model) {
    walletModel = model;
    if (!model) return;
    connect(model, &WalletModel::message, gui,
            [this](const QString& title, const QString& text, unsigned int style) {
                gui->message(title, text, style);
            });
    overviewPage->setModel(model);
    transactionView->setModel(model);
    sendCoinsPage->setModel(model);
    signVerifyMessageDialog->setModel(model);
    // Both address pages share one table model; the tab given at construction tells sending from
    // receiving addresses.
    addressBookPage->setModel(model->getAddressTableModel());
    receiveCoinsPage->setModel(model->getAddressTableModel());
    // The signal connected next reports only later changes, so the present state is sent once by
    // hand.
    setEncryptionStatus();
    connect(model, &WalletModel::encryptionStatusChanged, gui, &DastrelGUI::setEncryptionStatus);
    connect(model->getTransactionTableModel(), &QAbstractItemModel::rowsInserted, this,
            &WalletView::incomingTransaction);
    // Direct: requestUnlock reads the wallet's state right after the signal.
    connect(model, &WalletModel::requireUnlock, this, &WalletView::unlockForPayment, Qt::DirectConnection);
}

// The send page tries the URI first, so a refused one leaves the current page and the window as
// they were. The page change then passes no address, which keeps it from calling setAddress over
// what the URI filled in.
bool WalletView::handlePaymentUri(const QString& uri) {
    if (!sendCoinsPage->handleURI(uri)) return false;
    gotoSendCoinsPage();
    Q_EMIT showNormalIfMinimized();
    return true;
}

void WalletView::setSyncWarningVisible(bool fShow) {
    overviewPage->setSyncWarningVisible(fShow);
}

// Page changes can come from code as well as from a click, so the action is checked here to match
// the page. setChecked does not emit triggered.
void WalletView::gotoOverviewPage() {
    gui->overviewAction()->setChecked(true);
    setCurrentWidget(overviewPage);
}

void WalletView::gotoHistoryPage() {
    gui->historyAction()->setChecked(true);
    setCurrentWidget(transactionsPage);
}

void WalletView::gotoAddressBookPage() {
    gui->addressBookAction()->setChecked(true);
    setCurrentWidget(addressBookPage);
}

void WalletView::gotoReceiveCoinsPage() {
    gui->receiveCoinsAction()->setChecked(true);
    setCurrentWidget(receiveCoinsPage);
}

void WalletView::gotoSendCoinsPage(const QString& addr) {
    gui->sendCoinsAction()->setChecked(true);
    setCurrentWidget(sendCoinsPage);
    // Without an address the recipient already on the page is left alone.
    if (!addr.isEmpty()) sendCoinsPage->setAddress(addr);
}

void WalletView::gotoSignMessageTab(const QString& addr) {
    signVerifyMessageDialog->openSignTab(true);
    if (!addr.isEmpty()) signVerifyMessageDialog->presetSignAddress(addr);
}

void WalletView::gotoVerifyMessageTab(const QString& addr) {
    signVerifyMessageDialog->openVerifyTab(true);
    if (!addr.isEmpty()) signVerifyMessageDialog->presetVerifyAddress(addr);
}

// Rows inserted during the initial sync are mostly old history and would flood the user with
// notices, so they are skipped. For a batch with rows 5 to 7, start is 5 and only that row is
// announced.
void WalletView::incomingTransaction(const QModelIndex& parent, int start, int /*end*/) {
    if (!walletModel || !clientModel || clientModel->isInitialBlockSync()) return;
    TransactionTableModel* ttm = walletModel->getTransactionTableModel();
    const QString date = ttm->index(start, TransactionTableModel::ColumnDate, parent).data().toString();
    // The edit role is read as a whole number, while the other columns are read as display text.
    // The display unit goes along with it, and is 0 when there is no options model.
    const qint64 amount =
        ttm->index(start, TransactionTableModel::ColumnAmount, parent).data(Qt::EditRole).toLongLong();
    const QString type = ttm->index(start, TransactionTableModel::ColumnType, parent).data().toString();
    const QString address = ttm->index(start, TransactionTableModel::ColumnAddress, parent).data().toString();
    const OptionsModel* options = walletModel->getOptionsModel();
    gui->incomingTransaction(date, options ? options->getDisplayUnit() : 0, amount, type, address);
}

// Takes an AskPassphraseDialog::Mode as an int, so the header needs no dialog type. exec blocks
// until the dialog closes and its result is dropped; callers that need the outcome read the
// wallet's state afterwards.
void WalletView::runPassphraseDialog(int mode) {
    AskPassphraseDialog dlg(static_cast<AskPassphraseDialog::Mode>(mode), this);
    dlg.setModel(walletModel);
    dlg.exec();
}

void WalletView::encryptWallet(bool status) {
    if (!walletModel) return;
    runPassphraseDialog(status ? AskPassphraseDialog::ModeEncrypt : AskPassphraseDialog::ModeDecrypt);
    // Sent whatever the dialog's outcome, so after a cancel the main window still shows the
    // wallet's real state.
    setEncryptionStatus();
}

void WalletView::backupWallet() {
    const QString filename =
        GUIUtil::askSaveFileName(this, tr("Backup Wallet"), QString(), tr("Wallet Data (*.dat)"));
    // An empty name means the file dialog was cancelled, which ends the command without a message.
    // A missing wallet model, by contrast, is reported as a failed backup.
    if (filename.isEmpty()) return;
    if (!walletModel || !walletModel->backupWalletTo(filename))
        gui->message(tr("Backup Failed"),
                     tr("There was an error trying to save the wallet data to the new location."), MSG_ERROR);
    else
        gui->message(tr("Backup Successful"),
                     tr("The wallet data was successfully saved to the new location."), 0);
}

void WalletView::changePassphrase() {
    if (!walletModel) return;
    runPassphraseDialog(AskPassphraseDialog::ModeChangePassphrase);
}

void WalletView::unlockWallet() {
    // An unencrypted or already unlocked wallet gets no dialog.
    if (!walletModel || walletModel->getEncryptionStatus() != WalletModel::Locked) return;
    runPassphraseDialog(AskPassphraseDialog::ModeUnlockForStaking);
}

// Runs inside the model's requireUnlock signal. Because the dialog is modal, the signal returns
// only once the user has finished, and the model can then check whether the wallet is unlocked.
void WalletView::unlockForPayment() {
    if (!walletModel) return;
    runPassphraseDialog(AskPassphraseDialog::ModeUnlock);
}

// Sends no status itself; the main window learns of a change through encryptionStatusChanged,
// connected in attachWalletModel.
void WalletView::lockWallet() {
    if (!walletModel) return;
    walletModel->setWalletLocked(true);
}

void WalletView::setEncryptionStatus() {
    // Without a wallet model nothing is sent, and the main window keeps the status it last
    // received.
    if (walletModel) gui->setEncryptionStatus(walletModel->getEncryptionStatus());
}
