// Blocks as received from peers or read from block files. The first byte
// picks the stream (type network, disk, hash or disk and hash; version
// 2000001 or 2000000) and, with bit 3, whether the proof-of-work hash is
// taken too; the rest is the block. Reading may fail with a stream error;
// nothing may crash, what was read must write back and read back unchanged,
// and every merkle branch must lead to the root.
#include "core/primitives/block.h"
#include "core/streams.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <vector>

namespace {

void Check(bool f) {
    if (!f) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const int vTypes[] = {SERIALIZE_NETWORK, SERIALIZE_DISK, SERIALIZE_HASH,
                                 SERIALIZE_DISK | SERIALIZE_HASH};
    const int nType = vTypes[data[0] & 3];
    const int nVersion = (data[0] & 4) ? 2000000 : STREAM_VERSION;
    const bool fWorkHash = (data[0] & 8) != 0;

    CDataStream ss(data + 1, data + size, nType, nVersion);
    CBlock block;
    try {
        ss >> block;
    } catch (const std::ios_base::failure&) {
        return 0;
    }

    CDataStream ssOut(nType, nVersion);
    ssOut << block;
    CBlock blockAgain;
    ssOut >> blockAgain;
    Check(ssOut.empty());
    Check(blockAgain.GetHash() == block.GetHash());
    Check(blockAgain.vtx == block.vtx);
    Check(blockAgain.vchBlockSig == block.vchBlockSig);
    if (fWorkHash) (void)block.GetWorkHash();

    const uint256 root = block.ComputeMerkleTree();
    const size_t nCheck = std::min<size_t>(block.vtx.size(), 64);
    for (size_t i = 0; i < nCheck; i++) {
        Check(block.MerkleLeafAt(i) == block.vtx[i].GetHash());
        const std::vector<uint256> vBranch = block.MerkleBranchOf(static_cast<int>(i));
        Check(CBlock::RootFromMerkleBranch(block.vtx[i].GetHash(), vBranch, static_cast<int>(i)) == root);
    }

    (void)block.IsProofOfStakeBlock();
    const auto stake = block.StakeInputAndTime();
    Check(block.IsProofOfStakeBlock() || (stake.first.IsUnset() && stake.second == 0));
    (void)block.LatestTransactionTime();
    (void)GetStakeEntropyBit(block);
    return 0;
}
