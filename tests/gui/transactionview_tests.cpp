/*
 * Tests the wallet's transaction list from the outside: date bounds, filters, ordering, clipboard
 * and label actions, details, column widths and CSV export. Apart from the pure date check, the
 * tests share a fixture that owns options, wallet model and view, with the wallet itself coming
 * from its base class. A test fills the wallet first, then calls Build, then drives the named
 * child widgets as a user would and reads the result back through the table's own model. Rows are
 * identified by record id rather than by position, so checks hold across filtering and sorting.
 * Modal dialogs are answered by a ModalWatcher, which has to exist before the action that opens
 * one.
 */
#include "guifixture.h"
#include "modalwatcher.h"
#include "viewtexts.h"

#include "gui/models/addresstablemodel.h"
#include "gui/models/dastrelunits.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/transactionfilterproxy.h"
#include "gui/models/transactiontablemodel.h"
#include "gui/models/txrecord.h"
#include "gui/models/walletmodel.h"
#include "gui/transactionview.h"

#include "core/base58.h"
#include "core/script/standard.h"
#include "core/sync.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QSignalSpy>
#include <QStringList>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using guifixture::AddressOf;
using Table = TransactionTableModel;

// Dates are compared as ISO text so that a failing check prints something readable. This format
// stops at whole seconds, so a difference in milliseconds would go unnoticed.
std::string Day(const QDateTime& date) {
    return date.toString(Qt::ISODate).toStdString();
}
// Midnight in local time, as no time zone is given to QDateTime.
QDateTime Midnight(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

// The bounds of each date choice for chosen days: the first and last week
// days, the turn of the year and a leap year.
TEST(TransactionViewDates, BoundsOfEachChoice) {
    // These two stand for an open end: a choice without a lower or upper limit is expected to
    // return them unchanged.
    const QDateTime earliest = TransactionFilterProxy::EarliestDate,
                    latest = TransactionFilterProxy::LatestDate;
    // Weeks start on Monday, so Sunday 16 March 2025 still belongs to the week of the 10th. Last
    // month ends at the midnight that opens the current month: on 31 March 2025 it runs from 1
    // February to 1 March, although February has no 31st, and on 1 March 2024 it takes in 29
    // February. The final row uses a number that matches no choice and expects both ends open.
    const struct {
        int choice;
        QDate today;
        QDateTime from, to;
    } cases[] = {
        {TransactionView::DateAll, QDate(2025, 3, 12), earliest, latest},
        {TransactionView::DateToday, QDate(2025, 3, 12), Midnight(2025, 3, 12), latest},
        // Wednesday, Monday and Sunday of one week.
        {TransactionView::DateThisWeek, QDate(2025, 3, 12), Midnight(2025, 3, 10), latest},
        {TransactionView::DateThisWeek, QDate(2025, 3, 10), Midnight(2025, 3, 10), latest},
        {TransactionView::DateThisWeek, QDate(2025, 3, 16), Midnight(2025, 3, 10), latest},
        // A week that began in the old year.
        {TransactionView::DateThisWeek, QDate(2025, 1, 2), Midnight(2024, 12, 30), latest},
        {TransactionView::DateThisMonth, QDate(2025, 3, 31), Midnight(2025, 3, 1), latest},
        {TransactionView::DateLastMonth, QDate(2025, 3, 31), Midnight(2025, 2, 1), Midnight(2025, 3, 1)},
        {TransactionView::DateLastMonth, QDate(2025, 1, 1), Midnight(2024, 12, 1), Midnight(2025, 1, 1)},
        {TransactionView::DateLastMonth, QDate(2024, 3, 1), Midnight(2024, 2, 1), Midnight(2024, 3, 1)},
        {TransactionView::DateThisYear, QDate(2025, 12, 31), Midnight(2025, 1, 1), latest},
        {99, QDate(2025, 3, 12), earliest, latest},
    };
    for (const auto& c : cases) {
        const auto bounds = TransactionView::dateBounds(c.choice, c.today);
        // The choice and the day are printed as well, because a bare pair of dates would not tell
        // which row failed.
        EXPECT_EQ(Day(c.from), Day(bounds.first))
            << c.choice << " " << c.today.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(Day(c.to), Day(bounds.second))
            << c.choice << " " << c.today.toString(Qt::ISODate).toStdString();
    }
}

// Owns the objects a view needs and offers helpers to drive it. SetUp creates only the options;
// the wallet model and the view wait for Build, so that each test can first put its own history
// and labels into the wallet. The helpers that read or click need Build to have run, while Id and
// SetLabel work before it.
class TransactionViewTest : public guifixture::GuiChainWalletTest {
protected:
    void SetUp() override {
        guifixture::GuiChainWalletTest::SetUp();
        options = std::make_unique<OptionsModel>();
    }
    // Goes from user to used: the view was given the wallet model, and the model was given raw
    // pointers to the options and the wallet. The base class comes last because the wallet is its
    // own, and its TearDown runs before this object's members would be destroyed by themselves.
    void TearDown() override {
        view.reset();
        walletModel.reset();
        options.reset();
        guifixture::GuiChainWalletTest::TearDown();
    }

    // After the wallet was filled.
    TransactionView& Build() {
        walletModel = std::make_unique<WalletModel>(pwallet.get(), options.get());
        view = std::make_unique<TransactionView>();
        view->setModel(walletModel.get());
        table = view->findChild<QTableView*>(QStringLiteral("transactionView"));
        return *view;
    }
    // Gives null when no child has both that type and that object name, so a widget renamed in the
    // view shows up here as a null pointer.
    template <typename T> T* Child(const char* pszName) const {
        return view->findChild<T*>(QString::fromLatin1(pszName));
    }

    // The role's values of the shown rows, top down.
    QVariantList Shown(int role) const {
        QVariantList values;
        for (int row = 0; row < table->model()->rowCount(); row++)
            values << table->model()->index(row, 0).data(role);
        return values;
    }
    QStringList ShownIds() const {
        QStringList ids;
        for (const QVariant& value : Shown(Table::RecordIdRole))
            ids << value.toString();
        return ids;
    }
    // Selects the shown row of the id.
    void Select(const QString& id) {
        const int row = ShownIds().indexOf(id);
        ASSERT_GE(row, 0) << id.toStdString();
        table->selectRow(row);
    }
    // The context menu's action of that text, triggered.
    void Trigger(const char* pszText) {
        for (QAction* action : Child<QMenu>("")->actions())
            if (action->text() == QLatin1String(pszText)) return action->trigger();
        ADD_FAILURE() << "no action " << pszText;
    }
    // The user choosing an entry of a box.
    static void Choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }
    static QString Id(const CTransaction& tx, int nLine) {
        return QString::fromStdString(tx.GetHash().ToHex()) +
               QStringLiteral("-%1").arg(nLine, 3, 10, QLatin1Char('0'));
    }
    // Writes to the address book under the wallet lock, which is held until the helper returns. A
    // script without a destination fails the assertion, and no label is set.
    void SetLabel(const CScript& script, const std::string& strLabel) {
        CDestination dest;
        ASSERT_TRUE(DestinationFromScript(script, dest));
        LOCK(pwallet->cs_wallet);
        pwallet->SetAddressBookName(dest, strLabel);
    }

    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> walletModel;
    std::unique_ptr<TransactionView> view;
    // Belongs to the view and is looked up afresh by each Build; it is valid only until that view
    // is reset.
    QTableView* table = nullptr;
};

TEST_F(TransactionViewTest, TableNewestFirst) {
    const CRealHistory made = MakeHistory();
    Build();
    const QStringList ids = ShownIds();
    // Stops the test here if the count is off, because front and mid below rely on seven rows.
    // Rows 4 to 6 are the three outputs of one transaction, with the highest output number on top.
    ASSERT_EQ(7, ids.size());
    // The wallet's coinbase is in the tip block, the received lines the oldest.
    EXPECT_EQ(Id(made.coinbase, 0), ids.front());
    EXPECT_EQ(QStringList({Id(made.received, 2), Id(made.received, 1), Id(made.received, 0)}), ids.mid(4));
    const QStringList titles = {"", "Date", "Type", "Address", "Amount"};
    // Starts at 1, so the header of column 0 is not checked and the empty first title only keeps
    // the indexes aligned.
    for (int column = 1; column < 5; column++)
        EXPECT_EQ(titles[column], table->model()->headerData(column, Qt::Horizontal).toString());
}

// Each kind entry shows exactly the lines of its kinds.
TEST_F(TransactionViewTest, KindEntries) {
    MakeHistory();
    history->AddMixed(12, 4);
    Build();
    // Taken before any entry is chosen, so it holds the kinds of the full list. The expected
    // counts are worked out from it rather than written down, and so follow the history if that
    // grows.
    const QVariantList allKinds = Shown(Table::TxKindRole);
    auto* box = Child<QComboBox>("typeWidget");
    const struct {
        const char* pszText;
        QSet<int> kinds;
    } entries[] = {
        {"All", {0, 1, 2, 3, 4, 5, 6}},
        {"Received with", {TxRecord::KindReceivedWithAddress, TxRecord::KindReceivedNoAddress}},
        {"Sent to", {TxRecord::KindSentToAddress, TxRecord::KindSentNoAddress}},
        {"To yourself", {TxRecord::KindToSelf}},
        {"Generated", {TxRecord::KindGenerated}},
        {"Other", {TxRecord::KindOther}},
    };
    // Has to be fatal, as the loop indexes entries by the box's own count.
    ASSERT_EQ(static_cast<int>(std::size(entries)), box->count());
    for (int i = 0; i < box->count(); i++) {
        EXPECT_EQ(entries[i].pszText, box->itemText(i).toStdString());
        Choose(box, i);
        int nExpected = 0;
        for (const QVariant& kind : allKinds)
            nExpected += entries[i].kinds.contains(kind.toInt());
        // Guards against an empty proof: if the history had no line of these kinds, an entry
        // showing nothing would pass the checks below.
        EXPECT_GT(nExpected, 0) << entries[i].pszText;
        const QVariantList shown = Shown(Table::TxKindRole);
        // The count and the membership check work together. The count alone would accept the wrong
        // lines, and membership alone would accept missing ones.
        EXPECT_EQ(nExpected, shown.size()) << entries[i].pszText;
        for (const QVariant& kind : shown)
            EXPECT_TRUE(entries[i].kinds.contains(kind.toInt())) << entries[i].pszText << " " << kind.toInt();
    }
}

// "Range..." shows the bar and takes both of its days whole: a range of one
// day holds the line at midnight after it, as both bounds are inclusive.
TEST_F(TransactionViewTest, DateRangeBar) {
    MineMany(3, others.vScripts[0]);
    // One second before the day, a time within it, the midnight that ends it, and one second after
    // that. With 1 May in both fields the range runs from 1 May 00:00:00 to 2 May 00:00:00, so the
    // second and third line stay and the first and fourth drop out.
    const QDateTime times[] = {QDateTime(QDate(2025, 4, 30), QTime(23, 59, 59)),
                               QDateTime(QDate(2025, 5, 1), QTime(10, 0)), Midnight(2025, 5, 2),
                               QDateTime(QDate(2025, 5, 2), QTime(0, 0, 1))};
    QStringList ids;
    for (const QDateTime& time : times) {
        const CWalletTx& wtx =
            history->Add(history->NewTx({history->ForeignOutPoint()}, {CTxOut(COIN, history->OwnScript(0))}),
                         1, static_cast<unsigned int>(time.toSecsSinceEpoch()));
        ids << Id(wtx, 0);
    }
    Build();
    auto* bar = Child<QFrame>("dateRangeWidget");
    EXPECT_TRUE(bar->isHidden());
    auto* box = Child<QComboBox>("dateWidget");
    ASSERT_EQ("Range...", box->itemText(TransactionView::DateRange).toStdString());
    Choose(box, TransactionView::DateRange);
    EXPECT_FALSE(bar->isHidden());
    Child<QDateTimeEdit>("dateFrom")->setDate(QDate(2025, 5, 1));
    Child<QDateTimeEdit>("dateTo")->setDate(QDate(2025, 5, 1));
    QStringList shown = ShownIds();
    // Both lists are sorted because only the set of lines matters here, not their order in the
    // table.
    shown.sort();
    QStringList expected = {ids[1], ids[2]};
    expected.sort();
    EXPECT_EQ(expected, shown);

    Choose(box, TransactionView::DateAll);
    EXPECT_TRUE(bar->isHidden());
    // Leaving the range has to lift its bounds too, not only hide the bar, so all four lines
    // return.
    EXPECT_EQ(4, ShownIds().size());
}

// The text and the smallest amount as typed, the amount in the display unit;
// a text that is not an amount shows every line.
TEST_F(TransactionViewTest, SearchTextAndMinimumAmount) {
    const CRealHistory made = MakeHistory();
    SetLabel(made.received.vout[1].scriptPubKey, "gift");
    history->AddReceived(COIN, 2);
    Build();
    const int nAll = ShownIds().size();

    auto* search = Child<QLineEdit>("addressWidget");
    // Typed in capitals against the label "gift" to show that the search ignores case and matches
    // part of a label.
    QTest::keyClicks(search, "GIF");
    EXPECT_EQ(QStringList({Id(made.received, 1)}), ShownIds());
    search->clear();
    EXPECT_EQ(nAll, ShownIds().size());

    auto* amount = Child<QLineEdit>("amountWidget");
    // Sent key by key, so the next check also proves that the field accepts each character of a
    // decimal amount.
    QTest::keyClicks(amount, "1.5");
    EXPECT_EQ("1.5", amount->text().toStdString());
    const QVariantList amounts = Shown(Table::NetAmountRole);
    // Some line must have been dropped, otherwise the loop below would also pass with a filter
    // that does nothing.
    EXPECT_LT(amounts.size(), nAll);
    // The sign is removed because sent lines carry negative amounts; the limit of 1.5 coins
    // applies to the size of the amount.
    for (const QVariant& value : amounts)
        EXPECT_GE(std::abs(value.toLongLong()), 3 * COIN / 2);
    // Whole coins are the unit; in milli-coins the same text is far less.
    options->setData(options->index(OptionsModel::OptDisplayUnit), DastrelUnits::mQVL);
    // The same number with another digit: QLineEdit emits textChanged only when the text really
    // differs. In milli-coins it means 0.0015 coins, which every line in this history reaches.
    amount->setText("1.50");
    EXPECT_EQ(nAll, ShownIds().size());
    options->setData(options->index(OptionsModel::OptDisplayUnit), DastrelUnits::QVL);
    amount->setText("1.5");
    EXPECT_EQ(amounts.size(), ShownIds().size());
    // Set directly instead of typed, so the malformed text gets into the field as a whole. It has
    // to lift the limit, not keep the previous 1.5.
    amount->setText("1.5.");
    EXPECT_EQ(nAll, ShownIds().size());
    amount->clear();
    EXPECT_EQ(nAll, ShownIds().size());
}

TEST_F(TransactionViewTest, CopyActions) {
    const CRealHistory made = MakeHistory();
    SetLabel(made.received.vout[1].scriptPubKey, "gift");
    Build();
    Select(Id(made.received, 1));
    const struct {
        const char* pszAction;
        std::string strCopied;
    } cases[] = {
        {"Copy transaction ID", made.received.GetHash().ToHex() + "-001"},
        {"Copy address", AddressOf(made.received.vout[1].scriptPubKey)},
        {"Copy label", "gift"},
        {"Copy amount", "7.00"},
    };
    for (const auto& c : cases) {
        // Emptied before each action, so that a text left by the previous one cannot satisfy the
        // check.
        QApplication::clipboard()->clear();
        Trigger(c.pszAction);
        EXPECT_EQ(c.strCopied, QApplication::clipboard()->text().toStdString()) << c.pszAction;
    }
}

// "Edit label" opens the address dialog that fits the line's address.
TEST_F(TransactionViewTest, EditLabelOpensTheFittingDialog) {
    const CRealHistory made = MakeHistory();
    SetLabel(made.received.vout[1].scriptPubKey, "gift");
    // Pays a foreign address that has no label, which is the case for a new address book entry;
    // the landlord's labelled address below is the case for editing one.
    const CWalletTx& wtxOutsider = history->AddSent(Wtx(made.received.GetHash()), COIN, COIN / 10, 1);
    const CScript scriptLandlord = history::CHistoryMaker::ForeignScript("landlord");
    const CWalletTx& wtxRent = history->Add(
        history->NewTx({COutPoint(made.sentWithChange.GetHash(), 1)}, {CTxOut(COIN, scriptLandlord)}), 1);
    SetLabel(scriptLandlord, "rent");
    Build();

    ModalWatcher watcher;
    QString strTitle, strLabel, strAddress;
    // Runs while the dialog is open, which is the only time its fields can be read. Rejecting
    // closes it without accepting anything, so the address book stays the same for the next case.
    watcher.otherModal = [&](QWidget* modal) {
        strTitle = modal->windowTitle();
        strLabel = modal->findChild<QLineEdit*>(QStringLiteral("labelEdit"))->text();
        strAddress = modal->findChild<QLineEdit*>(QStringLiteral("addressEdit"))->text();
        static_cast<QDialog*>(modal)->reject();
    };
    const struct {
        QString id;
        const char *pszTitle, *pszLabel;
        std::string strAddress;
    } cases[] = {
        {Id(wtxOutsider, 0), "New sending address", "", AddressOf(history::CHistoryMaker::ForeignScript())},
        {Id(made.received, 1), "Edit receiving address", "gift",
         AddressOf(made.received.vout[1].scriptPubKey)},
        {Id(wtxRent, 0), "Edit sending address", "rent", AddressOf(scriptLandlord)},
    };
    for (const auto& c : cases) {
        // Cleared in each round: if no dialog opened, the title would stay empty and the check
        // would fail instead of seeing the previous title.
        strTitle.clear();
        Select(c.id);
        Trigger("Edit label");
        EXPECT_EQ(c.pszTitle, strTitle.toStdString());
        EXPECT_EQ(c.pszLabel, strLabel.toStdString());
        EXPECT_EQ(c.strAddress, strAddress.toStdString());
    }
    // A line without an address opens nothing.
    strTitle.clear();
    Select(Id(made.toSelf, 0));
    Trigger("Edit label");
    EXPECT_TRUE(strTitle.isEmpty());
}

TEST_F(TransactionViewTest, DetailsDoubleClickAndFocus) {
    const CRealHistory made = MakeHistory();
    Build();
    ModalWatcher watcher;
    QString strPage;
    watcher.otherModal = [&](QWidget* modal) {
        strPage = modal->findChild<QTextEdit*>(QStringLiteral("detailText"))->toPlainText();
        static_cast<QDialog*>(modal)->reject();
    };
    // Nothing selected: nothing opens.
    Trigger("Show transaction details");
    EXPECT_TRUE(strPage.isEmpty());
    Select(Id(made.sentWithChange, 0));
    Trigger("Show transaction details");
    EXPECT_NE(std::string::npos, strPage.toStdString().find(made.sentWithChange.GetHash().ToHex()));

    // A row of the table made current from outside, as the overview's click does.
    const Table* source = walletModel->getTransactionTableModel();
    QModelIndex sourceIndex;
    for (int row = 0; row < source->rowCount(); row++)
        if (source->index(row, 0).data(Table::RecordIdRole).toString() == Id(made.mixed, 0))
            sourceIndex = source->index(row, 0);
    ASSERT_TRUE(sourceIndex.isValid());
    view->focusTransaction(sourceIndex);
    EXPECT_EQ(Id(made.mixed, 0), table->currentIndex().data(Table::RecordIdRole).toString());

    QSignalSpy doubleClicked(view.get(), &TransactionView::doubleClicked);
    view->show();
    // The window must be on screen before the cell's rectangle is used, as the mouse events need a
    // table that has been laid out. They go to the viewport, which is the widget that receives
    // clicks in an item view.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const QRect rect = table->visualRect(table->model()->index(1, 3));
    // A double click begins as a click.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_EQ(1, doubleClicked.count());
    EXPECT_EQ(1, doubleClicked[0][0].value<QModelIndex>().row());
}

// The date, type and amount columns show every line's text whole, in
// English and in German, and the amounts again after the display unit
// changed to one with more digits.
TEST_F(TransactionViewTest, DateTypeAndAmountColumnsHoldTheirTexts) {
    MakeHistory();
    // Looks up the table at each call, so it can be used again after a rebuild. The row count
    // check keeps the loops from passing on an almost empty table, and its assertion leaves only
    // the lambda. The header's size hint covers the column title, the second check the text of
    // each cell.
    const auto fits = [this](const char* pszWhat) {
        SCOPED_TRACE(pszWhat);
        const QHeaderView* header = table->horizontalHeader();
        ASSERT_GT(table->model()->rowCount(), 4);
        for (const int column : {Table::ColumnDate, Table::ColumnType, Table::ColumnAmount}) {
            EXPECT_LE(header->sectionSizeHint(column), header->sectionSize(column)) << column;
            for (int row = 0; row < table->model()->rowCount(); row++) {
                const QString text = table->model()->index(row, column).data().toString();
                EXPECT_LE(CellTextWidth(table, text), header->sectionSize(column)) << text.toStdString();
            }
        }
    };
    for (const char* pszLanguage : {"", "de"}) {
        // Installed before the view is built and kept for the rest of the round, so the view's
        // texts are made in this language.
        const ScopedTranslation translation(QString::fromLatin1(pszLanguage));
        ASSERT_TRUE(translation.IsLoaded());
        // Removes the view of the previous round before Build replaces the wallet model it was
        // using.
        view.reset();
        Build();
        fits(*pszLanguage ? pszLanguage : "en");
        // Changed while the view is alive, so the amount column has to adapt to the longer texts
        // without a rebuild.
        ASSERT_TRUE(options->setData(options->index(OptionsModel::OptDisplayUnit, 0), DastrelUnits::uQVL));
        fits("in uQVL");
        // The options outlive the round, so the unit is set back; otherwise the German round would
        // start in uQVL.
        ASSERT_TRUE(options->setData(options->index(OptionsModel::OptDisplayUnit, 0), DastrelUnits::QVL));
    }
}

// The export holds the lines the filters let through; a history without
// lines exports the header alone; a file that cannot be written is reported.
TEST_F(TransactionViewTest, Export) {
    const QString header =
        QStringLiteral("\"Confirmed\",\"Date\",\"Type\",\"Label\",\"Address\",\"Amount\",\"ID\"");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Text mode turns platform line ends into plain newlines, and skipping empty parts drops the
    // one after the last record, so the list holds just the header and the records.
    const auto readBack = [](const QString& name) {
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    {
        Build();
        ModalWatcher watcher;
        watcher.strSaveFileName = dir.filePath(QStringLiteral("empty.csv"));
        view->exportClicked();
        EXPECT_EQ(QStringList({header}), readBack(watcher.strSaveFileName));
        // The view and its model are dropped before the wallet is filled, view first, because
        // Build is meant to start from a finished history. The inner block also ends the first
        // watcher, so the second one counts its dialogs from zero.
        view.reset();
        walletModel.reset();
    }

    const CRealHistory made = MakeHistory();
    const CWalletTx& wtxSecond = history->AddSent(Wtx(made.received.GetHash()), COIN, COIN / 10, 1);
    Build();
    Choose(Child<QComboBox>("typeWidget"), 2); // "Sent to"
    ModalWatcher watcher;
    // The filter's suffix is added.
    watcher.strSaveFileName = dir.filePath(QStringLiteral("sent"));
    view->exportClicked();
    const QStringList lines = readBack(dir.filePath(QStringLiteral("sent.csv")));
    // The header and two sent lines, the newer one first.
    ASSERT_EQ(3, lines.size());
    EXPECT_EQ(header, lines[0]);
    const QString outsider = QString::fromStdString(AddressOf(history::CHistoryMaker::ForeignScript()));
    // The amount is the net change of the wallet with its sign: 1 coin sent and 0.10 on top give
    // -1.10. The empty field is the label, which this address does not have. The date comes from
    // row 0 of the table, the same line as the first record.
    EXPECT_EQ(QStringLiteral("\"true\",\"%1\",\"Sent to\",\"\",\"%2\",\"-1.10\",\"%3\"")
                  .arg(table->model()->index(0, 0).data(Table::DateTimeRole).toString(), outsider,
                       Id(wtxSecond, 0)),
              lines[1]);
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(",\"%1\"").arg(Id(made.sentWithChange, 0))))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral(",\"Sent to\","))) << lines[2].toStdString();
    EXPECT_TRUE(watcher.vBoxes.empty());

    // Cancelled: nothing written, nothing said.
    watcher.strSaveFileName.clear();
    view->exportClicked();
    EXPECT_EQ(2, watcher.nFileDialogs);
    EXPECT_TRUE(watcher.vBoxes.empty());

    // A folder that does not exist.
    watcher.strSaveFileName = dir.filePath(QStringLiteral("missing/sent.csv"));
    view->exportClicked();
    // The folder is never created, so opening the file fails. This is the first box of the
    // watcher, as neither the successful nor the cancelled export left one.
    ASSERT_EQ(1u, watcher.vBoxes.size());
    EXPECT_EQ("Error exporting", watcher.vBoxes[0].title.toStdString());
    EXPECT_EQ(QStringLiteral("Could not write to file %1.").arg(watcher.strSaveFileName),
              watcher.vBoxes[0].text);
    EXPECT_EQ(QMessageBox::Critical, watcher.vBoxes[0].icon);
}

} // namespace
