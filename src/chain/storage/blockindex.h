// chain/storage/: what the node keeps on disk and in memory of the chain, and
// how it reads it back: the block index (blockindex.h), the block and undo
// files (blockfiles.h, undo.h) and the positions in them (diskpos.h), the
// LevelDB wrapper (leveldb.h), the block-tree and coin databases (txdb.h),
// the checkpoint database (checkpointdb.h), and coin records, coins and coin
// views (coinrecord.h, coins.h, coinsview.h). It includes the libraries below
// the chain, chain/base/ and chain/params/; what it needs of the groups above
// (the work test of a stored block, whether to commit each record) is
// registered with it at start-up.

// The block index: the in-memory tree of every block the node knows.
//
//  - CBlockIndexNode: one entry per known block, keyed by block hash in
//    mapBlockIndex, linked to its predecessor and, along the main chain, to
//    its successor; it carries what consensus code needs without reading the
//    block files (height, chain work, stake data, money supply, positions,
//    validation status and the header fields);
//  - CBlockIndexRecord: an entry's stored form in the block-tree database;
//  - the chain-state globals that point into the tree (tip, genesis,
//    candidates, best height and work);
//  - GetBlockWork, ComputeChainWork, GetMedianTimePast,
//    GetBlockIndexAtHeight, InsertBlockIndex, ClearLoadedBlockIndex;
//  - CChainLocator: a short list of main-chain hashes, dense near the tip and
//    sparse towards the genesis block, naming a chain to a peer or wallet.
//
// Entries, and the map keys their phashBlock points at, stay allocated for
// the life of the process, also after ClearLoadedBlockIndex: views, peers and
// wallets may still hold pointers to them.
//
// Everything here is guarded by cs_main, which callers hold.
#pragma once

#include "core/bignum.h"
#include "core/primitives/block.h"
#include "core/primitives/transaction.h"
#include "core/serialize.h"
#include "core/uint256.h"
#include "core/util/version.h"

#include <cassert>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class CDiskBlockPos; // chain/storage/diskpos.h

// nFlags bits.
enum : uint32_t {
    FLAG_PROOF_OF_STAKE = 1,
    FLAG_STAKE_ENTROPY_BIT = 2,
    FLAG_STAKE_MODIFIER_NEW = 4,
};

// nStatus: validity level in the low three bits, then the data bits and the
// failure bits.
enum : uint32_t {
    VALIDITY_MASK = 7,
    // Passed the context-free and contextual checks and is stored.
    VALIDITY_TXS_CHECKED = 3,
    // Connected with every input and script verified.
    VALIDITY_SCRIPTS_CHECKED = 5,

    STATUS_HAVE_DATA = 8,
    STATUS_HAVE_UNDO = 16,
    STATUS_FAILED_SELF = 32,
    STATUS_FAILED_ANCESTOR = 64,
    STATUS_FAILED_MASK = STATUS_FAILED_SELF | STATUS_FAILED_ANCESTOR,
};

class CBlockIndexNode {
public:
    // The map key the entry is stored under: its block hash.
    const uint256* phashBlock = nullptr;
    CBlockIndexNode* pprev = nullptr;
    // Successor on the main chain; null off the main chain and at the tip.
    CBlockIndexNode* pnext = nullptr;
    int32_t nHeight = 0;
    // Value the block created: outputs minus inputs plus fees.
    int64_t nMint = 0;
    int64_t nMoneySupply = 0;
    uint32_t nFlags = 0;
    uint64_t nStakeModifier = 0;
    uint32_t nStakeModifierChecksum = 0;
    // Scrypt work hash (proof of work), kernel hash (proof of stake), block
    // hash (genesis).
    uint256 hashProof;
    // Unset for proof-of-work blocks.
    COutPoint prevoutStake;
    uint32_t nStakeTime = 0;
    int32_t nFile = 0;
    uint32_t nDataPos = 0;
    uint32_t nUndoPos = 0;
    uint256 nChainWork;
    uint32_t nTx = 0;
    uint32_t nChainTx = 0;
    uint32_t nStatus = 0;
    int32_t nVersion = 0;
    uint256 hashMerkleRoot;
    uint32_t nTime = 0;
    uint32_t nBits = 0;
    uint32_t nNonce = 0;

    // Every field zero, prevoutStake unset.
    CBlockIndexNode() = default;
    // The header fields of a block; everything else as above.
    explicit CBlockIndexNode(const CBlockHead& header);

    // Only meaningful for an entry stored in mapBlockIndex.
    const uint256& GetBlockHash() const {
        assert(phashBlock);
        return *phashBlock;
    }
    // The header rebuilt from the stored fields and the predecessor's hash.
    CBlockHead GetBlockHeader() const;

    // (nFile, nDataPos) with STATUS_HAVE_DATA, else the unset position.
    CDiskBlockPos GetBlockPos() const;
    // (nFile, nUndoPos) with STATUS_HAVE_UNDO, else the unset position.
    CDiskBlockPos GetUndoPos() const;

    // On the main chain: it has a successor there or is the tip.
    bool IsInMainChain() const;
    bool IsProofOfStake() const { return (nFlags & FLAG_PROOF_OF_STAKE) != 0; }
    int64_t GetBlockTime() const { return static_cast<int64_t>(nTime); }

    uint32_t GetValidityLevel() const { return nStatus & VALIDITY_MASK; }
    bool HasFailed() const { return (nStatus & STATUS_FAILED_MASK) != 0; }
    // At least validity level nLevel and no failure bit (level 3: a candidate
    // for the best chain).
    bool HasValidity(uint32_t nLevel) const { return !HasFailed() && GetValidityLevel() >= nLevel; }
};

// The stored form of an entry: its fields and the predecessor's hash. Chain
// work, chain transaction count, the modifier checksum and the links are not
// stored; the index load recomputes them.
//
// Serialized: base-128 writer version, nHeight, nStatus, nTx; base-128
// nFile (with data or undo), nDataPos (with data), nUndoPos (with undo);
// nVersion, hashPrev, hashMerkleRoot, nTime, nBits, nNonce, nMint,
// nMoneySupply, nFlags, nStakeModifier, hashProof; prevoutStake and
// nStakeTime only for proof of stake.
class CBlockIndexRecord : public CBlockIndexNode {
public:
    uint256 hashPrev;

    CBlockIndexRecord() = default;
    // A copy of the entry's stored fields; the record's own links are null.
    explicit CBlockIndexRecord(const CBlockIndexNode& entry);

    // The double SHA-256 of the header rebuilt from the record: the 'b' key.
    // (A record has no map key, so the entry's accessor must not be reached
    // through a base reference.)
    uint256 GetBlockHash() const;

    template <typename Stream> void Serialize(Stream& s) const {
        // Signed fields go out as their 32-bit pattern, which is the same
        // encoding for every value they can validly hold.
        WriteBase128Int(s, static_cast<uint32_t>(CLIENT_VERSION));
        WriteBase128Int(s, static_cast<uint32_t>(nHeight));
        WriteBase128Int(s, nStatus);
        WriteBase128Int(s, nTx);
        if (nStatus & (STATUS_HAVE_DATA | STATUS_HAVE_UNDO)) WriteBase128Int(s, static_cast<uint32_t>(nFile));
        if (nStatus & STATUS_HAVE_DATA) WriteBase128Int(s, nDataPos);
        if (nStatus & STATUS_HAVE_UNDO) WriteBase128Int(s, nUndoPos);
        s << nVersion << hashPrev << hashMerkleRoot << nTime << nBits << nNonce;
        s << nMint << nMoneySupply << nFlags << nStakeModifier << hashProof;
        if (nFlags & FLAG_PROOF_OF_STAKE) s << prevoutStake << nStakeTime;
    }

    template <typename Stream> void Unserialize(Stream& s) {
        ReadBase128Int<uint32_t>(s); // the writer's version is not used
        nHeight = static_cast<int32_t>(ReadBase128Int<uint32_t>(s));
        // No writer stores a negative height or file number, so one read
        // back marks a damaged record, not a block.
        if (nHeight < 0) ThrowStreamFailure("CBlockIndexRecord: negative height");
        nStatus = ReadBase128Int<uint32_t>(s);
        nTx = ReadBase128Int<uint32_t>(s);
        nFile = 0;
        nDataPos = 0;
        nUndoPos = 0;
        if (nStatus & (STATUS_HAVE_DATA | STATUS_HAVE_UNDO)) {
            nFile = static_cast<int32_t>(ReadBase128Int<uint32_t>(s));
            if (nFile < 0) ThrowStreamFailure("CBlockIndexRecord: negative file number");
        }
        if (nStatus & STATUS_HAVE_DATA) nDataPos = ReadBase128Int<uint32_t>(s);
        if (nStatus & STATUS_HAVE_UNDO) nUndoPos = ReadBase128Int<uint32_t>(s);
        s >> nVersion >> hashPrev >> hashMerkleRoot >> nTime >> nBits >> nNonce;
        s >> nMint >> nMoneySupply >> nFlags >> nStakeModifier >> hashProof;
        if (nFlags & FLAG_PROOF_OF_STAKE) {
            s >> prevoutStake >> nStakeTime;
        } else {
            prevoutStake.Clear();
            nStakeTime = 0;
        }
    }
};

// Orders candidates by chain work, and among equal work the larger block hash
// first, so that the last element is the best candidate.
struct CCandidateOrder {
    bool operator()(const CBlockIndexNode* a, const CBlockIndexNode* b) const;
};

typedef std::map<uint256, CBlockIndexNode*> BlockIndexMap;

extern BlockIndexMap mapBlockIndex;
// Entries that may become the tip.
extern std::set<CBlockIndexNode*, CCandidateOrder> setCandidateBlockIndexes;
extern CBlockIndexNode* pindexGenesis;
extern CBlockIndexNode* pindexChainTip;
extern uint256 hashBestChain;
extern int32_t nBestHeight;
extern uint256 nChainTipWork;
// Largest chain work seen on a chain that failed.
extern uint256 nBestInvalidChainWork;
// Entry found by the last lookup by height; cleared whenever the tip changes.
extern CBlockIndexNode* pindexLastHeightLookup;
// Wall time (seconds) at which the tip last changed.
extern int64_t nTimeTipReceived;
// Hashed, length-prefixed, ahead of a message signed with an address key.
extern const std::string strMessageMagic;

// 2^256 / (target + 1) for the entry's compact target; 0 when the target
// decodes to zero or a negative number. Big-number failures raise
// bignum_error.
CBigNum GetBlockWork(const CBlockIndexNode& entry);
// The predecessor's nChainWork (0 without one) plus the entry's block work.
uint256 ComputeChainWork(const CBlockIndexNode& entry);

// The median of the times of the entry and up to 10 predecessors.
int64_t GetMedianTimePast(const CBlockIndexNode& entry);

// The main-chain entry at nHeight; null when nHeight is outside 0 to
// nBestHeight or there is no chain.
CBlockIndexNode* GetBlockIndexAtHeight(int32_t nHeight);

// The entry of hash, created (all fields zero, prevoutStake unset) when
// missing; null for a zero hash.
CBlockIndexNode* InsertBlockIndex(const uint256& hash);

// Forgets the whole index and the chain state pointing into it (nBestHeight
// becomes 0) before the index is rebuilt.
void ClearLoadedBlockIndex();

class CChainLocator {
public:
    // Newest first.
    std::vector<uint256> vHave;

    CChainLocator() = default;
    // Hashes back from pindex: the first 11 consecutive, then gaps doubling,
    // then hashGenesisBlock (alone for a null entry).
    explicit CChainLocator(const CBlockIndexNode* pindex);

    bool IsEmpty() const { return vHave.empty(); }

    // The first listed entry that exists and is on the main chain; else
    // pindexGenesis.
    CBlockIndexNode* FindForkIndex() const;

    // An int32 version (left out of hashes), then the hashes.
    template <typename Stream> void Serialize(Stream& s) const {
        if (!(s.GetType() & SERIALIZE_HASH)) s << static_cast<int32_t>(s.GetVersion());
        s << vHave;
    }
    template <typename Stream> void Unserialize(Stream& s) { UnserializeFromStream(s); }
    // Hashes are read in batches, so a forged count fails on the data that is
    // actually there instead of reserving memory for it.
    template <typename Stream> void UnserializeFromStream(Stream& s) {
        if (!(s.GetType() & SERIALIZE_HASH)) {
            int32_t nVersionIgnored;
            s >> nVersionIgnored;
        }
        s >> vHave;
    }
};
