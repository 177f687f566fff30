// Blocks: an 80-byte header, the transactions and, for block versions above
// 2, the block signature.
//
//  - CBlockHead: the header; its hash (double SHA-256 of the 80 bytes) is
//    the block's identifier and its scrypt hash the proof-of-work hash;
//  - CBlock: the transactions, the signature, the merkle tree over the
//    transaction identifiers with branches and the branch check, and the
//    proof-of-stake helpers that read the coinstake;
//  - GetStakeEntropyBit: the lowest bit of the block hash.
//
// The signature takes part in the serialized form only when the block version
// is above 2 and the stream passes the same test as the transaction time
// (StreamCarriesTimeFields); the header is always exactly 80 bytes.
#pragma once

#include "core/primitives/transaction.h"
#include "core/serialize.h"
#include "core/uint256.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The block version new blocks get.
static constexpr int CURRENT_BLOCK_VERSION = 3;
static constexpr size_t BLOCK_HEADER_SIZE = 80;

class CBlockHead {
public:
    int32_t nVersion = CURRENT_BLOCK_VERSION;
    uint256 hashPrevBlock;
    uint256 hashMerkleRoot;
    uint32_t nTime = 0;
    uint32_t nBits = 0;
    uint32_t nNonce = 0;

    // Version 3, every other field zero.
    void SetNull() { *this = CBlockHead(); }
    int64_t GetBlockTime() const { return static_cast<int64_t>(nTime); }

    // The 80 bytes the block hash and the proof-of-work hash are taken over.
    std::array<unsigned char, BLOCK_HEADER_SIZE> HeaderBytes() const;

    // The block's identifier: DoubleSha256 of the 80 header bytes.
    uint256 GetHash() const;
    // The proof-of-work hash: ComputeScryptHash of the same bytes.
    uint256 GetWorkHash() const;

    // The 80 header bytes, whatever the stream type and version.
    template <typename Stream> void Serialize(Stream& s) const {
        s << nVersion << hashPrevBlock << hashMerkleRoot << nTime << nBits << nNonce;
    }
    template <typename Stream> void Unserialize(Stream& s) {
        s >> nVersion >> hashPrevBlock >> hashMerkleRoot >> nTime >> nBits >> nNonce;
    }
};

// Whether a block of version nBlockVersion carries its signature in a stream
// of this type and version.
inline bool BlockHasSignature(int nBlockVersion, int nType, int nVersion) {
    return nBlockVersion > 2 && StreamCarriesTimeFields(nType, nVersion);
}

class CBlock : public CBlockHead {
public:
    std::vector<CTransaction> vtx;
    std::vector<unsigned char> vchBlockSig;
    // Memory only: every level of the merkle tree, leaves first, as
    // ComputeMerkleTree leaves it. A copy of the block copies it. The const
    // tree methods fill it, so one block is not for concurrent use.
    mutable std::vector<uint256> vMerkleTree;

    // Version 3, header fields zero, no transactions, signature or tree.
    void SetNull() { *this = CBlock(); }

    const CBlockHead& GetHeader() const { return *this; }

    // Rebuilds vMerkleTree from the current transactions and returns the
    // root (zero without transactions).
    uint256 ComputeMerkleTree() const;
    // The same from the transactions' identifiers, one per transaction in
    // order, worked out by the caller (on several threads, say).
    uint256 ComputeMerkleTree(std::vector<uint256> vTxid) const;
    // Whether vMerkleTree is built for as many transactions as the block has
    // (it may still be left from others if vtx was changed since).
    bool HasMerkleTree() const;
    // The identifier of transaction nIndex, from the built tree. The tree
    // must be built and nIndex below the transaction count (asserted).
    uint256 MerkleLeafAt(size_t nIndex) const;
    // The branch proving transaction nIndex (empty for a lone transaction);
    // builds the tree first when it is not built for these transactions.
    std::vector<uint256> MerkleBranchOf(int nIndex) const;
    // The root implied by a transaction hash, its branch and its index;
    // zero when nIndex is -1.
    static uint256 RootFromMerkleBranch(uint256 hash, const std::vector<uint256>& vMerkleBranch, int nIndex);

    // At least two transactions and the second a coinstake.
    bool IsProofOfStakeBlock() const { return vtx.size() > 1 && vtx[1].IsCoinStakeTx(); }
    // The coinstake's first prevout and its time in a proof-of-stake block;
    // otherwise an unset outpoint and 0.
    std::pair<COutPoint, uint32_t> StakeInputAndTime() const;
    // The largest transaction time in the block, 0 without transactions.
    int64_t LatestTransactionTime() const;

    // Writes the block, its transactions and its merkle tree to the debug log.
    void PrintToLog() const;

    template <typename Stream> void Serialize(Stream& s) const {
        CBlockHead::Serialize(s);
        s << vtx;
        if (BlockHasSignature(nVersion, s.GetType(), s.GetVersion())) s << vchBlockSig;
    }
    // Without the signature condition the signature is left as it was. The
    // merkle tree of earlier transactions is dropped.
    template <typename Stream> void Unserialize(Stream& s) {
        vMerkleTree.clear();
        CBlockHead::Unserialize(s);
        s >> vtx;
        if (BlockHasSignature(nVersion, s.GetType(), s.GetVersion())) s >> vchBlockSig;
    }
};

// The lowest bit of the block hash (bit 0 of its first stored byte). Logs it
// when "-debug" and "-printstakemodifier" are set.
unsigned int GetStakeEntropyBit(const CBlock& block);
