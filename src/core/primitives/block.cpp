/*
 * Turns a header into its 80 bytes, hashes those bytes for the block identifier and the work hash,
 * and folds the transaction identifiers into a merkle tree. Both hashes start from HeaderBytes, so
 * the byte layout there decides each of them. The tree is one flat vector, leaves first and root
 * last; the builder, the size check and the branch reader walk its levels with the same halving
 * rule, nSize to (nSize + 1) / 2, and have to change together. Branches are read from the stored
 * tree, so a tree has to be rebuilt after vtx changes.
 */
#include "core/primitives/block.h"

#include "core/hash.h"
#include "core/scrypt.h"
#include "core/util/encoding.h"
#include "core/util/logging.h"
#include "core/util/options.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Shifting instead of copying memory gives the same bytes on any host: 0x01020304 is stored as 04
// 03 02 01.
void PutLE32(unsigned char* p, uint32_t n) {
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(n >> (8 * i));
}

// Entries of the tree over nLeaves leaves, every level included.
size_t MerkleTreeSize(size_t nLeaves) {
    // Five leaves give 5 + 3 + 2 + 1 = 11 entries; one leaf gives 1 and none gives 0.
    size_t nTotal = nLeaves;
    for (size_t nSize = nLeaves; nSize > 1; nSize = (nSize + 1) / 2)
        nTotal += (nSize + 1) / 2;
    return nTotal;
}

// The order matters: the left child goes first, so swapping the arguments gives another parent.
uint256 HashPair(const uint256& a, const uint256& b) {
    return DoubleSha256(a.begin(), a.size(), b.begin(), b.size());
}

} // namespace

std::array<unsigned char, BLOCK_HEADER_SIZE> CBlockHead::HeaderBytes() const {
    std::array<unsigned char, BLOCK_HEADER_SIZE> header;
    unsigned char* p = header.data();
    // The cast keeps the bit pattern of a negative version, so -1 becomes four ff bytes.
    PutLE32(p, static_cast<uint32_t>(nVersion));
    std::memcpy(p + 4, hashPrevBlock.begin(), 32);
    std::memcpy(p + 36, hashMerkleRoot.begin(), 32);
    PutLE32(p + 68, nTime);
    PutLE32(p + 72, nBits);
    PutLE32(p + 76, nNonce);
    return header;
}

uint256 CBlockHead::GetHash() const {
    const auto header = HeaderBytes();
    return DoubleSha256(header.data(), header.size());
}

uint256 CBlockHead::GetWorkHash() const {
    // A block is checked and then accepted on one thread, and both test its
    // work: remembering the last header's hash saves the second scrypt run.
    struct CLastWorkHash {
        // Without this flag an all-zero header would match the initial array and return a hash
        // that was never computed.
        bool fSet = false;
        std::array<unsigned char, BLOCK_HEADER_SIZE> header{};
        uint256 hash;
    };
    // One copy per thread, so no lock is needed.
    thread_local CLastWorkHash last;
    const auto header = HeaderBytes();
    if (!last.fSet || last.header != header) {
        last.hash = ComputeScryptHash(header.data());
        last.header = header;
        last.fSet = true;
    }
    return last.hash;
}

uint256 CBlock::ComputeMerkleTree() const {
    std::vector<uint256> vTxid;
    // Reserves room for the whole tree, not just the leaves, since this vector is moved into
    // vMerkleTree and grows there.
    vTxid.reserve(MerkleTreeSize(vtx.size()));
    for (const CTransaction& tx : vtx)
        vTxid.push_back(tx.GetHash());
    return ComputeMerkleTree(std::move(vTxid));
}

uint256 CBlock::ComputeMerkleTree(std::vector<uint256> vTxid) const {
    assert(vTxid.size() == vtx.size());
    vMerkleTree = std::move(vTxid);
    vMerkleTree.reserve(MerkleTreeSize(vtx.size()));
    // j is where the current level starts. With three leaves, entries 3 and 4 are the pairs (0,1)
    // and (2,2), j becomes 3, and entry 5, the root, joins 3 and 4.
    size_t j = 0;
    for (size_t nSize = vtx.size(); nSize > 1; nSize = (nSize + 1) / 2) {
        // An odd entry at the end of a level is paired with itself.
        for (size_t i = 0; i < nSize; i += 2) {
            const size_t i2 = std::min(i + 1, nSize - 1);
            vMerkleTree.push_back(HashPair(vMerkleTree[j + i], vMerkleTree[j + i2]));
        }
        j += nSize;
    }
    return vMerkleTree.empty() ? uint256() : vMerkleTree.back();
}

bool CBlock::HasMerkleTree() const {
    // The empty test keeps a block without transactions from counting as built, as both sizes
    // would be 0.
    return !vtx.empty() && vMerkleTree.size() == MerkleTreeSize(vtx.size());
}

uint256 CBlock::MerkleLeafAt(size_t nIndex) const {
    assert(vMerkleTree.size() > 0);
    assert(nIndex < vtx.size());
    return vMerkleTree[nIndex];
}

std::vector<uint256> CBlock::MerkleBranchOf(int nIndex) const {
    // A tree left from other transactions (of another size) is rebuilt too.
    if (!HasMerkleTree()) ComputeMerkleTree();
    std::vector<uint256> vMerkleBranch;
    // Unsigned index arithmetic keeps every access inside the level, whatever
    // index the caller passes.
    size_t nPos = static_cast<size_t>(static_cast<unsigned int>(nIndex));
    size_t j = 0;
    for (size_t nSize = vtx.size(); nSize > 1; nSize = (nSize + 1) / 2) {
        // Flipping the lowest bit gives the sibling; the clamp picks the entry itself at an odd
        // end. For index 2 of three leaves the branch is entry 2, then entry 3.
        const size_t i = std::min(nPos ^ 1, nSize - 1);
        vMerkleBranch.push_back(vMerkleTree[j + i]);
        nPos >>= 1;
        j += nSize;
    }
    return vMerkleBranch;
}

uint256 CBlock::RootFromMerkleBranch(uint256 hash, const std::vector<uint256>& vMerkleBranch, int nIndex) {
    // Tested before the cast, which would turn -1 into a position with all bits set.
    if (nIndex == -1) return uint256();
    unsigned int nPos = static_cast<unsigned int>(nIndex);
    for (const uint256& entry : vMerkleBranch) {
        // A set bit means the running hash is the right child. Index 2 hashes (hash, entry) first,
        // then (entry, hash). An empty branch returns the hash unchanged.
        hash = (nPos & 1) ? HashPair(entry, hash) : HashPair(hash, entry);
        nPos >>= 1;
    }
    return hash;
}

std::pair<COutPoint, uint32_t> CBlock::StakeInputAndTime() const {
    if (IsProofOfStakeBlock()) return {vtx[1].vin[0].prevout, vtx[1].nTime};
    return {COutPoint(), 0};
}

int64_t CBlock::LatestTransactionTime() const {
    int64_t nLatest = 0;
    for (const CTransaction& tx : vtx)
        nLatest = std::max<int64_t>(nLatest, static_cast<int64_t>(tx.nTime));
    return nLatest;
}

void CBlock::PrintToLog() const {
    const auto header = HeaderBytes();
    DebugLogPrintf("CBlock(hash=%s, input=%s, PoW=%s, ver=%d, hashPrevBlock=%s, hashMerkleRoot=%s, nTime=%u, "
                   "nBits=%08x, nNonce=%u, vtx=%zu, vchBlockSig=%s)\n",
                   GetHash().ToHex().c_str(), HexEncode(header.begin(), header.end()).c_str(),
                   GetWorkHash().ToHex().c_str(), nVersion, hashPrevBlock.ToHex().c_str(),
                   hashMerkleRoot.ToHex().c_str(), nTime, nBits, nNonce, vtx.size(),
                   HexEncode(vchBlockSig).c_str());
    for (const CTransaction& tx : vtx)
        DebugLogPrintf("  %s", tx.ToDebugString().c_str());
    DebugLogPrintf("  vMerkleTree: ");
    for (const uint256& hash : vMerkleTree)
        DebugLogPrintf("%s ", hash.ToHex().c_str());
    DebugLogPrintf("\n");
}

unsigned int GetStakeEntropyBit(const CBlock& block) {
    const uint256 hashBlock = block.GetHash();
    const unsigned int nEntropyBit = hashBlock.begin()[0] & 1;
    if (logDebug && GetBoolOption("-printstakemodifier", false))
        DebugLogPrintf("GetStakeEntropyBit: hashBlock=%s nEntropyBit=%u\n", hashBlock.ToHex().c_str(),
                       nEntropyBit);
    return nEntropyBit;
}
