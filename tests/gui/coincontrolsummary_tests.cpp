/*
 * Checks the figures that ComputeCoinControlSummary derives from the amounts to pay and the
 * selected inputs, and the words that CoinControlPriorityLabel gives for a priority. A table of
 * cases runs through one loop, which compares the figures with expected values. The table checks
 * only whether there is a priority; its value has a test of its own. The tests share constants but
 * no state, so they can run in any order.
 */
#include "gui/coincontrolsummary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int64_t BASE_FEE = 100000;
// Old and large enough to be free below 5000 bytes.
constexpr int64_t BIG = 10000000000LL;
// Weighs as 1000 in the priority, one more than the depth: BIG over 4999 bytes gives 10000000000 *
// 1000 / 4999, about 2.0 billion.
constexpr int OLD = 999;

TEST(CoinControlSummaryTest, Figures) {
    struct Case {
        const char* name;
        std::vector<int64_t> payAmounts;
        std::vector<CoinControlInput> inputs;
        // A rate per started kilobyte, not a total. 2226 bytes count as 3, so 200000 gives 600000,
        // while 10000 gives 30000 and loses to 3 * BASE_FEE.
        int64_t nTransactionFee;
        // Expected.
        unsigned int quantity;
        int64_t amount;
        int64_t payAmount;
        // Counts amounts above 0 and below 1000000: 999999 counts, while 1000000, 0 and -5 do not.
        unsigned int lowOutputCount;
        // The inputs' sizes plus 34 per output plus 10: 2 * 148 + 3 * 34 + 10 = 408 with change,
        // 374 without. With no amounts two outputs are assumed, so 4921 becomes 4999.
        unsigned int bytes;
        // The rate times 1 + bytes / 1000, or 0 for an old, large input below 5000 bytes; each low
        // amount then adds one base fee, even to a free transaction.
        int64_t payFee;
        // What is left after payments and fee. It stays 0 when nothing is paid and goes negative
        // when the selection is short: 100000000 - 100000 - 200000000 = -100100000.
        int64_t change;
        // The selected amount less the fee, before any payment; 50000 less a fee of 100000 is held
        // at 0.
        int64_t afterFee;
    };
    const CoinControlInput compressed{500000000, 100, 148};
    const std::vector<Case> vCases = {
        {"nothing selected", {}, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"nothing selected, low amounts counted", {999999, 0}, {}, 0, 0, 0, 999999, 1, 0, 0, 0, 0},
        {"two inputs, two recipients, change",
         {100000000, 100000000},
         {compressed, compressed},
         0,
         2,
         1000000000,
         200000000,
         0,
         408,
         BASE_FEE,
         799900000,
         1000000000 - BASE_FEE},
        {"two inputs, two recipients, no change",
         {500000000, 500000000 - BASE_FEE},
         {compressed, compressed},
         0,
         2,
         1000000000,
         1000000000 - BASE_FEE,
         0,
         374,
         BASE_FEE,
         0,
         1000000000 - BASE_FEE},
        {"4999 bytes, high priority: free", {}, {{BIG, OLD, 4921}}, 0, 1, BIG, 0, 0, 4999, 0, 0, BIG},
        {"5000 bytes: the base fee per started kilobyte",
         {},
         {{BIG, OLD, 4922}},
         0,
         1,
         BIG,
         0,
         0,
         5000,
         6 * BASE_FEE,
         0,
         BIG - 6 * BASE_FEE},
        {"999999 is low",
         {999999},
         {{1000000000, 0, 148}},
         0,
         1,
         1000000000,
         999999,
         1,
         226,
         2 * BASE_FEE,
         1000000000 - 2 * BASE_FEE - 999999,
         1000000000 - 2 * BASE_FEE},
        {"1000000 is not; zero and negative entries only add up",
         {1000000, 0, -5},
         {{1000000000, 0, 148}},
         0,
         1,
         1000000000,
         999995,
         0,
         294,
         BASE_FEE,
         1000000000 - BASE_FEE - 999995,
         1000000000 - BASE_FEE},
        {"free with one low amount",
         {500000},
         {{BIG, OLD, 148}},
         0,
         1,
         BIG,
         500000,
         1,
         226,
         BASE_FEE,
         BIG - 500000 - BASE_FEE,
         BIG - BASE_FEE},
        {"free with two low amounts",
         {500000, 400000},
         {{BIG, OLD, 148}},
         0,
         1,
         BIG,
         900000,
         2,
         260,
         2 * BASE_FEE,
         BIG - 900000 - 2 * BASE_FEE,
         BIG - 2 * BASE_FEE},
        {"change of 30000 goes into the fee",
         {BIG - 30000},
         {{BIG, OLD, 148}},
         0,
         1,
         BIG,
         BIG - 30000,
         0,
         192,
         30000,
         0,
         BIG - 30000},
        {"change of 500000 pays the base fee",
         {BIG - 500000},
         {{BIG, OLD, 148}},
         0,
         1,
         BIG,
         BIG - 500000,
         0,
         226,
         BASE_FEE,
         400000,
         BIG - BASE_FEE},
        {"the user's fee when larger",
         {},
         {{1000000000, 0, 2148}},
         200000,
         1,
         1000000000,
         0,
         0,
         2226,
         600000,
         0,
         1000000000 - 600000},
        {"the minimum fee when larger",
         {},
         {{1000000000, 0, 2148}},
         10000,
         1,
         1000000000,
         0,
         0,
         2226,
         3 * BASE_FEE,
         0,
         1000000000 - 3 * BASE_FEE},
        {"an uncompressed key's input",
         {},
         {{1000000000, 0, 180}, {1000000000, 0, 148}},
         0,
         2,
         2000000000,
         0,
         0,
         406,
         BASE_FEE,
         0,
         2000000000 - BASE_FEE},
        {"short selection: negative change",
         {200000000},
         {{100000000, 0, 148}},
         0,
         1,
         100000000,
         200000000,
         0,
         226,
         BASE_FEE,
         100000000 - BASE_FEE - 200000000,
         100000000 - BASE_FEE},
        {"after fee never below 0", {}, {{50000, 0, 148}}, 0, 1, 50000, 0, 0, 226, BASE_FEE, 0, 0},
    };
    for (const Case& c : vCases) {
        // Names the case in any failure below, since the expectations do not stop the loop.
        SCOPED_TRACE(c.name);
        const CoinControlSummary s =
            ComputeCoinControlSummary(c.payAmounts, c.inputs, c.nTransactionFee, BASE_FEE);
        EXPECT_EQ(c.quantity, s.quantity);
        EXPECT_EQ(c.amount, s.amount);
        EXPECT_EQ(c.payAmount, s.payAmount);
        EXPECT_EQ(c.lowOutputCount, s.lowOutputCount);
        EXPECT_EQ(c.lowOutputCount > 0, s.lowOutput);
        EXPECT_FALSE(s.dust);
        EXPECT_EQ(c.bytes, s.bytes);
        EXPECT_EQ(c.payFee, s.payFee);
        EXPECT_EQ(c.change, s.change);
        EXPECT_EQ(c.afterFee, s.afterFee);
        EXPECT_EQ(c.quantity > 0, s.hasPriority);
    }
}

TEST(CoinControlSummaryTest, PriorityIsTheInputsAgeWeightPerByte) {
    // 2 x 5 coins 100 deep over 408 bytes.
    const CoinControlInput in{500000000, 100, 148};
    // The two payments of 1 matter only for the size: with change they make three outputs.
    const CoinControlSummary s = ComputeCoinControlSummary({1, 1}, {in, in}, 0, BASE_FEE);
    // A depth of 100 weighs as 101, so the result is about 247.5 million.
    EXPECT_DOUBLE_EQ(2.0 * 500000000 * 101 / 408, s.priority);
}

TEST(CoinControlSummaryTest, PriorityWords) {
    // The limits are exclusive: 5760000 is still "low" and 5760001 is "low-medium".
    const std::vector<std::pair<double, std::string>> vCases = {
        {5760000000001.0, "highest"}, {5760000000000.0, "high"},
        {576000000001.0, "high"},     {57600000001.0, "medium-high"},
        {57600000000.0, "medium"},    {576000001.0, "medium"},
        {576000000.0, "low-medium"},  {5760001.0, "low-medium"},
        {5760000.0, "low"},           {57601.0, "low"},
        {57600.0, "lowest"},          {0.0, "lowest"},
    };
    for (const auto& [d, word] : vCases)
        EXPECT_EQ(QString::fromStdString(word), CoinControlPriorityLabel(d)) << d;
}

} // namespace
