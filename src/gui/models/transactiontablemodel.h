// The wallet's transaction history as a table: one row per display line
// (TxRecord) of a wallet transaction, five columns, and roles of its own
// through which the filter proxy, the history view, the details dialog and
// the overview page read a line whatever the column.
//
// The lines are cached in mapWallet's (hash) order, filled once from the
// wallet and patched transaction by transaction from the wallet model's
// notices; a line's status is derived again only when the row is read after
// the best height moved. The 250 ms poll turns a height change into
// dataChanged for the status and address columns.
//
// Reading the wallet needs cs_main and then cs_wallet, which the GUI thread
// only tries (a core thread may hold cs_main while it waits for the GUI): a
// row whose status cannot be refreshed is handed out stale and announced
// again shortly, a notice that finds the locks busy waits, with every later
// one, for a retry, and the details role gives an invalid value that the
// caller asks again for. A wallet transaction with an amount outside the
// money range is logged and gets no rows (or an empty details page).
//
// Indexes carry their row and column only. GUI thread only.
#pragma once

#include "gui/models/noticequeue.h"

#include "core/uint256.h"

#include <QAbstractTableModel>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <string>
#include <utility>

class CWallet;
class QTimer;
class TransactionTablePriv;
class TxRecord;
class WalletModel;

class TransactionTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The wallet and the owning wallet model (also the Qt parent) are
    // borrowed; the cache is filled at once and the poll started.
    TransactionTableModel(CWallet* wallet, WalletModel* parent);
    ~TransactionTableModel() override;

    enum ColumnIndex {
        ColumnStatus = 0,
        ColumnDate = 1,
        ColumnType = 2,
        ColumnAddress = 3,
        ColumnAmount = 4,
    };

    enum RoleIndex {
        // The line's kind as an int: the bit position in a kind mask.
        TxKindRole = Qt::UserRole,
        // The line's time as a QDateTime.
        DateTimeRole,
        // The HTML details page of the line's wallet transaction; empty when
        // the wallet no longer has it, invalid while the locks are busy.
        DetailsHtmlRole,
        AddressTextRole,
        // The address book's label of the line's address, empty when none.
        LabelTextRole,
        // Credit plus debit, qint64 base units.
        NetAmountRole,
        // The line's id text (hash and line number).
        RecordIdRole,
        // Trusted, and for a generated line also mature.
        CountsForBalanceRole,
        // The amount text without brackets.
        AmountTextRole,
    };

    // The Type column's text for a line kind (TxRecord::Kind); empty for
    // KindOther.
    static QString kindText(int kind);

    // Rows only at the root.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

public Q_SLOTS:
    // hash is hexadecimal, status a ChangeType. Notices are applied in the
    // order they came.
    void updateTransaction(const QString& hash, int status);
    // The 250 ms poll of the best height.
    void updateConfirmations();
    void updateDisplayUnit();

private Q_SLOTS:
    void announceStaleRows();

private:
    // Announces the rows it inserts and removes through the model.
    friend class TransactionTablePriv;

    QString statusText(const TxRecord& rec) const;
    QString dateText(const TxRecord& rec) const;
    QString typeText(const TxRecord& rec) const;
    QString addressWithLabel(const std::string& address, bool tooltip) const;
    QString toAddressText(const TxRecord& rec, bool tooltip) const;
    QVariant addressColour(const TxRecord& rec) const;
    QString amountText(const TxRecord& rec, bool brackets) const;
    QVariant typeIcon(const TxRecord& rec) const;
    QVariant statusIcon(const TxRecord& rec) const;
    QString toolTipText(const TxRecord& rec) const;
    QString labelOf(const std::string& address) const;
    int displayUnit() const;

    // Rows handed out with a stale status, announced again by the retry.
    void noteStaleRow(int row) const;

    CWallet* wallet;
    WalletModel* walletModel;
    QStringList columns;
    std::unique_ptr<TransactionTablePriv> priv;
    // The best height last announced.
    int cachedBestHeight = 0;
    bool fCacheFilled = false;
    // (hash, ChangeType) of each notice; none is applied before the cache is
    // filled.
    NoticeQueue<std::pair<uint256, int>> notices;
    mutable int nStaleFirst = -1;
    mutable int nStaleLast = -1;
    QTimer* confirmationsTimer;
    QTimer* staleTimer;
};
