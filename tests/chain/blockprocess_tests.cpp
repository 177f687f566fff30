#include "chain/blockfixture.h"

#include "chain/syncpoint/synchooks.h"
#include "core/serialize.h"
#include "support/heapusage.h"

namespace {

using testchain::CRecordingSender;

class BlockProcessTest : public BlockChainTest {};

TEST_F(BlockProcessTest, OrphansConnectInChainOrderOnceTheParentArrives) {
    const std::vector<CBlock> vBlocks = MakeBranch(hashGenesisBlock, 0, 3);
    CRecordingSender sender;

    // The grandchild first, then the child: both held, each asking for the
    // gap from the tip to the root of its orphan chain.
    CValidationResult state;
    ASSERT_TRUE(Process(vBlocks[2], state, &sender));
    ASSERT_TRUE(Process(vBlocks[1], state, &sender));
    EXPECT_TRUE(state.IsValid());
    {
        LOCK(cs_main);
        EXPECT_EQ(orphanBlocks.Count(), 2u);
        EXPECT_EQ(GetOrphanChainRootHash(vBlocks[2]), vBlocks[1].GetHash());
        EXPECT_EQ(GetOrphanChainWantedHash(vBlocks[2]), vBlocks[0].GetHash());
        ASSERT_EQ(sender.vRequests.size(), 2u);
        EXPECT_EQ(sender.vRequests[0].first, pindexChainTip);
        EXPECT_EQ(sender.vRequests[0].second, vBlocks[2].GetHash());
        EXPECT_EQ(sender.vRequests[1].second, vBlocks[1].GetHash());
        EXPECT_EQ(hashBestChain, hashGenesisBlock);
    }

    // A second copy of an orphan is refused without score.
    CValidationResult stateDup;
    EXPECT_FALSE(Process(vBlocks[2], stateDup, &sender));
    EXPECT_EQ(stateDup.GetScore(), 0);

    ASSERT_TRUE(Process(vBlocks[0], state, &sender));
    LOCK(cs_main);
    EXPECT_EQ(hashBestChain, vBlocks[2].GetHash());
    EXPECT_EQ(nBestHeight, 3);
    EXPECT_EQ(orphanBlocks.Count(), 0u);
    EXPECT_EQ(orphanBlocks.Bytes(), 0u);

    // Known now: refused as such.
    CValidationResult stateKnown;
    EXPECT_FALSE(Process(vBlocks[1], stateKnown, &sender));
    EXPECT_EQ(stateKnown.GetScore(), 0);
}

TEST_F(BlockProcessTest, OrphanWithoutSenderIsDropped) {
    const std::vector<CBlock> vBlocks = MakeBranch(hashGenesisBlock, 0, 2);
    EXPECT_TRUE(Process(vBlocks[1]));
    LOCK(cs_main);
    EXPECT_EQ(orphanBlocks.Count(), 0u);
    EXPECT_EQ(Entry(vBlocks[1]), nullptr);
}

TEST_F(BlockProcessTest, BlockRefusedByItsOwnChecksNeverTouchesTheChain) {
    CBlock block = MakeBlock(hashGenesisBlock, 1);
    block.hashMerkleRoot = GetRandomHash();
    testchain::MineHeader(block);
    CRecordingSender sender;
    CValidationResult state;
    EXPECT_FALSE(Process(block, state, &sender));
    EXPECT_EQ(state.GetScore(), 100);
    LOCK(cs_main);
    EXPECT_EQ(Entry(block), nullptr);
    EXPECT_EQ(orphanBlocks.Count(), 0u);
    EXPECT_EQ(hashBestChain, hashGenesisBlock);
}

TEST_F(BlockProcessTest, BlocksOffTheTipMustCarryTheWorkTheTimeSinceTheCheckpointAllows) {
    // On the test network the work limit is allowed more than 120 s after
    // the last checkpoint (the genesis block); before that it is too easy.
    auto at = [&](uint32_t nDelta, uint32_t nSalt) {
        return MakeBlockAt(hashGenesisBlock, 1, genesis.nTime + nDelta, {}, nSalt);
    };
    const CBlock blockTip = at(100, 1);
    ASSERT_TRUE(Process(blockTip)) << "extending the tip skips the test";

    CValidationResult stateEasy;
    EXPECT_FALSE(Process(at(110, 2), stateEasy));
    EXPECT_EQ(stateEasy.GetScore(), 100);
    CValidationResult stateLater;
    EXPECT_TRUE(Process(at(121, 3), stateLater));
    EXPECT_TRUE(stateLater.IsValid());
    LOCK(cs_main);
    EXPECT_EQ(hashBestChain, blockTip.GetHash());
}

// The pool on its own, with small bounds.
class OrphanPoolTest : public BlockChainTest {
protected:
    CBlock Orphan(uint32_t nSalt) const { return MakeBlock(GetRandomHash(), 5, {}, nSalt); }
};

TEST_F(OrphanPoolTest, CountBoundDropsTheOldestWithEveryTraceOfIt) {
    COrphanBlockPool pool(3, MAX_ORPHAN_BLOCK_BYTES);
    std::vector<CBlock> vBlocks;
    for (uint32_t i = 0; i < 5; i++) {
        vBlocks.push_back(Orphan(i));
        pool.Add(vBlocks.back());
    }
    EXPECT_EQ(pool.Count(), 3u);
    for (size_t i = 0; i < vBlocks.size(); i++) {
        const bool fKept = i >= 2;
        EXPECT_EQ(pool.Have(vBlocks[i].GetHash()), fKept) << i;
        EXPECT_EQ(pool.HasChildrenOf(vBlocks[i].hashPrevBlock), fKept) << i;
    }
    // Each counts its bytes and the pool's entries for it.
    const size_t nCost = COrphanBlockPool::Cost(vBlocks[0]);
    EXPECT_GT(nCost, SerializedSize(vBlocks[0], SERIALIZE_NETWORK, STREAM_VERSION));
    EXPECT_EQ(pool.Bytes(), 3 * nCost);
    EXPECT_EQ(pool.TakeOldestChildOf(vBlocks[0].hashPrevBlock), nullptr);
    const std::unique_ptr<CBlock> pTaken = pool.TakeOldestChildOf(vBlocks[3].hashPrevBlock);
    ASSERT_NE(pTaken, nullptr);
    // The block comes back whole from its stored form.
    EXPECT_EQ(pTaken->GetHash(), vBlocks[3].GetHash());
    EXPECT_EQ(pTaken->vtx, vBlocks[3].vtx);
    EXPECT_EQ(pTaken->vchBlockSig, vBlocks[3].vchBlockSig);
    EXPECT_EQ(pool.TakeOldestChildOf(vBlocks[3].hashPrevBlock), nullptr);
    EXPECT_EQ(pool.Count(), 2u);
    EXPECT_EQ(pool.Bytes(), 2 * nCost);
}

TEST_F(OrphanPoolTest, ByteBoundDropsOldestButNeverTheNewcomer) {
    const CBlock blockSmall = Orphan(1);
    const size_t nSmall = COrphanBlockPool::Cost(blockSmall);
    // A block with a large coinbase script and extra outputs.
    CBlock blockLarge = Orphan(2);
    for (int i = 0; i < 200; i++)
        blockLarge.vtx[0].vout.emplace_back(1, scriptMiner);
    Finish(blockLarge);
    const size_t nLarge = COrphanBlockPool::Cost(blockLarge);
    ASSERT_GT(nLarge, 2 * nSmall);

    COrphanBlockPool pool(100, nLarge);
    pool.Add(blockSmall);
    const CBlock blockSmall2 = Orphan(3);
    pool.Add(blockSmall2);
    EXPECT_EQ(pool.Count(), 2u);
    // The large one alone fills the bound: both older ones go.
    pool.Add(blockLarge);
    EXPECT_EQ(pool.Count(), 1u);
    EXPECT_TRUE(pool.Have(blockLarge.GetHash()));
    EXPECT_EQ(pool.Bytes(), nLarge);
    // A newcomer passing the bound with nothing older to drop is kept.
    COrphanBlockPool poolTiny(100, 1);
    poolTiny.Add(blockSmall);
    EXPECT_TRUE(poolTiny.Have(blockSmall.GetHash()));
    poolTiny.Add(blockSmall2);
    EXPECT_FALSE(poolTiny.Have(blockSmall.GetHash()));
    EXPECT_TRUE(poolTiny.Have(blockSmall2.GetHash()));
}

// Two orphans may stake the same output at the same time (the second is kept
// when a block waits for it); the pair stays known while either is held,
// whether the other leaves by being taken or by the count bound.
TEST_F(OrphanPoolTest, SharedStakePairStaysSeenUntilItsLastOrphanLeaves) {
    const std::pair<COutPoint, uint32_t> stake{COutPoint(GetRandomHash(), 1), 1000};
    auto stakeOrphan = [&](uint32_t nSalt) {
        CBlock block = Orphan(nSalt);
        CTransaction txStake;
        txStake.nTime = stake.second;
        txStake.vin.emplace_back(stake.first);
        txStake.vout.emplace_back(0, CScript());
        txStake.vout.emplace_back(COIN, scriptMiner);
        block.vtx.push_back(txStake);
        Finish(block);
        EXPECT_TRUE(block.IsProofOfStakeBlock());
        EXPECT_EQ(block.StakeInputAndTime(), stake);
        return block;
    };
    const CBlock block1 = stakeOrphan(1);
    const CBlock block2 = stakeOrphan(2);

    {
        COrphanBlockPool pool;
        pool.Add(block1);
        pool.Add(block2);
        ASSERT_NE(pool.TakeOldestChildOf(block1.hashPrevBlock), nullptr);
        EXPECT_TRUE(pool.HasSeenStake(stake));
        ASSERT_NE(pool.TakeOldestChildOf(block2.hashPrevBlock), nullptr);
        EXPECT_FALSE(pool.HasSeenStake(stake));
    }
    {
        COrphanBlockPool pool(2, MAX_ORPHAN_BLOCK_BYTES);
        pool.Add(block1);
        pool.Add(block2);
        pool.Add(Orphan(3)); // drops block1
        EXPECT_FALSE(pool.Have(block1.GetHash()));
        EXPECT_TRUE(pool.HasSeenStake(stake));
        pool.Add(Orphan(4)); // drops block2
        EXPECT_FALSE(pool.HasSeenStake(stake));
    }
}

TEST_F(OrphanPoolTest, WalksFollowTheOrphanChain) {
    COrphanBlockPool pool;
    const uint256 hashMissing = GetRandomHash();
    const CBlock block1 = MakeBlock(hashMissing, 1);
    const CBlock block2 = MakeBlock(block1.GetHash(), 2);
    const CBlock block3 = MakeBlock(block2.GetHash(), 3);
    pool.Add(block3);
    EXPECT_EQ(pool.GetRootHash(block3), block3.GetHash());
    EXPECT_EQ(pool.GetWantedHash(block3), block2.GetHash());
    pool.Add(block1);
    pool.Add(block2);
    EXPECT_EQ(pool.GetRootHash(block3), block1.GetHash());
    EXPECT_EQ(pool.GetWantedHash(block3), hashMissing);
    EXPECT_EQ(pool.GetWantedHash(block2), hashMissing);
    // The same walk from an orphan known only by its hash.
    uint256 hashWanted;
    ASSERT_TRUE(pool.GetWantedHashOf(block3.GetHash(), hashWanted));
    EXPECT_EQ(hashWanted, hashMissing);
    EXPECT_FALSE(pool.GetWantedHashOf(hashMissing, hashWanted));
}

TEST_F(OrphanPoolTest, ChildrenOfOneParentAreTakenOldestFirst) {
    COrphanBlockPool pool;
    const uint256 hashParent = GetRandomHash();
    std::vector<CBlock> vBlocks;
    for (uint32_t i = 0; i < 3; i++) {
        vBlocks.push_back(MakeBlock(hashParent, 1, {}, i));
        pool.Add(vBlocks.back());
    }
    for (const CBlock& block : vBlocks) {
        const std::unique_ptr<CBlock> pTaken = pool.TakeOldestChildOf(hashParent);
        ASSERT_NE(pTaken, nullptr);
        EXPECT_EQ(pTaken->GetHash(), block.GetHash());
    }
    EXPECT_FALSE(pool.HasChildrenOf(hashParent));
    EXPECT_EQ(pool.Bytes(), 0u);
}

// The costliest blocks a peer can send: near the size limit and made of
// one-byte outputs, which as records take several times their bytes. Held,
// they take no more heap than the byte bound says.
TEST_F(OrphanPoolTest, FullPoolOfLargeBlocksTakesNoMoreThanItsByteBound) {
    SKIP_UNLESS_HEAP_MEASURABLE();
    CBlock block = Orphan(1);
    CTransaction tx;
    tx.vin.emplace_back(GetRandomHash(), 0);
    tx.vout.assign(99000, CTxOut(1, CScript() << OP_TRUE));
    block.vtx.push_back(tx);
    const size_t nSize = SerializedSize(block, SERIALIZE_NETWORK, STREAM_VERSION);
    ASSERT_GT(nSize, 950000u);
    ASSERT_LT(nSize, MAX_BLOCK_SIZE);

    COrphanBlockPool pool;
    const size_t nHeapBefore = HeapInUse();
    for (int i = 0; i < 60; i++) {
        block.hashPrevBlock = GetRandomHash();
        pool.Add(block);
    }
    const size_t nHeapUsed = HeapInUse() - nHeapBefore;
    RecordProperty("heap_bytes", std::to_string(nHeapUsed));

    EXPECT_LE(pool.Bytes(), MAX_ORPHAN_BLOCK_BYTES);
    // The byte bound, not the count, is what stops them: 40 of these fit.
    EXPECT_EQ(pool.Count(), MAX_ORPHAN_BLOCK_BYTES / COrphanBlockPool::Cost(block));
    // Measured, with room for what the estimate does not see.
    EXPECT_LE(nHeapUsed, MAX_ORPHAN_BLOCK_BYTES / 4 * 5);
    EXPECT_GE(nHeapUsed, pool.Bytes() / 4 * 3) << "the count is far above what the pool takes";
}

} // namespace

// The chain library used without its set-up refuses blocks rather than skip
// the sync-checkpoint rules; its one set-up call lets the same block in.
TEST_F(BlockProcessTest, WithoutTheChainSetUpBlocksAreRefused) {
    const CBlock block = MakeBlock(hashGenesisBlock, 1);
    SetSyncCheckpointHooks({});
    logToConsole = true;
    testing::internal::CaptureStdout();
    CValidationResult state;
    EXPECT_FALSE(Process(block, state));
    {
        LOCK(cs_main);
        EXPECT_FALSE(AcceptBlock(block, state));
        EXPECT_EQ(Entry(block), nullptr);
        EXPECT_EQ(hashBestChain, hashGenesisBlock);
    }
    const std::string strLog = testing::internal::GetCapturedStdout();
    logToConsole = false;
    EXPECT_NE(strLog.find("ERROR: ProcessBlock() : sync checkpoints not set up\n"), std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("ERROR: SyncCheckpointAccepts() : sync checkpoints not set up\n"),
              std::string::npos);
    EXPECT_NE(strLog.find("ERROR: AcceptBlock() : rejected by synchronized checkpoint\n"), std::string::npos);

    InitBlockChecks();
    EXPECT_TRUE(Process(block));
    LOCK(cs_main);
    EXPECT_EQ(hashBestChain, block.GetHash());
}
