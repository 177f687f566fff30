/*
 * Tests how a transaction is tied to its block by a merkle branch, how depth and maturity follow
 * from that, and how a transaction is found again by its hash. The fixture builds one
 * five-transaction block at height 50 of a 201-entry chain and swaps the process-wide coins view,
 * block tree database and pool lookup for its own, so setup and teardown must mirror each other.
 * Tests then move the tip to change the block's depth, or store the block on disk and look it up
 * through the pool, the transaction index or the coins' height.
 */
#include "chain/pool/merkletx.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "chain/storage/txdb.h"
#include "core/primitives/block.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/streams.h"
#include "core/util/logging.h"
#include "core/util/options.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The memory pool as the lookups see it.
class CTestPool : public CTxPoolLookup {
public:
    bool ContainsTx(const uint256& hash) const override { return mapTx.count(hash) != 0; }
    // On a miss tx is left as the caller passed it.
    bool LookupTx(const uint256& hash, CTransaction& tx) const override {
        const auto it = mapTx.find(hash);
        if (it == mapTx.end()) return false;
        tx = it->second;
        return true;
    }
    void Add(const CTransaction& tx) { mapTx[tx.GetHash()] = tx; }

    std::map<uint256, CTransaction> mapTx;
};

// The random previous hash gives transactions made from the same seed different ids. The seed also
// picks the spent output index and the amount: seed 2 spends output 2 and pays 3 coins. With
// fCoinStake an empty output comes first, which is what marks a coinstake.
CTransaction MakeTx(unsigned int nSeed, bool fCoinStake = false) {
    CTransaction tx;
    tx.nTime = 1400000000;
    tx.vin.emplace_back(GetRandomHash(), nSeed);
    if (fCoinStake) tx.vout.emplace_back(0, CScript());
    tx.vout.emplace_back((nSeed + 1) * COIN, CScript() << OP_1);
    return tx;
}

// A proof-of-stake block (so that reading it back needs no proof of work):
// coinbase, coinstake and three payments.
CBlock MakeBlock() {
    CBlock block;
    block.nTime = 1400000000;
    block.nBits = 0x1d00ffff;
    block.hashPrevBlock = GetRandomHash();
    CTransaction coinbase;
    // A default COutPoint is null, and a single null input is what makes this a coinbase.
    coinbase.vin.emplace_back(COutPoint());
    coinbase.vin[0].scriptSig = CScript() << OP_1 << OP_1;
    coinbase.vout.emplace_back(0, CScript());
    block.vtx.push_back(coinbase);
    block.vtx.push_back(MakeTx(1, true));
    for (unsigned int i = 2; i < 5; i++)
        block.vtx.push_back(MakeTx(i));
    // The root must be set after the last transaction and before anyone asks for the block's hash,
    // since the hash covers the header that holds it.
    block.hashMerkleRoot = block.ComputeMerkleTree();
    return block;
}

// A main chain of entries at heights 0 to nTipHeight whose entry at
// BLOCK_HEIGHT is the test block's, in a fresh data directory.
class MerkleTxTest : public ::testing::Test {
protected:
    static constexpr int BLOCK_HEIGHT = 50;

    void SetUp() override {
        logToConsole = true;
        pathTemp = fs::temp_directory_path() / fs::unique_path("quorvelle-merkletx-%%%%-%%%%");
        fs::create_directories(pathTemp);
        // The option has to be in place before the cached directory is cleared, so that the next
        // lookup resolves to the temporary path.
        mapOptionValues["-datadir"] = pathTemp.string();
        ClearDataDirectoryCache();
        fTestNet = false;

        block = MakeBlock();
        // Index and height are the same number throughout vChain, which SetTipHeight relies on.
        // The entries reach height 200, so tests can place the tip well above the block.
        for (int nHeight = 0; nHeight <= 200; nHeight++) {
            CBlockIndexNode* pindex =
                InsertBlockIndex(nHeight == BLOCK_HEIGHT ? block.GetHash() : GetRandomHash());
            pindex->nHeight = nHeight;
            pindex->pprev = vChain.empty() ? nullptr : vChain.back();
            vChain.push_back(pindex);
        }
        pindexBlock = vChain[BLOCK_HEIGHT];
        // A branch is checked against the root in the index entry, not the one in the block, so
        // without this copy no branch would verify.
        pindexBlock->hashMerkleRoot = block.hashMerkleRoot;
        pindexBlock->nTime = block.nTime;
        pindexGenesis = vChain[0];
        SetTipHeight(99);

        // The globals are parked in the fixture and come back in TearDown. pblockTreeDB stays null
        // until a test that needs the transaction index creates one.
        pcoinsBefore = std::move(pcoinsChainTip);
        pblockTreeBefore = std::move(pblockTreeDB);
        pcoinsChainTip = std::make_unique<CCoinsViewCache>(viewEmpty);
        pPoolBefore = SetTransactionPoolLookup(&pool);
    }

    // The pool pointer and the coins view refer to this fixture's state, so they are replaced
    // before its members go away. Assigning the saved database back destroys the test's own one
    // before the directory is removed. fTransactionIndex is reset here because the slow lookup
    // test turns it off.
    void TearDown() override {
        SetTransactionPoolLookup(pPoolBefore);
        pcoinsChainTip = std::move(pcoinsBefore);
        pblockTreeDB = std::move(pblockTreeBefore);
        fTransactionIndex = true;
        ClearLoadedBlockIndex();
        nBestHeight = -1;
        mapOptionValues.erase("-datadir");
        ClearDataDirectoryCache();
        // The error code overload keeps a failed removal from throwing out of TearDown.
        boost::system::error_code ec;
        fs::remove_all(pathTemp, ec);
        logToConsole = false;
    }

    // The main chain ends at nHeight; the entries above it hang off it.
    void SetTipHeight(int nHeight) {
        // Only pnext changes; pprev stays. With nHeight 49, entry 49 gets a null pnext, so the
        // block at 50 is neither the tip nor linked forward and counts as off the main chain. For
        // the last entry the comparison is false, so vChain[i + 1] is not read past the end.
        for (size_t i = 0; i < vChain.size(); i++)
            vChain[i]->pnext = static_cast<int>(i) < nHeight ? vChain[i + 1] : nullptr;
        pindexChainTip = vChain[nHeight];
        hashBestChain = pindexChainTip->GetBlockHash();
        nBestHeight = nHeight;
        // The remembered entry may have just left the main chain, so it must not serve as the
        // start of the next height lookup.
        pindexLastHeightLookup = nullptr;
    }

    // Depth d of the test block.
    void SetDepth(int nDepth) { SetTipHeight(BLOCK_HEIGHT + nDepth - 1); }

    // Stores the test block in blk00000.dat and records it in its entry.
    CDiskBlockPos StoreBlock() {
        CDiskBlockPos pos(0, 0);
        // The entry records pos as it stands after the write, not the zeros it starts with.
        EXPECT_TRUE(WriteBlockToDisk(block, pos));
        pindexBlock->nStatus |= STATUS_HAVE_DATA;
        pindexBlock->nFile = pos.nFile;
        pindexBlock->nDataPos = pos.nPos;
        return pos;
    }

    // Where transaction n of the test block starts, counted from the end of
    // the header.
    uint32_t TxOffset(size_t n) const {
        // The transaction count comes first, in one byte for five transactions, so transaction 0
        // starts at offset 1 and each later one follows the sizes of those before it.
        size_t nOffset = CompactSizeLength(block.vtx.size());
        for (size_t i = 0; i < n; i++)
            nOffset += block.vtx[i].SerializedSize(SERIALIZE_DISK, STREAM_VERSION);
        return static_cast<uint32_t>(nOffset);
    }

    fs::path pathTemp;
    CBlock block;
    std::vector<CBlockIndexNode*> vChain;
    CBlockIndexNode* pindexBlock = nullptr;
    CCoinsView viewEmpty;
    CTestPool pool;
    const CTxPoolLookup* pPoolBefore = nullptr;
    std::unique_ptr<CCoinsViewCache> pcoinsBefore;
    std::unique_ptr<CBlockTreeDB> pblockTreeBefore;
};

} // namespace

TEST_F(MerkleTxTest, BranchFromBlockIsVerifiedOnceAgainstTheEntry) {
    CMerkleBranchTx mtx(block.vtx[3]);
    // Depth counts the block itself: 99 - 50 + 1 = 50.
    EXPECT_EQ(mtx.SetMerkleBranch(&block), 50); // tip 99, block 50
    EXPECT_EQ(mtx.hashBlock, block.GetHash());
    EXPECT_EQ(mtx.nIndex, 3);
    EXPECT_EQ(mtx.vMerkleBranch, block.MerkleBranchOf(3));
    // Taking the branch from a block does not mark it as verified; the first successful depth
    // query does.
    EXPECT_FALSE(mtx.fMerkleVerified);

    // A branch that misses the merkle root confirms nothing.
    CMerkleBranchTx mtxBad = mtx;
    mtxBad.vMerkleBranch[0] = GetRandomHash();
    EXPECT_EQ(mtxBad.GetDepthInChainUnchecked(), 0);
    EXPECT_FALSE(mtxBad.fMerkleVerified);
    // The right hashes at the wrong position must fail too. The bits of the index say on which
    // side each sibling is hashed, and 2 and 3 differ in the lowest bit, so the first pair is
    // swapped.
    mtxBad.nIndex = 2;
    mtxBad.vMerkleBranch = mtx.vMerkleBranch;
    EXPECT_EQ(mtxBad.GetDepthInChainUnchecked(), 0);

    CBlockIndexNode* pindexRet = nullptr;
    EXPECT_EQ(mtx.GetDepthInChainUnchecked(pindexRet), 50);
    EXPECT_EQ(pindexRet, pindexBlock);
    EXPECT_TRUE(mtx.fMerkleVerified);
    // Once verified, the branch is not tested again.
    mtx.vMerkleBranch[0] = GetRandomHash();
    EXPECT_EQ(mtx.GetDepthInChainUnchecked(), 50);
    SetTipHeight(120);
    // 120 - 50 + 1 = 71, still with the damaged branch, since the flag outlives a change of tip.
    EXPECT_EQ(mtx.GetChainDepth(), 71);

    // Without a block, or with an unknown one, there is no depth.
    CMerkleBranchTx mtxNone(block.vtx[3]);
    EXPECT_EQ(mtxNone.GetDepthInChainUnchecked(), 0);
    mtxNone.hashBlock = GetRandomHash();
    // A valid position leaves the unknown block hash as the reason for the zero.
    mtxNone.nIndex = 3;
    EXPECT_EQ(mtxNone.GetDepthInChainUnchecked(), 0);
}

TEST_F(MerkleTxTest, TransactionMissingFromBlockClearsTheBranch) {
    CMerkleBranchTx mtx(block.vtx[2]);
    ASSERT_GT(mtx.SetMerkleBranch(&block), 0);
    CMerkleBranchTx mtxOther(MakeTx(9));
    // A leftover branch and index are planted so that the failed call can be seen to clear them.
    mtxOther.vMerkleBranch = mtx.vMerkleBranch;
    mtxOther.nIndex = 2;

    // SetUp sends the log to the console, which is why the message can be captured from stdout.
    testing::internal::CaptureStdout();
    EXPECT_EQ(mtxOther.SetMerkleBranch(&block), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: SetMerkleBranch() : couldn't find tx in block\n");
    EXPECT_EQ(mtxOther.nIndex, -1);
    EXPECT_TRUE(mtxOther.vMerkleBranch.empty());
    EXPECT_EQ(mtxOther.GetDepthInChainUnchecked(), 0);
}

TEST_F(MerkleTxTest, SideBranchBlockHasNoDepthAndPoolDecidesChainDepth) {
    CMerkleBranchTx mtx(block.vtx[4]);
    SetTipHeight(BLOCK_HEIGHT - 1); // the block now hangs off the main chain
    EXPECT_EQ(mtx.SetMerkleBranch(&block), 0);
    EXPECT_EQ(mtx.nIndex, 4); // the position is kept for a later switch
    EXPECT_EQ(mtx.GetDepthInChainUnchecked(), 0);
    // Off the main chain, the pool decides: -1 when the transaction is not there, 0 when it is.
    EXPECT_EQ(mtx.GetChainDepth(), -1);
    pool.Add(block.vtx[4]);
    EXPECT_EQ(mtx.GetChainDepth(), 0);

    // Back on the main chain the branch counts again.
    SetDepth(3);
    // The tip is now 52, and 52 - 50 + 1 = 3.
    EXPECT_EQ(mtx.GetChainDepth(), 3);
}

TEST_F(MerkleTxTest, GeneratedOutputsMatureAtSeventyConfirmations) {
    CMerkleBranchTx mtxStake(block.vtx[1]);
    ASSERT_TRUE(mtxStake.IsCoinStakeTx());
    ASSERT_GT(mtxStake.SetMerkleBranch(&block), 0);
    CMerkleBranchTx mtxBase(block.vtx[0]);
    ASSERT_TRUE(mtxBase.IsCoinBaseTx());
    ASSERT_GT(mtxBase.SetMerkleBranch(&block), 0);
    CMerkleBranchTx mtxPayment(block.vtx[2]);
    ASSERT_GT(mtxPayment.SetMerkleBranch(&block), 0);

    // The wait is 70 minus the depth, but not below zero: depth 69 leaves 1, depths 70 and 100
    // leave none. An ordinary payment has no wait at any of these depths.
    const struct {
        int nDepth;
        int nUntilMature;
    } cases[] = {{1, 69}, {50, 20}, {69, 1}, {70, 0}, {100, 0}};
    for (const auto& c : cases) {
        SetDepth(c.nDepth);
        EXPECT_EQ(mtxStake.GetBlocksUntilMature(), c.nUntilMature) << "depth " << c.nDepth;
        EXPECT_EQ(mtxBase.GetBlocksUntilMature(), c.nUntilMature) << "depth " << c.nDepth;
        EXPECT_EQ(mtxPayment.GetBlocksUntilMature(), 0);
    }

    // Neither in the chain nor in the pool: 70 - (-1).
    SetTipHeight(BLOCK_HEIGHT - 1);
    EXPECT_EQ(mtxStake.GetBlocksUntilMature(), 71);
    pool.Add(block.vtx[1]);
    // In the pool the depth is 0, so 70 - 0 blocks remain.
    EXPECT_EQ(mtxStake.GetBlocksUntilMature(), 70);
}

TEST_F(MerkleTxTest, SerializesTransactionThenBlockPosition) {
    CMerkleBranchTx mtx(block.vtx[3]);
    mtx.SetMerkleBranch(&block);
    ASSERT_GT(mtx.GetDepthInChainUnchecked(), 0);
    ASSERT_TRUE(mtx.fMerkleVerified);

    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << mtx;
    const size_t nTxSize = block.vtx[3].SerializedSize(SERIALIZE_DISK, STREAM_VERSION);
    // After the transaction come the block hash, a one-byte count, the branch hashes and a
    // four-byte index. Five transactions give a branch of three hashes, so this adds 32 + 1 + 96 +
    // 4 = 133 bytes.
    EXPECT_EQ(ss.size(), nTxSize + 32 + 1 + 32 * mtx.vMerkleBranch.size() + 4);

    CMerkleBranchTx mtxRead;
    // Set beforehand so that the check below proves reading resets the flag.
    mtxRead.fMerkleVerified = true;
    ss >> mtxRead;
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(static_cast<const CTransaction&>(mtxRead), block.vtx[3]);
    EXPECT_EQ(mtxRead.hashBlock, mtx.hashBlock);
    EXPECT_EQ(mtxRead.vMerkleBranch, mtx.vMerkleBranch);
    EXPECT_EQ(mtxRead.nIndex, 3);
    EXPECT_FALSE(mtxRead.fMerkleVerified); // memory only

    // Copies keep the verification.
    const CMerkleBranchTx mtxCopy = mtx;
    EXPECT_TRUE(mtxCopy.fMerkleVerified);

    // A wallet transaction's supporting list is a vector of them.
    const std::vector<CMerkleBranchTx> vSupporting = {mtx, CMerkleBranchTx(block.vtx[2])};
    ss << vSupporting;
    std::vector<CMerkleBranchTx> vRead;
    ss >> vRead;
    EXPECT_TRUE(ss.empty());
    ASSERT_EQ(vRead.size(), 2u);
    EXPECT_EQ(vRead[0].GetHash(), mtx.GetHash());
    EXPECT_EQ(vRead[0].vMerkleBranch, mtx.vMerkleBranch);
    EXPECT_EQ(vRead[1].GetHash(), block.vtx[2].GetHash());
    EXPECT_TRUE(vRead[1].hashBlock.IsNull());
    EXPECT_EQ(vRead[1].nIndex, -1);
}

TEST_F(MerkleTxTest, BranchWithoutBlockIsFoundThroughTheCoinsHeight) {
    StoreBlock();
    CMerkleBranchTx mtx(block.vtx[2]);
    // No coins: the stored (empty) position stands.
    EXPECT_EQ(mtx.SetMerkleBranch(), 0);
    EXPECT_EQ(mtx.nIndex, -1);

    // The coins supply the height, the height leads to the index entry, and the entry to the
    // stored block, in which the transaction's position is then found.
    pcoinsChainTip->SetCoins(block.vtx[2].GetHash(), CCoins(block.vtx[2], BLOCK_HEIGHT));
    EXPECT_EQ(mtx.SetMerkleBranch(), 50);
    EXPECT_EQ(mtx.hashBlock, block.GetHash());
    EXPECT_EQ(mtx.nIndex, 2);
    EXPECT_EQ(mtx.GetDepthInChainUnchecked(), 50);
}

TEST_F(MerkleTxTest, LookupThroughPoolAndTransactionIndex) {
    const CDiskBlockPos pos = StoreBlock();
    pblockTreeDB = std::make_unique<CBlockTreeDB>(1 << 20, true);
    const uint256 hashTx3 = block.vtx[3].GetHash();
    const uint256 hashTx4 = block.vtx[4].GetHash();
    const uint256 hashMissing = GetRandomHash();
    ASSERT_TRUE(pblockTreeDB->StoreTxPositions({
        {hashTx3, CTxDiskPos(pos, TxOffset(3))},
        {hashTx4, CTxDiskPos(pos, TxOffset(3))},           // names the wrong transaction
        {hashMissing, CTxDiskPos(CDiskBlockPos(7, 8), 0)}, // a file that is not there
    }));

    CTransaction tx;
    uint256 hashBlock;
    EXPECT_TRUE(GetTransaction(hashTx3, tx, hashBlock, false));
    EXPECT_EQ(tx, block.vtx[3]);
    EXPECT_EQ(hashBlock, block.GetHash());

    testing::internal::CaptureStdout();
    // The slow way is allowed here, yet a bad index entry still ends in failure; no coins are set
    // that could lead to the block.
    EXPECT_FALSE(GetTransaction(hashTx4, tx, hashBlock, true));
    EXPECT_FALSE(GetTransaction(hashMissing, tx, hashBlock, true));
    const std::string strLog = testing::internal::GetCapturedStdout();
    // The log carries the full signature, so a change to GetTransaction's parameters must be
    // repeated here.
    const std::string strFunction = "bool GetTransaction(const uint256&, CTransaction&, uint256&, bool)";
    EXPECT_NE(strLog.find("ERROR: " + strFunction + "() : txid mismatch\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("ERROR: " + strFunction + "() : deserialize or I/O error\n"), std::string::npos)
        << strLog;

    // The pool comes first and leaves the block hash alone.
    const CTransaction txPool = MakeTx(7);
    pool.Add(txPool);
    // A random value makes any write to hashBlock visible.
    hashBlock = GetRandomHash();
    const uint256 hashBefore = hashBlock;
    EXPECT_TRUE(GetTransaction(txPool.GetHash(), tx, hashBlock, false));
    EXPECT_EQ(tx, txPool);
    EXPECT_EQ(hashBlock, hashBefore);
}

TEST_F(MerkleTxTest, SlowLookupFindsOnlyTransactionsWithUnspentCoins) {
    StoreBlock();
    fTransactionIndex = false;
    const uint256 hashTx2 = block.vtx[2].GetHash();
    // Only transaction 2 gets coins. Transaction 3 lies in the same stored block, but nothing
    // leads the lookup there.
    pcoinsChainTip->SetCoins(hashTx2, CCoins(block.vtx[2], BLOCK_HEIGHT));

    CTransaction tx;
    uint256 hashBlock;
    EXPECT_FALSE(GetTransaction(hashTx2, tx, hashBlock, false));
    EXPECT_TRUE(GetTransaction(hashTx2, tx, hashBlock, true));
    EXPECT_EQ(tx, block.vtx[2]);
    EXPECT_EQ(hashBlock, block.GetHash());

    // All outputs spent: no coins, so the slow way cannot find it.
    EXPECT_FALSE(GetTransaction(block.vtx[3].GetHash(), tx, hashBlock, true));
}
