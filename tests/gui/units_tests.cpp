/*
 * Checks the conversion between amounts, held as int64_t counts of the smallest unit, and their
 * texts in three display units. Tables fix the exact text for formatting and the accepted
 * spellings for parsing. A final random test joins the two directions: what formatAmount writes,
 * parseAmount must read back once the group blanks are removed. The units also serve as a list
 * model, whose rows and roles are checked with the answers for unknown units.
 */
#include "core/primitives/transaction.h"
#include "gui/models/dastrelunits.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace {

// Gives the assertions a std::string, which compares by content with a C string and prints
// readably on failure. A null and an empty QString both become "".
std::string Text(const QString& str) {
    return str.toStdString();
}

} // namespace

TEST(DastrelUnitsTest, FormatsAmountsWithGroupsTrimmedDecimalsAndSigns) {
    // The integer part is grouped by blanks, and trailing zeros go until two decimals are left:
    // 10000000 is 0.10000000 and becomes "0.10". The unit sets the point, so 12345 in uQVL, with
    // two decimals, is "123.45". A plus sign is written for positive amounts only, not for zero.
    const struct {
        int unit;
        int64_t nAmount;
        bool fPlus;
        const char* pszText;
    } vCases[] = {
        {DastrelUnits::QVL, 0, false, "0.00"},
        {DastrelUnits::QVL, 1, false, "0.00000001"},
        {DastrelUnits::QVL, 10000000, false, "0.10"},
        {DastrelUnits::QVL, 100000000, false, "1.00"},
        {DastrelUnits::QVL, 123456789012, false, "1 234.56789012"},
        {DastrelUnits::QVL, 1000000000000000, false, "10 000 000.00"},
        {DastrelUnits::QVL, 12345600000000, false, "123 456.00"},
        {DastrelUnits::QVL, -150000000, false, "-1.50"},
        {DastrelUnits::QVL, 150000000, true, "+1.50"},
        {DastrelUnits::QVL, -150000000, true, "-1.50"},
        {DastrelUnits::QVL, 0, true, "0.00"},
        {DastrelUnits::mQVL, 1, false, "0.00001"},
        {DastrelUnits::mQVL, 123400000, false, "1 234.00"},
        {DastrelUnits::uQVL, 12345, false, "123.45"},
        {DastrelUnits::uQVL, 100, false, "1.00"},
        // The magnitude of the most negative amount does not fit a signed value.
        {DastrelUnits::QVL, std::numeric_limits<int64_t>::min(), false, "-92 233 720 368.54775808"},
        {DastrelUnits::uQVL, std::numeric_limits<int64_t>::max(), false, "92 233 720 368 547 758.07"},
        {3, 100000000, false, ""},
        {-1, 100000000, false, ""},
    };
    for (const auto& c : vCases) {
        EXPECT_EQ(Text(DastrelUnits::formatAmount(c.unit, c.nAmount, c.fPlus)), c.pszText)
            << c.unit << " " << c.nAmount;
    }
    // The table cannot tell null from empty, so the null result for an unknown unit is checked
    // here.
    EXPECT_TRUE(DastrelUnits::formatAmount(3, 1).isNull());
    EXPECT_EQ(Text(DastrelUnits::formatWithUnit(DastrelUnits::uQVL, 250)), u8"2.50 \u03BCQVL");
    EXPECT_EQ(Text(DastrelUnits::formatWithUnit(DastrelUnits::QVL, -1, true)), "-0.00000001 QVL");
    EXPECT_EQ(Text(DastrelUnits::formatWithUnit(7, 250)), " ???");
}

TEST(DastrelUnitsTest, ParsesPlainDecimalTextsOnly) {
    // Digits beyond the unit's decimals are refused, not rounded: nine for QVL, three for uQVL.
    // Filled up to eight decimals, "1234567890.5" has 18 digits and passes, while "12345678901"
    // has 19 and fails, although that value would still fit an int64_t.
    const struct {
        int unit;
        const char* pszText;
        bool fOk;
        int64_t nValue;
    } vCases[] = {
        {DastrelUnits::QVL, "1.5", true, 150000000},
        {DastrelUnits::QVL, "1.", true, 100000000},
        {DastrelUnits::QVL, ".5", true, 50000000},
        {DastrelUnits::QVL, "-1.5", true, -150000000},
        {DastrelUnits::QVL, "0.12345678", true, 12345678},
        {DastrelUnits::QVL, "1234567890.5", true, 123456789050000000},
        {DastrelUnits::QVL, "234.50", true, 23450000000},
        {DastrelUnits::mQVL, "1.00001", true, 100001},
        {DastrelUnits::uQVL, "123.45", true, 12345},
        {DastrelUnits::QVL, "0.123456789", false, 0},
        {DastrelUnits::uQVL, "1.234", false, 0},
        {DastrelUnits::QVL, "1.2.3", false, 0},
        {DastrelUnits::QVL, "", false, 0},
        {DastrelUnits::QVL, "12345678901", false, 0},
        {DastrelUnits::QVL, "1 234.50", false, 0},
        {DastrelUnits::QVL, "1,5", false, 0},
        {DastrelUnits::QVL, "abc", false, 0},
        {3, "1.5", false, 0},
    };
    for (const auto& c : vCases) {
        int64_t nValue = 0;
        EXPECT_EQ(DastrelUnits::parseAmount(c.unit, QString::fromUtf8(c.pszText), &nValue), c.fOk)
            << c.pszText;
        // The table's value has no meaning for a refused text, so it is compared only after
        // success.
        if (c.fOk) {
            EXPECT_EQ(nValue, c.nValue) << c.pszText;
        }
    }
    // A text too long to convert leaves the result alone.
    int64_t nUntouched = 42;
    EXPECT_FALSE(DastrelUnits::parseAmount(DastrelUnits::QVL, QStringLiteral("12345678901"), &nUntouched));
    EXPECT_EQ(nUntouched, 42);
    // The result pointer may be left out when only the validity matters.
    EXPECT_TRUE(DastrelUnits::parseAmount(DastrelUnits::QVL, QStringLiteral("2")));
}

TEST(DastrelUnitsTest, DescribesTheUnitsAndAnswersTheirRolesAsAListModel) {
    EXPECT_EQ(DastrelUnits::availableUnits(),
              (QList<DastrelUnits::Unit>{DastrelUnits::QVL, DastrelUnits::mQVL, DastrelUnits::uQVL}));
    EXPECT_EQ(DastrelUnits::unitFactor(DastrelUnits::mQVL), 100000);
    EXPECT_EQ(DastrelUnits::maxIntegerDigits(DastrelUnits::uQVL), 14);
    EXPECT_EQ(Text(DastrelUnits::unitName(9)), "???");
    EXPECT_EQ(Text(DastrelUnits::unitDescription(9)), "???");
    // For an unknown unit the factor falls back to that of QVL, so dividing by it stays possible;
    // decimals and digits are 0.
    EXPECT_EQ(DastrelUnits::unitFactor(9), 100000000);
    EXPECT_EQ(DastrelUnits::decimalPlaces(9), 0);
    EXPECT_EQ(DastrelUnits::maxIntegerDigits(9), 0);
    EXPECT_FALSE(DastrelUnits::isValidUnit(3));

    const DastrelUnits model;
    ASSERT_EQ(model.rowCount(), 3);
    const QModelIndex row1 = model.index(1);
    EXPECT_EQ(row1.data(Qt::DisplayRole).toString(), QStringLiteral("mQVL"));
    EXPECT_EQ(row1.data(Qt::EditRole).toString(), QStringLiteral("mQVL"));
    EXPECT_EQ(row1.data(Qt::ToolTipRole).toString(), QStringLiteral("Milli-Quorvelles (1 / 1,000)"));
    EXPECT_EQ(row1.data(DastrelUnits::UnitRole), QVariant(1));
    EXPECT_EQ(Text(model.index(2).data(Qt::DisplayRole).toString()), u8"\u03BCQVL");
    EXPECT_FALSE(row1.data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.index(3).data(Qt::DisplayRole).isValid());
    // Row 5 does not exist, so this hands an invalid index to data() itself. The line above asks
    // through the invalid index, which answers without reaching the model.
    EXPECT_FALSE(model.data(model.index(0).sibling(5, 0), Qt::DisplayRole).isValid());
}

TEST(DastrelUnitsTest, FormattedAmountsWithoutGroupBlanksParseBack) {
    // The fixed seed repeats the same amounts on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<int64_t> amounts(-MAX_COIN_AMOUNT, MAX_COIN_AMOUNT);
    for (int i = 0; i < 3000; ++i) {
        // The first three rounds are the edges: -MAX_COIN_AMOUNT, 0 and MAX_COIN_AMOUNT.
        const int64_t nAmount = i < 3 ? (i - 1) * MAX_COIN_AMOUNT : amounts(rng);
        for (const DastrelUnits::Unit unit : DastrelUnits::availableUnits()) {
            // The parser refuses blanks, as "1 234.50" shows above.
            const QString text = DastrelUnits::formatAmount(unit, nAmount).remove(QLatin1Char(' '));
            int64_t nParsed = 0;
            ASSERT_TRUE(DastrelUnits::parseAmount(unit, text, &nParsed)) << Text(text);
            ASSERT_EQ(nParsed, nAmount) << Text(text);
        }
    }
}
