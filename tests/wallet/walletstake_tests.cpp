#include "walletchain.h"

#include "wallet/coinselect.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"
#include "wallet/wallettx.h"

#include "chain/mining/blockcreate.h"
#include "chain/mining/miner.h"
#include "chain/pool/mempool.h"
#include "chain/pool/walletregistry.h"
#include "chain/rules/pow.h"
#include "chain/rules/retarget.h"
#include "chain/stake/blocksig.h"
#include "chain/stake/coinage.h"
#include "chain/stake/kernel.h"
#include "core/script/standard.h"
#include "core/settings.h"
#include "core/util/money.h"
#include "core/util/time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using walletchain::WalletChainTest;

namespace {

// A target every coin of a coin-day or more meets at once.
constexpr uint32_t EASY_STAKE_BITS = 0x207fffff;

CScript PayToKey(const CPubKey& pubkey) {
    return CScript() << pubkey << OP_CHECKSIG;
}

// A target no kernel meets (1 per coin-day): a search goes through every coin
// and every candidate time.
constexpr uint32_t HOPELESS_STAKE_BITS = 0x03000001;

// While it lives, the log's console lines pass through fnLine on the thread
// that writes them, one log call at a time.
class CConsoleLineHook {
public:
    explicit CConsoleLineHook(std::function<void(const std::string& strText)> fnLineIn)
        : fnLine(std::move(fnLineIn)) {
        std::fflush(stdout);
        cookie_io_functions_t functions{};
        functions.write = &CConsoleLineHook::Write;
        file = fopencookie(this, "w", functions);
        std::setvbuf(file, nullptr, _IONBF, 0);
        fileStdout = stdout;
        stdout = file;
        fLogToConsole = logToConsole;
        logToConsole = true;
    }
    ~CConsoleLineHook() {
        logToConsole = fLogToConsole;
        stdout = fileStdout;
        std::fclose(file);
    }
    CConsoleLineHook(const CConsoleLineHook&) = delete;
    CConsoleLineHook& operator=(const CConsoleLineHook&) = delete;

private:
    static ssize_t Write(void* pHook, const char* pch, size_t nSize) {
        static_cast<CConsoleLineHook*>(pHook)->fnLine(std::string(pch, nSize));
        return static_cast<ssize_t>(nSize);
    }

    std::function<void(const std::string&)> fnLine;
    std::FILE* file = nullptr;
    std::FILE* fileStdout = nullptr;
    bool fLogToConsole = false;
};

// Whether another thread gets cs_main at once right now.
bool IsMainLockFree() {
    bool fFree = false;
    std::thread([&fFree] {
        TRY_LOCK(cs_main, lockMain);
        fFree = lockMain.owns();
    }).join();
    return fFree;
}

// The wallet's keys, through a store whose first key lookup moves the
// chain's tip first: a block arriving while a search runs.
class CTipMovingKeyStore : public CBasicKeyStore {
public:
    CTipMovingKeyStore(const CWallet& walletIn, std::function<void()> fnMoveTipIn)
        : wallet(walletIn), fnMoveTip(std::move(fnMoveTipIn)) {}
    bool GetKey(const CKeyID& keyID, CKey& keyOut) const override {
        if (fnMoveTip) {
            fMainLockFree = IsMainLockFree();
            const std::function<void()> fnMove = std::move(fnMoveTip);
            fnMoveTip = nullptr;
            fnMove();
        }
        return wallet.GetKey(keyID, keyOut);
    }

    // Whether cs_main was free when the search asked for the kernel's key.
    mutable bool fMainLockFree = false;

private:
    const CWallet& wallet;
    mutable std::function<void()> fnMoveTip;
};

} // namespace

// A test-network chain of proof-of-work blocks up to height 1299 (the last,
// 1300, each test mines itself), SPACING seconds apart and ending two
// minutes ago, so that the early coins are four and a half days old. The
// coinbases pay the wallet's key K1 directly, every tenth a rival wallet's;
// block 800 gathers 650 of the wallet's early coinbases into one coin of
// over 3,000,000 coins to key K3 (pay-to-key-hash) and block 950 pays 120
// coins of 10 to key K2 (pay-to-key-hash), each in a transaction of its own.
class WalletStakeTest : public WalletChainTest {
protected:
    static constexpr int64_t SPACING = 300;
    static constexpr int LAST_WORK_HEIGHT = 1300;

    void SetUp() override {
        fTestNet = true;
        WalletChainTest::SetUp();
        {
            LOCK(pwallet->cs_wallet);
            ASSERT_TRUE(pwallet->TopUpKeyPool());
        }
        pwalletRival = LoadedWallet("rival.dat");
        AddRegisteredWallet(pwalletRival.get());
        pubkey1 = pwallet->GenerateNewKey();
        pubkey2 = pwallet->GenerateNewKey();
        pubkey3 = pwallet->GenerateNewKey();
        pubkeyRival = pwalletRival->GenerateNewKey();
        nTipTime = GetTimeSeconds() - 120;
        std::vector<CBlock> vChain;
        while (pindexChainTip->nHeight + 1 < LAST_WORK_HEIGHT)
            ASSERT_NO_FATAL_FAILURE(MineNext(vChain));
    }

    void TearDown() override {
        if (pwalletRival) RemoveRegisteredWallet(pwalletRival.get());
        pwalletRival.reset();
        nReserveBalance = 0;
        nLastStakeSearchTime = 0;
        nLastStakeSearchInterval = 0;
        WalletChainTest::TearDown();
        fTestNet = false;
    }

    static uint32_t TimeAt(int nHeight) {
        return static_cast<uint32_t>(nTipTime - static_cast<int64_t>(LAST_WORK_HEIGHT - nHeight) * SPACING);
    }

    // The next block of the chain described above.
    void MineNext(std::vector<CBlock>& vChain) {
        const int nHeight = pindexChainTip->nHeight + 1;
        const CScript scriptPayTo =
            nHeight % 10 == 0 ? GetScriptForDestination(pubkeyRival.GetID()) : PayToKey(pubkey1);
        std::vector<CTransaction> vtx;
        const auto fnGather = [&](int nFrom, int nCount, std::vector<CTxOut> vout) {
            std::vector<easychain::CSpentOutput> vSpent;
            int64_t nIn = 0;
            for (int h = nFrom; vSpent.size() < static_cast<size_t>(nCount); h++) {
                if (h % 10 == 0) continue;
                vSpent.push_back({vChain[h - 1].vtx[0], 0});
                nIn += vChain[h - 1].vtx[0].vout[0].nValue;
            }
            for (const CTxOut& txout : vout)
                nIn -= txout.nValue;
            if (nIn > COIN) vout.emplace_back(nIn - COIN, PayToKey(pubkey1));
            vtx.push_back(easychain::SignedSpend(*pwallet, vSpent, vout, TimeAt(nHeight)));
        };
        if (nHeight == 800) {
            int64_t nValue = 0;
            for (int h = 1, n = 0; n < 650; h++)
                if (h % 10 != 0) {
                    nValue += vChain[h - 1].vtx[0].vout[0].nValue;
                    n++;
                }
            fnGather(1, 650, {CTxOut(nValue - COIN, GetScriptForDestination(pubkey3.GetID()))});
        } else if (nHeight == 950) {
            // One coin a transaction: a coinstake combines no two coins of one.
            for (int h = 730; vtx.size() < 120; h++)
                if (h % 10 != 0)
                    vtx.push_back(easychain::SignedSpend(
                        *pwallet, {{vChain[h - 1].vtx[0], 0}},
                        {CTxOut(10 * COIN, GetScriptForDestination(pubkey2.GetID())),
                         CTxOut(vChain[h - 1].vtx[0].vout[0].nValue - 11 * COIN, PayToKey(pubkey1))},
                        TimeAt(nHeight)));
        }
        const CBlock block = MakeBlock({scriptPayTo}, vtx, nullptr, 0, TimeAt(nHeight));
        ASSERT_TRUE(Process(block)) << nHeight;
        ASSERT_EQ(block.GetHash(), hashBestChain);
        vChain.push_back(block);
    }

    void MineLastWorkBlock() {
        const CBlock block = MakeBlock({PayToKey(pubkey1)}, {}, nullptr, 0, TimeAt(LAST_WORK_HEIGHT));
        ASSERT_TRUE(Process(block));
        ASSERT_EQ(LAST_WORK_HEIGHT, nBestHeight);
    }

    // Locks every coin of the wallet whose script is not one of vScripts.
    void KeepOnlyScripts(const std::vector<CScript>& vScripts) {
        LOCK2(cs_main, pwallet->cs_wallet);
        pwallet->UnlockAllCoins();
        for (const auto& item : pwallet->mapWallet)
            for (unsigned int i = 0; i < item.second.vout.size(); i++)
                if (std::find(vScripts.begin(), vScripts.end(), item.second.vout[i].scriptPubKey) ==
                    vScripts.end())
                    pwallet->LockCoin(COutPoint(item.first, i));
    }

    // A coinstake from the wallet at now, or false.
    bool Stake(CTransaction& tx, CKey& key, uint32_t nBits = EASY_STAKE_BITS, int64_t nInterval = 60,
               int64_t nFees = 0) {
        tx = CTransaction();
        tx.nTime = static_cast<uint32_t>(GetNetworkAdjustedTime());
        nStakeTime = tx.nTime;
        return pwallet->CreateCoinStake(*pwallet, nBits, nInterval, nFees, tx, key);
    }

    // The coinstake passes the chain's own stake check (signature and
    // kernel) and pays exactly its inputs and the reward of its coin age.
    void ExpectValidStake(const CTransaction& tx, uint32_t nBits = EASY_STAKE_BITS) {
        EXPECT_TRUE(tx.IsCoinStakeTx());
        EXPECT_LE(tx.nTime, nStakeTime);
        EXPECT_GT(tx.nTime + 60, nStakeTime);
        uint256 hashProof, target;
        EXPECT_TRUE(CheckProofOfStake(tx, nBits, hashProof, target));
        uint64_t nCoinAge = 0;
        ASSERT_TRUE(ComputeCoinAge(tx, nCoinAge));
        int64_t nIn = 0;
        for (const CTxIn& txin : tx.vin)
            nIn += Find(txin.prevout.hash)->vout[txin.prevout.n].nValue;
        EXPECT_EQ(nIn + GetProofOfStakeReward(static_cast<int64_t>(nCoinAge), 0), tx.GetValueOut());
    }

    // The staking thread's steps: a template of the pool's transactions on
    // the tip, signed with a stake searched from nSearchFrom on (after
    // dropping the transactions the search could end up before), and handed
    // to the chain, whose tip it must become; it holds nTxCount transactions
    // (the pool's one kept or not).
    void StakeOnTip(int64_t nSearchFrom, size_t nTxCount, CBlock& block) {
        std::unique_ptr<CNewBlockTemplate> ptemplate;
        {
            LOCK(cs_main);
            ptemplate = CreateNewBlock(CScript());
        }
        ASSERT_TRUE(ptemplate);
        ASSERT_EQ(2u, ptemplate->block.vtx.size());
        nLastStakeSearchTime = nSearchFrom;
        ASSERT_TRUE(SignBlock(ptemplate->block, *pwallet, ptemplate->vFees));
        ASSERT_EQ(nTxCount, ptemplate->block.vtx.size());
        CReserveKey reservekey(*pwallet);
        ASSERT_TRUE(CheckStake(&ptemplate->block, *pwallet, reservekey));
        ASSERT_EQ(ptemplate->block.GetHash(), hashBestChain);
        block = ptemplate->block;
    }

    static inline int64_t nTipTime = 0;
    std::unique_ptr<CWallet> pwalletRival;
    CPubKey pubkey1, pubkey2, pubkey3, pubkeyRival;
    uint32_t nStakeTime = 0;
};

TEST_F(WalletStakeTest, KernelOfKeyHashCombinesItsScriptAndPaysTheKeyDirectly) {
    MineLastWorkBlock();
    const CScript scriptK2 = GetScriptForDestination(pubkey2.GetID());
    KeepOnlyScripts({scriptK2});
    CTransaction tx;
    CKey key;
    ASSERT_TRUE(Stake(tx, key));
    // The kernel and 99 more of the 120 coins of its script.
    EXPECT_EQ(100u, tx.vin.size());
    ASSERT_EQ(2u, tx.vout.size());
    EXPECT_TRUE(tx.vout[0].IsBlank());
    EXPECT_EQ(PayToKey(pubkey2), tx.vout[1].scriptPubKey);
    EXPECT_EQ(pubkey2, key.GetPubKey());
    std::set<COutPoint> setIn;
    for (const CTxIn& txin : tx.vin) {
        EXPECT_EQ(scriptK2, Find(txin.prevout.hash)->vout[txin.prevout.n].scriptPubKey);
        setIn.insert(txin.prevout);
    }
    EXPECT_EQ(100u, setIn.size());
    ExpectValidStake(tx);

    // The reserve holds back all but 50.5 of those coins' worth: the stake
    // takes 50.
    const int64_t nBalance = pwallet->GetBalance();
    nReserveBalance = nBalance - 505 * COIN;
    ASSERT_TRUE(Stake(tx, key));
    EXPECT_EQ(50u, tx.vin.size());
    ExpectValidStake(tx);

    // Stake weight: coin-days of the coins the reserve leaves.
    uint64_t nAverage = 0, nTotal = 0;
    ASSERT_TRUE(pwallet->GetStakeWeight(*pwallet, nAverage, nTotal));
    EXPECT_GT(nTotal, 0u);
    EXPECT_EQ(nTotal / 51, nAverage);

    struct Row {
        const char* pszWhat;
        std::function<void()> setup;
        int64_t nInterval, nFees;
    };
    const std::vector<Row> rows = {
        {"a reserve of the whole balance", [&] { nReserveBalance = nBalance; }, 60, 0},
        {"a search interval of 0", [&] { nReserveBalance = 0; }, 0, 0},
        {"no reward left", [] {}, 60, -1000 * COIN},
        {"every coin locked", [&] { KeepOnlyScripts({}); }, 60, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszWhat);
        row.setup();
        EXPECT_FALSE(Stake(tx, key, EASY_STAKE_BITS, row.nInterval, row.nFees));
    }
    // The last two rows' states: nothing may stake, so there is no weight.
    EXPECT_FALSE(pwallet->GetStakeWeight(*pwallet, nAverage, nTotal));
    nReserveBalance = nBalance;
    KeepOnlyScripts({scriptK2});
    EXPECT_FALSE(pwallet->GetStakeWeight(*pwallet, nAverage, nTotal));
}

TEST_F(WalletStakeTest, LargeYoungKernelIsSplitInTwo) {
    MineLastWorkBlock();
    const CScript scriptK3 = GetScriptForDestination(pubkey3.GetID());
    KeepOnlyScripts({scriptK3});
    CTransaction tx;
    CKey key;
    ASSERT_TRUE(Stake(tx, key));
    ASSERT_EQ(1u, tx.vin.size());
    ASSERT_EQ(3u, tx.vout.size());
    EXPECT_EQ(PayToKey(pubkey3), tx.vout[1].scriptPubKey);
    EXPECT_EQ(PayToKey(pubkey3), tx.vout[2].scriptPubKey);
    const int64_t nCredit = tx.GetValueOut();
    EXPECT_GT(nCredit, 3000000 * COIN);
    EXPECT_EQ(nCredit / 2000000 * 1000000, tx.vout[1].nValue);
    EXPECT_EQ(nCredit - tx.vout[1].nValue, tx.vout[2].nValue);
    ExpectValidStake(tx);
}

TEST_F(WalletStakeTest, OnlyCoinsSeventyDeepAndOldEnoughStake) {
    MineLastWorkBlock();
    // The wallet's own coinbases, directly to its key: only those of the
    // last 69 blocks, then also one a day old.
    {
        LOCK2(cs_main, pwallet->cs_wallet);
        pwallet->UnlockAllCoins();
        for (const auto& item : pwallet->mapWallet)
            for (unsigned int i = 0; i < item.second.vout.size(); i++)
                if (!item.second.IsCoinBaseTx() || item.second.GetChainDepth() >= 70)
                    pwallet->LockCoin(COutPoint(item.first, i));
    }
    CTransaction tx;
    CKey key;
    EXPECT_FALSE(Stake(tx, key));

    const CBlockIndexNode* pindexDayOld = GetBlockIndexAtHeight(LAST_WORK_HEIGHT - 86400 / SPACING);
    CBlock blockDayOld;
    ASSERT_TRUE(ReadBlockFromDisk(blockDayOld, pindexDayOld));
    {
        LOCK(pwallet->cs_wallet);
        pwallet->UnlockCoin(COutPoint(blockDayOld.vtx[0].GetHash(), 0));
    }
    ASSERT_TRUE(Stake(tx, key));
    // A pay-to-key kernel keeps its script.
    EXPECT_EQ(blockDayOld.vtx[0].GetHash(), tx.vin[0].prevout.hash);
    EXPECT_EQ(PayToKey(pubkey1), tx.vout[1].scriptPubKey);
    ExpectValidStake(tx);
}

TEST_F(WalletStakeTest, PaymentsAreVersionOneBelowTheSwitchHeight) {
    const auto fnVersion = [&] {
        CWalletTx wtx;
        CReserveKey reservekey(*pwallet);
        int64_t nFee = 0;
        std::string strReason;
        EXPECT_TRUE(pwallet->CreateTransaction(others.vScripts[0], COIN, wtx, reservekey, nFee, strReason))
            << strReason;
        // Without the time field below the switch, with it from there on.
        CTransaction txOther = wtx;
        txOther.nVersion = 3 - wtx.nVersion;
        const int64_t nSizeOther =
            static_cast<int64_t>(txOther.SerializedSize(SERIALIZE_NETWORK, STREAM_VERSION));
        const int64_t nSize = static_cast<int64_t>(wtx.SerializedSize(SERIALIZE_NETWORK, STREAM_VERSION));
        EXPECT_EQ(wtx.nVersion == 1 ? 4 : -4, nSizeOther - nSize);
        return wtx.nVersion;
    };
    EXPECT_EQ(1, fnVersion());
    MineLastWorkBlock();
    EXPECT_EQ(2, fnVersion());
}

// The staking thread's steps on the real target: the wallet's stake signs a
// block that the chain takes, also when the pool holds a transaction stamped
// after the kernel. A rival's longer branch then takes over and the lost
// coinstake gives its coins back.
TEST_F(WalletStakeTest, StakedBlockIsAcceptedAndGivesItsCoinsBackWhenLost) {
    MineLastWorkBlock();
    const CBlockIndexNode* pindexLastWork = pindexChainTip;

    // Someone pays a fee to the pool, stamped now.
    CTransaction txLate;
    {
        const CBlockIndexNode* pindexOld = GetBlockIndexAtHeight(1251);
        CBlock blockOld;
        ASSERT_TRUE(ReadBlockFromDisk(blockOld, pindexOld));
        txLate = easychain::SignedSpend(*pwallet, {{blockOld.vtx[0], 0}},
                                        {CTxOut(blockOld.vtx[0].vout[0].nValue - COIN, others.vScripts[0])},
                                        static_cast<uint32_t>(GetNetworkAdjustedTime()));
        ASSERT_TRUE(AcceptToPool(txLate));
    }

    // The pool's transaction, stamped now, waits for a later block.
    CBlock block;
    ASSERT_NO_FATAL_FAILURE(StakeOnTip(GetNetworkAdjustedTime() - 100, 2, block));
    const CTransaction txStake = block.vtx[1];
    EXPECT_EQ(block.GetHash(), hashBestChain);
    EXPECT_EQ(LAST_WORK_HEIGHT + 1, nBestHeight);
    ASSERT_NE(nullptr, Find(txStake.GetHash()));
    for (const CTxIn& txin : txStake.vin)
        EXPECT_TRUE(Find(txin.prevout.hash)->IsSpent(txin.prevout.n));

    // The rival stakes two blocks on the last work block, each with about
    // 20 of its old coins (a stake combines what the reserve leaves).
    nReserveBalance = pwalletRival->GetBalance() - 100000 * COIN;
    const CBlockIndexNode* pindexPrev = pindexLastWork;
    for (int i = 0; i < 2; i++) {
        CBlock blockRival;
        blockRival.nVersion = block.nVersion;
        blockRival.hashPrevBlock = pindexPrev->GetBlockHash();
        {
            LOCK(cs_main);
            blockRival.nBits = ComputeNextTarget(pindexPrev);
        }
        CTransaction txCoinStake;
        txCoinStake.nTime = static_cast<uint32_t>(GetNetworkAdjustedTime() - 100 + 80 * i);
        CKey key;
        ASSERT_TRUE(pwalletRival->CreateCoinStake(*pwalletRival, blockRival.nBits, 60, 0, txCoinStake, key))
            << i;
        {
            // Off the main chain the rival's wallet does not see its own
            // first stake: its coins must not stake twice.
            LOCK(pwalletRival->cs_wallet);
            for (const CTxIn& txin : txCoinStake.vin)
                pwalletRival->LockCoin(txin.prevout);
        }
        blockRival.nTime = txCoinStake.nTime;
        CTransaction txCoinBase = easychain::NewCoinbase(pindexPrev->nHeight + 1, blockRival.nTime, 7);
        txCoinBase.vout.emplace_back(0, CScript());
        blockRival.vtx = {txCoinBase, txCoinStake};
        blockRival.hashMerkleRoot = blockRival.ComputeMerkleTree();
        ASSERT_TRUE(key.Sign(blockRival.GetHash(), blockRival.vchBlockSig));
        ASSERT_TRUE(Process(blockRival)) << i;
        LOCK(cs_main);
        pindexPrev = mapBlockIndex.at(blockRival.GetHash());
    }
    EXPECT_EQ(pindexPrev, pindexChainTip);
    EXPECT_EQ(nullptr, Find(txStake.GetHash()));
    for (const CTxIn& txin : txStake.vin)
        EXPECT_FALSE(Find(txin.prevout.hash)->IsSpent(txin.prevout.n));
}

// Two wallets of one process: a payment from one to the other waits in the
// memory pool and counts in the payee's balance once a staked block holds
// it.
TEST_F(WalletStakeTest, PaymentBetweenTwoWalletsConfirmsInAStakedBlock) {
    MineLastWorkBlock();
    const CKeyID idPayee = pwalletRival->GenerateNewKey().GetID();
    const int64_t nPayeeBefore = pwalletRival->GetBalance();
    CWalletTx wtx;
    ASSERT_EQ("", pwallet->SendMoneyToDestination(idPayee, 2 * COIN, wtx));
    EXPECT_EQ(2, wtx.nVersion);
    EXPECT_EQ(nPayeeBefore, pwalletRival->GetBalance());
    EXPECT_EQ(2 * COIN, pwalletRival->GetUnconfirmedBalance());

    // Searching from the payment's time on keeps it in the block.
    CBlock block;
    ASSERT_NO_FATAL_FAILURE(StakeOnTip(static_cast<int64_t>(wtx.nTime) - 1, 3, block));

    EXPECT_EQ(nPayeeBefore + 2 * COIN, pwalletRival->GetBalance());
    EXPECT_EQ(0, pwalletRival->GetUnconfirmedBalance());
    EXPECT_FALSE(mempool.ContainsTx(wtx.GetHash()));
}

// The search hashes without cs_main: at every kernel hash it logs (with
// "-debug"), another thread takes the lock at once. Blocks, peers and RPC go
// on while a wallet of many coins searches.
TEST_F(WalletStakeTest, TheKernelSearchHashesWithoutTheChainLock) {
    MineLastWorkBlock();
    // The 120 coins of K2, each tried at 60 times.
    KeepOnlyScripts({GetScriptForDestination(pubkey2.GetID())});
    constexpr size_t CHECKED_HASHES = 300;
    size_t nHashes = 0, nChecked = 0, nFree = 0;
    {
        CConsoleLineHook hook([&](const std::string& strText) {
            if (strText.find("CheckStakeKernelHash() : check ") == std::string::npos) return;
            nHashes++;
            // Every 20th, so the checks spread over many coins.
            if (nHashes % 20 != 0 || nChecked >= CHECKED_HASHES) return;
            nChecked++;
            if (IsMainLockFree()) nFree++;
        });
        logDebug = true;
        CTransaction tx;
        CKey key;
        EXPECT_FALSE(Stake(tx, key, HOPELESS_STAKE_BITS));
        logDebug = false;
    }
    EXPECT_EQ(120u * 60u, nHashes);
    EXPECT_EQ(CHECKED_HASHES, nChecked);
    EXPECT_EQ(nChecked, nFree) << "the search held cs_main while it hashed";
}

// A kernel found on a tip that has moved on would stake on a stale block:
// the search gives it up, and the next one, on the new tip, stakes.
TEST_F(WalletStakeTest, AKernelFoundWhileTheTipMovesIsNotUsed) {
    const CScript scriptK2 = GetScriptForDestination(pubkey2.GetID());
    KeepOnlyScripts({scriptK2});
    const CBlockIndexNode* pindexBefore = pindexChainTip;
    CTipMovingKeyStore keystore(*pwallet, [this] { MineLastWorkBlock(); });
    CTransaction tx;
    tx.nTime = static_cast<uint32_t>(GetNetworkAdjustedTime());
    CKey key;
    EXPECT_FALSE(pwallet->CreateCoinStake(keystore, EASY_STAKE_BITS, 60, 0, tx, key));
    EXPECT_TRUE(keystore.fMainLockFree) << "the key was looked up under cs_main";
    EXPECT_NE(pindexBefore, pindexChainTip) << "the tip did not move";
    EXPECT_EQ(LAST_WORK_HEIGHT, nBestHeight);

    ASSERT_TRUE(Stake(tx, key));
    EXPECT_EQ(scriptK2, Find(tx.vin[0].prevout.hash)->vout[tx.vin[0].prevout.n].scriptPubKey);
    ExpectValidStake(tx);
}
