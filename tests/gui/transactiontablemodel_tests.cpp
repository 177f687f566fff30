/*
 * Runs the table of wallet transactions against the fixture's wallet and chain. The tests add
 * transactions through the history helper, build a table over the wallet, and then change the
 * wallet and pass the matching notice by hand with Notify. RowIds, read from the table, is
 * compared with ExpectedIds, worked out anew from the wallet, so a table that has drifted from the
 * wallet shows up. Other tests cover texts, icons and roles, the status kept per block height,
 * locks held elsewhere, and amounts out of range.
 */
#include "guifixture.h"
#include "lockholder.h"
#include "support/capturelog.h"

#include "gui/models/dastrelunits.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/transactionfilterproxy.h"
#include "gui/models/transactiontablemodel.h"
#include "gui/models/txrecord.h"
#include "gui/models/walletmodel.h"

#include "chain/base/chainlock.h"
#include "chain/storage/blockindex.h"
#include "core/base58.h"
#include "core/script/standard.h"
#include "core/sync.h"
#include "core/uisignals.h"
#include "core/util/time.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using guifixture::AddressOf;
using Table = TransactionTableModel;

// QIcon has no equality operator, so both sides are rendered at the same size and compared as
// pixels.
QImage IconImage(const QVariant& value) {
    return value.value<QIcon>().pixmap(16, 16).toImage();
}

// The table made by Build is separate from the one the wallet model owns, and the tests tell it of
// wallet changes through Notify.
class TransactionTableTest : public guifixture::GuiChainWalletTest {
protected:
    // The base comes first, as the wallet model is built on its pwallet.
    void SetUp() override {
        guifixture::GuiChainWalletTest::SetUp();
        options = std::make_unique<OptionsModel>();
        walletModel = std::make_unique<WalletModel>(pwallet.get(), options.get());
    }
    // Reverse order of creation: the table was given the wallet model, and the wallet model the
    // options and the wallet.
    void TearDown() override {
        table.reset();
        walletModel.reset();
        options.reset();
        guifixture::GuiChainWalletTest::TearDown();
    }

    // Replaces any earlier table. The wallet is read while the table is built, so tests put their
    // history in first; whatever is added later needs a notice.
    Table& Build() {
        table = std::make_unique<Table>(pwallet.get(), walletModel.get());
        return *table;
    }

    // The id texts of the rows, in row order.
    static QStringList RowIds(const Table& model) {
        QStringList ids;
        for (int row = 0; row < model.rowCount(); row++)
            ids << model.index(row, 0).data(Table::RecordIdRole).toString();
        return ids;
    }
    QStringList RowIds() const { return RowIds(*table); }
    // The id texts the wallet's listed transactions split into, in
    // mapWallet's order.
    QStringList ExpectedIds() {
        QStringList ids;
        // Both locks are held for the whole walk, so that neither chain nor wallet can change
        // halfway through the list.
        LOCK2(cs_main, pwallet->cs_wallet);
        for (const auto& entry : pwallet->mapWallet)
            if (TxRecord::isShownInList(entry.second))
                for (const TxRecord& rec : TxRecord::splitWalletTx(*pwallet, entry.second))
                    ids << rec.txIdText();
        return ids;
    }
    // The row of the first line of hash; -1 when none.
    int RowOf(const uint256& hash) const {
        // Looked up anew on each call, because inserts and removals move the rows.
        const QString strId = QString::fromStdString(hash.ToHex() + "-000");
        return RowIds().indexOf(strId);
    }
    QVariant Data(const uint256& hash, int column, int role) const {
        return table->index(RowOf(hash), column).data(role);
    }
    // Calls the table directly, so with the locks free the rows have changed by the time this
    // returns.
    void Notify(const uint256& hash, ChangeType status) {
        table->updateTransaction(QString::fromStdString(hash.ToHex()), status);
    }
    // Changes the wallet only; the table keeps its rows until it is told with CT_DELETED.
    void Erase(const uint256& hash) {
        LOCK(pwallet->cs_wallet);
        pwallet->mapWallet.erase(hash);
    }

    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> walletModel;
    std::unique_ptr<Table> table;
};

TEST_F(TransactionTableTest, FilledInHashOrderAndPatchedByNotices) {
    MakeHistory();
    history->AddMixed(60, 80);
    Build();
    ASSERT_GT(table->rowCount(), 60);
    EXPECT_EQ(ExpectedIds(), RowIds());
    EXPECT_EQ(5, table->columnCount());
    // The table is flat: under a valid parent there are neither rows nor columns.
    EXPECT_EQ(0, table->rowCount(table->index(0, 0)));
    EXPECT_EQ(0, table->columnCount(table->index(0, 0)));
    EXPECT_FALSE(table->index(table->rowCount(), 0).isValid());

    // A payment of two lines goes in as one block at its place.
    const CWalletTx& wtxFunds = history->AddReceived(10 * COIN, 3);
    // The funds are announced as well, or their missing row would spoil the comparison with
    // ExpectedIds below.
    Notify(wtxFunds.GetHash(), CT_NEW);
    // Spends the ten coins on two foreign outputs, which gives one transaction with two lines,
    // -000 and the one after it.
    const uint256 hashTwo = history
                                ->Add(history->NewTx({COutPoint(wtxFunds.GetHash(), 0)},
                                                     {CTxOut(COIN, history->ForeignScript("a")),
                                                      CTxOut(2 * COIN, history->ForeignScript("b"))}),
                                      2)
                                .GetHash();
    // Attached after the notice for the funds, so that it counts only the insert of the payment.
    QSignalSpy inserted(table.get(), &QAbstractItemModel::rowsInserted);
    Notify(hashTwo, CT_NEW);
    ASSERT_EQ(1, inserted.count());
    const int nFirst = RowOf(hashTwo);
    // The signal's arguments are the parent, the first row and the last row inclusive, so two
    // lines span nFirst to nFirst + 1. An invalid parent stands for the top level.
    EXPECT_EQ(nFirst, inserted[0][1].toInt());
    EXPECT_EQ(nFirst + 1, inserted[0][2].toInt());
    EXPECT_FALSE(inserted[0][0].value<QModelIndex>().isValid());
    EXPECT_EQ(ExpectedIds(), RowIds());

    // Gone from the wallet: both rows go.
    Erase(hashTwo);
    QSignalSpy removed(table.get(), &QAbstractItemModel::rowsRemoved);
    Notify(hashTwo, CT_DELETED);
    ASSERT_EQ(1, removed.count());
    // Nothing has moved since the insert, so the rows must leave from the place where they went
    // in.
    EXPECT_EQ(nFirst, removed[0][1].toInt());
    EXPECT_EQ(nFirst + 1, removed[0][2].toInt());
    EXPECT_EQ(ExpectedIds(), RowIds());
}

// The wallet model's own table follows the wallet as the chain feeds it.
TEST_F(TransactionTableTest, WalletModelForwardsTheWalletsNotices) {
    Table* own = walletModel->getTransactionTableModel();
    ASSERT_NE(nullptr, own);
    // As a Qt child the table is deleted along with the wallet model.
    EXPECT_EQ(walletModel.get(), own->parent());
    EXPECT_EQ(0, own->rowCount());
    QSignalSpy inserted(own, &QAbstractItemModel::rowsInserted);
    MakeHistory();
    EXPECT_EQ(0, inserted.count());
    // The wallet's notices reach the table as posted events: the count above is still zero with
    // the history already made, and the rows appear only when the events are delivered here.
    QCoreApplication::sendPostedEvents();
    EXPECT_GE(inserted.count(), 5);
    EXPECT_EQ(ExpectedIds(), RowIds(*own));
}

TEST_F(TransactionTableTest, NoticesTheCacheDisagreesWithAreLoggedAndIgnored) {
    MineMany(5, others.vScripts[0]);
    const uint256 hashHeld = history->AddReceived(COIN, 2).GetHash();
    // Somebody else's coinstake in the wallet: listed, but no line of ours.
    const uint256 hashForeignStake =
        history
            ->Add(history->NewTx({history->ForeignOutPoint()},
                                 {CTxOut(0, CScript()), CTxOut(3 * COIN, history->ForeignScript())}),
                  1)
            .GetHash();
    // Built after both transactions are in the wallet, so the single row shows that the foreign
    // stake was looked at and gave no line.
    Build();
    const QStringList before = RowIds();
    ASSERT_EQ(1, before.size());
    QSignalSpy inserted(table.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(table.get(), &QAbstractItemModel::rowsRemoved);
    // Not in the wallet, and so not in the table either.
    const uint256 hashUnknown = uint256(std::string(64, '3'));
    // A null warning means that the notice is logged but is nothing unusual: a new or updated
    // transaction may have no line to show, and an update may concern a hash the table does not
    // know.
    const struct {
        uint256 hash;
        ChangeType status;
        const char* pszWarning;
    } cases[] = {
        {hashHeld, CT_NEW, "Warning: updateWallet: Got CT_NEW, but transaction is already in model\n"},
        {hashUnknown, CT_NEW, "Warning: updateWallet: Got CT_NEW, but transaction is not in wallet\n"},
        {hashUnknown, CT_DELETED, "Warning: updateWallet: Got CT_DELETED, but transaction is not in model\n"},
        {hashForeignStake, CT_NEW, nullptr},
        {hashForeignStake, CT_UPDATED, nullptr},
        {hashUnknown, CT_UPDATED, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hash.ToHex() << " " << c.status);
        const std::string strLog = CaptureLog([&] { Notify(c.hash, c.status); });
        // Each notice leaves a log line with its hash, whether or not a warning follows.
        EXPECT_NE(std::string::npos, strLog.find("updateWallet " + c.hash.ToHex())) << strLog;
        if (c.pszWarning) {
            EXPECT_EQ(1u, CountInLog(strLog, c.pszWarning)) << strLog;
        }
        // Counting the bare word as well rules out a second warning with another text.
        EXPECT_EQ(c.pszWarning ? 1u : 0u, CountInLog(strLog, "Warning")) << strLog;
    }
    // The spies ran through all the cases, so no notice may have touched the rows even for a
    // moment.
    EXPECT_EQ(0, inserted.count());
    EXPECT_EQ(0, removed.count());
    EXPECT_EQ(before, RowIds());
}

TEST_F(TransactionTableTest, CoinbaseEntersAndLeavesTheMainChain) {
    MineMany(10, others.vScripts[0]);
    // At depth 0 the coinbase is in the wallet but off the main chain, and such a coinbase is not
    // listed.
    CWalletTx& wtxCoinbase = history->AddCoinbase(3 * COIN, 0);
    Build();
    EXPECT_EQ(0, table->rowCount());
    QSignalSpy inserted(table.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(table.get(), &QAbstractItemModel::rowsRemoved);

    // The transaction stays in the wallet throughout and only its depth changes, so CT_UPDATED
    // must be able to add and remove rows, not just refresh them.
    history::PlaceAtDepth(wtxCoinbase, 4);
    Notify(wtxCoinbase.GetHash(), CT_UPDATED);
    EXPECT_EQ(1, inserted.count());
    ASSERT_EQ(1, table->rowCount());
    EXPECT_EQ(TxRecord::KindGenerated, table->index(0, 0).data(Table::TxKindRole).toInt());

    history::PlaceAtDepth(wtxCoinbase, 0);
    Notify(wtxCoinbase.GetHash(), CT_UPDATED);
    EXPECT_EQ(1, removed.count());
    EXPECT_EQ(0, table->rowCount());
}

TEST_F(TransactionTableTest, TextsIconsColoursAndRoles) {
    // Long enough for the deepest transaction below, and the base for the height expected in the
    // order key.
    MineMany(80, others.vScripts[0]);
    const CScript scriptLabelled = NewWalletScript();
    {
        CDestination dest;
        DestinationFromScript(scriptLabelled, dest);
        // Only this script's address gets a name; the plain payment below goes to an address
        // without one.
        LOCK(pwallet->cs_wallet);
        pwallet->SetAddressBookName(dest, "rent");
    }
    // Unconfirmed and from somebody else: not trusted.
    const uint256 hashUntrusted = history->AddReceived(COIN, 0).GetHash();
    CWalletTx& wtxLabelled =
        history->Add(history->NewTx({history->ForeignOutPoint()}, {CTxOut(2 * COIN, scriptLabelled)}), 5);
    // Wallet data rather than part of the transaction. The date role, the sort value of the date
    // and the order key below must all come back with this time.
    wtxLabelled.nTimeReceived = 1400000100;
    const uint256 hashLabelled = wtxLabelled.GetHash();
    const uint256 hashBare = history->AddReceived(3 * COIN, 5).GetHash();
    const uint256 hashGenerated = history->AddCoinbase(4 * COIN, 35).GetHash();
    const uint256 hashSent = history->AddSent(Wtx(hashBare), COIN, COIN / 10, 5).GetHash();
    Build();

    const std::string strLabelled = AddressOf(scriptLabelled);
    const std::string strBare = AddressOf(Wtx(hashBare).vout[0].scriptPubKey);
    // Brackets mark an amount that does not count for the balance; AmountTextRole gives the same
    // figure without them.
    EXPECT_EQ("[1.00]", Data(hashUntrusted, Table::ColumnAmount, Qt::DisplayRole).toString().toStdString());
    EXPECT_EQ("1.00",
              Data(hashUntrusted, Table::ColumnAmount, Table::AmountTextRole).toString().toStdString());
    // An untrusted line is grey even in the date column, which has no colour of its own on a
    // trusted line.
    EXPECT_EQ(QColor(128, 128, 128),
              Data(hashUntrusted, Table::ColumnDate, Qt::ForegroundRole).value<QColor>());
    EXPECT_FALSE(Data(hashUntrusted, 0, Table::CountsForBalanceRole).toBool());

    EXPECT_EQ("2.00", Data(hashLabelled, Table::ColumnAmount, Qt::DisplayRole).toString().toStdString());
    // With addresses switched off the text is the label and a trailing space. The edit role keeps
    // the address as well, so sorting does not depend on the setting.
    EXPECT_EQ("rent ", Data(hashLabelled, Table::ColumnAddress, Qt::DisplayRole).toString().toStdString());
    EXPECT_EQ("rent (" + strLabelled + ")",
              Data(hashLabelled, Table::ColumnAddress, Qt::EditRole).toString().toStdString());
    // An invalid variant leaves the colour to the view.
    EXPECT_FALSE(Data(hashLabelled, Table::ColumnAddress, Qt::ForegroundRole).isValid());
    // The table's own roles describe the whole row, so these checks read them through different
    // columns on purpose.
    EXPECT_EQ("rent", Data(hashLabelled, 2, Table::LabelTextRole).toString().toStdString());
    EXPECT_EQ(strLabelled, Data(hashLabelled, 4, Table::AddressTextRole).toString().toStdString());
    EXPECT_EQ(TxRecord::KindReceivedWithAddress, Data(hashLabelled, 1, Table::TxKindRole).toInt());
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(1400000100),
              Data(hashLabelled, 0, Table::DateTimeRole).toDateTime());
    EXPECT_EQ(2 * COIN, Data(hashLabelled, 0, Table::NetAmountRole).toLongLong());
    EXPECT_TRUE(Data(hashLabelled, 0, Table::CountsForBalanceRole).toBool());
    EXPECT_EQ("Received with",
              Data(hashLabelled, Table::ColumnType, Qt::DisplayRole).toString().toStdString());
    // The first line is the status, the second the type and the address; the status tests below
    // cut the text at the line break.
    EXPECT_EQ("Confirmed (5 confirmations)\nReceived with rent (" + strLabelled + ")",
              Data(hashLabelled, 3, Qt::ToolTipRole).toString().toStdString());
    // The sort values: the order key as text, the time as a number.
    const QVariant orderKey = Data(hashLabelled, Table::ColumnStatus, Qt::EditRole);
    // The type counts as much as the value, since the sorting proxy compares variants by their
    // type: a time kept as text would be ordered character by character.
    EXPECT_EQ(QMetaType::QString, static_cast<QMetaType::Type>(orderKey.type()));
    // The tip is at 80 and the payment five deep, so its height is 80 - 5 + 1 = 76. It is padded
    // to ten digits so that text order is height order; the receive time and the line's suffix
    // follow further on.
    EXPECT_EQ("0000000076-0-1400000100-000", orderKey.toString().toStdString());
    const QVariant time = Data(hashLabelled, Table::ColumnDate, Qt::EditRole);
    EXPECT_EQ(QMetaType::LongLong, static_cast<QMetaType::Type>(time.type()));
    EXPECT_EQ(1400000100, time.toLongLong());
    EXPECT_EQ(2 * COIN, Data(hashLabelled, Table::ColumnAmount, Qt::EditRole).toLongLong());

    // Addresses shown: the label and the address in brackets.
    options->setData(options->index(OptionsModel::OptDisplayAddresses), true, Qt::EditRole);
    // The new setting shows in the very next read, with no notice sent to the table.
    EXPECT_EQ("rent (" + strLabelled + ")",
              Data(hashLabelled, Table::ColumnAddress, Qt::DisplayRole).toString().toStdString());
    // Set back, so that the remaining checks run with addresses off as before.
    options->setData(options->index(OptionsModel::OptDisplayAddresses), false, Qt::EditRole);

    // Without a label: the address in brackets, greyed on a trusted line.
    EXPECT_EQ("(" + strBare + ")",
              Data(hashBare, Table::ColumnAddress, Qt::DisplayRole).toString().toStdString());
    // A different grey from the 128 of an untrusted line: it marks the missing label in this
    // column only, while the date next to it keeps the view's colour.
    EXPECT_EQ(QColor(140, 140, 140),
              Data(hashBare, Table::ColumnAddress, Qt::ForegroundRole).value<QColor>());
    EXPECT_FALSE(Data(hashBare, Table::ColumnDate, Qt::ForegroundRole).isValid());

    // Red goes with a negative net amount, here one coin sent and a tenth in fees, -1.10 in all.
    EXPECT_EQ(QColor(255, 0, 0), Data(hashSent, Table::ColumnAmount, Qt::ForegroundRole).value<QColor>());
    EXPECT_EQ("-1.10", Data(hashSent, Table::ColumnAmount, Qt::DisplayRole).toString().toStdString());
    EXPECT_EQ("Sent to", Data(hashSent, Table::ColumnType, Qt::DisplayRole).toString().toStdString());
    EXPECT_EQ(IconImage(QIcon(":/icons/tx_output")),
              IconImage(Data(hashSent, Table::ColumnAddress, Qt::DecorationRole)));
    EXPECT_EQ(IconImage(QIcon(":/icons/transaction_confirmed")),
              IconImage(Data(hashSent, Table::ColumnStatus, Qt::DecorationRole)));

    // 35 deep with 35 to go: the third of four ripening icons.
    EXPECT_EQ(IconImage(QIcon(":/icons/transaction_3")),
              IconImage(Data(hashGenerated, Table::ColumnStatus, Qt::DecorationRole)));
    // Also proves that the comparison can tell icons apart; two images that both came out empty
    // would pass the check above.
    EXPECT_NE(IconImage(QIcon(":/icons/transaction_2")),
              IconImage(Data(hashGenerated, Table::ColumnStatus, Qt::DecorationRole)));
    EXPECT_EQ("[4.00]", Data(hashGenerated, Table::ColumnAmount, Qt::DisplayRole).toString().toStdString());
    EXPECT_FALSE(Data(hashGenerated, 0, Table::CountsForBalanceRole).toBool());
    EXPECT_EQ("Confirmed (35 confirmations)\nGenerated balance will be available when it matures in 35 more "
              "block(s)"
              "\nGenerated",
              Data(hashGenerated, 0, Qt::ToolTipRole).toString().toStdString());

    // The display unit: amounts in mQVL, the details page still in QVL.
    QSignalSpy changed(table.get(), &QAbstractItemModel::dataChanged);
    options->setData(options->index(OptionsModel::OptDisplayUnit), DastrelUnits::mQVL, Qt::EditRole);
    // One signal covers the amount column from top to bottom, as a new unit changes no row and no
    // other column.
    ASSERT_EQ(1, changed.count());
    EXPECT_EQ(Table::ColumnAmount, changed[0][0].value<QModelIndex>().column());
    EXPECT_EQ(table->rowCount() - 1, changed[0][1].value<QModelIndex>().row());
    // One QVL is 1000 mQVL, so 2.00 turns into 2 000.00, with a space between the thousands.
    EXPECT_EQ("2 000.00", Data(hashLabelled, Table::ColumnAmount, Qt::DisplayRole).toString().toStdString());
    EXPECT_TRUE(
        Data(hashLabelled, 0, Table::DetailsHtmlRole).toString().contains(QStringLiteral("+2.00 QVL")));

    // Details of a transaction the wallet dropped: empty, not missing.
    Erase(hashBare);
    // The row is still there because the table was not told of the erase. A valid but empty text
    // means that there is nothing to show; an invalid variant is what a read gets while the locks
    // are busy.
    const QVariant details = Data(hashBare, 0, Table::DetailsHtmlRole);
    EXPECT_TRUE(details.isValid());
    EXPECT_TRUE(details.toString().isEmpty());

    EXPECT_EQ("Date", table->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    EXPECT_EQ("", table->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    // Qt's alignment flags as a number: 0x80 centres vertically, with 0x02 for right in the amount
    // column and 0x01 for left in the address column.
    EXPECT_EQ(0x82, table->headerData(4, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
    EXPECT_EQ(0x81, Data(hashSent, 3, Qt::TextAlignmentRole).toInt());
    EXPECT_EQ("Amount removed from or added to balance.",
              table->headerData(4, Qt::Horizontal, Qt::ToolTipRole).toString().toStdString());
    EXPECT_FALSE(table->headerData(1, Qt::Vertical, Qt::DisplayRole).isValid());
}

TEST_F(TransactionTableTest, StatusRefreshedOncePerHeight) {
    MineMany(10, others.vScripts[0]);
    CWalletTx& wtx = history->AddReceived(COIN, 5);
    // Received 200 seconds ago by the node's clock, so that a request count of zero can later turn
    // the status to offline.
    wtx.nTimeReceived = static_cast<unsigned int>(GetNetworkAdjustedTime() - 200);
    Build();
    // Brings the table to the present height, so the second call below, with no block in between,
    // has nothing to do.
    table->updateConfirmations();
    EXPECT_EQ("Confirmed (5 confirmations)",
              Data(wtx.GetHash(), 0, Qt::ToolTipRole).toString().section('\n', 0, 0));
    // Nobody asked for it: offline, but only once the height moves.
    SetRequestCount(wtx, 0);
    // The status worked out at this height is still handed out, although the request count has
    // changed.
    EXPECT_EQ("Confirmed (5 confirmations)",
              Data(wtx.GetHash(), 0, Qt::ToolTipRole).toString().section('\n', 0, 0));

    QSignalSpy changed(table.get(), &QAbstractItemModel::dataChanged);
    // Without a new block there is no signal, and the views need not repaint.
    table->updateConfirmations();
    EXPECT_EQ(0, changed.count());
    Mine({others.vScripts[0]});
    table->updateConfirmations();
    ASSERT_EQ(2, changed.count());
    // One signal for the status column and then one for the address column, each from the first
    // row to the last.
    for (int i = 0; i < 2; i++) {
        const QModelIndex first = changed[i][0].value<QModelIndex>(),
                          last = changed[i][1].value<QModelIndex>();
        EXPECT_EQ(0, first.row());
        EXPECT_EQ(table->rowCount() - 1, last.row());
        EXPECT_EQ(i == 0 ? Table::ColumnStatus : Table::ColumnAddress, first.column());
        EXPECT_EQ(first.column(), last.column());
    }
    // Set again just before the read, so that the count is zero when the status is worked out for
    // the new height.
    SetRequestCount(wtx, 0);
    // One more block makes 5 + 1 = 6 confirmations, and only now does the request count show.
    EXPECT_EQ("Offline (6 confirmations)",
              Data(wtx.GetHash(), 0, Qt::ToolTipRole).toString().section('\n', 0, 0));
}

TEST_F(TransactionTableTest, BusyLocksDelayWithoutBlocking) {
    MineMany(10, others.vScripts[0]);
    const uint256 hashShown = history->AddReceived(COIN, 4).GetHash();
    Build();
    QSignalSpy changed(table.get(), &QAbstractItemModel::dataChanged);
    // The first line inserted by each announcement, as the views see it.
    QStringList inserted;
    // The id is read inside the slot because a later insert may shift the row numbers; the list
    // keeps the order in which the rows were announced.
    QObject::connect(table.get(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int nFirst, int) {
                         inserted << table->index(nFirst, 0).data(Table::RecordIdRole).toString();
                     });
    QSignalSpy removed(table.get(), &QAbstractItemModel::rowsRemoved);
    // Both are in the wallet but not in the table, which has one row until the notices below are
    // dealt with.
    const uint256 hashFirst = history->AddReceived(2 * COIN, 2).GetHash();
    const uint256 hashSecond = history->AddReceived(3 * COIN, 2).GetHash();
    {
        // The holder lets go only when this thread leaves the block, so any call in here that
        // waited for cs_main would hang the test. An empty order key is what a line gives before
        // its status has been worked out.
        CLockHolder holder(cs_main);
        // Handed out stale; the details wait for the locks.
        EXPECT_EQ("", Data(hashShown, Table::ColumnStatus, Qt::EditRole).toString().toStdString());
        // An invalid variant says "not yet", unlike the valid empty text for a transaction that
        // has gone.
        EXPECT_FALSE(Data(hashShown, 0, Table::DetailsHtmlRole).isValid());
        // Notices wait, in order.
        Notify(hashSecond, CT_NEW);
        Notify(hashFirst, CT_NEW);
        Erase(hashShown);
        Notify(hashShown, CT_DELETED);
        // Gives delayed work a chance to run; with the lock still held the rows must stay as they
        // are.
        QCoreApplication::processEvents();
        EXPECT_EQ(1, table->rowCount());
        EXPECT_TRUE(inserted.isEmpty());
    }
    // The delayed notices are worked off in the event loop, which qWaitFor runs. The removal was
    // sent last, so once it is seen both inserts have been made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed.count() == 1 && changed.count() >= 1; }, 60000));
    EXPECT_EQ(QStringList({QString::fromStdString(hashSecond.ToHex() + "-000"),
                           QString::fromStdString(hashFirst.ToHex() + "-000")}),
              inserted);
    EXPECT_EQ(ExpectedIds(), RowIds());
    EXPECT_EQ(2, table->rowCount());
    // Ten blocks and two deep: 10 - 2 + 1 = 9 is the height at the front of the key, so the line's
    // status is no longer the empty one of the start.
    EXPECT_EQ("0000000009-0-1400000000-000",
              Data(hashFirst, Table::ColumnStatus, Qt::EditRole).toString().toStdString());
    EXPECT_TRUE(Data(hashFirst, 0, Table::DetailsHtmlRole).toString().contains(QStringLiteral("<html>")));

    // A table built while the wallet is busy fills once it is free.
    table.reset();
    {
        // This time it is the wallet's lock that is busy; the constructor comes back with an empty
        // table rather than wait for it.
        CLockHolder holder(pwallet->cs_wallet);
        Build();
        EXPECT_EQ(0, table->rowCount());
    }
    // The late fill is announced as one reset, not as inserts. The spy can be attached after Build
    // because the event loop has not run in between.
    QSignalSpy reset(table.get(), &QAbstractItemModel::modelReset);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reset.count() == 1; }, 60000));
    EXPECT_EQ(ExpectedIds(), RowIds());
}

TEST_F(TransactionTableTest, AmountsOutOfRangeStayInsideTheModel) {
    MineMany(10, others.vScripts[0]);
    // Five deep, and so older than the stake three deep that spends it.
    const CWalletTx& wtxFunds = history->AddReceived(10 * COIN, 5);
    // Its reward needs the value out, which is out of range: no line.
    const uint256 hashStake =
        history
            ->AddCoinstake(
                wtxFunds,
                {CTxOut(MAX_COIN_AMOUNT, history->ForeignScript()), CTxOut(COIN, history->OwnScript())}, 3)
            .GetHash();
    // Lines without a sum, but the details page sums the credit.
    const uint256 hashCoinbase =
        history->Add(history->NewTx({COutPoint()}, {CTxOut(MAX_COIN_AMOUNT + 1, history->OwnScript())}), 3)
            .GetHash();
    std::string strLog = CaptureLog([&] { Build(); });
    // The stake's two outputs add up to one coin more than MAX_COIN_AMOUNT. The error is logged
    // once and costs only this transaction its line; the rest of the table is still filled.
    EXPECT_EQ(1u, CountInLog(strLog, hashStake.ToHex() +
                                         " not listed: CTransaction::GetValueOut() : value out of range"))
        << strLog;
    EXPECT_EQ(-1, RowOf(hashStake));
    ASSERT_NE(-1, RowOf(hashCoinbase));

    // The second round asks for what fails outside the first fill: the details of the coinbase and
    // an update of the stake.
    strLog = CaptureLog([&] {
        // The error must end in the log and an empty page, as an exception must not leave the
        // model's data call.
        EXPECT_TRUE(Data(hashCoinbase, 0, Table::DetailsHtmlRole).toString().isEmpty());
        Notify(hashStake, CT_UPDATED);
    });
    EXPECT_EQ(1u, CountInLog(strLog, "details of " + hashCoinbase.ToHex() +
                                         ": CWallet::GetCredit() : value out of range"))
        << strLog;
    // One from the details page and one from the stake, which is tried again on its update and
    // fails as before.
    EXPECT_EQ(2u, CountInLog(strLog, "value out of range")) << strLog;
    EXPECT_EQ(-1, RowOf(hashStake));
}

// The model tester watches the table and the history's sorted proxies while
// random notices come: new transactions, transactions leaving the wallet or
// the main chain and coming back, duplicates, unknown hashes and new blocks.
TEST_F(TransactionTableTest, ModelTesterUnderRandomNotices) {
    MineMany(40, others.vScripts[0]);
    history->AddMixed(30, 30);
    Build();
    // Both read the same table with the newest date on top; the first shows all rows and the
    // second no more than five.
    TransactionFilterProxy sorted, limited;
    for (TransactionFilterProxy* proxy : {&sorted, &limited}) {
        proxy->setSourceModel(table.get());
        proxy->setSortRole(Qt::EditRole);
        proxy->sort(Table::ColumnDate, Qt::DescendingOrder);
    }
    limited.setRowLimit(5);
    const auto mode = QAbstractItemModelTester::FailureReportingMode::Warning;
    QAbstractItemModelTester tableTester(table.get(), mode), sortedTester(&sorted, mode),
        limitedTester(&limited, mode);

    // The fixed seed gives the same random numbers in each run.
    std::mt19937 random(20240517);
    // The known hashes are split between those in the wallet and those taken out. The cases below
    // must keep vHeld in step with mapWallet, because new transactions are found by comparing the
    // two.
    std::vector<uint256> vHeld, vGone;
    {
        LOCK(pwallet->cs_wallet);
        for (const auto& entry : pwallet->mapWallet)
            vHeld.push_back(entry.first);
    }
    // Copies of the transactions taken out, made before the erase so that they can be put back
    // later.
    std::map<uint256, CWalletTx> mapErased;
    for (int nStep = 0; nStep < 300; nStep++) {
        SCOPED_TRACE(nStep);
        // Takes a random hash out of v and returns it. The list must not be empty, since the
        // modulo is by its size; the callers check that first.
        const auto pick = [&](std::vector<uint256>& v) {
            const size_t n = random() % v.size();
            const uint256 hash = v[n];
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(n));
            return hash;
        };
        switch (random() % 7) {
        case 0: { // new
            history->AddMixed(1 + random() % 6, 30);
            // Whatever is in mapWallet but not in vHeld has just been added. The hashes are
            // collected under the lock and announced after it is released.
            std::vector<uint256> vNew;
            {
                LOCK(pwallet->cs_wallet);
                for (const auto& entry : pwallet->mapWallet)
                    if (std::find(vHeld.begin(), vHeld.end(), entry.first) == vHeld.end())
                        vNew.push_back(entry.first);
            }
            for (const uint256& hash : vNew) {
                vHeld.push_back(hash);
                Notify(hash, CT_NEW);
            }
            break;
        }
        case 1: // gone from the wallet
            if (vHeld.empty()) break;
            {
                const uint256 hash = pick(vHeld);
                {
                    LOCK(pwallet->cs_wallet);
                    mapErased[hash] = pwallet->mapWallet.at(hash);
                }
                Erase(hash);
                vGone.push_back(hash);
                Notify(hash, CT_DELETED);
            }
            break;
        case 2: // back again
            if (vGone.empty()) break;
            {
                const uint256 hash = pick(vGone);
                {
                    LOCK(pwallet->cs_wallet);
                    pwallet->mapWallet[hash] = mapErased.at(hash);
                    // The copy put back is bound to the wallet again before the notice makes the
                    // table read it.
                    pwallet->mapWallet[hash].BindWallet(pwallet.get());
                }
                vHeld.push_back(hash);
                // A return may be announced as new or as updated, and either has to bring the
                // lines back.
                Notify(hash, random() % 2 ? CT_NEW : CT_UPDATED);
            }
            break;
        case 3: // to another depth, maybe off the chain
            if (vHeld.empty()) break;
            {
                const uint256 hash = vHeld[random() % vHeld.size()];
                // random() % 12 gives 0 to 11, so the depth runs from -2 to 9.
                history::PlaceAtDepth(Wtx(hash), static_cast<int>(random() % 12) - 2);
                // Drops sums the transaction has cached, so that they are not carried over from
                // the old depth.
                Wtx(hash).MarkDirty();
                Notify(hash, CT_UPDATED);
            }
            break;
        case 4: // a duplicate or an unknown
            // Either a second CT_NEW for a transaction the table has already dealt with, or a
            // made-up hash with one of three statuses. Neither may change the rows.
            if (!vHeld.empty() && random() % 2)
                Notify(vHeld[random() % vHeld.size()], CT_NEW);
            else
                Notify(uint256(std::to_string(random())), static_cast<ChangeType>(random() % 3));
            break;
        case 5: // a new block
            // Adds nothing to the wallet but moves the chain on, so the statuses are refreshed
            // while the rows stay.
            Mine({others.vScripts[0]});
            table->updateConfirmations();
            break;
        case 6: // the views read
            // Reads status icons through the proxy in steps of one to four rows, as a view does
            // while painting, so some statuses are fresh and others old when the next notice
            // comes.
            for (int row = 0; row < sorted.rowCount(); row += 1 + static_cast<int>(random() % 4))
                sorted.index(row, Table::ColumnStatus).data(Qt::DecorationRole);
            break;
        }
        // After each step the table must match the wallet, the sorted proxy must show all of its
        // rows, and the limited one the smaller of five and the row count.
        ASSERT_EQ(ExpectedIds(), RowIds());
        ASSERT_EQ(table->rowCount(), sorted.rowCount());
        ASSERT_EQ(std::min(5, table->rowCount()), limited.rowCount());
        // Dates may not increase from one row to the next; equal dates are allowed in either
        // order.
        for (int row = 1; row < sorted.rowCount(); row++)
            ASSERT_GE(sorted.index(row - 1, Table::ColumnDate).data(Qt::EditRole).toLongLong(),
                      sorted.index(row, Table::ColumnDate).data(Qt::EditRole).toLongLong());
    }
}

} // namespace
