/*
 * Tests how the node sets up, reloads, rebuilds and verifies its stored chain. The usual path is
 * to build a chain, drop the databases and the memory state, open the same data directory again
 * and compare the result with what was noted before; other tests damage one stored item first and
 * look for the failure in the log. The chain lives in globals such as mapBlockIndex,
 * pindexChainTip and pcoinsChainTip, read under cs_main, so a restart must close and reset them
 * before anything is opened again.
 */
#include "chain/chainstate_fixture.h"

#include "chain/blockimport.h"
#include "chain/storage/undo.h"
#include "core/util/encoding.h"
#include "core/util/logging.h"
#include "support/capturelog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace chainstate;

namespace {

bool Contains(const std::string& str, const std::string& strPart) {
    return str.find(strPart) != std::string::npos;
}

// Closes the databases and forgets the chain in memory, as a restart does.
void Restart() {
    // The data directory is left alone, so the next StartChain() works from what was stored there.
    CloseDatabases();
    ResetChainMemory();
}

// After a restart, opens the same databases and runs the index load alone;
// what it logged.
std::string RestartAndLoadIndex(bool& fLoaded) {
    // Stops short of StartChain(), so that a failing LoadBlockIndex() can be seen by itself. The
    // load result goes out through fLoaded because the return value is the log.
    Restart();
    OpenDatabases(false);
    return CaptureLog([&] {
        LOCK(cs_main);
        fLoaded = LoadBlockIndex();
    });
}

class ChainInitTest : public ::testing::Test {
protected:
    // A chain long enough for spends of matured coinbases.
    static constexpr int CHAIN_LENGTH = COINBASE_MATURITY + 12;

    // Returns void because the ASSERT macros need it. vChain[0] is block 1, as the genesis block
    // is not part of vChain; block n is vChain[n - 1].
    void BuildChain(int nBlocks = CHAIN_LENGTH) {
        ASSERT_TRUE(StartChain());
        ASSERT_TRUE(maker.Extend(vChain, nBlocks));
    }

    CTempDataDir dir;
    CBlockMaker maker;
    std::vector<CBlock> vChain;
};

} // namespace

TEST_F(ChainInitTest, NewDatabasesGetTheGenesisBlockAndItsCheckpoint) {
    ASSERT_TRUE(StartChain());
    LOCK(cs_main);
    ASSERT_NE(nullptr, pindexGenesis);
    EXPECT_EQ(hashGenesisBlockMainNet, pindexGenesis->GetBlockHash());
    EXPECT_EQ(pindexGenesis, pindexChainTip);
    EXPECT_EQ(0, nBestHeight);
    EXPECT_EQ(hashGenesisBlockMainNet, Checkpoints::hashSyncCheckpoint);
    bool fTxIndex = false;
    EXPECT_TRUE(pblockTreeDB->LoadFlag("txindex", fTxIndex));
    EXPECT_TRUE(fTxIndex);
    std::string strKey;
    // The key is stored along with the new chain so that a later start can compare it with the one
    // in use and notice a change.
    EXPECT_TRUE(CTxLevelDB("r+").LoadMasterKeyText(strKey));
    EXPECT_EQ(Checkpoints::strCheckpointMasterPubKey, strKey);
    CBlock block;
    EXPECT_TRUE(ReadBlockFromDisk(block, pindexGenesis));
    // A second call finds the genesis entry and does nothing.
    EXPECT_TRUE(InitBlockIndex());
    EXPECT_EQ(1u, mapBlockIndex.size());
}

// Notes what each entry holds, restarts, and compares by hash, since the entries are new objects
// after the reset and old pointers mean nothing.
TEST_F(ChainInitTest, ReloadRebuildsTheSameIndexAndTip) {
    BuildChain();
    struct CSaved {
        uint256 hash;
        int32_t nHeight;
        uint256 nChainWork;
        uint32_t nChainTx;
        uint32_t nChecksum;
        uint64_t nModifier;
    };
    std::vector<CSaved> vSaved;
    CBlockFileInfo infoBefore;
    {
        LOCK(cs_main);
        // Runs from the tip down to genesis, so vSaved.front() is the tip.
        for (const CBlockIndexNode* p = pindexChainTip; p; p = p->pprev)
            vSaved.push_back({p->GetBlockHash(), p->nHeight, p->nChainWork, p->nChainTx,
                              p->nStakeModifierChecksum, p->nStakeModifier});
        infoBefore = infoCurrentBlockFile;
    }
    // Taken before the restart, while the coin database is still open.
    const CCoinsStats statsBefore = FlushedCoinStats();
    Restart();

    const std::string strLog = CaptureLog([] { ASSERT_TRUE(StartChain()); });
    EXPECT_TRUE(Contains(strLog, "LoadBlockIndexDB(): last block file = 0\n"));
    EXPECT_TRUE(Contains(strLog, "LoadBlockIndexDB(): transaction index enabled\n"));
    EXPECT_TRUE(Contains(strLog, "LoadBlockIndexDB(): hashBestChain=" + vChain.back().GetHash().ToHex() +
                                     "  height=" + std::to_string(CHAIN_LENGTH)));
    EXPECT_TRUE(Contains(strLog, "LoadBlockIndex() : synchronized checkpoint "));
    // This line would mean that a new chain had been set up instead of the stored one being
    // loaded.
    EXPECT_FALSE(Contains(strLog, "Initializing databases"));

    LOCK(cs_main);
    ASSERT_EQ(vSaved.size(), mapBlockIndex.size());
    EXPECT_EQ(vChain.back().GetHash(), hashBestChain);
    EXPECT_EQ(CHAIN_LENGTH, nBestHeight);
    EXPECT_EQ(vSaved.front().nChainWork, nChainTipWork);
    EXPECT_EQ(infoBefore, infoCurrentBlockFile);
    // After a load each block of this single chain is a candidate, not just the tip.
    EXPECT_EQ(vSaved.size(), setCandidateBlockIndexes.size());
    // Every entry has its sums back and the main chain is linked forwards.
    const CBlockIndexNode* pnextExpected = nullptr;
    // Going down from the tip, each entry's pnext must be the entry visited just before it: null
    // for the tip, the tip for the block below it, and so on.
    for (const CSaved& saved : vSaved) {
        const CBlockIndexNode* p = mapBlockIndex.at(saved.hash);
        EXPECT_EQ(saved.nHeight, p->nHeight);
        EXPECT_EQ(saved.nChainWork, p->nChainWork);
        EXPECT_EQ(saved.nChainTx, p->nChainTx);
        EXPECT_EQ(saved.nChecksum, p->nStakeModifierChecksum);
        EXPECT_EQ(saved.nModifier, p->nStakeModifier);
        EXPECT_EQ(pnextExpected, p->pnext);
        pnextExpected = p;
    }
    EXPECT_EQ(pindexGenesis, mapBlockIndex.at(hashGenesisBlockMainNet));
    const CCoinsStats statsAfter = FlushedCoinStats();
    EXPECT_EQ(statsBefore.hashSerialized, statsAfter.hashSerialized);
    EXPECT_EQ(statsBefore.nTotalAmount, statsAfter.nTotalAmount);
}

TEST_F(ChainInitTest, StakeModifierCheckpointFailureFailsTheLoadAndResetsTheCheckpoint) {
    BuildChain(3);
    {
        LOCK(cs_main);
        // A damaged genesis record: same header, another modifier.
        CBlockIndexRecord record(*pindexGenesis);
        // Flipping one bit makes sure the value differs. The modifier is not part of the header,
        // so the block hash, and with it the record's key, stays the same and the good record is
        // overwritten.
        record.nStakeModifier ^= 1;
        ASSERT_TRUE(pblockTreeDB->StoreIndexEntry(record));
        // A stored checkpoint other than the genesis block, to see the reset.
        ASSERT_TRUE(Checkpoints::WriteSyncCheckpoint(vChain.back().GetHash()));
    }
    // Starts as true, so that the false expected below can only come from the load.
    bool fLoaded = true;
    const std::string strLog = RestartAndLoadIndex(fLoaded);
    EXPECT_FALSE(fLoaded);
    EXPECT_TRUE(Contains(
        strLog, "ERROR: LoadBlockIndexDB(): Failed stake modifier checkpoint height=0, modifier=0x"));
    EXPECT_TRUE(Contains(strLog, "ResetSyncCheckpoint: sync-checkpoint reset to hashGenesisBlock\n"));
    uint256 hashStored;
    // Read from the database rather than from Checkpoints::hashSyncCheckpoint, to show that the
    // reset was also stored.
    EXPECT_TRUE(CTxLevelDB("r+").LoadCheckpointHash(hashStored));
    EXPECT_EQ(hashGenesisBlockMainNet, hashStored);
}

TEST_F(ChainInitTest, MissingIndexRecordFailsTheLoadWithoutCrashing) {
    BuildChain(4);
    {
        LOCK(cs_main);
        // The record of block 2 is lost; block 3's record still names it.
        ASSERT_TRUE(pblockTreeDB->EraseRecord(std::make_pair('b', vChain[1].GetHash())));
    }
    bool fLoaded = true;
    const std::string strLog = RestartAndLoadIndex(fLoaded);
    EXPECT_FALSE(fLoaded);
    // The message names the lost block 2, not block 3 whose record refers to it.
    EXPECT_TRUE(Contains(strLog, "block index record missing for " + vChain[1].GetHash().ToHex()));
}

TEST_F(ChainInitTest, ChangedMasterKeyIsStoredAndResetsTheCheckpoint) {
    BuildChain(3);
    {
        LOCK(cs_main);
        // A checkpoint other than genesis is needed, or a reset could not be told from a plain
        // load.
        ASSERT_TRUE(Checkpoints::WriteSyncCheckpoint(vChain.back().GetHash()));
    }
    Restart();

    // Unchanged key: the stored checkpoint is loaded as it is.
    ASSERT_TRUE(StartChain());
    EXPECT_EQ(vChain.back().GetHash(), Checkpoints::hashSyncCheckpoint);
    Restart();

    // The key is a global shared by all tests. It is put back right after the start and before any
    // check, so a failed check cannot leave the other key behind.
    const std::string strSaved = Checkpoints::strCheckpointMasterPubKey;
    CKey keyOther;
    keyOther.GenerateNew(false);
    const CPubKey pubOther = keyOther.GetPubKey();
    Checkpoints::strCheckpointMasterPubKey = HexEncode(pubOther.begin(), pubOther.end());
    bool fStarted = false;
    const std::string strLog = CaptureLog([&] { fStarted = StartChain(); });
    const std::string strNewKey = Checkpoints::strCheckpointMasterPubKey;
    Checkpoints::strCheckpointMasterPubKey = strSaved;
    EXPECT_TRUE(fStarted);
    EXPECT_TRUE(Contains(strLog, "ResetSyncCheckpoint: sync-checkpoint reset to"));
    // The highest hardened checkpoint of the main network is its genesis.
    EXPECT_EQ(hashGenesisBlockMainNet, Checkpoints::hashSyncCheckpoint);
    std::string strStored;
    EXPECT_TRUE(CTxLevelDB("r+").LoadMasterKeyText(strStored));
    // With the new key stored, the next start finds it unchanged and has no reason to reset again.
    EXPECT_EQ(strNewKey, strStored);
}

TEST_F(ChainInitTest, ReindexingSkipsTheIndexButReadsTheCheckpoint) {
    BuildChain(3);
    Restart();
    OpenDatabases(false);
    // Set after the databases are opened and cleared before the checks, so no other test runs with
    // it.
    fReindexing = true;
    bool fLoaded = false;
    const std::string strLog = CaptureLog([&] {
        LOCK(cs_main);
        // InitBlockIndex() runs only if the load succeeded, so fLoaded stands for both calls.
        fLoaded = LoadBlockIndex() && InitBlockIndex();
    });
    fReindexing = false;
    EXPECT_TRUE(fLoaded);
    EXPECT_FALSE(Contains(strLog, "LoadBlockIndexDB()"));
    EXPECT_TRUE(Contains(strLog, "LoadBlockIndex() : synchronized checkpoint "));
    EXPECT_TRUE(Contains(strLog, "Initializing databases...\n"));
    LOCK(cs_main);
    // The set-up is logged, yet no genesis entry is made during a reindex; that block comes back
    // with the import of the block file, as the next test shows.
    EXPECT_TRUE(mapBlockIndex.empty());
    EXPECT_EQ(nullptr, pindexGenesis);
}

TEST_F(ChainInitTest, ReindexRebuildsTheSameTipAndCoins) {
    BuildChain();
    const CCoinsStats statsBefore = FlushedCoinStats();
    Restart();

    // Start-up with "-reindex": wiped databases, then the import thread
    // feeds the node's own block file back and ends the reindex.
    ASSERT_TRUE(StartChain(true));
    {
        LOCK(cs_main);
        EXPECT_TRUE(mapBlockIndex.empty());
    }
    // Offset 0 of the first block file, so the scan begins with the genesis block and the wiped
    // index gets all its entries from here.
    CDiskBlockPos pos(0, 0);
    std::FILE* file = OpenBlockFile(pos, true);
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(LoadExternalBlockFile(file, &pos));
    // The reindex is ended in both places that record it, the global and the flag in the database,
    // before the index is used as a finished one.
    fReindexing = false;
    pblockTreeDB->SetReindexFlag(false);
    {
        LOCK(cs_main);
        // The import has already added the genesis entry, so this finds it and changes nothing.
        EXPECT_TRUE(InitBlockIndex());
        EXPECT_EQ(vChain.back().GetHash(), hashBestChain);
        EXPECT_EQ(CHAIN_LENGTH, nBestHeight);
        // One more than CHAIN_LENGTH, for the genesis block.
        EXPECT_EQ(static_cast<size_t>(CHAIN_LENGTH + 1), mapBlockIndex.size());
    }
    const CCoinsStats statsAfter = FlushedCoinStats();
    EXPECT_EQ(statsBefore.hashSerialized, statsAfter.hashSerialized);
    EXPECT_EQ(statsBefore.nTransactions, statsAfter.nTransactions);
    EXPECT_EQ(statsBefore.nTotalAmount, statsAfter.nTotalAmount);
    {
        LOCK(cs_main);
        EXPECT_TRUE(VerifyDB(4, 0));
    }
    // The rebuilt index loads like any other.
    Restart();
    ASSERT_TRUE(StartChain());
    LOCK(cs_main);
    EXPECT_EQ(vChain.back().GetHash(), hashBestChain);
}

TEST_F(ChainInitTest, VerifyPassesAtEveryLevelAndChangesNothing) {
    BuildChain();
    const CCoinsStats statsBefore = FlushedCoinStats();
    // The expected values are what the log should name after clamping: level 9 becomes 4, level -1
    // becomes 0, and a depth of 1000 becomes CHAIN_LENGTH.
    struct {
        int nLevel;
        int nDepth;
        int nExpectedDepth;
        int nExpectedLevel;
    } const cases[] = {
        {0, 5, 5, 0},
        {1, 5, 5, 1},
        {2, 5, 5, 2},
        {3, 10, 10, 3},
        {4, 10, 10, 4},
        // Depth 0 (or less) is the whole chain but the genesis block; levels
        // are clamped.
        {4, 0, CHAIN_LENGTH, 4},
        {9, -3, CHAIN_LENGTH, 4},
        {-1, 1000, CHAIN_LENGTH, 0},
    };
    for (const auto& c : cases) {
        bool fVerified = false;
        const std::string strLog = CaptureLog([&] {
            LOCK(cs_main);
            fVerified = VerifyDB(c.nLevel, c.nDepth);
        });
        EXPECT_TRUE(fVerified) << c.nLevel << " " << c.nDepth;
        EXPECT_TRUE(Contains(strLog, "Verifying last " + std::to_string(c.nExpectedDepth) +
                                         " blocks at level " + std::to_string(c.nExpectedLevel) + "\n"))
            << strLog;
        // From level 3 on, the log also counts the disconnected blocks. That is one more than the
        // depth unless the genesis block comes next: a depth of 10 gives 11, while the whole chain
        // gives CHAIN_LENGTH.
        if (c.nExpectedLevel >= 3) {
            // Every block down to the depth was disconnected (the genesis
            // block never is).
            const int nDisconnected = c.nExpectedDepth + (c.nExpectedDepth < CHAIN_LENGTH ? 1 : 0);
            EXPECT_TRUE(Contains(strLog, "No coin database inconsistencies in last " +
                                             std::to_string(nDisconnected) + " blocks"))
                << strLog;
        }
    }
    {
        LOCK(cs_main);
        // Disconnecting and reconnecting must leave the real tip and coin set as they were.
        EXPECT_EQ(vChain.back().GetHash(), hashBestChain);
        EXPECT_EQ(vChain.back().GetHash(), pcoinsChainTip->GetBestBlock()->GetBlockHash());
    }
    const CCoinsStats statsAfter = FlushedCoinStats();
    EXPECT_EQ(statsBefore.hashSerialized, statsAfter.hashSerialized);
}

// The three kinds of damage pile up, so their order matters: each is visible at a lower level than
// the one before. The coin damage needs level 3, the undo damage level 2 and the block damage
// level 0, so every later check stays below the levels that earlier damage would fail.
TEST_F(ChainInitTest, VerifyReportsDamageAtTheLevelThatSeesIt) {
    BuildChain();
    LOCK(cs_main);
    const CBlockIndexNode* pindexTip = pindexChainTip;

    // An output the tip created vanishes from the coin set: reading and
    // checking still pass, disconnecting finds it missing.
    const uint256 txidSpend = vChain.back().vtx[1].GetHash();
    CCoins coins;
    ASSERT_TRUE(pcoinsChainTip->LookupCoins(txidSpend, coins));
    coins.vout[0].Clear();
    ASSERT_TRUE(pcoinsChainTip->SetCoins(txidSpend, coins));
    EXPECT_TRUE(VerifyDB(2, 3));
    const std::string strLog = CaptureLog([] { EXPECT_FALSE(VerifyDB(3, 3)); });
    // A count of 1 places the damage in the tip itself.
    EXPECT_TRUE(Contains(strLog, "VerifyDB() : *** coin database inconsistencies found (last 1 blocks, "));

    // Damaged undo data of the tip: level 2 sees it, level 1 does not.
    const CDiskBlockPos posUndo = pindexTip->GetUndoPos();
    ASSERT_FALSE(posUndo.IsNull());
    // The file is patched through a separate handle below, so the node's own writes have to be in
    // it first.
    FlushBlockFile();
    std::FILE* file = std::fopen(GetBlockFilePath(posUndo.nFile, "rev").string().c_str(), "r+b");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(0, std::fseek(file, static_cast<long>(posUndo.nPos) + 1, SEEK_SET));
    const int ch = std::fgetc(file);
    // Reading moved the position on by one, and C asks for a seek between reading and writing the
    // same stream. The byte written differs from the one read, as the XOR mask is not zero.
    ASSERT_EQ(0, std::fseek(file, static_cast<long>(posUndo.nPos) + 1, SEEK_SET));
    std::fputc(ch ^ 0x55, file);
    std::fclose(file);
    EXPECT_TRUE(VerifyDB(1, 3));
    const std::string strUndoLog = CaptureLog([] { EXPECT_FALSE(VerifyDB(2, 3)); });
    EXPECT_TRUE(
        Contains(strUndoLog, "VerifyDB() : *** found bad undo data at " + std::to_string(CHAIN_LENGTH)));

    // A block that no longer reads back fails even level 0.
    const CDiskBlockPos posBlock = pindexTip->GetBlockPos();
    file = std::fopen(GetBlockFilePath(posBlock.nFile, "blk").string().c_str(), "r+b");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(0, std::fseek(file, static_cast<long>(posBlock.nPos) + 4, SEEK_SET));
    // Four bytes into the stored block is still inside its header.
    std::fputc(0xAA, file);
    std::fclose(file);
    const std::string strBlockLog = CaptureLog([] { EXPECT_FALSE(VerifyDB(0, 3)); });
    EXPECT_TRUE(Contains(strBlockLog,
                         "VerifyDB() : *** block.ReadFromDisk failed at " + std::to_string(CHAIN_LENGTH)));
}

TEST_F(ChainInitTest, VerifyWithoutAChainBeyondGenesisIsTrue) {
    {
        // Before StartChain() there is no tip; afterwards the tip is genesis with nothing below
        // it. Both count as verified.
        LOCK(cs_main);
        EXPECT_TRUE(VerifyDB(4, 0)); // no tip at all
    }
    ASSERT_TRUE(StartChain());
    LOCK(cs_main);
    EXPECT_TRUE(VerifyDB(4, 0));
}

TEST_F(ChainInitTest, TreePrintShowsTheMainChainFirstAndBranchesToTheRight) {
    BuildChain(3);
    // A side branch of one block on block 1.
    {
        LOCK(cs_main);
        maker.nExtra = 1;
        // The branch as the maker sees it holds block 1 alone, so the new block has height 2 and
        // competes with the main chain's block 2.
        std::vector<CBlock> vBranch(vChain.begin(), vChain.begin() + 1);
        const CBlock block = maker.Make(mapBlockIndex.at(vChain[0].GetHash()), vBranch);
        CValidationResult state;
        ASSERT_TRUE(ProcessBlock(state, nullptr, block));
        // The branch ends at height 2 and the main chain at 3, so the tip must not move.
        ASSERT_EQ(vChain.back().GetHash(), hashBestChain);
    }
    const std::string strLog = CaptureLog([] { PrintBlockIndexTree(); });
    std::vector<std::string> vLines;
    size_t nStart = 0;
    // Cuts the log at each newline; text after the last newline would be dropped.
    for (size_t n; (n = strLog.find('\n', nStart)) != std::string::npos; nStart = n + 1)
        vLines.push_back(strLog.substr(nStart, n - nStart));
    // Genesis, block 1, then the branch opens to the right (printed first,
    // the stack being last in, first out), then the main chain goes on in
    // the first column.
    ASSERT_EQ(7u, vLines.size()) << strLog;
    EXPECT_TRUE(Contains(vLines[0], "0 (blk00000.dat:0x8)  2013-10-21 ")) << vLines[0];
    EXPECT_TRUE(Contains(vLines[0], "  tx 1")) << vLines[0];
    EXPECT_TRUE(Contains(vLines[1], "1 (blk00000.dat:0x"));
    // The bar carries the main chain on while the backslash opens the column for the branch.
    EXPECT_EQ("|\\", vLines[2].substr(vLines[2].size() - 2));
    EXPECT_TRUE(Contains(vLines[3], "| 2 (blk00000.dat:0x")) << vLines[3];
    // Taking the text from the last non-blank character on, this also checks that no spaces follow
    // the bar.
    EXPECT_EQ("|", vLines[4].substr(vLines[4].find_last_not_of(' ')));
    EXPECT_TRUE(Contains(vLines[5], "2 (blk00000.dat:0x")) << vLines[5];
    // Both blocks at height 2 print the same number, so the missing bar is what shows that this
    // one stands in the first column.
    EXPECT_FALSE(Contains(vLines[5], "| 2"));
    EXPECT_TRUE(Contains(vLines[6], "3 (blk00000.dat:0x"));
}
