// The sort and filter layer between the transaction table and the views that
// show it: a date range, a kind mask, a text the address or the label must
// contain and a smallest absolute amount choose the lines; Qt sorts them; a
// row limit keeps the first lines of the sorted order (the overview's recent
// list).
//
// With a limit the proxy announces only the rows it reports: around a change
// of the source or of the filter the reported rows are taken away, the base
// applies the change with the proxy's signals held back, and the rows now
// reported come back. Views and testers so never hear of a row beyond the
// limit; the limited list is short, so the views' rereading costs little.
#pragma once

#include <QDateTime>
#include <QMetaObject>
#include <QSortFilterProxyModel>
#include <QString>

#include <cstdint>
#include <vector>

class TransactionFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit TransactionFilterProxy(QObject* parent = nullptr);

    // 0 and 0xFFFFFFFF seconds since 1970: the widest bounds.
    static const QDateTime EarliestDate;
    static const QDateTime LatestDate;
    static constexpr quint32 AllKinds = 0xFFFFFFFF;

    // Both bounds are inclusive. Each setter but the last filters again.
    void setDateBounds(const QDateTime& from, const QDateTime& to);
    // The text that the address or the label must contain, in any case.
    void setAddressPrefix(const QString& addrPrefix);
    // Bit (1 << kind) accepts lines of that kind.
    void setTypeFilter(quint32 modes);
    // The smallest accepted absolute net amount, base units.
    void setMinAmount(qint64 minimum);
    // At most limit rows, the first of the sorted order; -1 for all. Does not
    // filter again.
    void setRowLimit(int limit);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // No index for a row beyond the limit, and no children under a limit of 0.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    void setSourceModel(QAbstractItemModel* sourceModel) override;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    // Around a change of the source or of the filter, while a limit is set.
    // Nested holds announce once, around the outermost.
    void holdAnnouncements();
    void releaseAnnouncements();
    // Tells the views that the reported rows went from nFrom to nTo (rows
    // added or taken at the end).
    void announceRowCount(int nFrom, int nTo);
    // Views keep no index of a row the proxy does not report.
    void dropPersistentRowsFrom(int nFirst);
    void refilter();

    QDateTime dateFrom;
    QDateTime dateTo;
    // The bounds take in every time a line can have.
    bool fAllDates = true;
    QString addrPrefix;
    quint32 typeFilter;
    qint64 minAmount;
    int limitRows;

    int nHoldDepth = 0;
    // While set, rowCount reports nReportedRows: the rows the views know of.
    bool fHolding = false;
    int nReportedRows = 0;
    bool fSignalsWereBlocked = false;
    std::vector<QMetaObject::Connection> vSourceConnections;
};
