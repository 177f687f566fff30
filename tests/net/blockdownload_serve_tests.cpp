// Serving stored blocks to peers: "block" and "merkleblock" answers read
// from real block files in a temporary data directory.
#include "net/blockdownload.h"

#include "chain/chainfixture.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/txdb.h"
#include "core/bignum.h"
#include "core/serialize.h"
#include "core/util/options.h"
#include "core/util/version.h"
#include "msgprocess_test_support.h"
#include "net/merkleblock.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace msgtest;
namespace fs = boost::filesystem;

namespace {

// Accepts every hash, whatever target comes with it. SetUp installs it as the work check for
// stored blocks, because the blocks made here are hashed once and not mined to meet their nBits.
bool AnyWork(const uint256&, uint32_t) {
    return true;
}

// Feeds nSalt into the time, the spent outpoint and the output value, so different salts give
// different transaction ids. With salt 201 the time is 1500000201 and the output pays 1201.
CTransaction SomeTransaction(uint32_t nSalt) {
    CTransaction tx;
    tx.nTime = 1500000000 + nSalt;
    tx.vin.emplace_back(COutPoint(testchain::NumberedHash(nSalt, 0x77), nSalt), CScript() << OP_1);
    tx.vout.emplace_back(1000 + nSalt, CScript() << OP_1);
    return tx;
}

// Stored blocks in block files of a temporary data directory, indexed as a
// main chain (the index entries carry the blocks' real hashes).
class BlockServeTest : public MessageTest {
protected:
    void SetUp() override {
        MessageTest::SetUp();
        pathTemp = fs::temp_directory_path() / fs::unique_path("quorvelle-blockserve-%%%%-%%%%");
        fs::create_directories(pathTemp);
        options = std::make_unique<peertest::ScopedOptions>(
            std::initializer_list<std::pair<std::string, const char*>>{
                {"-datadir", pathTemp.string().c_str()}});
        // The option must be in place before the cached directory is dropped: the next lookup then
        // yields the temporary path, and the database and block files land there.
        ClearDataDirectoryCache();
        pblockTreeDB = std::make_unique<CBlockTreeDB>(1 << 20);
        nCurrentBlockFile = 0;
        infoCurrentBlockFile.SetNull();
        SetStoredBlockWorkCheck(AnyWork);
    }
    void TearDown() override {
        SetStoredBlockWorkCheck(nullptr);
        // Close the database while its directory still exists; the option and the directory cache
        // are put back afterwards.
        pblockTreeDB.reset();
        nCurrentBlockFile = 0;
        infoCurrentBlockFile.SetNull();
        options.reset();
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        // The error-code form keeps a failed deletion from throwing, so the base class still gets
        // its TearDown.
        fs::remove_all(pathTemp, ec);
        MessageTest::TearDown();
    }

    // Stores a block of nTx transactions as the next main-chain entry.
    CBlock AddStoredBlock(uint32_t nSalt, size_t nTx) {
        CBlock block;
        block.nTime = 1500000000 + nSalt;
        block.nBits = 0x1e0fffff;
        // Salts start at nSalt * 100, so block 2 with three transactions uses 200, 201 and 202 and
        // shares none with block 1.
        for (size_t i = 0; i < nTx; i++)
            block.vtx.push_back(SomeTransaction(nSalt * 100 + static_cast<uint32_t>(i)));
        // Root and previous hash are part of the header hash, so both are set before GetHash. The
        // first block keeps a null previous hash.
        block.hashMerkleRoot = block.ComputeMerkleTree();
        if (chain.Size() > 0) block.hashPrevBlock = chain.Tip()->GetBlockHash();

        const uint32_t nSize = static_cast<uint32_t>(SerializedSize(block, SERIALIZE_DISK, CLIENT_VERSION));
        CDiskBlockPos pos;
        CValidationResult state;
        // chain.Size() is read before the entry is added, so it equals the new block's height, 0
        // for the first. The room asked for includes the record header.
        EXPECT_TRUE(FindBlockPos(state, pos, nSize + RECORD_HEADER_SIZE, static_cast<uint32_t>(chain.Size()),
                                 block.nTime));
        EXPECT_TRUE(WriteBlockToDisk(block, pos));

        const uint256 hash = block.GetHash();
        CBlockIndexNode* pindex = chain.Add(block.nTime, block.nBits, 0, &hash);
        pindex->nVersion = block.nVersion;
        pindex->hashMerkleRoot = block.hashMerkleRoot;
        // The position is taken from pos after the write; with STATUS_HAVE_DATA it lets a request
        // for this hash find the bytes.
        pindex->nFile = pos.nFile;
        pindex->nDataPos = pos.nPos;
        pindex->nStatus |= STATUS_HAVE_DATA;
        return block;
    }

    fs::path pathTemp;
    std::unique_ptr<peertest::ScopedOptions> options;
    testchain::CTestChain chain{true};
};

} // namespace

TEST_F(BlockServeTest, BlocksAndFilteredBlocksAreServedOneAtATimeWithTheContinuation) {
    const CBlock blockA = AddStoredBlock(1, 2);
    const CBlock blockB = AddStoredBlock(2, 3);
    // This block is not requested. It is the tip, so the continuation hash differs from both A and
    // B.
    AddStoredBlock(3, 1);

    CPeerNode& node = HandshakenPeer();
    node.hashGetBlocksContinue = blockA.GetHash();
    // The peer already has the second transaction of B.
    node.AddInventoryKnown(CInv(INV_TX, blockB.vtx[1].GetHash()));
    const std::vector<CInv> vInv = {CInv(INV_BLOCK, blockA.GetHash()),
                                    CInv(INV_FILTERED_BLOCK, blockB.GetHash())};
    ASSERT_TRUE(Deliver(node, "getdata", Payload(PEER_PROTOCOL_VERSION, vInv)));

    std::vector<SentMessage> vSent = SentMessages(node);
    ASSERT_EQ(vSent.size(), 2u);
    EXPECT_EQ(vSent[0].strCommand, "block");
    EXPECT_EQ(ReadPayload<CBlock>(vSent[0].strPayload).GetHash(), blockA.GetHash());
    // The continuation points at the tip, bypassing the inventory queue.
    EXPECT_EQ(vSent[1].strCommand, "inv");
    const std::vector<CInv> vContinue = ReadPayload<std::vector<CInv>>(vSent[1].strPayload);
    ASSERT_EQ(vContinue.size(), 1u);
    EXPECT_EQ(vContinue[0].hash, chain.Tip()->GetBlockHash());
    EXPECT_TRUE(node.hashGetBlocksContinue.IsNull());
    EXPECT_EQ(node.vGetDataQueue.size(), 1u);

    // The block's bytes have left: the filtered block follows. Without a
    // loaded filter everything matches.
    ClearSent(node);
    // One block has been requested so far, so one BYTES_PER_BLOCK_REQUEST of sent bytes is enough
    // to let B go.
    node.nBytesSent = BYTES_PER_BLOCK_REQUEST;
    {
        LOCK(node.cs_vRecvMsg);
        ASSERT_TRUE(ProcessMessages(&node));
    }
    vSent = SentMessages(node);
    ASSERT_EQ(vSent.size(), 3u);
    EXPECT_EQ(vSent[0].strCommand, "merkleblock");
    CFilteredBlock merkleBlock = ReadPayload<CFilteredBlock>(vSent[0].strPayload);
    std::vector<uint256> vMatched;
    // The root is rebuilt from the partial tree and must equal B's. All three ids match, yet only
    // transactions 0 and 2 follow, because the peer was recorded as knowing transaction 1.
    EXPECT_EQ(merkleBlock.tree.ExtractMatchedHashes(vMatched), blockB.hashMerkleRoot);
    EXPECT_EQ(vMatched.size(), 3u);
    EXPECT_EQ(vSent[1].strCommand, "tx");
    EXPECT_EQ(ReadPayload<CTransaction>(vSent[1].strPayload).GetHash(), blockB.vtx[0].GetHash());
    EXPECT_EQ(vSent[2].strCommand, "tx");
    EXPECT_EQ(ReadPayload<CTransaction>(vSent[2].strPayload).GetHash(), blockB.vtx[2].GetHash());
    EXPECT_TRUE(node.vGetDataQueue.empty());
}
