// Creates one address-book row, or edits the label (and, for a sending row,
// the address) of an existing one, through the address table model. The
// table shows the change once the wallet's notice has arrived, after the
// dialog has closed.
#pragma once

#include "gui/models/addresstablemodel.h"

#include <QDialog>
#include <QString>

#include <memory>

class QDataWidgetMapper;

namespace Ui {
class EditAddressDialog;
}

class EditAddressDialog : public QDialog {
    Q_OBJECT

public:
    enum Mode {
        NewReceiving = 0,
        NewSending = 1,
        EditReceiving = 2,
        EditSending = 3,
    };

    EditAddressDialog(Mode mode, QWidget* parent = nullptr);
    ~EditAddressDialog() override;

    // Borrowed.
    void setModel(AddressTableModel* model);
    // Loads the model's row into the fields (the edit modes).
    void editRow(int row);
    // Puts the address into its field and takes it as the saved one.
    void presetAddress(const QString& address);

    // The address saved, or the one preset; empty before.
    QString address() const { return savedAddress; }

public Q_SLOTS:
    // Closes only when the row was written; otherwise says why and stays.
    void accept() override;

private:
    // Writes the row; false with the reason in status.
    bool saveChanges();
    // An edited address must be valid and not another row's: a refused
    // address found only by the model would come after the label was
    // written, and the dialog would close as if all was saved.
    AddressTableModel::EditStatus checkEditedAddress() const;

    std::unique_ptr<Ui::EditAddressDialog> ui;
    QDataWidgetMapper* mapper;
    const Mode mode;
    AddressTableModel* model = nullptr;
    AddressTableModel::EditStatus status = AddressTableModel::EditOk;
    QString savedAddress;
};
