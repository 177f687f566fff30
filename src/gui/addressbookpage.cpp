/*
 * Shows one kind of address from an address table model and passes the user's actions on as
 * signals, dialogs or a file. The constructor fixes mode and tab and builds the context menu;
 * setModel then puts a filtering and sorting proxy between model and view. Until that has run the
 * view has no selection model, so slots that use the selection test for null first. Row numbers
 * taken from the view are proxy rows and differ from model rows. In selection mode a double click
 * or OK ends in done(), which stores the chosen address.
 */
#include "gui/addressbookpage.h"

#include "gui/editaddressdialog.h"
#include "gui/models/addresstablemodel.h"
#include "gui/models/csvmodelwriter.h"
#include "gui/models/guiutil.h"
#include "gui/qrcodedialog.h"
#include "ui_addressbookpage.h"

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QSortFilterProxyModel>

AddressBookPage::AddressBookPage(Mode modeIn, Tabs tabIn, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::AddressBookPage>()), mode(modeIn), tab(tabIn) {
    // Besides building the widgets, setupUi connects slots named on_<object>_<signal> to the
    // form's objects. Renaming such a slot or its button silently breaks the connection.
    ui->setupUi(this);

    switch (mode) {
    case SelectionMode:
        // QDialog::accept leads to the overridden done(), so a double click picks the row just as
        // OK does. Edit triggers are switched off so that the same double click does not open a
        // cell editor.
        connect(ui->tableView, &QTableView::doubleClicked, this, &QDialog::accept);
        ui->tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        ui->tableView->setFocus();
        ui->exportButton->hide();
        break;
    case EditingMode:
        ui->buttonBox->hide();
        break;
    }
    switch (tab) {
    case SendingAddressesTab:
        ui->labelExplanation->setText(
            tr("These are your Quorvelle addresses for sending payments. Always check "
               "the amount and the receiving address before sending coins."));
        ui->deleteAddress->setVisible(true);
        ui->signMessage->setVisible(false);
        break;
    case ReceivingAddressesTab:
        ui->labelExplanation->setText(
            tr("These are your Quorvelle addresses for receiving payments. You may "
               "want to give a different one to each sender so you can keep track of "
               "who is paying you."));
        ui->deleteAddress->setVisible(false);
        ui->signMessage->setVisible(true);
        break;
    }

    auto* copyAddressAction = new QAction(ui->copyAddress->text(), this);
    auto* copyLabelAction = new QAction(tr("Copy &Label"), this);
    auto* editAction = new QAction(tr("&Edit"), this);
    auto* sendCoinsAction = new QAction(tr("Send &Coins"), this);
    auto* showQRCodeAction = new QAction(ui->showQRCode->text(), this);
    auto* signMessageAction = new QAction(ui->signMessage->text(), this);
    auto* verifyMessageAction = new QAction(ui->verifyMessage->text(), this);
    // A member, unlike the other actions, because selectionChanged enables and disables it. It is
    // created for both tabs, since that slot uses it whichever tab is shown, but is put in the
    // menu for sending addresses only.
    deleteAction = new QAction(ui->deleteAddress->text(), this);

    contextMenu = new QMenu(this);
    contextMenu->addAction(copyAddressAction);
    contextMenu->addAction(copyLabelAction);
    contextMenu->addAction(editAction);
    if (tab == SendingAddressesTab) contextMenu->addAction(deleteAction);
    contextMenu->addSeparator();
    if (tab == SendingAddressesTab) contextMenu->addAction(sendCoinsAction);
    contextMenu->addAction(showQRCodeAction);
    // One's own addresses can sign a message; for other people's, a signature can only be
    // verified.
    contextMenu->addAction(tab == ReceivingAddressesTab ? signMessageAction : verifyMessageAction);

    connect(copyAddressAction, &QAction::triggered, this, &AddressBookPage::on_copyAddress_clicked);
    connect(copyLabelAction, &QAction::triggered, this, &AddressBookPage::onCopyLabelAction);
    connect(editAction, &QAction::triggered, this, &AddressBookPage::onEditAction);
    connect(deleteAction, &QAction::triggered, this, &AddressBookPage::on_deleteAddress_clicked);
    connect(sendCoinsAction, &QAction::triggered, this, &AddressBookPage::onSendCoinsAction);
    connect(showQRCodeAction, &QAction::triggered, this, &AddressBookPage::on_showQRCode_clicked);
    connect(signMessageAction, &QAction::triggered, this, &AddressBookPage::on_signMessage_clicked);
    connect(verifyMessageAction, &QAction::triggered, this, &AddressBookPage::on_verifyMessage_clicked);
    // The view emits this signal only while its context menu policy is Qt::CustomContextMenu.
    connect(ui->tableView, &QWidget::customContextMenuRequested, this, &AddressBookPage::contextualMenu);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

AddressBookPage::~AddressBookPage() = default;

// Must run before the page can show or select anything. A null model is stored and nothing else is
// changed.
void AddressBookPage::setModel(AddressTableModel* modelIn) {
    model = modelIn;
    if (!model) return;

    proxyModel = new QSortFilterProxyModel(this);
    proxyModel->setSourceModel(model);
    // Keeps order and filter current as the model changes, so an edited label moves to its sorted
    // place at once.
    proxyModel->setDynamicSortFilter(true);
    proxyModel->setSortCaseSensitivity(Qt::CaseInsensitive);
    proxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // The filter compares the row's kind tag, not visible text. The proxy looks at its default key
    // column, 0, so the model has to answer KindRole there.
    proxyModel->setFilterRole(AddressTableModel::KindRole);
    proxyModel->setFilterFixedString(tab == SendingAddressesTab ? AddressTableModel::SendTag
                                                                : AddressTableModel::ReceiveTag);
    ui->tableView->setModel(proxyModel);
    ui->tableView->sortByColumn(AddressTableModel::LabelColumn, Qt::AscendingOrder);
    ui->tableView->horizontalHeader()->setSectionResizeMode(AddressTableModel::LabelColumn,
                                                            QHeaderView::Stretch);
    ui->tableView->horizontalHeader()->setSectionResizeMode(AddressTableModel::AddressColumn,
                                                            QHeaderView::ResizeToContents);

    // Has to follow the view's setModel, which creates a new selection model; a connection made
    // earlier would be to none or to the old one.
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AddressBookPage::selectionChanged);
    // Connected after setSourceModel, so the proxy's own handler for the insertion runs first and
    // the new row can already be mapped when selectNewAddress asks for it.
    connect(model, &QAbstractItemModel::rowsInserted, this, &AddressBookPage::selectNewAddress);
    // Nothing is selected yet and no signal has come, so this call gives the buttons their
    // disabled starting state.
    selectionChanged();
}

void AddressBookPage::setOptionsModel(OptionsModel* optionsModelIn) {
    optionsModel = optionsModelIn;
}

// Works on the view's selection; the list is empty when no row is selected or no model has been
// set.
QStringList AddressBookPage::selectedAddresses() const {
    QStringList addresses;
    if (const QItemSelectionModel* selection = ui->tableView->selectionModel())
        for (const QModelIndex& index : selection->selectedRows(AddressTableModel::AddressColumn))
            addresses << index.data().toString();
    return addresses;
}

void AddressBookPage::on_copyAddress_clicked() {
    GUIUtil::copySelectedCell(ui->tableView, AddressTableModel::AddressColumn);
}

void AddressBookPage::onCopyLabelAction() {
    GUIUtil::copySelectedCell(ui->tableView, AddressTableModel::LabelColumn);
}

void AddressBookPage::onEditAction() {
    const QItemSelectionModel* selection = ui->tableView->selectionModel();
    if (!selection || !model) return;
    const QModelIndexList indexes = selection->selectedRows();
    if (indexes.isEmpty()) return;

    EditAddressDialog dialog(tab == SendingAddressesTab ? EditAddressDialog::EditSending
                                                        : EditAddressDialog::EditReceiving);
    dialog.setModel(model);
    // The selected index belongs to the proxy, while the dialog edits rows of the model itself.
    // With sorting and filtering, row 0 on screen may be row 5 in the model, so without the
    // mapping another entry could be edited.
    dialog.editRow(proxyModel->mapToSource(indexes.at(0)).row());
    dialog.exec();
}

void AddressBookPage::on_newAddress_clicked() {
    if (!model) return;
    EditAddressDialog dialog(
        tab == SendingAddressesTab ? EditAddressDialog::NewSending : EditAddressDialog::NewReceiving, this);
    dialog.setModel(model);
    // Only remembers the address, and only if the dialog was accepted. selectNewAddress compares
    // it with rows inserted afterwards.
    if (dialog.exec()) addressToSelect = dialog.address();
}

void AddressBookPage::on_deleteAddress_clicked() {
    const QItemSelectionModel* selection = ui->tableView->selectionModel();
    if (!selection) return;
    const QModelIndexList indexes = selection->selectedRows();
    // The row goes to the view's own model, the proxy, which translates it for the source model,
    // so unlike in onEditAction no mapping is needed. Only the first selected row is removed.
    if (!indexes.isEmpty()) ui->tableView->model()->removeRow(indexes.at(0).row());
}

// Emits one signal for each selected row, and none without a selection; the verify and send slots
// work the same way.
void AddressBookPage::on_signMessage_clicked() {
    for (const QString& address : selectedAddresses())
        Q_EMIT signMessage(address);
}

void AddressBookPage::on_verifyMessage_clicked() {
    for (const QString& address : selectedAddresses())
        Q_EMIT verifyMessage(address);
}

void AddressBookPage::onSendCoinsAction() {
    for (const QString& address : selectedAddresses())
        Q_EMIT sendCoins(address);
}

void AddressBookPage::on_showQRCode_clicked() {
    const QItemSelectionModel* selection = ui->tableView->selectionModel();
    if (!selection) return;
    for (const QModelIndex& index : selection->selectedRows(AddressTableModel::AddressColumn)) {
        // Read from the same row through the proxy index, in the edit role rather than the display
        // role.
        const QString label =
            index.sibling(index.row(), AddressTableModel::LabelColumn).data(Qt::EditRole).toString();
        // Not modal; the dialog deletes itself when closed.
        auto* dialog = new QRCodeDialog(index.data().toString(), label, tab == ReceivingAddressesTab, this);
        // Passes on whatever setOptionsModel stored, which is null if it was not called.
        dialog->setModel(optionsModel);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // show() returns at once, so several codes can be open together. Being children of this
        // page, those still open are destroyed with it.
        dialog->show();
    }
}

// Matches the buttons to the selection and the tab. With a row selected on the sending tab, delete
// and verify are shown and enabled while sign is hidden; on the receiving tab it is the other way
// round.
void AddressBookPage::selectionChanged() {
    const QItemSelectionModel* selection = ui->tableView->selectionModel();
    if (!selection) return;
    if (selection->hasSelection()) {
        const bool fSending = tab == SendingAddressesTab;
        ui->deleteAddress->setEnabled(fSending);
        ui->deleteAddress->setVisible(fSending);
        deleteAction->setEnabled(fSending);
        ui->signMessage->setEnabled(!fSending);
        ui->signMessage->setVisible(!fSending);
        ui->verifyMessage->setEnabled(fSending);
        ui->verifyMessage->setVisible(fSending);
        ui->copyAddress->setEnabled(true);
        ui->showQRCode->setEnabled(true);
    } else {
        // Without a selection the buttons are only greyed out; their visibility stays as it was.
        ui->deleteAddress->setEnabled(false);
        ui->showQRCode->setEnabled(false);
        ui->copyAddress->setEnabled(false);
        ui->signMessage->setEnabled(false);
        ui->verifyMessage->setEnabled(false);
    }
}

// OK, Cancel, a double click and Escape all arrive here through QDialog's accept and reject.
void AddressBookPage::done(int retval) {
    const QItemSelectionModel* selection = ui->tableView->selectionModel();
    // Returning without calling QDialog::done keeps the dialog open. In editing mode this stops
    // Escape from hiding the embedded page.
    if (!selection || !model || mode == EditingMode) return;

    const QStringList addresses = selectedAddresses();
    if (!addresses.isEmpty()) strChosenAddress = addresses.front();
    // An accept with no address chosen is turned into a rejection, so a caller that sees Accepted
    // finds chosenAddress() filled. A cancel passes through as it is, even when a row was
    // selected.
    QDialog::done(strChosenAddress.isEmpty() ? QDialog::Rejected : retval);
}

void AddressBookPage::on_exportButton_clicked() {
    const QString filename = GUIUtil::askSaveFileName(this, tr("Export Address Book Data"), QString(),
                                                      tr("Comma separated file (*.csv)"));
    // Without a file name the export ends here and no message is shown.
    if (filename.isEmpty()) return;

    // The proxy: only this tab's rows, in the order shown.
    CSVModelWriter writer(filename);
    writer.setModel(proxyModel);
    // The column names are not passed through tr(), so they do not change with the user's
    // language.
    writer.addColumn(QStringLiteral("Label"), AddressTableModel::LabelColumn, Qt::EditRole);
    writer.addColumn(QStringLiteral("Address"), AddressTableModel::AddressColumn, Qt::EditRole);
    if (!writer.writeFile())
        QMessageBox::critical(this, tr("Error exporting"), tr("Could not write to file %1.").arg(filename),
                              QMessageBox::Abort, QMessageBox::Abort);
}

void AddressBookPage::contextualMenu(const QPoint& point) {
    // Opens only over a row, not over the empty area below. The menu needs screen coordinates,
    // while point is relative to the view, hence the cursor's position.
    if (ui->tableView->indexAt(point).isValid()) contextMenu->exec(QCursor::pos());
}

// Runs for each insertion into the model, from this page or not. Only the first row of the
// inserted range is examined.
void AddressBookPage::selectNewAddress(const QModelIndex& parent, int begin, int /*end*/) {
    if (!proxyModel) return;
    const QModelIndex index =
        proxyModel->mapFromSource(model->index(begin, AddressTableModel::AddressColumn, parent));
    // The mapped index is invalid when the filter hides the row, that is, when it belongs to the
    // other kind of address.
    if (index.isValid() && index.data(Qt::EditRole).toString() == addressToSelect) {
        // Once only: a later row with the same text is not selected again.
        ui->tableView->setFocus();
        ui->tableView->selectRow(index.row());
        addressToSelect.clear();
    }
}
