/*
 * Exercises the filter proxy over a plain QStandardItemModel, with no wallet behind it. SetLine
 * writes the roles the proxy filters by on column 0, with an order key as the edit role, and Keys
 * reads those keys back through the proxy, so one list shows both which lines passed and in what
 * order. Fixed cases cover the filters, the widest bounds, kinds outside the mask and the row
 * limit. A long random run then compares a limited proxy with an unlimited one over the same
 * source.
 */
#include "gui/models/transactionfilterproxy.h"
#include "gui/models/transactiontablemodel.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QStandardItemModel>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

// Readable failures of the order-key lists.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& str, std::ostream* os) {
    *os << '"' << str.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

constexpr qint64 COIN = 100000000;

// The values are bit positions in the type mask: 48 = 16 + 32 sets bits 4 and 5 and so lets the
// two received kinds through.
enum Kind {
    KindOther = 0,
    KindGenerated = 1,
    KindSentToAddress = 2,
    KindSentNoAddress = 3,
    KindReceivedWithAddress = 4,
    KindReceivedNoAddress = 5,
    KindToSelf = 6,
};

// One source row before it is written to the model. The tests fill it by position, so the order of
// the members must not change.
struct Line {
    int kind = KindReceivedWithAddress;
    qint64 time = 1400000000;
    QString address = QStringLiteral("addr");
    QString label;
    qint64 amount = COIN;
    // The sort value of column 0.
    QString orderKey = QStringLiteral("k");
};

// One row per line: the roles the proxy reads on column 0, the order key as
// its edit role, and a second column.
void SetLine(QStandardItemModel& model, int row, const Line& line) {
    // A change replaces the whole cell with a new item; setItem hands the item to the model, which
    // frees the one it replaces.
    auto* item = new QStandardItem;
    item->setData(line.kind, TransactionTableModel::TxKindRole);
    item->setData(QDateTime::fromSecsSinceEpoch(line.time), TransactionTableModel::DateTimeRole);
    item->setData(line.address, TransactionTableModel::AddressTextRole);
    item->setData(line.label, TransactionTableModel::LabelTextRole);
    item->setData(line.amount, TransactionTableModel::NetAmountRole);
    item->setData(line.orderKey, Qt::EditRole);
    model.setItem(row, 0, item);
    model.setItem(row, 1, new QStandardItem(line.address));
}

void AppendLine(QStandardItemModel& model, const Line& line) {
    const int row = model.rowCount();
    // The row goes in empty and is filled afterwards, so a proxy that is already attached sees a
    // line without roles first.
    model.insertRow(row);
    SetLine(model, row, line);
}

// The order keys of the proxy's rows, top down.
std::vector<QString> Keys(const QAbstractItemModel& model) {
    std::vector<QString> vKeys;
    // Only rowCount and index are used, so a row limit shows up here as a shorter list.
    for (int row = 0; row < model.rowCount(); row++)
        vKeys.push_back(model.index(row, 0).data(Qt::EditRole).toString());
    return vKeys;
}

void SortByKey(TransactionFilterProxy& proxy, Qt::SortOrder order = Qt::DescendingOrder) {
    // With dynamic sorting the rows stay in order as the source changes, not just at the moment of
    // the sort call.
    proxy.setDynamicSortFilter(true);
    proxy.setSortRole(Qt::EditRole);
    proxy.sort(0, order);
}

} // namespace

// Each row sets one filter on a fresh proxy over the same lines and lists the
// lines that pass (by order key).
TEST(TransactionFilterProxyTest, FiltersChooseLines) {
    QStandardItemModel source;
    // The same second as LatestDate; line e carries it to sit exactly on the upper bound.
    const qint64 nLatest = 0xFFFFFFFFLL;
    // The lines are chosen to be told apart by the filters: "ab" is in a's address as Ab and in
    // b's label as AB, b has seven coins with a minus sign, and d has exactly five.
    AppendLine(source, {KindReceivedWithAddress, 1000, "xAbz", "", 3 * COIN, "a"});
    AppendLine(source, {KindReceivedNoAddress, 2000, "from someone", "CAB", -7 * COIN, "b"});
    AppendLine(source, {KindSentToAddress, 3000, "qqq", "rent", -3 * COIN, "c"});
    AppendLine(source, {KindGenerated, 4000, "zzz", "", 5 * COIN, "d"});
    AppendLine(source, {KindToSelf, nLatest, "(n/a)", "", 0, "e"});
    AppendLine(source, {KindOther, 5000, "", "", 4 * COIN, "f"});

    // Lambdas without captures convert to the plain function pointer, so a case is a name, its
    // settings and the keys expected in ascending order.
    struct Case {
        const char* name;
        void (*configure)(TransactionFilterProxy&);
        std::vector<QString> vPassing;
    };
    const Case cases[] = {
        {"initial settings", [](TransactionFilterProxy&) {}, {"a", "b", "c", "d", "e", "f"}},
        {"received kinds (48)", [](TransactionFilterProxy& p) { p.setTypeFilter(48); }, {"a", "b"}},
        {"generated and other (3)", [](TransactionFilterProxy& p) { p.setTypeFilter(3); }, {"d", "f"}},
        {"no kind", [](TransactionFilterProxy& p) { p.setTypeFilter(0); }, {}},
        {"both bounds inclusive",
         [](TransactionFilterProxy& p) {
             // Lines b and d are at 2000 and 4000, right on the bounds; an exclusive comparison
             // would lose one of them.
             p.setDateBounds(QDateTime::fromSecsSinceEpoch(2000), QDateTime::fromSecsSinceEpoch(4000));
         },
         {"b", "c", "d"}},
        {"the latest date itself",
         [](TransactionFilterProxy& p) {
             // Line f at 5000 lies inside the range, while e equals its end and passes only if the
             // end is included.
             p.setDateBounds(QDateTime::fromSecsSinceEpoch(4500), TransactionFilterProxy::LatestDate);
         },
         {"e", "f"}},
        {"text in address or label, any case",
         [](TransactionFilterProxy& p) { p.setAddressPrefix("ab"); },
         {"a", "b"}},
        {"text nowhere", [](TransactionFilterProxy& p) { p.setAddressPrefix("nothing like it"); }, {}},
        {"absolute amount of 5 coins",
         [](TransactionFilterProxy& p) { p.setMinAmount(5 * COIN); },
         {"b", "d"}},
        {"filters together",
         [](TransactionFilterProxy& p) {
             // The mask leaves a and b; a has three coins and b seven in absolute value, so the
             // amount then drops a.
             p.setTypeFilter(48);
             p.setMinAmount(5 * COIN);
         },
         {"b"}},
    };
    for (const Case& c : cases) {
        // A new proxy for each case keeps one case's filter out of the next. The filter is set
        // after the source and the sort, so it has to take effect on a proxy already in use.
        TransactionFilterProxy proxy;
        proxy.setSourceModel(&source);
        SortByKey(proxy, Qt::AscendingOrder);
        c.configure(proxy);
        EXPECT_EQ(c.vPassing, Keys(proxy)) << c.name;
    }
}

TEST(TransactionFilterProxyTest, ConstantsAreTheWidestBounds) {
    // The dates span the unsigned 32-bit range of seconds, and the mask has all 32 bits set.
    EXPECT_EQ(0, TransactionFilterProxy::EarliestDate.toSecsSinceEpoch());
    EXPECT_EQ(4294967295LL, TransactionFilterProxy::LatestDate.toSecsSinceEpoch());
    EXPECT_EQ(0xFFFFFFFFu, TransactionFilterProxy::AllKinds);
}

// A kind beyond the mask's bits is refused rather than shifted out of range.
TEST(TransactionFilterProxyTest, KindOutsideTheMaskIsRefused) {
    QStandardItemModel source;
    // The filters stay as they start out, so the rows can only go because of their kind: 40 is
    // past bit 31 and -1 is below bit 0.
    AppendLine(source, {40, 1000, "a", "", COIN, "a"});
    AppendLine(source, {-1, 1000, "a", "", COIN, "b"});
    TransactionFilterProxy proxy;
    proxy.setSourceModel(&source);
    EXPECT_EQ(0, proxy.rowCount());
}

TEST(TransactionFilterProxyTest, RowLimitKeepsTheFirstRowsOfTheSortedOrder) {
    QStandardItemModel source;
    // Single digits, so that the keys have the same order as text and as numbers.
    for (int n = 0; n < 10; n++)
        AppendLine(source, {KindReceivedWithAddress, 1000 + n, "a", "", COIN, QString::number(n)});
    TransactionFilterProxy proxy;
    proxy.setSourceModel(&source);
    SortByKey(proxy);
    // The limit counts sorted rows, hence 9, 8, 7 and not the first three source rows 0, 1, 2.
    proxy.setRowLimit(3);
    EXPECT_EQ(std::vector<QString>({"9", "8", "7"}), Keys(proxy));
    // Row 3 is the first one past the limit; the source has more lines, but no index may be made
    // for it.
    EXPECT_FALSE(proxy.index(3, 0).isValid());

    // A filter that leaves fewer rows than the limit shows them all.
    proxy.setMinAmount(2 * COIN);
    // Each line has one coin, so a minimum of two leaves none.
    EXPECT_EQ(0, proxy.rowCount());
    proxy.setMinAmount(0);
    proxy.setRowLimit(5);
    EXPECT_EQ(std::vector<QString>({"9", "8", "7", "6", "5"}), Keys(proxy));
    // A negative limit means no limit.
    proxy.setRowLimit(-1);
    EXPECT_EQ(10, proxy.rowCount());
}

// The tester watches a sorted proxy, with and without a row limit, while
// lines come, go and change in random order and the filters and the sort
// order change now and then; the limited proxy always shows the first rows
// of the unlimited one.
TEST(TransactionFilterProxyTest, ModelTesterUnderRandomChanges) {
    // No limit, an ordinary one, and zero, with which the proxy has to stay empty through each
    // change.
    for (const int nLimit : {-1, 3, 0}) {
        SCOPED_TRACE(nLimit);
        QStandardItemModel source;
        // The reference gets the same source, sort and filters but no limit, so its first rows are
        // what the proxy must show.
        TransactionFilterProxy proxy, reference;
        proxy.setSourceModel(&source);
        reference.setSourceModel(&source);
        SortByKey(proxy);
        SortByKey(reference);
        proxy.setRowLimit(nLimit);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Warning);

        // The seed is fixed for each limit (6, 10 and 7), so a failing step can be repeated.
        std::mt19937 rng(7 + nLimit);
        const auto randomLine = [&rng] {
            Line line;
            line.kind = static_cast<int>(rng() % 7);
            line.amount = static_cast<qint64>(rng() % 10) * COIN;
            // Padded to three digits, 7 becoming 007, so that text order is number order. Keys may
            // repeat, which is harmless because only keys are compared.
            line.orderKey = QString::number(rng() % 1000).rightJustified(3, '0');
            return line;
        };
        for (int step = 0; step < 400; step++) {
            // Of ten values four insert, three remove, two rewrite a line and one changes the
            // settings. An empty source gets an insert whatever the value, which also keeps the
            // modulo by nRows below from dividing by zero.
            const unsigned int nAction = rng() % 10;
            const int nRows = source.rowCount();
            if (nAction < 4 || nRows == 0) {
                // One more position than there are rows, so a line can also be appended.
                const int row = nRows == 0 ? 0 : static_cast<int>(rng() % (nRows + 1));
                source.insertRow(row);
                SetLine(source, row, randomLine());
            } else if (nAction < 7) {
                const int row = static_cast<int>(rng() % nRows);
                // One to three rows, but not past the end: with 10 rows and row 8 the count is 1
                // or 2.
                const int count = 1 + static_cast<int>(rng() % std::min(3, nRows - row));
                source.removeRows(row, count);
            } else if (nAction < 9) {
                SetLine(source, static_cast<int>(rng() % nRows), randomLine());
            } else {
                // 0x3f has bits 0 to 5, so of the random kinds 0 to 6 it hides only the last.
                const quint32 nMask = rng() % 2 ? TransactionFilterProxy::AllKinds : 0x3f;
                const qint64 nMinAmount = static_cast<qint64>(rng() % 3) * COIN;
                const Qt::SortOrder order = rng() % 2 ? Qt::AscendingOrder : Qt::DescendingOrder;
                // Both proxies must get the same settings within the step, or the comparison below
                // would mean nothing.
                for (TransactionFilterProxy* p : {&proxy, &reference}) {
                    p->setTypeFilter(nMask);
                    p->setMinAmount(nMinAmount);
                    p->sort(0, order);
                }
            }
            std::vector<QString> vExpected = Keys(reference);
            // Cut only when the list is longer than the limit; resizing a shorter one would pad it
            // with empty strings.
            if (nLimit >= 0 && vExpected.size() > static_cast<size_t>(nLimit)) vExpected.resize(nLimit);
            ASSERT_EQ(vExpected, Keys(proxy)) << "step " << step;
        }
    }
}
