/*
 * Checks the start-up option rules: which options switch others off, the ranges numbers are held
 * to, how amounts are parsed, and how the cache budget is divided. Each table-driven test feeds
 * its rows to one function and compares the results with fixed values. The interaction and amount
 * tests go through the process-wide option map, which SetArgs fills before each call, while the
 * range and cache tests pass plain numbers.
 */
#include "node/initoptions.h"

#include "nodefixture.h"

#include <map>

namespace {

struct InteractionCase {
    std::vector<std::string> vArgs;
    // Expected values of options afterwards; "" means unset.
    std::map<std::string, std::string> mapExpected;
};

// Looks up with find, so that reading an option does not add it to the map. An option set to empty
// text reads the same as an unset one.
std::string OptionOrUnset(const std::string& strName) {
    const auto it = mapOptionValues.find(strName);
    return it == mapOptionValues.end() ? "" : it->second;
}

} // namespace

// The rules chain: -connect alone turns -listen off, and that in turn turns -upnp and -discover
// off. With -listen=1 given as well, the chain stops there and both stay unset.
TEST_F(NodeTest, OptionInteractionsNeverOverrideTheUser) {
    const std::vector<InteractionCase> vCases = {
        {{"-connect=10.0.0.1"}, {{"-dnsseed", "0"}, {"-listen", "0"}, {"-upnp", "0"}, {"-discover", "0"}}},
        {{"-connect=10.0.0.1", "-listen=1"},
         {{"-dnsseed", "0"}, {"-listen", "1"}, {"-upnp", ""}, {"-discover", ""}}},
        {{"-connect=10.0.0.1", "-bind=127.0.0.1"}, {{"-dnsseed", "0"}, {"-listen", "1"}, {"-upnp", ""}}},
        {{"-proxy=127.0.0.1:9050"}, {{"-listen", "0"}, {"-upnp", "0"}, {"-discover", "0"}}},
        {{"-proxy=127.0.0.1:9050", "-bind=127.0.0.1"}, {{"-listen", "1"}, {"-discover", ""}}},
        {{"-listen=0"}, {{"-upnp", "0"}, {"-discover", "0"}, {"-dnsseed", ""}}},
        {{"-listen=0", "-upnp=1"}, {{"-upnp", "1"}, {"-discover", "0"}}},
        {{"-externalip=1.2.3.4"}, {{"-discover", "0"}, {"-listen", ""}, {"-upnp", ""}}},
        {{"-salvagewallet"}, {{"-rescan", "1"}}},
        {{"-salvagewallet", "-rescan=0"}, {{"-rescan", "0"}}},
        {{"-salvagewallet=0"}, {{"-rescan", ""}}},
        {{}, {{"-listen", ""}, {"-dnsseed", ""}, {"-upnp", ""}, {"-discover", ""}, {"-rescan", ""}}},
    };
    for (const InteractionCase& c : vCases) {
        // Rows must not inherit values: the -listen=0 row expects -dnsseed unset although earlier
        // rows turned it off.
        SetArgs(c.vArgs);
        ApplyOptionInteractions();
        // Only the options a row lists are compared; a change to another one goes unnoticed.
        for (const auto& expected : c.mapExpected)
            EXPECT_EQ(OptionOrUnset(expected.first), expected.second)
                << expected.first << " after " << ::testing::PrintToString(c.vArgs);
    }
}

TEST_F(NodeTest, ConnectionLimitAndTimeoutStayInRange) {
    EXPECT_EQ(ClampMaxConnections(125), 125);
    EXPECT_EQ(ClampMaxConnections(5000), 1023);
    EXPECT_EQ(ClampMaxConnections(-3), 0);
    EXPECT_EQ(ClampMaxConnections(INT64_MAX), 1023);
    EXPECT_EQ(ClampMaxConnections(INT64_MIN), 0);

    // Both ends are excluded: 1 to 599999 is kept, anything else gives the default passed second.
    EXPECT_EQ(ResolveConnectTimeout(0, 5000), 5000);
    EXPECT_EQ(ResolveConnectTimeout(600000, 5000), 5000);
    EXPECT_EQ(ResolveConnectTimeout(-1, 5000), 5000);
    EXPECT_EQ(ResolveConnectTimeout(599999, 5000), 599999);
    EXPECT_EQ(ResolveConnectTimeout(1, 5000), 1);
}

TEST_F(NodeTest, AmountOptionsRefuseBadTextWithTheOptionAndValueNamed) {
    struct Case {
        std::string strArg;
        std::string strName;
        // When true, zero is refused too; -paytxfee passes false, so its 0 is accepted.
        bool fPositive;
        bool fOk;
        // In the smallest unit, 100000000 to a coin: 0.001 is 100000. Not compared for refused
        // rows.
        int64_t nAmount;
    };
    const std::vector<Case> vCases = {
        {"-mintxfee=0.001", "-mintxfee", true, true, 100000},
        {"-mintxfee=0", "-mintxfee", true, false, 0},
        {"-mintxfee=-1", "-mintxfee", true, false, 0},
        {"-mintxfee=abc", "-mintxfee", true, false, 0},
        {"-mintxfee=", "-mintxfee", true, false, 0},
        {"-minrelaytxfee=1x", "-minrelaytxfee", true, false, 0},
        {"-paytxfee=0", "-paytxfee", false, true, 0},
        {"-paytxfee=0.26", "-paytxfee", false, true, 26000000},
    };
    for (const Case& c : vCases) {
        SetArgs({c.strArg});
        // A non-zero start value shows whether a refused parse wrote to the output, even if it
        // wrote 0.
        int64_t nAmount = 12345;
        std::string strError;
        const bool fOk = ParseAmountOption(c.strName, c.fPositive, nAmount, strError);
        EXPECT_EQ(fOk, c.fOk) << c.strArg;
        if (c.fOk) {
            EXPECT_EQ(nAmount, c.nAmount) << c.strArg;
        } else {
            const std::string strText = c.strArg.substr(c.strArg.find('=') + 1);
            EXPECT_EQ(strError, "Invalid amount for " + c.strName + "=<amount>: '" + strText + "'");
            EXPECT_EQ(nAmount, 12345) << "a refused value must leave the setting as it was";
        }
    }
}

TEST_F(NodeTest, DatabaseCacheSplit) {
    struct Case {
        int64_t nMiB;
        bool fTxIndex;
        int64_t nTotal, nBlockTree, nCoinDB;
        int nEntries;
    };
    // For 25 MiB without the index, an eighth of the total (3276800) is capped at 2097152 for the
    // block tree; half of the remaining 24117248 is 12058624 for the coin database, and the other
    // half divided by 300 gives 40195 entries. With the index, 100 MiB keeps its full eighth,
    // 13107200. Requests of 1, 0 and -7 are all raised to 4 MiB.
    const std::vector<Case> vCases = {
        {25, false, 26214400, 2097152, 12058624, 40195},
        {1, false, 4194304, 524288, 1835008, 6116},
        {0, false, 4194304, 524288, 1835008, 6116},
        {-7, false, 4194304, 524288, 1835008, 6116},
        {100, true, 104857600, 13107200, 45875200, 152917},
        {100, false, 104857600, 2097152, 51380224, 171267},
    };
    for (const Case& c : vCases) {
        const CDbCacheSizes sizes = ComputeDbCacheSizes(c.nMiB, c.fTxIndex);
        EXPECT_EQ(sizes.nTotal, c.nTotal) << c.nMiB;
        EXPECT_EQ(sizes.nBlockTreeCache, c.nBlockTree) << c.nMiB;
        EXPECT_EQ(sizes.nCoinDBCache, c.nCoinDB) << c.nMiB;
        EXPECT_EQ(sizes.nCoinCacheEntryLimit, c.nEntries) << c.nMiB;
    }
    // A huge value is held to the maximum instead of overflowing the counts.
    const CDbCacheSizes huge = ComputeDbCacheSizes(INT64_MAX, true);
    EXPECT_EQ(huge.nTotal, MAX_DB_CACHE_MIB * 1048576);
    // A wrapped multiplication or a narrowing to int could show up here as a negative or zero
    // count.
    EXPECT_GT(huge.nCoinCacheEntryLimit, 0);
    EXPECT_GT(huge.nCoinDBCache, 0);
}
