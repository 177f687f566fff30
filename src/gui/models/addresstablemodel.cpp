/*
 * Presents the wallet's address book to Qt views through a sorted row cache, and turns edits made
 * there into address-book writes. Display reads come from the cache without a lock, while edits,
 * additions and removals go to the wallet under cs_wallet and leave the cache alone. Changes come
 * back through updateEntry, which finds the row by binary search and announces the change to the
 * views around the cache update. The failure reason sits in one member that setData and addAddress
 * both overwrite, so it has to be read before the next call of either.
 */
#include "gui/models/addresstablemodel.h"

#include "gui/models/guiutil.h"
#include "gui/models/walletmodel.h"

#include "core/base58.h"
#include "core/key.h"
#include "core/script/standard.h"
#include "core/sync.h"
#include "core/uisignals.h"
#include "core/util/logging.h"
#include "wallet/wallet.h"

#include <QFont>

#include <algorithm>
#include <string>
#include <vector>

const QString AddressTableModel::SendTag = QStringLiteral("S");
const QString AddressTableModel::ReceiveTag = QStringLiteral("R");

// One cached entry. The kind is not stored in the address book but worked out from whether the
// wallet owns the address, and it decides what may be edited or removed.
struct AddressRow {
    enum Kind {
        SendingKind = 0,
        ReceivingKind = 1,
    };
    Kind kind;
    QString label;
    QString address;
};

namespace {

// std::lower_bound passes the row first and std::upper_bound the searched value first, hence two
// functions with swapped parameters. Both must order exactly as the sort in refreshAddressTable
// does.
bool AddressLess(const AddressRow& row, const QString& address) {
    return row.address < address;
}

bool AddressGreater(const QString& address, const AddressRow& row) {
    return address < row.address;
}

CDestination DestinationOf(const QString& address) {
    return CDastrelAddress(address.toStdString()).Get();
}

// The pointer form of boost::get returns null for another held type, where the reference form
// would throw.
bool IsNoDestination(const CDestination& dest) {
    return boost::get<CNoDestination>(&dest) != nullptr;
}

} // namespace

// Owns the rows and applies changes to them. It is a friend of the model because beginInsertRows,
// beginRemoveRows and their counterparts are protected there.
class AddressTablePriv {
public:
    AddressTablePriv(CWallet* walletIn, AddressTableModel* ownerIn) : wallet(walletIn), owner(ownerIn) {}

    CWallet* const wallet;
    AddressTableModel* const owner;
    // Ascending by address, compared as plain strings.
    std::vector<AddressRow> cachedRows;

    // Rebuilds the cache without any model signal, which is fine only while no view is attached;
    // the one call is in the model's constructor.
    void refreshAddressTable() {
        cachedRows.clear();
        {
            // Held just for the copy out of the map; the sort below works on the cache alone.
            LOCK(wallet->cs_wallet);
            for (const auto& entry : wallet->mapAddressBook) {
                const AddressRow::Kind kind =
                    IsMine(*wallet, entry.first) ? AddressRow::ReceivingKind : AddressRow::SendingKind;
                cachedRows.push_back({kind, QString::fromStdString(entry.second),
                                      QString::fromStdString(CDastrelAddress(entry.first).ToString())});
            }
        }
        // The map's own order is by destination, not by address text, so the binary searches in
        // updateEntry need this sort.
        std::sort(cachedRows.begin(), cachedRows.end(),
                  [](const AddressRow& a, const AddressRow& b) { return a.address < b.address; });
    }

    // The two searches give the row's range, which is empty when the address is absent; lower is
    // then also the place that keeps the order. With rows "A" and "C", "B" gives 1 and 1 and is
    // inserted at 1, while "C" gives 1 and 2 and is found at row 1.
    void updateEntry(const QString& address, const QString& label, bool isMine, int status) {
        const auto lower = std::lower_bound(cachedRows.begin(), cachedRows.end(), address, AddressLess);
        const auto upper = std::upper_bound(cachedRows.begin(), cachedRows.end(), address, AddressGreater);
        const int lowerIndex = static_cast<int>(lower - cachedRows.begin());
        const int upperIndex = static_cast<int>(upper - cachedRows.begin());
        const bool inModel = lower != upper;
        const AddressRow::Kind newKind = isMine ? AddressRow::ReceivingKind : AddressRow::SendingKind;

        switch (status) {
        case CT_NEW:
            if (inModel) {
                DebugLogPrintf(
                    "Warning: AddressTablePriv::updateEntry: Got CT_NOW, but entry is already in model\n");
                break;
            }
            // Qt requires this call before the rows change and endInsertRows after it; otherwise
            // views and persistent indexes lose step with the cache.
            owner->beginInsertRows(QModelIndex(), lowerIndex, lowerIndex);
            cachedRows.insert(lower, {newKind, label, address});
            owner->endInsertRows();
            break;
        case CT_UPDATED:
            if (!inModel) {
                DebugLogPrintf(
                    "Warning: AddressTablePriv::updateEntry: Got CT_UPDATED, but entry is not in model\n");
                break;
            }
            // The address is the sort key and does not change here, so the row keeps its place. A
            // changed address is instead written by setData as a deletion and an addition.
            lower->kind = newKind;
            lower->label = label;
            owner->notifyRowChanged(lowerIndex);
            break;
        case CT_DELETED:
            if (!inModel) {
                DebugLogPrintf(
                    "Warning: AddressTablePriv::updateEntry: Got CT_DELETED, but entry is not in model\n");
                break;
            }
            // Qt takes the last row inclusively, hence the minus one: bounds 1 and 2 remove row 1
            // only.
            owner->beginRemoveRows(QModelIndex(), lowerIndex, upperIndex - 1);
            cachedRows.erase(lower, upper);
            owner->endRemoveRows();
            break;
        default:
            break;
        }
    }

    int size() const { return static_cast<int>(cachedRows.size()); }

    // The pointer leads into the vector and is good only until the next insertion or removal. Null
    // for a row out of range is what the model's methods rely on as their range check.
    const AddressRow* index(int idx) const {
        if (idx < 0 || idx >= size()) return nullptr;
        return &cachedRows[static_cast<size_t>(idx)];
    }
};

AddressTableModel::AddressTableModel(CWallet* walletIn, WalletModel* parent)
    : QAbstractTableModel(parent), walletModel(parent), wallet(walletIn),
      priv(std::make_unique<AddressTablePriv>(walletIn, this)) {
    columns << tr("Label") << tr("Address");
    priv->refreshAddressTable();
}

// Defined here because unique_ptr needs the complete AddressTablePriv to delete it, and the header
// only declares that class.
AddressTableModel::~AddressTableModel() = default;

int AddressTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : priv->size();
}

int AddressTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns.size());
}

QModelIndex AddressTableModel::index(int row, int column, const QModelIndex& parent) const {
    // The row is checked through priv->index, so a stale or negative row gives an invalid index.
    if (parent.isValid() || column < 0 || column >= columnCount() || !priv->index(row)) return QModelIndex();
    return createIndex(row, column);
}

QVariant AddressTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    const AddressRow* rec = priv->index(index.row());
    if (!rec) return QVariant();

    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (index.column() == LabelColumn) {
            // The substitute text is for display only. An editor asks with EditRole and gets the
            // empty label, so the substitute cannot be saved as a real one.
            if (rec->label.isEmpty() && role == Qt::DisplayRole) return tr("(no label)");
            return rec->label;
        }
        if (index.column() == AddressColumn) return rec->address;
    } else if (role == Qt::FontRole) {
        if (index.column() == AddressColumn) return GUIUtil::addressFont();
        return QFont();
    } else if (role == KindRole) {
        return rec->kind == AddressRow::SendingKind ? SendTag : ReceiveTag;
    }
    return QVariant();
}

bool AddressTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid()) return false;
    const AddressRow* rec = priv->index(index.row());
    if (!rec) return false;
    lastEditStatus = EditOk;
    if (role != Qt::EditRole) return false;
    // The row as it is now: the wallet's notices only queue, but the cache
    // is not read again below.
    const AddressRow row = *rec;

    // Held from here to the return, so the duplicate check and the writes below see the same
    // address book.
    LOCK(wallet->cs_wallet);
    const CDestination curAddress = DestinationOf(row.address);
    if (index.column() == LabelColumn) {
        if (row.label == value.toString()) {
            lastEditStatus = EditNoChange;
            return false;
        }
        wallet->SetAddressBookName(curAddress, value.toString().toStdString());
        return true;
    }
    if (index.column() == AddressColumn) {
        const CDestination newAddress = DestinationOf(value.toString());
        if (IsNoDestination(newAddress)) {
            lastEditStatus = EditInvalidAddress;
            return false;
        }
        // Has to come before the duplicate check: the current address is normally in the book
        // itself and would be reported as a duplicate. Destinations are compared, not their texts.
        if (newAddress == curAddress) {
            lastEditStatus = EditNoChange;
            return false;
        }
        if (wallet->mapAddressBook.count(newAddress)) {
            lastEditStatus = EditDuplicateAddress;
            return false;
        }
        if (row.kind == AddressRow::SendingKind) {
            // The wallet's label, not the cached one: a label written just
            // before (the edit dialog writes the label first) is not in the
            // cache until the wallet's notice has been applied.
            const auto mi = wallet->mapAddressBook.find(curAddress);
            const std::string strLabel =
                mi != wallet->mapAddressBook.end() ? mi->second : row.label.toStdString();
            // The book is keyed by destination, so a new address means a new entry. The label was
            // copied above because this deletion invalidates the iterator.
            wallet->DelAddressBookName(curAddress);
            wallet->SetAddressBookName(newAddress, strLabel);
        }
    }
    return true;
}

QVariant AddressTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns.size())
        return columns[section];
    return QVariant();
}

bool AddressTableModel::removeRows(int row, int count, const QModelIndex& parent) {
    const AddressRow* rec = parent.isValid() ? nullptr : priv->index(row);
    // Under a valid parent rec is null, so that case is refused here too. No row signals are sent,
    // since updateEntry sends them when it drops the row.
    if (count != 1 || !rec || rec->kind == AddressRow::ReceivingKind) return false;
    const CDestination dest = DestinationOf(rec->address);
    LOCK(wallet->cs_wallet);
    wallet->DelAddressBookName(dest);
    return true;
}

Qt::ItemFlags AddressTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const AddressRow* rec = priv->index(index.row());
    if (!rec) return Qt::NoItemFlags;
    Qt::ItemFlags retval = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // A receiving address is the wallet's key: only its label is edited.
    if (rec->kind == AddressRow::SendingKind || index.column() == LabelColumn) retval |= Qt::ItemIsEditable;
    return retval;
}

// The two branches only settle which address to write: the checked one given by the caller, or one
// made from a fresh key, in which case the address argument is ignored. The write at the end is
// shared.
QString AddressTableModel::addAddress(const QString& type, const QString& label, const QString& address) {
    const std::string strLabel = label.toStdString();
    std::string strAddress = address.toStdString();
    lastEditStatus = EditOk;

    if (type == SendTag) {
        if (!walletModel->isValidAddress(address)) {
            lastEditStatus = EditInvalidAddress;
            return QString();
        }
        // Covers the lookup only and is released with the branch; the final write takes the lock
        // again.
        LOCK(wallet->cs_wallet);
        if (wallet->mapAddressBook.count(CDastrelAddress(strAddress).Get())) {
            lastEditStatus = EditDuplicateAddress;
            return QString();
        }
    } else if (type == ReceiveTag) {
        // No lock and no row is held here: the unlock dialog runs inside.
        const WalletModel::UnlockScope ctx(walletModel->requestUnlock());
        if (!ctx.isUsable()) {
            lastEditStatus = EditUnlockFailed;
            return QString();
        }
        CPubKey newKey;
        if (!wallet->GetKeyFromPool(newKey, true)) {
            lastEditStatus = EditKeyGenFailed;
            return QString();
        }
        strAddress = CDastrelAddress(newKey.GetID()).ToString();
        // The scope ends here and locks the wallet again, if it had to be
        // unlocked, before the address book is written.
    } else {
        return QString();
    }

    LOCK(wallet->cs_wallet);
    wallet->SetAddressBookName(CDastrelAddress(strAddress).Get(), strLabel);
    return QString::fromStdString(strAddress);
}

QString AddressTableModel::findLabel(const QString& address) const {
    // Asks the wallet rather than the cache, so a label is found even before its notice has
    // reached the table.
    LOCK(wallet->cs_wallet);
    const auto mi = wallet->mapAddressBook.find(DestinationOf(address));
    if (mi == wallet->mapAddressBook.end()) return QString();
    return QString::fromStdString(mi->second);
}

int AddressTableModel::findRowOfAddress(const QString& address) const {
    // EditRole compares the raw address text, and the search stops at the first hit. In an empty
    // table the start index is invalid and nothing matches, which gives -1.
    const QModelIndexList lst = match(index(0, AddressColumn), Qt::EditRole, address, 1, Qt::MatchExactly);
    return lst.isEmpty() ? -1 : lst.at(0).row();
}

void AddressTableModel::notifyRowChanged(int row) {
    // Spans both columns, since an update may change the label and also the kind, on which the
    // flags of the address cell depend.
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void AddressTableModel::updateEntry(const QString& address, const QString& label, bool isMine, int status) {
    priv->updateEntry(address, label, isMine, status);
}
