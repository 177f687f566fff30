/*
 * Turns the recipient rows into a payment and keeps the coin control panel in step with them. The
 * layout ui->entries is the sole list of rows; rows() reads it anew for each use, and a change of
 * rows ends in updateRemoveEnabled(), which renews the tab chain and the panel. Amounts and coin
 * selection pass to CoinControlDialog through its static payAmounts and coinControl, not through
 * arguments. While on_sendButton_clicked() runs its message boxes, fAllowNewRecipients is false
 * and handleURI() puts accepted recipients aside until the attempt ends.
 */
#include "gui/sendcoinsdialog.h"

#include "ui_sendcoinsdialog.h"

#include "gui/coincontroldialog.h"
#include "gui/models/addresshint.h"
#include "gui/models/addresstablemodel.h"
#include "gui/models/dastrelunits.h"
#include "gui/models/guiutil.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/paymenturi.h"
#include "gui/models/walletmodel.h"
#include "gui/sendcoinsentry.h"

#include "core/base58.h"
#include "core/key.h"
#include "wallet/coincontrol.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextDocument>

namespace {

// Makes no check of the text; coinControlChangeEdited() tests the address separately and words the
// warning.
CDestination DestinationOf(const QString& text) {
    return CDastrelAddress(text.toStdString()).Get();
}

} // namespace

SendCoinsDialog::SendCoinsDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::SendCoinsDialog>()) {
    ui->setupUi(this);
    ui->lineEditCoinControlChange->setPlaceholderText(GUIUtil::addressPlaceholder());

    // The page starts with one empty row. The model is still null here, so the panel update that
    // addEntry() sets off returns at once.
    addEntry();

    connect(ui->addButton, &QPushButton::clicked, this, &SendCoinsDialog::addEntry);
    connect(ui->clearButton, &QPushButton::clicked, this, &SendCoinsDialog::clear);

    ui->lineEditCoinControlChange->setFont(GUIUtil::addressFont());

    connect(ui->pushButtonCoinControl, &QPushButton::clicked, this,
            &SendCoinsDialog::coinControlButtonClicked);
    connect(ui->checkBoxCoinControlChange, &QCheckBox::stateChanged, this,
            &SendCoinsDialog::coinControlChangeChecked);
    // textEdited reports the user's typing and not text set by code, unlike textChanged.
    connect(ui->lineEditCoinControlChange, &QLineEdit::textEdited, this,
            &SendCoinsDialog::coinControlChangeEdited);

    CoinControlDialog::addLabelCopyActions(this);

    fAllowNewRecipients = true;
}

SendCoinsDialog::~SendCoinsDialog() = default;

void SendCoinsDialog::setModel(WalletModel* walletModel) {
    model = walletModel;
    // The rows get the model even when it is null; all that follows needs a model with options.
    for (SendCoinsEntry* entry : rows())
        entry->setModel(model);
    if (!model || !model->getOptionsModel()) return;
    OptionsModel* options = model->getOptionsModel();
    // balanceChanged tells of later changes, so the present balance is shown once here.
    setBalance(model->getBalance(), model->getStake(), model->getUnconfirmedBalance(),
               model->getImmatureBalance());
    connect(model, &WalletModel::balanceChanged, this, &SendCoinsDialog::setBalance);
    connect(options, &OptionsModel::displayUnitChanged, this, &SendCoinsDialog::updateDisplayUnit);
    connect(options, &OptionsModel::displayUnitChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    connect(options, &OptionsModel::coinControlFeaturesChanged, this,
            &SendCoinsDialog::coinControlFeatureChanged);
    connect(options, &OptionsModel::transactionFeeChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    ui->frameCoinControl->setVisible(options->getCoinControlFeatures());
    coinControlUpdateLabels();
}

// Threads prev through the rows: the first row hangs on the caller's widget, the second on the
// last widget of the first, and the add and send buttons close the chain. The send button is
// returned so that the caller can go on from there.
QWidget* SendCoinsDialog::chainTabOrder(QWidget* prev) {
    for (SendCoinsEntry* entry : rows())
        prev = entry->chainTabOrder(prev);
    QWidget::setTabOrder(prev, ui->addButton);
    QWidget::setTabOrder(ui->addButton, ui->sendButton);
    return ui->sendButton;
}

QList<SendCoinsEntry*> SendCoinsDialog::rows() const {
    QList<SendCoinsEntry*> list;
    // The cast skips layout items that are no row, such as spacers, whose widget() is null. A row
    // taken out of the layout is missing from the list at once, even though its deletion is still
    // pending.
    for (int i = 0; i < ui->entries->count(); ++i)
        if (auto* entry = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget())) list.append(entry);
    return list;
}

void SendCoinsDialog::setBalance(qint64 balance, qint64, qint64, qint64) {
    if (!model || !model->getOptionsModel()) return;
    ui->labelBalance->setText(
        DastrelUnits::formatWithUnit(model->getOptionsModel()->getDisplayUnit(), balance));
}

void SendCoinsDialog::updateDisplayUnit() {
    if (!model || !model->getOptionsModel()) return;
    // This class keeps no copy of the balance, so it is read from the model again.
    ui->labelBalance->setText(
        DastrelUnits::formatWithUnit(model->getOptionsModel()->getDisplayUnit(), model->getBalance()));
}

SendCoinsEntry* SendCoinsDialog::addEntry() {
    auto* entry = new SendCoinsEntry(this);
    entry->setModel(model);
    ui->entries->addWidget(entry);
    connect(entry, &SendCoinsEntry::removeEntry, this, &SendCoinsDialog::removeEntry);
    connect(entry, &SendCoinsEntry::payAmountChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    updateRemoveEnabled();
    entry->clear();
    entry->setFocus();
    // The scroll bar's maximum takes in the new row only after the layout has been worked out,
    // hence the resize and the event processing before scrolling down. Other slots can run inside
    // processEvents().
    ui->scrollAreaWidgetContents->resize(ui->scrollAreaWidgetContents->sizeHint());
    qApp->processEvents();
    QScrollBar* bar = ui->scrollArea->verticalScrollBar();
    if (bar) bar->setValue(bar->maximum());
    return entry;
}

void SendCoinsDialog::updateRemoveEnabled() {
    const QList<SendCoinsEntry*> list = rows();
    // A single row cannot be removed, so the page keeps at least one: with two rows both buttons
    // are on, and after one removal the remaining one is off.
    const bool fEnabled = list.size() > 1;
    for (SendCoinsEntry* entry : list)
        entry->setRemoveEnabled(fEnabled);
    chainTabOrder(nullptr);
    coinControlUpdateLabels();
}

void SendCoinsDialog::removeEntry(SendCoinsEntry* entry) {
    // Deferred: the row's own button may still be running its signal.
    ui->entries->removeWidget(entry);
    // Out of the layout the row is still a child widget and would stay drawn at its old place
    // until it is deleted.
    entry->hide();
    entry->deleteLater();
    updateRemoveEnabled();
}

// The old rows leave the layout before addEntry(), so the new row is the only one when the remove
// buttons, the tab chain and the amounts are worked out. rows() returns a list of its own, which
// makes changing the layout inside the loop harmless.
void SendCoinsDialog::clear() {
    for (SendCoinsEntry* entry : rows()) {
        ui->entries->removeWidget(entry);
        entry->hide();
        entry->deleteLater();
    }
    addEntry();
    updateRemoveEnabled();
    // Auto-default buttons in a dialog become the default when they get the focus, so the send
    // button is made the default again.
    ui->sendButton->setDefault(true);
}

// QDialog's own reject(), which the Escape key calls, would hide the page; here it empties the
// rows instead.
void SendCoinsDialog::reject() {
    clear();
}

// Overridden for the same reason as reject(); on_sendButton_clicked() calls it after a successful
// payment.
void SendCoinsDialog::accept() {
    clear();
}

void SendCoinsDialog::on_sendButton_clicked() {
    if (!model) return;
    QList<PaymentRecipient> recipients;
    bool fValid = true;
    // The loop goes on after a row that fails, so all rows are validated in one pass, and a single
    // failure stops the payment.
    for (SendCoinsEntry* entry : rows()) {
        if (entry->validate())
            recipients.append(entry->recipient());
        else
            fValid = false;
    }
    if (!fValid || recipients.isEmpty()) return;

    QStringList lines;
    // The label is escaped because the question is shown as rich text. All three values go in with
    // one arg() call, so a "%3" inside a label is not taken for a place marker.
    for (const PaymentRecipient& rcp : recipients)
        lines.append(tr("<b>%1</b> to %2 (%3)")
                         .arg(DastrelUnits::formatWithUnit(DastrelUnits::QVL, rcp.amount),
                              rcp.label.toHtmlEscaped(), rcp.address));

    // From here to the end no row pointer is kept: the modal boxes below run
    // event loops in which rows may go.
    fAllowNewRecipients = false;
    // Cancel is the default button, so pressing Enter by habit does not send.
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Confirm send coins"), tr("Are you sure you want to send %1?").arg(lines.join(tr(" and "))),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Yes) {
        // Must stay alive across sendToRecipients(), which needs the wallet unlocked. If the scope
        // is not usable, the attempt ends without a message and the rows keep their contents.
        const WalletModel::UnlockScope scope = model->requestUnlock();
        if (scope.isUsable()) {
            // With the feature off a null pointer goes along, so a selection the user can no
            // longer see has no say in the payment.
            const bool fCoinControl =
                model->getOptionsModel() && model->getOptionsModel()->getCoinControlFeatures();
            const WalletModel::SendResult result =
                model->sendToRecipients(recipients, fCoinControl ? CoinControlDialog::coinControl : nullptr);
            if (result.status == WalletModel::SendOk) {
                // accept() already updates the panel, but with the old selection still in place;
                // therefore the coins are unselected next and the labels worked out again.
                accept();
                CoinControlDialog::coinControl->UnSelectAll();
                coinControlUpdateLabels();
            } else {
                // The rows are left as they are, so the user can correct them and try again.
                showSendStatus(result.status, result.fee);
            }
        }
        // The scope ends here, after any message box: the wallet locks again.
    }
    // Set before the loop below, since placeRecipient() does nothing while it is false. The list
    // is emptied first because placing a recipient can add a row, which processes events.
    fAllowNewRecipients = true;
    const QList<PaymentRecipient> pending = std::move(pendingRecipients);
    pendingRecipients.clear();
    for (const PaymentRecipient& rcp : pending)
        placeRecipient(rcp);
}

void SendCoinsDialog::showSendStatus(int status, qint64 fee) {
    QString text;
    switch (status) {
    case WalletModel::SendInvalidAmount:
        text = tr("The amount to pay must be larger than 0.");
        break;
    case WalletModel::SendInvalidAddress:
        text = tr("The recipient address is not valid, please recheck.");
        break;
    case WalletModel::SendAmountExceedsBalance:
        text = tr("The amount exceeds your balance.");
        break;
    // The one status whose text uses fee.
    case WalletModel::SendAmountWithFeeExceedsBalance:
        text = tr("The total exceeds your balance when the %1 transaction fee is included.")
                   .arg(DastrelUnits::formatWithUnit(DastrelUnits::QVL, fee));
        break;
    case WalletModel::SendDuplicateAddress:
        text = tr("Duplicate address found, can only send to each address once per send operation.");
        break;
    case WalletModel::SendCreationFailed:
        text = tr("Error: Transaction creation failed!");
        break;
    case WalletModel::SendCommitFailed:
        text = tr(
            "Error: The transaction was rejected. This might happen if some of the coins in your wallet were "
            "already spent, such as if you used a copy of wallet.dat and coins were spent in the copy but "
            "not "
            "marked as spent here.");
        break;
    default:
        return;
    }
    QMessageBox::warning(this, tr("Send Coins"), text, QMessageBox::Ok, QMessageBox::Ok);
}

// Two rows get a third even if one of them is empty: only a lone unused row is filled in place.
SendCoinsEntry* SendCoinsDialog::freeRow() {
    const QList<SendCoinsEntry*> list = rows();
    if (list.size() == 1 && list.first()->isUnused()) return list.first();
    return addEntry();
}

void SendCoinsDialog::setAddress(const QString& address) {
    freeRow()->setAddress(address);
}

void SendCoinsDialog::placeRecipient(const PaymentRecipient& recipient) {
    if (!fAllowNewRecipients) return;
    freeRow()->setRecipient(recipient);
}

// Both checks come before the choice between placing and putting aside, so true means the URI was
// accepted, not that its row is already there.
bool SendCoinsDialog::handleURI(const QString& uri) {
    PaymentRecipient rcp;
    if (!GUIUtil::parsePaymentUri(uri, &rcp)) return false;
    if (!CDastrelAddress(rcp.address.toStdString()).IsValid()) return false;
    if (fAllowNewRecipients)
        placeRecipient(rcp);
    else
        pendingRecipients.append(rcp);
    return true;
}

void SendCoinsDialog::coinControlFeatureChanged(bool checked) {
    ui->frameCoinControl->setVisible(checked);
    if (!checked && model) CoinControlDialog::coinControl->SetNull();
    // The panel was left as the form drew it while the feature was off.
    if (checked) coinControlUpdateLabels();
}

void SendCoinsDialog::coinControlButtonClicked() {
    CoinControlDialog dialog;
    dialog.setModel(model);
    // The dialog's result is not looked at: the selection sits in the static coinControl, so the
    // labels are renewed however it was closed.
    dialog.exec();
    coinControlUpdateLabels();
}

void SendCoinsDialog::coinControlChangeChecked(int state) {
    const bool fChecked = state == Qt::Checked;
    if (model)
        CoinControlDialog::coinControl->destChange =
            fChecked ? DestinationOf(ui->lineEditCoinControlChange->text()) : CDestination(CNoDestination());
    ui->lineEditCoinControlChange->setEnabled(fChecked);
    ui->labelCoinControlChangeLabel->setVisible(fChecked);
}

void SendCoinsDialog::coinControlChangeEdited(const QString& text) {
    if (!model) return;
    CoinControlDialog::coinControl->destChange = DestinationOf(text);
    QLabel* label = ui->labelCoinControlChangeLabel;
    // An earlier edit may have left the label red, so the colour is reset before the new text is
    // judged.
    label->setStyleSheet("QLabel{color:black;}");
    if (text.isEmpty()) {
        label->setText(QString());
        return;
    }
    const CDastrelAddress address(text.toStdString());
    if (!address.IsValid()) {
        label->setStyleSheet("QLabel{color:red;}");
        label->setText(tr("Warning: Invalid Quorvelle address"));
        return;
    }
    const QString bookLabel =
        model->getAddressTableModel() ? model->getAddressTableModel()->findLabel(text) : QString();
    // A label from the address book settles the matter; whether the wallet has the key is asked
    // only for addresses without one.
    if (!bookLabel.isEmpty()) {
        label->setText(bookLabel);
        return;
    }
    CKeyID keyID;
    address.GetKeyID(keyID);
    CPubKey pubkey;
    // Finding the public key shows that the wallet knows the address, which then merely lacks a
    // label; otherwise the user is warned.
    if (model->getPubKey(keyID, pubkey)) {
        label->setText(tr("(no label)"));
    } else {
        label->setStyleSheet("QLabel{color:red;}");
        label->setText(tr("Warning: Unknown change address"));
    }
}

void SendCoinsDialog::coinControlUpdateLabels() {
    if (!model || !model->getOptionsModel() || !model->getOptionsModel()->getCoinControlFeatures()) return;
    // Rebuilt in full on each call, in row order: rows of 5 and 0 give the list 5, 0. It is shared
    // and static, so without the clearing amounts of removed rows would remain.
    CoinControlDialog::payAmounts.clear();
    for (SendCoinsEntry* entry : rows())
        CoinControlDialog::payAmounts.append(entry->recipient().amount);
    if (CoinControlDialog::coinControl->HasSelected()) {
        CoinControlDialog::updateLabels(model, this);
        ui->labelCoinControlAutomaticallySelected->hide();
        ui->widgetCoinControl->show();
    } else {
        ui->labelCoinControlAutomaticallySelected->show();
        ui->widgetCoinControl->hide();
        // Hidden separately, as a shortage shown for an earlier selection no longer applies once
        // the coins are picked automatically.
        ui->labelCoinControlInsuffFunds->hide();
    }
}
