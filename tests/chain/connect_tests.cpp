#include "chain/blockfixture.h"

#include "chain/base/checkqueue.h"
#include "chain/connect.h"
#include "chain/storage/undo.h"
#include "core/random.h"
#include "core/util/time.h"
#include "support/capturelog.h"

#include <boost/thread/thread.hpp>

namespace {

class ConnectTest : public BlockChainTest {};

TEST_F(ConnectTest, ExtendingTheTipConnectsEachBlockWithUndoAndPositions) {
    const std::vector<CBlock> vBlocks = MakeBranch(hashGenesisBlock, 0, 3);
    ProcessAll(vBlocks);

    LOCK(cs_main);
    EXPECT_EQ(nBestHeight, 3);
    EXPECT_EQ(hashBestChain, vBlocks.back().GetHash());
    EXPECT_EQ(pcoinsChainTip->GetBestBlock(), pindexChainTip);
    for (const CBlock& block : vBlocks) {
        CBlockIndexNode* pindex = Entry(block);
        ASSERT_NE(pindex, nullptr);
        EXPECT_TRUE(pindex->IsInMainChain());
        EXPECT_EQ(pindex->GetValidityLevel(), static_cast<uint32_t>(VALIDITY_SCRIPTS_CHECKED));
        EXPECT_TRUE(pindex->nStatus & STATUS_HAVE_UNDO);
        EXPECT_EQ(pindex->nMint, block.vtx[0].GetValueOut());
        EXPECT_EQ(pindex->nMoneySupply, pindex->pprev->nMoneySupply + block.vtx[0].GetValueOut());
        const CCoins* pcoins = pcoinsChainTip->AccessCoins(block.vtx[0].GetHash());
        ASSERT_NE(pcoins, nullptr);
        EXPECT_TRUE(pcoins->IsAvailable(0));
        // Stored although the transaction index is off: the stake checks
        // need them.
        CTxDiskPos pos;
        ASSERT_TRUE(pblockTreeDB->ReadTxPosition(block.vtx[0].GetHash(), pos));
        EXPECT_EQ(static_cast<const CDiskBlockPos&>(pos), pindex->GetBlockPos());
        EXPECT_EQ(pos.nTxOffset, 1u);
    }
    // Nothing of the genesis block enters the coin set.
    EXPECT_EQ(pcoinsChainTip->AccessCoins(genesis.vtx[0].GetHash()), nullptr);
    EXPECT_EQ(pindexGenesis->nMoneySupply, GENESIS_COINBASE_VALUE);
}

// A chain with 55 blocks, then a block spending the first coinbase.
class SpendingChainTest : public ConnectTest {
protected:
    void BuildTrunk() {
        vTrunk = MakeBranch(hashGenesisBlock, 0, 55);
        ProcessAll(vTrunk);
        txSpend = MakeSpend(vTrunk[0].vtx[0], 0, BlockTime(56));
        blockSpend = MakeBlock(vTrunk.back().GetHash(), 56, {txSpend}, 0, COIN / 10);
    }

    std::vector<CBlock> vTrunk;
    CTransaction txSpend;
    CBlock blockSpend;
};

TEST_F(SpendingChainTest, DisconnectRestoresSpentCoinsAndRemovesCreatedOnes) {
    BuildTrunk();
    const uint256 hashBefore = HashCoinDatabase();
    ASSERT_TRUE(Process(blockSpend));

    LOCK(cs_main);
    ASSERT_EQ(hashBestChain, blockSpend.GetHash());
    const uint256 txidSource = vTrunk[0].vtx[0].GetHash();
    const CCoins* pcoinsSpent = pcoinsChainTip->AccessCoins(txidSource);
    EXPECT_TRUE(!pcoinsSpent || pcoinsSpent->IsFullySpent());

    CCoinsViewCache view(*pcoinsChainTip);
    CValidationResult state;
    bool fClean = false;
    ASSERT_TRUE(DisconnectBlock(blockSpend, state, pindexChainTip, view, &fClean));
    EXPECT_TRUE(fClean);
    EXPECT_EQ(view.GetBestBlock(), pindexChainTip->pprev);
    const CCoins* pcoins = view.AccessCoins(txidSource);
    ASSERT_NE(pcoins, nullptr);
    EXPECT_TRUE(pcoins->IsAvailable(0));
    EXPECT_TRUE(pcoins->fCoinBase);
    EXPECT_EQ(pcoins->nHeight, 1);
    EXPECT_EQ(pcoins->vout[0], vTrunk[0].vtx[0].vout[0]);
    for (const CTransaction& tx : blockSpend.vtx) {
        CCoins coins;
        EXPECT_TRUE(!view.LookupCoins(tx.GetHash(), coins) || coins.IsFullySpent());
    }

    // Written out, the view is the coin set the trunk had.
    ASSERT_TRUE(view.Flush());
    pcoinsChainTip->SetBestBlock(pindexChainTip->pprev);
    EXPECT_EQ(HashCoinDatabase(), hashBefore);
}

TEST_F(SpendingChainTest, DisconnectRefusesUndoDataOfAnotherShape) {
    BuildTrunk();
    ASSERT_TRUE(Process(blockSpend));
    LOCK(cs_main);
    // The block with one transaction fewer than its undo data accounts for.
    CBlock blockShort = blockSpend;
    blockShort.vtx.pop_back();
    CCoinsViewCache view(*pcoinsChainTip);
    CValidationResult state;
    EXPECT_FALSE(DisconnectBlock(blockShort, state, pindexChainTip, view));
    EXPECT_EQ(view.GetCacheSize(), 0u) << "nothing changed before the refusal";
    EXPECT_EQ(view.GetBestBlock(), pindexChainTip);
}

TEST_F(SpendingChainTest, ConnectRefusalsKeepTheChainAndScoreTheBlock) {
    BuildTrunk();
    const uint256 hashTip = hashBestChain;
    const uint256 hashCoins = HashCoinDatabase();
    const uint256 hashPrev = vTrunk.back().GetHash();

    struct Case {
        const char* name;
        CBlock block;
        int nScore;
    };
    std::vector<Case> cases;
    // A coinbase repeating one still unspent: first read from the coin
    // database (the tip cache was just flushed), then from the tip cache
    // that the first attempt filled.
    for (const uint32_t nSalt : {5u, 6u}) {
        CBlock block = MakeBlock(hashPrev, 56, {txSpend}, nSalt, COIN / 10);
        block.vtx[0] = vTrunk[40].vtx[0];
        Finish(block);
        cases.push_back({"repeated unspent transaction", block, 100});
    }
    {
        // Coinbase asks one base unit more than subsidy plus fees.
        CBlock block = MakeBlock(hashPrev, 56, {txSpend}, 1, COIN / 10);
        block.vtx[0].vout[0].nValue += 1;
        Finish(block);
        cases.push_back({"coinbase pays too much", block, 100});
    }
    {
        // Spends a coinbase only 49 blocks deep.
        CBlock block = MakeBlock(hashPrev, 56, {MakeSpend(vTrunk[6].vtx[0], 0, BlockTime(56))}, 2, COIN / 10);
        cases.push_back({"immature coinbase", block, 0});
    }
    {
        // A bad signature is found by the script checks.
        CTransaction tx = txSpend;
        tx.vout[0].nValue -= 1;
        CBlock block = MakeBlock(hashPrev, 56, {tx}, 3, COIN / 10 + 1);
        cases.push_back({"bad signature", block, 100});
    }
    {
        CTransaction tx = txSpend;
        tx.vin[0].prevout.hash = GetRandomHash();
        SignTxInput(keystore, scriptMiner, tx, 0);
        cases.push_back({"missing input", MakeBlock(hashPrev, 56, {tx}, 4, COIN / 10), 100});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CValidationResult state;
        EXPECT_FALSE(Process(c.block, state));
        EXPECT_TRUE(state.IsInvalid());
        EXPECT_EQ(state.GetScore(), c.nScore);
        LOCK(cs_main);
        EXPECT_EQ(hashBestChain, hashTip);
        CBlockIndexNode* pindex = Entry(c.block);
        ASSERT_NE(pindex, nullptr);
        EXPECT_TRUE(pindex->nStatus & STATUS_FAILED_SELF);
        EXPECT_EQ(setCandidateBlockIndexes.count(pindex), 0u);
    }
    EXPECT_EQ(HashCoinDatabase(), hashCoins);
    // The honest block still connects.
    EXPECT_TRUE(Process(blockSpend));
    EXPECT_EQ(hashBestChain, blockSpend.GetHash());
}

TEST_F(ConnectTest, ARepeatOfATransactionConnectedEarlierInTheSameSwitchIsRefused) {
    // The branch overtakes the trunk only with its second block, so both are
    // connected in one switch; the second repeats the first's coinbase,
    // which is then only in the switch's own view.
    const std::vector<CBlock> vTrunk = MakeBranch(hashGenesisBlock, 0, 3);
    ProcessAll(vTrunk);
    const CBlock blockFirst = MakeBlock(vTrunk[1].GetHash(), 3, {}, 7);
    CBlock blockRepeat = MakeBlock(blockFirst.GetHash(), 4, {}, 8);
    blockRepeat.vtx[0] = blockFirst.vtx[0];
    Finish(blockRepeat);
    ASSERT_TRUE(Process(blockFirst));
    ASSERT_EQ(hashBestChain, vTrunk.back().GetHash());

    CValidationResult state;
    const std::string strLog = CaptureLog([&] { Process(blockRepeat, state); });
    EXPECT_EQ(CountInLog(strLog, "ConnectBlock() : tried to overwrite transaction"), 1u) << strLog;
    LOCK(cs_main);
    CBlockIndexNode* pindex = Entry(blockRepeat);
    ASSERT_NE(pindex, nullptr);
    EXPECT_TRUE(pindex->nStatus & STATUS_FAILED_SELF);
    EXPECT_NE(hashBestChain, blockRepeat.GetHash());
}

TEST_F(ConnectTest, ABlockOfManyChecksIsJudgedByTheWorkers) {
    // Forty spends of matured coinbases: more checks than one hand-over
    // group, so they go to the script-check workers.
    const std::vector<CBlock> vTrunk = MakeBranch(hashGenesisBlock, 0, 90);
    ProcessAll(vTrunk);
    std::vector<CTransaction> vSpends;
    for (size_t i = 0; i < 40; i++)
        vSpends.push_back(MakeSpend(vTrunk[i].vtx[0], 0, BlockTime(91)));
    const int64_t nFees = 40 * (COIN / 10);

    nScriptCheckWorkers = 4;
    boost::thread_group workers;
    for (int i = 0; i < nScriptCheckWorkers - 1; i++)
        workers.create_thread(ScriptCheckThread);
    struct StopWorkers {
        boost::thread_group& group;
        ~StopWorkers() {
            group.interrupt_all();
            group.join_all();
            nScriptCheckWorkers = 0;
        }
    } stopWorkers{workers};

    // One signature among them spoilt, in the middle of a group.
    std::vector<CTransaction> vBad = vSpends;
    vBad[37].vout[0].nValue -= 1;
    CValidationResult state;
    EXPECT_FALSE(Process(MakeBlock(vTrunk.back().GetHash(), 91, vBad, 1, nFees + 1), state));
    EXPECT_EQ(state.GetScore(), 100);
    EXPECT_EQ(hashBestChain, vTrunk.back().GetHash());
    EXPECT_TRUE(scriptCheckQueue.IsIdle());

    // A repeated unspent transaction is found while the workers check.
    CBlock blockRepeat = MakeBlock(vTrunk.back().GetHash(), 91, vSpends, 3, nFees);
    blockRepeat.vtx[0] = vTrunk[60].vtx[0];
    Finish(blockRepeat);
    CValidationResult stateRepeat;
    const std::string strLog = CaptureLog([&] { EXPECT_FALSE(Process(blockRepeat, stateRepeat)); });
    EXPECT_EQ(stateRepeat.GetScore(), 100);
    EXPECT_EQ(CountInLog(strLog, "ConnectBlock() : tried to overwrite transaction"), 1u) << strLog;
    EXPECT_EQ(hashBestChain, vTrunk.back().GetHash());
    EXPECT_TRUE(scriptCheckQueue.IsIdle());

    const CBlock block = MakeBlock(vTrunk.back().GetHash(), 91, vSpends, 2, nFees);
    ASSERT_TRUE(Process(block));
    LOCK(cs_main);
    EXPECT_EQ(hashBestChain, block.GetHash());
    for (size_t i = 0; i < 40; i++) {
        const CCoins* pcoins = pcoinsChainTip->AccessCoins(vTrunk[i].vtx[0].GetHash());
        EXPECT_TRUE(!pcoins || pcoins->IsFullySpent()) << i;
    }
}

} // namespace

namespace {

// A proof-of-stake block in a proof-of-work chain, its coinstake later spent
// to the last output, and a reorganisation more than 50 blocks deep that
// takes the spend back but keeps the coinstake.
class StakeReorgTest : public ConnectTest {
protected:
    static constexpr uint32_t SPACING = 600;
    // Over a day after the source: old enough to stake, and the stake
    // modifier of its selection interval is known.
    static constexpr int32_t STAKE_HEIGHT = 200;

    uint32_t TimeAt(int32_t nHeight, uint32_t nSalt = 0) const {
        return nTimeBase + SPACING * static_cast<uint32_t>(nHeight) + nSalt % 60;
    }
    std::vector<CBlock> Branch(uint256 hashPrev, int32_t nFrom, int32_t nTo, uint32_t nSalt = 0) const {
        std::vector<CBlock> vBlocks;
        for (int32_t nHeight = nFrom; nHeight <= nTo; nHeight++) {
            vBlocks.push_back(MakeBlockAt(hashPrev, nHeight, TimeAt(nHeight, nSalt), {}, nSalt));
            hashPrev = vBlocks.back().GetHash();
        }
        return vBlocks;
    }
    CBlock StakeBlock(const uint256& hashPrev, const CTransaction& txSource, uint32_t nSalt = 0) const {
        const uint32_t nTime = TimeAt(STAKE_HEIGHT);
        CTransaction txStake;
        txStake.nTime = nTime;
        txStake.vin.emplace_back(txSource.GetHash(), 0);
        txStake.vout.emplace_back(0, CScript());
        txStake.vout.emplace_back(txSource.vout[0].nValue, scriptMiner);
        EXPECT_TRUE(SignTxInput(keystore, txSource, txStake, 0));
        CBlock block = MakeBlockAt(hashPrev, STAKE_HEIGHT, nTime, {}, nSalt);
        block.vtx[0].vout[0] = CTxOut(0, CScript());
        block.vtx.push_back(txStake);
        block.hashMerkleRoot = block.ComputeMerkleTree();
        EXPECT_TRUE(keyMiner.Sign(block.GetHash(), block.vchBlockSig));
        return block;
    }
    // Spends both outputs of the coinstake: the blank one (whose empty
    // script any true value satisfies) and the paid one.
    CTransaction SpendAll(const CTransaction& txStake, uint32_t nTime) const {
        CTransaction tx;
        tx.nTime = nTime;
        tx.vin.emplace_back(txStake.GetHash(), 0);
        tx.vin[0].scriptSig = CScript() << OP_1;
        tx.vin.emplace_back(txStake.GetHash(), 1);
        tx.vout.emplace_back(txStake.vout[1].nValue - COIN / 10, scriptMiner);
        EXPECT_TRUE(SignTxInput(keystore, txStake, tx, 1));
        return tx;
    }
};

TEST_F(StakeReorgTest, DeepReorganisationRestoresAFullySpentCoinStakeWithFlagAndTime) {
    nTimeBase = static_cast<uint32_t>(GetTimeSeconds() - 50 * 3600);
    std::vector<CBlock> vTrunk = Branch(hashGenesisBlock, 1, STAKE_HEIGHT - 1);
    const CBlock blockStake = StakeBlock(vTrunk.back().GetHash(), vTrunk[0].vtx[0]);
    ASSERT_TRUE(blockStake.IsProofOfStakeBlock());
    vTrunk.push_back(blockStake);
    for (const CBlock& block : Branch(blockStake.GetHash(), STAKE_HEIGHT + 1, STAKE_HEIGHT + 2))
        vTrunk.push_back(block);
    const CTransaction& txStake = blockStake.vtx[1];

    // Old branch: the coinstake fully spent once it has matured.
    std::vector<CBlock> vOld = Branch(vTrunk.back().GetHash(), STAKE_HEIGHT + 3, STAKE_HEIGHT + 50, 1);
    const int32_t nSpendHeight = STAKE_HEIGHT + 51;
    const CTransaction txSpend = SpendAll(txStake, TimeAt(nSpendHeight, 1));
    vOld.push_back(
        MakeBlockAt(vOld.back().GetHash(), nSpendHeight, TimeAt(nSpendHeight, 1), {txSpend}, 1, COIN / 10));
    for (const CBlock& block : Branch(vOld.back().GetHash(), nSpendHeight + 1, nSpendHeight + 4, 1))
        vOld.push_back(block);
    // New branch from just after the coinstake, one block longer.
    const std::vector<CBlock> vNew = Branch(vTrunk.back().GetHash(), STAKE_HEIGHT + 3,
                                            STAKE_HEIGHT + 3 + static_cast<int32_t>(vOld.size()), 2);

    ProcessAll(vTrunk);
    {
        LOCK(cs_main);
        ASSERT_EQ(nBestHeight, STAKE_HEIGHT + 2);
        ASSERT_TRUE(Entry(blockStake)->IsProofOfStake());
    }
    ProcessAll(vOld);
    {
        LOCK(cs_main);
        ASSERT_EQ(hashBestChain, vOld.back().GetHash());
        const CCoins* pcoins = pcoinsChainTip->AccessCoins(txStake.GetHash());
        ASSERT_TRUE(!pcoins || pcoins->IsFullySpent());
    }
    ASSERT_GT(vOld.size(), 50u);
    ProcessAll(vNew);
    {
        LOCK(cs_main);
        ASSERT_EQ(hashBestChain, vNew.back().GetHash());
        const CCoins* pcoins = pcoinsChainTip->AccessCoins(txStake.GetHash());
        ASSERT_NE(pcoins, nullptr);
        EXPECT_TRUE(pcoins->fCoinStake);
        EXPECT_EQ(pcoins->nTime, static_cast<int64_t>(txStake.nTime));
        EXPECT_EQ(pcoins->nHeight, STAKE_HEIGHT);
        EXPECT_TRUE(pcoins->IsAvailable(0));
        EXPECT_TRUE(pcoins->IsAvailable(1));
    }
    const uint256 hashReorganised = HashCoinDatabase();

    StopChain();
    StartChain();
    ProcessAll(vTrunk);
    ProcessAll(vNew);
    EXPECT_EQ(HashCoinDatabase(), hashReorganised);
}

TEST_F(StakeReorgTest, SecondBlockStakingTheSameOutputAtTheSameTimeIsRefusedUnscored) {
    nTimeBase = static_cast<uint32_t>(GetTimeSeconds() - 50 * 3600);
    const std::vector<CBlock> vTrunk = Branch(hashGenesisBlock, 1, STAKE_HEIGHT - 1);
    ProcessAll(vTrunk);
    const CBlock blockStake = StakeBlock(vTrunk.back().GetHash(), vTrunk[0].vtx[0]);
    ASSERT_TRUE(Process(blockStake));

    // The same block again is known; another one with the same stake is a
    // duplicate stake. Neither costs the sender anything.
    CValidationResult stateKnown;
    EXPECT_FALSE(Process(blockStake, stateKnown));
    EXPECT_EQ(stateKnown.GetScore(), 0);
    const CBlock blockTwin = StakeBlock(vTrunk.back().GetHash(), vTrunk[0].vtx[0], 9);
    ASSERT_NE(blockTwin.GetHash(), blockStake.GetHash());
    CValidationResult stateTwin;
    EXPECT_FALSE(Process(blockTwin, stateTwin));
    EXPECT_TRUE(stateTwin.IsValid());
    LOCK(cs_main);
    EXPECT_EQ(Entry(blockTwin), nullptr);
    EXPECT_EQ(hashBestChain, blockStake.GetHash());
}

} // namespace

namespace {

class PowCoinStakeTest : public SpendingChainTest {};

// Only a proof-of-stake block's coinstake has its reward checked; one
// carried further down a proof-of-work block would mint what it likes.
TEST_F(PowCoinStakeTest, CoinStakeInsideAProofOfWorkBlockIsRefused) {
    BuildTrunk();
    const uint256 hashCoins = HashCoinDatabase();
    const CTransaction& txSource = vTrunk[1].vtx[0];
    CTransaction txStake;
    txStake.nTime = BlockTime(56);
    txStake.vin.emplace_back(txSource.GetHash(), 0);
    txStake.vout.emplace_back(0, CScript());
    txStake.vout.emplace_back(txSource.vout[0].nValue + 1000 * COIN, scriptMiner);
    ASSERT_TRUE(SignTxInput(keystore, txSource, txStake, 0));
    ASSERT_TRUE(txStake.IsCoinStakeTx());
    const CBlock block = MakeBlock(vTrunk.back().GetHash(), 56, {txSpend, txStake}, 5, COIN / 10);
    ASSERT_FALSE(block.IsProofOfStakeBlock());

    CValidationResult state;
    EXPECT_FALSE(Process(block, state));
    EXPECT_TRUE(state.IsInvalid());
    EXPECT_EQ(state.GetScore(), 100);
    LOCK(cs_main);
    EXPECT_EQ(hashBestChain, vTrunk.back().GetHash());
    EXPECT_EQ(pcoinsChainTip->AccessCoins(txStake.GetHash()), nullptr);
    EXPECT_EQ(HashCoinDatabase(), hashCoins);
}

} // namespace
