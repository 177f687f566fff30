/*
 * Feeds deliberately broken blocks to CheckBlock and AcceptBlock and pins the result, the score
 * and, for the context-free rules, the corruption flag. Each case starts from a freshly made block
 * and changes it, so that one rule is meant to decide the outcome. A change to the transactions
 * has to be followed by a new merkle root and, for proof-of-work blocks, by new mining, or another
 * rule would answer first. The contextual test first builds a three-block chain, then offers
 * candidates for height 4 and checks that a refused one leaves neither an index entry nor a new
 * tip.
 */
#include "chain/blockfixture.h"

#include "core/util/time.h"

#include <functional>

namespace {

class BlockCheckTest : public BlockChainTest {
protected:
    // A transaction shaped as a coinstake at nTime (not a valid stake).
    CTransaction FakeCoinStake(uint32_t nTime) const {
        CTransaction tx;
        tx.nTime = nTime;
        // The random previous hash refers to no real output and makes every call return a
        // different transaction, so two of these in one block are not duplicates.
        tx.vin.emplace_back(GetRandomHash(), 0);
        // An empty first output ahead of a paying one, together with a real-looking input, is what
        // gives the transaction its coinstake shape.
        tx.vout.emplace_back(0, CScript());
        tx.vout.emplace_back(COIN, scriptMiner);
        return tx;
    }
    // A proof-of-stake shaped block after the genesis block.
    CBlock StakeShaped(bool fBlankCoinbase, int nTimeSkew) const {
        CBlock block = MakeBlock(hashGenesisBlock, 1);
        // A stake block's coinbase may not pay anything; leaving the payment in place is how the
        // first stake case provokes its rejection.
        if (fBlankCoinbase) block.vtx[0].vout[0] = CTxOut(0, CScript());
        block.vtx.push_back(FakeCoinStake(static_cast<uint32_t>(block.nTime + nTimeSkew)));
        // The root has to be taken after both edits above. The header is not mined again, as no
        // work is asked of a stake block.
        block.hashMerkleRoot = block.ComputeMerkleTree();
        return block;
    }
};

TEST_F(BlockCheckTest, ContextFreeRulesRejectWithTheirScores) {
    // Signatures are not the business of these checks.
    CTransaction txPay;
    txPay.nTime = BlockTime(1);
    txPay.vin.emplace_back(GetRandomHash(), 0);
    txPay.vout.emplace_back(COIN, scriptMiner);
    struct Case {
        const char* name;
        std::function<void(CBlock&)> change;
        bool fValid;
        int nScore;
        bool fCorrupt;
    };
    const std::vector<Case> cases = {
        {"valid", [](CBlock&) {}, true, 0, false},
        {"no transactions", [](CBlock& b) { b.vtx.clear(); }, false, 100, false},
        {"work hash above target",
         [](CBlock& b) {
             b.nBits = 0x1d00ffff;
             // The nonce is fixed rather than searched for, so the hash meets this much harder
             // target only by a negligible chance.
             b.nNonce = 0;
         },
         false, 50, false},
        // Every proof-of-work block is held to its target, however old.
        {"old block with too little work",
         [](CBlock& b) {
             b.nTime = 1400000000;
             // The coinbase time moves along with the block time, and the root follows it, which
             // leaves the missing work as the only fault.
             b.vtx[0].nTime = b.nTime;
             b.hashMerkleRoot = b.ComputeMerkleTree();
             b.nBits = 0x1d00ffff;
         },
         false, 50, false},
        {"too far in the future",
         [](CBlock& b) {
             // The extra 60 seconds keep the block beyond the limit even if the clock advances
             // between this line and the check.
             b.nTime = static_cast<uint32_t>(GetNetworkAdjustedTime() + MAX_BLOCK_FUTURE_DRIFT + 60);
             BlockChainTest::Finish(b);
         },
         false, 0, false},
        {"first not a coinbase",
         [&](CBlock& b) {
             b.vtx[0] = txPay;
             BlockChainTest::Finish(b);
         },
         false, 100, false},
        {"second coinbase",
         [](CBlock& b) {
             CTransaction tx = b.vtx[0];
             // Changing the script gives the second coinbase its own hash. An exact copy would be
             // a duplicate transaction, which is a separate case with the corruption flag set.
             tx.vin[0].scriptSig << OP_2;
             b.vtx.push_back(tx);
             BlockChainTest::Finish(b);
         },
         false, 100, false},
        {"duplicate transaction",
         [&](CBlock& b) {
             b.vtx.push_back(txPay);
             b.vtx.push_back(txPay);
             BlockChainTest::Finish(b);
         },
         false, 100, true},
        {"coinstake further down a proof-of-work block",
         [&](CBlock& b) {
             b.vtx.push_back(txPay);
             // The plain payment holds index 1 and the coinstake lands at index 2, so the block
             // still counts as proof of work.
             CTransaction txStake = txPay;
             txStake.vout.insert(txStake.vout.begin(), CTxOut(0, CScript()));
             b.vtx.push_back(txStake);
             BlockChainTest::Finish(b);
         },
         false, 100, false},
        {"merkle root mismatch",
         [](CBlock& b) {
             b.hashMerkleRoot = GetRandomHash();
             // The new root changes the header hash, so the work is redone; otherwise the block
             // could fail on its work with score 50 instead of 100.
             testchain::MineHeader(b);
         },
         false, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBlock block = MakeBlock(hashGenesisBlock, 1);
        c.change(block);
        CValidationResult state;
        EXPECT_EQ(CheckBlock(block, state), c.fValid);
        // Score 0 does not mean valid: the block from the future is invalid with no score, so both
        // values are checked.
        EXPECT_EQ(state.IsInvalid(), !c.fValid);
        EXPECT_EQ(state.GetScore(), c.nScore);
        EXPECT_EQ(state.CorruptionPossible(), c.fCorrupt);
    }
}

TEST_F(BlockCheckTest, StakeShapedBlocksFollowTheirOwnRules) {
    struct Case {
        const char* name;
        CBlock block;
        int nScore;
    };
    CBlock blockTwoStakes = StakeShaped(true, 0);
    // It carries the block's own time, so the time rule, worth 50, cannot be what rejects the
    // block.
    blockTwoStakes.vtx.push_back(FakeCoinStake(blockTwoStakes.nTime));
    blockTwoStakes.hashMerkleRoot = blockTwoStakes.ComputeMerkleTree();
    const std::vector<Case> cases = {
        {"coinbase pays in a stake block", StakeShaped(false, 0), 100},
        {"second coinstake", blockTwoStakes, 100},
        {"coinstake a second late", StakeShaped(true, 1), 50},
        {"coinstake a second early", StakeShaped(true, -1), 50},
        {"unsigned", StakeShaped(true, 0), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // If the shape were not recognised, the block would be judged as proof of work and the
        // scores below would prove nothing.
        ASSERT_TRUE(c.block.IsProofOfStakeBlock());
        CValidationResult state;
        EXPECT_FALSE(CheckBlock(c.block, state));
        EXPECT_EQ(state.GetScore(), c.nScore);
    }
    // Without the signature test an unsigned but otherwise sound one passes,
    // and no work is asked of it.
    CValidationResult state;
    EXPECT_TRUE(CheckBlock(StakeShaped(true, 0), state, true, true, false));
}

TEST_F(BlockCheckTest, ContextualRulesRejectBeforeAnythingIsStored) {
    // The branch fills heights 1 to 3, which is why the candidates below are made for height 4.
    const std::vector<CBlock> vBlocks = MakeBranch(hashGenesisBlock, 0, 3);
    ProcessAll(vBlocks);
    const uint256 hashTip = vBlocks.back().GetHash();

    LOCK(cs_main);
    const int64_t nMedian = GetMedianTimePast(*pindexChainTip);
    // A transaction that is final only when its lock time has passed.
    auto withLockTime = [&](uint32_t nLockTime) {
        // The inner lambda copies what it uses because nLockTime is gone once withLockTime
        // returns, while the table calls the result later.
        return [=](CBlock& b) {
            CTransaction tx = MakeSpend(vBlocks[0].vtx[0], 0, b.nTime);
            tx.nLockTime = nLockTime;
            // An input with the maximum sequence number would switch the lock time off, so the
            // sequence is lowered to 0.
            tx.vin[0].nSequence = 0;
            b.vtx.push_back(tx);
            BlockChainTest::Finish(b);
        };
    };
    struct Case {
        const char* name;
        std::function<void(CBlock&)> change;
        int nScore;
    };
    // Lock times below 500000000 are heights and the others are times. Both must be strictly below
    // the block's own value, so 4 is not yet final at height 4.
    const std::vector<Case> cases = {
        {"unknown predecessor",
         [](CBlock& b) {
             b.hashPrevBlock = GetRandomHash();
             BlockChainTest::Finish(b);
         },
         10},
        {"wrong target",
         [](CBlock& b) {
             b.nBits = 0x2000ffff;
             BlockChainTest::Finish(b);
         },
         100},
        {"time equal to the median time past",
         [&](CBlock& b) {
             b.nTime = static_cast<uint32_t>(nMedian);
             b.vtx[0].nTime = b.nTime;
             BlockChainTest::Finish(b);
         },
         0},
        {"lock time at the block's height", withLockTime(4), 10},
        {"lock time 499999999 compares with the height", withLockTime(499999999), 10},
        {"lock time equal to the block time", withLockTime(BlockTime(4)), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBlock block = MakeBlock(hashTip, 4);
        c.change(block);
        CValidationResult stateCheck;
        // Passing the context-free check first shows that the refusal by AcceptBlock comes from
        // the block's place in the chain.
        ASSERT_TRUE(CheckBlock(block, stateCheck));
        CValidationResult state;
        EXPECT_FALSE(AcceptBlock(block, state));
        EXPECT_TRUE(state.IsInvalid());
        EXPECT_EQ(state.GetScore(), c.nScore);
        EXPECT_EQ(Entry(block), nullptr);
        EXPECT_EQ(hashBestChain, hashTip);
    }

    // Lock times already passed by height or by time are final: the block
    // is stored (connecting it then fails on the immature coinbase it
    // spends, which is not the rule under test).
    for (uint32_t nLockTime : {3u, BlockTime(4) - 1}) {
        CBlock block = MakeBlock(hashTip, 4, {}, nLockTime % 7 + 1);
        withLockTime(nLockTime)(block);
        CValidationResult state;
        // The return value is not asserted, since the later connection fails; the stored entry and
        // the zero score show that the lock time was accepted.
        AcceptBlock(block, state);
        EXPECT_NE(Entry(block), nullptr) << nLockTime;
        EXPECT_EQ(state.GetScore(), 0) << nLockTime;
    }

    // Known blocks are refused without score.
    CValidationResult stateKnown;
    EXPECT_FALSE(AcceptBlock(vBlocks[1], stateKnown));
    EXPECT_EQ(stateKnown.GetScore(), 0);
}

} // namespace
