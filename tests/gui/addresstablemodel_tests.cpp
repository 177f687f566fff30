/*
 * Checks the address table model against a real wallet address book. Edits made through the model
 * go to the wallet, and the table follows only when the wallet's change notices are delivered, so
 * the tests look at the book first, call deliverNotices() and then look at the rows. Other tests
 * skip the wallet and feed notices straight into updateEntry(). Rows are ordered by address text,
 * so a test finds a row by its address instead of assuming a position.
 */
#include "fixtureaddress.h"
#include "walletmodelfixture.h"

#include "gui/models/addresstablemodel.h"
#include "gui/models/guiutil.h"
#include "gui/models/walletmodel.h"

#include "core/base58.h"
#include "core/settings.h"
#include "core/sync.h"
#include "core/uisignals.h"
#include "wallet/wallet.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

using walletmodelfixture::WalletModelTest;

// Gives the tests short ways into both sides: Label() and BookLabel() work on the wallet's book,
// Table() and Rows() on the model. Comparing the two sides shows whether a change has reached the
// wallet, the table or both.
class AddressTableTest : public WalletModelTest {
protected:
    // The table belongs to the wallet model, so a reference taken here must not be used after
    // model.reset().
    AddressTableModel& Table() { return *Model().getAddressTableModel(); }

    // Writes to the wallet directly, past the table model. A failed ASSERT leaves only this
    // helper, so the calling test would carry on after it.
    void Label(const CDestination& dest, const std::string& label) {
        LOCK(pwallet->cs_wallet);
        ASSERT_TRUE(pwallet->SetAddressBookName(dest, label));
    }

    // Every row as label (edit role), address and kind tag, top down.
    std::vector<std::vector<QString>> Rows() {
        AddressTableModel& table = Table();
        std::vector<std::vector<QString>> vRows;
        // Reads through index() and data() as a view would. The edit role gives the stored label,
        // so an empty label stays "" here instead of turning into the display text.
        for (int row = 0; row < table.rowCount(); row++)
            vRows.push_back({table.index(row, AddressTableModel::LabelColumn).data(Qt::EditRole).toString(),
                             table.index(row, AddressTableModel::AddressColumn).data(Qt::EditRole).toString(),
                             table.index(row, 0).data(AddressTableModel::KindRole).toString()});
        return vRows;
    }

    std::string BookLabel(const QString& address) {
        LOCK(pwallet->cs_wallet);
        const auto mi = pwallet->mapAddressBook.find(DestinationOf(address));
        return mi == pwallet->mapAddressBook.end() ? "<none>" : mi->second;
    }
};

// The book as the wallet holds it, sorted by address text, each row tagged by
// whose key it is; the cells show as the pages expect.
TEST_F(AddressTableTest, LoadsTheBookSortedAndTagged) {
    const CKeyID keyOwn = NewKey();
    const QString sendA = FixtureAddress("a"), sendB = FixtureAddress("b");
    Label(DestinationOf(sendA), "alice");
    Label(DestinationOf(sendB), "");
    Label(keyOwn, "mine");

    std::vector<std::vector<QString>> vExpected = {
        {"alice", sendA, "S"}, {"", sendB, "S"}, {"mine", AddressOf(keyOwn), "R"}};
    // The addresses' text order is not known in advance, so the expected rows are sorted by the
    // same column as the model's, element 1.
    std::sort(vExpected.begin(), vExpected.end(),
              [](const std::vector<QString>& a, const std::vector<QString>& b) { return a[1] < b[1]; });
    EXPECT_EQ(vExpected, Rows());

    AddressTableModel& table = Table();
    EXPECT_EQ(2, table.columnCount());
    EXPECT_EQ("Label", table.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString());
    EXPECT_EQ("Address", table.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString());
    EXPECT_FALSE(table.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());

    const int rowB = table.findRowOfAddress(sendB), rowOwn = table.findRowOfAddress(AddressOf(keyOwn));
    // The substitute text is for display only. The edit role returns the real empty label, so an
    // editor does not open with "(no label)" in it.
    EXPECT_EQ("(no label)",
              table.index(rowB, AddressTableModel::LabelColumn).data(Qt::DisplayRole).toString());
    EXPECT_EQ("", table.index(rowB, AddressTableModel::LabelColumn).data(Qt::EditRole).toString());
    EXPECT_EQ(GUIUtil::addressFont(),
              table.index(rowB, AddressTableModel::AddressColumn).data(Qt::FontRole).value<QFont>());
    // A missing font converts to a default QFont, so this holds when the label column returns no
    // font at all.
    EXPECT_EQ(QFont(), table.index(rowB, AddressTableModel::LabelColumn).data(Qt::FontRole).value<QFont>());

    const Qt::ItemFlags editable = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
    EXPECT_EQ(editable, table.flags(table.index(rowB, AddressTableModel::LabelColumn)));
    EXPECT_EQ(editable, table.flags(table.index(rowB, AddressTableModel::AddressColumn)));
    EXPECT_EQ(editable, table.flags(table.index(rowOwn, AddressTableModel::LabelColumn)));
    // The address of an own key can be selected but not edited, while its label can be changed
    // like that of a sending row.
    EXPECT_EQ(Qt::ItemIsSelectable | Qt::ItemIsEnabled,
              table.flags(table.index(rowOwn, AddressTableModel::AddressColumn)));
    EXPECT_EQ(Qt::NoItemFlags, table.flags(QModelIndex()));

    // A table: nothing under a row, nothing beyond the last.
    const QModelIndex first = table.index(0, 0);
    EXPECT_EQ(0, table.rowCount(first));
    EXPECT_EQ(0, table.columnCount(first));
    EXPECT_FALSE(table.index(0, 0, first).isValid());
    // The three entries fill rows 0 to 2 and the two columns are 0 and 1, so row 3 and column 2
    // are the first ones outside.
    EXPECT_FALSE(table.index(3, 0).isValid());
    EXPECT_FALSE(table.index(0, 2).isValid());

    EXPECT_EQ("alice", table.findLabel(sendA));
    // An unreadable address and an unknown one both give "", the same as an entry with an empty
    // label. To tell whether an entry exists, use findRowOfAddress(), which gives -1.
    EXPECT_EQ("", table.findLabel("not an address"));
    EXPECT_EQ("", table.findLabel(FixtureAddress("not in the book")));
    EXPECT_EQ(-1, table.findRowOfAddress(FixtureAddress("not in the book")));
}

// The tester watches the table while notices of every kind, fitting the
// cache or not, arrive in random order; the rows always match the notices'
// net effect and stay sorted by address.
TEST_F(AddressTableTest, NoticesUnderTheModelTester) {
    AddressTableModel& table = Table();
    // Attached before the first change so that it sees every row signal. In Warning mode it logs a
    // broken model rule and lets the run go on instead of aborting.
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::Warning);
    std::vector<QString> vAddresses;
    // Twelve addresses over 500 steps repeat often, so additions of present rows and updates or
    // deletions of absent ones also come up.
    for (int n = 0; n < 12; n++)
        vAddresses.push_back(FixtureAddress("random " + std::to_string(n)));
    // The map is ordered by its QString key, the address, which gives the expected row order
    // without a separate sort.
    std::map<QString, std::pair<QString, bool>> mapExpected;

    // The seed is fixed, and the standard defines the numbers mt19937 yields, so a failing step
    // number can be reproduced.
    std::mt19937 rng(11);
    for (int step = 0; step < 500; step++) {
        const QString& address = vAddresses[rng() % vAddresses.size()];
        const QString label = QString::number(rng() % 5);
        const bool isMine = rng() % 2;
        const int status = static_cast<int>(rng() % 4); // 3 is no change type
        table.updateEntry(address, label, isMine, status);
        const bool fInModel = mapExpected.count(address);
        // The expected rules: a new entry counts only for an absent address and an update only for
        // a present one, while deleting an absent address does nothing. Status 3 matches no branch
        // and leaves the map as it is.
        if (status == CT_NEW && !fInModel) mapExpected[address] = {label, isMine};
        if (status == CT_UPDATED && fInModel) mapExpected[address] = {label, isMine};
        if (status == CT_DELETED) mapExpected.erase(address);

        std::vector<std::vector<QString>> vExpected;
        for (const auto& entry : mapExpected)
            vExpected.push_back({entry.second.first, entry.first, entry.second.second ? "R" : "S"});
        // Stops at the first mismatch, since each later step builds on the same rows and would
        // only repeat the failure.
        ASSERT_EQ(vExpected, Rows()) << "step " << step;
    }
}

// An update or a deletion of an unknown address adds no row. A second CT_NEW for a present address
// is dropped whole: the row keeps "first" and "S" although the notice says "second" and an own
// key.
TEST_F(AddressTableTest, NoticesThatDoNotFitChangeNothing) {
    AddressTableModel& table = Table();
    const QString address = FixtureAddress("x");
    table.updateEntry(address, "l", false, CT_UPDATED);
    table.updateEntry(address, "l", false, CT_DELETED);
    EXPECT_EQ(0, table.rowCount());
    table.updateEntry(address, "first", false, CT_NEW);
    table.updateEntry(address, "second", true, CT_NEW);
    EXPECT_EQ(std::vector<std::vector<QString>>({{"first", address, "S"}}), Rows());
}

// Each row edits one cell of a sending (or receiving) row and tells the
// result, the edit status, and the label the book holds afterwards.
TEST_F(AddressTableTest, EditingCells) {
    const QString sendA = FixtureAddress("a"), sendB = FixtureAddress("b"), fresh = FixtureAddress("fresh");
    const CKeyID keyOwn = NewKey();
    const QString own = AddressOf(keyOwn);
    struct Case {
        const char* name;
        QString rowAddress;
        int column;
        QString value;
        int role;
        bool fResult;
        // The status is checked apart from the result, because a false result can go with EditOk:
        // a role other than the edit role is turned down without an edit error.
        AddressTableModel::EditStatus status;
        // The book afterwards: address and its label ("<none>": no entry).
        std::vector<std::pair<QString, std::string>> vBook;
    };
    // The cases do not build on each other, since the book and the model are set up anew for each.
    // The "new address" case expects the old address to leave the book and its label to move to
    // the new one. In the last case the book stays as it was, with "mine" on the own address and
    // no entry for the fresh one.
    const Case cases[] = {
        {"same label",
         sendA,
         AddressTableModel::LabelColumn,
         "alice",
         Qt::EditRole,
         false,
         AddressTableModel::EditNoChange,
         {{sendA, "alice"}}},
        {"other role",
         sendA,
         AddressTableModel::LabelColumn,
         "x",
         Qt::DisplayRole,
         false,
         AddressTableModel::EditOk,
         {{sendA, "alice"}}},
        {"new label",
         sendA,
         AddressTableModel::LabelColumn,
         "alicia",
         Qt::EditRole,
         true,
         AddressTableModel::EditOk,
         {{sendA, "alicia"}}},
        {"label of a receiving row",
         own,
         AddressTableModel::LabelColumn,
         "savings",
         Qt::EditRole,
         true,
         AddressTableModel::EditOk,
         {{own, "savings"}}},
        {"malformed address",
         sendA,
         AddressTableModel::AddressColumn,
         "1nvalid",
         Qt::EditRole,
         false,
         AddressTableModel::EditInvalidAddress,
         {{sendA, "alice"}}},
        {"other network",
         sendA,
         AddressTableModel::AddressColumn,
         OtherNetworkAddress(),
         Qt::EditRole,
         false,
         AddressTableModel::EditInvalidAddress,
         {{sendA, "alice"}}},
        {"same address",
         sendA,
         AddressTableModel::AddressColumn,
         sendA,
         Qt::EditRole,
         false,
         AddressTableModel::EditNoChange,
         {{sendA, "alice"}}},
        {"address of another row",
         sendA,
         AddressTableModel::AddressColumn,
         sendB,
         Qt::EditRole,
         false,
         AddressTableModel::EditDuplicateAddress,
         {{sendA, "alice"}, {sendB, "bob"}}},
        {"new address keeps the label",
         sendA,
         AddressTableModel::AddressColumn,
         fresh,
         Qt::EditRole,
         true,
         AddressTableModel::EditOk,
         {{sendA, "<none>"}, {fresh, "alice"}}},
        {"address of a receiving row",
         own,
         AddressTableModel::AddressColumn,
         fresh,
         Qt::EditRole,
         true,
         AddressTableModel::EditOk,
         {{own, "mine"}, {fresh, "<none>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            LOCK(pwallet->cs_wallet);
            // Empties the map in place, so entries added by an earlier case, such as the fresh
            // address, do not make a later one a duplicate.
            pwallet->mapAddressBook.clear();
        }
        Label(DestinationOf(sendA), "alice");
        Label(DestinationOf(sendB), "bob");
        Label(keyOwn, "mine");
        // Drops the old model, so Table() works on one loaded from the refilled book. This also
        // keeps an edit status from carrying over: "other role" expects EditOk right after a case
        // that ended in EditNoChange.
        model.reset();
        AddressTableModel& table = Table();
        const QModelIndex index = table.index(table.findRowOfAddress(c.rowAddress), c.column);
        EXPECT_EQ(c.fResult, table.setData(index, c.value, c.role));
        EXPECT_EQ(c.status, table.editStatus());
        // Checked before the notices are delivered: the edit has to be in the wallet as soon as
        // setData() returns.
        for (const auto& entry : c.vBook)
            EXPECT_EQ(entry.second, BookLabel(entry.first)) << entry.first.toStdString();
        // The table shows the change once the wallet's notices arrive.
        deliverNotices();
        for (const auto& entry : c.vBook) {
            const int row = table.findRowOfAddress(entry.first);
            // Holds in both directions: an address without an entry must have no row, and one with
            // an entry must have a row.
            EXPECT_EQ(entry.second == "<none>", row < 0);
            if (row >= 0) {
                EXPECT_EQ(QString::fromStdString(entry.second),
                          table.index(row, AddressTableModel::LabelColumn).data(Qt::EditRole).toString());
            }
        }
    }
    // An invalid index leaves the last status alone.
    AddressTableModel& table = Table();
    EXPECT_FALSE(table.setData(QModelIndex(), "x", Qt::EditRole));
    EXPECT_EQ(AddressTableModel::EditOk, table.editStatus());
}

// Only a single sending row can be removed. The wallet's entry goes at once, but the row stays
// until the deletion notice arrives.
TEST_F(AddressTableTest, RemovingRows) {
    const QString sendA = FixtureAddress("a"), sendB = FixtureAddress("b");
    const CKeyID keyOwn = NewKey();
    Label(DestinationOf(sendA), "alice");
    Label(DestinationOf(sendB), "bob");
    Label(keyOwn, "mine");
    AddressTableModel& table = Table();
    // Looked up once for the whole test; it stays right because the refused calls leave the rows
    // as they are.
    const int rowA = table.findRowOfAddress(sendA);
    struct Case {
        const char* name;
        int row, count;
    };
    // With three entries the rows are 0 to 2, so 3 is the first row past the end.
    const Case refused[] = {
        {"two rows", rowA, 2},
        {"a receiving row", table.findRowOfAddress(AddressOf(keyOwn)), 1},
        {"out of range", 3, 1},
        {"before the first", -1, 1},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(table.removeRows(c.row, c.count)) << c.name;
        // Without this, an entry wrongly deleted from the wallet would not yet show in the row
        // count.
        deliverNotices();
        EXPECT_EQ(3, table.rowCount()) << c.name;
    }
    // The row and count are plain here, but the parent is a real cell, and cells of a flat table
    // have no rows to remove.
    EXPECT_FALSE(table.removeRows(0, 1, table.index(rowA, 0)));

    EXPECT_TRUE(table.removeRows(rowA, 1));
    EXPECT_EQ("<none>", BookLabel(sendA));
    // The row goes with the wallet's notice.
    EXPECT_EQ(3, table.rowCount());
    deliverNotices();
    EXPECT_EQ(2, table.rowCount());
    EXPECT_EQ(-1, table.findRowOfAddress(sendA));
}

TEST_F(AddressTableTest, AddingSendingAddresses) {
    const QString sendA = FixtureAddress("a"), fresh = FixtureAddress("fresh");
    Label(DestinationOf(sendA), "alice");
    AddressTableModel& table = Table();
    struct Case {
        const char* name;
        QString type, address, result;
        AddressTableModel::EditStatus status;
    };
    // The order matters, since all cases share one table and one book. "unknown type" follows a
    // duplicate, so its EditOk shows that each call resets the status; its failure shows only in
    // the empty result. "new" then uses the same fresh address and succeeds, which it could not if
    // the unknown type had been stored.
    const Case cases[] = {
        {"malformed", AddressTableModel::SendTag, "1nvalid", "", AddressTableModel::EditInvalidAddress},
        {"other network", AddressTableModel::SendTag, OtherNetworkAddress(), "",
         AddressTableModel::EditInvalidAddress},
        {"already in the book", AddressTableModel::SendTag, sendA, "",
         AddressTableModel::EditDuplicateAddress},
        {"unknown type", "X", fresh, "", AddressTableModel::EditOk},
        {"new", AddressTableModel::SendTag, fresh, fresh, AddressTableModel::EditOk},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, table.addAddress(c.type, "label", c.address)) << c.name;
        EXPECT_EQ(c.status, table.editStatus()) << c.name;
    }
    EXPECT_EQ("label", BookLabel(fresh));
    // The refused duplicate must not have replaced the existing label with "label".
    EXPECT_EQ("alice", BookLabel(sendA));
    deliverNotices();
    const int row = table.findRowOfAddress(fresh);
    ASSERT_GE(row, 0);
    EXPECT_EQ(AddressTableModel::SendTag, table.index(row, 0).data(AddressTableModel::KindRole).toString());
}

// A receiving address is a pool key; on an encrypted wallet it needs an
// unlock, which ends (relocking) before the book is written.
TEST_F(AddressTableTest, AddingReceivingAddresses) {
    AddressTableModel& table = Table();
    // "ignored" is no address, yet the call succeeds: for the receiving type the address comes
    // from the wallet and is handed back as the result.
    const QString plain = table.addAddress(AddressTableModel::ReceiveTag, "plain", "ignored");
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_EQ(AddressTableModel::EditOk, table.editStatus());
    // An unencrypted wallet has its keys at hand, so nobody is asked to unlock it.
    EXPECT_EQ(0, nUnlockRequests);

    Encrypt();
    answer = Answer::Cancel;
    // A cancelled unlock is told by the empty result together with EditUnlockFailed.
    EXPECT_EQ("", table.addAddress(AddressTableModel::ReceiveTag, "cancelled", ""));
    EXPECT_EQ(AddressTableModel::EditUnlockFailed, table.editStatus());
    EXPECT_EQ(1, nUnlockRequests);

    answer = Answer::Unlock;
    // -1 is neither locked nor unlocked, so the check for 1 also fails if the book is never
    // written.
    int nLockedAtWrite = -1;
    // Records the lock state at the moment the wallet reports the change. A look after
    // addAddress() returns could not tell whether the relock came before or after the write.
    pwallet->NotifyAddressBookChanged.connect([&](CWallet*, const CDestination&, const std::string&, bool,
                                                  ChangeType) { nLockedAtWrite = pwallet->IsLocked(); });
    const QString unlocked = table.addAddress(AddressTableModel::ReceiveTag, "unlocked", "");
    ASSERT_FALSE(unlocked.isEmpty());
    EXPECT_EQ(AddressTableModel::EditOk, table.editStatus());
    EXPECT_EQ(1, nLockedAtWrite);
    EXPECT_TRUE(pwallet->IsLocked());

    deliverNotices();
    // One address was made before the encryption and one after it; both must show up as receiving
    // rows.
    for (const auto& [address, label] : {std::pair(plain, "plain"), std::pair(unlocked, "unlocked")}) {
        const int row = table.findRowOfAddress(address);
        ASSERT_GE(row, 0);
        EXPECT_EQ(label, table.index(row, AddressTableModel::LabelColumn).data().toString());
        EXPECT_EQ(AddressTableModel::ReceiveTag,
                  table.index(row, 0).data(AddressTableModel::KindRole).toString());
    }
}
