#include "gui/models/transactionfilterproxy.h"

#include "gui/models/transactiontablemodel.h"

#include <algorithm>
#include <cstdlib>

const QDateTime TransactionFilterProxy::EarliestDate = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
const QDateTime TransactionFilterProxy::LatestDate = QDateTime::fromSecsSinceEpoch(0xFFFFFFFF, Qt::UTC);

TransactionFilterProxy::TransactionFilterProxy(QObject* parent)
    : QSortFilterProxyModel(parent), dateFrom(EarliestDate), dateTo(LatestDate), typeFilter(AllKinds),
      minAmount(0), limitRows(-1) {
    // Connected before any view or tester: a sort can move a row that a view
    // holds to beyond the limit, where the proxy has no row.
    connect(this, &QAbstractItemModel::layoutChanged, this, [this] {
        if (limitRows != -1 && !fHolding) dropPersistentRowsFrom(rowCount());
    });
}

bool TransactionFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);

    // The cheap tests first: each role read costs a lookup of the line.
    const int kind = index.data(TransactionTableModel::TxKindRole).toInt();
    // A kind outside the mask's 32 bits has no bit to be accepted by.
    if (kind < 0 || kind > 31 || !(typeFilter & (1u << kind))) return false;
    const qint64 amount = std::llabs(index.data(TransactionTableModel::NetAmountRole).toLongLong());
    if (amount < minAmount) return false;
    // A line's time is never outside the widest bounds; comparing a local
    // time reads the time zone, which costs more than the rest together.
    if (!fAllDates) {
        const QDateTime datetime = index.data(TransactionTableModel::DateTimeRole).toDateTime();
        if (datetime < dateFrom || datetime > dateTo) return false;
    }
    if (addrPrefix.isEmpty()) return true;
    return index.data(TransactionTableModel::AddressTextRole)
               .toString()
               .contains(addrPrefix, Qt::CaseInsensitive) ||
           index.data(TransactionTableModel::LabelTextRole)
               .toString()
               .contains(addrPrefix, Qt::CaseInsensitive);
}

void TransactionFilterProxy::setDateBounds(const QDateTime& from, const QDateTime& to) {
    dateFrom = from;
    dateTo = to;
    fAllDates = from <= EarliestDate && to >= LatestDate;
    refilter();
}

void TransactionFilterProxy::setAddressPrefix(const QString& addrPrefixIn) {
    addrPrefix = addrPrefixIn;
    refilter();
}

void TransactionFilterProxy::setTypeFilter(quint32 modes) {
    typeFilter = modes;
    refilter();
}

void TransactionFilterProxy::setMinAmount(qint64 minimum) {
    minAmount = minimum;
    refilter();
}

void TransactionFilterProxy::setRowLimit(int limit) {
    const int nBefore = rowCount();
    limitRows = limit;
    announceRowCount(nBefore, rowCount());
}

int TransactionFilterProxy::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return QSortFilterProxyModel::rowCount(parent);
    if (fHolding) return nReportedRows;
    if (limitRows == -1) return QSortFilterProxyModel::rowCount(parent);
    return std::min(QSortFilterProxyModel::rowCount(parent), limitRows);
}

QModelIndex TransactionFilterProxy::index(int row, int column, const QModelIndex& parent) const {
    if (!parent.isValid() && row >= rowCount(parent)) return QModelIndex();
    return QSortFilterProxyModel::index(row, column, parent);
}

bool TransactionFilterProxy::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return rowCount(parent) > 0 && columnCount(parent) > 0;
    return QSortFilterProxyModel::hasChildren(parent);
}

void TransactionFilterProxy::setSourceModel(QAbstractItemModel* model) {
    for (const QMetaObject::Connection& connection : vSourceConnections)
        disconnect(connection);
    vSourceConnections.clear();
    // The holds are connected before the base's own handlers and the
    // releases after them, so each change of the source runs inside a hold.
    const auto hold = [this] { holdAnnouncements(); };
    const auto release = [this] { releaseAnnouncements(); };
    if (model) {
        vSourceConnections.push_back(connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, hold));
        vSourceConnections.push_back(connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, hold));
        vSourceConnections.push_back(connect(model, &QAbstractItemModel::dataChanged, this, hold));
    }
    QSortFilterProxyModel::setSourceModel(model);
    if (model) {
        vSourceConnections.push_back(connect(model, &QAbstractItemModel::rowsInserted, this, release));
        vSourceConnections.push_back(connect(model, &QAbstractItemModel::rowsRemoved, this, release));
        vSourceConnections.push_back(connect(model, &QAbstractItemModel::dataChanged, this, release));
    }
}

void TransactionFilterProxy::refilter() {
    holdAnnouncements();
    invalidateFilter();
    releaseAnnouncements();
}

void TransactionFilterProxy::holdAnnouncements() {
    if (nHoldDepth++ > 0 || limitRows == -1) return;
    // The reported rows go before the change, while they still exist, and
    // the base's own signals are held back until it is done.
    dropPersistentRowsFrom(rowCount());
    announceRowCount(rowCount(), 0);
    fHolding = true;
    nReportedRows = 0;
    fSignalsWereBlocked = blockSignals(true);
}

void TransactionFilterProxy::releaseAnnouncements() {
    if (nHoldDepth == 0 || --nHoldDepth > 0 || !fHolding) return;
    blockSignals(fSignalsWereBlocked);
    fHolding = false;
    announceRowCount(0, rowCount());
}

void TransactionFilterProxy::dropPersistentRowsFrom(int nFirst) {
    for (const QModelIndex& index : persistentIndexList())
        if (!index.parent().isValid() && index.row() >= nFirst) changePersistentIndex(index, QModelIndex());
}

void TransactionFilterProxy::announceRowCount(int nFrom, int nTo) {
    if (nFrom == nTo) return;
    const bool fWasHolding = fHolding;
    fHolding = true;
    nReportedRows = nFrom;
    if (nTo > nFrom)
        beginInsertRows(QModelIndex(), nFrom, nTo - 1);
    else
        beginRemoveRows(QModelIndex(), nTo, nFrom - 1);
    nReportedRows = nTo;
    if (nTo > nFrom)
        endInsertRows();
    else
        endRemoveRows();
    fHolding = fWasHolding;
}
