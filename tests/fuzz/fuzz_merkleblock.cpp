// Filtered blocks ("merkleblock") as a lightweight peer would receive them,
// and pruned merkle trees built from arbitrary match patterns. With the
// first byte even, the rest is a "merkleblock" payload: reading may fail
// with a stream error, extraction must not crash, and a tree that extracts
// to a root must have yielded at most one match per transaction. With it
// odd, the next two bytes give a transaction count (1 .. 2048) and the rest
// the match flags: the tree built must survive the wire and extract to the
// block's merkle root and exactly the flagged ids.
#include "core/hash.h"
#include "core/streams.h"
#include "net/merkleblock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <vector>

namespace {

void Check(bool f) {
    if (!f) std::abort();
}

// The merkle root by levels, an odd last entry paired with itself.
uint256 MerkleRoot(std::vector<uint256> vLevel) {
    while (vLevel.size() > 1) {
        std::vector<uint256> vNext;
        for (size_t i = 0; i < vLevel.size(); i += 2) {
            const uint256& left = vLevel[i];
            const uint256& right = vLevel[i + 1 < vLevel.size() ? i + 1 : i];
            vNext.push_back(DoubleSha256(left.begin(), left.end(), right.begin(), right.end()));
        }
        vLevel.swap(vNext);
    }
    return vLevel[0];
}

void FuzzReceived(const uint8_t* data, size_t size) {
    CDataStream ss(data, data + size, SERIALIZE_NETWORK, STREAM_VERSION);
    CFilteredBlock block;
    try {
        ss >> block;
    } catch (const std::ios_base::failure&) {
        return;
    }
    std::vector<uint256> vMatch;
    const uint256 root = block.tree.ExtractMatchedHashes(vMatch);
    if (!root.IsNull()) {
        Check(vMatch.size() <= block.tree.nTransactionCount);
        Check(block.tree.vHashes.size() <= block.tree.nTransactionCount);
    }
}

void FuzzBuilt(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const size_t nTransactions = ((size_t(data[0]) << 8 | data[1]) % 2048) + 1;
    data += 2;
    size -= 2;
    std::vector<uint256> vTxid;
    std::vector<bool> vFlags;
    std::vector<uint256> vExpected;
    for (size_t i = 0; i < nTransactions; i++) {
        const uint32_t n = static_cast<uint32_t>(i);
        vTxid.push_back(DoubleSha256(&n, sizeof(n)));
        vFlags.push_back(i / 8 < size && ((data[i / 8] >> (i % 8)) & 1));
        if (vFlags.back()) vExpected.push_back(vTxid.back());
    }
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << CPrunedMerkleTree(vTxid, vFlags);
    CPrunedMerkleTree tree;
    ss >> tree;
    Check(ss.empty());
    std::vector<uint256> vMatch;
    Check(tree.ExtractMatchedHashes(vMatch) == MerkleRoot(vTxid));
    Check(vMatch == vExpected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1)
        FuzzBuilt(data + 1, size - 1);
    else
        FuzzReceived(data + 1, size - 1);
    return 0;
}
