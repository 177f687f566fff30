/*
 * Runs CoinControlDialog over a real wallet and checks its tree, check marks, sorting, column
 * widths and summary labels. The fixture funds the wallet, makes one payment to get a change
 * output, and Open puts a dialog on top of the models; tests then click or press keys and read the
 * result from the widgets and from the selection. That selection and the pay amounts are static
 * members of CoinControlDialog, so they outlive a dialog and must be emptied around each test. The
 * last test needs no wallet: it sets label texts by hand and tries the copy actions of both
 * dialogs that show them.
 */
#include "fixtureaddress.h"
#include "payingwalletfixture.h"
#include "viewtexts.h"

#include "gui/coincontroldialog.h"
#include "gui/models/dastrelunits.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/walletmodel.h"
#include "gui/sendcoinsdialog.h"

#include "core/sync.h"
#include "core/uisignals.h"
#include "wallet/coincontrol.h"
#include "wallet/wallet.h"

#include <boost/variant/get.hpp>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Col = CoinControlDialog::Column;

// Two outputs of 5 and 3 coins to the wallet's address A ("Alice") and the
// change of a payment of 1 coin from a third output of 2 coins, which comes
// back under A; all confirmed.
class CoinControlDialogTest : public PayingWalletTest {
protected:
    void SetUp() override {
        PayingWalletTest::SetUp();
        // Static state may still hold outputs picked elsewhere in the program, and these would
        // show up in the counts.
        CoinControlDialog::coinControl->SetNull();
        CoinControlDialog::payAmounts.clear();
        hashFunding = Receive({5 * COIN, 3 * COIN, 2 * COIN}, 2);
        addressA = QString::fromStdString(guifixture::AddressOf(scriptWallet));
        {
            LOCK(pwallet->cs_wallet);
            pwallet->SetAddressBookName(DestinationOf(addressA), "Alice");
        }
        options = std::make_unique<OptionsModel>();
        model = std::make_unique<WalletModel>(pwallet.get(), options.get());
        CCoinControl pick;
        // Forces the payment to spend the 2-coin output alone. A free choice of inputs could use
        // up the 5- or 3-coin output, which the tests expect to find unspent.
        pick.Select(COutPoint(hashFunding, 2));
        const WalletModel::SendResult result =
            model->sendToRecipients({{FixtureAddress("b"), "", COIN}}, &pick);
        ASSERT_EQ(WalletModel::SendOk, result.status);
        hashSend = uint256(result.txidHex.toStdString());
        // Puts the payment in a block, so its change is confirmed like the other outputs.
        Mine({others.vScripts[0]}, {*Find(hashSend)});
    }
    void TearDown() override {
        // Taken down from the top: the dialog points to the model, and the model to the options
        // and the wallet, which the base class handles last.
        dialog.reset();
        model.reset();
        options.reset();
        CoinControlDialog::coinControl->SetNull();
        CoinControlDialog::payAmounts.clear();
        PayingWalletTest::TearDown();
    }

    void Open() {
        // The new dialog is built before the assignment deletes an old one, so a test that reopens
        // resets dialog first to avoid having two alive.
        dialog = std::make_unique<CoinControlDialog>();
        dialog->setModel(model.get());
    }
    QTreeWidget* Tree() const { return dialog->findChild<QTreeWidget*>("treeWidget"); }
    QString Label(const char* name) const { return dialog->findChild<QLabel*>(name)->text(); }
    // Looks only among the children of the first group, so it needs tree mode and a filled tree.
    // Outputs of one transaction share a hash: for hashFunding, with two rows, the one shown first
    // is returned. The result is null if no row matches.
    QTreeWidgetItem* Row(const uint256& hash) const {
        QTreeWidgetItem* group = Tree()->topLevelItem(0);
        for (int i = 0; i < group->childCount(); i++)
            if (group->child(i)->text(Col::CoinColumnTxHash) == QString::fromStdString(hash.ToHex()))
                return group->child(i);
        return nullptr;
    }
    // Reads the static selection and not the check marks, so it also works with no dialog open and
    // can be compared with what the tree shows.
    std::vector<COutPoint> Selected() const {
        std::vector<COutPoint> v;
        CoinControlDialog::coinControl->ListSelected(v);
        return v;
    }

    // hashFunding is the transaction with outputs of 5, 3 and 2 coins at index 0, 1 and 2;
    // hashSend is the payment that spent index 2 and returned the change.
    uint256 hashFunding, hashSend;
    QString addressA;
    // Each of these three uses the ones declared before it, so the implicit destruction in reverse
    // order is right as well.
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;
    std::unique_ptr<CoinControlDialog> dialog;
};

TEST_F(CoinControlDialogTest, TreeGroupsChangeUnderThePayingAddressLargestFirst) {
    Open();
    ASSERT_EQ(1, Tree()->topLevelItemCount());
    QTreeWidgetItem* group = Tree()->topLevelItem(0);
    // The group's check column carries the number of outputs beneath it.
    EXPECT_EQ("(3)", group->text(Col::CoinColumnCheck));
    EXPECT_EQ("Alice", group->text(Col::CoinColumnLabel));
    EXPECT_EQ(addressA, group->text(Col::CoinColumnAddress));
    ASSERT_EQ(3, group->childCount());

    int64_t nSum = 0;
    int nChange = 0;
    QStringList keys;
    for (int i = 0; i < group->childCount(); i++) {
        QTreeWidgetItem* row = group->child(i);
        keys << row->text(Col::CoinColumnAmountKey);
        nSum += row->text(Col::CoinColumnAmountKey).trimmed().toLongLong();
        if (row->text(Col::CoinColumnTxHash) == QString::fromStdString(hashSend.ToHex())) {
            nChange++;
            // Change has an address of its own but is grouped under the one that paid, so its row
            // names that origin in the tooltip and shows its own address. The other rows leave
            // both columns blank because the group row already has them.
            EXPECT_EQ("(change)", row->text(Col::CoinColumnLabel));
            EXPECT_EQ(QString("change from Alice (%1)").arg(addressA), row->toolTip(Col::CoinColumnLabel));
            EXPECT_FALSE(row->text(Col::CoinColumnAddress).isEmpty());
        } else {
            EXPECT_EQ("", row->text(Col::CoinColumnLabel));
            EXPECT_EQ("", row->text(Col::CoinColumnAddress));
        }
        // A fixed width, as with the amount key, so that comparing texts can give the order of the
        // numbers.
        EXPECT_EQ(8, row->text(Col::CoinColumnConfirmations).size());
    }
    EXPECT_EQ(1, nChange);
    // The group's key is the sum of its rows, padded with spaces to 15 characters: 5 + 3 coins
    // plus the change, which is at most 1.
    EXPECT_EQ(QString::number(nSum).rightJustified(15, ' '), group->text(Col::CoinColumnAmountKey));
    // Largest first by the padded key.
    QStringList sorted = keys;
    // Text order equals number order only because the keys have the same width; unpadded, "9"
    // would sort above "10".
    std::sort(sorted.begin(), sorted.end(), std::greater<QString>());
    EXPECT_EQ(sorted, keys);
    EXPECT_EQ(5 * COIN, group->child(0)->text(Col::CoinColumnAmountKey).trimmed().toLongLong());
    // isVisibleTo tells whether the label would appear with its dialog, which has not been shown
    // here.
    EXPECT_FALSE(dialog->findChild<QLabel*>("labelLocked")->isVisibleTo(dialog.get()));
}

TEST_F(CoinControlDialogTest, ChecksFollowTheSelectionAndTheLabels) {
    Open();
    QTreeWidgetItem* group = Tree()->topLevelItem(0);
    // Select all, twice.
    QPushButton* selectAll = dialog->findChild<QPushButton*>("pushButtonSelectAll");
    // With nothing checked a click selects all three outputs; with something checked, as at the
    // second click, it clears them.
    selectAll->click();
    EXPECT_EQ(3u, Selected().size());
    EXPECT_EQ("3", Label("labelCoinControlQuantity"));
    selectAll->click();
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ("0", Label("labelCoinControlQuantity"));
    EXPECT_EQ("0", Label("labelCoinControlBytes"));

    // One output with one recipient: the figures reach the labels.
    CoinControlDialog::payAmounts = {COIN};
    // Either funding output would do, so the test later asks the selection which one was picked.
    QTreeWidgetItem* three = Row(hashFunding);
    ASSERT_NE(nullptr, three);
    Tree()->setCurrentItem(Row(hashFunding));
    // Space toggles the current row, as a click on its check box would.
    QTest::keyClick(Tree(), Qt::Key_Space);
    ASSERT_EQ(1u, Selected().size());
    // One of three children is checked, which makes the group's box partial.
    EXPECT_EQ(Qt::PartiallyChecked, group->checkState(Col::CoinColumnCheck));
    const COutPoint picked = Selected()[0];
    const int64_t nValue = Find(picked.hash)->vout[picked.n].nValue;
    EXPECT_EQ(DastrelUnits::formatWithUnit(DastrelUnits::QVL, nValue), Label("labelCoinControlAmount"));
    // The fixture wallet's keys are uncompressed: 180 bytes for the input.
    CPubKey pubkey;
    ASSERT_TRUE(pwallet->GetPubKey(boost::get<CKeyID>(DestinationOf(addressA)), pubkey));
    // 258 is 180 bytes for the input plus 78 for the rest. A compressed public key has 33 bytes in
    // place of 65, which takes off 32 and gives 226.
    EXPECT_EQ(pubkey.IsCompressed() ? "~226" : "~258", Label("labelCoinControlBytes"));
    EXPECT_EQ("no", Label("labelCoinControlLowOutput"));
    EXPECT_TRUE(dialog->findChild<QLabel*>("labelCoinControlChange")->isEnabled());
    QTest::keyClick(Tree(), Qt::Key_Space);
    EXPECT_TRUE(Selected().empty());
    // Picks the output again, since the reopening below needs a selection of one.
    QTest::keyClick(Tree(), Qt::Key_Space);

    // Reopened: checked, and the partial group expanded.
    dialog.reset();
    Open();
    // The former item was deleted with its tree, so the pointer has to be fetched anew.
    group = Tree()->topLevelItem(0);
    EXPECT_EQ(Qt::PartiallyChecked, group->checkState(Col::CoinColumnCheck));
    EXPECT_TRUE(group->isExpanded());

    // Spent meanwhile: the output leaves the selection when the labels run.
    CCoinControl spend;
    spend.Select(picked);
    ASSERT_EQ(WalletModel::SendOk,
              model->sendToRecipients({{FixtureAddress("c"), "", COIN / 2}}, &spend).status);
    CoinControlDialog::updateLabels(model.get(), dialog.get());
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ("0", Label("labelCoinControlQuantity"));

    // Escape closes as accepted.
    dialog->show();
    // QDialog by itself would reject on Escape; here closing must keep what was picked.
    QTest::keyClick(Tree(), Qt::Key_Escape);
    EXPECT_EQ(QDialog::Accepted, dialog->result());
}

TEST_F(CoinControlDialogTest, HeaderSortSequence) {
    Open();
    QHeaderView* header = Tree()->header();
    // Column and direction as a pair, so each step compares both at once.
    auto indicator = [&] {
        return std::make_pair(header->sortIndicatorSection(), header->sortIndicatorOrder());
    };
    EXPECT_EQ(std::make_pair(int(Col::CoinColumnAmount), Qt::DescendingOrder), indicator());
    // A click on the current column flips its direction. A click on another starts with that
    // column's own direction: ascending for the label, descending for date and priority. The check
    // column does not sort, so the indicator stays on the date.
    const struct {
        int section;
        int indicatorSection;
        Qt::SortOrder order;
    } vClicks[] = {
        {Col::CoinColumnAmount, Col::CoinColumnAmount, Qt::AscendingOrder},
        {Col::CoinColumnAmount, Col::CoinColumnAmount, Qt::DescendingOrder},
        {Col::CoinColumnLabel, Col::CoinColumnLabel, Qt::AscendingOrder},
        {Col::CoinColumnDate, Col::CoinColumnDate, Qt::DescendingOrder},
        {Col::CoinColumnCheck, Col::CoinColumnDate, Qt::DescendingOrder},
        {Col::CoinColumnPriority, Col::CoinColumnPriority, Qt::DescendingOrder},
    };
    for (const auto& click : vClicks) {
        SCOPED_TRACE(click.section);
        // Emitting the signal runs the dialog's handler directly, with no need for a shown header
        // or mouse positions.
        Q_EMIT header->sectionClicked(click.section);
        EXPECT_EQ(std::make_pair(click.indicatorSection, click.order), indicator());
    }
    // Ascending amounts by the padded key: smallest first.
    Q_EMIT header->sectionClicked(Col::CoinColumnAmount);
    // Coming from the priority column, the first click sorts amounts descending and this second
    // one turns them to ascending.
    Q_EMIT header->sectionClicked(Col::CoinColumnAmount);
    QTreeWidgetItem* group = Tree()->topLevelItem(0);
    EXPECT_LT(group->child(0)->text(Col::CoinColumnAmountKey).trimmed().toLongLong(),
              group->child(2)->text(Col::CoinColumnAmountKey).trimmed().toLongLong());
}

TEST_F(CoinControlDialogTest, LockedCoinsAreCountedAndListed) {
    {
        LOCK(pwallet->cs_wallet);
        // Locked before Open, so the dialog finds the lock when it first fills its tree.
        pwallet->LockCoin(COutPoint(hashFunding, 0));
    }
    Open();
    QLabel* locked = dialog->findChild<QLabel*>("labelLocked");
    EXPECT_EQ("(1 locked)", locked->text());
    EXPECT_TRUE(locked->isVisibleTo(dialog.get()));
    // Locking does not hide an output: all three rows are still there.
    EXPECT_EQ(3, Tree()->topLevelItem(0)->childCount());
}

// The amount, address, date, confirmations and priority columns show every
// row's text whole, in English and in German, and the dialog grows to show
// the columns (as far as the screen lets it).
TEST_F(CoinControlDialogTest, ColumnsHoldTheirTexts) {
    for (const char* pszLanguage : {"", "de"}) {
        SCOPED_TRACE(*pszLanguage ? pszLanguage : "en");
        // Installed before Open so that the dialog's texts are built in this language, and kept
        // until the dialog is gone at the end of the round.
        const ScopedTranslation translation(QString::fromLatin1(pszLanguage));
        ASSERT_TRUE(translation.IsLoaded());
        Open();
        QTreeWidget* tree = Tree();
        const QHeaderView* header = tree->header();
        int nColumns = 0;
        for (int column = 0; column < tree->columnCount(); column++)
            if (!tree->isColumnHidden(column)) nColumns += header->sectionSize(column);
        const int nScreen = QGuiApplication::primaryScreen()->availableGeometry().width();
        // Columns of 900 pixels on a screen of 800 ask only for a width of 800.
        EXPECT_GE(dialog->width(), std::min(nScreen, nColumns));
        std::vector<QTreeWidgetItem*> vRows;
        for (int i = 0; i < tree->topLevelItemCount(); i++) {
            vRows.push_back(tree->topLevelItem(i));
            // Two levels cover the tree: groups and the outputs below them.
            for (int j = 0; j < tree->topLevelItem(i)->childCount(); j++)
                vRows.push_back(tree->topLevelItem(i)->child(j));
        }
        for (const int column : {Col::CoinColumnAmount, Col::CoinColumnAddress, Col::CoinColumnDate,
                                 Col::CoinColumnConfirmations, Col::CoinColumnPriority}) {
            // Checks the column's title, which can be wider than any cell and changes with the
            // language.
            EXPECT_LE(header->sectionSizeHint(column), header->sectionSize(column)) << column;
            for (QTreeWidgetItem* row : vRows) {
                const QString text = row->text(column);
                // The first column's indentation does not reach these.
                EXPECT_LE(CellTextWidth(tree, text), header->sectionSize(column)) << text.toStdString();
            }
        }
        dialog.reset();
    }
}

// List mode: every output a row of its own with its address and label; an
// immature stake (listed because it is locked) is shown disabled, leaves the
// selection it was in when the dialog opens, and a select-all passes it by.
TEST_F(CoinControlDialogTest, ListModeRowsAndAnImmatureStake) {
    const CWalletTx& stake = history->AddCoinstake(*Find(hashFunding), {CTxOut(6 * COIN, scriptWallet)}, 1);
    // Index 1, because a coinstake begins with an empty marker output and the 6 coins follow it.
    const COutPoint stakeOut(stake.GetHash(), 1);
    {
        LOCK(pwallet->cs_wallet);
        pwallet->LockCoin(stakeOut);
    }
    CoinControlDialog::coinControl->Select(stakeOut);
    CoinControlDialog::coinControl->Select(COutPoint(hashFunding, 0));
    Open();
    // Both outputs were selected before opening; the dialog dropped the immature one and kept the
    // other.
    EXPECT_EQ(std::vector<COutPoint>{COutPoint(hashFunding, 0)}, Selected());

    dialog->findChild<QRadioButton*>("radioListMode")->setChecked(true);
    // The three outputs of the fixture plus the stake. Rows are top-level items in this mode, so
    // Row, which searches a group's children, cannot be used.
    ASSERT_EQ(4, Tree()->topLevelItemCount());
    QTreeWidgetItem* stakeRow = nullptr;
    for (int i = 0; i < Tree()->topLevelItemCount(); i++) {
        QTreeWidgetItem* row = Tree()->topLevelItem(i);
        EXPECT_EQ(0, row->childCount());
        EXPECT_FALSE(row->text(Col::CoinColumnAddress).isEmpty());
        const bool fChange = row->text(Col::CoinColumnTxHash) == QString::fromStdString(hashSend.ToHex());
        EXPECT_EQ(fChange ? "(change)" : "Alice", row->text(Col::CoinColumnLabel));
        if (row->text(Col::CoinColumnTxHash) == QString::fromStdString(stake.GetHash().ToHex()))
            stakeRow = row;
    }
    ASSERT_NE(nullptr, stakeRow);
    EXPECT_FALSE(stakeRow->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(Qt::Unchecked, stakeRow->checkState(Col::CoinColumnCheck));
    EXPECT_EQ(QColor(Qt::red), stakeRow->background(Col::CoinColumnConfirmations).color());

    // Select-all, as the list shows it: every row but the stake.
    QPushButton* selectAll = dialog->findChild<QPushButton*>("pushButtonSelectAll");
    // One output is still selected from before, so the first click clears the selection and the
    // second, starting from none, fills it.
    selectAll->click();
    EXPECT_TRUE(Selected().empty());
    selectAll->click();
    const std::vector<COutPoint> vSelected = Selected();
    EXPECT_EQ(3u, vSelected.size());
    // Counted by outpoint, since three selected outputs alone would not show which of the four was
    // left out.
    EXPECT_EQ(0, std::count(vSelected.begin(), vSelected.end(), stakeOut));
    EXPECT_EQ(Qt::Unchecked, stakeRow->checkState(Col::CoinColumnCheck));
}

} // namespace

// Both dialogs that show the coin-control summary copy each of its labels as
// shown, a figure with a unit without the unit.
TEST(CoinControlLabelCopyTest, SummaryLabelsCopyWhatTheyShowFiguresWithoutTheirUnit) {
    // Only a unit is cut off: "1 000.5 QVL" keeps its inner space and gives "1 000.5", while "very
    // high" also contains a space but must be copied whole.
    const struct {
        const char* name;
        const char* action;
        const char* text;
        const char* copied;
    } vLabels[] = {
        {"labelCoinControlQuantity", "Copy quantity", "3", "3"},
        {"labelCoinControlAmount", "Copy amount", "1 000.5 QVL", "1 000.5"},
        {"labelCoinControlFee", "Copy fee", "0.01 QVL", "0.01"},
        {"labelCoinControlAfterFee", "Copy after fee", "1 000.49 QVL", "1 000.49"},
        {"labelCoinControlBytes", "Copy bytes", "~226", "~226"},
        {"labelCoinControlPriority", "Copy priority", "very high", "very high"},
        {"labelCoinControlLowOutput", "Copy low output", "no", "no"},
        {"labelCoinControlChange", "Copy change", "2 QVL", "2"},
    };
    // The labels and their actions exist from construction, so neither dialog needs a model.
    CoinControlDialog coinControl;
    SendCoinsDialog sendCoins;
    for (QDialog* dialog : {static_cast<QDialog*>(&coinControl), static_cast<QDialog*>(&sendCoins)}) {
        for (const auto& c : vLabels) {
            auto* label = dialog->findChild<QLabel*>(c.name);
            ASSERT_NE(label, nullptr) << c.name;
            // Exactly one action per label, so index 0 below is surely the copy action.
            ASSERT_EQ(label->actions().size(), 1) << c.name;
            EXPECT_EQ(label->actions().at(0)->text(), c.action);
            // Set by hand, so the test depends on the shown text alone and not on any coin
            // selection.
            label->setText(c.text);
            label->actions().at(0)->trigger();
            // The clipboard keeps its last text, but neighbouring rows expect different ones, so
            // an action that copies nothing would be noticed.
            EXPECT_EQ(QApplication::clipboard()->text(), c.copied)
                << dialog->metaObject()->className() << " " << c.name;
        }
    }
}
