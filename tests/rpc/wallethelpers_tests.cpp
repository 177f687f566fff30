/*
 * Checks the helpers shared by the wallet commands, together with `getinfo`, which gathers node
 * and wallet state in one object. Some tests go through the command layer, while others call the
 * helpers directly and turn what they throw into text with `Refusal`. The results depend on
 * globals such as `pwalletMain` and `fUnlockedForStakingOnly` and on whether the wallet is
 * encrypted, so the tests switch these in a fixed order. The balance test builds a small chain and
 * then edits `mapWallet` by hand to reach states that normal sending would not give.
 */
#include "walletrpc.h"

#include "rpc/json/writer.h"
#include "rpc/params.h"
#include "rpc/protocol.h"
#include "rpc/wallethelpers.h"

#include "chain/rules/inputcheck.h"
#include "chain/storage/blockindex.h"
#include "core/script/standard.h"
#include "core/util/money.h"
#include "wallet/walletdb.h"
#include "wallet/walletrecords.h"
#include "wallet/walletsettings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using walletrpc::WalletRPCTest;

namespace {

// Names come back in the order the object yields them, so comparing the list checks the order of
// the fields as well as their presence.
std::vector<std::string> KeysOf(const JSONValue& value) {
    std::vector<std::string> vKeys;
    for (const auto& pair : value.GetObj())
        vKeys.push_back(pair.first);
    return vKeys;
}

// "<code> <message>" of what fn throws, "runtime: <text>" for a runtime
// error, or "ok".
template <typename Fn> std::string Refusal(Fn fn) {
    // An RPC error is thrown as a JSON object and a type mismatch as a plain runtime error, so
    // each needs its own handler. An exception of another type passes through and fails the test.
    try {
        fn();
        return "ok";
    } catch (const JSONObject& error) {
        return std::to_string(error["code"].GetInt()) + " " + error["message"].GetStr();
    } catch (const std::runtime_error& e) {
        return std::string("runtime: ") + e.what();
    }
}

} // namespace

class WalletHelpersTest : public WalletRPCTest {};

TEST_F(WalletHelpersTest, GetInfoKeysInOrderWithoutAWalletAndWithAPlainAndAnEncryptedOne) {
    // The expected keys are cut into pieces because the wallet's fields stand between the node's
    // fields; leaving out the wallet pieces gives the list for a node without a wallet.
    const std::vector<std::string> vNode1 = {"version", "protocolversion"};
    const std::vector<std::string> vWallet1 = {"walletversion", "balance", "unconfirmedbalance",
                                               "stake",         "locked",  "encrypted"};
    const std::vector<std::string> vNode2 = {"blocks", "timeoffset", "moneysupply", "connections",
                                             "proxy",  "difficulty", "testnet"};
    const std::vector<std::string> vWallet2 = {"keypoololdest", "keypoolsize"};
    const std::vector<std::string> vNode3 = {"paytxfee", "mininput"};
    auto Join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> v;
        for (const auto& part : parts)
            v.insert(v.end(), part.begin(), part.end());
        return v;
    };

    // Only the global pointer is cleared. The fixture still owns the wallet, so the pointer can be
    // set back for the later parts.
    pwalletMain = nullptr;
    const JSONValue infoNone = Call("getinfo");
    EXPECT_EQ(KeysOf(infoNone), Join({vNode1, vNode2, vNode3, {"errors"}}));
    EXPECT_EQ(infoNone.GetObj()["version"], JSONValue(2000001));
    EXPECT_EQ(infoNone.GetObj()["protocolversion"], JSONValue(2000001));
    EXPECT_EQ(infoNone.GetObj()["blocks"], JSONValue(nBestHeight));
    EXPECT_EQ(infoNone.GetObj()["testnet"], JSONValue(false));
    EXPECT_EQ(infoNone.GetObj()["mininput"], JSONValue(0.01));
    pwalletMain = pwallet.get();

    const JSONValue infoPlain = Call("getinfo");
    EXPECT_EQ(KeysOf(infoPlain), Join({vNode1, vWallet1, vNode2, vWallet2, vNode3, {"errors"}}));
    EXPECT_EQ(infoPlain.GetObj()["locked"], JSONValue(false));
    EXPECT_EQ(infoPlain.GetObj()["encrypted"], JSONValue(false));
    EXPECT_EQ(infoPlain.GetObj()["walletversion"], JSONValue(pwallet->GetVersion()));

    Encrypt();
    const JSONValue infoEncrypted = Call("getinfo");
    // Encryption adds `unlocked_until` just before `errors`; while the wallet is locked its value
    // is 0.
    EXPECT_EQ(KeysOf(infoEncrypted),
              Join({vNode1, vWallet1, vNode2, vWallet2, vNode3, {"unlocked_until", "errors"}}));
    EXPECT_EQ(infoEncrypted.GetObj()["locked"], JSONValue(true));
    EXPECT_EQ(infoEncrypted.GetObj()["encrypted"], JSONValue(true));
    EXPECT_EQ(infoEncrypted.GetObj()["unlocked_until"], JSONValue(0));

    EXPECT_EQ(Outcome("getinfo", {1}), "-1 getinfo\nReturns an object containing various state info.");
}

TEST_F(WalletHelpersTest, GetInfoReportsTheBalanceAndTopsThePoolUpWhenUnlocked) {
    Mine({scriptWallet});
    // Blocks paying a stranger bury the wallet's coinbase until it is mature, since immature coins
    // are not part of the balance.
    MineMany(COINBASE_MATURITY + 20, others.vScripts[0]);
    // Without this, the comparison below could pass with zero on both sides.
    ASSERT_GT(pwallet->GetBalance(), 0);
    JSONValue info = Call("getinfo");
    EXPECT_EQ(info.GetObj()["balance"], AmountToJSONValue(pwallet->GetBalance()));
    EXPECT_EQ(info.GetObj()["blocks"], JSONValue(nBestHeight));
    EXPECT_EQ(info.GetObj()["moneysupply"], AmountToJSONValue(pindexChainTip->nMoneySupply));

    // Emptied, the pool is refilled by the reservation behind "keypoololdest".
    pwallet->setKeyPool.clear();
    info = Call("getinfo");
    EXPECT_EQ(info.GetObj()["keypoolsize"], JSONValue(4));

    // A locked wallet cannot make keys: what the pool holds is reported.
    Encrypt();
    // Drained after `Encrypt()`, because a locked wallet cannot replace the keys taken and the
    // loop therefore reaches an empty pool.
    CPubKey pubkey;
    while (!pwallet->setKeyPool.empty())
        pwallet->GetKeyFromPool(pubkey, false);
    info = Call("getinfo");
    EXPECT_EQ(info.GetObj()["keypoolsize"], JSONValue(0));
}

// The lock is tested before the staking flag: a locked wallet answers -13 even with the flag set,
// and -18 appears only once the wallet is unlocked.
TEST_F(WalletHelpersTest, TheUnlockGuardRefusesALockedWalletThenAStakingOnlyUnlock) {
    EXPECT_EQ(Refusal(RequireUnlockedWallet), "ok");
    fUnlockedForStakingOnly = true;
    EXPECT_EQ(Refusal(RequireUnlockedWallet), "-18 Error: Wallet is unlocked for staking only.");
    Encrypt();
    EXPECT_EQ(Refusal(RequireUnlockedWallet),
              "-13 Error: Please enter the wallet passphrase with walletpassphrase first.");
    fUnlockedForStakingOnly = false;
    EXPECT_EQ(Refusal(RequireUnlockedWallet),
              "-13 Error: Please enter the wallet passphrase with walletpassphrase first.");
    ASSERT_TRUE(pwallet->Unlock("pass"));
    EXPECT_EQ(Refusal(RequireUnlockedWallet), "ok");
    fUnlockedForStakingOnly = true;
    EXPECT_EQ(Refusal(RequireUnlockedWallet), "-18 Error: Wallet is unlocked for staking only.");

    // The wallet is encrypted but unlocked at this point, and the help text still mentions the
    // passphrase.
    EXPECT_EQ(PassphraseHelpSuffix(), "\nrequires wallet passphrase to be set with walletpassphrase first");
    pwalletMain = nullptr;
    EXPECT_EQ(PassphraseHelpSuffix(), "");
}

TEST_F(WalletHelpersTest, AccountNamesAreAnyStringButTheStar) {
    EXPECT_EQ(AccountFromParam(""), "");
    // Spaces are kept, so this name differs from the reserved star and is accepted.
    EXPECT_EQ(AccountFromParam(" * "), " * ");
    EXPECT_EQ(Refusal([] { AccountFromParam("*"); }), "-11 Invalid account name");
    // Called directly, the helper throws a runtime error without a code; the same mistake made
    // through a command is answered with code -1.
    EXPECT_EQ(Refusal([] { AccountFromParam(5); }), "runtime: value is type int, expected str");
}

TEST_F(WalletHelpersTest, AccountBalanceCountsFinalTransactionsAndSubtractsUnconfirmedSpending) {
    const CBlock blockOther = Mine({others.vScripts[0]});
    MineMany(COINBASE_MATURITY + 20, others.vScripts[0]);
    const int64_t nReward = blockOther.vtx[0].vout[0].nValue;
    const CScript scriptSavings = NewWalletScript();
    CDestination destSavings;
    ASSERT_TRUE(DestinationFromScript(scriptSavings, destSavings));
    // The label is what ties outputs paying this script to the account.
    pwallet->SetAddressBookName(destSavings, "savings");

    // 5 coins to "savings" in a block, 2 more waiting in the memory pool.
    const CTransaction txConfirmed =
        Spend(others.keystore, {{blockOther.vtx[0], 0}},
              {CTxOut(5 * COIN, scriptSavings), CTxOut(nReward - 5 * COIN - COIN / 10, others.vScripts[0])});
    Mine({others.vScripts[0]}, {txConfirmed});
    // Spends the stranger's change from the confirmed payment. With R as the reward, the input is
    // R - 5.1 coins and the outputs are 2 and R - 7.2, which leaves a fee of 0.1.
    const CTransaction txPooled =
        Spend(others.keystore, {{txConfirmed, 1}},
              {CTxOut(2 * COIN, scriptSavings), CTxOut(nReward - 7 * COIN - COIN / 5, others.vScripts[0])});
    ASSERT_TRUE(AcceptToPool(txPooled));
    // The confirmed payment has depth 1 and the pooled one depth 0: a minimum of 1 counts 5, a
    // minimum of 0 counts 5 + 2, and a minimum of 2 counts neither.
    EXPECT_EQ(ComputeAccountBalance("savings", 1), 5 * COIN);
    EXPECT_EQ(ComputeAccountBalance("savings", 0), 7 * COIN);
    EXPECT_EQ(ComputeAccountBalance("savings", 2), 0);

    // Sent from "savings" and never confirmed: 4 coins away and 1 coin fee,
    // counted whatever the depth asked for; unless it is not final.
    CTransaction txSpend;
    txSpend.vin.emplace_back(txConfirmed.GetHash(), 0);
    txSpend.vout.emplace_back(4 * COIN, others.vScripts[0]);
    // A lock height ten blocks ahead makes the transaction non-final, but only together with an
    // input sequence below the maximum, hence the zero on the next line.
    txSpend.nLockTime = static_cast<uint32_t>(nBestHeight + 10);
    txSpend.vin[0].nSequence = 0;
    {
        CWalletTx wtx(pwallet.get(), txSpend);
        // The spending is charged to the account named here, not to the label of the coins it
        // uses.
        wtx.strFromAccount = "savings";
        pwallet->mapWallet[txSpend.GetHash()] = wtx;
    }
    EXPECT_EQ(ComputeAccountBalance("savings", 1), 5 * COIN) << "not final";
    // Erased before the sequence changes, because the sequence is part of the hash and the old
    // entry could no longer be found by it.
    pwallet->mapWallet.erase(txSpend.GetHash());
    // With the maximum sequence on its only input, the transaction is final although its lock
    // height is still in the future.
    txSpend.vin[0].nSequence = 0xffffffff;
    {
        CWalletTx wtx(pwallet.get(), txSpend);
        wtx.strFromAccount = "savings";
        pwallet->mapWallet[txSpend.GetHash()] = wtx;
    }
    // 5 received - 4 sent - 1 fee = 0. At a minimum depth of 3 the 5 received drop out but the
    // spending stays, which gives -5.
    EXPECT_EQ(ComputeAccountBalance("savings", 1), 0);
    EXPECT_EQ(ComputeAccountBalance("savings", 3), -5 * COIN);

    // Accounting entries count at any depth.
    CAccountEntry entry;
    entry.strAccount = "savings";
    entry.nAmount = 3 * COIN;
    ASSERT_TRUE(CWalletDB(pwallet->strWalletFile).WriteAccountingEntry(entry));
    // The 0 from before plus the entry of 3.
    EXPECT_EQ(ComputeAccountBalance("savings", 1), 3 * COIN);
    CWalletDB walletdb(pwallet->strWalletFile);
    // This overload reads entries through a database handle that is already open. At depth 0 the
    // pooled payment counts too: 5 + 2 - 5 + 3 = 5.
    EXPECT_EQ(ComputeAccountBalance(walletdb, "savings", 0), 5 * COIN);
    EXPECT_EQ(ComputeAccountBalance(walletdb, "other", 0), 0);
}
