#include "chain/params/genesis.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/txdb.h"
#include "core/bignum.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "core/streams.h"
#include "core/util/logging.h"
#include "core/util/options.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The proof-of-work rule the node registers: the hash meets the compact
// target, which must be positive.
bool CheckWorkForTest(const uint256& hashWork, uint32_t nBits) {
    CBigNum bnTarget;
    bnTarget.FromCompactBits(nBits);
    return bnTarget > 0 && hashWork <= bnTarget.ToUint256();
}

// About every second hash meets it.
constexpr uint32_t EASY_BITS = 0x207fffff;
// Practically no hash meets it.
constexpr uint32_t HARD_BITS = 0x1d00ffff;

// A transaction spending an output of a made-up predecessor (or, for nSalt
// 0, a coinbase); fCoinStake makes it a coinstake.
CTransaction MakeTx(uint32_t nSalt, bool fCoinStake = false, size_t nScriptBytes = 25) {
    CTransaction tx;
    tx.nTime = 1500000000 + nSalt;
    const std::vector<unsigned char> vchData(nScriptBytes, static_cast<unsigned char>(nSalt));
    CScript script;
    script << vchData;
    if (nSalt == 0)
        tx.vin.emplace_back(COutPoint(), script);
    else
        tx.vin.emplace_back(COutPoint(DoubleSha256(&nSalt, sizeof(nSalt)), nSalt), script);
    if (fCoinStake) tx.vout.emplace_back(0, CScript());
    tx.vout.emplace_back(5000 + nSalt, script);
    tx.vout.emplace_back(7000 + nSalt, script);
    return tx;
}

// A proof-of-work block with nTx transactions whose nonce meets nBits when
// nBits is EASY_BITS.
CBlock MakeBlock(uint32_t nSalt, size_t nTx = 3, uint32_t nBits = EASY_BITS, uint32_t nTime = 1500000000) {
    CBlock block;
    block.hashPrevBlock = DoubleSha256(&nSalt, sizeof(nSalt));
    block.nTime = nTime;
    block.nBits = nBits;
    for (size_t i = 0; i < nTx; i++)
        block.vtx.push_back(MakeTx(i == 0 ? 0 : nSalt * 100 + static_cast<uint32_t>(i)));
    block.vtx[0].vin[0].scriptSig << static_cast<int64_t>(nSalt);
    block.vchBlockSig.assign(3, static_cast<unsigned char>(nSalt));
    block.hashMerkleRoot = block.ComputeMerkleTree();
    if (nBits == EASY_BITS)
        while (!CheckWorkForTest(block.GetWorkHash(), block.nBits))
            block.nNonce++;
    return block;
}

uint32_t DiskSize(const CBlock& block) {
    return static_cast<uint32_t>(SerializedSize(block, SERIALIZE_DISK, STREAM_VERSION));
}

std::vector<unsigned char> Serialized(const CBlock& block) {
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << block;
    return std::vector<unsigned char>(ss.begin(), ss.end());
}

std::vector<unsigned char> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path.string(), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PatchFile(const fs::path& path, uint64_t nOffset, const std::vector<unsigned char>& vchBytes) {
    std::FILE* file = std::fopen(path.string().c_str(), "rb+");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(0, std::fseek(file, static_cast<long>(nOffset), SEEK_SET));
    ASSERT_EQ(vchBytes.size(), std::fwrite(vchBytes.data(), 1, vchBytes.size(), file));
    std::fclose(file);
}

// The process's peak resident memory so far, in KiB.
long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::vector<unsigned char> LittleEndian32(uint32_t n) {
    return {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
            static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
}

class BlockFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        pathTemp = fs::temp_directory_path() / fs::unique_path("quorvelle-blockfiles-%%%%-%%%%");
        fs::create_directories(pathTemp);
        mapOptionValues["-datadir"] = pathTemp.string();
        ClearDataDirectoryCache();
        pblockTreeDB = std::make_unique<CBlockTreeDB>(1 << 20);
        nCurrentBlockFile = 0;
        infoCurrentBlockFile.SetNull();
        SetStoredBlockWorkCheck(CheckWorkForTest);
    }
    void TearDown() override {
        pblockTreeDB.reset();
        nCurrentBlockFile = 0;
        infoCurrentBlockFile.SetNull();
        SetStoredBlockWorkCheck(nullptr);
        ClearShutdownRequest();
        strWarningText = "";
        mapOptionValues.clear();
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        fs::remove_all(pathTemp, ec);
    }

    // Reserves room for block and writes it there, as block acceptance does.
    CDiskBlockPos Store(const CBlock& block, uint32_t nHeight) {
        CDiskBlockPos pos;
        EXPECT_TRUE(FindBlockPos(state, pos, DiskSize(block) + RECORD_HEADER_SIZE, nHeight, block.nTime));
        EXPECT_TRUE(WriteBlockToDisk(block, pos));
        return pos;
    }

    static int64_t FileSize(const fs::path& path) { return static_cast<int64_t>(fs::file_size(path)); }

    fs::path pathTemp;
    CValidationResult state;
};

} // namespace

TEST_F(BlockFilesTest, BlocksReadBackFromTheirRecords) {
    std::vector<CBlock> vBlocks;
    std::vector<CDiskBlockPos> vPos;
    for (uint32_t i = 1; i <= 4; i++) {
        vBlocks.push_back(MakeBlock(i, i));
        vPos.push_back(Store(vBlocks.back(), 10 + i));
    }

    // Records follow each other: message start, size, block.
    const std::vector<unsigned char> vchFile = ReadFileBytes(GetBlockFilePath(0, "blk"));
    uint32_t nExpectedPos = RECORD_HEADER_SIZE;
    for (size_t i = 0; i < vBlocks.size(); i++) {
        EXPECT_EQ(CDiskBlockPos(0, nExpectedPos), vPos[i]);
        const size_t nRecord = vPos[i].nPos - RECORD_HEADER_SIZE;
        EXPECT_TRUE(std::equal(pchNetMagic, pchNetMagic + 4, vchFile.begin() + nRecord));
        EXPECT_EQ(LittleEndian32(DiskSize(vBlocks[i])),
                  std::vector<unsigned char>(vchFile.begin() + nRecord + 4, vchFile.begin() + nRecord + 8));
        const std::vector<unsigned char> vchBlock = Serialized(vBlocks[i]);
        EXPECT_TRUE(std::equal(vchBlock.begin(), vchBlock.end(), vchFile.begin() + vPos[i].nPos));
        nExpectedPos += DiskSize(vBlocks[i]) + RECORD_HEADER_SIZE;
    }
    // The rest of the first chunk is pre-allocated.
    EXPECT_EQ(BLOCK_FILE_CHUNK, vchFile.size());

    for (size_t i = 0; i < vBlocks.size(); i++) {
        CBlock block;
        ASSERT_TRUE(ReadBlockFromDisk(block, vPos[i]));
        EXPECT_EQ(Serialized(vBlocks[i]), Serialized(block));
        EXPECT_EQ(vBlocks[i].GetHash(), block.GetHash());
    }

    EXPECT_EQ(4u, infoCurrentBlockFile.nBlocks);
    EXPECT_EQ(nExpectedPos - RECORD_HEADER_SIZE, infoCurrentBlockFile.nSize);
    EXPECT_EQ(11u, infoCurrentBlockFile.nHeightFirst);
    EXPECT_EQ(14u, infoCurrentBlockFile.nHeightLast);
    CBlockFileInfo infoStored;
    ASSERT_TRUE(pblockTreeDB->LoadFileInfo(0, infoStored));
    EXPECT_EQ(infoCurrentBlockFile, infoStored);
}

TEST_F(BlockFilesTest, GenesisBlockRoundTripsAndEntryHashIsChecked) {
    const CBlock genesis = CreateGenesisBlock(false);
    const CDiskBlockPos pos = Store(genesis, 0);

    CBlockIndexNode* pindex = InsertBlockIndex(genesis.GetHash());
    pindex->nFile = pos.nFile;
    pindex->nDataPos = pos.nPos;
    CBlock block;
    // Without the data bit the entry has no stored block.
    EXPECT_FALSE(ReadBlockFromDisk(block, pindex));
    pindex->nStatus |= STATUS_HAVE_DATA;
    ASSERT_TRUE(ReadBlockFromDisk(block, pindex));
    EXPECT_EQ(genesis.GetHash(), block.GetHash());

    // The same data under another entry's hash is refused.
    const CBlock other = MakeBlock(9);
    CBlockIndexNode* pindexOther = InsertBlockIndex(other.GetHash());
    pindexOther->nFile = pos.nFile;
    pindexOther->nDataPos = pos.nPos;
    pindexOther->nStatus |= STATUS_HAVE_DATA;
    EXPECT_FALSE(ReadBlockFromDisk(block, pindexOther));
    EXPECT_TRUE(block.vtx.empty());
    ClearLoadedBlockIndex();
}

TEST_F(BlockFilesTest, DamagedRecordsAreRefused) {
    const CBlock block1 = MakeBlock(1);
    const CBlock block2 = MakeBlock(2);
    const uint32_t nSize2 = DiskSize(block2);

    struct Case {
        const char* pszName;
        // Offset from the start of block 2's record and the bytes put there.
        uint32_t nOffset;
        std::vector<unsigned char> vchBytes;
        // Read from another position than the stored one.
        int nPosShift;
        bool fCutInData;
    };
    const std::vector<Case> vCases = {
        {"message start", 0, {static_cast<unsigned char>(pchNetMagic[0] ^ 0x01)}, 0, false},
        {"other network's message start", 0, {0xfc, 0xc1, 0xb7, 0xdc}, 0, false},
        {"size past the end of the file", 4, LittleEndian32(nSize2 + 1), 0, false},
        {"huge size", 4, LittleEndian32(0xffffffff), 0, false},
        {"size one short", 4, LittleEndian32(nSize2 - 1), 0, false},
        {"size zero", 4, LittleEndian32(0), 0, false},
        {"transaction count beyond the data", 8 + 80, {0xfe, 0xff, 0xff, 0xff, 0x7f}, 0, false},
        // Within the count limit: the reader must not size for it up front.
        {"largest transaction count", 8 + 80, {0xfe, 0x00, 0x00, 0x00, 0x02}, 0, false},
        {"position inside the data", 0, {}, 1, false},
        {"position before the data", 0, {}, -1, false},
        {"file cut inside the data", 0, {}, 0, true},
    };
    for (size_t i = 0; i < vCases.size(); i++) {
        const Case& c = vCases[i];
        SCOPED_TRACE(c.pszName);
        // A fresh file per case.
        nCurrentBlockFile = static_cast<int32_t>(i);
        infoCurrentBlockFile.SetNull();
        const CDiskBlockPos pos1 = Store(block1, 1);
        const CDiskBlockPos pos2 = Store(block2, 2);
        // Cut to the used size: block 2 ends the file.
        FlushBlockFile(true);
        const fs::path path = GetBlockFilePath(nCurrentBlockFile, "blk");
        ASSERT_EQ(static_cast<int64_t>(pos2.nPos + nSize2), FileSize(path));
        if (!c.vchBytes.empty()) PatchFile(path, pos2.nPos - RECORD_HEADER_SIZE + c.nOffset, c.vchBytes);
        if (c.fCutInData) fs::resize_file(path, pos2.nPos + nSize2 / 2);

        CBlock block = block1;
        EXPECT_FALSE(ReadBlockFromDisk(block, CDiskBlockPos(pos2.nFile, pos2.nPos + c.nPosShift)));
        EXPECT_TRUE(block.vtx.empty());
        // The neighbour is untouched and still reads.
        ASSERT_TRUE(ReadBlockFromDisk(block, pos1));
        EXPECT_EQ(block1.GetHash(), block.GetHash());
    }
    // A longer size field takes in bytes that are not the block's.
    nCurrentBlockFile = 100;
    infoCurrentBlockFile.SetNull();
    const CDiskBlockPos pos1 = Store(block1, 1);
    Store(block2, 2);
    PatchFile(GetBlockFilePath(nCurrentBlockFile, "blk"), pos1.nPos - 4,
              LittleEndian32(DiskSize(block1) + 1));
    CBlock block;
    EXPECT_FALSE(ReadBlockFromDisk(block, pos1));
}

TEST_F(BlockFilesTest, UnsetOrMissingPositionsReadNothing) {
    CBlock block = MakeBlock(1);
    EXPECT_FALSE(ReadBlockFromDisk(block, CDiskBlockPos()));
    EXPECT_TRUE(block.vtx.empty());
    // A file that does not exist is not created by a reader.
    EXPECT_FALSE(ReadBlockFromDisk(block, CDiskBlockPos(3, 8)));
    EXPECT_FALSE(fs::exists(GetBlockFilePath(3, "blk")));
    EXPECT_FALSE(ReadBlockFromDisk(block, CDiskBlockPos(0, 4)));
}

TEST_F(BlockFilesTest, EveryProofOfWorkBlockMustMeetItsTarget) {
    struct Case {
        const char* pszName;
        uint32_t nBits;
        uint32_t nTime;
        bool fCoinStake;
        bool fReadable;
    };
    const std::vector<Case> vCases = {
        {"work met", EASY_BITS, 1500000000, false, true},
        {"work missed", HARD_BITS, 1500000000, false, false},
        {"work missed, time of the old cut", HARD_BITS, 1414964233, false, false},
        {"work missed, older still", HARD_BITS, 1390280400, false, false},
        {"proof of stake", HARD_BITS, 1500000000, true, true},
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.pszName);
        CBlock block = MakeBlock(7, 1, c.nBits, c.nTime);
        if (c.fCoinStake) {
            block.vtx.push_back(MakeTx(70, true));
            block.hashMerkleRoot = block.ComputeMerkleTree();
            ASSERT_TRUE(block.IsProofOfStakeBlock());
        }
        const CDiskBlockPos pos = Store(block, 1);
        CBlock blockRead;
        EXPECT_EQ(c.fReadable, ReadBlockFromDisk(blockRead, pos));
        if (c.fReadable)
            EXPECT_EQ(block.GetHash(), blockRead.GetHash());
        else
            EXPECT_TRUE(blockRead.vtx.empty());
    }

    // Without a registered work test no proof-of-work block is trusted.
    const CBlock block = MakeBlock(8);
    const CDiskBlockPos pos = Store(block, 2);
    SetStoredBlockWorkCheck(nullptr);
    CBlock blockRead;
    EXPECT_FALSE(ReadBlockFromDisk(blockRead, pos));
}

TEST_F(BlockFilesTest, RecordEndingAtTheLimitStaysOneByteMoreStartsANewFile) {
    // Pretend the file is almost full; the files stay sparse.
    const uint32_t nLimitEnd = BLOCK_FILE_SIZE_LIMIT - 1;
    infoCurrentBlockFile.nSize = nLimitEnd - 1000;
    infoCurrentBlockFile.nBlocks = 1;

    CDiskBlockPos pos;
    ASSERT_TRUE(FindBlockPos(state, pos, 1000, 5, 1500000000));
    EXPECT_EQ(CDiskBlockPos(0, nLimitEnd - 1000), pos);
    EXPECT_EQ(nLimitEnd, infoCurrentBlockFile.nSize);
    EXPECT_EQ(0, nCurrentBlockFile);

    ASSERT_TRUE(FindBlockPos(state, pos, 1, 6, 1500000100));
    EXPECT_EQ(CDiskBlockPos(1, 0), pos);
    EXPECT_EQ(1, nCurrentBlockFile);
    EXPECT_EQ(1u, infoCurrentBlockFile.nBlocks);
    EXPECT_EQ(1u, infoCurrentBlockFile.nSize);
    EXPECT_EQ(6u, infoCurrentBlockFile.nHeightFirst);
    EXPECT_EQ(6u, infoCurrentBlockFile.nHeightLast);
    EXPECT_EQ(1500000100u, infoCurrentBlockFile.nTimeFirst);
    EXPECT_EQ(1500000100u, infoCurrentBlockFile.nTimeLast);

    // The file left was cut to its used size and its statistics kept.
    EXPECT_EQ(nLimitEnd, FileSize(GetBlockFilePath(0, "blk")));
    CBlockFileInfo info0;
    ASSERT_TRUE(pblockTreeDB->LoadFileInfo(0, info0));
    EXPECT_EQ(2u, info0.nBlocks);
    EXPECT_EQ(nLimitEnd, info0.nSize);
    int32_t nLastFile = -1;
    ASSERT_TRUE(pblockTreeDB->LoadLastFile(nLastFile));
    EXPECT_EQ(1, nLastFile);
    EXPECT_EQ(BLOCK_FILE_CHUNK, FileSize(GetBlockFilePath(1, "blk")));

    // A record that fits in no file is refused instead of moving on forever.
    EXPECT_FALSE(FindBlockPos(state, pos, BLOCK_FILE_SIZE_LIMIT, 7, 1500000200));
    EXPECT_EQ(1, nCurrentBlockFile);
}

TEST_F(BlockFilesTest, ChunksGrowFilesAndNeverShrinkThem) {
    // Block file: a record reaching into the second chunk grows it to 32 MiB.
    infoCurrentBlockFile.nSize = BLOCK_FILE_CHUNK - 100;
    CDiskBlockPos pos;
    ASSERT_TRUE(FindBlockPos(state, pos, 200, 1, 1500000000));
    EXPECT_EQ(2 * static_cast<int64_t>(BLOCK_FILE_CHUNK), FileSize(GetBlockFilePath(0, "blk")));
    // A record inside an allocated chunk leaves the file as it is.
    ASSERT_TRUE(FindBlockPos(state, pos, 200, 2, 1500000000));
    EXPECT_EQ(2 * static_cast<int64_t>(BLOCK_FILE_CHUNK), FileSize(GetBlockFilePath(0, "blk")));

    // A file longer than the statistics say (records written after the last
    // stored statistics) keeps its tail when a chunk is added below its end.
    infoCurrentBlockFile.nSize = 2 * BLOCK_FILE_CHUNK - 100;
    fs::resize_file(GetBlockFilePath(0, "blk"), 5 * static_cast<uintmax_t>(BLOCK_FILE_CHUNK));
    ASSERT_TRUE(FindBlockPos(state, pos, 200, 3, 1500000000));
    EXPECT_EQ(5 * static_cast<int64_t>(BLOCK_FILE_CHUNK), FileSize(GetBlockFilePath(0, "blk")));

    // Undo file: 1 MiB chunks.
    CDiskBlockPos posUndo;
    ASSERT_TRUE(FindUndoPos(state, 0, posUndo, 100));
    EXPECT_EQ(CDiskBlockPos(0, 0), posUndo);
    EXPECT_EQ(static_cast<int64_t>(UNDO_FILE_CHUNK), FileSize(GetBlockFilePath(0, "rev")));
    ASSERT_TRUE(FindUndoPos(state, 0, posUndo, UNDO_FILE_CHUNK));
    EXPECT_EQ(CDiskBlockPos(0, 100), posUndo);
    EXPECT_EQ(2 * static_cast<int64_t>(UNDO_FILE_CHUNK), FileSize(GetBlockFilePath(0, "rev")));
    EXPECT_EQ(UNDO_FILE_CHUNK + 100, infoCurrentBlockFile.nUndoSize);

    // Finalizing cuts both files to their used sizes.
    infoCurrentBlockFile.nSize = 2 * BLOCK_FILE_CHUNK + 100;
    FlushBlockFile(true);
    EXPECT_EQ(2 * static_cast<int64_t>(BLOCK_FILE_CHUNK) + 100, FileSize(GetBlockFilePath(0, "blk")));
    EXPECT_EQ(static_cast<int64_t>(UNDO_FILE_CHUNK) + 100, FileSize(GetBlockFilePath(0, "rev")));
}

TEST_F(BlockFilesTest, KnownBlocksCountWhereTheyLie) {
    // File 2 is known with 700 bytes used; a known block further on (as when
    // earlier blocks of the file were skipped on import) moves the used end
    // past it, so the next new block cannot overwrite it.
    CBlockFileInfo info2;
    info2.nSize = 700;
    info2.AddBlock(41, 1450000000);
    ASSERT_TRUE(pblockTreeDB->StoreFileInfo(2, info2));

    CDiskBlockPos pos(2, 5008);
    ASSERT_TRUE(FindBlockPos(state, pos, 1008, 40, 1500000000, true));
    EXPECT_EQ(CDiskBlockPos(2, 5008), pos);
    EXPECT_EQ(2, nCurrentBlockFile);
    EXPECT_EQ(6008u, infoCurrentBlockFile.nSize);
    EXPECT_EQ(2u, infoCurrentBlockFile.nBlocks);
    EXPECT_EQ(40u, infoCurrentBlockFile.nHeightFirst);
    EXPECT_EQ(41u, infoCurrentBlockFile.nHeightLast);
    int32_t nLastFile = -1;
    ASSERT_TRUE(pblockTreeDB->LoadLastFile(nLastFile));
    EXPECT_EQ(2, nLastFile);
    // Known blocks are not pre-allocated for.
    EXPECT_FALSE(fs::exists(GetBlockFilePath(2, "blk")));

    // A known block before the used end leaves it there.
    pos = CDiskBlockPos(2, 108);
    ASSERT_TRUE(FindBlockPos(state, pos, 508, 39, 1400000000, true));
    EXPECT_EQ(6008u, infoCurrentBlockFile.nSize);
    EXPECT_EQ(39u, infoCurrentBlockFile.nHeightFirst);
    EXPECT_EQ(41u, infoCurrentBlockFile.nHeightLast);
    EXPECT_EQ(1400000000u, infoCurrentBlockFile.nTimeFirst);
    EXPECT_EQ(1500000000u, infoCurrentBlockFile.nTimeLast);

    CDiskBlockPos posNew;
    ASSERT_TRUE(FindBlockPos(state, posNew, 100, 41, 1500000000));
    EXPECT_EQ(CDiskBlockPos(2, 6008), posNew);
}

TEST_F(BlockFilesTest, UndoPositionsOfOtherFilesComeFromTheirStatistics) {
    CBlockFileInfo info0;
    info0.nUndoSize = 300;
    ASSERT_TRUE(pblockTreeDB->StoreFileInfo(0, info0));
    nCurrentBlockFile = 1;

    CDiskBlockPos pos;
    ASSERT_TRUE(FindUndoPos(state, 0, pos, 40));
    EXPECT_EQ(CDiskBlockPos(0, 300), pos);
    ASSERT_TRUE(pblockTreeDB->LoadFileInfo(0, info0));
    EXPECT_EQ(340u, info0.nUndoSize);
    EXPECT_EQ(0u, infoCurrentBlockFile.nUndoSize);

    // A file without statistics is a fatal error.
    EXPECT_FALSE(FindUndoPos(state, 5, pos, 40));
    EXPECT_TRUE(IsShutdownRequested());
    EXPECT_EQ("Failed to read block info", strWarningText.Get());
    EXPECT_TRUE(state.IsError());
}

TEST_F(BlockFilesTest, SizeFieldOverASparseTailIsRefusedWithoutReadingIt) {
    // A size field of almost 4 GiB over a file that really is that long (a
    // sparse tail): the reader parses the block it finds and stops there
    // instead of taking in the whole announced size.
    const CBlock block = MakeBlock(1);
    const CDiskBlockPos pos = Store(block, 1);
    const fs::path path = GetBlockFilePath(0, "blk");
    const uint32_t nHuge = 0xfffff000;
    PatchFile(path, pos.nPos - 4, LittleEndian32(nHuge));
    fs::resize_file(path, static_cast<uintmax_t>(pos.nPos) + nHuge);
    CBlock blockRead;
    const long nPeakBefore = PeakResidentKiB();
    EXPECT_FALSE(ReadBlockFromDisk(blockRead, pos));
    EXPECT_TRUE(blockRead.vtx.empty());
    // Nothing near the announced size was ever held in memory.
    EXPECT_LT(PeakResidentKiB() - nPeakBefore, 64 * 1024);
}

TEST_F(BlockFilesTest, WritesThatDoNotReachTheDiskFail) {
    // The block file lies on a full device: a small record fails when it is
    // flushed, a large one already inside the stream.
    fs::create_directories(pathTemp / "blocks");
    fs::create_symlink("/dev/full", GetBlockFilePath(0, "blk"));
    CDiskBlockPos pos(0, 0);
    EXPECT_FALSE(WriteBlockToDisk(MakeBlock(1), pos));
    CBlock blockLarge = MakeBlock(2, 1, HARD_BITS);
    blockLarge.vtx[0].vout[0].scriptPubKey = CScript() << std::vector<unsigned char>(100000, 1);
    pos = CDiskBlockPos(0, 0);
    EXPECT_THROW(WriteBlockToDisk(blockLarge, pos), stream_failure);
}

TEST_F(BlockFilesTest, FatalFailuresGiveTheResultTheErrorMode) {
    // A volume that cannot be queried counts as full.
    mapOptionValues["-datadir"] = (pathTemp / "gone").string();
    ClearDataDirectoryCache();
    CDiskBlockPos pos;
    EXPECT_FALSE(FindBlockPos(state, pos, 1000, 1, 1500000000));
    EXPECT_TRUE(state.IsError());
    EXPECT_TRUE(IsShutdownRequested());
    EXPECT_EQ("Error: Disk space is low!", strWarningText.Get());

    // The same for an undo record that needs a new chunk.
    CValidationResult stateUndo;
    EXPECT_FALSE(FindUndoPos(stateUndo, 0, pos, 100));
    EXPECT_TRUE(stateUndo.IsError());

    // Requests no file can serve are refused without stopping the node.
    ClearShutdownRequest();
    CValidationResult stateRefused;
    EXPECT_FALSE(FindBlockPos(stateRefused, pos, BLOCK_FILE_SIZE_LIMIT, 1, 1500000000));
    CDiskBlockPos posUnset;
    EXPECT_FALSE(FindBlockPos(stateRefused, posUnset, 1000, 1, 1500000000, true));
    infoCurrentBlockFile.nUndoSize = 0xffffff00;
    EXPECT_FALSE(FindUndoPos(stateRefused, 0, pos, 0x100 + 1));
    EXPECT_EQ(0xffffff00, infoCurrentBlockFile.nUndoSize);
    EXPECT_TRUE(stateRefused.IsValid());
    EXPECT_FALSE(IsShutdownRequested());
}

TEST_F(BlockFilesTest, FreeSpaceMustCoverTheReserveAndTheWrite) {
    const int64_t nReserve = static_cast<int64_t>(DISK_SPACE_RESERVE);
    struct Case {
        int64_t nFree;
        uint64_t nAdd;
        bool fEnough;
    };
    const std::vector<Case> vCases = {
        {nReserve + 1000, 1000, true},
        {nReserve + 999, 1000, false},
        {nReserve, 0, true},
        {nReserve - 1, 0, false},
        {-1, 0, false},
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<uint64_t>::max(), false},
    };
    for (const Case& c : vCases)
        EXPECT_EQ(c.fEnough, HasSpaceFor(c.nFree, c.nAdd)) << c.nFree << " free, " << c.nAdd << " to add";

    EXPECT_TRUE(EnsureDiskSpace(0));
    EXPECT_FALSE(IsShutdownRequested());
    EXPECT_FALSE(EnsureDiskSpace(uint64_t(1) << 62));
    EXPECT_TRUE(IsShutdownRequested());
    EXPECT_EQ("Error: Disk space is low!", strWarningText.Get());
}

TEST_F(BlockFilesTest, FilesAreNamedAndOpenedInTheBlocksFolder) {
    EXPECT_EQ(pathTemp / "blocks" / "blk00007.dat", GetBlockFilePath(7, "blk"));
    EXPECT_EQ(pathTemp / "blocks" / "rev12345.dat", GetBlockFilePath(12345, "rev"));

    EXPECT_EQ(nullptr, OpenBlockFile(CDiskBlockPos()));
    EXPECT_EQ(nullptr, OpenBlockFile(CDiskBlockPos(-2, 0)));
    // Read-only opens create the folder but not the file.
    EXPECT_EQ(nullptr, OpenUndoFile(CDiskBlockPos(0, 0), true));
    EXPECT_TRUE(fs::is_directory(pathTemp / "blocks"));
    EXPECT_FALSE(fs::exists(GetBlockFilePath(0, "rev")));

    std::FILE* file = OpenUndoFile(CDiskBlockPos(0, 0));
    ASSERT_NE(nullptr, file);
    std::fputs("0123456789", file);
    std::fclose(file);
    file = OpenUndoFile(CDiskBlockPos(0, 4), true);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ('4', std::fgetc(file));
    std::fclose(file);
}

TEST(BlockFileInfoTest, AddBlockWidensTheRangesFromTheFirstBlock) {
    CBlockFileInfo info;
    info.AddBlock(50, 2000);
    EXPECT_EQ(1u, info.nBlocks);
    EXPECT_EQ(50u, info.nHeightFirst);
    EXPECT_EQ(50u, info.nHeightLast);
    EXPECT_EQ(2000u, info.nTimeFirst);
    EXPECT_EQ(2000u, info.nTimeLast);
    info.AddBlock(40, 3000);
    info.AddBlock(60, 1000);
    EXPECT_EQ(3u, info.nBlocks);
    EXPECT_EQ(40u, info.nHeightFirst);
    EXPECT_EQ(60u, info.nHeightLast);
    EXPECT_EQ(1000u, info.nTimeFirst);
    EXPECT_EQ(3000u, info.nTimeLast);

    info.nSize = 1234;
    info.nTimeFirst = 1390280400;
    info.nTimeLast = 1414964233;
    EXPECT_EQ("CBlockFileInfo(blocks=3, size=1234, heights=40...60, time=2014-01-21...2014-11-02)",
              info.ToString());
}

TEST(BlockFileInfoTest, StoredFormIsBase128Fields) {
    CBlockFileInfo info;
    info.nBlocks = 1;
    info.nSize = 128;
    info.nUndoSize = 0;
    info.nHeightFirst = 2;
    info.nHeightLast = 3;
    info.nTimeFirst = 4;
    info.nTimeLast = 0x100000000ULL;
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << info;
    const std::vector<unsigned char> vchExpected = {0x01, 0x80, 0x00, 0x00, 0x02, 0x03,
                                                    0x04, 0x8e, 0xfe, 0xfe, 0xff, 0x00};
    EXPECT_EQ(vchExpected, std::vector<unsigned char>(ss.begin(), ss.end()));
    CBlockFileInfo infoRead;
    ss >> infoRead;
    EXPECT_EQ(info, infoRead);

    CTxDiskPos pos(CDiskBlockPos(3, 200), 81);
    CDataStream ssPos(SERIALIZE_DISK, STREAM_VERSION);
    ssPos << pos;
    EXPECT_EQ((std::vector<unsigned char>{0x03, 0x80, 0x48, 0x51}),
              std::vector<unsigned char>(ssPos.begin(), ssPos.end()));
    CTxDiskPos posRead;
    ssPos >> posRead;
    EXPECT_EQ(pos, posRead);
}
