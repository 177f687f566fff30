/*
 * Rebuilds the genesis block of both networks and holds it against the committed constants, then
 * takes its coinbase apart byte by byte. Both tests walk one table, build the block afresh for
 * each row and share nothing else, so they can run in either order. The first covers the header,
 * merkle root, proof of work and a disk round trip; the second covers the coinbase's input script
 * and single output.
 */
#include "chain/params/genesis.h"
#include "core/bignum.h"
#include "core/key.h"
#include "core/streams.h"
#include "core/util/encoding.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct GenesisCase {
    bool fTestNetwork;
    // Held by address, so filling the table reads no hash; the values are fetched when a test
    // runs, after static initialisation is over.
    const uint256* phash;
    const uint256* phashMerkleRoot;
    uint32_t nTime;
    const char* pszTimestamp;
};

const GenesisCase vCases[] = {
    {false, &hashGenesisBlockMainNet, &hashGenesisMerkleRoot, 1382342087,
     "08795136517445238056987515653326978746565045253647784699110785997841012011001784"},
    {true, &hashGenesisBlockTestNet, &hashGenesisMerkleRootTestNet, 1416351712,
     "On Novemember 18, 2014 the QVL testnet was launched."},
};

} // namespace

TEST(GenesisTest, BlocksRebuildToTheCommittedConstants) {
    for (const GenesisCase& c : vCases) {
        SCOPED_TRACE(c.fTestNetwork ? "test network" : "main network");
        const CBlock block = CreateGenesisBlock(c.fTestNetwork);
        EXPECT_EQ(1, block.nVersion);
        EXPECT_TRUE(block.hashPrevBlock.IsNull());
        EXPECT_EQ(c.nTime, block.nTime);
        EXPECT_EQ(0x1e0fffffu, block.nBits);
        ASSERT_EQ(1u, block.vtx.size());

        // The merkle root is recomputed from the coinbase, not copied.
        EXPECT_EQ(block.vtx[0].GetHash(), block.ComputeMerkleTree());
        EXPECT_EQ(*c.phashMerkleRoot, block.hashMerkleRoot);
        EXPECT_EQ(*c.phash, block.GetHash());

        // Proof of work: the scrypt hash meets the compact target.
        const CBigNum bnTarget = CBigNum().FromCompactBits(block.nBits);
        // The top byte 0x1e = 30 is the target's length in bytes and 0x0fffff its leading three,
        // so the shift is 8 * (30 - 3) = 216 bits.
        EXPECT_EQ(CBigNum(0xfffff) << 216, bnTarget);
        EXPECT_LE(CBigNum(block.GetWorkHash()), bnTarget);

        // The block survives its disk form unchanged.
        CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
        ss << block;
        CBlock blockRead;
        ss >> blockRead;
        EXPECT_EQ(*c.phash, blockRead.GetHash());
        EXPECT_EQ(*c.phashMerkleRoot, blockRead.ComputeMerkleTree());
        EXPECT_EQ(block.vtx, blockRead.vtx);
    }
    EXPECT_EQ(hashGenesisBlockMainNet, hashGenesisBlock);
    EXPECT_NE(hashGenesisBlockMainNet, hashGenesisBlockTestNet);
}

TEST(GenesisTest, CoinbaseFollowsTheTable) {
    for (const GenesisCase& c : vCases) {
        SCOPED_TRACE(c.fTestNetwork ? "test network" : "main network");
        const CBlock block = CreateGenesisBlock(c.fTestNetwork);
        const CTransaction& tx = block.vtx[0];
        EXPECT_EQ(1, tx.nVersion);
        EXPECT_EQ(0u, tx.nLockTime);
        // Version 1 carries no time, in memory as on disk.
        EXPECT_EQ(0u, tx.nTime);
        ASSERT_TRUE(tx.IsCoinBaseTx());
        EXPECT_EQ(0xFFFFFFFFu, tx.vin[0].nSequence);

        // 486604799 and 4 as big-number bytes, then the timestamp text.
        const std::string strTimestamp = c.pszTimestamp;
        // 0x04 pushes four bytes, low byte first: ff ff 00 1d is 0x1d00ffff = 486604799. Then 0x01
        // pushes the single byte 0x04.
        std::vector<unsigned char> vchExpected = {0x04, 0xff, 0xff, 0x00, 0x1d, 0x01, 0x04};
        // From 76 (0x4c) bytes up, a push needs the opcode 0x4c before its length byte. The main
        // network's text has 80 characters, giving 4c 50; the test network's has 52, giving 34
        // alone.
        if (strTimestamp.size() >= 0x4c) vchExpected.push_back(0x4c);
        vchExpected.push_back(static_cast<unsigned char>(strTimestamp.size()));
        vchExpected.insert(vchExpected.end(), strTimestamp.begin(), strTimestamp.end());
        EXPECT_EQ(vchExpected,
                  std::vector<unsigned char>(tx.vin[0].scriptSig.begin(), tx.vin[0].scriptSig.end()));

        // One output to a 65-byte uncompressed key on the curve, then OP_CHECKSIG.
        ASSERT_EQ(1u, tx.vout.size());
        EXPECT_EQ(100000000, tx.vout[0].nValue);
        const CScript& script = tx.vout[0].scriptPubKey;
        ASSERT_EQ(67u, script.size());
        EXPECT_EQ(65, script[0]);
        EXPECT_EQ(0xac, script[66]);
        // Byte 0 is the push length and byte 66 the opcode, so the key is bytes 1 to 65; the end
        // iterator is exclusive.
        const CPubKey pubkey(std::vector<unsigned char>(script.begin() + 1, script.begin() + 66));
        EXPECT_EQ(65u, pubkey.size());
        EXPECT_TRUE(pubkey.IsValidPoint());
        EXPECT_EQ(GetGenesisParams(c.fTestNetwork).vchPubKey, pubkey.Raw());
    }
}
