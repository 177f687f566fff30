/*
 * Keeps blocks and their undo data in numbered files and hands out space in them. A record is a
 * message start, a four-byte size and the payload; FindBlockPos or FindUndoPos reserves its bytes,
 * and WriteBlockToDisk then fills in a block. A reserved position points at the record header,
 * while the position kept after writing points at the payload, and the readers step back from
 * there. The usage figures of the current file live in memory under cs_LastBlockFile and are saved
 * through pblockTreeDB after each reservation.
 */
#include "chain/blockfiles.h"

#include "chain/blockindex.h"
#include "chain/syncstate.h"
#include "chain/txdb.h"
#include "core/protocol.h"
#include "core/streams.h"
#include "core/uisignals.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/text.h"
#include "platform/files.h"
#include "platform/filespace.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>

// Guards the two variables below. It has to be recursive because FindBlockPos calls
// FlushBlockFile, which takes it again.
CRecursiveMutex cs_LastBlockFile;
int32_t nCurrentBlockFile = 0;
// Working copy of the record for nCurrentBlockFile. The two have to change together, or one file's
// sizes would be saved under another's number.
CBlockFileInfo infoCurrentBlockFile;

namespace {
// While this is null, ReadBlockFromDisk refuses proof-of-work blocks.
StoredBlockWorkCheck fnStoredBlockWorkCheck = nullptr;
} // namespace

void SetStoredBlockWorkCheck(StoredBlockWorkCheck fnCheck) {
    fnStoredBlockWorkCheck = fnCheck;
}

namespace {

// Rounds up: with chunks of 100, 250 bytes need (250 + 99) / 100 = 3 chunks, 300 also need 3, and
// 0 need none.
uint32_t ChunksFor(uint64_t nBytes, uint32_t nChunkSize) {
    return static_cast<uint32_t>((nBytes + nChunkSize - 1) / nChunkSize);
}

// Grows the file of pos (prefix "blk" or "rev") from pos.nPos to the end of
// its last chunk when the reserved bytes reach into a new chunk.
bool PreallocateChunks(const CDiskBlockPos& pos, uint64_t nNewEnd, uint32_t nChunkSize,
                       const char* pszPrefix) {
    // With chunks of 100, going from 150 to 180 stays within 2 chunks and does nothing. Going from
    // 150 to 230 needs a third, so the file grows from 150 to 300 and 150 free bytes are asked
    // for.
    const uint32_t nOldChunks = ChunksFor(pos.nPos, nChunkSize);
    const uint32_t nNewChunks = ChunksFor(nNewEnd, nChunkSize);
    if (nNewChunks <= nOldChunks) return true;
    const uint64_t nChunkEnd = static_cast<uint64_t>(nNewChunks) * nChunkSize;
    if (!EnsureDiskSpace(nChunkEnd - pos.nPos)) return false;
    // A file that cannot be opened is not an error here, since preallocation only prepares the
    // ground; the later write reports its own failure.
    CBlockFileHandle file(OpenDiskFile(pos, pszPrefix, false));
    if (file) {
        DebugLogPrintf("Pre-allocating up to position 0x%llx in %s%05u.dat\n",
                       static_cast<unsigned long long>(nChunkEnd), pszPrefix,
                       static_cast<unsigned int>(pos.nFile));
        // Only ever grows the file, so a record already past pos survives.
        platform::PreallocateFileRange(file.get(), pos.nPos, static_cast<int64_t>(nChunkEnd - pos.nPos));
    }
    return true;
}

bool LoadFileInfo(int32_t nFile, CBlockFileInfo& info) {
    return pblockTreeDB && pblockTreeDB->LoadFileInfo(nFile, info);
}

bool StoreFileInfo(int32_t nFile, const CBlockFileInfo& info) {
    return pblockTreeDB && pblockTreeDB->StoreFileInfo(nFile, info);
}

} // namespace

std::string CDiskBlockPos::ToString() const {
    return FormatString("CDiskBlockPos(nFile=%i, nPos=%u)", nFile, nPos);
}

void CBlockFileInfo::AddBlock(uint32_t nHeight, uint64_t nTime) {
    // The zero count marks the first block, which has to set the lower bounds itself, as no real
    // height is below a cleared 0. Blocks may come out of order: heights 500 and then 480 give a
    // range of 480 to 500. The count is raised only after both tests.
    if (nBlocks == 0 || nHeightFirst > nHeight) nHeightFirst = nHeight;
    if (nBlocks == 0 || nTimeFirst > nTime) nTimeFirst = nTime;
    nBlocks++;
    if (nHeight > nHeightLast) nHeightLast = nHeight;
    if (nTime > nTimeLast) nTimeLast = nTime;
}

std::string CBlockFileInfo::ToString() const {
    return FormatString("CBlockFileInfo(blocks=%u, size=%u, heights=%u...%u, time=%s...%s)", nBlocks, nSize,
                        nHeightFirst, nHeightLast,
                        FormatDateTime("%Y-%m-%d", static_cast<int64_t>(nTimeFirst)).c_str(),
                        FormatDateTime("%Y-%m-%d", static_cast<int64_t>(nTimeLast)).c_str());
}

// File 7 with prefix "blk" becomes blocks/blk00007.dat under the data directory.
boost::filesystem::path GetBlockFilePath(int32_t nFile, const char* pszPrefix) {
    return GetDataDirectory() / "blocks" /
           FormatString("%s%05u.dat", pszPrefix, static_cast<unsigned int>(nFile));
}

// Returns an open file placed at pos, which the caller has to close, or null on failure. fReadOnly
// only keeps a missing file from being created; the file is opened for update either way.
std::FILE* OpenDiskFile(const CDiskBlockPos& pos, const char* pszPrefix, bool fReadOnly) {
    if (pos.IsNull() || pos.nFile < 0) return nullptr;
    boost::filesystem::path path;
    try {
        path = GetBlockFilePath(pos.nFile, pszPrefix);
    } catch (const std::exception& e) {
        DebugLogPrintf("Unable to open file %s%05u.dat: %s\n", pszPrefix,
                       static_cast<unsigned int>(pos.nFile), e.what());
        return nullptr;
    }
    boost::system::error_code ec;
    boost::filesystem::create_directories(path.parent_path(), ec);
    // This mode keeps the contents and fails on a missing file. The creating mode below empties
    // what it opens, so it may only come second.
    std::FILE* file = std::fopen(path.string().c_str(), "rb+");
    if (!file && !fReadOnly) file = std::fopen(path.string().c_str(), "wb+");
    if (!file) {
        DebugLogPrintf("Unable to open file %s\n", path.string().c_str());
        return nullptr;
    }
    if (pos.nPos != 0 && std::fseek(file, static_cast<long>(pos.nPos), SEEK_SET) != 0) {
        DebugLogPrintf("Unable to seek to position %u of %s\n", pos.nPos, path.string().c_str());
        std::fclose(file);
        return nullptr;
    }
    return file;
}

std::FILE* OpenRecordForRead(const CDiskBlockPos& pos, const char* pszPrefix) {
    // A position below the header size cannot be a payload, and the unsigned subtraction below
    // would wrap around.
    if (pos.IsNull() || pos.nPos < RECORD_HEADER_SIZE) return nullptr;
    return OpenDiskFile(CDiskBlockPos(pos.nFile, pos.nPos - RECORD_HEADER_SIZE), pszPrefix, true);
}

// Leaves the file at the first payload byte. nTrailer counts the bytes that have to follow the
// payload. The size is tested against the real file length before it is handed back for use, so a
// damaged header cannot make the caller allocate a huge buffer.
bool ReadRecordHeader(std::FILE* file, const CDiskBlockPos& pos, uint32_t nTrailer, const char* pszWhere,
                      uint32_t& nSize) {
    const int64_t nFileSize = platform::GetOpenFileSize(file);
    if (nFileSize < 0) return LogError("%s : cannot size file", pszWhere);
    unsigned char header[RECORD_HEADER_SIZE];
    if (std::fread(header, 1, sizeof(header), file) != sizeof(header))
        return LogError("%s : record header unreadable", pszWhere);
    if (std::memcmp(header, pchNetMagic, MESSAGE_START_SIZE) != 0)
        return LogError("%s : bad message start", pszWhere);
    // The size is stored lowest byte first: hex bytes 10 02 00 00 give 16 + 512 = 528.
    nSize = static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
            static_cast<uint32_t>(header[6]) << 16 | static_cast<uint32_t>(header[7]) << 24;
    // Summed in 64 bits so that a size near the 32-bit maximum cannot wrap and pass.
    if (static_cast<uint64_t>(pos.nPos) + nSize + nTrailer > static_cast<uint64_t>(nFileSize))
        return LogError("%s : record size %u runs past the end of the file", pszWhere, nSize);
    return true;
}

std::FILE* OpenBlockFile(const CDiskBlockPos& pos, bool fReadOnly) {
    return OpenDiskFile(pos, "blk", fReadOnly);
}

std::FILE* OpenUndoFile(const CDiskBlockPos& pos, bool fReadOnly) {
    return OpenDiskFile(pos, "rev", fReadOnly);
}

// Commits the current block and undo files to disk. With fFinalize it first cuts off the
// preallocated tail, using the in-memory sizes, so it has to run before nCurrentBlockFile moves
// on.
void FlushBlockFile(bool fFinalize) {
    LOCK(cs_LastBlockFile);
    const CDiskBlockPos posOld(nCurrentBlockFile, 0);
    if (CBlockFileHandle file{OpenBlockFile(posOld)}) {
        if (fFinalize) platform::TruncateFile(file.get(), infoCurrentBlockFile.nSize);
        platform::CommitFile(file.get());
    }
    if (CBlockFileHandle file{OpenUndoFile(posOld)}) {
        if (fFinalize) platform::TruncateFile(file.get(), infoCurrentBlockFile.nUndoSize);
        platform::CommitFile(file.get());
    }
}

bool HasSpaceFor(int64_t nFreeBytes, uint64_t nAdditionalBytes) {
    // A negative figure means the free space is unknown and counts as none. Testing against the
    // reserve first keeps the subtraction below from wrapping: with a reserve of 50 and 120 free,
    // up to 70 bytes fit.
    if (nFreeBytes < 0 || static_cast<uint64_t>(nFreeBytes) < DISK_SPACE_RESERVE) return false;
    return static_cast<uint64_t>(nFreeBytes) - DISK_SPACE_RESERVE >= nAdditionalBytes;
}

bool EnsureDiskSpace(uint64_t nAdditionalBytes) {
    // Stays at -1 if the query throws, so a failed query ends in the same fatal error as a full
    // disk.
    int64_t nFreeBytes = -1;
    try {
        const std::string strDataDir = GetDataDirectory().string();
        nFreeBytes = platform::GetAvailableDiskSpace(strDataDir);
        if (nFreeBytes < 0)
            DebugLogPrintf("EnsureDiskSpace() : cannot query the free space of %s\n", strDataDir.c_str());
    } catch (const std::exception& e) {
        DebugLogPrintf("EnsureDiskSpace() : %s\n", e.what());
    }
    if (!HasSpaceFor(nFreeBytes, nAdditionalBytes))
        return AbortOnFatalError(TranslateText("Error: Disk space is low!"));
    return true;
}

// Reserves nAddSize bytes, header included, or with fKnown only accounts for a record that is
// already there. In the first case pos is output and points at the header; in the second it is
// input and points at the payload.
bool FindBlockPos(CDiskBlockPos& pos, uint32_t nAddSize, uint32_t nHeight, uint64_t nTime, bool fKnown) {
    LOCK(cs_LastBlockFile);
    bool fUpdatedLast = false;
    if (fKnown) {
        if (nCurrentBlockFile != pos.nFile) {
            nCurrentBlockFile = pos.nFile;
            infoCurrentBlockFile.SetNull();
            // The result is ignored on purpose of the cleared record: a file without saved figures
            // simply starts from empty ones.
            LoadFileInfo(nCurrentBlockFile, infoCurrentBlockFile);
            fUpdatedLast = true;
        }
        // The used size reaches at least to this record's end. Adding the
        // size alone would fall short when blocks of the file were skipped
        // (duplicates, orphans dropped on import), and the next new block
        // would then overwrite a stored one.
        const uint64_t nRecordEnd =
            std::max<uint64_t>(static_cast<uint64_t>(pos.nPos) + nAddSize, RECORD_HEADER_SIZE) -
            RECORD_HEADER_SIZE;
        // nAddSize includes the header, but a known position lies behind it, so one header is
        // taken off. With an 8-byte header, a 500-byte block at 1008 ends at 1008 + 508 - 8 =
        // 1508. The used size is only raised, so an earlier record in the file cannot shrink it.
        infoCurrentBlockFile.nSize = static_cast<uint32_t>(
            std::min<uint64_t>(std::max<uint64_t>(infoCurrentBlockFile.nSize, nRecordEnd),
                               std::numeric_limits<uint32_t>::max()));
    } else {
        // A record that fits in no file would move on forever.
        if (nAddSize > BLOCK_FILE_SIZE_LIMIT - 1)
            return LogError("FindBlockPos() : a record of %u bytes does not fit in a block file", nAddSize);
        // A loop, because the next file may already have saved figures and be too full as well.
        while (static_cast<uint64_t>(infoCurrentBlockFile.nSize) + nAddSize > BLOCK_FILE_SIZE_LIMIT - 1) {
            DebugLogPrintf("Leaving block file %i: %s\n", nCurrentBlockFile,
                           infoCurrentBlockFile.ToString().c_str());
            FlushBlockFile(true);
            nCurrentBlockFile++;
            infoCurrentBlockFile.SetNull();
            LoadFileInfo(nCurrentBlockFile, infoCurrentBlockFile);
            fUpdatedLast = true;
        }
        pos.nFile = nCurrentBlockFile;
        pos.nPos = infoCurrentBlockFile.nSize;
        infoCurrentBlockFile.nSize += nAddSize;
    }
    infoCurrentBlockFile.AddBlock(nHeight, nTime);

    // A known record already occupies its bytes, so only new ones need the file to grow.
    if (!fKnown && !PreallocateChunks(pos, infoCurrentBlockFile.nSize, BLOCK_FILE_CHUNK, "blk")) return false;

    if (!StoreFileInfo(nCurrentBlockFile, infoCurrentBlockFile))
        return AbortOnFatalError(TranslateText("Failed to write file info"));
    // Saved after the file's own figures, so the last file number does not point at a file without
    // a record.
    if (fUpdatedLast && pblockTreeDB) pblockTreeDB->StoreLastFile(nCurrentBlockFile);
    return true;
}

// Undo data goes into the "rev" file with the same number as the block's file, which need not be
// the current one.
bool FindUndoPos(int32_t nFile, CDiskBlockPos& pos, uint32_t nAddSize) {
    pos.nFile = nFile;
    LOCK(cs_LastBlockFile);
    uint64_t nNewSize = 0;
    // The current file's figures have to be changed in memory. Updating only the saved copy would
    // be undone by the next save of infoCurrentBlockFile, and later undo data would overwrite this
    // record.
    if (nFile == nCurrentBlockFile) {
        pos.nPos = infoCurrentBlockFile.nUndoSize;
        infoCurrentBlockFile.nUndoSize += nAddSize;
        nNewSize = infoCurrentBlockFile.nUndoSize;
        if (!StoreFileInfo(nCurrentBlockFile, infoCurrentBlockFile))
            return AbortOnFatalError(TranslateText("Failed to write block info"));
    } else {
        CBlockFileInfo info;
        if (!LoadFileInfo(nFile, info)) return AbortOnFatalError(TranslateText("Failed to read block info"));
        pos.nPos = info.nUndoSize;
        info.nUndoSize += nAddSize;
        nNewSize = info.nUndoSize;
        if (!StoreFileInfo(nFile, info))
            return AbortOnFatalError(TranslateText("Failed to write block info"));
    }
    return PreallocateChunks(pos, nNewSize, UNDO_FILE_CHUNK, "rev");
}

// Takes the reserved header position in pos and replaces it with the payload position, which is
// the one to keep in the index. With an 8-byte header, 1000 becomes 1008.
bool WriteBlockToDisk(const CBlock& block, CDiskBlockPos& pos) {
    CAutoFile fileout(OpenBlockFile(pos), SERIALIZE_DISK, STREAM_VERSION);
    if (fileout.IsNull()) return LogError("CBlock::WriteToDisk() : OpenBlockFile failed");

    const uint32_t nSize =
        static_cast<uint32_t>(SerializedSize(block, fileout.GetType(), fileout.GetVersion()));
    fileout.write(reinterpret_cast<const char*>(pchNetMagic), MESSAGE_START_SIZE);
    fileout << nSize;

    const long nDataPos = std::ftell(fileout.Get());
    if (nDataPos < 0 || static_cast<unsigned long>(nDataPos) > std::numeric_limits<uint32_t>::max())
        return LogError("CBlock::WriteToDisk() : ftell failed");
    pos.nPos = static_cast<uint32_t>(nDataPos);

    fileout << block;
    std::fflush(fileout.Get());
    // Outside the initial sync each block is committed at once. During it that would cost too
    // much, so the commit is left to FlushBlockFile.
    if (!IsInitialBlockSync()) platform::CommitFile(fileout.Get());
    return true;
}

// Every failure leaves the block empty, so a caller cannot go on with half-read data.
bool ReadBlockFromDisk(CBlock& block, const CDiskBlockPos& pos) {
    static const char* const pszWhere = "CBlock::ReadFromDisk()";
    block.SetNull();

    CBlockFileHandle file(OpenRecordForRead(pos, "blk"));
    if (!file) return LogError("CBlock::ReadFromDisk() : OpenBlockFile failed");

    try {
        uint32_t nSize = 0;
        if (!ReadRecordHeader(file.get(), pos, 0, pszWhere, nSize)) return false;
        CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
        ss.resize(nSize);
        if (nSize != 0 && std::fread(ss.data(), 1, nSize, file.get()) != nSize)
            throw std::runtime_error("short read");
        ss >> block;
        // Bytes left over mean that the stored size and the block disagree, even though the block
        // itself could be parsed.
        if (!ss.empty()) {
            block.SetNull();
            return LogError("%s : record size %u does not match the block", pszWhere, nSize);
        }
    } catch (const std::exception&) {
        block.SetNull();
        return LogError("%s() : deserialize or I/O error", "bool CBlock::ReadFromDisk(const CDiskBlockPos&)");
    }

    // Every proof-of-work block, whatever its time: a stored block claims the
    // work its header shows.
    if (!block.IsProofOfStakeBlock() &&
        (!fnStoredBlockWorkCheck || !fnStoredBlockWorkCheck(block.GetWorkHash(), block.nBits))) {
        block.SetNull();
        return LogError("CBlock::ReadFromDisk() : errors in block header");
    }
    return true;
}

bool ReadBlockFromDisk(CBlock& block, const CBlockIndexNode* pindex) {
    if (!ReadBlockFromDisk(block, pindex->GetBlockPos())) return false;
    // A wrong position could still lead to a well-formed block, so the hash has to match the index
    // entry too.
    if (block.GetHash() != pindex->GetBlockHash()) {
        block.SetNull();
        return LogError("CBlock::ReadFromDisk() : GetHash() doesn't match index");
    }
    return true;
}
