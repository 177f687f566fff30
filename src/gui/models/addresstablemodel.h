// The wallet's address book as a table of label and address, one row per
// entry, each row a sending row (somebody else's address, kept to pay to) or
// a receiving row (an address whose key the wallet holds).
//
// The rows are a cache kept sorted by address. The model never changes the
// cache when it writes to the wallet itself: the wallet's address-book
// notice reaches updateEntry later through the wallet model, and only then
// does the table show the change. Indexes carry their row number, nothing
// that an insertion could move.
//
// GUI thread only. Reads and writes of the address book hold cs_wallet.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <memory>

class AddressTablePriv;
class CWallet;
class WalletModel;

class AddressTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The wallet model is the Qt parent. The cache is filled at once.
    AddressTableModel(CWallet* wallet, WalletModel* parent);
    ~AddressTableModel() override;

    enum ColumnIndex {
        LabelColumn = 0,
        AddressColumn = 1,
    };

    enum RoleIndex {
        // The row's kind as SendTag or ReceiveTag.
        KindRole = Qt::UserRole,
    };

    // Why the last setData or addAddress failed.
    enum EditStatus {
        EditOk = 0,
        EditNoChange = 1,
        EditInvalidAddress = 2,
        EditDuplicateAddress = 3,
        EditUnlockFailed = 4,
        EditKeyGenFailed = 5,
    };

    static const QString SendTag;    // "S"
    static const QString ReceiveTag; // "R"

    // A table: no rows and no columns under a valid parent.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Edits a label (of any row) or the address of a sending row; true when
    // the wallet was written to.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // One sending row at a time; the row goes when the wallet's notice comes.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // A sending address (type SendTag) as given, or a new receiving address
    // (ReceiveTag) from the key pool, unlocking the wallet for it. The
    // address text, or empty with the reason in editStatus().
    QString addAddress(const QString& type, const QString& label, const QString& address);

    // The address book's label of the address; empty when none or invalid.
    QString findLabel(const QString& address) const;
    // The row whose address is exactly the text, or -1.
    int findRowOfAddress(const QString& address) const;

    EditStatus editStatus() const { return lastEditStatus; }

    void notifyRowChanged(int row);

public Q_SLOTS:
    // One address-book change; status is a ChangeType. A change that does
    // not fit the cache is logged and ignored.
    void updateEntry(const QString& address, const QString& label, bool isMine, int status);

private:
    WalletModel* walletModel;
    CWallet* wallet;
    std::unique_ptr<AddressTablePriv> priv;
    QStringList columns;
    EditStatus lastEditStatus = EditOk;

    friend class AddressTablePriv;
};
