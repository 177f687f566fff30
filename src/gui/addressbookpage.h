// The rows of one kind of the address book (sending or receiving) with the
// actions on them: new, copy, edit, delete, QR code, sign or verify a
// message, send coins and export. Embedded in the wallet view (editing mode)
// or run as a modal chooser that returns the address picked (selection mode).
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class AddressTableModel;
class OptionsModel;
class QAction;
class QMenu;
class QModelIndex;
class QSortFilterProxyModel;

namespace Ui {
class AddressBookPage;
}

class AddressBookPage : public QDialog {
    Q_OBJECT

public:
    enum Tabs {
        SendingAddressesTab = 0,
        ReceivingAddressesTab = 1,
    };

    enum Mode {
        // Chooses an address and closes.
        SelectionMode = 0,
        // A page that stays open.
        EditingMode = 1,
    };

    AddressBookPage(Mode mode, Tabs tab, QWidget* parent = nullptr);
    ~AddressBookPage() override;

    // Both borrowed.
    void setModel(AddressTableModel* model);
    void setOptionsModel(OptionsModel* optionsModel);
    // The address picked in selection mode; empty until then.
    const QString& chosenAddress() const { return strChosenAddress; }

Q_SIGNALS:
    void signMessage(const QString& addr);
    void verifyMessage(const QString& addr);
    void sendCoins(const QString& addr);

public Q_SLOTS:
    // Closes only in selection mode, as rejected when nothing was chosen.
    void done(int retval) override;

private Q_SLOTS:
    void on_deleteAddress_clicked();
    void on_newAddress_clicked();
    void on_copyAddress_clicked();
    void on_signMessage_clicked();
    void on_verifyMessage_clicked();
    void onSendCoinsAction();
    void on_showQRCode_clicked();
    void onCopyLabelAction();
    void onEditAction();
    void on_exportButton_clicked();
    void selectionChanged();
    void contextualMenu(const QPoint& point);
    // Selects the row just created through this page once it arrives.
    void selectNewAddress(const QModelIndex& parent, int begin, int /*end*/);

private:
    // The address column's display text of each selected row.
    QStringList selectedAddresses() const;

    std::unique_ptr<Ui::AddressBookPage> ui;
    AddressTableModel* model = nullptr;
    OptionsModel* optionsModel = nullptr;
    const Mode mode;
    const Tabs tab;
    QString strChosenAddress;
    QSortFilterProxyModel* proxyModel = nullptr;
    QMenu* contextMenu;
    QAction* deleteAction;
    QString addressToSelect;
};
