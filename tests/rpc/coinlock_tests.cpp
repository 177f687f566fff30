/*
 * Checks the wallet's lockunspent and listlockunspent calls through their JSON results and error
 * texts, and then their effect on spending. The first test builds up one set of locks step by
 * step, so each expected list depends on the calls before it. The second locks the single coin it
 * received, sees a payment fail, and unlocks it to see the same payment succeed.
 */
#include "walletmoney.h"

#include <gtest/gtest.h>

#include <string>

using walletmoney::ParsedJSON;
using walletmoney::WalletMoneyTest;

class CoinLockTest : public WalletMoneyTest {};

TEST_F(CoinLockTest, LocksListInOutpointOrderAndApplyOneByOne) {
    // As numbers, A is 1 and B starts with 02 in its highest byte, so A sorts before B.
    const std::string strA = std::string(63, '0') + "1", strB = "02" + std::string(62, '0');
    // Locked B first, then A's outputs out of order; an outpoint twice is
    // one lock, and any outpoint may be locked, known or not.
    ASSERT_EQ(
        Outcome("lockunspent", {false, ParsedJSON(R"([{"txid":")" + strB + R"(","vout":1},{"txid":")" + strA +
                                                  R"(","vout":2},{"txid":")" + strA +
                                                  R"(","vout":0},{"txid":")" + strB + R"(","vout":1}])")}),
        "true");
    const std::string strListed = R"([{"txid":")" + strA + R"(","vout":0},{"txid":")" + strA +
                                  R"(","vout":2},{"txid":")" + strB + R"(","vout":1}])";
    EXPECT_EQ(Outcome("listlockunspent"), strListed);

    // Each refusal comes after the elements before it were applied.
    const struct {
        std::string strElements;
        std::string strOutcome;
    } vCases[] = {
        {R"([{"txid":"ab","vout":7},5])", "-8 Invalid parameter, expected object"},
        {R"([{"txid":"ab","vout":8},{"vout":1}])", "-3 Missing txid"},
        {R"([{"txid":"ab","vout":9},{"txid":1,"vout":1}])", "-3 Expected type str for txid, got int"},
        {R"([{"txid":"ab","vout":10},{"txid":"ab","vout":"1"}])", "-3 Expected type int for vout, got str"},
        {R"([{"txid":"ab","vout":11},{"txid":"abc","vout":1}])", "-8 Invalid parameter, expected hex txid"},
        {R"([{"txid":"ab","vout":12},{"txid":"xy","vout":1}])", "-8 Invalid parameter, expected hex txid"},
        {R"([{"txid":"ab","vout":13},{"txid":"ab","vout":-1}])",
         "-8 Invalid parameter, vout must be positive"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome("lockunspent", {false, ParsedJSON(c.strElements)}), c.strOutcome) << c.strElements;
    // "ab" names the hash whose low byte is 0xab.
    std::string strAb = std::string(62, '0') + "ab";
    std::string strAbLocks;
    // One lock from each refused call. They sort by vout as a number, 9 before 10, and 0xab puts
    // them between A and B.
    for (int n = 7; n <= 13; n++)
        strAbLocks += R"({"txid":")" + strAb + R"(","vout":)" + std::to_string(n) + "},";
    EXPECT_EQ(Outcome("listlockunspent"), R"([{"txid":")" + strA + R"(","vout":0},{"txid":")" + strA +
                                              R"(","vout":2},)" + strAbLocks + R"({"txid":")" + strB +
                                              R"(","vout":1}])");

    // Unlocking what is not locked is no error; an empty array changes
    // nothing; false alone changes nothing; true alone unlocks everything.
    EXPECT_EQ(
        Outcome("lockunspent", {true, ParsedJSON(R"([{"txid":"ab","vout":7},{"txid":"ab","vout":0}])")}),
        "true");
    EXPECT_EQ(Outcome("lockunspent", {true, JSONArray()}), "true");
    EXPECT_EQ(Outcome("lockunspent", {false}), "true");
    // Three locks from the first call and seven from the refused ones make ten, and unlocking vout
    // 7 leaves nine. Vout 0 of "ab" was never locked.
    EXPECT_EQ(Call("listlockunspent").GetArray().size(), 9u);
    EXPECT_EQ(Outcome("lockunspent", {true}), "true");
    EXPECT_EQ(Outcome("listlockunspent"), "[]");

    EXPECT_EQ(Outcome("lockunspent", {"true"}), "-3 Expected type bool, got str");
    EXPECT_EQ(Outcome("lockunspent", {true, JSONObject()}), "-3 Expected type array, got obj");
    // The call takes no parameters, so one parameter brings back its help text as a -1 error.
    EXPECT_EQ(Outcome("listlockunspent", {1}),
              "-1 listlockunspent\nReturns list of temporarily unspendable outputs.");
}

TEST_F(CoinLockTest, LockedCoinsAreNotSpent) {
    const uint256 hash = Receive({10 * COIN});
    // The received coin is output 0 of its transaction. It is all the wallet can spend, so locking
    // it leaves nothing for the payment below.
    const std::string strLock = R"([{"txid":")" + hash.ToHex() + R"(","vout":0}])";
    ASSERT_EQ(Outcome("lockunspent", {false, ParsedJSON(strLock)}), "true");
    EXPECT_EQ(Outcome("sendtoaddress", {OtherAddress(), 1}), "-4 Insufficient funds");
    ASSERT_EQ(Outcome("lockunspent", {true, ParsedJSON(strLock)}), "true");
    // Success returns the transaction id, 64 hex digits.
    EXPECT_EQ(walletrpc::CallStr("sendtoaddress", {OtherAddress(), 1}).size(), 64u);
}
