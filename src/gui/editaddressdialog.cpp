/*
 * Collects a label and an address and writes them to the address table model when the user
 * accepts. The mode fixed at construction decides the path: the new modes call the model's
 * addAddress, while the edit modes check the address and then submit both fields through a widget
 * mapper. The model must be set before a row is loaded. A failed save leaves its reason in status,
 * which accept turns into a message box while the dialog stays open.
 */
#include "gui/editaddressdialog.h"

#include "gui/models/guiutil.h"
#include "ui_editaddressdialog.h"

#include "core/base58.h"

#include <QDataWidgetMapper>
#include <QMessageBox>

EditAddressDialog::EditAddressDialog(Mode modeIn, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::EditAddressDialog>()), mapper(new QDataWidgetMapper(this)),
      mode(modeIn) {
    ui->setupUi(this);
    GUIUtil::setupAddressEdit(ui->addressEdit, this);

    switch (mode) {
    case NewReceiving:
        setWindowTitle(tr("New receiving address"));
        // The address comes from the key pool.
        ui->addressEdit->setEnabled(false);
        break;
    case NewSending:
        setWindowTitle(tr("New sending address"));
        break;
    case EditReceiving:
        setWindowTitle(tr("Edit receiving address"));
        // The address of an existing receiving row is shown but cannot be typed over, leaving only
        // the label to edit.
        ui->addressEdit->setEnabled(false);
        break;
    case EditSending:
        setWindowTitle(tr("Edit sending address"));
        break;
    }
    // The model sees the fields only when the dialog is accepted.
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
}

// Defined here, where the generated Ui class is complete, because unique_ptr needs the full type
// to delete it.
EditAddressDialog::~EditAddressDialog() = default;

// The mappings are added after the mapper's setModel, which clears earlier ones. A null model
// leaves the mapper alone and makes accept do nothing.
void EditAddressDialog::setModel(AddressTableModel* modelIn) {
    model = modelIn;
    if (!model) return;
    mapper->setModel(model);
    mapper->addMapping(ui->labelEdit, AddressTableModel::LabelColumn);
    mapper->addMapping(ui->addressEdit, AddressTableModel::AddressColumn);
}

// Needs setModel first: moving the mapper to a row is what copies that row's label and address
// into the mapped fields.
void EditAddressDialog::editRow(int row) {
    mapper->setCurrentIndex(row);
}

void EditAddressDialog::presetAddress(const QString& addressIn) {
    savedAddress = addressIn;
    ui->addressEdit->setText(addressIn);
}

AddressTableModel::EditStatus EditAddressDialog::checkEditedAddress() const {
    const QString newAddress = ui->addressEdit->text();
    const QModelIndex current = model->index(mapper->currentIndex(), AddressTableModel::AddressColumn);
    // An unchanged address passes before the duplicate search, which would otherwise find the
    // edited row itself and refuse a change of label only.
    if (current.isValid() && current.data(Qt::EditRole).toString() == newAddress)
        return AddressTableModel::EditOk;
    if (!CDastrelAddress(newAddress.toStdString()).IsValid()) return AddressTableModel::EditInvalidAddress;
    // Changing row 3 to the address held by row 5 finds 5 and is refused as a duplicate; a
    // negative result means no row has it.
    if (model->findRowOfAddress(newAddress) >= 0) return AddressTableModel::EditDuplicateAddress;
    return AddressTableModel::EditOk;
}

bool EditAddressDialog::saveChanges() {
    if (!model) return false;
    switch (mode) {
    case NewReceiving:
    case NewSending:
        savedAddress =
            model->addAddress(mode == NewSending ? AddressTableModel::SendTag : AddressTableModel::ReceiveTag,
                              ui->labelEdit->text(), ui->addressEdit->text());
        // Read straight after addAddress, whose empty result tells of a failure but not its
        // reason.
        status = model->editStatus();
        break;
    case EditReceiving:
    case EditSending:
        status = checkEditedAddress();
        if (status != AddressTableModel::EditOk) return false;
        // The model refuses an unchanged label or address; nothing to say then.
        if (mapper->submit()) savedAddress = ui->addressEdit->text();
        break;
    }
    return !savedAddress.isEmpty();
}

void EditAddressDialog::accept() {
    if (!model) return;
    if (saveChanges()) {
        // The base class closes the dialog with the accepted result; calling it only here keeps
        // the user's input on screen after a failure.
        QDialog::accept();
        return;
    }
    switch (status) {
    case AddressTableModel::EditInvalidAddress:
        QMessageBox::warning(
            this, windowTitle(),
            tr("The entered address \"%1\" is not a valid Quorvelle address.").arg(ui->addressEdit->text()),
            QMessageBox::Ok, QMessageBox::Ok);
        break;
    case AddressTableModel::EditDuplicateAddress:
        QMessageBox::warning(
            this, windowTitle(),
            tr("The entered address \"%1\" is already in the address book.").arg(ui->addressEdit->text()),
            QMessageBox::Ok, QMessageBox::Ok);
        break;
    case AddressTableModel::EditUnlockFailed:
        QMessageBox::critical(this, windowTitle(), tr("Could not unlock wallet."), QMessageBox::Ok,
                              QMessageBox::Ok);
        break;
    case AddressTableModel::EditKeyGenFailed:
        QMessageBox::critical(this, windowTitle(), tr("New key generation failed."), QMessageBox::Ok,
                              QMessageBox::Ok);
        break;
    case AddressTableModel::EditOk:
    case AddressTableModel::EditNoChange:
        break;
    }
}
