/*
 * Builds, packs and checks a pruned merkle tree that proves which transactions of a block matched
 * a peer's filter. CFilteredBlock runs the filter over the block and hands ids and match flags to
 * CPrunedMerkleTree, where Build walks down from the root and writes one list of bits and one of
 * hashes. On the receiving side ExtractMatchedHashes repeats the same walk through Extract,
 * reading both lists in the order they were written. The two walks must therefore visit nodes in
 * exactly the same order.
 */
#include "net/merkleblock.h"

#include "core/hash.h"
#include "net/peer.h"

#include <algorithm>
#include <cassert>

namespace {

uint256 HashPair(const uint256& left, const uint256& right) {
    return DoubleSha256(left.begin(), left.end(), right.begin(), right.end());
}

} // namespace

CPrunedMerkleTree::CPrunedMerkleTree() : nTransactionCount(0), fMalformed(false) {}

CPrunedMerkleTree::CPrunedMerkleTree(const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch)
    : nTransactionCount(static_cast<uint32_t>(vTxid.size())), fMalformed(false) {
    assert(vTxid.size() == vMatch.size());
    assert(vTxid.size() <= UINT32_MAX);
    // A block without transactions has no tree to walk (and no leaf to hash).
    if (nTransactionCount > 0) Build(TreeHeight(), 0, vTxid, vMatch);
}

uint64_t CPrunedMerkleTree::TreeWidth(int nHeight) const {
    // Division rounded up, in 64 bits so that a count near the 32-bit limit cannot overflow the
    // sum. Seven transactions give widths 7, 4, 2 and 1 at heights 0 to 3, so TreeHeight returns
    // 3.
    return (static_cast<uint64_t>(nTransactionCount) + (uint64_t(1) << nHeight) - 1) >> nHeight;
}

int CPrunedMerkleTree::TreeHeight() const {
    int nHeight = 0;
    while (TreeWidth(nHeight) > 1)
        nHeight++;
    return nHeight;
}

// Recurses down to the leaves, so nPos must be below the width at nHeight; otherwise the leaf
// lookup would run past the end of vTxid.
uint256 CPrunedMerkleTree::SubtreeHash(int nHeight, uint32_t nPos, const std::vector<uint256>& vTxid) const {
    if (nHeight == 0) return vTxid[nPos];
    const uint256 left = SubtreeHash(nHeight - 1, nPos * 2, vTxid);
    const uint256 right = uint64_t(nPos) * 2 + 1 < TreeWidth(nHeight - 1)
                              ? SubtreeHash(nHeight - 1, nPos * 2 + 1, vTxid)
                              : left;
    return HashPair(left, right);
}

void CPrunedMerkleTree::Build(int nHeight, uint32_t nPos, const std::vector<uint256>& vTxid,
                              const std::vector<bool>& vMatch) {
    bool fParentOfMatch = false;
    const uint64_t nFirst = uint64_t(nPos) << nHeight;
    // The last subtree of a level may be cut short: with 7 transactions, node (2, 1) would span
    // leaves 4 to 7 but ends after leaf 6.
    const uint64_t nEnd = std::min<uint64_t>((uint64_t(nPos) + 1) << nHeight, nTransactionCount);
    for (uint64_t i = nFirst; i < nEnd && !fParentOfMatch; i++)
        fParentOfMatch = vMatch[i];
    // The bit goes in before those of the children. With 3 transactions and only the last
    // matching, the bits become 1, 0, 1, 1 and two hashes are stored: the parent of the first two
    // ids, and the third id itself.
    vFlagBits.push_back(fParentOfMatch);
    if (nHeight == 0 || !fParentOfMatch) {
        vHashes.push_back(SubtreeHash(nHeight, nPos, vTxid));
        return;
    }
    Build(nHeight - 1, nPos * 2, vTxid, vMatch);
    if (uint64_t(nPos) * 2 + 1 < TreeWidth(nHeight - 1)) Build(nHeight - 1, nPos * 2 + 1, vTxid, vMatch);
}

uint256 CPrunedMerkleTree::Extract(int nHeight, uint32_t nPos, size_t& nBitsUsed, size_t& nHashesUsed,
                                   std::vector<uint256>& vMatch) {
    if (nBitsUsed >= vFlagBits.size()) {
        // The zero hash returned here still gets hashed into the parents, so the root alone does
        // not show the failure; ExtractMatchedHashes has to test the flag.
        fMalformed = true;
        return uint256();
    }
    const bool fParentOfMatch = vFlagBits[nBitsUsed++];
    if (nHeight == 0 || !fParentOfMatch) {
        if (nHashesUsed >= vHashes.size()) {
            fMalformed = true;
            return uint256();
        }
        const uint256& hash = vHashes[nHashesUsed++];
        if (nHeight == 0 && fParentOfMatch) vMatch.push_back(hash);
        return hash;
    }
    const uint256 left = Extract(nHeight - 1, nPos * 2, nBitsUsed, nHashesUsed, vMatch);
    const uint256 right = uint64_t(nPos) * 2 + 1 < TreeWidth(nHeight - 1)
                              ? Extract(nHeight - 1, nPos * 2 + 1, nBitsUsed, nHashesUsed, vMatch)
                              : left;
    return HashPair(left, right);
}

uint256 CPrunedMerkleTree::ExtractMatchedHashes(std::vector<uint256>& vMatch) {
    vMatch.clear();
    // Tested before the walk, so that a count taken from the wire cannot set off a recursion
    // larger than a real block needs.
    if (nTransactionCount == 0 || nTransactionCount > MAX_FILTERED_BLOCK_TRANSACTIONS) return uint256();
    // Each stored hash covers at least one transaction of its own, and each was written along with
    // a bit, which gives this limit and the next.
    if (vHashes.size() > nTransactionCount) return uint256();
    if (vFlagBits.size() < vHashes.size()) return uint256();

    fMalformed = false;
    size_t nBitsUsed = 0;
    size_t nHashesUsed = 0;
    const uint256 root = Extract(TreeHeight(), 0, nBitsUsed, nHashesUsed, vMatch);
    if (fMalformed) return uint256();
    // Every flag byte must have been needed, and every hash.
    if ((nBitsUsed + 7) / 8 != (vFlagBits.size() + 7) / 8) return uint256();
    if (nHashesUsed != vHashes.size()) return uint256();
    return root;
}

std::vector<unsigned char> CPrunedMerkleTree::PackBits() const {
    std::vector<unsigned char> vBytes((vFlagBits.size() + 7) / 8, 0);
    // Bit i lands in byte i / 8 at position i % 8, so the bits 1, 0, 1, 1 become the single byte
    // 0x0d.
    for (size_t i = 0; i < vFlagBits.size(); i++)
        vBytes[i / 8] |= static_cast<unsigned char>(vFlagBits[i] << (i % 8));
    return vBytes;
}

void CPrunedMerkleTree::UnpackBits(const std::vector<unsigned char>& vBytes) {
    // Four bits that were packed come back as eight, the last four false. That is why extraction
    // compares the bytes used and not the exact number of bits.
    vFlagBits.assign(vBytes.size() * 8, false);
    for (size_t i = 0; i < vFlagBits.size(); i++)
        vFlagBits[i] = (vBytes[i / 8] >> (i % 8)) & 1;
}

CFilteredBlock::CFilteredBlock(const CBlock& block, CPeerTxFilter& filter) : header(block.GetHeader()) {
    std::vector<uint256> vTxid;
    std::vector<bool> vMatch;
    vTxid.reserve(block.vtx.size());
    vMatch.reserve(block.vtx.size());
    for (size_t i = 0; i < block.vtx.size(); i++) {
        const uint256 hash = HashSerializedTransaction(block.vtx[i]);
        const bool fMatch = filter.MatchAndUpdate(block.vtx[i], hash);
        vTxid.push_back(hash);
        vMatch.push_back(fMatch);
        if (fMatch) vMatchedTransactions.emplace_back(static_cast<uint32_t>(i), hash);
    }
    tree = CPrunedMerkleTree(vTxid, vMatch);
}
