/*
 * Drives a wallet that is registered with the chain through pool entry, blocks, rescans, a
 * reorganisation and a disconnected coinstake. Each step goes in through the chain, through the
 * wallet registry or straight into the wallet. The outcome is then read where it applies: from the
 * entry in memory with Find, from the record in wallet.dat with Stored, and from the notifications
 * gathered in vChanges. That list keeps growing during a test, so a test clears it before a step
 * whose changes it wants to see alone. Calls into the registry and rescans are made with cs_main
 * held.
 */
#include "walletchain.h"

#include "support/capturelog.h"

#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/wallettx.h"

#include "chain/pool/walletregistry.h"
#include "chain/storage/blockindex.h"
#include "core/util/options.h"
#include "core/util/time.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using easychain::CSpentOutput;
using walletchain::WalletChainTest;

namespace {

// Left out of the output when the wallet's coinbase is spent below, so that the spend pays a tenth
// of a coin to get into the pool.
constexpr int64_t FEE = COIN / 10;

// A file that cannot be opened reads as an empty string, so a caller may poll for one that has not
// been created yet.
std::string ReadFile(const boost::filesystem::path& path) {
    std::ifstream file(path.string());
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Waits (bounded) until the file holds exactly strExpected.
bool WaitForFile(const boost::filesystem::path& path, const std::string& strExpected) {
    // The steady clock keeps the limit at 60 seconds even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The whole content is compared each round: a half-written line is just not equal yet, while
    // surplus text keeps the loop going until the deadline and ends in false.
    while (ReadFile(path) != strExpected) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

class WalletFollowTest : public WalletChainTest {
protected:
    // The wallet transaction as its record in the file has it.
    CWalletTx Stored(const uint256& hash) const {
        // A missing record fails the test but does not stop it; the caller then gets a
        // default-built transaction.
        CWalletTx wtx;
        CWalletDB walletdb("wallet.dat");
        EXPECT_TRUE(walletdb.Read(std::make_pair(std::string("tx"), hash), wtx));
        return wtx;
    }
    // Tells whether the record is there without failing the test, which Stored would do for an
    // erased transaction.
    bool IsStored(const uint256& hash) const {
        CWalletDB walletdb("wallet.dat");
        return walletdb.Exists(std::make_pair(std::string("tx"), hash));
    }
    // Picks one transaction's notifications in the order they came, so that those of a coinbase in
    // the same block do not get in the way.
    std::vector<std::pair<uint256, ChangeType>> ChangesOf(const uint256& hash) const {
        std::vector<std::pair<uint256, ChangeType>> v;
        for (const auto& change : vChanges)
            if (change.first == hash) v.push_back(change);
        return v;
    }
    // Gives the expected lists a type, since EXPECT_EQ cannot deduce one from a bare braced list.
    typedef std::vector<std::pair<uint256, ChangeType>> Changes;
};

TEST_F(WalletFollowTest, PoolThenBlockMergesAndKeepsTheDisplayTime) {
    // With 51 blocks the first coinbase lies 50 below the tip; it has to mature before the pool
    // takes a spend of it.
    const std::vector<CBlock> vOther = MineMany(51, others.vScripts[0]);
    const CTransaction tx = Spend(others.keystore, {{vOther[0].vtx[0], 0}}, {CTxOut(5 * COIN, scriptWallet)});
    const uint256 hash = tx.GetHash();
    // Taken before the pool sees the transaction, so it is a lower bound for the time the wallet
    // records.
    const int64_t nBefore = GetNetworkAdjustedTime();
    ASSERT_TRUE(AcceptToPool(tx));
    ASSERT_NE(nullptr, Find(hash));
    const unsigned int nTimeSmart = Find(hash)->nTimeSmart;
    EXPECT_GE(nTimeSmart, nBefore);
    EXPECT_EQ(nTimeSmart, Find(hash)->nTimeReceived);
    // The blocks so far paid someone else, so this is the wallet's first transaction and gets
    // position 0.
    EXPECT_EQ(0, Find(hash)->nOrderPos);
    EXPECT_EQ(Changes({{hash, CT_NEW}}), ChangesOf(hash));

    const CBlock block = Mine({others.vScripts[0]}, {tx});
    EXPECT_EQ(Changes({{hash, CT_NEW}, {hash, CT_UPDATED}}), ChangesOf(hash));
    const CWalletTx* pwtx = Find(hash);
    EXPECT_EQ(block.GetHash(), pwtx->hashBlock);
    // The coinbase is number 0 in the block, which makes the only other transaction number 1.
    EXPECT_EQ(1, pwtx->nIndex);
    EXPECT_EQ(1, pwtx->GetChainDepth());
    EXPECT_EQ(nTimeSmart, pwtx->nTimeSmart);
    // The merge was written.
    EXPECT_EQ(block.GetHash(), Stored(hash).hashBlock);

    // Seen again with nothing new: reported, not written.
    const unsigned int nWritesBefore = nWalletDBUpdateCount;
    {
        LOCK(cs_main);
        SyncTransactionToWallets(hash, tx, &block, true);
    }
    EXPECT_EQ(nWritesBefore, nWalletDBUpdateCount);
    EXPECT_EQ(CT_UPDATED, ChangesOf(hash).back().second);
    // The three are CT_NEW from the pool, CT_UPDATED from the block and CT_UPDATED from the
    // repeated call.
    EXPECT_EQ(3u, ChangesOf(hash).size());
}

TEST_F(WalletFollowTest, RescanGivesBlockTimesInHistoryOrder) {
    // Blocks the wallet does not hear of; the fourth is dated before the
    // third.
    RemoveRegisteredWallet(pwallet.get());
    std::vector<CBlock> vBlocks = MineMany(3, scriptWallet);
    // Thirty seconds before the third block, which is the tip at this point.
    const uint32_t nEarly = static_cast<uint32_t>(pindexChainTip->GetBlockTime() - 30);
    vBlocks.push_back(MakeBlock({scriptWallet}, {}, nullptr, 0, nEarly));
    ASSERT_TRUE(Process(vBlocks.back()));
    // The count of 4 below relies on the early-dated block being part of the best chain.
    ASSERT_EQ(vBlocks.back().GetHash(), hashBestChain);
    AddRegisteredWallet(pwallet.get());

    {
        LOCK(cs_main);
        EXPECT_EQ(4, pwallet->ScanForWalletTransactions(pindexGenesis, true));
    }
    // Display times never run backwards along the history: if the third block is dated t, the
    // fourth is dated t - 30 but its coinbase shows t.
    const std::vector<uint32_t> vExpected = {vBlocks[0].nTime, vBlocks[1].nTime, vBlocks[2].nTime,
                                             vBlocks[2].nTime};
    for (size_t i = 0; i < vBlocks.size(); i++) {
        SCOPED_TRACE(i);
        const uint256 hash = vBlocks[i].vtx[0].GetHash();
        ASSERT_NE(nullptr, Find(hash));
        EXPECT_EQ(static_cast<int64_t>(i), Find(hash)->nOrderPos);
        EXPECT_EQ(vExpected[i], Find(hash)->nTimeSmart);
        EXPECT_EQ(vExpected[i], Stored(hash).nTimeSmart);
    }
    // Found again: merged, no new positions.
    {
        LOCK(cs_main);
        // With true, transactions already held are updated and counted again; with false they are
        // passed over and the count is 0. A null start scans nothing.
        EXPECT_EQ(4, pwallet->ScanForWalletTransactions(pindexGenesis, true));
        EXPECT_EQ(0, pwallet->ScanForWalletTransactions(pindexGenesis, false));
        EXPECT_EQ(0, pwallet->ScanForWalletTransactions(nullptr, true));
    }
    EXPECT_EQ(4, pwallet->nOrderPosNext);

    // An accounting entry of the account "" placed after them (its position
    // handed out behind the history's back) bounds the next display time.
    CAccountEntry entry;
    entry.nTime = vBlocks[2].nTime + 1000;
    {
        LOCK(pwallet->cs_wallet);
        // Takes position 4, right after the four coinbases at 0 to 3, so the next transaction
        // comes after this entry.
        entry.nOrderPos = pwallet->IncOrderPosNext();
        CWalletDB walletdb("wallet.dat");
        ASSERT_TRUE(walletdb.WriteAccountingEntry(entry));
    }
    const CBlock block = Mine({scriptWallet});
    // If the block were dated later than the entry, its own time would win and the next check
    // would not show the entry's effect.
    ASSERT_LT(block.nTime, entry.nTime);
    EXPECT_EQ(entry.nTime, Find(block.vtx[0].GetHash())->nTimeSmart);
}

TEST_F(WalletFollowTest, BlockTimeOnlyFromBlocksTheIndexKnows) {
    const CBlock block = Mine({others.vScripts[0]});
    CTransaction tx;
    tx.SetVersion(1);
    // The input names a made-up transaction; AddToWallet takes it all the same, so no real coins
    // are needed here.
    tx.vin.emplace_back(uint256(std::string(64, '5')), 0);
    tx.vout.emplace_back(COIN, scriptWallet);
    struct Row {
        const char* pszWhat;
        uint256 hashBlock;
        bool fKnown;
    };
    for (const Row& row : {Row{"a block the index knows", block.GetHash(), true},
                           Row{"a block it does not know", uint256(std::string(64, 'b')), false}}) {
        SCOPED_TRACE(row.pszWhat);
        // The lock time is part of the hash. Without this step the second row would be merged into
        // the first row's entry instead of being added.
        tx.nLockTime++; // a new transaction each time
        tx.nTime = 0;
        CWalletTx wtx(pwallet.get(), tx);
        wtx.hashBlock = row.hashBlock;
        const uint256 hash = tx.GetHash();
        const std::string strLog = CaptureLog([&] { EXPECT_TRUE(pwallet->AddToWallet(wtx)); });
        const CWalletTx* pwtx = Find(hash);
        EXPECT_EQ(row.fKnown ? 0u : 1u,
                  CountInLog(strLog, "AddToWallet() : found " + hash.ToHex() + " in block " +
                                         row.hashBlock.ToHex() + " not in index\n"));
        // A known block supplies its own time; for an unknown one the wallet falls back on the
        // time of receipt.
        EXPECT_EQ(row.fKnown ? block.nTime : pwtx->nTimeReceived, pwtx->nTimeSmart);
        // The block's time is shown, never taken into the transaction: a
        // version-1 transaction has no time, in memory as in its record.
        EXPECT_EQ(0u, pwtx->nTime);
        EXPECT_EQ(0u, Stored(hash).nTime);
    }
}

TEST_F(WalletFollowTest, SpentFlagsComeFromLaterSpendsAndMergesNeverClearThem) {
    const std::vector<CBlock> vBlocks = MineMany(51, scriptWallet);
    const CTransaction& txCoinbase = vBlocks[0].vtx[0];
    const uint256 hashCoinbase = txCoinbase.GetHash();
    ASSERT_FALSE(Find(hashCoinbase)->IsSpent(0));

    // Spent to someone else entirely: kept as ours since it spends from us.
    const CTransaction txSpend =
        Spend(*pwallet, {{txCoinbase, 0}}, {CTxOut(txCoinbase.vout[0].nValue - FEE, others.vScripts[0])});
    // Drops the notifications from mining, so that only those caused by the spend are compared
    // below.
    vChanges.clear();
    ASSERT_TRUE(AcceptToPool(txSpend));
    ASSERT_NE(nullptr, Find(txSpend.GetHash()));
    EXPECT_TRUE(Find(hashCoinbase)->IsSpent(0));
    // There is one flag per output, and the coinbase has a single output.
    EXPECT_EQ(std::vector<char>{1}, Stored(hashCoinbase).vfSpent);
    EXPECT_EQ(Changes({{hashCoinbase, CT_UPDATED}}), ChangesOf(hashCoinbase));

    // A copy without flags, block position or sender does not undo them.
    {
        LOCK(pwallet->cs_wallet);
        // Set by hand, because a coinbase is not sent by the wallet: the merge below needs a true
        // flag that the bare copy could wrongly clear.
        pwallet->mapWallet[hashCoinbase].fFromMe = true;
    }
    CWalletTx wtxBare(pwallet.get(), txCoinbase);
    EXPECT_TRUE(pwallet->AddToWallet(wtxBare));
    EXPECT_TRUE(Find(hashCoinbase)->IsSpent(0));
    EXPECT_TRUE(Find(hashCoinbase)->fFromMe);
    EXPECT_EQ(vBlocks[0].GetHash(), Find(hashCoinbase)->hashBlock);
    EXPECT_EQ(0, Find(hashCoinbase)->nIndex);

    // An input naming an output the transaction does not have.
    CTransaction txBad;
    // The coinbase has output 0 only, so index 5 lies past its end. The update has to log this and
    // leave the flags and the listeners alone.
    txBad.vin.emplace_back(hashCoinbase, 5);
    txBad.vout.emplace_back(COIN, others.vScripts[0]);
    vChanges.clear();
    const std::string strLog = CaptureLog([&] { pwallet->WalletUpdateSpent(txBad); });
    EXPECT_EQ(1u, CountInLog(strLog, "WalletUpdateSpent: bad wtx " + hashCoinbase.ToHex() + "\n"));
    EXPECT_TRUE(vChanges.empty());
}

TEST_F(WalletFollowTest, ReorganisationOrphaningOurCoinbasesEmptiesEveryBalance) {
    // The last block both branches share; the wallet's two coinbases come after it.
    const CBlockIndexNode* pindexFork = pindexChainTip;
    Mine({scriptWallet});
    MineMany(69, others.vScripts[0]);
    Mine({scriptWallet});
    const int64_t R = pwallet->GetImmatureBalance();
    // The balance must be above zero first, or the zeros at the end would prove nothing.
    ASSERT_GT(R, 0);
    ASSERT_EQ(R, pwallet->GetBalance());

    // A longer branch from below both pays someone else.
    const CBlockIndexNode* pindexBranch = pindexFork;
    // The branch being replaced has 1 + 69 + 1 = 71 blocks, so 73 from the same fork point
    // overtake it.
    for (int i = 0; i < 73; i++) {
        const CBlock block = MakeBlock({others.vScripts[0]}, {}, pindexBranch, 1);
        ASSERT_TRUE(Process(block));
        LOCK(cs_main);
        // The block just processed becomes the parent of the next one, which keeps the branch
        // growing even while it is not yet the best chain.
        pindexBranch = mapBlockIndex[block.GetHash()];
    }
    // Makes sure the switch really took place before the balances are judged.
    ASSERT_EQ(pindexBranch, pindexChainTip);
    EXPECT_EQ(0, pwallet->GetBalance());
    EXPECT_EQ(0, pwallet->GetUnconfirmedBalance());
    EXPECT_EQ(0, pwallet->GetImmatureBalance());
    EXPECT_EQ(0, pwallet->GetStake());
    EXPECT_TRUE(pwallet->GetAddressBalances().empty());
}

TEST_F(WalletFollowTest, DisconnectedCoinStakeGivesItsInputsBack) {
    const CPubKey pubkey = pwallet->GenerateNewKey();
    const CBlock blockFunds = Mine({GetScriptForDestination(pubkey.GetID())});
    const CTransaction& txFunds = blockFunds.vtx[0];
    // The same coins in a wallet without a file.
    CWallet walletNoFile;
    std::vector<std::pair<uint256, ChangeType>> vNoFileChanges;
    walletNoFile.NotifyTransactionChanged.connect(
        [&](CWallet*, const uint256& hash, ChangeType status) { vNoFileChanges.emplace_back(hash, status); });
    {
        CKey key;
        ASSERT_TRUE(pwallet->GetKey(pubkey.GetID(), key));
        // With the key, the second wallet recognises the stake as spending its own coins.
        walletNoFile.AddKeyPubKey(key, pubkey);
        LOCK(walletNoFile.cs_wallet);
        CWalletTx& wtxFunds = walletNoFile.mapWallet[txFunds.GetHash()];
        wtxFunds = *Find(txFunds.GetHash());
        // The entry was copied out of the other wallet's map and has to be tied to the wallet that
        // now holds it.
        wtxFunds.BindWallet(&walletNoFile);
    }
    // From here on the registry calls reach both wallets, so each step below shows the two
    // outcomes side by side.
    AddRegisteredWallet(&walletNoFile);

    const CTransaction txStake = walletchain::CoinStake(
        *pwallet, {{txFunds, 0}}, {CTxOut(txFunds.vout[0].nValue + COIN, scriptWallet)});
    const uint256 hash = txStake.GetHash();
    {
        walletchain::CIndexedStakeBlock stake(txStake);
        LOCK(cs_main);
        SyncTransactionToWallets(hash, txStake, &stake.block, true);
    }
    ASSERT_NE(nullptr, Find(hash));
    ASSERT_TRUE(IsStored(hash));
    ASSERT_TRUE(Find(txFunds.GetHash())->IsSpent(0));
    // Without a file the write fails: held in memory, the input not flagged.
    ASSERT_EQ(1u, walletNoFile.mapWallet.count(hash));

    // What the chain does with a coinstake of a disconnected block.
    {
        LOCK(cs_main);
        // The inputs are released while the wallets still hold the stake, and only in wallets
        // whose own coins it spent. Erasing follows in a second loop, and the notification comes
        // last so that it reports the final state.
        for (CWalletInterface* pwalletRegistered : setRegisteredWallets)
            if (pwalletRegistered->GetDebit(txStake) > 0)
                pwalletRegistered->MarkCoinStakeInputsUnspent(txStake);
        for (CWalletInterface* pwalletRegistered : setRegisteredWallets)
            pwalletRegistered->EraseFromWallet(hash);
        NotifyWalletsTxUpdated(hash, true);
    }
    // The registry holds a plain pointer, so the local wallet has to be taken out before it goes
    // out of scope.
    RemoveRegisteredWallet(&walletNoFile);

    EXPECT_EQ(nullptr, Find(hash));
    EXPECT_FALSE(IsStored(hash));
    EXPECT_FALSE(Find(txFunds.GetHash())->IsSpent(0));
    EXPECT_EQ(std::vector<char>{0}, Stored(txFunds.GetHash()).vfSpent);
    // The same notification reads as a deletion in the wallet that erased the transaction and,
    // below, as an update in the one that still holds it.
    EXPECT_EQ(std::make_pair(hash, CT_DELETED), vChanges.back());
    EXPECT_EQ(1u, walletNoFile.mapWallet.count(hash));
    EXPECT_EQ(std::make_pair(hash, CT_UPDATED), vNoFileChanges.back());
}

TEST_F(WalletFollowTest, NotifyCommandsGetTheHash) {
    const boost::filesystem::path pathWallet = pathData / "walletnotify.txt";
    const boost::filesystem::path pathStake = pathData / "stakenotify.txt";
    // The placeholder stands twice to check that each one is replaced. Appending keeps one line
    // per run, so an extra run would show up as an extra line.
    mapOptionValues["-walletnotify"] = "echo %s-%s >> '" + pathWallet.string() + "'";
    mapOptionValues["-stakenotify"] = "echo %s >> '" + pathStake.string() + "'";

    const CBlock block = Mine({scriptWallet});
    const uint256 hashCoinbase = block.vtx[0].GetHash();
    // Waiting for the first line before the stake is made keeps the order of the two lines in the
    // file certain.
    ASSERT_TRUE(WaitForFile(pathWallet, hashCoinbase.ToHex() + "-" + hashCoinbase.ToHex() + "\n"));

    const CTransaction txStake = walletchain::CoinStake(*pwallet, {{block.vtx[0], 0}},
                                                        {CTxOut(block.vtx[0].vout[0].nValue, scriptWallet)});
    {
        walletchain::CIndexedStakeBlock stake(txStake);
        LOCK(cs_main);
        SyncTransactionToWallets(txStake.GetHash(), txStake, &stake.block, true);
    }
    const std::string strStake = txStake.GetHash().ToHex();
    // The file holds the stake's hash alone, although a coinbase reached the wallet before it.
    EXPECT_TRUE(WaitForFile(pathStake, strStake + "\n"));
    // The coinbase's new spent flag runs no command.
    EXPECT_TRUE(WaitForFile(pathWallet, hashCoinbase.ToHex() + "-" + hashCoinbase.ToHex() + "\n" + strStake +
                                            "-" + strStake + "\n"));
}

TEST_F(WalletFollowTest, BlockRewardsInTheBlockTreePrintout) {
    const CBlock block = Mine({scriptWallet});
    const CBlock blockOther = Mine({others.vScripts[0]});
    const CTransaction txStake = walletchain::CoinStake(
        *pwallet, {{block.vtx[0], 0}}, {CTxOut(block.vtx[0].vout[0].nValue + COIN, scriptWallet)});
    // Stays in scope to the end of the test, because the rows below refer to its block.
    walletchain::CIndexedStakeBlock stake(txStake);
    {
        LOCK(cs_main);
        SyncTransactionToWallets(txStake.GetHash(), txStake, &stake.block, true);
    }
    struct Row {
        // A reference, so the blocks named in the rows must outlive the loop.
        const CBlock& block;
        std::string strLine;
    };
    // A block whose coinbase pays the wallet prints a "mine" line, one with the wallet's coinstake
    // a "stake" line, and one paying someone else just a line break.
    for (const Row& row : {Row{block, "    mine:  3  67  0\n"}, Row{blockOther, "\n"},
                           Row{stake.block, "    stake: 1  69  0\n"}}) {
        SCOPED_TRACE(row.strLine);
        EXPECT_EQ(row.strLine, CaptureLog([&] { pwallet->LogBlockRewards(row.block); }));
    }
}
