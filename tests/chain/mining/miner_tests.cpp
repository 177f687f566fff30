#include "core/util/logging.h" // before the fixture, which uses the log flags

#include "chain/blockfixture.h"
#include "chain/mining/minerfixture.h"

#include "chain/chaininit.h"
#include "chain/mining/blockcreate.h"
#include "chain/mining/miner.h"
#include "chain/mining/miner_search.h"
#include "chain/pool/walletiface.h"
#include "chain/stake/blocksig.h"
#include "chain/storage/blockfiles.h"
#include "core/bignum.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// Connected peers as the threads see them, for the life of the object.
class CPeerCount {
public:
    explicit CPeerCount(size_t n) {
        SetConnectedPeerCountSource([n] { return n; });
    }
    ~CPeerCount() { SetConnectedPeerCountSource(nullptr); }
};

// Stops the threads and tells how long that took.
std::chrono::milliseconds TimeToStop() {
    const auto start = std::chrono::steady_clock::now();
    SetMiningThreads(false, nullptr);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

} // namespace

TEST(ProofOfWorkSearchTest, StopsAtTheSolvingNonceOrAfterABatch) {
    CBlockHead header;
    header.hashPrevBlock = GetRandomHash();
    header.nTime = 1400000000;
    header.nNonce = 0x12345600 + 3;
    CProofOfWorkSearch search;
    search.SetHeader(header);
    uint64_t nHashes = 0;
    // Nothing meets a zero target: the batch ends where the low byte wraps.
    EXPECT_FALSE(search.SearchBatch(header, uint256(), nHashes));
    EXPECT_EQ(header.nNonce, 0x12345700u);
    EXPECT_EQ(nHashes, 253u);

    // Any hash meets the largest target; the nonce found is the one tried,
    // and the patched bytes hash as the header does.
    uint256 targetAll;
    for (unsigned char& ch : targetAll)
        ch = 0xff;
    nHashes = 0;
    EXPECT_TRUE(search.SearchBatch(header, targetAll, nHashes));
    EXPECT_EQ(header.nNonce, 0x12345700u);
    EXPECT_EQ(nHashes, 0u);

    // A target between: the first nonce whose work hash meets it, every
    // nonce before it missing.
    header.nNonce = 0x12345710;
    const uint256 target = header.GetWorkHash();
    header.nNonce = 0x12345701;
    search.SetHeader(header);
    ASSERT_TRUE(search.SearchBatch(header, target, nHashes));
    EXPECT_LE(header.GetWorkHash(), target);
    ASSERT_LE(header.nNonce, 0x12345710u);
    CBlockHead probe = header;
    for (probe.nNonce = 0x12345701; probe.nNonce < header.nNonce; probe.nNonce++)
        EXPECT_GT(probe.GetWorkHash(), target);
}

class MinerCheckTest : public MinerChainTest {
protected:
    void SetUp() override {
        MinerChainTest::SetUp();
        BuildChain(100);
        wallet.vPool.push_back(key.GetPubKey());
    }

    // A block on the tip (or on hashPrev) holding a coinbase, mined to nBits.
    CBlock MakeMinedBlock(uint32_t nBits, const uint256* phashPrev = nullptr) const {
        CBlock block;
        block.nVersion = 2;
        block.hashPrevBlock = phashPrev ? *phashPrev : chain->Tip()->GetBlockHash();
        block.nTime = static_cast<uint32_t>(GetTimeSeconds());
        block.nBits = nBits;
        CTransaction coinbase;
        coinbase.SetVersion(1);
        coinbase.vin.emplace_back(COutPoint());
        coinbase.vin[0].scriptSig = CScript() << OP_0 << OP_0;
        coinbase.vout.emplace_back(COIN, scriptKey);
        block.vtx.push_back(coinbase);
        block.hashMerkleRoot = block.ComputeMerkleTree();
        testchain::MineHeader(block);
        return block;
    }

    void TearDown() override {
        SetMiningThreads(false, nullptr);
        MinerChainTest::TearDown();
    }

    static size_t Count(const CKeyPoolWallet& w, size_t (*pfn)(const CKeyPoolWallet&)) {
        LOCK(w.cs_wallet);
        return pfn(w);
    }

    testchain::CEasyWorkLimit easyWork;
    CKeyPoolWallet wallet;
};

// Every refusal comes before the block goes out: the key stays reserved and
// the wallet counts no requests.
TEST_F(MinerCheckTest, RefusedBlocksAreNotSubmitted) {
    const uint256 hashOther = GetRandomHash();
    CBlock blockStale = MakeMinedBlock(0x207fffff, &hashOther);

    CBlock blockStake = MakeMinedBlock(0x207fffff);
    CTransaction coinstake;
    coinstake.vin.emplace_back(txFund.GetHash(), 0);
    coinstake.vout.emplace_back(0, CScript());
    coinstake.vout.emplace_back(txFund.vout[0].nValue, scriptKey);
    blockStake.vtx.push_back(coinstake);
    blockStake.hashMerkleRoot = blockStake.ComputeMerkleTree();
    testchain::MineHeader(blockStake);
    ASSERT_TRUE(blockStake.IsProofOfStakeBlock());

    // A target no hash meets.
    CBlock blockUnsolved = MakeMinedBlock(0x207fffff);
    blockUnsolved.nBits = 0x03000001;

    struct Case {
        const char* pszName;
        CBlock* pblock;
        bool fStake;
    };
    const Case cases[] = {
        {"stale work", &blockStale, false},
        {"stake as work", &blockStake, false},
        {"unsolved work", &blockUnsolved, false},
        {"work as stake", &blockStale, true},
    };
    for (const Case& c : cases) {
        CReserveKey reservekey(wallet);
        CPubKey pubkey;
        ASSERT_TRUE(reservekey.GetReservedKey(pubkey));
        const bool fResult =
            c.fStake ? CheckStake(c.pblock, wallet, reservekey) : CheckWork(c.pblock, wallet, reservekey);
        EXPECT_FALSE(fResult) << c.pszName;
        EXPECT_TRUE(wallet.vKept.empty()) << c.pszName;
        EXPECT_TRUE(wallet.mapRequestCount.empty()) << c.pszName;
    }
}

TEST_F(MinerCheckTest, StopIsPromptWhileWaitingAndWhileSearching) {
    // Waiting: a locked wallet holds the staker, no peers hold the miners.
    {
        CKeyPoolWallet walletLocked;
        walletLocked.vPool.push_back(key.GetPubKey());
        ASSERT_TRUE(walletLocked.SetCrypted());
        ASSERT_TRUE(walletLocked.IsLocked());
        SetOption("-genproclimit", "2");
        nLastStakeSearchInterval = 77;
        SetMiningThreads(true, &walletLocked);
        EXPECT_TRUE(WaitFor([] { return nLastStakeSearchInterval == 0; }));
        EXPECT_LT(TimeToStop().count(), WAIT_BOUND_MS);
        // The miners ended without taking a key.
        EXPECT_EQ(Count(walletLocked, [](const CKeyPoolWallet& w) { return w.mapReserved.size(); }), 0u);
    }

    // Searching: one peer and a target no hash meets keep the miners hashing.
    testchain::CEasyWorkLimit hardWork(0x03000001);
    CPeerCount peers(1);
    SetOption("-genproclimit", "2");
    SetMiningThreads(true, &wallet);
    EXPECT_TRUE(WaitFor(
        [this] { return Count(wallet, [](const CKeyPoolWallet& w) { return w.mapReserved.size(); }) > 0; }));
    EXPECT_LT(TimeToStop().count(), WAIT_BOUND_MS);
    // Every reservation went back to the pool when the threads ended.
    EXPECT_TRUE(wallet.mapReserved.empty());
    EXPECT_TRUE(wallet.vKept.empty());
}

// Each miner reserves one key for its template; the staker, below the switch
// height, never builds one.
TEST_F(MinerCheckTest, MinerCountFollowsGenProcLimit) {
    testchain::CEasyWorkLimit hardWork(0x03000001);
    CPeerCount peers(3);
    const size_t nHardware = boost::thread::hardware_concurrency();
    ASSERT_GT(nHardware, 0u);
    struct Case {
        const char* pszLimit;
        size_t nMiners;
    };
    // A limit beyond the hardware threads means no more than them.
    const Case cases[] = {{nullptr, 0}, {"2", 2}, {"-1", nHardware}, {"100000", nHardware}};
    for (const Case& c : cases) {
        CKeyPoolWallet walletMany;
        for (size_t i = 0; i < nHardware + 3; i++)
            walletMany.vPool.push_back(key.GetPubKey());
        if (c.pszLimit)
            SetOption("-genproclimit", c.pszLimit);
        else
            mapOptionValues.erase("-genproclimit");
        EXPECT_EQ(SetMiningThreads(true, &walletMany), "");
        const auto reserved = [&walletMany] {
            return Count(walletMany, [](const CKeyPoolWallet& w) { return w.mapReserved.size(); });
        };
        EXPECT_TRUE(WaitFor([&] { return reserved() >= c.nMiners; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(reserved(), c.nMiners) << (c.pszLimit ? c.pszLimit : "unset");
        SetMiningThreads(false, nullptr);
    }
}

// A wallet that counts the staker's coinstake requests and finds no stake.
class CNoStakeWallet : public CKeyPoolWallet {
public:
    bool CreateCoinStake(const CKeyStore&, uint32_t, int64_t, int64_t, CTransaction&, CKey&) override {
        nRequests++;
        return false;
    }
    std::atomic<int> nRequests{0};
};

// From the switch height on, with the sync waits passed, the staker builds a
// proof-of-stake template and asks the wallet for a stake; finding none, it
// keeps its key reserved and submits nothing.
TEST_F(MinerCheckTest, StakerAsksTheWalletAtTheSwitchHeight) {
    BuildChain(LAST_PROOF_OF_WORK_HEIGHT_MAINNET);
    CNoStakeWallet walletStake;
    walletStake.vPool.push_back(key.GetPubKey());
    CPeerCount peers(3);
    SetMiningThreads(true, &walletStake);
    EXPECT_TRUE(WaitFor([&walletStake] { return walletStake.nRequests > 0; }));
    EXPECT_GT(nLastStakeSearchInterval.load(), 0);
    SetMiningThreads(false, nullptr);
    EXPECT_TRUE(walletStake.vKept.empty());
    EXPECT_TRUE(walletStake.mapRequestCount.empty());
    // The reservation went back when the staker ended.
    EXPECT_EQ(walletStake.vReturned, std::vector<int64_t>{1});
}

TEST_F(MinerCheckTest, MinerEndsAtTheSwitchHeight) {
    BuildChain(LAST_PROOF_OF_WORK_HEIGHT_MAINNET);
    CPeerCount peers(1);
    SetOption("-genproclimit", "1");
    SetMiningThreads(true, &wallet);
    // The miner built one proof-of-stake template, gave up and handed its key
    // back, while the staker waits for the sync to finish.
    EXPECT_TRUE(WaitFor(
        [this] { return Count(wallet, [](const CKeyPoolWallet& w) { return w.vReturned.size(); }) > 0; }));
    EXPECT_TRUE(wallet.vKept.empty());
    TimeToStop();
}

namespace {

using MinerBlockChainTest = BlockChainTest;

} // namespace

// The miner loop on a real chain with easy work: every block it finds goes
// through ProcessBlock onto the tip, keeps its key and is counted for peers'
// requests; with its three keys spent the miner ends by itself. What the
// node kept of its own blocks is what their stored form gives: the deepest
// verification disconnects and reconnects them from disk.
TEST_F(MinerBlockChainTest, MinedBlocksAreAcceptedAndExtendTheTip) {
    CKeyPoolWallet wallet;
    std::vector<CKey> vKeys(3);
    for (CKey& keyPool : vKeys) {
        keyPool.GenerateNew(true);
        wallet.vPool.push_back(keyPool.GetPubKey());
    }
    CPeerCount peers(1);
    mapOptionValues["-genproclimit"] = "1";
    SetMiningThreads(true, &wallet);
    const bool fMined = WaitFor([&wallet] {
        LOCK2(cs_main, wallet.cs_wallet);
        return nBestHeight == 3 && wallet.vKept.size() == 3 && wallet.vPool.empty() &&
               wallet.mapReserved.empty();
    });
    SetMiningThreads(false, nullptr);
    mapOptionValues.erase("-genproclimit");
    ASSERT_TRUE(fMined);

    LOCK(cs_main);
    EXPECT_EQ(nBestHeight, 3);
    EXPECT_EQ(wallet.mapRequestCount.size(), 3u);
    int nHeight = 1;
    for (const CBlockIndexNode* pindex = pindexGenesis->pnext; pindex; pindex = pindex->pnext, nHeight++) {
        EXPECT_EQ(wallet.mapRequestCount.count(pindex->GetBlockHash()), 1u);
        CBlock block;
        ASSERT_TRUE(ReadBlockFromDisk(block, pindex));
        const CScript scriptPaid = CScript() << vKeys[nHeight - 1].GetPubKey() << OP_CHECKSIG;
        EXPECT_EQ(block.vtx[0].vout[0].scriptPubKey, scriptPaid) << nHeight;
        EXPECT_EQ(block.vtx[0].vout[0].nValue, GetProofOfWorkReward(nHeight, 0));
        EXPECT_EQ(1, block.vtx[0].nVersion);
        EXPECT_EQ(0u, block.vtx[0].nTime);
    }
    EXPECT_TRUE(VerifyDB(4, 0));
}

TEST(StakeMinerSleepTest, NegativeOrOversizedOptionsNeverMakeTheStakerSpin) {
    const struct {
        int64_t nOption;
        int32_t nSleep;
    } cases[] = {
        {1000, 1000},
        {0, 0}, // asked for: no pause
        {-1, DEFAULT_STAKE_MINER_SLEEP},
        {-5000000000, DEFAULT_STAKE_MINER_SLEEP},
        {2147483648, 2147483647},     // would wrap to a negative pause
        {4294967296 + 5, 2147483647}, // would wrap to 5
    };
    for (const auto& c : cases)
        EXPECT_EQ(StakeMinerSleepFromOption(c.nOption), c.nSleep) << c.nOption;
}
