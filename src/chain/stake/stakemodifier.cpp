/*
 * Derives the stake modifier for the entry after a given one, and the checksum that chains
 * modifiers along the index. ComputeNextStakeModifier finds the modifier generated last and keeps
 * it while the chain's tip stays in the same time slot; otherwise it gathers the entries of the
 * selection window, sorts them and has SelectBlockFromCandidates pick one per round. The previous
 * modifier goes into each pick, so modifiers build on one another. Results leave through output
 * arguments, and the entries must already carry their flags, proof hashes and modifiers. Nodes
 * must agree on each bit, so sort order, rounding and byte order are part of the result.
 */
#include "chain/stake/stakemodifier.h"

#include "chain/params/genesis.h"
#include "chain/storage/blockindex.h"
#include "core/hash.h"
#include "core/settings.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/text.h"

#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <set>
#include <string>
#include <vector>

namespace {

// The checksum of each network's genesis entry (modifier 0, generated, its
// entropy bit, no stake proof); the tests recompute them.
const MapStakeModifierCheckpoints mapStakeModifierCheckpointsMainNet = {{0, 0x0e00670bu}};
const MapStakeModifierCheckpoints mapStakeModifierCheckpointsTestNet = {{0, 0xfd11f4e7u}};

// logDebug is tested first, so the option is not looked up while debug logging is off.
bool PrintStakeModifier() {
    return logDebug && GetBoolOption("-printstakemodifier", false);
}

std::string FormatUtc(int64_t nTime) {
    return FormatDateTime("%Y-%m-%d %H:%M:%S UTC", nTime);
}

// The lowest byte goes first whatever the host's byte order. sizeof(I) sets how many bytes are
// written, so giving a hashed field another integer type changes the checksum.
template <typename I> void AppendLE(std::vector<unsigned char>& vch, I v) {
    for (size_t i = 0; i < sizeof(I); i++)
        vch.push_back(static_cast<unsigned char>(static_cast<uint64_t>(v) >> (8 * i)));
}

struct CCandidate {
    int64_t nTime;
    uint256 hash;
    const CBlockIndexNode* pindex;
};

// Block times can tie, and the hash then settles the order. Without it std::sort could leave tied
// entries in any order, and the fallback to the first unselected candidate could differ between
// nodes.
bool operator<(const CCandidate& a, const CCandidate& b) {
    return a.nTime < b.nTime || (a.nTime == b.nTime && a.hash < b.hash);
}

// The modifier generated last at or before pindex, with the time of the entry
// that generated it.
bool GetLastStakeModifier(const CBlockIndexNode* pindex, uint64_t& nStakeModifier, int64_t& nModifierTime) {
    // The walk stops at the genesis entry at the latest, since it has no pprev. The loop may
    // therefore end on an entry without the flag, which is why the flag is tested again below.
    while (pindex->pprev && !(pindex->nFlags & FLAG_STAKE_MODIFIER_NEW))
        pindex = pindex->pprev;
    if (!(pindex->nFlags & FLAG_STAKE_MODIFIER_NEW))
        return LogError("GetLastStakeModifier: no generation at genesis block");
    nStakeModifier = pindex->nStakeModifier;
    nModifierTime = pindex->GetBlockTime();
    return true;
}

// The unselected candidate with the smallest selection hash among those up to
// nSelectionStop (or the first unselected one when none is that early).
// Candidates are taken from the index walk, so each carries its own entry.
const CBlockIndexNode* SelectBlockFromCandidates(const std::vector<CCandidate>& vSortedCandidates,
                                                 const std::set<uint256>& setSelected, int64_t nSelectionStop,
                                                 uint64_t nStakeModifierPrev) {
    const CBlockIndexNode* pindexSelected = nullptr;
    uint256 hashBest;
    for (const CCandidate& candidate : vSortedCandidates) {
        const CBlockIndexNode* pindex = candidate.pindex;
        // Candidates are sorted by time, so nothing after this one can be early enough. The break
        // waits for a first pick: with a stop of 1000, unselected times 900 and 990 compete, but
        // if only 1200 and 1300 are left, 1200 is taken unopposed.
        if (pindexSelected && pindex->GetBlockTime() > nSelectionStop) break;
        if (setSelected.count(candidate.hash)) continue;

        // The hashed bytes are the 32-byte proof hash followed by the previous modifier, lowest
        // byte first. Another layout would select other blocks.
        unsigned char buf[40];
        std::copy(pindex->hashProof.begin(), pindex->hashProof.end(), buf);
        for (int i = 0; i < 8; i++)
            buf[32 + i] = static_cast<unsigned char>(nStakeModifierPrev >> (8 * i));
        uint256 hashSelection = DoubleSha256(buf, sizeof(buf));
        // Proof-of-stake blocks are favoured.
        if (pindex->IsProofOfStake()) hashSelection >>= 32;

        // hashBest means nothing until a first candidate is chosen, hence the test of
        // pindexSelected. The shift above divides a proof-of-stake hash by 2^32, so proof of work
        // wins against it only with an extremely small hash.
        if (!pindexSelected || hashSelection < hashBest) {
            pindexSelected = pindex;
            hashBest = hashSelection;
        }
    }
    if (logDebug) DebugLogPrintf("SelectBlockFromCandidates: selection hash=%s\n", hashBest.ToHex().c_str());
    return pindexSelected;
}

} // namespace

int64_t GetSelectionSectionLength(int32_t nSection) {
    assert(nSection >= 0 && nSection < 64);
    const uint32_t n = static_cast<uint32_t>(nSection);
    // The division comes last and drops the fraction: section 0 gives 49140 / 189 = 260 and
    // section 1 gives 49140 / 187 = 262. Lengths grow towards the newest section.
    return static_cast<int64_t>(static_cast<uint32_t>(nModifierInterval) * 63u / (63u + 2u * (63u - n)));
}

// Adds up the lengths after each has been rounded down, so the window is exactly as long as the
// steps the selection rounds take through it.
int64_t GetStakeModifierSelectionInterval() {
    int64_t nSelectionInterval = 0;
    for (int32_t nSection = 0; nSection < STAKE_MODIFIER_SECTIONS; nSection++)
        nSelectionInterval += GetSelectionSectionLength(nSection);
    if (logDebug)
        DebugLogPrintf("GetStakeModifierSelectionInterval : %lld\n",
                       static_cast<long long>(nSelectionInterval));
    return nSelectionInterval;
}

bool ComputeNextStakeModifier(const CBlockIndexNode* pindexPrev, uint64_t& nStakeModifier,
                              bool& fGeneratedStakeModifier) {
    nStakeModifier = 0;
    fGeneratedStakeModifier = false;
    if (!pindexPrev) {
        fGeneratedStakeModifier = true;
        return true;
    }

    // nStakeModifier now receives the previous modifier. It is both the value handed back when
    // nothing is generated and the input of the selection below.
    int64_t nModifierTime = 0;
    if (!GetLastStakeModifier(pindexPrev, nStakeModifier, nModifierTime))
        return LogError("ComputeNextStakeModifier: unable to get last modifier");
    if (logDebug)
        DebugLogPrintf("ComputeNextStakeModifier: prev modifier=0x%016" PRIx64 " time=%s height=%d\n",
                       nStakeModifier, FormatUtc(nModifierTime).c_str(), pindexPrev->nHeight);
    // Slots are compared by whole-number division of the times. A modifier generated at 1600 lies
    // in slot 2 (1560 to 2339): a previous entry at 2339 inherits it, one at 2340 is in slot 3 and
    // causes a new modifier.
    if (nModifierTime / nModifierInterval >= pindexPrev->GetBlockTime() / nModifierInterval) {
        DebugLogPrintf(
            "(nModifierTime / nModifierInterval >= pindexPrev->GetBlockTime() / nModifierInterval) = "
            "True (return true)\n");
        return true;
    }

    // The candidates: every entry from the start of the selection window on.
    const int64_t nSelectionInterval = GetStakeModifierSelectionInterval();
    // The window begins one selection interval before the start of the previous entry's slot. For
    // a time of 100000 the slot starts at 128 * 780 = 99840 and the window at 99840 - 27489 =
    // 72351.
    const int64_t nSelectionIntervalStart =
        (pindexPrev->GetBlockTime() / nModifierInterval) * nModifierInterval - nSelectionInterval;
    std::vector<CCandidate> vSortedCandidates;
    vSortedCandidates.reserve(static_cast<size_t>(64 * nModifierInterval / 60));
    const CBlockIndexNode* pindex = pindexPrev;
    // The walk ends at the first entry older than the window. pindexPrev itself lies inside it, so
    // the list has at least one candidate.
    while (pindex && pindex->GetBlockTime() >= nSelectionIntervalStart) {
        vSortedCandidates.push_back({pindex->GetBlockTime(), pindex->GetBlockHash(), pindex});
        pindex = pindex->pprev;
    }
    const int32_t nHeightFirstCandidate = pindex ? pindex->nHeight + 1 : 0;
    std::sort(vSortedCandidates.begin(), vSortedCandidates.end());

    uint64_t nStakeModifierNew = 0;
    int64_t nSelectionIntervalStop = nSelectionIntervalStart;
    std::set<uint256> setSelected;
    std::vector<const CBlockIndexNode*> vSelected;
    // A candidate is picked once at most, so a short chain gets fewer rounds. With 10 candidates
    // only bits 0 to 9 can be set and the rest stay zero.
    const int32_t nRounds =
        std::min<int32_t>(STAKE_MODIFIER_SECTIONS, static_cast<int32_t>(vSortedCandidates.size()));
    for (int32_t nRound = 0; nRound < nRounds; nRound++) {
        // The stop moves forward by one section a round: start + 260 after round 0, start + 522
        // after round 1, and the start of the previous entry's slot after round 63.
        nSelectionIntervalStop += GetSelectionSectionLength(nRound);
        const CBlockIndexNode* pindexSelected =
            SelectBlockFromCandidates(vSortedCandidates, setSelected, nSelectionIntervalStop, nStakeModifier);
        if (!pindexSelected)
            return LogError("ComputeNextStakeModifier: unable to select block at round %d", nRound);
        const uint64_t nEntropyBit = (pindexSelected->nFlags & FLAG_STAKE_ENTROPY_BIT) ? 1 : 0;
        // The new bits gather in a separate variable because each round still hashes with the
        // previous modifier in nStakeModifier.
        nStakeModifierNew |= nEntropyBit << nRound;
        setSelected.insert(pindexSelected->GetBlockHash());
        vSelected.push_back(pindexSelected);
        if (PrintStakeModifier())
            DebugLogPrintf("ComputeNextStakeModifier: selected round %d stop=%s height=%d bit=%d\n", nRound,
                           FormatUtc(nSelectionIntervalStop).c_str(), pindexSelected->nHeight,
                           static_cast<int>(nEntropyBit));
    }

    if (PrintStakeModifier()) {
        // One character per height of the window: '=' proof of stake, 'S' and
        // 'W' selected proof of stake and work.
        std::string strSelectionMap(static_cast<size_t>(pindexPrev->nHeight - nHeightFirstCandidate + 1),
                                    '-');
        for (const CBlockIndexNode* p = pindexPrev; p && p->nHeight >= nHeightFirstCandidate; p = p->pprev)
            if (p->IsProofOfStake())
                strSelectionMap[static_cast<size_t>(p->nHeight - nHeightFirstCandidate)] = '=';
        for (const CBlockIndexNode* p : vSelected)
            strSelectionMap[static_cast<size_t>(p->nHeight - nHeightFirstCandidate)] =
                p->IsProofOfStake() ? 'S' : 'W';
        DebugLogPrintf("ComputeNextStakeModifier: selection height [%d, %d] map %s\n", nHeightFirstCandidate,
                       pindexPrev->nHeight, strSelectionMap.c_str());
    }
    DebugLogPrintf("ComputeNextStakeModifier: new modifier=0x%016" PRIx64 " time=%s nHeight=%d\n",
                   nStakeModifierNew, FormatUtc(pindexPrev->GetBlockTime()).c_str(), pindexPrev->nHeight + 1);

    nStakeModifier = nStakeModifierNew;
    fGeneratedStakeModifier = true;
    return true;
}

uint32_t ComputeStakeModifierChecksum(const CBlockIndexNode* pindex) {
    assert(pindex->pprev ||
           pindex->GetBlockHash() == (!fTestNet ? hashGenesisBlockMainNet : hashGenesisBlockTestNet));
    std::vector<unsigned char> vch;
    vch.reserve(48);
    // The genesis entry has no predecessor and hashes a shorter input instead of a zero checksum.
    if (pindex->pprev) AppendLE(vch, pindex->pprev->nStakeModifierChecksum);
    AppendLE(vch, pindex->nFlags);
    const uint256 hashProof = pindex->IsProofOfStake() ? pindex->hashProof : uint256();
    vch.insert(vch.end(), hashProof.begin(), hashProof.end());
    AppendLE(vch, pindex->nStakeModifier);
    const uint256 hashChecksum = DoubleSha256(vch.data(), vch.size());
    return static_cast<uint32_t>((hashChecksum >> 224).GetLow64());
}

const MapStakeModifierCheckpoints& GetStakeModifierCheckpoints(bool fTestNetwork) {
    return fTestNetwork ? mapStakeModifierCheckpointsTestNet : mapStakeModifierCheckpointsMainNet;
}

bool CheckStakeModifierCheckpoints(int32_t nHeight, uint32_t nStakeModifierChecksum) {
    if (logDebug)
        DebugLogPrintf("CheckStakeModifierCheckpoints : nHeight=%d, nStakeModifierChecksum=0x%016" PRIx64
                       "\n",
                       nHeight, static_cast<uint64_t>(nStakeModifierChecksum));
    const MapStakeModifierCheckpoints& checkpoints = GetStakeModifierCheckpoints(fTestNet);
    const auto it = checkpoints.find(nHeight);
    // A height that is not in the table passes.
    return it == checkpoints.end() || it->second == nStakeModifierChecksum;
}
