// The wallet's transaction history as a table: one row per display line of a
// wallet transaction, five columns, and roles of its own through which the
// filter proxy, the history view, the details dialog and the overview page
// read a line whatever the column.
//
// So far only the column and role numbers stand here; the filter proxy and
// its tests read rows through them. The wallet model holds the table (null
// until the table is built) and hands it every transaction notice.
#pragma once

#include <QAbstractTableModel>

class TransactionTableModel : public QAbstractTableModel {
public:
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
        // The HTML details page of the line's wallet transaction.
        DetailsHtmlRole,
        AddressTextRole,
        // The address book's label of the line's address, empty when none.
        LabelTextRole,
        // Credit plus debit, qint64 base units.
        NetAmountRole,
        RecordIdRole,
        CountsForBalanceRole,
        // The amount text without brackets.
        AmountTextRole,
    };
};
