// Filtered blocks: what a peer with a bloom filter gets when it asks for a
// block as a "filtered block" ("merkleblock"): the block header and a pruned
// merkle tree proving which transactions matched its filter, without the
// other transactions.
//
//  - CPrunedMerkleTree: built from the block's transaction ids and match
//    flags; its wire form; and the receiving side's extraction of the
//    matched ids, which checks that the tree is consistent and yields the
//    merkle root it proves;
//  - CFilteredBlock: header, tree and the matched (index, txid) pairs.
//
// Tree shape: level 0 holds the transaction ids; the width at height h is
// ceil(count / 2^h); a node (h, p) has the children (h-1, 2p) and
// (h-1, 2p+1), the right one missing when 2p+1 is not below the width below,
// in which case the left child's hash stands in for it (as in the block's
// merkle root). Flag bits and hashes are in depth-first order: one bit per
// visited node (1: above at least one match), one hash per node where the
// walk stopped (an unmatched subtree or a matched leaf).
#pragma once

#include "core/primitives/block.h"
#include "core/serialize.h"
#include "core/uint256.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class CPeerTxFilter;

// Most transactions a block of at most 1000000 bytes can hold (each at
// least 60 bytes); a tree claiming more is refused on extraction.
constexpr uint32_t MAX_FILTERED_BLOCK_TRANSACTIONS = 16666;

class CPrunedMerkleTree {
public:
    uint32_t nTransactionCount;
    std::vector<bool> vFlagBits;
    std::vector<uint256> vHashes;
    bool fMalformed; // set by extraction when bits or hashes run out; not serialized

    // No transactions.
    CPrunedMerkleTree();
    // vTxid and vMatch hold one entry per transaction of the block.
    CPrunedMerkleTree(const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch);

    // The merkle root the tree proves, with the matched ids in block order in
    // vMatch; zero (and vMatch empty or partial) when the tree is
    // inconsistent: no or too many transactions, more hashes than
    // transactions, fewer bits than hashes, bits or hashes running out, a
    // whole unused byte of bits, or hashes left over. The caller compares the
    // root with the header's merkle root.
    uint256 ExtractMatchedHashes(std::vector<uint256>& vMatch);

    // The recursion steps behind construction and extraction.
    //
    // The hash of node (nHeight, nPos) over all transaction ids.
    uint256 SubtreeHash(int nHeight, uint32_t nPos, const std::vector<uint256>& vTxid) const;
    // Appends the bits and hashes of the subtree at (nHeight, nPos).
    void Build(int nHeight, uint32_t nPos, const std::vector<uint256>& vTxid,
               const std::vector<bool>& vMatch);
    // Consumes the bits and hashes of the subtree at (nHeight, nPos) from the
    // given positions and returns its hash (zero with fMalformed set when
    // they run out), appending matched leaves to vMatch.
    uint256 Extract(int nHeight, uint32_t nPos, size_t& nBitsUsed, size_t& nHashesUsed,
                    std::vector<uint256>& vMatch);

    // Wire form: the count (4 bytes), the hashes (compact count, 32 bytes
    // each), the flag bits packed least significant first into a byte
    // vector (unused high bits 0). Reading leaves a whole number of bytes of
    // bits.
    template <typename Stream> void Serialize(Stream& s) const {
        s << nTransactionCount << vHashes << PackBits();
    }
    template <typename Stream> void Unserialize(Stream& s) {
        std::vector<unsigned char> vBytes;
        s >> nTransactionCount >> vHashes >> vBytes;
        UnpackBits(vBytes);
        fMalformed = false;
    }

private:
    // Nodes at nHeight: ceil(nTransactionCount / 2^nHeight).
    uint64_t TreeWidth(int nHeight) const;
    // The smallest height whose width is at most 1.
    int TreeHeight() const;
    std::vector<unsigned char> PackBits() const;
    void UnpackBits(const std::vector<unsigned char>& vBytes);
};

class CFilteredBlock {
public:
    CBlockHead header;
    CPrunedMerkleTree tree;
    // (index in the block, txid) of each matched transaction, in block
    // order; not serialized.
    std::vector<std::pair<uint32_t, uint256>> vMatchedTransactions;

    CFilteredBlock() = default;
    // Matches every transaction of the block against the filter (which may
    // add matched outputs to itself, so a later transaction of the same block
    // spending one matches too) and builds the tree. The caller holds the
    // filter's peer's cs_filter.
    CFilteredBlock(const CBlock& block, CPeerTxFilter& filter);

    // The "merkleblock" payload: the 80-byte header, then the tree.
    template <typename Stream> void Serialize(Stream& s) const { s << header << tree; }
    template <typename Stream> void Unserialize(Stream& s) {
        vMatchedTransactions.clear();
        s >> header >> tree;
    }
};
