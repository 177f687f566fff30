/*
 * Checks how a wallet brings its own transactions back to the network and to the memory pool.
 * Blocks are mined to the wallet, their coinbases are spent with SpendToSelf, and each test then
 * sets up a mix of confirmed, pooled, conflicted or dropped transactions before calling the
 * resend, relay or reaccept method. What was relayed is read from the global relay map and its
 * expiry queue, which must be emptied before each measured step. The resend times and the tip time
 * are globals too, so the fixture puts them back after each test.
 */
#include "walletchain.h"

#include "support/capturelog.h"

#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/wallettx.h"

#include "chain/pool/mempool.h"
#include "chain/pool/walletregistry.h"
#include "chain/storage/blockindex.h"
#include "core/protocol.h"
#include "core/util/money.h"
#include "net/relay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using walletchain::WalletChainTest;

namespace {

constexpr int64_t FEE = COIN / 10;

// The map and the queue are emptied together under their lock, because Relayed expects every
// queued entry to be in the map as well.
void ClearRelay() {
    LOCK(cs_mapRelay);
    mapRelay.clear();
    dequeRelayExpiry.clear();
}

// The transactions relayed since ClearRelay, in relay order.
std::vector<uint256> Relayed() {
    // The queue is read rather than the map because it keeps the order of insertion, which the
    // tests compare. Each entry must be a transaction and still have its data in the map.
    LOCK(cs_mapRelay);
    std::vector<uint256> vHashes;
    for (const auto& item : dequeRelayExpiry) {
        EXPECT_EQ(INV_TX, item.second.type);
        EXPECT_EQ(1u, mapRelay.count(item.second));
        vHashes.push_back(item.second.hash);
    }
    return vHashes;
}

} // namespace

class WalletRescanTest : public WalletChainTest {
protected:
    // The base fixture runs first here and last in TearDown, so the globals are saved and restored
    // while the test chain exists.
    void SetUp() override {
        WalletChainTest::SetUp();
        nTimeTipBefore = nTimeTipReceived;
        ClearRelay();
    }
    void TearDown() override {
        nTimeTipReceived = nTimeTipBefore;
        // Left set, these would make the next test's first resend call look like a later one, and
        // it would no longer just schedule.
        nNextResendTime = 0;
        nLastResendTime = 0;
        ClearRelay();
        WalletChainTest::TearDown();
    }

    // Spends a coinbase of ours to a fresh key of ours.
    CTransaction SpendToSelf(const CTransaction& txFrom) {
        return Spend(*pwallet, {{txFrom, 0}}, {CTxOut(txFrom.vout[0].nValue - FEE, NewWalletScript())});
    }
    // A hash the wallet does not hold makes at() throw, so a wrong setup ends the test at once.
    // The reference lets tests change the wallet's own entry, such as its received time.
    CWalletTx& Held(const uint256& hash) {
        LOCK(pwallet->cs_wallet);
        return pwallet->mapWallet.at(hash);
    }
    // Reads the record from the wallet file, not from memory, so a test can tell that a change was
    // also written.
    CWalletTx Stored(const uint256& hash) const {
        CWalletTx wtx;
        CWalletDB walletdb("wallet.dat");
        EXPECT_TRUE(walletdb.Read(std::make_pair(std::string("tx"), hash), wtx));
        return wtx;
    }

    int64_t nTimeTipBefore = 0;
};

TEST_F(WalletRescanTest, ResendWaitsForItsTimeAndANewTip) {
    const std::vector<CBlock> vBlocks = MineMany(53, scriptWallet);
    const CTransaction txOlder = SpendToSelf(vBlocks[0].vtx[0]);
    const CTransaction txNewer = SpendToSelf(vBlocks[1].vtx[0]);
    ASSERT_TRUE(AcceptToPool(txOlder));
    ASSERT_TRUE(AcceptToPool(txNewer));
    // The two times straddle the limit. With the tip changed at 1050, the limit is 1050 - 300 =
    // 750: 749 lies before it and is relayed, 750 does not and waits. For the tip at 1250 the
    // limit is 950 and both qualify.
    Held(txOlder.GetHash()).nTimeReceived = 749;
    Held(txNewer.GetHash()).nTimeReceived = 750;
    // Old enough, but confirmed: the relay leaves it.
    Held(vBlocks[2].vtx[0].GetHash()).nTimeReceived = 0;

    int64_t nNow = 0;
    pwallet->fnResendClock = [&nNow] { return nNow; };
    // A fixed draw makes the schedule exact: the first call at 1000 sets the next time to 1100, so
    // 1099 is too early and 1100 is due. The range handed in is checked as well.
    pwallet->fnResendRandomBelow = [](uint64_t nRange) {
        EXPECT_EQ(1800u, nRange);
        return uint64_t{100};
    };
    struct Row {
        const char* pszWhat;
        int64_t nNow, nTipChanged;
        std::vector<uint256> vRelayed;
    };
    // The rows build on each other and must run in this order, since each call leaves its times
    // for the next. The fourth is due but relays nothing, because the tip change at 1050 is older
    // than the resend at 1100.
    const std::vector<Row> rows = {
        {"the first call only schedules", 1000, 1050, {}},
        {"before the time scheduled", 1099, 1050, {}},
        {"more than 300 s before the tip changed, not 300 s", 1100, 1050, {txOlder.GetHash()}},
        {"no new tip since", 1200, 1050, {}},
        {"a new tip: oldest first", 1300, 1250, {txOlder.GetHash(), txNewer.GetHash()}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszWhat);
        ClearRelay();
        nNow = row.nNow;
        nTimeTipReceived = row.nTipChanged;
        pwallet->ResendWalletTransactions();
        EXPECT_EQ(row.vRelayed, Relayed());
    }
    // The last row ran at 1300, so the next time is 1300 + 100.
    EXPECT_EQ(1400, nNextResendTime);
    EXPECT_EQ(1300, nLastResendTime);
}

TEST_F(WalletRescanTest, RelaySendsUnconfirmedSupportFirstAndOnlyPoolTransactions) {
    const std::vector<CBlock> vBlocks = MineMany(53, scriptWallet);
    const CTransaction txParent = SpendToSelf(vBlocks[0].vtx[0]);
    ASSERT_TRUE(AcceptToPool(txParent));
    // Spends an output that is itself still only in the pool, so the parent has to reach a peer
    // before this one is of use.
    const CTransaction tx = SpendToSelf(txParent);
    ASSERT_TRUE(AcceptToPool(tx));
    // Neither in the pool nor in a block.
    const CTransaction txConflicted = SpendToSelf(vBlocks[1].vtx[0]);
    {
        // Handing the transaction straight to the wallets with no block records it there without
        // passing through the pool.
        LOCK(cs_main);
        SyncTransactionToWallets(txConflicted.GetHash(), txConflicted, nullptr, true);
    }
    CTransaction txWithoutInputs;
    txWithoutInputs.vout.emplace_back(COIN, scriptWallet);

    CWalletTx& wtx = Held(tx.GetHash());
    CMerkleBranchTx txConfirmed(vBlocks[2].vtx[0]);
    {
        // The branch ties the coinbase to its block, which is what makes this copy count as
        // confirmed.
        LOCK(cs_main);
        txConfirmed.SetMerkleBranch(&vBlocks[2]);
    }
    // Four supporting transactions, of which just the last may go out: the first is confirmed, and
    // the second and third are not in the pool. The parent stands at the end, so the loop has to
    // pass over the others to reach it.
    wtx.vtxPrev = {txConfirmed, CMerkleBranchTx(txWithoutInputs), CMerkleBranchTx(txConflicted),
                   CMerkleBranchTx(txParent)};
    struct Row {
        const char* pszWhat;
        const CWalletTx& wtx;
        std::vector<uint256> vRelayed;
    };
    for (const Row& row : {Row{"unconfirmed support first", wtx, {txParent.GetHash(), tx.GetHash()}},
                           Row{"a confirmed coinbase", Held(vBlocks[3].vtx[0].GetHash()), {}},
                           Row{"a conflicted transaction", Held(txConflicted.GetHash()), {}}}) {
        SCOPED_TRACE(row.pszWhat);
        ClearRelay();
        const std::string strLog = CaptureLog([&] {
            LOCK(pwallet->cs_wallet);
            row.wtx.RelayWalletTransaction();
        });
        EXPECT_EQ(row.vRelayed, Relayed());
        // The log line appears once for the wallet transaction itself, even in the first row,
        // where two transactions are relayed.
        EXPECT_EQ(row.vRelayed.empty() ? 0u : 1u, CountInLog(strLog, "Relaying wtx "));
    }
}

TEST_F(WalletRescanTest, ReacceptFindsCoinsSpentElsewhereAndRefillsThePool) {
    const std::vector<CBlock> vBlocks = MineMany(53, scriptWallet);
    const CTransaction& txSpentElsewhere = vBlocks[0].vtx[0];
    const uint256 hashSpentElsewhere = txSpentElsewhere.GetHash();

    // A copy of this wallet elsewhere spends a coin of ours, to us.
    RemoveRegisteredWallet(pwallet.get());
    // While unregistered, the wallet is not told of new blocks but can still sign. The output goes
    // to one of its own keys, so the later rescan can recognise the spender.
    const CTransaction txSpender = SpendToSelf(txSpentElsewhere);
    const CBlock blockSpender = Mine({others.vScripts[0]}, {txSpender});
    AddRegisteredWallet(pwallet.get());
    // Confirms the gap the test depends on: the coin is spent in the chain and the wallet knows
    // nothing of it.
    ASSERT_EQ(nullptr, Find(txSpender.GetHash()));

    // A payment of ours that dropped out of the pool.
    const CTransaction txDropped = SpendToSelf(vBlocks[1].vtx[0]);
    // Acceptance makes the wallet record the payment. Emptying the pool afterwards leaves it in
    // the wallet alone.
    ASSERT_TRUE(AcceptToPool(txDropped));
    ClearMempool();

    // Generated transactions outside the chain and the pool are never
    // offered to it.
    CTransaction txCoinbaseAside = vBlocks[2].vtx[0];
    // Changing the input script gives the coinbase a new hash, so it matches no transaction in any
    // block.
    txCoinbaseAside.vin[0].scriptSig << OP_1;
    const CTransaction txCoinbase = txCoinbaseAside;
    const CTransaction txCoinStake = walletchain::CoinStake(
        *pwallet, {{vBlocks[3].vtx[0], 0}}, {CTxOut(vBlocks[3].vtx[0].vout[0].nValue, scriptWallet)});
    for (const CTransaction* ptx : {&txCoinbase, &txCoinStake}) {
        CWalletTx wtx(pwallet.get(), *ptx);
        ASSERT_TRUE(pwallet->AddToWallet(wtx));
    }
    // A coinstake of ours in the chain whose stake output is spent is left
    // alone (its coins are not in the tip's view: the block was never
    // connected).
    const CTransaction txStakeInChain = walletchain::CoinStake(
        *pwallet, {{vBlocks[4].vtx[0], 0}}, {CTxOut(COIN, scriptWallet), CTxOut(COIN, scriptWallet)});
    walletchain::CIndexedStakeBlock stake(txStakeInChain);
    {
        LOCK(cs_main);
        SyncTransactionToWallets(txStakeInChain.GetHash(), txStakeInChain, &stake.block, true);
    }
    // Output 1 is marked spent and output 2 is not. Were this transaction compared with the tip's
    // view, output 2 would seem spent there too, so its flag staying clear below shows that it was
    // skipped.
    Held(txStakeInChain.GetHash()).MarkSpent(1);

    // Drops the notices from the setup, so what remains comes from the reaccept call.
    vChanges.clear();
    const std::string strLog = CaptureLog([&] {
        LOCK(cs_main);
        pwallet->ReacceptWalletTransactions();
    });

    EXPECT_TRUE(Held(hashSpentElsewhere).IsSpent(0));
    // The coinbase has one output, hence one flag. Reading it from the file shows that the new
    // state was saved and not only set in memory.
    EXPECT_EQ(std::vector<char>{1}, Stored(hashSpentElsewhere).vfSpent);
    EXPECT_EQ(1u, CountInLog(strLog, "ReacceptWalletTransactions found spent coin " +
                                         FormatCoinAmount(Held(hashSpentElsewhere).GetCredit()) + " QVL " +
                                         hashSpentElsewhere.ToHex() + "\n"));
    // The rescan that follows finds the spender.
    ASSERT_NE(nullptr, Find(txSpender.GetHash()));
    EXPECT_EQ(blockSpender.GetHash(), Held(txSpender.GetHash()).hashBlock);
    EXPECT_TRUE(mempool.ContainsTx(txDropped.GetHash()));
    EXPECT_FALSE(Held(txStakeInChain.GetHash()).IsSpent(2));
    // No log line about a single offered transaction may appear, which covers both generated ones
    // added above.
    EXPECT_EQ(0u, CountInLog(strLog, "as individual tx"));
    // The flags it sets are not announced; the transaction the rescan found
    // is.
    for (const auto& change : vChanges)
        EXPECT_NE(hashSpentElsewhere, change.first);
    EXPECT_NE(vChanges.end(),
              std::find(vChanges.begin(), vChanges.end(), std::make_pair(txSpender.GetHash(), CT_NEW)));
}
