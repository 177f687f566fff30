/*
 * Exercises the undo records from which a disconnected block's spent outputs are rebuilt. Room is
 * reserved in a "rev" file, the record is written there, and it is then read back, sometimes after
 * deliberate damage. A record is an 8-byte header (message start and data size), the serialized
 * data, and a checksum tied to the predecessor block; positions point at the data, past the
 * header. The fixture gives each test its own data directory and clears the global block-file
 * totals from which the next position is worked out. A refused read must also empty the caller's
 * object, so several tests pass in a filled one.
 */
#include "chain/rules/txcheck.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/txdb.h"
#include "chain/storage/undo.h"
#include "core/hash.h"
#include "core/protocol.h"
#include "core/streams.h"
#include "core/util/options.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const uint256 hashPrev("6f1c2b1b30dc5a6a1f0ae9e3d2b6e4c8f43a2e55e0c1d88b6c7d8d0f9a8b7c6d");
const uint256 hashOtherPrev("00000000000000000000000000000000000000000000000000000000000000a1");

// The 20 hash bytes all equal chKey, so the scripts differ in a known way: the "script changed"
// damage case writes 0x04 over one of the 0x03 bytes made by PayTo(3).
CScript PayTo(unsigned char chKey) {
    CScript script;
    script << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, chKey) << OP_EQUALVERIFY << OP_CHECKSIG;
    return script;
}

// Undo data of a block of three transactions after the coinbase: partial
// spends, the last output of a coinstake and the last output of a coinbase.
CBlockUndo MakeBlockUndo() {
    CBlockUndo blockundo;
    CTxUndoRecord txundo1;
    txundo1.vprevout.emplace_back(CTxOut(150000000, PayTo(1)));
    CSpentOutputUndo spentStake(CTxOut(3120000000, PayTo(2)));
    spentStake.nHeight = 4120;
    spentStake.nVersion = 2;
    spentStake.fCoinStake = true;
    spentStake.nTime = 1500000123;
    txundo1.vprevout.push_back(spentStake);
    blockundo.vtxundo.push_back(txundo1);

    CTxUndoRecord txundo2;
    CSpentOutputUndo spentCoinbase(CTxOut(100000000, PayTo(3)));
    spentCoinbase.nHeight = 7;
    spentCoinbase.nVersion = 1;
    spentCoinbase.fCoinBase = true;
    spentCoinbase.nTime = 1390280400;
    txundo2.vprevout.push_back(spentCoinbase);
    blockundo.vtxundo.push_back(txundo2);

    // DamagedRecordsAreRefused pops this last transaction, which leaves the coinbase output above
    // at the end of the data. The offsets counted back from the end there depend on that order.
    blockundo.vtxundo.emplace_back();
    blockundo.vtxundo.back().vprevout.emplace_back(CTxOut(1, CScript()));
    return blockundo;
}

std::vector<unsigned char> ReadFileBytes(const fs::path& path) {
    // Binary mode and stream-buffer iterators keep each byte as it is, white space included. A
    // file that cannot be opened gives an empty vector.
    std::ifstream in(path.string(), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PatchFile(const fs::path& path, uint64_t nOffset, const std::vector<unsigned char>& vchBytes) {
    // Mode "rb+" overwrites in place and keeps the rest of the file; it needs the file to exist
    // already. The function returns void because the ASSERT macros require that.
    std::FILE* file = std::fopen(path.string().c_str(), "rb+");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(0, std::fseek(file, static_cast<long>(nOffset), SEEK_SET));
    ASSERT_EQ(vchBytes.size(), std::fwrite(vchBytes.data(), 1, vchBytes.size(), file));
    std::fclose(file);
}

// The process's peak resident memory so far, in KiB.
long PeakResidentKiB() {
    // The kernel's figure is a high-water mark that does not fall when memory is freed, so a
    // caller has to compare two readings around the code it measures.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::vector<unsigned char> LittleEndian32(uint32_t n) {
    // Each cast keeps the low byte after the shift: 0x01020304 becomes 04 03 02 01, the order of
    // the size field on disk.
    return {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
            static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
}

class UndoFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        pathTemp = fs::temp_directory_path() / fs::unique_path("quorvelle-undo-%%%%-%%%%");
        fs::create_directories(pathTemp);
        mapOptionValues["-datadir"] = pathTemp.string();
        // The cached directory has to be dropped after the option changes and before the database
        // opens, or the files would go to the earlier path.
        ClearDataDirectoryCache();
        pblockTreeDB = std::make_unique<CBlockTreeDB>(1 << 20);
        nCurrentBlockFile = 0;
        infoCurrentBlockFile.SetNull();
    }
    void TearDown() override {
        // The database is closed before its directory is removed below.
        pblockTreeDB.reset();
        nCurrentBlockFile = 0;
        infoCurrentBlockFile.SetNull();
        mapOptionValues.clear();
        ClearDataDirectoryCache();
        // With an error code, remove_all reports a failure here instead of throwing out of the
        // teardown.
        boost::system::error_code ec;
        fs::remove_all(pathTemp, ec);
    }

    // Reserves room in undo file nFile and writes the record, as connecting
    // a block does.
    CDiskBlockPos Store(const CBlockUndo& blockundo, const uint256& hash, int32_t nFile = 0) {
        // The reservation covers the data plus header and checksum; without the overhead, the next
        // record would overlap this one. The returned position is that of the data, so the first
        // record of a file gives 8, not 0.
        CDiskBlockPos pos;
        EXPECT_TRUE(FindUndoPos(state, nFile, pos,
                                static_cast<uint32_t>(blockundo.SerializedSize()) + UNDO_RECORD_OVERHEAD));
        EXPECT_TRUE(WriteBlockUndoToDisk(blockundo, pos, hash));
        return pos;
    }

    fs::path pathTemp;
    CValidationResult state;
};

} // namespace

TEST_F(UndoFilesTest, RecordsReadBackWithEverySpentCoinFact) {
    const CBlockUndo blockundo = MakeBlockUndo();
    const CBlockUndo empty;
    const CDiskBlockPos pos1 = Store(blockundo, hashPrev);
    const CDiskBlockPos pos2 = Store(empty, hashOtherPrev);

    const uint32_t nSize1 = static_cast<uint32_t>(blockundo.SerializedSize());
    EXPECT_EQ(CDiskBlockPos(0, RECORD_HEADER_SIZE), pos1);
    // Record 1 starts at 0 and takes its data size plus the overhead; record 2's own header then
    // puts its data one header further on, which is the same as adding both to pos1.
    EXPECT_EQ(CDiskBlockPos(0, pos1.nPos + nSize1 + UNDO_RECORD_OVERHEAD), pos2);
    // An empty block undo serializes to a single byte, its zero count, hence the 1. The total
    // counts from the start of the file to the end of record 2's checksum.
    EXPECT_EQ(pos2.nPos - RECORD_HEADER_SIZE + 1 + UNDO_RECORD_OVERHEAD, infoCurrentBlockFile.nUndoSize);

    // Message start, size of the data alone, data, then the double SHA-256
    // of the predecessor's hash and the data.
    const std::vector<unsigned char> vchFile = ReadFileBytes(GetBlockFilePath(0, "rev"));
    EXPECT_TRUE(std::equal(pchNetMagic, pchNetMagic + 4, vchFile.begin()));
    EXPECT_EQ(LittleEndian32(nSize1), std::vector<unsigned char>(vchFile.begin() + 4, vchFile.begin() + 8));
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << blockundo;
    const std::vector<unsigned char> vchData(ss.begin(), ss.end());
    // Store reserves room by SerializedSize, so that figure must agree with what the stream really
    // produces.
    ASSERT_EQ(nSize1, vchData.size());
    EXPECT_TRUE(std::equal(vchData.begin(), vchData.end(), vchFile.begin() + pos1.nPos));
    std::vector<unsigned char> vchHashed(hashPrev.begin(), hashPrev.end());
    vchHashed.insert(vchHashed.end(), vchData.begin(), vchData.end());
    const uint256 hashChecksum = DoubleSha256(vchHashed.data(), vchHashed.size());
    EXPECT_EQ(hashChecksum, GetBlockUndoChecksum(blockundo, hashPrev));
    EXPECT_TRUE(std::equal(hashChecksum.begin(), hashChecksum.end(), vchFile.begin() + pos1.nPos + nSize1));

    CBlockUndo blockundoRead;
    ASSERT_TRUE(ReadBlockUndoFromDisk(blockundoRead, pos1, hashPrev));
    EXPECT_EQ(blockundo, blockundoRead);
    // The fully spent coinstake keeps its flag and time, so a disconnect
    // rebuilds it as it was.
    const CSpentOutputUndo& spentStake = blockundoRead.vtxundo[0].vprevout[1];
    EXPECT_TRUE(spentStake.fCoinStake);
    EXPECT_EQ(1500000123, spentStake.nTime);
    EXPECT_EQ(4120u, spentStake.nHeight);
    EXPECT_TRUE(blockundoRead.vtxundo[1].vprevout[0].fCoinBase);

    // The object still holds the three transactions of the first read, so finding it empty shows
    // that a read replaces old contents rather than adding to them.
    ASSERT_TRUE(ReadBlockUndoFromDisk(blockundoRead, pos2, hashOtherPrev));
    EXPECT_TRUE(blockundoRead.vtxundo.empty());
}

TEST_F(UndoFilesTest, ChecksumBindsTheRecordToItsPredecessor) {
    const CDiskBlockPos pos = Store(MakeBlockUndo(), hashPrev);
    CBlockUndo blockundo = MakeBlockUndo();
    // The record itself is intact; just the predecessor's hash differs from the one it was written
    // under, and that alone changes the expected checksum.
    EXPECT_FALSE(ReadBlockUndoFromDisk(blockundo, pos, hashOtherPrev));
    EXPECT_TRUE(blockundo.vtxundo.empty());
}

TEST_F(UndoFilesTest, DamagedRecordsAreRefused) {
    const CBlockUndo blockundo1 = MakeBlockUndo();
    CBlockUndo blockundo2 = MakeBlockUndo();
    blockundo2.vtxundo.pop_back();
    const uint32_t nSize2 = static_cast<uint32_t>(blockundo2.SerializedSize());

    struct Case {
        const char* pszName;
        // Offset from the start of record 2 and the bytes put there.
        uint32_t nOffset;
        std::vector<unsigned char> vchBytes;
        // Added to the position passed to the reader, so the header is looked for in the wrong
        // place while the file stays undamaged.
        int nPosShift;
        // Cut the file this many bytes before its end.
        uint32_t nCut;
    };
    // Each row changes one thing. The huge size is near the 32-bit limit: 0xfffffff0 plus a
    // 32-byte checksum would wrap round to 0x10. The largest record count is a compact size whose
    // four bytes read 0x02000000, or 33554432 entries, in a record far too small to hold them.
    const std::vector<Case> vCases = {
        {"message start", 1, {static_cast<unsigned char>(pchNetMagic[1] ^ 0x80)}, 0, 0},
        {"size past the end of the file", 4, LittleEndian32(nSize2 + 1), 0, 0},
        {"huge size", 4, LittleEndian32(0xfffffff0), 0, 0},
        {"size one short", 4, LittleEndian32(nSize2 - 1), 0, 0},
        {"size zero", 4, LittleEndian32(0), 0, 0},
        // The first output's compressed amount.
        {"amount changed", RECORD_HEADER_SIZE + 3, {0x05}, 0, 0},
        // The last key-hash byte of the last output, before its time and flag.
        {"script changed", RECORD_HEADER_SIZE + nSize2 - 7, {0x04}, 0, 0},
        {"checksum changed", RECORD_HEADER_SIZE + nSize2 + 28, {0xde, 0xad, 0xbe, 0xef}, 0, 0},
        {"position inside the data", 0, {}, 2, 0},
        {"checksum cut off", 0, {}, 0, 1},
        // Within the count limit: the reader must not size for it up front.
        {"largest record count", RECORD_HEADER_SIZE, {0xfe, 0x00, 0x00, 0x00, 0x02}, 0, 0},
        // A spent output's coinstake flag byte other than 0 or 1 does not
        // write back the same, so the checksum no longer matches.
        {"coinstake flag byte", RECORD_HEADER_SIZE + nSize2 - 1, {0x03}, 0, 0},
    };
    for (size_t i = 0; i < vCases.size(); i++) {
        const Case& c = vCases[i];
        SCOPED_TRACE(c.pszName);
        const int32_t nFile = static_cast<int32_t>(i);
        // Each case gets a file of its own and cleared totals, so damage from one case cannot
        // reach the next and record 1 starts at offset 0 again.
        nCurrentBlockFile = nFile;
        infoCurrentBlockFile.SetNull();
        const CDiskBlockPos pos1 = Store(blockundo1, hashPrev, nFile);
        const CDiskBlockPos pos2 = Store(blockundo2, hashPrev, nFile);
        FlushBlockFile(true);
        const fs::path path = GetBlockFilePath(nFile, "rev");
        // The flushed file must end exactly at record 2's checksum. With padding after it, a size
        // one too large would still lie inside the file, and cutting one byte would not touch the
        // checksum.
        ASSERT_EQ(pos2.nPos + nSize2 + UNDO_CHECKSUM_SIZE, fs::file_size(path));
        // Offsets count from the record's header, so the header size is taken off the data
        // position: offset 4 is the size field.
        if (!c.vchBytes.empty()) PatchFile(path, pos2.nPos - RECORD_HEADER_SIZE + c.nOffset, c.vchBytes);
        if (c.nCut != 0) fs::resize_file(path, fs::file_size(path) - c.nCut);

        CBlockUndo blockundo = blockundo1;
        EXPECT_FALSE(
            ReadBlockUndoFromDisk(blockundo, CDiskBlockPos(nFile, pos2.nPos + c.nPosShift), hashPrev));
        EXPECT_TRUE(blockundo.vtxundo.empty());
        // Record 1 lies before the damage in the same file and must still read back whole.
        ASSERT_TRUE(ReadBlockUndoFromDisk(blockundo, pos1, hashPrev));
        EXPECT_EQ(blockundo1, blockundo);
    }
}

TEST_F(UndoFilesTest, SizeFieldOverASparseTailIsRefusedWithoutReadingIt) {
    const CBlockUndo blockundo = MakeBlockUndo();
    const CDiskBlockPos pos = Store(blockundo, hashPrev);
    const fs::path path = GetBlockFilePath(0, "rev");
    const uint32_t nHuge = 0xfffff000;
    // The size field is the four bytes just before the data. Position 8 plus 0xfffff000 plus 32
    // stays below 2^32, so the record is not refused through an overflow.
    PatchFile(path, pos.nPos - 4, LittleEndian32(nHuge));
    // The file is extended until the announced size fits exactly, so a check against the file's
    // length alone passes. On file systems with sparse files the added range takes no disk space.
    fs::resize_file(path, static_cast<uintmax_t>(pos.nPos) + nHuge + UNDO_CHECKSUM_SIZE);
    CBlockUndo blockundoRead;
    const long nPeakBefore = PeakResidentKiB();
    EXPECT_FALSE(ReadBlockUndoFromDisk(blockundoRead, pos, hashPrev));
    EXPECT_TRUE(blockundoRead.vtxundo.empty());
    // Nothing near the announced size was ever held in memory.
    EXPECT_LT(PeakResidentKiB() - nPeakBefore, 64 * 1024);
}

TEST_F(UndoFilesTest, WritesThatDoNotReachTheDiskFail) {
    fs::create_directories(pathTemp / "blocks");
    // On Linux /dev/full opens normally but fails writes with "no space left". With buffered
    // output such an error may show up only at the flush, so the writer cannot report success
    // before that.
    fs::create_symlink("/dev/full", GetBlockFilePath(0, "rev"));
    CDiskBlockPos pos(0, 0);
    EXPECT_FALSE(WriteBlockUndoToDisk(MakeBlockUndo(), pos, hashPrev));
}

TEST_F(UndoFilesTest, UnsetPositionsReadNothing) {
    CBlockUndo blockundo = MakeBlockUndo();
    EXPECT_FALSE(ReadBlockUndoFromDisk(blockundo, CDiskBlockPos(), hashPrev));
    EXPECT_TRUE(blockundo.vtxundo.empty());
    // A well-formed position in a file that does not exist; reading must not create the file as a
    // side effect.
    EXPECT_FALSE(ReadBlockUndoFromDisk(blockundo, CDiskBlockPos(4, 8), hashPrev));
    EXPECT_FALSE(fs::exists(GetBlockFilePath(4, "rev")));
    CDiskBlockPos pos;
    EXPECT_FALSE(WriteBlockUndoToDisk(MakeBlockUndo(), pos, hashPrev));
}
