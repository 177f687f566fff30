/*
 * Builds small blocks in memory, prunes their merkle trees and checks that a reader gets back the
 * block's root and the ids that were marked. BlockOf and Txids supply the leaves, the tree takes
 * one match flag per leaf, and Transmitted passes the result through a stream so that extraction
 * sees what a peer would receive. Further tests fix the byte layout, damage or shorten trees to
 * see them refused, and let a bloom filter choose the matches instead of hand-written flags.
 */
#include "net/merkleblock.h"

#include "core/hash.h"
#include "core/primitives/block.h"
#include "core/script/script.h"
#include "core/streams.h"
#include "net/bloom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A block of n distinct transactions; transaction i > 0 spends output 0 of
// transaction i - 1 so that update-mode filters can follow the chain.
CBlock BlockOf(size_t nTransactions) {
    CBlock block;
    block.nTime = 1400000000;
    block.nBits = 0x1e0fffff;
    block.hashPrevBlock = DoubleSha256(std::string("parent"));
    for (size_t i = 0; i < nTransactions; i++) {
        CTransaction tx;
        tx.nTime = 1400000000;
        if (i == 0)
            tx.vin.push_back(CTxIn(COutPoint(), CScript() << OP_1 << OP_1));
        else
            tx.vin.push_back(CTxIn(block.vtx[i - 1].GetHash(), 0));
        tx.vout.push_back(CTxOut(static_cast<int64_t>(1000 + i), CScript() << OP_RETURN));
        block.vtx.push_back(tx);
    }
    block.hashMerkleRoot = block.ComputeMerkleTree();
    return block;
}

std::vector<uint256> Txids(const CBlock& block) {
    std::vector<uint256> v;
    for (const CTransaction& tx : block.vtx)
        v.push_back(tx.GetHash());
    return v;
}

// An inner node is the double SHA-256 of the left child's 32 bytes followed by the right child's,
// so swapping the arguments gives a different node.
uint256 HashPair(const uint256& a, const uint256& b) {
    return DoubleSha256(a.begin(), a.end(), b.begin(), b.end());
}

// Sent over the wire and read back, as a receiving peer would.
CPrunedMerkleTree Transmitted(const CPrunedMerkleTree& tree) {
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << tree;
    CPrunedMerkleTree read;
    ss >> read;
    EXPECT_TRUE(ss.empty());
    return read;
}

} // namespace

TEST(PrunedMerkleTree, SmallTreesHaveTheExpectedBitsAndHashes) {
    const CBlock one = BlockOf(1);
    const uint256 txid = one.vtx[0].GetHash();
    {
        CPrunedMerkleTree tree(Txids(one), {true});
        EXPECT_EQ(tree.vFlagBits, std::vector<bool>({true}));
        EXPECT_EQ(tree.vHashes, std::vector<uint256>({txid}));
        std::vector<uint256> vMatch;
        EXPECT_EQ(tree.ExtractMatchedHashes(vMatch), txid);
        EXPECT_EQ(vMatch, std::vector<uint256>({txid}));
    }
    {
        // With a single transaction the root is the leaf itself, so the matched and the unmatched
        // tree carry the same hash and differ only in the bit.
        CPrunedMerkleTree tree(Txids(one), {false});
        EXPECT_EQ(tree.vFlagBits, std::vector<bool>({false}));
        EXPECT_EQ(tree.vHashes, std::vector<uint256>({txid}));
    }

    // Three transactions, only the third matching: root, left pair (not
    // above a match), right node, third leaf.
    const CBlock three = BlockOf(3);
    const std::vector<uint256> vTxid = Txids(three);
    CPrunedMerkleTree tree(vTxid, {false, false, true});
    // The right node covers a single leaf, so the absent fourth leaf gets neither a bit nor a
    // hash. Hashes are stored only where the walk stops, at the 0 bit and at the leaf, hence four
    // bits but two hashes.
    EXPECT_EQ(tree.vFlagBits, std::vector<bool>({true, false, true, true}));
    EXPECT_EQ(tree.vHashes, std::vector<uint256>({HashPair(vTxid[0], vTxid[1]), vTxid[2]}));
    std::vector<uint256> vMatch;
    EXPECT_EQ(Transmitted(tree).ExtractMatchedHashes(vMatch), three.hashMerkleRoot);
    EXPECT_EQ(vMatch, std::vector<uint256>({vTxid[2]}));

    // Nothing matching: one bit 0 and the root.
    const CBlock seven = BlockOf(7);
    CPrunedMerkleTree none(Txids(seven), std::vector<bool>(7, false));
    EXPECT_EQ(none.vFlagBits, std::vector<bool>({false}));
    EXPECT_EQ(none.vHashes, std::vector<uint256>({seven.hashMerkleRoot}));
}

TEST(PrunedMerkleTree, RoundTripGivesTheRootAndTheMatches) {
    const size_t vSizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 100};
    // Which transactions match, by index and count.
    const std::vector<std::pair<const char*, bool (*)(size_t, size_t)>> patterns = {
        {"none", [](size_t, size_t) { return false; }},
        {"all", [](size_t, size_t) { return true; }},
        {"first", [](size_t i, size_t) { return i == 0; }},
        {"last", [](size_t i, size_t n) { return i == n - 1; }},
        {"every third", [](size_t i, size_t) { return i % 3 == 1; }},
    };
    for (const size_t n : vSizes) {
        const CBlock block = BlockOf(n);
        const std::vector<uint256> vTxid = Txids(block);
        for (const auto& pattern : patterns) {
            std::vector<bool> vFlags;
            std::vector<uint256> vExpected;
            for (size_t i = 0; i < n; i++) {
                vFlags.push_back(pattern.second(i, n));
                if (vFlags.back()) vExpected.push_back(vTxid[i]);
            }
            CPrunedMerkleTree tree = Transmitted(CPrunedMerkleTree(vTxid, vFlags));
            EXPECT_EQ(tree.nTransactionCount, n);
            EXPECT_LE(tree.vHashes.size(), n);
            std::vector<uint256> vMatch;
            EXPECT_EQ(tree.ExtractMatchedHashes(vMatch), block.hashMerkleRoot) << n << " " << pattern.first;
            EXPECT_EQ(vMatch, vExpected) << n << " " << pattern.first;
        }
    }
}

TEST(PrunedMerkleTree, WireFormPacksBitsLeastSignificantFirst) {
    CPrunedMerkleTree tree;
    tree.nTransactionCount = 0x01020304;
    tree.vHashes = {DoubleSha256(std::string("h"))};
    // The first eight bits give 1 + 4 + 8 = 0x0d, and the ninth opens a second byte with the value
    // 0x01.
    tree.vFlagBits = {true, false, true, true, false, false, false, false, true}; // 9 bits
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << tree;
    const std::string str = ss.GetUnreadString();
    ASSERT_EQ(str.size(), 4u + 1 + 32 + 1 + 2);
    EXPECT_EQ(str.substr(0, 5), std::string("\x04\x03\x02\x01\x01", 5));
    EXPECT_EQ(str.substr(5, 32), std::string(reinterpret_cast<const char*>(tree.vHashes[0].begin()), 32));
    // Two bytes, the 7 padding bits zero.
    EXPECT_EQ(str.substr(37), std::string("\x02\x0d\x01", 3));

    CPrunedMerkleTree read;
    ss >> read;
    // The wire carries the number of flag bytes and not of bits, so nine bits come back as 16 and
    // only the first nine can be compared.
    EXPECT_EQ(read.vFlagBits.size(), 16u);
    EXPECT_EQ(std::vector<bool>(read.vFlagBits.begin(), read.vFlagBits.begin() + 9), tree.vFlagBits);
    EXPECT_EQ(read.vHashes, tree.vHashes);
    EXPECT_EQ(read.nTransactionCount, tree.nTransactionCount);
}

TEST(PrunedMerkleTree, InconsistentTreesExtractToZero) {
    const CBlock block = BlockOf(10);
    const std::vector<uint256> vTxid = Txids(block);
    std::vector<bool> vFlags(10, false);
    // For ten leaves with matches at 2 and 7 the tree has 13 bits and 7 hashes; the wire trip pads
    // the bits to 16.
    vFlags[2] = vFlags[7] = true;
    const CPrunedMerkleTree good = Transmitted(CPrunedMerkleTree(vTxid, vFlags));
    {
        CPrunedMerkleTree tree = good;
        std::vector<uint256> vMatch;
        // The undamaged tree has to extract first, or a zero root in the cases below would prove
        // nothing.
        ASSERT_EQ(tree.ExtractMatchedHashes(vMatch), block.hashMerkleRoot);
    }

    struct Case {
        const char* pszName;
        void (*mutate)(CPrunedMerkleTree&);
    };
    const Case cases[] = {
        {"no transactions", [](CPrunedMerkleTree& t) { t.nTransactionCount = 0; }},
        {"16667 transactions", [](CPrunedMerkleTree& t) { t.nTransactionCount = 16667; }},
        {"count of 2^32 - 1", [](CPrunedMerkleTree& t) { t.nTransactionCount = 0xFFFFFFFF; }},
        {"an extra hash", [](CPrunedMerkleTree& t) { t.vHashes.push_back(uint256()); }},
        {"more hashes than transactions",
         [](CPrunedMerkleTree& t) { t.vHashes.assign(t.nTransactionCount + 1, uint256()); }},
        {"a whole unused byte of bits",
         [](CPrunedMerkleTree& t) { t.vFlagBits.insert(t.vFlagBits.end(), 8, false); }},
        {"bits run out", [](CPrunedMerkleTree& t) { t.vFlagBits.resize(2); }},
        {"hashes run out", [](CPrunedMerkleTree& t) { t.vHashes.pop_back(); }},
        {"no bits", [](CPrunedMerkleTree& t) { t.vFlagBits.clear(); }},
        {"fewer bits than hashes",
         [](CPrunedMerkleTree& t) {
             // Eight bits fill a byte and cross the wire unpadded. Nine hashes stay below the ten
             // transactions, which keeps this case apart from the one with more hashes than
             // transactions.
             t.vFlagBits.assign(8, true);
             t.vHashes.assign(9, uint256());
         }},
        {"all bits set", [](CPrunedMerkleTree& t) { t.vFlagBits.assign(t.vFlagBits.size(), true); }},
    };
    for (const Case& c : cases) {
        CPrunedMerkleTree tree = good;
        c.mutate(tree);
        // The damage is done before the wire trip, so the flag bits are padded again: the two bits
        // left by resize(2) reach extraction as eight, the added six being 0.
        tree = Transmitted(tree);
        std::vector<uint256> vMatch;
        EXPECT_TRUE(tree.ExtractMatchedHashes(vMatch).IsNull()) << c.pszName;
    }

    // A tampered hash still extracts, but to a root the header does not have.
    CPrunedMerkleTree tampered = good;
    // The first hash stands for transactions 0 and 1, a pair without a match. Extraction checks
    // the shape of the tree and not where its hashes come from, so comparing the root with the
    // header is left to the caller.
    tampered.vHashes[0] = DoubleSha256(std::string("forged"));
    std::vector<uint256> vMatch;
    const uint256 root = tampered.ExtractMatchedHashes(vMatch);
    EXPECT_FALSE(root.IsNull());
    EXPECT_NE(root, block.hashMerkleRoot);
}

TEST(PrunedMerkleTree, TruncatedPayloadIsAStreamFailure) {
    const CBlock block = BlockOf(5);
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << CPrunedMerkleTree(Txids(block), std::vector<bool>(5, true));
    const std::string str = ss.GetUnreadString();
    // Five matching leaves give 11 bits, so the payload is 4 + 1 + 160 + 1 + 2 = 168 bytes.
    // Cutting 1 loses a flag byte, 3 the flag bytes and their count, 4 also the end of the last
    // hash, and size - 1 leaves one byte of the transaction count.
    for (size_t nCut : {size_t(1), size_t(3), size_t(4), str.size() - 1}) {
        CDataStream ssShort(str.begin(), str.begin() + (str.size() - nCut), SERIALIZE_NETWORK,
                            STREAM_VERSION);
        CPrunedMerkleTree read;
        EXPECT_THROW(ssShort >> read, std::ios_base::failure) << nCut;
    }
}

TEST(FilteredBlock, MatchesFollowSpendsWithinTheBlock) {
    // Transaction i spends transaction i - 1; watching the output script of
    // transaction 2 in update mode 1 also catches 3, which spends it, but not
    // 4, which spends an output that matched nothing.
    CBlock block = BlockOf(6);
    block.vtx[2].vout[0].scriptPubKey = CScript() << OP_RETURN << valtype(20, 0x42);
    // The new script changed the hash of transaction 2, so the later inputs are set again in
    // ascending order: a new input in 3 changes the hash that 4 needs. The merkle root can follow
    // only after the last of them.
    for (size_t i = 3; i < block.vtx.size(); i++)
        block.vtx[i].vin[0].prevout.hash = block.vtx[i - 1].GetHash();
    block.hashMerkleRoot = block.ComputeMerkleTree();

    CPeerBloomFilter filter(10, 0.000001, 5, FILTER_UPDATE_ALL);
    filter.Insert(valtype(20, 0x42));
    const CFilteredBlock merkle(block, filter);

    std::vector<std::pair<uint32_t, uint256>> vExpected;
    for (uint32_t i = 2; i < 4; i++)
        vExpected.emplace_back(i, block.vtx[i].GetHash());
    EXPECT_EQ(merkle.vMatchedTransactions, vExpected);

    // On the wire: the 80-byte header, then the tree; no transaction count
    // and no block signature.
    block.vchBlockSig = {1, 2, 3};
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << merkle;
    const std::string str = ss.GetUnreadString();
    const auto header = block.HeaderBytes();
    EXPECT_EQ(str.substr(0, 80), std::string(header.begin(), header.end()));
    CDataStream ssTree(SERIALIZE_NETWORK, STREAM_VERSION);
    ssTree << merkle.tree;
    EXPECT_EQ(str.substr(80), ssTree.GetUnreadString());

    CFilteredBlock read;
    ss >> read;
    EXPECT_EQ(read.header.GetHash(), block.GetHash());
    std::vector<uint256> vMatch;
    EXPECT_EQ(read.tree.ExtractMatchedHashes(vMatch), read.header.hashMerkleRoot);
    ASSERT_EQ(vMatch.size(), 2u);
    for (size_t i = 0; i < 2; i++)
        EXPECT_EQ(vMatch[i], vExpected[i].second);
}

TEST(FilteredBlock, DefaultFilterMatchesEveryTransaction) {
    const CBlock block = BlockOf(4);
    CPeerBloomFilter filter;
    const CFilteredBlock merkle(block, filter);
    ASSERT_EQ(merkle.vMatchedTransactions.size(), 4u);
    // When every leaf matches, no subtree is replaced by its hash, so the tree holds just the
    // txids in block order.
    EXPECT_EQ(merkle.tree.vHashes, Txids(block));

    CBlock empty;
    const CFilteredBlock nothing(empty, filter);
    EXPECT_TRUE(nothing.vMatchedTransactions.empty());
    // An empty block gets no bits at all, unlike a block without matches, which gets a single 0
    // bit and its root.
    EXPECT_EQ(nothing.tree.nTransactionCount, 0u);
    EXPECT_TRUE(nothing.tree.vFlagBits.empty());
}
