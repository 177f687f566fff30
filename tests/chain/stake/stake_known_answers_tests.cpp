// The stake rules' consensus hashes against answers computed without our
// code (stake_known_answers.py, from hand-built cases): a field in the wrong
// place or the wrong byte order changes every one of them.
#include "chain/stake/stake_known_answers.h"
#include "chain/stake/stakefixture.h"

#include "chain/params/genesis.h"
#include "chain/stake/kernel.h"
#include "chain/stake/stakemodifier.h"
#include "core/primitives/block.h"
#include "core/primitives/transaction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using testchain::CTestChain;

namespace {

constexpr uint32_t BITS = 0x1e0fffff;

} // namespace

TEST(StakeKnownAnswers, ModifierChecksumsChainOverFlagsProofAndModifier) {
    fTestNet = false;
    CTestChain chain;
    uint32_t nTime = 1400000000;
    for (const stakeanswers::ChecksumEntry& answer : stakeanswers::CHECKSUM_CHAIN) {
        // Only the genesis entry may lack a predecessor.
        CBlockIndexNode* pindex =
            chain.Add(nTime += 600, BITS, answer.nFlags, chain.Size() == 0 ? &hashGenesisBlock : nullptr);
        pindex->hashProof = uint256(answer.pszHashProof);
        pindex->nStakeModifier = answer.nStakeModifier;
        pindex->nStakeModifierChecksum = ComputeStakeModifierChecksum(pindex);
        EXPECT_EQ(pindex->nStakeModifierChecksum, answer.nChecksum) << "height " << pindex->nHeight;
    }
}

TEST(StakeKnownAnswers, GenesisEntriesGiveTheHeightZeroCheckpoints) {
    for (const stakeanswers::GenesisAnswer& answer : stakeanswers::GENESIS) {
        SCOPED_TRACE(answer.fTestNetwork ? "test network" : "main network");
        const CBlock genesis = CreateGenesisBlock(answer.fTestNetwork);
        EXPECT_EQ(genesis.hashMerkleRoot.ToHex(), answer.pszMerkleRoot);
        EXPECT_EQ(genesis.GetHash().ToHex(), answer.pszHash);
        EXPECT_EQ((answer.fTestNetwork ? hashGenesisBlockTestNet : hashGenesisBlockMainNet).ToHex(),
                  answer.pszHash);
        EXPECT_EQ(GetStakeModifierCheckpoints(answer.fTestNetwork).at(0), answer.nModifierChecksum);

        // The entry as the block index makes it: a generated modifier of 0,
        // the block's entropy bit, the proof hash (not covered for work).
        fTestNet = answer.fTestNetwork;
        const uint256 hash = genesis.GetHash();
        CTestChain chain;
        CBlockIndexNode* pindex = chain.Add(genesis.nTime, genesis.nBits, FLAG_STAKE_MODIFIER_NEW, &hash);
        if (GetStakeEntropyBit(genesis)) pindex->nFlags |= FLAG_STAKE_ENTROPY_BIT;
        pindex->hashProof = hash;
        EXPECT_EQ(ComputeStakeModifierChecksum(pindex), answer.nModifierChecksum);
        fTestNet = false;
    }
}

TEST(StakeKnownAnswers, NewModifierFromACrowdedWindow) {
    CTestChain chain;
    for (const stakeanswers::SelectionEntry& entry : stakeanswers::SELECTION_CHAIN) {
        CBlockIndexNode* pindex = chain.Add(entry.nTime, BITS, entry.nFlags);
        pindex->hashProof = uint256(entry.pszHashProof);
    }
    chain.At(0)->nStakeModifier = stakeanswers::SELECTION_PREV_MODIFIER;

    logToConsole = true;
    testing::internal::CaptureStdout();
    uint64_t nModifier = 0;
    bool fGenerated = false;
    const bool fResult = ComputeNextStakeModifier(chain.Tip(), nModifier, fGenerated);
    const std::string strLog = testing::internal::GetCapturedStdout();
    logToConsole = false;
    ASSERT_TRUE(fResult) << strLog;
    EXPECT_TRUE(fGenerated);
    EXPECT_EQ(nModifier, stakeanswers::SELECTION_NEW_MODIFIER) << std::hex << nModifier;
}

namespace {

class StakeKernelKnownAnswer : public StakeChainTest {};

} // namespace

TEST_F(StakeKernelKnownAnswer, KernelHashOfHandBuiltFields) {
    static_assert(stakeanswers::KERNEL_TIME_BLOCK_FROM == T0, "the coin's block is the fixture's source");
    // The modifier one selection interval after the source block.
    ExtendChain(T0 + 60000);
    chain.At(SOURCE_HEIGHT + 46)->nStakeModifier = stakeanswers::KERNEL_STAKE_MODIFIER;
    uint64_t nModifier = 0;
    int32_t nModifierHeight = 0;
    int64_t nModifierTime = 0;
    ASSERT_TRUE(
        GetKernelStakeModifier(blockSource.GetHash(), false, nModifier, nModifierHeight, nModifierTime));
    ASSERT_EQ(nModifier, stakeanswers::KERNEL_STAKE_MODIFIER);

    // The coin's transaction is dated apart from its block, so that the two
    // times cannot stand in for each other.
    CTransaction txPrev;
    txPrev.nTime = stakeanswers::KERNEL_TIME_TX_PREV;
    txPrev.vin.emplace_back(GetRandomHash(), 0);
    txPrev.vout.emplace_back(1 * COIN, scriptKey);
    txPrev.vout.emplace_back(2 * COIN, scriptKey);
    const COutPoint prevout(txPrev.GetHash(), stakeanswers::KERNEL_PREVOUT);

    uint256 hashProof, target;
    CheckStakeKernelHash(0x1d00ffff, blockSource, stakeanswers::KERNEL_TX_PREV_OFFSET, txPrev, prevout,
                         stakeanswers::KERNEL_TIME_TX, hashProof, target);
    EXPECT_EQ(hashProof.ToHex(), stakeanswers::KERNEL_HASH);
}
