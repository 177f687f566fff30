/*
 * Builds block files in memory, sound or damaged in a known way, hands them to
 * LoadExternalBlockFile() and checks its result, the log and the chain height. A short chain is
 * mined once for the suite into vFixture; each test then starts from genesis in its own data
 * directory, so those same blocks are new to it. Most tests go through Import(), which passes a
 * null position. The last one passes a position inside the node's own block file, where the index
 * decides the start of the scan.
 */
#include "chain/chainstate_fixture.h"

#include "chain/blockimport.h"
#include "core/random.h"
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

std::vector<unsigned char> Record(const CBlock& block) {
    std::vector<unsigned char> vch;
    AppendBlockRecord(vch, block);
    return vch;
}

std::vector<unsigned char> SerializedBlock(const CBlock& block) {
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << block;
    return std::vector<unsigned char>(ss.begin(), ss.end());
}

// A record whose size field says nSize whatever the data is.
std::vector<unsigned char> RecordWithSize(const std::vector<unsigned char>& vchData, uint32_t nSize) {
    std::vector<unsigned char> vch(pchNetMagic, pchNetMagic + 4);
    // Lowest byte first: a size of 500 (0x1f4) is stored as f4 01 00 00.
    for (int i = 0; i < 4; i++)
        vch.push_back(static_cast<unsigned char>(nSize >> (8 * i)));
    vch.insert(vch.end(), vchData.begin(), vchData.end());
    return vch;
}

// Filling with pchNetMagic[0] instead of the default makes each byte look like the beginning of a
// message start, which puts the scanner's restart after a partial match to the test.
std::vector<unsigned char> Garbage(size_t n, unsigned char chFill = 0x5a) {
    return std::vector<unsigned char>(n, chFill);
}

std::vector<unsigned char> Concat(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> vch;
    for (const auto& part : parts)
        vch.insert(vch.end(), part.begin(), part.end());
    return vch;
}

class BlockImportTest : public ::testing::Test {
protected:
    static constexpr int FIXTURE_LENGTH = 6;

    // The fixture chain is made once, in a data directory of its own.
    static void SetUpTestSuite() {
        // Lives only while the chain is mined; the blocks outlast it as copies in vFixture.
        CTempDataDir dirBuild;
        ASSERT_TRUE(StartChain());
        CBlockMaker maker;
        ASSERT_TRUE(maker.Extend(vFixture, FIXTURE_LENGTH));
    }
    static void TearDownTestSuite() { vFixture.clear(); }

    void SetUp() override { ASSERT_TRUE(StartChain()); }

    // Imports the bytes as an external file (no position).
    bool Import(const std::vector<unsigned char>& vch) {
        const fs::path path = dir.path / "bootstrap.dat";
        WriteFile(path, vch);
        std::FILE* file = std::fopen(path.string().c_str(), "rb");
        return LoadExternalBlockFile(file, nullptr);
    }

    // The height up to which the fixture is now the main chain.
    int ImportedHeight() {
        // Counts the leading fixture blocks that have an index entry and stops at the first gap:
        // with blocks 1 and 3 indexed but not 2 the result is 1. The bound is tested first, so
        // vFixture is not read past its end.
        LOCK(cs_main);
        int n = 0;
        while (n < FIXTURE_LENGTH && mapBlockIndex.count(vFixture[n].GetHash()))
            n++;
        return n;
    }

    static std::vector<CBlock> vFixture;
    CTempDataDir dir;
};

std::vector<CBlock> BlockImportTest::vFixture;

} // namespace

// Each case holds block 1 intact, so the import must return true whatever happens to the records
// after it; nHeight says how far the chain gets.
TEST_F(BlockImportTest, DamagedFilesYieldEveryIntactRecord) {
    const auto& f = vFixture;
    const std::vector<unsigned char> vchMagicStart(pchNetMagic, pchNetMagic + 3);
    const std::vector<unsigned char> vchRecord3 = Record(f[2]);
    // Block 2 without its record header, to be framed with false sizes. With 30 added, the 30
    // garbage bytes behind it fill the claimed length, so the next record begins just where the
    // size field says. With 1000001 the record is refused for its size, and the intact copy behind
    // it brings the height to 2.
    const std::vector<unsigned char> vchBlock2 = SerializedBlock(f[1]);
    struct {
        const char* pszName;
        std::vector<unsigned char> vch;
        int nHeight;
    } const cases[] = {
        {"clean", Concat({Record(f[0]), Record(f[1]), Record(f[2])}), 3},
        {"garbage between and around",
         Concat({Garbage(17), Record(f[0]), Garbage(5, pchNetMagic[0]), Record(f[1]), vchMagicStart,
                 Garbage(3), Record(f[2]), Garbage(40)}),
         3},
        {"truncated last record",
         Concat({Record(f[0]), Record(f[1]),
                 std::vector<unsigned char>(vchRecord3.begin(), vchRecord3.end() - 10)}),
         2},
        {"size field past the block",
         Concat({Record(f[0]), RecordWithSize(vchBlock2, vchBlock2.size() + 30), Garbage(30), Record(f[2])}),
         3},
        // Too short to hold the block: the rest of it is skipped as garbage,
        // so the block after it has no predecessor and is dropped.
        {"size field short of the block",
         Concat({Record(f[0]), RecordWithSize(vchBlock2, vchBlock2.size() - 20), Record(f[2])}), 1},
        {"size field above the largest block",
         Concat({Record(f[0]), RecordWithSize(vchBlock2, 1000001), Record(f[1])}), 2},
        {"a record cut right after its size field", Concat({Record(f[0]), RecordWithSize({}, 500)}), 1},
        {"a file ending inside a message start", Concat({Record(f[0]), vchMagicStart}), 1},
    };
    for (const auto& c : cases) {
        bool fLoaded = false;
        CaptureLog([&] { fLoaded = Import(c.vch); });
        EXPECT_TRUE(fLoaded) << c.pszName;
        EXPECT_EQ(c.nHeight, ImportedHeight()) << c.pszName;
        // Held to the end of the pass, so it covers the clean-up below as well.
        LOCK(cs_main);
        EXPECT_EQ(c.nHeight, nBestHeight) << c.pszName;
        // Start the next case from the genesis block again.
        AbandonDatabases();
        ResetChainMemory();
        // The directory belongs to the whole test, so it is emptied and made anew under the same
        // path. Otherwise StartChain() would find the chain of the case before, and that case's
        // blocks would count towards this height.
        boost::filesystem::remove_all(dir.path);
        boost::filesystem::create_directories(dir.path);
        ClearDataDirectoryCache();
        ASSERT_TRUE(StartChain());
    }
}

TEST_F(BlockImportTest, SizeFieldsBelowAHeaderAreSkippedUnread) {
    const std::vector<unsigned char> vchBlock = SerializedBlock(vFixture[0]);
    // The first 80 bytes of a serialized block are its header; the transaction count and the
    // transactions are left out.
    const std::vector<unsigned char> vchHeader(vchBlock.begin(), vchBlock.begin() + 80);
    const char* const pszReadError =
        "bool LoadExternalBlockFile(FILE*, CDiskBlockPos*)() : Deserialize or I/O error "
        "caught during load\n";
    // 79: not even tried. 80: read, and the missing transactions fail it.
    std::string strLog = CaptureLog([&] { EXPECT_FALSE(Import(RecordWithSize(vchHeader, 79))); });
    // Both imports return false, so only this message tells a record that was skipped from one
    // that was read and failed.
    EXPECT_FALSE(Contains(strLog, pszReadError));
    strLog = CaptureLog([&] { EXPECT_FALSE(Import(RecordWithSize(vchHeader, 80))); });
    EXPECT_TRUE(Contains(strLog, pszReadError));
    EXPECT_EQ(0, ImportedHeight());
}

// The result is true only if at least one block was processed, so a file that was read to its end
// without trouble can still give false.
TEST_F(BlockImportTest, NothingUsableReturnsFalse) {
    EXPECT_FALSE(Import({}));
    EXPECT_FALSE(Import(Garbage(5000)));
    EXPECT_FALSE(Import(Garbage(3000, pchNetMagic[0])));
    // Blocks that are already known process as failures.
    EXPECT_TRUE(Import(Record(vFixture[0])));
    // The import just above has put block 1 in the index; the same bytes now bring nothing new.
    CaptureLog([&] { EXPECT_FALSE(Import(Record(vFixture[0]))); });
    EXPECT_FALSE(LoadExternalBlockFile(nullptr, nullptr));
}

TEST_F(BlockImportTest, RandomBytesWithMessageStartsNeverCrash) {
    for (int nRound = 0; nRound < 20; nRound++) {
        // The added 1 keeps the file from being empty, since its size serves below as the bound
        // for random offsets.
        std::vector<unsigned char> vch(GetRandomIntBelow(20000) + 1);
        for (unsigned char& ch : vch)
            ch = static_cast<unsigned char>(GetRandomIntBelow(256));
        // Message starts followed by plausible sizes, and a real record cut
        // short somewhere in the middle.
        for (int i = 0; i < 30; i++) {
            const size_t nAt = GetRandomIntBelow(static_cast<int>(vch.size()));
            const std::vector<unsigned char> vchHeader =
                RecordWithSize({}, 80 + static_cast<uint32_t>(GetRandomIntBelow(3000)));
            // The eight bytes are clipped to the room left: at offset 97 of 100 only three are
            // written.
            std::copy(vchHeader.begin(), vchHeader.begin() + std::min(vchHeader.size(), vch.size() - nAt),
                      vch.begin() + nAt);
        }
        const std::vector<unsigned char> vchRecord = Record(vFixture[0]);
        const size_t nAt = GetRandomIntBelow(static_cast<int>(vch.size()));
        // The length drawn is below the record's size, so at least its last byte is missing.
        const size_t nLen = std::min(
            vch.size() - nAt, static_cast<size_t>(GetRandomIntBelow(static_cast<int>(vchRecord.size()))));
        std::copy(vchRecord.begin(), vchRecord.begin() + nLen, vch.begin() + nAt);
        // The result is ignored: random data may or may not yield a block, and the point is that
        // the import returns.
        CaptureLog([&] { Import(vch); });
    }
    LOCK(cs_main);
    // Block 1 is the only real block mixed in, so the chain cannot grow past height 1.
    EXPECT_LE(nBestHeight, 1);
}

TEST_F(BlockImportTest, OwnBlockFileStartsAtItsIndexedSizeAndIsNotRewritten) {
    {
        // Processed the normal way, block 1 is stored in block file 0, whose size is the baseline
        // for the check at the end.
        LOCK(cs_main);
        CValidationResult state;
        ASSERT_TRUE(ProcessBlock(state, nullptr, vFixture[0]));
    }
    FlushBlockFile();
    const uint64_t nFile0Size = boost::filesystem::file_size(GetBlockFilePath(0, "blk"));

    // Block file 1 holds blocks 1 to 3; the index knows it up to the end of
    // block 1's record.
    const std::vector<unsigned char> vchRecord1 = Record(vFixture[0]);
    const std::vector<unsigned char> vchRecord2 = Record(vFixture[1]);
    WriteFile(GetBlockFilePath(1, "blk"), Concat({vchRecord1, vchRecord2, Record(vFixture[2])}));
    CBlockFileInfo info;
    info.nBlocks = 1;
    // Ends where block 2's record begins. The import takes its start from this stored size,
    // although the position passed below has offset 0.
    info.nSize = static_cast<uint32_t>(vchRecord1.size());
    {
        LOCK(cs_main);
        ASSERT_TRUE(pblockTreeDB->StoreFileInfo(1, info));
    }

    CDiskBlockPos pos(1, 0);
    std::FILE* file = OpenBlockFile(pos, true);
    ASSERT_NE(nullptr, file);
    bool fLoaded = false;
    const std::string strLog = CaptureLog([&] { fLoaded = LoadExternalBlockFile(file, &pos); });
    EXPECT_TRUE(fLoaded);
    // Block 1 lies before the start and is not offered again.
    EXPECT_FALSE(Contains(strLog, "already have block")) << strLog;
    // Block 1 came from ProcessBlock(), blocks 2 and 3 from file 1.
    EXPECT_EQ(3, ImportedHeight());
    LOCK(cs_main);
    const CBlockIndexNode* pindex2 = mapBlockIndex.at(vFixture[1].GetHash());
    EXPECT_EQ(1, pindex2->nFile);
    // The index must point at block 2 where it already lay: behind the whole first record and its
    // own record header.
    EXPECT_EQ(vchRecord1.size() + RECORD_HEADER_SIZE, pindex2->nDataPos);
    // Flushed again before measuring, so that a copy still waiting in a buffer would show in the
    // size of file 0.
    FlushBlockFile();
    EXPECT_EQ(nFile0Size, boost::filesystem::file_size(GetBlockFilePath(0, "blk")));
}
