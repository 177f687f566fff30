/*
 * Checks blocks from the header up: its bytes and hashes, the signature field, the Merkle tree and
 * the proof-of-stake helpers. Fixed sample headers and transactions feed the tests, so the pinned
 * hex values and hashes hold on each run. The tree is kept inside the block: ComputeMerkleTree
 * fills it even on a const block, MerkleLeafAt needs it to be there, and MerkleBranchOf brings it
 * up to date when it does not fit the transactions. Several tests therefore depend on whether the
 * tree was built, cleared or left stale just before a call.
 */
#include "core/hash.h"
#include "core/primitives/block.h"
#include "core/scrypt.h"
#include "core/streams.h"
#include "core/util/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The header 03000000, 00..1f, 20..3f, time 1400000000, bits 0x1e0fffff,
// nonce 12345.
CBlockHead SampleHeader() {
    // The version is not set here; the 03000000 at the start of the bytes comes from the default
    // of 3.
    CBlockHead header;
    for (int i = 0; i < 32; i++) {
        // The two hashes together hold the byte values 0 to 63 once each, so swapped fields or
        // reversed bytes cannot go unnoticed.
        header.hashPrevBlock.begin()[i] = static_cast<unsigned char>(i);
        header.hashMerkleRoot.begin()[i] = static_cast<unsigned char>(32 + i);
    }
    header.nTime = 1400000000;
    header.nBits = 0x1e0fffff;
    header.nNonce = 12345;
    return header;
}

// The 80 header bytes as 160 digits. Numbers are stored low byte first: 1400000000 is 0x53724e00
// and appears as 004e7253, and 12345 is 0x3039 and appears as 39300000.
const char* const SAMPLE_HEADER_HEX = "03000000"
                                      "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                                      "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
                                      "004e7253"
                                      "ffff0f1e"
                                      "39300000";

// Version 2 transactions that differ only in their lock time.
CTransaction SampleTransaction(uint32_t nLockTime) {
    CTransaction tx;
    uint256 hashPrev;
    for (int i = 0; i < 32; i++)
        hashPrev.begin()[i] = static_cast<unsigned char>(i + 1);
    tx.vin.emplace_back(hashPrev, 1, CScript() << OP_1);
    tx.vout.emplace_back(COIN, CScript() << OP_1);
    tx.nLockTime = nLockTime;
    tx.nTime = 0x5f5e1000;
    return tx;
}

// Lock times run from 0 to nTx - 1, so the transactions have different identifiers. With equal
// ones, a branch for the wrong index could still lead to the root.
CBlock BlockOf(size_t nTx) {
    CBlock block;
    for (size_t i = 0; i < nTx; i++)
        block.vtx.push_back(SampleTransaction(static_cast<uint32_t>(i)));
    return block;
}

// Type and version are parameters because the fields of a block and of its transactions depend on
// them.
template <typename T> std::string ToHex(const T& obj, int nType, int nVersion) {
    CDataStream ss(nType, nVersion);
    ss << obj;
    return HexEncode(ss.begin(), ss.end());
}

// The parent of two tree nodes: one double hash over the bytes of a followed by those of b. The
// order matters, so HashPair(a, b) and HashPair(b, a) differ.
uint256 HashPair(const uint256& a, const uint256& b) {
    return DoubleSha256(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace

// A work hash may not outlive the header fields it was computed from, even when the same object is
// changed between calls. The scrypt hash taken directly from the header bytes is the independent
// answer.
TEST(BlockTests, WorkHashFollowsEveryHeaderChange) {
    const CBlockHead header = SampleHeader();
    const uint256 hashSample = header.GetWorkHash();
    CBlockHead changed = header;
    // Flipping the lowest bit turns 12345 into 12344, and doing it again further down restores the
    // first header exactly.
    changed.nNonce ^= 1;
    const uint256 hashChanged = changed.GetWorkHash();
    const auto header2 = changed.HeaderBytes();
    EXPECT_NE(hashChanged, hashSample);
    EXPECT_EQ(hashChanged, ComputeScryptHash(header2.data()));
    // Back and forth between the two: each answer is its own header's.
    EXPECT_EQ(header.GetWorkHash(), hashSample);
    EXPECT_EQ(changed.GetWorkHash(), hashChanged);
    changed.nNonce ^= 1;
    EXPECT_EQ(changed.GetWorkHash(), hashSample);
}

TEST(BlockTests, HeaderBytesHashAndWorkHash) {
    const CBlockHead header = SampleHeader();
    EXPECT_EQ(ToHex(header, SERIALIZE_DISK, STREAM_VERSION), SAMPLE_HEADER_HEX);
    EXPECT_EQ(ToHex(header, 0, 0), SAMPLE_HEADER_HEX) << "the header ignores the stream";
    EXPECT_EQ(HexEncode(header.HeaderBytes()), SAMPLE_HEADER_HEX);
    // This text and the one below fix the result for the sample header. A change to field order,
    // width or byte order would alter them and with them the identity of every block.
    EXPECT_EQ(header.GetHash().ToHex(), "5c5ced731ab2b784ab0aa5bf58cb7b4ae91fb9a1d22a463a9148df5397054980");
    EXPECT_EQ(header.GetWorkHash().ToHex(),
              "239bdf0ec1e7e09f6b69fe82de5be0d80d828c7c70da47f4c07531fa1f708306");

    CBlock block;
    // Assigning through the base type copies the header fields alone and leaves the transactions
    // and the signature of the block untouched.
    static_cast<CBlockHead&>(block) = header;
    block.vtx.push_back(SampleTransaction(0));
    block.vchBlockSig = {1, 2, 3};
    EXPECT_EQ(block.GetHash(), header.GetHash()) << "neither transactions nor signature are hashed";
    // The entropy bit is the lowest bit of hash byte 0. The text of a hash shows that byte last,
    // so for the sample it is 0x80 and the bit is 0.
    EXPECT_EQ(GetStakeEntropyBit(block), header.GetHash().begin()[0] & 1u);

    const CBlock blockDefault;
    EXPECT_EQ(blockDefault.nVersion, 3);
    EXPECT_TRUE(blockDefault.hashPrevBlock.IsNull());
    EXPECT_EQ(blockDefault.nTime + blockDefault.nBits + blockDefault.nNonce, 0u);
}

// The signature follows the transactions for block versions above 2 in a
// stream of exactly one type and a version above 2000000.
TEST(BlockTests, SignatureFieldCondition) {
    CBlock block = BlockOf(1);
    const std::string strTx = ToHex(block.vtx[0], SERIALIZE_DISK, STREAM_VERSION);

    block.nVersion = 2;
    block.vchBlockSig = {0xaa};
    const std::string strV2 = ToHex(block, SERIALIZE_DISK, STREAM_VERSION);
    // In hex digits: 160 for the header, 2 for the one-byte transaction count, then the
    // transaction.
    EXPECT_EQ(strV2.size(), 2 * 80 + 2 + strTx.size()) << "version 2: no signature field";

    block.nVersion = 3;
    block.vchBlockSig.clear();
    const std::string strV3 = ToHex(block, SERIALIZE_DISK, STREAM_VERSION);
    // Digit 160 is where the header ends.
    EXPECT_EQ(strV3.substr(160), "01" + strTx + "00") << "version 3: an empty signature is one 00 byte";
    // Neither the signature nor the transaction time in these streams.
    EXPECT_EQ(ToHex(block, SERIALIZE_DISK | SERIALIZE_HASH, STREAM_VERSION).size(), strV3.size() - 2 - 8);
    // The type is right, but 2000000 is not above the limit. Both of these streams are 2 digits
    // shorter for the signature's 00 byte and 8 shorter for the four-byte transaction time.
    EXPECT_EQ(ToHex(block, SERIALIZE_NETWORK, 2000000).size(), strV3.size() - 2 - 8);

    block.vchBlockSig = {0xde, 0xad};
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << block;
    CBlock blockRead;
    ss >> blockRead;
    // An empty stream shows that the reader took exactly the fields that the writer put in.
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(blockRead.vchBlockSig, block.vchBlockSig);
    EXPECT_EQ(blockRead.vtx, block.vtx);
    EXPECT_EQ(blockRead.GetHash(), block.GetHash());

    // Without the condition a read leaves the signature as it was.
    CDataStream ssOld(SERIALIZE_DISK, 2000000);
    ssOld << block;
    CBlock blockKeep;
    blockKeep.vchBlockSig = {7};
    ssOld >> blockKeep;
    EXPECT_TRUE(ssOld.empty());
    EXPECT_EQ(blockKeep.vchBlockSig, std::vector<unsigned char>{7});
}

TEST(BlockTests, TruncatedOrForgedBlocksAreRefused) {
    CBlock block = BlockOf(2);
    block.vchBlockSig = {1, 2, 3};
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << block;
    const std::vector<char> vch(ss.begin(), ss.end());
    // Runs through every proper prefix, from no bytes to one short of the whole, so a cut inside
    // or between any two fields is tried. The full length is left out because it reads without
    // error.
    for (size_t nLen = 0; nLen < vch.size(); nLen++) {
        CDataStream ssCut(vch.begin(), vch.begin() + static_cast<std::ptrdiff_t>(nLen), SERIALIZE_NETWORK,
                          STREAM_VERSION);
        CBlock blockRead;
        EXPECT_THROW(ssCut >> blockRead, std::ios_base::failure) << "length " << nLen;
    }

    // 0x02000000 transactions announced, none present.
    std::vector<unsigned char> vchForged = DecodeHex(SAMPLE_HEADER_HEX);
    // fe announces a four-byte count, and 00 00 00 02 with the low byte first is 0x02000000 =
    // 33554432. With nothing behind it the read has to end in the stream's own failure.
    for (unsigned char ch : DecodeHex("fe00000002"))
        vchForged.push_back(ch);
    CDataStream ssForged(vchForged, SERIALIZE_NETWORK, STREAM_VERSION);
    CBlock blockForged;
    EXPECT_THROW(ssForged >> blockForged, std::ios_base::failure);
}

TEST(BlockTests, MerkleTreeShapesAndRoots) {
    // Transactions 1..4 give trees of 1, 3, 6 and 7 entries.
    const size_t vExpectedSize[] = {0, 1, 3, 6, 7};
    for (size_t nTx = 0; nTx <= 4; nTx++) {
        const CBlock block = BlockOf(nTx);
        const uint256 root = block.ComputeMerkleTree();
        EXPECT_EQ(block.vMerkleTree.size(), vExpectedSize[nTx]) << nTx << " transactions";
        // The root is the last entry; a block without transactions has an empty tree and a null
        // root.
        EXPECT_EQ(root, nTx == 0 ? uint256() : block.vMerkleTree.back());
    }

    const CBlock block1 = BlockOf(1);
    // A single identifier is its own root with no further hashing, so its branch is empty.
    EXPECT_EQ(block1.ComputeMerkleTree(), block1.vtx[0].GetHash());
    EXPECT_TRUE(block1.MerkleBranchOf(0).empty());
    EXPECT_EQ(CBlock::RootFromMerkleBranch(block1.vtx[0].GetHash(), {}, 0), block1.vtx[0].GetHash());

    // Three transactions: the third identifier is hashed with itself.
    const CBlock block3 = BlockOf(3);
    EXPECT_EQ(block3.vtx[2].GetHash().ToHex(),
              "1ed41a48d8eca169a57449ca3dc30cc3a175d2bf9df2e842241422b0592fb60b");
    const uint256 root3 = block3.ComputeMerkleTree();
    EXPECT_EQ(root3.ToHex(), "b990202d6ddee70483c629a5ab85b257d9f915418ce3d416c54db252bf1ff385");
    // Entries 0 to 2 are the leaves, 3 joins the first two, 4 is the third joined with itself and
    // 5 is the root.
    EXPECT_EQ(block3.vMerkleTree[4], HashPair(block3.vtx[2].GetHash(), block3.vtx[2].GetHash()));
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(block3.MerkleLeafAt(i), block3.vtx[i].GetHash());

    // Index -1 stands for no position and gives a null hash, whatever the branch holds.
    EXPECT_TRUE(CBlock::RootFromMerkleBranch(block3.vtx[0].GetHash(), block3.MerkleBranchOf(0), -1).IsNull());
}

// Up to nine transactions bring odd rows at several heights; nine shrink as 9, 5, 3, 2, 1. For
// index 2 of three, the branch is the identifier itself and then the node over the first two.
TEST(BlockTests, EveryBranchLeadsToTheRoot) {
    for (size_t nTx = 1; nTx <= 9; nTx++) {
        CBlock block = BlockOf(nTx);
        const uint256 root = block.ComputeMerkleTree();
        block.vMerkleTree.clear(); // the branch builds the tree itself
        for (size_t i = 0; i < nTx; i++) {
            const std::vector<uint256> vBranch = block.MerkleBranchOf(static_cast<int>(i));
            const uint256 hash = block.vtx[i].GetHash();
            EXPECT_EQ(CBlock::RootFromMerkleBranch(hash, vBranch, static_cast<int>(i)), root)
                << nTx << " transactions, index " << i;
            // A foreign hash with the same branch and index must miss the root, or the branch
            // would prove nothing about the transaction.
            EXPECT_NE(CBlock::RootFromMerkleBranch(uint256(i + 1), vBranch, static_cast<int>(i)), root);
        }
    }

    // A tree left from other transactions is not used for a branch.
    CBlock block = BlockOf(2);
    block.ComputeMerkleTree();
    block.vtx.push_back(SampleTransaction(9));
    // The root is computed on a copy so that block keeps its tree for two transactions. Computing
    // it on block would refresh the tree and the next line would no longer test a stale one.
    const uint256 root = CBlock(block).ComputeMerkleTree();
    EXPECT_EQ(CBlock::RootFromMerkleBranch(block.vtx[2].GetHash(), block.MerkleBranchOf(2), 2), root);

    // Reading a block drops the old tree.
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << BlockOf(1);
    // The branch call above has left a tree in block, so it is not empty before this read.
    ss >> block;
    EXPECT_TRUE(block.vMerkleTree.empty());
}

TEST(BlockTests, ProofOfStakeHelpers) {
    CBlock block = BlockOf(1);
    // An unset first input turns the only transaction into one that spends nothing, as in the
    // first place of a block.
    block.vtx[0].vin[0].prevout.Clear();
    EXPECT_FALSE(block.IsProofOfStakeBlock());
    // Without a stake the result is an unset outpoint and time 0, so callers can ask without
    // testing the kind of block first.
    EXPECT_TRUE(block.StakeInputAndTime().first.IsUnset());
    EXPECT_EQ(block.StakeInputAndTime().second, 0u);

    CTransaction stake = SampleTransaction(0);
    // An empty output in front, with value 0 and no script, together with an input that is set,
    // makes this a coin stake.
    stake.vout.insert(stake.vout.begin(), CTxOut(0, CScript()));
    stake.nTime = 1500000000;
    ASSERT_TRUE(stake.IsCoinStakeTx());
    // The stake has to be the second transaction for the block to count as proof-of-stake.
    block.vtx.push_back(stake);
    EXPECT_TRUE(block.IsProofOfStakeBlock());
    EXPECT_EQ(block.StakeInputAndTime().first, stake.vin[0].prevout);
    EXPECT_EQ(block.StakeInputAndTime().second, 1500000000u);

    // 0xF0000000 is above 2^31, so as a signed 32-bit number it would be negative and lose to the
    // stake's 1500000000.
    block.vtx[0].nTime = 0xF0000000;
    EXPECT_EQ(block.LatestTransactionTime(), 0xF0000000LL) << "times are taken as non-negative";
    EXPECT_EQ(CBlock().LatestTransactionTime(), 0);

    CBlock single;
    single.vtx.push_back(stake);
    EXPECT_FALSE(single.IsProofOfStakeBlock()) << "a block of one transaction is never proof-of-stake";
}

// GoogleTest runs each of these statements in a child process, so the abort does not end the test.
// The patterns match the text of the failed condition, with the brackets escaped because they are
// regular expressions.
TEST(BlockDeathTest, MerkleLeafNeedsABuiltTreeAndAValidIndex) {
    const CBlock block = BlockOf(2);
    EXPECT_DEATH(block.MerkleLeafAt(0), "vMerkleTree.size\\(\\) > 0");
    // Build the tree first, so that the next check fails on the index and not on the empty tree
    // again.
    block.ComputeMerkleTree();
    // The tree for two transactions has three entries, so index 2 exists in it but holds the root.
    // The limit must therefore be the number of transactions and not the size of the tree.
    EXPECT_DEATH(block.MerkleLeafAt(2), "nIndex < vtx.size\\(\\)");
}
