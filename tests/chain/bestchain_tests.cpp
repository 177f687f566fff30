#include "chain/blockfixture.h"
#include "chain/testwallet.h"

#include "chain/pool/walletregistry.h"
#include "chain/stake/stakesource.h"
#include "core/util/thread.h"
#include "core/util/time.h"
#include "support/waitfor.h"

#include <boost/filesystem/fstream.hpp>

#include <chrono>
#include <thread>

namespace {

class BestChainTest : public BlockChainTest {
protected:
    // Every main-chain entry from the genesis block along pnext.
    static std::vector<uint256> MainChainByLinks() {
        std::vector<uint256> vHashes;
        for (const CBlockIndexNode* pindex = pindexGenesis; pindex; pindex = pindex->pnext)
            vHashes.push_back(pindex->GetBlockHash());
        return vHashes;
    }
    static std::vector<uint256> Hashes(const std::vector<CBlock>& vBlocks) {
        std::vector<uint256> vHashes{hashGenesisBlock};
        for (const CBlock& block : vBlocks)
            vHashes.push_back(block.GetHash());
        return vHashes;
    }
};

TEST_F(BestChainTest, BranchWithMoreWorkTakesOverWithTheCoinsItWouldHaveBuilt) {
    // Trunk of 52 blocks; branch A adds 5 with a payment, branch B 6 with
    // another payment spending a different coinbase. The chain runs in the
    // last hours, as a synced node's does.
    nTimeBase = static_cast<uint32_t>(GetTimeSeconds() - 4 * 3600);
    std::vector<CBlock> vTrunk = MakeBranch(hashGenesisBlock, 0, 52);
    std::vector<CBlock> vA = MakeBranch(vTrunk.back().GetHash(), 52, 5, 1);
    const CTransaction txA = MakeSpend(vTrunk[0].vtx[0], 0, BlockTime(55, 1));
    vA[2] = MakeBlock(vA[1].GetHash(), 55, {txA}, 1, COIN / 10);
    vA[3] = MakeBlock(vA[2].GetHash(), 56, {}, 1);
    vA[4] = MakeBlock(vA[3].GetHash(), 57, {}, 1);

    std::vector<CBlock> vB;
    uint256 hashPrev = vTrunk.back().GetHash();
    for (int32_t nHeight = 53; nHeight <= 58; nHeight++) {
        std::vector<CTransaction> vtx;
        int64_t nFees = 0;
        if (nHeight == 54) {
            vtx.push_back(MakeSpend(vTrunk[1].vtx[0], 0, BlockTime(54, 2)));
            nFees = COIN / 10;
        }
        vB.push_back(MakeBlock(hashPrev, nHeight, vtx, 2, nFees));
        hashPrev = vB.back().GetHash();
    }

    ProcessAll(vTrunk);
    ProcessAll(vA);
    ASSERT_EQ(hashBestChain, vA.back().GetHash());
    // B up to A's length: equal work never replaces the tip.
    for (size_t i = 0; i < 5; i++)
        ASSERT_TRUE(Process(vB[i]));
    EXPECT_EQ(hashBestChain, vA.back().GetHash());
    ASSERT_TRUE(Process(vB[5]));

    {
        LOCK(cs_main);
        EXPECT_EQ(hashBestChain, vB.back().GetHash());
        EXPECT_EQ(nBestHeight, 58);
        EXPECT_EQ(pcoinsChainTip->GetBestBlock(), pindexChainTip);
        std::vector<CBlock> vMain = vTrunk;
        vMain.insert(vMain.end(), vB.begin(), vB.end());
        EXPECT_EQ(MainChainByLinks(), Hashes(vMain));
        for (const CBlock& block : vA)
            EXPECT_FALSE(Entry(block)->IsInMainChain());
        // A's payment is still valid on B and goes back to the pool.
        EXPECT_TRUE(mempool.ContainsTx(txA.GetHash()));
    }
    const uint256 hashReorganised = HashCoinDatabase();

    StopChain();
    StartChain();
    ProcessAll(vTrunk);
    ProcessAll(vB);
    EXPECT_EQ(HashCoinDatabase(), hashReorganised);
}

// During the initial sync the chain-tip cache keeps the emptied records of
// disconnected transactions instead of writing them out; they must not read
// as "already have" when those transactions go back to the pool, nor hide a
// parent that is back in the pool from its child.
TEST_F(BestChainTest, DisconnectedPaymentsReturnToThePoolInAndAfterInitialSync) {
    for (const bool fRecent : {false, true}) {
        SCOPED_TRACE(fRecent ? "recent chain" : "initial sync");
        if (fRecent) {
            StopChain();
            StartChain();
        }
        nTimeBase = fRecent ? static_cast<uint32_t>(GetTimeSeconds() - 4 * 3600) : 0;
        const std::vector<CBlock> vTrunk = MakeBranch(hashGenesisBlock, 0, 52);
        const CTransaction txParent = MakeSpend(vTrunk[0].vtx[0], 0, BlockTime(53, 1));
        const CTransaction txChild = MakeSpend(txParent, 0, BlockTime(53, 1));
        const CBlock blockA = MakeBlock(vTrunk.back().GetHash(), 53, {txParent, txChild}, 1, COIN / 5);
        const std::vector<CBlock> vB = MakeBranch(vTrunk.back().GetHash(), 52, 2, 2);

        ProcessAll(vTrunk);
        ASSERT_TRUE(Process(blockA));
        ASSERT_EQ(hashBestChain, blockA.GetHash());
        EXPECT_EQ(IsInitialBlockSync(), !fRecent);
        ProcessAll(vB);

        LOCK(cs_main);
        ASSERT_EQ(hashBestChain, vB.back().GetHash());
        EXPECT_TRUE(mempool.ContainsTx(txParent.GetHash()));
        EXPECT_TRUE(mempool.ContainsTx(txChild.GetHash()));
    }
}

TEST_F(BestChainTest, InvalidBlockMidBranchStopsItThereAndKeepsTheBestChain) {
    const std::vector<CBlock> vMain = MakeBranch(hashGenesisBlock, 0, 3);
    ProcessAll(vMain);
    const uint256 hashCoins = HashCoinDatabase();

    std::vector<CBlock> vBranch;
    vBranch.push_back(MakeBlock(hashGenesisBlock, 1, {}, 7));
    CBlock blockBad = MakeBlock(vBranch[0].GetHash(), 2, {}, 7);
    blockBad.vtx[0].vout[0].nValue += 1;
    Finish(blockBad);
    vBranch.push_back(blockBad);
    for (int32_t nHeight = 3; nHeight <= 5; nHeight++)
        vBranch.push_back(MakeBlock(vBranch.back().GetHash(), nHeight, {}, 7));

    // Stored, but without more work than the tip nothing is connected.
    for (size_t i = 0; i < 3; i++)
        ASSERT_TRUE(Process(vBranch[i]));
    EXPECT_EQ(hashBestChain, vMain.back().GetHash());

    CValidationResult state;
    EXPECT_FALSE(Process(vBranch[3], state));
    EXPECT_TRUE(state.IsInvalid());
    EXPECT_EQ(state.GetScore(), 100);
    {
        LOCK(cs_main);
        EXPECT_EQ(hashBestChain, vMain.back().GetHash());
        EXPECT_EQ(MainChainByLinks(), Hashes(vMain));
        EXPECT_EQ(pcoinsChainTip->GetBestBlock(), pindexChainTip);
        EXPECT_FALSE(Entry(vBranch[0])->HasFailed());
        EXPECT_TRUE(Entry(vBranch[1])->nStatus & STATUS_FAILED_SELF);
        EXPECT_EQ(nBestInvalidChainWork, Entry(vBranch[3])->nChainWork);
    }
    EXPECT_EQ(HashCoinDatabase(), hashCoins);

    // The next block on the bad branch finds the failed ancestor: the whole
    // rest of the branch is marked and dropped, nothing is connected.
    EXPECT_TRUE(Process(vBranch[4]));
    LOCK(cs_main);
    EXPECT_EQ(hashBestChain, vMain.back().GetHash());
    for (size_t i = 2; i < vBranch.size(); i++) {
        EXPECT_TRUE(Entry(vBranch[i])->nStatus & STATUS_FAILED_ANCESTOR) << i;
        EXPECT_EQ(setCandidateBlockIndexes.count(Entry(vBranch[i])), 0u) << i;
    }
    EXPECT_EQ(HashCoinDatabase(), hashCoins);
}

TEST_F(BestChainTest, BlockNotifyRunsOutsideInitialSyncWithTheHashInEveryPlaceholder) {
    const boost::filesystem::path pathOut = pathTemp / "notify.txt";
    // Appended, so a command run for a block it should not have run for shows
    // as a line of its own.
    mapOptionValues["-blocknotify"] = "echo %s-%s >> " + pathOut.string();

    // An old tip: initial sync, nothing runs.
    const CBlock blockOld = MakeBlock(hashGenesisBlock, 1);
    ASSERT_TRUE(Process(blockOld));

    // A tip of the present ends the initial sync; the block after it is the
    // first announced (the sync state is judged before the tip moves).
    CBlock blockNew = MakeBlock(blockOld.GetHash(), 2);
    blockNew.nTime = static_cast<uint32_t>(GetTimeSeconds());
    blockNew.vtx[0].nTime = blockNew.nTime;
    Finish(blockNew);
    ASSERT_TRUE(Process(blockNew));
    CBlock blockNext = MakeBlock(blockNew.GetHash(), 3);
    blockNext.nTime = blockNew.nTime + 1;
    blockNext.vtx[0].nTime = blockNext.nTime;
    Finish(blockNext);
    ASSERT_TRUE(Process(blockNext));
    const std::string strHash = blockNext.GetHash().ToHex();
    const auto FileText = [&pathOut] {
        boost::filesystem::ifstream file(pathOut);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(WaitFor([&] { return FileText().find('\n') != std::string::npos; }));
    EXPECT_EQ(FileText(), strHash + "-" + strHash + "\n");
    mapOptionValues.erase("-blocknotify");
}

} // namespace

namespace {

// Records the blocks each transaction was reported in.
class CBlockRecordingWallet : public CTestWallet {
public:
    bool AddToWalletIfInvolvingMe(const uint256& hashTx, const CTransaction&, const CBlock* pblock, bool,
                                  bool) override {
        vSeen.emplace_back(hashTx, pblock ? pblock->GetHash() : uint256());
        return false;
    }
    std::vector<std::pair<uint256, uint256>> vSeen;
};

class FailedSwitchTest : public BestChainTest {
protected:
    void SetUp() override {
        BestChainTest::SetUp();
        AddRegisteredWallet(&wallet);
    }
    void TearDown() override {
        RemoveRegisteredWallet(&wallet);
        BestChainTest::TearDown();
    }
    CBlockRecordingWallet wallet;
};

// The stake checks find a transaction's block through its stored position;
// a switch that fails part-way must leave the positions of the transactions
// it took back pointing into the chain that stays.
TEST_F(FailedSwitchTest, TransactionPositionsStayOnTheChainThatStays) {
    const std::vector<CBlock> vTrunk = MakeBranch(hashGenesisBlock, 0, 55);
    ProcessAll(vTrunk);
    const CTransaction txSpend = MakeSpend(vTrunk[0].vtx[0], 0, BlockTime(56));
    const CBlock blockMain = MakeBlock(vTrunk.back().GetHash(), 56, {txSpend}, 0, COIN / 10);
    ASSERT_TRUE(Process(blockMain));

    // The same spend on a branch of equal work, then a block on it whose
    // coinbase pays too much: the switch connects the first and fails.
    wallet.vSeen.clear();
    const CBlock blockSide = MakeBlock(vTrunk.back().GetHash(), 56, {txSpend}, 1, COIN / 10);
    ASSERT_TRUE(Process(blockSide));
    CBlock blockBad = MakeBlock(blockSide.GetHash(), 57, {}, 1);
    blockBad.vtx[0].vout[0].nValue += 1;
    Finish(blockBad);
    CValidationResult state;
    EXPECT_FALSE(Process(blockBad, state));
    EXPECT_TRUE(state.IsInvalid());

    LOCK(cs_main);
    ASSERT_EQ(hashBestChain, blockMain.GetHash());
    ASSERT_TRUE(Entry(blockSide)->nStatus & STATUS_HAVE_UNDO) << "the side block was connected on the way";
    CTxDiskPos pos;
    ASSERT_TRUE(pblockTreeDB->ReadTxPosition(txSpend.GetHash(), pos));
    EXPECT_EQ(static_cast<const CDiskBlockPos&>(pos), Entry(blockMain)->GetBlockPos());
    CTransaction tx;
    uint256 hashBlock;
    ASSERT_TRUE(FindSourceTransaction(txSpend.GetHash(), tx, hashBlock));
    EXPECT_EQ(hashBlock, blockMain.GetHash());
    // Nor were the wallets told of a block that never joined the chain.
    EXPECT_TRUE(wallet.vSeen.empty());

    // A switch that goes through tells them, in chain order.
    const CBlock blockNext = MakeBlock(blockSide.GetHash(), 57, {}, 2);
    CValidationResult stateNext;
    ASSERT_TRUE(ProcessBlock(stateNext, nullptr, blockNext));
    ASSERT_EQ(hashBestChain, blockNext.GetHash());
    const std::vector<std::pair<uint256, uint256>> vExpected = {
        {blockSide.vtx[0].GetHash(), blockSide.GetHash()},
        {txSpend.GetHash(), blockSide.GetHash()},
        {blockNext.vtx[0].GetHash(), blockNext.GetHash()}};
    EXPECT_EQ(wallet.vSeen, vExpected);
    ASSERT_TRUE(pblockTreeDB->ReadTxPosition(txSpend.GetHash(), pos));
    EXPECT_EQ(static_cast<const CDiskBlockPos&>(pos), Entry(blockSide)->GetBlockPos());
}

} // namespace
