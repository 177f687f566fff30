/*
 * Builds small chains of block index entries by hand and checks the stake modifier computed for
 * the block after a given predecessor, the section lengths behind it, and the chained checksum
 * with its checkpoints. A test adds entries with chosen times, flags and proof hashes, then asks
 * for the next modifier through a helper that also returns what was logged. Entropy bits are laid
 * out so that the 64-bit result shows which entries were picked, one bit per round. The network
 * switch and console logging are process-wide globals, set before each test and reset after it.
 */
#include "chain/chainfixture.h"

#include "chain/params/genesis.h"
#include "chain/stake/stakemodifier.h"
#include "chain/storage/blockindex.h"
#include "core/primitives/block.h"
#include "core/settings.h"
#include "core/util/logging.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using testchain::CTestChain;
using testchain::NumberedHash;

namespace {

constexpr uint32_t BITS = 0x1e0fffff;
// A slot boundary: a multiple of 780.
constexpr uint32_t SLOT = 1400000 * 780;

class StakeModifierTest : public ::testing::Test {
protected:
    // Logging must go to standard output, because Next reads the log from there; without it the
    // tests comparing log text would see an empty string.
    void SetUp() override {
        fTestNet = false;
        logToConsole = true;
    }
    // The genesis test leaves fTestNet true after its last pass, so the globals are put back for
    // whatever test runs next in the process.
    void TearDown() override {
        fTestNet = false;
        logToConsole = false;
    }

    // ComputeNextStakeModifier with its log.
    static bool Next(const CBlockIndexNode* pindexPrev, uint64_t& nModifier, bool& fGenerated,
                     std::string& strLog) {
        // GoogleTest allows one stdout capture at a time. The result is therefore held in a local
        // until the capture has ended, and only then returned.
        testing::internal::CaptureStdout();
        const bool fResult = ComputeNextStakeModifier(pindexPrev, nModifier, fGenerated);
        strLog = testing::internal::GetCapturedStdout();
        return fResult;
    }

    // An entry as the block index would add it: the modifier computed from
    // its predecessor.
    static CBlockIndexNode* AddIndexed(CTestChain& chain, uint32_t nTime, uint32_t nFlags,
                                       const uint256& hashProof) {
        CBlockIndexNode* pindex = chain.Add(nTime, BITS, nFlags);
        pindex->hashProof = hashProof;
        uint64_t nModifier = 0;
        bool fGenerated = false;
        std::string strLog;
        // EXPECT is used because the fatal ASSERT macros work only in functions returning void.
        EXPECT_TRUE(Next(pindex->pprev, nModifier, fGenerated, strLog)) << strLog;
        pindex->nStakeModifier = nModifier;
        if (fGenerated) pindex->nFlags |= FLAG_STAKE_MODIFIER_NEW;
        return pindex;
    }
};

// Marks an entry as one that generated a modifier. The tests put it on a chain's first entry so
// that the search backwards for the last generation finds one; without it the computation fails.
const uint32_t OPEN_ENTRY = FLAG_STAKE_MODIFIER_NEW;

} // namespace

TEST_F(StakeModifierTest, SelectionSections) {
    // The three expected lengths fit 49140 / (63 + 2 * (63 - n)), where 49140 is 780 * 63: the
    // divisors 189, 65 and 63 give 260, 756 and 780.
    EXPECT_EQ(GetSelectionSectionLength(0), 260);
    EXPECT_EQ(GetSelectionSectionLength(62), 756); // 49140 / 65
    EXPECT_EQ(GetSelectionSectionLength(63), 780);
    EXPECT_EQ(GetStakeModifierSelectionInterval(), 27489);
    // The death tests match the text of the failed condition, so rewording that condition breaks
    // them.
    EXPECT_DEATH(GetSelectionSectionLength(64), "nSection >= 0 && nSection < 64");
    EXPECT_DEATH(GetSelectionSectionLength(-1), "nSection >= 0 && nSection < 64");
}

TEST_F(StakeModifierTest, GenesisEntriesMatchTheirCheckpoints) {
    for (const bool fTestNetwork : {false, true}) {
        // CheckStakeModifierCheckpoints takes no network argument, unlike
        // GetStakeModifierCheckpoints, so the global has to agree with the network under test.
        fTestNet = fTestNetwork;
        const CBlock genesis = CreateGenesisBlock(fTestNetwork);
        const uint256 hash = genesis.GetHash();
        CTestChain chain;
        CBlockIndexNode* pindex = chain.Add(genesis.nTime, genesis.nBits, 0, &hash);
        pindex->hashProof = hash;
        if (GetStakeEntropyBit(genesis)) pindex->nFlags |= FLAG_STAKE_ENTROPY_BIT;

        // Starts at 1 so that the expected 0 proves the call wrote its output; fGenerated starts
        // false for the same reason.
        uint64_t nModifier = 1;
        bool fGenerated = false;
        std::string strLog;
        ASSERT_TRUE(Next(nullptr, nModifier, fGenerated, strLog));
        EXPECT_EQ(nModifier, 0u);
        EXPECT_TRUE(fGenerated);
        pindex->nFlags |= FLAG_STAKE_MODIFIER_NEW;
        pindex->nStakeModifier = nModifier;

        // Comes after the flags and modifier are set, since the checksum covers both.
        const uint32_t nChecksum = ComputeStakeModifierChecksum(pindex);
        const MapStakeModifierCheckpoints& table = GetStakeModifierCheckpoints(fTestNetwork);
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(table.at(0), nChecksum) << std::hex << nChecksum << (fTestNetwork ? " test" : " main");
        EXPECT_TRUE(CheckStakeModifierCheckpoints(0, nChecksum));
        EXPECT_FALSE(CheckStakeModifierCheckpoints(0, nChecksum ^ 1));
        // Heights without an entry pass whatever the checksum.
        EXPECT_TRUE(CheckStakeModifierCheckpoints(1, nChecksum ^ 1));
        EXPECT_TRUE(CheckStakeModifierCheckpoints(5000, 0));
    }
}

TEST_F(StakeModifierTest, NewModifierAtMostOncePerSlot) {
    // The last generation at SLOT + 10; later predecessors in the same slot
    // inherit its modifier, the first in a later slot generates.
    const struct {
        // Slots are time / 780: offsets 10 and 779 both fall in slot 1400000, 780 starts slot
        // 1400001, and 5000 lies in slot 1400006.
        uint32_t nPrevTime;
        bool fGenerated;
    } cases[] = {
        {SLOT + 10, false},
        {SLOT + 779, false},
        {SLOT + 780, true},
        {SLOT + 5000, true},
    };
    for (const auto& c : cases) {
        CTestChain chain;
        CBlockIndexNode* pindexGen = chain.Add(SLOT + 10, BITS, OPEN_ENTRY);
        pindexGen->nStakeModifier = 0x1234;
        CBlockIndexNode* pindexPrev = chain.Add(c.nPrevTime, BITS, FLAG_STAKE_ENTROPY_BIT);
        // In the first case the predecessor is the generating entry itself; the entry just added
        // is then ignored.
        if (c.nPrevTime == SLOT + 10) pindexPrev = pindexGen;

        uint64_t nModifier = 0;
        bool fGenerated = true;
        std::string strLog;
        ASSERT_TRUE(Next(pindexPrev, nModifier, fGenerated, strLog)) << strLog;
        EXPECT_EQ(fGenerated, c.fGenerated) << c.nPrevTime - SLOT;
        if (c.fGenerated) {
            EXPECT_NE(strLog.find("ComputeNextStakeModifier: new modifier=0x"), std::string::npos);
        } else {
            EXPECT_EQ(nModifier, 0x1234u);
            // The whole log is compared, so one additional line would fail the test.
            EXPECT_EQ(strLog,
                      "(nModifierTime / nModifierInterval >= pindexPrev->GetBlockTime() / nModifierInterval) "
                      "= True (return true)\n");
        }
    }
}

TEST_F(StakeModifierTest, ShortChainSetsOnlyAsManyBitsAsCandidates) {
    // Ten entries, each in its own slot and each with entropy bit 1: the walk
    // runs past the first entry, ten rounds run and the ten low bits are set.
    CTestChain chain;
    // The tip lies only 7020 seconds later, less than the 27489 of the window, so all ten entries
    // are candidates.
    CBlockIndexNode* pindexFirst = chain.Add(SLOT, BITS, OPEN_ENTRY | FLAG_STAKE_ENTROPY_BIT);
    pindexFirst->hashProof = NumberedHash(1000);
    for (uint32_t i = 1; i < 10; i++) {
        CBlockIndexNode* pindex = chain.Add(SLOT + 780 * i, BITS, FLAG_STAKE_ENTROPY_BIT);
        pindex->hashProof = NumberedHash(1000 + i);
    }
    uint64_t nModifier = 0;
    bool fGenerated = false;
    std::string strLog;
    ASSERT_TRUE(Next(chain.Tip(), nModifier, fGenerated, strLog));
    EXPECT_TRUE(fGenerated);
    EXPECT_EQ(nModifier, 0x3ffu);
}

TEST_F(StakeModifierTest, OnlyEntriesInsideTheWindowAreSelected) {
    // Entries before the selection window carry entropy bit 1, those inside
    // it 0: a modifier of 0 shows that nothing outside was picked, even
    // though 64 rounds run.
    CTestChain chain;
    const uint32_t nTipTime = SLOT + 100000 * 780;
    // The tip is on a slot boundary, so the window starts exactly 27489 seconds before it. With
    // one entry a minute, 459 of the 701 lie inside, far more than the 64 rounds need.
    const int64_t nStart = static_cast<int64_t>(nTipTime) / 780 * 780 - 27489;
    const int64_t nFirst = static_cast<int64_t>(nTipTime) - 700 * 60;
    chain.Add(static_cast<uint32_t>(nFirst), BITS, OPEN_ENTRY | FLAG_STAKE_ENTROPY_BIT);
    for (int64_t t = nFirst + 60; t <= nTipTime; t += 60) {
        CBlockIndexNode* pindex =
            chain.Add(static_cast<uint32_t>(t), BITS, t < nStart ? uint32_t(FLAG_STAKE_ENTROPY_BIT) : 0u);
        pindex->hashProof = NumberedHash(static_cast<uint32_t>(t), 0x77);
    }
    uint64_t nModifier = 1;
    bool fGenerated = false;
    std::string strLog;
    ASSERT_TRUE(Next(chain.Tip(), nModifier, fGenerated, strLog));
    EXPECT_TRUE(fGenerated);
    EXPECT_EQ(nModifier, 0u);

    // Turn the bits around: every round now picks a set bit.
    for (size_t i = 0; i < chain.Size(); i++) {
        // Only the entropy bit changes. The first entry keeps its generation flag, which the
        // second computation still needs.
        CBlockIndexNode* pindex = chain.At(i);
        if (pindex->GetBlockTime() >= nStart)
            pindex->nFlags |= FLAG_STAKE_ENTROPY_BIT;
        else
            pindex->nFlags &= ~uint32_t(FLAG_STAKE_ENTROPY_BIT);
    }
    ASSERT_TRUE(Next(chain.Tip(), nModifier, fGenerated, strLog));
    EXPECT_EQ(nModifier, ~uint64_t(0));
}

TEST_F(StakeModifierTest, ProofOfStakeCandidatesAreFavoured) {
    // Two candidates inside round 0's section: the proof-of-stake one (bit 1)
    // wins it, whichever comes first, and the proof-of-work one (bit 0) is
    // left for round 1; the predecessor itself (bit 0) comes last.
    const uint32_t nPrevTime = SLOT + 100 * 780;
    const uint32_t nStart = nPrevTime - 27489;
    for (const bool fStakeFirst : {false, true}) {
        CTestChain chain;
        // Offsets 10 and 20 both lie within the 260 seconds of section 0.
        CBlockIndexNode* pindexA = chain.Add(nStart + 10, BITS, OPEN_ENTRY);
        CBlockIndexNode* pindexB = chain.Add(nStart + 20, BITS);
        chain.Add(nPrevTime, BITS)->hashProof = NumberedHash(3);
        CBlockIndexNode* pindexStake = fStakeFirst ? pindexA : pindexB;
        pindexStake->nFlags |= FLAG_PROOF_OF_STAKE | FLAG_STAKE_ENTROPY_BIT;
        // The hashes stay with the positions while the stake flag moves, so neither order nor hash
        // explains the win in both passes.
        pindexA->hashProof = NumberedHash(1);
        pindexB->hashProof = NumberedHash(2);
        uint64_t nModifier = 0;
        bool fGenerated = false;
        std::string strLog;
        ASSERT_TRUE(Next(chain.Tip(), nModifier, fGenerated, strLog));
        // Had the proof-of-work entry won round 0, the stake's bit would land in round 1 and give
        // 2.
        EXPECT_EQ(nModifier, 1u) << fStakeFirst;
    }
}

TEST_F(StakeModifierTest, NoGeneratedModifierBehindFails) {
    CTestChain chain;
    chain.Add(SLOT, BITS);
    chain.Add(SLOT + 780, BITS);
    uint64_t nModifier = 7;
    bool fGenerated = true;
    std::string strLog;
    // The outputs go in as 7 and true, so the checks below show that a failing call resets them as
    // well.
    EXPECT_FALSE(Next(chain.Tip(), nModifier, fGenerated, strLog));
    EXPECT_EQ(strLog, "ERROR: GetLastStakeModifier: no generation at genesis block\n"
                      "ERROR: ComputeNextStakeModifier: unable to get last modifier\n");
    EXPECT_EQ(nModifier, 0u);
    EXPECT_FALSE(fGenerated);
}

TEST_F(StakeModifierTest, ChecksumChainsOverTheEntries) {
    const CBlock genesis = CreateGenesisBlock(false);
    const uint256 hash = genesis.GetHash();
    CTestChain chain;
    CBlockIndexNode* pindexGenesis = chain.Add(genesis.nTime, BITS, OPEN_ENTRY, &hash);
    pindexGenesis->nStakeModifierChecksum = ComputeStakeModifierChecksum(pindexGenesis);
    CBlockIndexNode* pindexWork = AddIndexed(chain, genesis.nTime + 780, 0, NumberedHash(5));
    // The entry before it inherits the genesis modifier, its predecessor being the generation
    // itself. This one's predecessor is 780 seconds after genesis, hence in the next slot, so its
    // modifier is newly generated.
    CBlockIndexNode* pindexStake =
        AddIndexed(chain, genesis.nTime + 1560, FLAG_PROOF_OF_STAKE, NumberedHash(6));
    const uint32_t nWork = ComputeStakeModifierChecksum(pindexWork);
    const uint32_t nStake = ComputeStakeModifierChecksum(pindexStake);

    // A proof-of-work entry's proof hash is not covered, a stake's is.
    pindexWork->hashProof = NumberedHash(50);
    EXPECT_EQ(ComputeStakeModifierChecksum(pindexWork), nWork);
    pindexStake->hashProof = NumberedHash(60);
    EXPECT_NE(ComputeStakeModifierChecksum(pindexStake), nStake);
    pindexStake->hashProof = NumberedHash(6);
    // The predecessor's checksum, the flags and the modifier are.
    pindexWork->nStakeModifierChecksum = nWork ^ 1;
    EXPECT_NE(ComputeStakeModifierChecksum(pindexStake), nStake);
    pindexWork->nStakeModifierChecksum = nWork;
    pindexStake->nStakeModifier ^= 1;
    EXPECT_NE(ComputeStakeModifierChecksum(pindexStake), nStake);
    pindexStake->nStakeModifier ^= 1;
    pindexStake->nFlags ^= FLAG_STAKE_ENTROPY_BIT;
    EXPECT_NE(ComputeStakeModifierChecksum(pindexStake), nStake);

    // An entry without predecessor that is not the genesis block is a fault.
    CTestChain orphan;
    // No hash is passed, so unlike the genesis entry above it cannot be recognised as genesis.
    CBlockIndexNode* pindexOrphan = orphan.Add(SLOT, BITS, OPEN_ENTRY);
    EXPECT_DEATH(ComputeStakeModifierChecksum(pindexOrphan), "pindex->pprev");
}
