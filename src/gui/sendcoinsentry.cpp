/*
 * Keeps one payment entirely in its three input fields: recipient() reads them and setRecipient()
 * writes them, so there is no second copy to keep in step. Text that reaches payTo by typing,
 * pasting, the address book or setAddress() passes through on_payTo_textChanged, which looks for a
 * matching label. Before setModel() the label lookup and the address book button do nothing. The
 * row does not remove itself; it emits removeEntry and leaves the removal to whoever listens.
 */
#include "gui/sendcoinsentry.h"

#include "ui_sendcoinsentry.h"

#include "gui/addressbookpage.h"
#include "gui/models/addresshint.h"
#include "gui/models/addresstablemodel.h"
#include "gui/models/guiutil.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/walletmodel.h"

#include <QApplication>
#include <QClipboard>

SendCoinsEntry::SendCoinsEntry(QWidget* parent) : QFrame(parent), ui(std::make_unique<Ui::SendCoinsEntry>()) {
    ui->setupUi(this);
    ui->addAsLabel->setPlaceholderText(tr("Enter a label for this address to add it to your address book"));
    ui->payTo->setPlaceholderText(GUIUtil::addressPlaceholder());
    ui->payTo->setToolTip(tr("The address to send the payment to (e.g. %1)").arg(GUIUtil::exampleAddress()));
    setFocusPolicy(Qt::TabFocus);
    // Focus given to the row as a whole lands in the address field.
    setFocusProxy(ui->payTo);
    GUIUtil::setupAddressEdit(ui->payTo, this);
}

SendCoinsEntry::~SendCoinsEntry() = default;

// Call it once per row: every call connects the signals again, and a second one would emit
// payAmountChanged twice for one edit.
void SendCoinsEntry::setModel(WalletModel* modelIn) {
    model = modelIn;
    if (model && model->getOptionsModel())
        connect(model->getOptionsModel(), &OptionsModel::displayUnitChanged, this,
                &SendCoinsEntry::updateDisplayUnit);
    connect(ui->payAmount, &DastrelAmountField::textChanged, this, &SendCoinsEntry::payAmountChanged);
    // Comes after the model is stored, because clear() ends in updateDisplayUnit(), which takes
    // the unit from it.
    clear();
}

void SendCoinsEntry::clear() {
    ui->payTo->clear();
    ui->addAsLabel->clear();
    ui->payAmount->clear();
    ui->payTo->setFocus();
    updateDisplayUnit();
}

void SendCoinsEntry::updateDisplayUnit() {
    if (model && model->getOptionsModel())
        ui->payAmount->setDisplayUnit(model->getOptionsModel()->getDisplayUnit());
}

// A bad amount does not end the check, so one call can mark both the amount and the address.
bool SendCoinsEntry::validate() {
    bool fValid = true;
    if (!ui->payAmount->validate()) {
        fValid = false;
    } else if (ui->payAmount->value() <= 0) {
        // Zero passes the field's own check but is no payment, so it is marked here.
        ui->payAmount->setValid(false);
        fValid = false;
    }
    if (!ui->payTo->hasAcceptableInput() || (model && !model->isValidAddress(ui->payTo->text()))) {
        ui->payTo->setValid(false);
        return false;
    }
    return fValid;
}

PaymentRecipient SendCoinsEntry::recipient() const {
    PaymentRecipient rv;
    rv.address = ui->payTo->text();
    rv.label = ui->addAsLabel->text();
    rv.amount = ui->payAmount->value();
    return rv;
}

void SendCoinsEntry::setRecipient(const PaymentRecipient& value) {
    // The address goes first: changing it runs on_payTo_textChanged, which may write a label, and
    // a label set before it could be overwritten.
    ui->payTo->setText(value.address);
    ui->addAsLabel->setText(value.label);
    ui->payAmount->setValue(value.amount);
}

void SendCoinsEntry::setAddress(const QString& address) {
    ui->payTo->setText(address);
    ui->payAmount->setFocus();
}

bool SendCoinsEntry::isUnused() const {
    return ui->payTo->text().isEmpty();
}

void SendCoinsEntry::setFocus() {
    ui->payTo->setFocus();
}

// Links prev, address, address book, paste, delete, label and amount in that order. Passing the
// result as prev to the next row continues the chain.
QWidget* SendCoinsEntry::chainTabOrder(QWidget* prev) {
    QWidget::setTabOrder(prev, ui->payTo);
    QWidget::setTabOrder(ui->payTo, ui->addressBookButton);
    QWidget::setTabOrder(ui->addressBookButton, ui->pasteButton);
    QWidget::setTabOrder(ui->pasteButton, ui->deleteButton);
    QWidget::setTabOrder(ui->deleteButton, ui->addAsLabel);
    return ui->payAmount->chainTabOrder(ui->addAsLabel);
}

void SendCoinsEntry::setRemoveEnabled(bool enabled) {
    ui->deleteButton->setEnabled(enabled);
}

// Connected by name: setupUi matches on_deleteButton_clicked to the widget deleteButton, so
// renaming either one breaks the link without a compile error.
void SendCoinsEntry::on_deleteButton_clicked() {
    Q_EMIT removeEntry(this);
}

void SendCoinsEntry::on_payTo_textChanged(const QString& address) {
    if (!model) return;
    const QString label = model->getAddressTableModel()->findLabel(address);
    // An address without a label leaves the field alone, so a label typed by hand survives further
    // typing in the address.
    if (!label.isEmpty()) ui->addAsLabel->setText(label);
}

void SendCoinsEntry::on_pasteButton_clicked() {
    ui->payTo->setText(QApplication::clipboard()->text(QClipboard::Clipboard));
}

void SendCoinsEntry::on_addressBookButton_clicked() {
    if (!model) return;
    AddressBookPage dlg(AddressBookPage::SelectionMode, AddressBookPage::SendingAddressesTab, this);
    dlg.setModel(model->getAddressTableModel());
    if (dlg.exec()) {
        ui->payTo->setText(dlg.chosenAddress());
        ui->payAmount->setFocus();
    }
}
