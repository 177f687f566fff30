/*
 * Serves the wallet's transactions to Qt views as a flat table, from a cache of lines sorted by
 * transaction hash. Change notices go through a queue that calls updateWallet, which finds a
 * transaction's lines by binary search and inserts or removes them. data() fetches a line through
 * TransactionTablePriv::index, which brings its status up to date when the best height has moved.
 * Locks are tried rather than waited for: a busy lock leaves the old answer standing, and timers
 * or the queue bring the work round again. The cache must stay in hash order, and its changes lie
 * between the model's begin and end calls once views may be attached.
 */
#include "gui/models/transactiontablemodel.h"

#include "gui/models/addresstablemodel.h"
#include "gui/models/chainwalletlock.h"
#include "gui/models/dastrelunits.h"
#include "gui/models/guiutil.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/transactiondesc.h"
#include "gui/models/txrecord.h"
#include "gui/models/walletmodel.h"

#include "chain/base/chainlock.h"
#include "chain/storage/blockindex.h"
#include "core/sync.h"
#include "core/uisignals.h"
#include "core/util/logging.h"
#include "wallet/wallet.h"
#include "wallet/wallettx.h"

#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The best height is looked at four times a second.
constexpr int CONFIRMATIONS_POLL_MS = 250;
// How soon what found the locks busy is tried again.
constexpr int RETRY_MS = 20;

// Indexed by column number, for cells and headers alike, so a new column needs an entry here.
const int columnAlignments[] = {
    Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignVCenter,  Qt::AlignLeft | Qt::AlignVCenter,
    Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
};

// Used as text colours and, for some states, as the status column's decoration in place of an
// icon.
const QColor COLOR_UNCONFIRMED(128, 128, 128);
const QColor COLOR_NEGATIVE(255, 0, 0);
const QColor COLOR_BAREADDRESS(140, 140, 140);
const QColor COLOR_OPEN(64, 64, 255);
const QColor COLOR_OFFLINE(192, 192, 192);
const QColor COLOR_BLACK(0, 0, 0);

// Each line on the heap: an insertion moves pointers, not lines.
using LineList = std::vector<std::unique_ptr<TxRecord>>;

// Two comparers are needed because std::lower_bound passes the element first and std::upper_bound
// the searched value first.
bool HashBelow(const std::unique_ptr<TxRecord>& rec, const uint256& hash) {
    return rec->hash < hash;
}
bool HashAbove(const uint256& hash, const std::unique_ptr<TxRecord>& rec) {
    return hash < rec->hash;
}

// The lines of one transaction, appended to list.
void Append(LineList& list, const std::vector<TxRecord>& lines) {
    for (const TxRecord& rec : lines)
        list.push_back(std::make_unique<TxRecord>(rec));
}

} // namespace

// The cache of lines in hash order, and what reads and patches it.
class TransactionTablePriv {
public:
    // Runs while the model is still being built, so it stores the parent without calling it.
    TransactionTablePriv(CWallet* walletIn, TransactionTableModel* parentIn)
        : wallet(walletIn), parent(parentIn) {}

    // Every listed wallet transaction's lines, in mapWallet's order, with a
    // model reset around the change when fAnnounce; false, the cache left
    // as it was and nothing announced, when the locks are busy.
    bool refreshWallet(bool fAnnounce) {
        const ChainWalletTryLock lock(*wallet);
        if (!lock) return false;
        DebugLogPrintf("refreshWallet\n");
        // Built aside, so that the reset encloses just the swap. The map's hash order carries over
        // to the list, which the binary searches in updateWallet depend on.
        LineList lines;
        for (const auto& entry : wallet->mapWallet)
            if (TxRecord::isShownInList(entry.second)) Append(lines, split(entry.second));
        // Read under the lock, so later staleness tests compare with a height at least as new as
        // these lines.
        knownHeight = nBestHeight;
        if (fAnnounce) parent->beginResetModel();
        cachedWallet.swap(lines);
        if (fAnnounce) parent->endResetModel();
        return true;
    }

    // Applies one notice; false, nothing done, when the locks are busy.
    bool updateWallet(const uint256& hash, int status) {
        const ChainWalletTryLock lock(*wallet);
        if (!lock) return false;
        DebugLogPrintf("updateWallet %s %i\n", hash.ToHex().c_str(), status);

        const auto mi = wallet->mapWallet.find(hash);
        const bool inWallet = mi != wallet->mapWallet.end();
        // The range of this transaction's lines. With lines at rows 5 and 6 the indexes are 5 and
        // 7; for an unlisted hash both give the row where its lines would have to go.
        const auto lower = std::lower_bound(cachedWallet.begin(), cachedWallet.end(), hash, HashBelow);
        const auto upper = std::upper_bound(lower, cachedWallet.end(), hash, HashAbove);
        const int lowerIndex = static_cast<int>(lower - cachedWallet.begin());
        const int upperIndex = static_cast<int>(upper - cachedWallet.begin());
        const bool inModel = lower != upper;
        // The iterator is followed only when the transaction was found.
        const bool showTransaction = inWallet && TxRecord::isShownInList(mi->second);

        // An update can change whether a transaction is shown at all. It then counts as an arrival
        // or a removal; otherwise the rows stay as they are.
        if (status == CT_UPDATED) {
            if (showTransaction && !inModel) status = CT_NEW;
            if (!showTransaction && inModel) status = CT_DELETED;
        }
        DebugLogPrintf("   inWallet=%i inModel=%i Index=%i-%i showTransaction=%i derivedStatus=%i\n",
                       inWallet, inModel, lowerIndex, upperIndex, showTransaction, status);

        switch (status) {
        case CT_NEW: {
            if (inModel) {
                DebugLogPrintf("Warning: updateWallet: Got CT_NEW, but transaction is already in model\n");
                break;
            }
            if (!inWallet) {
                DebugLogPrintf("Warning: updateWallet: Got CT_NEW, but transaction is not in wallet\n");
                break;
            }
            if (!showTransaction) break;
            const std::vector<TxRecord> lines = split(mi->second);
            // Qt's insert range includes its last row, so an empty one cannot be announced. Two
            // lines at row 5 are announced as 5 to 6.
            if (lines.empty()) break;
            parent->beginInsertRows(QModelIndex(), lowerIndex,
                                    lowerIndex + static_cast<int>(lines.size()) - 1);
            LineList inserted;
            Append(inserted, lines);
            // The lines are held by unique_ptr and can only be moved. Inserting at the lower bound
            // keeps the hash order.
            cachedWallet.insert(cachedWallet.begin() + lowerIndex, std::make_move_iterator(inserted.begin()),
                                std::make_move_iterator(inserted.end()));
            parent->endInsertRows();
            break;
        }
        case CT_DELETED:
            if (!inModel) {
                DebugLogPrintf("Warning: updateWallet: Got CT_DELETED, but transaction is not in model\n");
                break;
            }
            // upperIndex is one past the last line, hence the minus one. Nothing has changed the
            // cache since the search, so both iterators still hold for the erase.
            parent->beginRemoveRows(QModelIndex(), lowerIndex, upperIndex - 1);
            cachedWallet.erase(lower, upper);
            parent->endRemoveRows();
            break;
        default:
            // The status follows through the row lookup.
            break;
        }
        // A notice that was ignored also counts as done; only busy locks ask for another try.
        return true;
    }

    int size() const { return static_cast<int>(cachedWallet.size()); }

    // The line at row with its status refreshed when it is stale; fStale is
    // set when it is stale and the locks are busy. Null out of range. The
    // pointer lasts until the line is removed.
    TxRecord* index(int row, bool& fStale) {
        fStale = false;
        if (row < 0 || row >= size()) return nullptr;
        TxRecord* rec = cachedWallet[static_cast<size_t>(row)].get();
        // The usual path when painting: a line that is current for the known height needs no lock.
        // Before any height is known, the locks are tried.
        if (knownHeight && !rec->statusIsStale(*knownHeight)) return rec;
        const ChainWalletTryLock lock(*wallet);
        if (!lock) {
            fStale = true;
            return rec;
        }
        // The height may have moved since the last poll, so the line is judged again with the one
        // read under the lock.
        knownHeight = nBestHeight;
        if (!rec->statusIsStale(*knownHeight)) return rec;
        const auto mi = wallet->mapWallet.find(rec->hash);
        // The transaction has left the wallet but its lines are still listed; the last status
        // stands until they are removed.
        if (mi == wallet->mapWallet.end()) return rec;
        try {
            rec->refreshStatus(mi->second);
        } catch (const std::exception& e) {
            DebugLogPrintf("TransactionTablePriv: status of %s: %s\n", rec->hash.ToHex().c_str(), e.what());
            // Stamped with the present height so that a failing line is not worked out and logged
            // again on each repaint at this height.
            rec->status.heightSeen = nBestHeight;
        }
        return rec;
    }

    // The details page; invalid while the locks are busy.
    QVariant describe(const TxRecord& rec) const {
        const ChainWalletTryLock lock(*wallet);
        // An invalid variant is kept for busy locks. A missing or failing transaction gets a valid
        // one, so the caller can tell that asking again is no use.
        if (!lock) return QVariant();
        const auto mi = wallet->mapWallet.find(rec.hash);
        if (mi == wallet->mapWallet.end()) return QString(QLatin1String(""));
        try {
            // renderHtml tries the same locks again inside this hold, so they have to allow
            // re-entry by the same thread.
            return TransactionDesc::renderHtml(*wallet, mi->second);
        } catch (const std::exception& e) {
            DebugLogPrintf("TransactionTablePriv: details of %s: %s\n", rec.hash.ToHex().c_str(), e.what());
            return QString(QLatin1String(""));
        }
    }

    // The best height read under cs_main by the poll or a refresh; none
    // before the first read.
    std::optional<int> knownHeight;

private:
    // The lines of a listed transaction; none, logged, for one the wallet
    // cannot sum.
    std::vector<TxRecord> split(const CWalletTx& wtx) const {
        // Caught for each transaction, so one that cannot be summed does not stop refreshWallet
        // from listing the rest.
        try {
            return TxRecord::splitWalletTx(*wallet, wtx);
        } catch (const std::exception& e) {
            DebugLogPrintf("TransactionTablePriv: %s not listed: %s\n", wtx.GetHash().ToHex().c_str(),
                           e.what());
            return {};
        }
    }

    // Neither pointer is owned; the model owns this object and so outlives it.
    CWallet* const wallet;
    TransactionTableModel* const parent;
    // In hash order; a transaction's lines together, in split order.
    LineList cachedWallet;
};

TransactionTableModel::TransactionTableModel(CWallet* walletIn, WalletModel* parent)
    : QAbstractTableModel(parent), wallet(walletIn), walletModel(parent),
      priv(std::make_unique<TransactionTablePriv>(walletIn, this)),
      notices(
          RETRY_MS,
          [this](const std::pair<uint256, int>& notice) {
              // False tells the queue that the notice has not been applied.
              return priv->updateWallet(notice.first, notice.second);
          },
          [this] {
              // Makes up for a first fill that found the locks busy, this time with a reset,
              // because views may be attached by now.
              if (!fCacheFilled) fCacheFilled = priv->refreshWallet(true);
              return fCacheFilled;
          }),
      confirmationsTimer(new QTimer(this)), staleTimer(new QTimer(this)) {
    columns << QString() << tr("Date") << tr("Type") << tr("Address") << tr("Amount");
    staleTimer->setSingleShot(true);
    staleTimer->setInterval(RETRY_MS);
    connect(staleTimer, &QTimer::timeout, this, &TransactionTableModel::announceStaleRows);

    // No view can be attached during construction, so the first fill is not announced.
    fCacheFilled = priv->refreshWallet(false);
    if (!fCacheFilled) notices.retryLater();

    connect(confirmationsTimer, &QTimer::timeout, this, &TransactionTableModel::updateConfirmations);
    confirmationsTimer->start(CONFIRMATIONS_POLL_MS);
    if (walletModel && walletModel->getOptionsModel())
        connect(walletModel->getOptionsModel(), &OptionsModel::displayUnitChanged, this,
                &TransactionTableModel::updateDisplayUnit);
}

// Defined here because the unique_ptr must see the full TransactionTablePriv to delete it.
TransactionTableModel::~TransactionTableModel() = default;

// The index carries just row and column, with no pointer to a line, so data() looks the line up
// afresh and a removed line leaves nothing dangling.
QModelIndex TransactionTableModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= priv->size() || column < 0 || column >= columns.size())
        return QModelIndex();
    return createIndex(row, column);
}

int TransactionTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : priv->size();
}

int TransactionTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns.size();
}

// Leaves the cache alone: the notice is queued and applied when updateWallet gets the locks.
void TransactionTableModel::updateTransaction(const QString& hash, int status) {
    uint256 updated;
    updated.FromHex(hash.toStdString());
    notices.push({updated, status});
}

void TransactionTableModel::updateConfirmations() {
    int nHeight;
    {
        // A busy lock skips this tick, and the next one tries again. The lock ends with the block,
        // before the signals make views call back into data().
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain) return;
        nHeight = nBestHeight;
    }
    // Set before the signals, so that the lines reread because of them are found stale and
    // refreshed.
    priv->knownHeight = nHeight;
    if (nHeight == cachedBestHeight) return;
    cachedBestHeight = nHeight;
    const int nLast = priv->size() - 1;
    if (nLast < 0) return;
    // Two narrow ranges, since a single one from status to address would also take in the date and
    // type columns.
    Q_EMIT dataChanged(index(0, ColumnStatus), index(nLast, ColumnStatus));
    Q_EMIT dataChanged(index(0, ColumnAddress), index(nLast, ColumnAddress));
}

void TransactionTableModel::updateDisplayUnit() {
    const int nLast = priv->size() - 1;
    if (nLast < 0) return;
    Q_EMIT dataChanged(index(0, ColumnAmount), index(nLast, ColumnAmount));
}

// Called while a view is reading, so it only widens a range and leaves the signal to the timer.
// Rows 7, 3 and 12 give the range 3 to 12, including rows between them that were not stale.
void TransactionTableModel::noteStaleRow(int row) const {
    nStaleFirst = nStaleFirst < 0 ? row : std::min(nStaleFirst, row);
    nStaleLast = std::max(nStaleLast, row);
    // A running timer is not restarted, or steady repainting could put the announcement off again
    // and again.
    if (!staleTimer->isActive()) staleTimer->start();
}

void TransactionTableModel::announceStaleRows() {
    // Rows may have gone since they were noted, so the end is cut to the present size.
    const int nFirst = nStaleFirst, nLast = std::min(nStaleLast, priv->size() - 1);
    // Cleared before the signal: views may read at once and note rows that are still stale, and
    // those must not be wiped.
    nStaleFirst = nStaleLast = -1;
    if (nFirst < 0 || nFirst > nLast) return;
    Q_EMIT dataChanged(index(nFirst, 0), index(nLast, columns.size() - 1));
}

// Whole coins serve when there is no wallet model or it has no options.
int TransactionTableModel::displayUnit() const {
    const OptionsModel* options = walletModel ? walletModel->getOptionsModel() : nullptr;
    return options ? options->getDisplayUnit() : DastrelUnits::QVL;
}

// Looked up on each call and not kept in the line, so a changed label shows on the next read.
QString TransactionTableModel::labelOf(const std::string& address) const {
    const AddressTableModel* addresses = walletModel ? walletModel->getAddressTableModel() : nullptr;
    return addresses ? addresses->findLabel(QString::fromStdString(address)) : QString();
}

QString TransactionTableModel::statusText(const TxRecord& rec) const {
    const TxRecordStatus& status = rec.status;
    QString str;
    switch (status.state) {
    case TxRecordStatus::StateOpenUntilTime:
        str = tr("Open until %1").arg(GUIUtil::formatDateTime(status.openFor));
        break;
    case TxRecordStatus::StateOpenForBlocks:
        str = tr("Open for %n more block(s)", nullptr, static_cast<int>(status.openFor));
        break;
    case TxRecordStatus::StateOffline:
        str = tr("Offline (%1 confirmations)").arg(status.depth);
        break;
    case TxRecordStatus::StateUnconfirmed:
        str = tr("Unconfirmed (%1 of %2 confirmations)").arg(status.depth).arg(TxRecord::ConfirmationsNeeded);
        break;
    case TxRecordStatus::StateConfirmed:
        str = tr("Confirmed (%1 confirmations)").arg(status.depth);
        break;
    }
    // Generated coins get a second line on their maturity, unless they are mature.
    if (rec.kind == TxRecord::KindGenerated) {
        switch (status.maturity) {
        case TxRecordStatus::MaturityImmature:
            str += QLatin1Char('\n') +
                   tr("Generated balance will be available when it matures in %n more block(s)", nullptr,
                      status.blocksToMaturity);
            break;
        case TxRecordStatus::MaturityUnseen:
            str += QLatin1Char('\n') +
                   tr("This block was not received by any other nodes and will probably not be accepted!");
            break;
        case TxRecordStatus::MaturityRejected:
            str += QLatin1Char('\n') + tr("Generated but not accepted");
            break;
        case TxRecordStatus::MaturityMature:
            break;
        }
    }
    return str;
}

QString TransactionTableModel::dateText(const TxRecord& rec) const {
    return rec.time ? GUIUtil::formatDateTime(rec.time) : QString();
}

QString TransactionTableModel::typeText(const TxRecord& rec) const {
    return kindText(rec.kind);
}

// Both kinds of sending share one text. KindOther and numbers that are no kind give a null text.
QString TransactionTableModel::kindText(int kind) {
    switch (kind) {
    case TxRecord::KindGenerated:
        return tr("Generated");
    case TxRecord::KindSentToAddress:
    case TxRecord::KindSentNoAddress:
        return tr("Sent to");
    case TxRecord::KindReceivedWithAddress:
        return tr("Received with");
    case TxRecord::KindReceivedNoAddress:
        return tr("Received from");
    case TxRecord::KindToSelf:
        return tr("Payment to yourself");
    case TxRecord::KindOther:
        break;
    }
    return QString();
}

QString TransactionTableModel::addressWithLabel(const std::string& address, bool tooltip) const {
    const QString label = labelOf(address);
    QString description;
    if (!label.isEmpty()) description += label + QLatin1Char(' ');
    const OptionsModel* options = walletModel ? walletModel->getOptionsModel() : nullptr;
    // The address appears when there is no label to show, when the user wants addresses, or in
    // tooltips. For label "Rent" and address "abc" that gives "Rent (abc)", otherwise just "Rent";
    // without a label it is "(abc)".
    if (label.isEmpty() || (options && options->getDisplayAddresses()) || tooltip)
        description += QLatin1Char('(') + QString::fromStdString(address) + QLatin1Char(')');
    return description;
}

QString TransactionTableModel::toAddressText(const TxRecord& rec, bool tooltip) const {
    switch (rec.kind) {
    case TxRecord::KindGenerated:
    case TxRecord::KindSentToAddress:
    case TxRecord::KindReceivedWithAddress:
        return addressWithLabel(rec.address, tooltip);
    // These kinds may hold text that is no address of the book, so it is shown as it stands,
    // without a label search or brackets.
    case TxRecord::KindSentNoAddress:
    case TxRecord::KindReceivedNoAddress:
        return QString::fromStdString(rec.address);
    case TxRecord::KindOther:
    case TxRecord::KindToSelf:
        break;
    }
    return tr("(n/a)");
}

// Grey marks addresses without a label and payments to oneself; an invalid variant leaves the
// colour to the view.
QVariant TransactionTableModel::addressColour(const TxRecord& rec) const {
    switch (rec.kind) {
    case TxRecord::KindGenerated:
    case TxRecord::KindSentToAddress:
    case TxRecord::KindReceivedWithAddress:
        if (labelOf(rec.address).isEmpty()) return COLOR_BAREADDRESS;
        break;
    case TxRecord::KindToSelf:
        return COLOR_BAREADDRESS;
    default:
        break;
    }
    return QVariant();
}

QString TransactionTableModel::amountText(const TxRecord& rec, bool brackets) const {
    QString str = DastrelUnits::formatAmount(displayUnit(), rec.netAmount());
    // Square brackets mark an amount that does not count yet, because the line is not trusted or
    // its coins are not mature.
    if (brackets && (!rec.status.trusted || rec.status.maturity != TxRecordStatus::MaturityMature))
        str = QLatin1Char('[') + str + QLatin1Char(']');
    return str;
}

QVariant TransactionTableModel::typeIcon(const TxRecord& rec) const {
    switch (rec.kind) {
    case TxRecord::KindGenerated:
        return QIcon(QStringLiteral(":/icons/tx_mined"));
    case TxRecord::KindSentToAddress:
    case TxRecord::KindSentNoAddress:
        return QIcon(QStringLiteral(":/icons/tx_output"));
    case TxRecord::KindReceivedWithAddress:
    case TxRecord::KindReceivedNoAddress:
        return QIcon(QStringLiteral(":/icons/tx_input"));
    default:
        return QIcon(QStringLiteral(":/icons/tx_inout"));
    }
}

QVariant TransactionTableModel::statusIcon(const TxRecord& rec) const {
    const TxRecordStatus& status = rec.status;
    if (rec.kind == TxRecord::KindGenerated) {
        switch (status.maturity) {
        case TxRecordStatus::MaturityImmature: {
            // 1 to 4 as the coin ripens.
            const int64_t nSpan = std::max<int64_t>(1, status.depth + status.blocksToMaturity);
            // Integer division picks the quarter: depth 10 with 40 blocks to go gives 40 / 50 + 1
            // = 1, depth 25 with 25 to go gives 3, and depth 49 with 1 to go gives 4.
            const int64_t nPart = status.depth * 4 / nSpan + 1;
            return QIcon(QStringLiteral(":/icons/transaction_%1").arg(nPart));
        }
        case TxRecordStatus::MaturityMature:
            return QIcon(QStringLiteral(":/icons/transaction_confirmed"));
        case TxRecordStatus::MaturityUnseen:
        case TxRecordStatus::MaturityRejected:
            return QIcon(QStringLiteral(":/icons/transaction_0"));
        }
        return COLOR_BLACK;
    }
    switch (status.state) {
    case TxRecordStatus::StateOpenUntilTime:
    case TxRecordStatus::StateOpenForBlocks:
        return COLOR_OPEN;
    case TxRecordStatus::StateOffline:
        return COLOR_OFFLINE;
    case TxRecordStatus::StateUnconfirmed:
        // Depths 0 to 4 have an icon each; other unconfirmed depths share the fifth.
        if (status.depth >= 0 && status.depth <= 4)
            return QIcon(QStringLiteral(":/icons/transaction_%1").arg(status.depth));
        return QIcon(QStringLiteral(":/icons/transaction_5"));
    case TxRecordStatus::StateConfirmed:
        return QIcon(QStringLiteral(":/icons/transaction_confirmed"));
    }
    return COLOR_BLACK;
}

QString TransactionTableModel::toolTipText(const TxRecord& rec) const {
    QString tooltip = statusText(rec) + QLatin1Char('\n') + typeText(rec);
    switch (rec.kind) {
    case TxRecord::KindSentToAddress:
    case TxRecord::KindSentNoAddress:
    case TxRecord::KindReceivedWithAddress:
    case TxRecord::KindReceivedNoAddress:
        // The tooltip form keeps the address beside its label even when the list hides it.
        tooltip += QLatin1Char(' ') + toAddressText(rec, true);
        break;
    default:
        break;
    }
    return tooltip;
}

QVariant TransactionTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    bool fStale = false;
    const TxRecord* rec = priv->index(index.row(), fStale);
    if (!rec) return QVariant();
    // The old status is still returned now; the note makes the views read this row again shortly.
    if (fStale) noteStaleRow(index.row());
    const int column = index.column();

    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case ColumnDate:
            return dateText(*rec);
        case ColumnType:
            return typeText(*rec);
        case ColumnAddress:
            return toAddressText(*rec, false);
        case ColumnAmount:
            return amountText(*rec, true);
        }
        break;
    case Qt::DecorationRole:
        switch (column) {
        case ColumnStatus:
            return statusIcon(*rec);
        case ColumnAddress:
            return typeIcon(*rec);
        }
        break;
    case Qt::EditRole:
        // The sort values.
        switch (column) {
        case ColumnStatus:
            // Sorting goes by a prepared key, as the status column has no display text of its own.
            return QString::fromStdString(rec->status.orderKey);
        case ColumnDate:
            // Raw numbers here and for the amount, so that sorting does not compare formatted
            // text.
            return static_cast<qint64>(rec->time);
        case ColumnType:
            return typeText(*rec);
        case ColumnAddress:
            // The full form keeps the address in the sort value, so lines that share a label are
            // ordered by address whatever the display option says.
            return toAddressText(*rec, true);
        case ColumnAmount:
            return static_cast<qint64>(rec->netAmount());
        }
        break;
    case Qt::ToolTipRole:
        return toolTipText(*rec);
    case Qt::TextAlignmentRole:
        return columnAlignments[column];
    case Qt::ForegroundRole:
        // The order decides: an untrusted line is grey in each column, even where its amount is
        // negative or its address has no label.
        if (!rec->status.trusted) return COLOR_UNCONFIRMED;
        if (column == ColumnAddress) return addressColour(*rec);
        if (column == ColumnAmount && rec->netAmount() < 0) return COLOR_NEGATIVE;
        break;
    case TxKindRole:
        return static_cast<int>(rec->kind);
    case DateTimeRole:
        // The cast keeps the time within 0 to 0xFFFFFFFF seconds, which are also the widest date
        // bounds of TransactionFilterProxy.
        return QDateTime::fromSecsSinceEpoch(static_cast<uint32_t>(rec->time));
    case DetailsHtmlRole:
        // Invalid while the locks are busy, so the reader has to be ready to ask again.
        return priv->describe(*rec);
    case AddressTextRole:
        return QString::fromStdString(rec->address);
    case LabelTextRole:
        return labelOf(rec->address);
    case NetAmountRole:
        return static_cast<qint64>(rec->netAmount());
    case RecordIdRole:
        return rec->txIdText();
    case CountsForBalanceRole:
        // Trust alone is enough for ordinary lines; generated coins must be mature as well.
        return rec->status.trusted && (rec->kind != TxRecord::KindGenerated ||
                                       rec->status.maturity == TxRecordStatus::MaturityMature);
    case AmountTextRole:
        // The plain amount, without the brackets of the display column.
        return amountText(*rec, false);
    }
    return QVariant();
}

QVariant TransactionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The range test also guards the alignment table and the column names below.
    if (orientation != Qt::Horizontal || section < 0 || section >= columns.size()) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return columns[section];
    case Qt::TextAlignmentRole:
        return columnAlignments[section];
    case Qt::ToolTipRole:
        switch (section) {
        case ColumnStatus:
            return tr("Transaction status. Hover over this field to show number of confirmations.");
        case ColumnDate:
            return tr("Date and time that the transaction was received.");
        case ColumnType:
            return tr("Type of transaction.");
        case ColumnAddress:
            return tr("Destination address of transaction.");
        case ColumnAmount:
            return tr("Amount removed from or added to balance.");
        }
        break;
    }
    return QVariant();
}
