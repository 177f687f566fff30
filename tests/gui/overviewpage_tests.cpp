/*
 * Tests the wallet's overview page at three levels: the bare page fed through its setters, the row
 * delegate on a hand-built item, and the page over a real wallet on a mined chain. Widgets are
 * looked up by object name, so the checks read what the page displays. Drawing is judged by pixel
 * colours in an image for geometry, and by a CPaintRecorder for exact texts and pen colours. The
 * wallet tests share a fixture that builds options, wallet model and page in that order and drops
 * them in reverse; a new transaction is announced with Notify and then awaited, as the list may
 * follow later.
 */
#include "guifixture.h"
#include "paintrecorder.h"

#include "gui/models/clientmodel.h"
#include "gui/models/dastrelunits.h"
#include "gui/models/guiutil.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/transactiontablemodel.h"
#include "gui/models/walletmodel.h"
#include "gui/overviewpage.h"

#include "chain/syncstate.h"

#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Amounts are whole numbers of the smallest unit; this many of them print as 1.00 QVL.
constexpr qint64 COIN = 100000000;

// The name must match the label's object name in the page: findChild gives null for an unknown
// one, and the result is dereferenced unchecked, so a renamed label crashes the test instead of
// failing a check.
QString Text(const OverviewPage& page, const char* pszName) {
    return page.findChild<QLabel*>(QString::fromLatin1(pszName))->text();
}
// isHidden reads the widget's own flag and so works on a page that was never shown; isVisible
// would be false for its children until the page itself is on screen.
bool Hidden(const OverviewPage& page, const char* pszName) {
    return page.findChild<QWidget*>(QString::fromLatin1(pszName))->isHidden();
}

class OverviewPageTest : public guifixture::GuiTest {};

TEST_F(OverviewPageTest, BalancesAndTheirTotal) {
    OverviewPage page;
    // Before the first setBalance the labels hold a plain "0 QVL"; a zero that went through the
    // formatter reads "0.00 QVL", as in the cases below.
    for (const char* pszLabel :
         {"labelBalance", "labelStake", "labelUnconfirmed", "labelImmature", "labelTotal"})
        EXPECT_EQ("0 QVL", Text(page, pszLabel).toStdString()) << pszLabel;

    // The total is the sum of the four amounts, signs included: in the last case -1 + 0 + 1234567
    // + 0 gives 1 234 566.00. At least two decimals are shown, and more only when needed, as with
    // the single smallest unit in 2.00000001.
    const struct {
        qint64 nBalance, nStake, nUnconfirmed, nImmature;
        const char *pszBalance, *pszStake, *pszUnconfirmed, *pszImmature, *pszTotal;
    } cases[] = {
        {COIN, 0, COIN / 2, 0, "1.00 QVL", "0.00 QVL", "0.50 QVL", "0.00 QVL", "1.50 QVL"},
        {COIN, 3 * COIN, 0, 2 * COIN + 1, "1.00 QVL", "3.00 QVL", "0.00 QVL", "2.00000001 QVL",
         "6.00000001 QVL"},
        {-COIN, 0, 1234567 * COIN, 0, "-1.00 QVL", "0.00 QVL", "1 234 567.00 QVL", "0.00 QVL",
         "1 234 566.00 QVL"},
    };
    // The same page serves the cases in turn, so the immature pair has to go from hidden to shown
    // and back to hidden, which a fresh page for each case would not test.
    for (const auto& c : cases) {
        page.setBalance(c.nBalance, c.nStake, c.nUnconfirmed, c.nImmature);
        EXPECT_EQ(c.pszBalance, Text(page, "labelBalance").toStdString());
        EXPECT_EQ(c.pszStake, Text(page, "labelStake").toStdString());
        EXPECT_EQ(c.pszUnconfirmed, Text(page, "labelUnconfirmed").toStdString());
        EXPECT_EQ(c.pszImmature, Text(page, "labelImmature").toStdString());
        EXPECT_EQ(c.pszTotal, Text(page, "labelTotal").toStdString());
        // The immature pair only while there is something immature.
        EXPECT_EQ(c.nImmature == 0, Hidden(page, "labelImmature")) << c.pszTotal;
        EXPECT_EQ(c.nImmature == 0, Hidden(page, "labelImmatureText")) << c.pszTotal;
    }
}

TEST_F(OverviewPageTest, AlertBannerAndSyncMarks) {
    OverviewPage page;
    EXPECT_TRUE(Hidden(page, "labelAlerts"));
    page.updateAlerts("Upgrade now");
    EXPECT_FALSE(Hidden(page, "labelAlerts"));
    EXPECT_EQ("Upgrade now", Text(page, "labelAlerts").toStdString());
    page.updateAlerts("");
    EXPECT_TRUE(Hidden(page, "labelAlerts"));
    // Leaves a stale text in the banner, so that the check after setClientModel passes only if the
    // model's warning replaces it.
    page.updateAlerts("Something else");

    // The client model's warnings at once, and its later changes.
    std::string strAlert = "Upgrade now";
    // The query holds strAlert by reference, so changing the string later changes the answer. With
    // an empty string it leaves both outputs untouched, which means no alert.
    SetAlertWarningQuery([&strAlert](int& nPriority, std::string& strStatusBar) {
        if (strAlert.empty()) return;
        nPriority = 5000;
        strStatusBar = strAlert;
    });
    // The query is global and refers to a local string, so it must be gone before that string is.
    // This guard is declared after strAlert and is therefore destroyed first, however the test
    // ends.
    struct CUnplug {
        ~CUnplug() { SetAlertWarningQuery(nullptr); }
    } unplug;
    ClientModel client(nullptr);
    page.setClientModel(&client);
    EXPECT_EQ("Upgrade now", Text(page, "labelAlerts").toStdString());
    EXPECT_FALSE(Hidden(page, "labelAlerts"));
    // Clearing the string alone tells the page nothing; the signal on the next line carries the
    // now empty warnings to it.
    strAlert.clear();
    Q_EMIT client.alertsChanged(client.getStatusBarWarnings());
    EXPECT_TRUE(Hidden(page, "labelAlerts"));

    for (const char* pszMark : {"labelWalletStatus", "labelTransactionsStatus"}) {
        EXPECT_EQ("(out of sync)", Text(page, pszMark).toStdString());
        EXPECT_FALSE(Hidden(page, pszMark)) << pszMark;
    }
    page.setSyncWarningVisible(false);
    EXPECT_TRUE(Hidden(page, "labelWalletStatus"));
    EXPECT_TRUE(Hidden(page, "labelTransactionsStatus"));
    page.setSyncWarningVisible(true);
    EXPECT_FALSE(Hidden(page, "labelWalletStatus"));
}

// One row of the recent list drawn in a picture: the icon in the 64-pixel
// square, the date (the palette's text colour) and the amount (red, as it is
// negative) on the line from 6 to 31, the address (its own colour) on the line
// from 32 to 57, both text lines from x = 72.
TEST_F(OverviewPageTest, DelegateGeometry) {
    QStandardItemModel model;
    auto* item = new QStandardItem;
    QPixmap icon(64, 64);
    // Icon, date, amount and address get four clearly different colours, so that a pixel's colour
    // alone tells which part of the row drew it.
    icon.fill(Qt::magenta);
    item->setData(QIcon(icon), Qt::DecorationRole);
    item->setData(QStringLiteral("Qj7rWuTestAddress"), Qt::DisplayRole);
    item->setData(QColor(0, 160, 0), Qt::ForegroundRole);
    item->setData(QDateTime(QDate(2025, 3, 4), QTime(12, 30)), TransactionTableModel::DateTimeRole);
    item->setData(-12 * COIN, TransactionTableModel::NetAmountRole);
    // A row that counts for the balance is drawn without brackets and keeps the red of a negative
    // amount.
    item->setData(true, TransactionTableModel::CountsForBalanceRole);
    model.appendRow(item);

    const int nWidth = 400;
    QImage image(nWidth, 64, QImage::Format_RGB32);
    image.fill(Qt::white);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, nWidth, 64);
    option.palette.setColor(QPalette::Text, QColor(0, 0, 255));
    TxViewDelegate delegate;
    // The hint stays 64 wide although the row is 400 wide.
    EXPECT_EQ(QSize(64, 64), delegate.sizeHint(option, model.index(0, 0)));
    {
        // The inner scope ends the painter before the image's pixels are read.
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(0, 0));
    }

    enum Colour { White, Magenta, Blue, Red, Green, Other };
    // Glyph edges are blended with the white background, so the tests compare channels instead of
    // exact values. A margin of 60 out of 255 for blue and red, and 40 out of 160 for the darker
    // green, both ask for about a quarter of the text colour; half-covered blue, about (128, 128,
    // 255), still counts as Blue. Fainter edges fall into Other, whose bounds are not checked.
    const auto classify = [](QRgb rgb) {
        const int r = qRed(rgb), g = qGreen(rgb), b = qBlue(rgb);
        if (r > 240 && g > 240 && b > 240) return White;
        if (r > 200 && b > 200 && g < 60) return Magenta;
        if (b > r + 60 && b > g + 60) return Blue;
        if (r > g + 60 && r > b + 60) return Red;
        if (g > r + 40 && g > b + 40) return Green;
        return Other;
    };
    // Starts as an empty box, so the first pixel of a colour sets all four sides. A colour that
    // never appears keeps 1 << 20 and -1: the line checks would let that pass, but nLeft <= 76
    // fails for the date and address, and nRight >= 395 for the amount.
    struct Bounds {
        int nLeft = 1 << 20, nRight = -1, nTop = 1 << 20, nBottom = -1;
    } bounds[Other + 1];
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++) {
            Bounds& b = bounds[classify(image.pixel(x, y))];
            b.nLeft = std::min(b.nLeft, x);
            b.nRight = std::max(b.nRight, x);
            b.nTop = std::min(b.nTop, y);
            b.nBottom = std::max(b.nBottom, y);
        }
    // Bounds are inclusive, so 0 to 63 is the full 64 pixels of the icon.
    EXPECT_EQ(0, bounds[Magenta].nLeft);
    EXPECT_EQ(63, bounds[Magenta].nRight);
    EXPECT_EQ(63, bounds[Magenta].nBottom);
    for (Colour colour : {Blue, Red}) {
        EXPECT_GE(bounds[colour].nTop, 6) << colour;
        EXPECT_LE(bounds[colour].nBottom, 31) << colour;
    }
    EXPECT_GE(bounds[Green].nTop, 32);
    EXPECT_LE(bounds[Green].nBottom, 57);
    // Left-aligned from 72 (a glyph may start a pixel or two inside its box).
    EXPECT_GE(bounds[Blue].nLeft, 72);
    EXPECT_LE(bounds[Blue].nLeft, 76);
    EXPECT_GE(bounds[Green].nLeft, 72);
    EXPECT_LE(bounds[Green].nLeft, 76);
    // The amount right-aligned.
    EXPECT_GE(bounds[Red].nRight, nWidth - 5);
    // Date and amount share a line, so the amount must begin to the right of where the date ends.
    EXPECT_GT(bounds[Red].nLeft, bounds[Blue].nRight);
    // Nothing between the icon and the text column.
    for (int y = 0; y < image.height(); y++)
        for (int x = 64; x < 72; x++)
            ASSERT_EQ(White, classify(image.pixel(x, y))) << x << "," << y;
}

// The page over a real wallet on a chain: five received payments, of which
// the list shows the newest three.
class OverviewWalletTest : public guifixture::GuiChainWalletTest {
protected:
    void SetUp() override {
        guifixture::GuiChainWalletTest::SetUp();
        // The blocks come first, as the deepest payment below is placed 7 - 1 = 6 blocks deep.
        MineMany(6, others.vScripts[0]);
        // 1 coin six blocks deep, ..., 5 coins two deep: newer are shallower.
        for (int n = 1; n <= 5; n++)
            vHashes.push_back(history->AddReceived(n * COIN, 7 - n).GetHash());
        // The wallet model is given raw pointers to the wallet and the options, so the options
        // must exist before it and outlive it.
        options = std::make_unique<OptionsModel>();
        walletModel = std::make_unique<WalletModel>(pwallet.get(), options.get());
        page = std::make_unique<OverviewPage>();
        page->setModel(walletModel.get());
        list = page->findChild<QListView*>(QStringLiteral("listTransactions"));
    }
    void TearDown() override {
        // Users go before what they use: the page before the model, the model before its options,
        // and the wallet last, in the base class.
        page.reset();
        walletModel.reset();
        options.reset();
        guifixture::GuiChainWalletTest::TearDown();
    }

    // The net amounts of the list's rows, top down.
    std::vector<qint64> Shown() const {
        // Reads the model the list view has, not the full transaction table, so order and row
        // limit are those on display. It needs a list with a model, which setModel(nullptr) takes
        // away.
        std::vector<qint64> v;
        const QAbstractItemModel* model = list->model();
        for (int row = 0; row < model->rowCount(); row++)
            v.push_back(model->index(row, list->modelColumn())
                            .data(TransactionTableModel::NetAmountRole)
                            .toLongLong());
        return v;
    }
    // Hands the model a new transaction's hash as hex text. The list need not have changed when
    // this returns, so callers wait with qWaitFor.
    void Notify(const uint256& hash) {
        walletModel->updateTransaction(QString::fromStdString(hash.ToHex()), CT_NEW);
    }
    // The delegate's drawing of a row of the list.
    void PaintRow(CPaintRecorder& recorder, int row) const {
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, recorder.width(), 64);
        // A fixed black lets the tests compare pen colours exactly, whatever palette the platform
        // has.
        option.palette.setColor(QPalette::Text, Qt::black);
        QPainter painter(&recorder);
        list->itemDelegate()->paint(&painter, option, list->model()->index(row, list->modelColumn()));
    }

    // The payment of n coins sits at n - 1, so vHashes[4] is the one of 5 coins.
    std::vector<uint256> vHashes;
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> walletModel;
    std::unique_ptr<OverviewPage> page;
    // Belongs to the page and dangles once the page is reset.
    QListView* list = nullptr;
};

TEST_F(OverviewWalletTest, NewestThreeLinesFollowTheWallet) {
    EXPECT_EQ(TransactionTableModel::ColumnAddress, list->modelColumn());
    EXPECT_EQ(std::vector<qint64>({5 * COIN, 4 * COIN, 3 * COIN}), Shown());

    // A payment still in the memory pool is the newest; the oldest shown goes.
    Notify(history->AddReceived(9 * COIN, 0).GetHash());
    // qWaitFor runs the event loop until the condition holds, for up to 60000 ms; it returns early
    // on success.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Shown().front() == 9 * COIN; }, 60000));
    EXPECT_EQ(std::vector<qint64>({9 * COIN, 5 * COIN, 4 * COIN}), Shown());

    // Unconfirmed: grey and in brackets; the date in the text colour; the
    // address in the table's colour for it.
    {
        CPaintRecorder recorder(400, 64);
        PaintRow(recorder, 0);
        const CPaintRecorder::CText* amount = recorder.Find("[+9.00 QVL]");
        ASSERT_NE(nullptr, amount);
        EXPECT_EQ(QColor(128, 128, 128), amount->colour);
        const QModelIndex index = list->model()->index(0, list->modelColumn());
        // Formatted by the same helper as the expected text, so the check does not depend on
        // locale or time zone.
        const CPaintRecorder::CText* date = recorder.Find(
            GUIUtil::formatDateTime(index.data(TransactionTableModel::DateTimeRole).toDateTime()));
        ASSERT_NE(nullptr, date);
        EXPECT_EQ(QColor(Qt::black), date->colour);
        const CPaintRecorder::CText* address = recorder.Find(index.data(Qt::DisplayRole).toString());
        ASSERT_NE(nullptr, address);
        EXPECT_EQ(index.data(Qt::ForegroundRole).value<QColor>(), address->colour);
        // The icon is the only picture in a row.
        EXPECT_EQ(1, recorder.Pictures());
    }
    // Confirmed: plain, in the text colour.
    {
        CPaintRecorder recorder(400, 64);
        PaintRow(recorder, 1);
        const CPaintRecorder::CText* amount = recorder.Find("+5.00 QVL");
        ASSERT_NE(nullptr, amount);
        EXPECT_EQ(QColor(Qt::black), amount->colour);
    }

    // An outgoing payment, received later than the other unconfirmed one:
    // red, with its minus sign.
    CWalletTx& wtxSent = history->AddSent(Wtx(vHashes[4]), 2 * COIN, COIN / 10, 0);
    {
        LOCK(pwallet->cs_wallet);
        // Moves the payment 100 seconds past the other unconfirmed one so that it sorts first.
        // This happens before Notify, so the model meets the transaction with its final time.
        wtxSent.nTimeReceived += 100;
    }
    Notify(wtxSent.GetHash());
    // The size is tested before front(), which is undefined on an empty vector, and the wait goes
    // on until three rows are back.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Shown().size() == 3 && Shown().front() < 0; }, 60000));
    CPaintRecorder recorder(400, 64);
    PaintRow(recorder, 0);
    // Unconfirmed as well, so in brackets.
    ASSERT_FALSE(list->model()->index(0, 0).data(TransactionTableModel::CountsForBalanceRole).toBool());
    // The net amount includes the fee: 2.00 sent and COIN / 10 on top make -2.10.
    const CPaintRecorder::CText* amount = recorder.Find("[-2.10 QVL]");
    ASSERT_NE(nullptr, amount);
    EXPECT_EQ(QColor(255, 0, 0), amount->colour);
}

TEST_F(OverviewWalletTest, DisplayUnitSwitch) {
    const qint64 nBalance = walletModel->getBalance();
    // A zero balance would make the next comparison prove little.
    ASSERT_GT(nBalance, 0);
    EXPECT_EQ(DastrelUnits::formatWithUnit(DastrelUnits::QVL, nBalance), Text(*page, "labelBalance"));
    // The model's announcements reach the page.
    Q_EMIT walletModel->balanceChanged(2 * COIN, 0, 0, 0);
    EXPECT_EQ("2.00 QVL", Text(*page, "labelBalance").toStdString());

    // The shown amounts again in the new unit, but the stake as the wallet has it now.
    page->setBalance(COIN, 7 * COIN, COIN / 2, 3 * COIN);
    // Changing the option is enough; the page reformats without a new setBalance.
    options->setData(options->index(OptionsModel::OptDisplayUnit), DastrelUnits::mQVL);
    EXPECT_EQ("1 000.00 mQVL", Text(*page, "labelBalance").toStdString());
    // The 7 coins passed to setBalance are dropped here in favour of the wallet model's own
    // figure.
    EXPECT_EQ(DastrelUnits::formatWithUnit(DastrelUnits::mQVL, walletModel->getStake()),
              Text(*page, "labelStake"));
    EXPECT_EQ("500.00 mQVL", Text(*page, "labelUnconfirmed").toStdString());
    EXPECT_EQ("3 000.00 mQVL", Text(*page, "labelImmature").toStdString());
    // The total follows the refreshed stake: 1 + 0.5 + 3 coins are 9 / 2, and the wallet's stake
    // is added in place of the 7.
    EXPECT_EQ(DastrelUnits::formatWithUnit(DastrelUnits::mQVL, 9 * COIN / 2 + walletModel->getStake()),
              Text(*page, "labelTotal"));

    // The recent list too.
    CPaintRecorder recorder(400, 64);
    // Row 0 is the newest payment of the fixture, 5 coins and confirmed, hence no brackets.
    PaintRow(recorder, 0);
    EXPECT_NE(nullptr, recorder.Find("+5 000.00 mQVL"));
}

TEST_F(OverviewWalletTest, ClickNamesTheTableRow) {
    QSignalSpy clicked(page.get(), &OverviewPage::transactionClicked);
    // The page has to be on screen for the list to be laid out and for visualRect to give a place
    // to click.
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    const QModelIndex shown = list->model()->index(1, list->modelColumn());
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the list
    // itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(shown).center());
    ASSERT_EQ(1, clicked.count());
    const QModelIndex index = clicked[0][0].value<QModelIndex>();
    // The signal carries an index of the full table, not of the list's own model. Row numbers of
    // the two may differ, so the record id is what shows that both mean the same transaction.
    EXPECT_EQ(walletModel->getTransactionTableModel(), index.model());
    EXPECT_EQ(shown.data(TransactionTableModel::RecordIdRole),
              index.data(TransactionTableModel::RecordIdRole));

    // Without a wallet model the list is empty, a click names nothing and
    // the former model's announcements no longer reach the page.
    page->setModel(nullptr);
    EXPECT_EQ(nullptr, list->model());
    // Called directly, as the emptied list has no row left to click; the count stays at the one
    // earlier click.
    page->handleTransactionClicked(shown);
    EXPECT_EQ(1, clicked.count());
    const QString before = Text(*page, "labelBalance");
    // The fixture still owns the wallet model, so it can go on emitting after the page has let go
    // of it.
    Q_EMIT walletModel->balanceChanged(2 * COIN, 0, 0, 0);
    EXPECT_EQ(before, Text(*page, "labelBalance"));
}

} // namespace
