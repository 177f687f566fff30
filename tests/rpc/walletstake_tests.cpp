/*
 * Checks the staking-related wallet calls by running tables of parameters through Outcome and
 * comparing the returned text, where a refusal reads as its error code and message. The settings
 * tests go row by row over state that persists between calls, so the order of their rows matters.
 * The interest test instead builds one coin stake, buries it until it counts, and then only varies
 * the time bounds of the query.
 */
#include "walletmoney.h"

#include "chain/pool/walletregistry.h"
#include "core/util/money.h"
#include "wallet/walletsettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using walletmoney::WalletMoneyTest;

class WalletStakeRPCTest : public WalletMoneyTest {
protected:
    void TearDown() override {
        // The reserve is a global that outlives the fixture, so a value left behind would carry
        // over into later tests in the same process.
        nReserveBalance = 0;
        WalletMoneyTest::TearDown();
    }
};

TEST_F(WalletStakeRPCTest, ReserveBalanceAndMinInput) {
    // Each call builds on the one before; a refusal keeps the setting.
    const struct {
        JSONArray params;
        // A tiny amount differs from zero: 0.001 passes the amount check, then rounds down to 0
        // cents and so turns the reserve off, while a plain 0 is refused.
        std::string strOutcome;
    } vReserve[] = {
        {{}, R"({"reserve":false,"amount":0.00000000})"},
        // Rounded toward zero to whole cents.
        {{true, 12.3456}, R"({"reserve":true,"amount":12.34000000})"},
        {{true, 0}, "-3 Invalid amount"},
        {{true, -5}, "-3 Invalid amount"},
        {{true}, "-1 must provide amount to reserve balance.\n"},
        {{false, 5}, "-1 cannot specify amount to turn off reserve.\n"},
        {{"true"}, "-1 value is type str, expected bool"},
        {{}, R"({"reserve":true,"amount":12.34000000})"},
        {{true, 0.001}, R"({"reserve":false,"amount":0.00000000})"},
        {{true, 13140000}, R"({"reserve":true,"amount":13140000.00000000})"},
        {{false}, R"({"reserve":false,"amount":0.00000000})"},
    };
    for (const auto& c : vReserve)
        EXPECT_EQ(Outcome("reservebalance", c.params), c.strOutcome) << WriteJSON(c.params);
    // The first 39 characters are exactly the usage line with its newline; the help text after it
    // is not compared.
    EXPECT_EQ(Outcome("reservebalance", {true, 1, 2}).substr(0, 39),
              "-1 reservebalance [<reserve> [amount]]\n");

    const struct {
        JSONArray params;
        std::string strOutcome;
        // The global's value after the call, so a refused row repeats the previous row's number.
        // The first row gives 12345678.9 base units, rounded to 12345679.
        int64_t nMinInput;
    } vMinInput[] = {
        {{0.123456789}, "true", 12345679},
        {{-1}, "-3 Invalid amount", 12345679},
        {{"0.1"}, "-1 value is type str, expected real", 12345679},
        {{0}, "true", 0},
        {{2}, "true", 2 * COIN},
        {{0.0}, "true", 0},
        {{}, "-1 setmininput <amount>\n<amount> is a real and is rounded to the nearest 0.00000001", 0},
    };
    for (const auto& c : vMinInput) {
        EXPECT_EQ(Outcome("setmininput", c.params), c.strOutcome) << WriteJSON(c.params);
        EXPECT_EQ(nMinInputValue, c.nMinInput) << WriteJSON(c.params);
    }
}

TEST_F(WalletStakeRPCTest, InterestOfMatureCoinStakesWithinInclusiveBounds) {
    const uint256 hashReceived = Receive({10 * COIN});
    // Spends the 10 coins received and pays 11 back to the wallet, which makes the expected
    // interest 1 coin.
    const CTransaction txStake =
        walletchain::CoinStake(*pwallet, {{*Find(hashReceived), 0}}, {CTxOut(11 * COIN, scriptWallet)});
    walletchain::CIndexedStakeBlock stake(txStake);
    {
        LOCK(cs_main);
        SyncTransactionToWallets(txStake.GetHash(), txStake, &stake.block, true);
    }
    // The wallet already knows the stake here, but it is not yet deep enough to count.
    EXPECT_EQ(Outcome("getinterest"), "0.00000000");
    stake.Bury(WALLET_MATURITY_DEPTH);

    // The bounds are tested against the stake transaction's own time, one second to either side.
    const int64_t nTime = txStake.nTime;
    const struct {
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        {{}, "1.00000000"},
        {{nTime}, "1.00000000"},
        {{nTime + 1}, "0.00000000"},
        {{nTime, nTime}, "1.00000000"},
        {{0, nTime - 1}, "0.00000000"},
        {{nTime + 1, nTime}, "0.00000000"},
        // Compared unsigned: -1 is no upper bound, a negative start is none at all.
        {{0, -1}, "1.00000000"},
        {{-1}, "0.00000000"},
        {{"1"}, "-1 value is type str, expected int"},
        {{0, 1, 2},
         "-1 getinterest [start] [end]\nBoth [start] and [end] are inclusive and in the form of UNIX "
         "timestamps."},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome("getinterest", c.params), c.strOutcome) << WriteJSON(c.params);
}
