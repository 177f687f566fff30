/*
 * Stores blocks in numbered "blk" files, reserves room for their undo records in "rev" files of
 * the same number, and reads blocks back with checks. Each record is a header, made of the network
 * magic and a four-byte size, followed by the data. A new block goes through FindBlockPos, which
 * reserves the place of the header, and then WriteBlockToDisk, which moves the position on to the
 * data; ReadBlockFromDisk expects that second position. cs_LastBlockFile guards the current file's
 * number and used sizes. The two callbacks must be set before the reads and writes that depend on
 * them.
 */
#include "chain/storage/blockfiles.h"

#include "chain/base/fatalerror.h"
#include "chain/base/validation.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/txdb.h"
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
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

// Guards the two variables below. It has to be recursive: FindBlockPos holds it while calling
// FlushBlockFile, which takes it again.
CRecursiveMutex cs_LastBlockFile;
int32_t nCurrentBlockFile = 0;
// The used sizes in here are also the offsets at which the next block and undo record go. They
// must change together with nCurrentBlockFile.
CBlockFileInfo infoCurrentBlockFile;

namespace {
// Set once at start-up, read by every block reader.
std::atomic<StoredBlockWorkCheck> fnStoredBlockWorkCheck{nullptr};
// Set once at start-up, read by every block and undo writer.
std::atomic<InitialSyncQuery> fnInitialSyncQuery{nullptr};
} // namespace

void SetStoredBlockWorkCheck(StoredBlockWorkCheck fnCheck) {
    fnStoredBlockWorkCheck.store(fnCheck);
}

void SetInitialSyncQuery(InitialSyncQuery fnQuery) {
    fnInitialSyncQuery.store(fnQuery);
}

// False while no query is set or while the query answers true. WriteBlockToDisk then skips its own
// commit, and the bytes are committed by a later FlushBlockFile.
bool CommitsEachRecord() {
    const InitialSyncQuery fnQuery = fnInitialSyncQuery.load();
    return fnQuery && !fnQuery();
}

namespace {

// Rounds up, in 64 bits so the sum cannot wrap. With chunks of 100 bytes, 0 needs 0 chunks, 100
// needs 1 and 101 needs 2.
uint32_t ChunksFor(uint64_t nBytes, uint32_t nChunkSize) {
    return static_cast<uint32_t>((nBytes + nChunkSize - 1) / nChunkSize);
}

// Grows the file of pos (prefix "blk" or "rev") from pos.nPos to the end of
// its last chunk when the reserved bytes reach into a new chunk. Too little
// free space is fatal.
bool PreallocateChunks(CValidationResult& state, const CDiskBlockPos& pos, uint64_t nNewEnd,
                       uint32_t nChunkSize, const char* pszPrefix) {
    const uint32_t nOldChunks = ChunksFor(pos.nPos, nChunkSize);
    const uint32_t nNewChunks = ChunksFor(nNewEnd, nChunkSize);
    // With chunks of 100, a record from 90 to 95 stays in chunk 1 and needs nothing; one from 90
    // to 130 reaches chunk 2, so the range from 90 to 200 is allocated.
    if (nNewChunks <= nOldChunks) return true;
    const uint64_t nChunkEnd = static_cast<uint64_t>(nNewChunks) * nChunkSize;
    if (!HasDiskSpaceFor(nChunkEnd - pos.nPos))
        return state.Fatal(TranslateText("Error: Disk space is low!"));
    // A file that cannot be opened does not fail the reservation. WriteBlockToDisk opens the block
    // file again and reports the failure itself.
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

// False also when no database is open. FindBlockPos goes on with a cleared record in that case,
// since a new file has none stored, while FindUndoPos treats it as fatal.
bool LoadFileInfo(int32_t nFile, CBlockFileInfo& info) {
    return pblockTreeDB && pblockTreeDB->LoadFileInfo(nFile, info);
}

// With pbatch the record is only added to the batch, so true means queued, and it reaches the
// database when the caller writes the batch.
bool StoreFileInfo(int32_t nFile, const CBlockFileInfo& info, CLevelDBWriteBatch* pbatch = nullptr) {
    if (!pblockTreeDB) return false;
    if (!pbatch) return pblockTreeDB->StoreFileInfo(nFile, info);
    pblockTreeDB->AddFileInfoToBatch(*pbatch, nFile, info);
    return true;
}

} // namespace

// Prefix "blk" and number 7 give blocks/blk00007.dat under the data directory.
boost::filesystem::path GetBlockFilePath(int32_t nFile, const char* pszPrefix) {
    return GetDataDirectory() / "blocks" /
           FormatString("%s%05u.dat", pszPrefix, static_cast<unsigned int>(nFile));
}

// The caller owns the returned stream and must close it. A pbuffer must outlive the stream, which
// keeps using it until closed.
std::FILE* OpenDiskFile(const CDiskBlockPos& pos, const char* pszPrefix, bool fReadOnly,
                        CFileStreamBuffer* pbuffer) {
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
    // The error code is not examined: if the directory is missing, the open below fails and is
    // logged.
    boost::filesystem::create_directories(path.parent_path(), ec);
    // The mode allows writing even for fReadOnly, which decides only whether a missing file is
    // created.
    std::FILE* file = std::fopen(path.string().c_str(), "rb+");
    // Created only when missing: "wb+" empties a file, and an existing one
    // that failed to open for another reason (no descriptor free, no memory)
    // holds stored records.
    if (!file && !fReadOnly && errno == ENOENT) file = std::fopen(path.string().c_str(), "wb+");
    if (!file) {
        DebugLogPrintf("Unable to open file %s\n", path.string().c_str());
        return nullptr;
    }
    // Before any other use of the stream, as the library requires.
    if (pbuffer) std::setvbuf(file, pbuffer->data, _IOFBF, sizeof(pbuffer->data));
    if (pos.nPos != 0 && std::fseek(file, static_cast<long>(pos.nPos), SEEK_SET) != 0) {
        DebugLogPrintf("Unable to seek to position %u of %s\n", pos.nPos, path.string().c_str());
        std::fclose(file);
        return nullptr;
    }
    return file;
}

std::FILE* OpenRecordForRead(const CDiskBlockPos& pos, const char* pszPrefix) {
    // pos points at the data, with the header just before it. A smaller position has no room for a
    // header, and the unsigned subtraction below would wrap around.
    if (pos.IsNull() || pos.nPos < RECORD_HEADER_SIZE) return nullptr;
    return OpenDiskFile(CDiskBlockPos(pos.nFile, pos.nPos - RECORD_HEADER_SIZE), pszPrefix, true);
}

// Expects the stream at the header and leaves it at the first data byte. nTrailer counts the bytes
// that must still follow the data; blocks pass 0.
bool ReadRecordHeader(std::FILE* file, const CDiskBlockPos& pos, uint32_t nTrailer, const char* pszWhere,
                      uint32_t& nSize) {
    const int64_t nFileSize = platform::GetOpenFileSize(file);
    if (nFileSize < 0) return LogError("%s : cannot size file", pszWhere);
    unsigned char header[RECORD_HEADER_SIZE];
    if (std::fread(header, 1, sizeof(header), file) != sizeof(header))
        return LogError("%s : record header unreadable", pszWhere);
    // Catches a position that does not point at a record, or one written for another network.
    if (std::memcmp(header, pchNetMagic, MESSAGE_START_SIZE) != 0)
        return LogError("%s : bad message start", pszWhere);
    // Puts the size together byte by byte, lowest first, so the host's byte order does not matter.
    nSize = static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
            static_cast<uint32_t>(header[6]) << 16 | static_cast<uint32_t>(header[7]) << 24;
    // Added in 64 bits, so a damaged size cannot wrap past the check. Data at 1000 with size 500
    // needs a file of at least 1500 bytes.
    if (static_cast<uint64_t>(pos.nPos) + nSize + nTrailer > static_cast<uint64_t>(nFileSize))
        return LogError("%s : record size %u runs past the end of the file", pszWhere, nSize);
    return true;
}

CRecordReader::CRecordReader(std::FILE* fileIn, uint32_t nSize, int nTypeIn, int nVersionIn)
    : file(fileIn), nUnfetched(nSize), nType(nTypeIn), nVersion(nVersionIn) {}

// Serves a read from the buffer and refills it when empty. With 100 bytes buffered, a read of
// 70000 takes those 100 first and then fetches the other 69900 directly, as they exceed the
// 65536-byte buffer. Failures are thrown, and ReadBlockFromDisk catches them.
void CRecordReader::read(char* pch, size_t n) {
    // Small enough to stay cheap for many readers, large enough that a
    // record is fetched in few calls.
    static constexpr size_t BUFFER_SIZE = 1 << 16;
    // Keeps a damaged length inside a record from running on into the next one. It also guarantees
    // that the subtractions from nUnfetched below cannot go under zero.
    if (n > GetRemaining()) ThrowStreamFailure("CRecordReader::read : read past the end of the record");
    while (n > 0) {
        if (nBufPos == nBufEnd) {
            if (n >= BUFFER_SIZE) {
                // Large pieces (scripts, signatures) go straight to their
                // destination, which the caller has already sized.
                if (std::fread(pch, 1, n, file) != n) ThrowStreamFailure("CRecordReader::read : end of file");
                nUnfetched -= n;
                return;
            }
            // Allocated on first need, so a reader that only takes large pieces never has a
            // buffer.
            if (vchBuf.empty()) vchBuf.resize(BUFFER_SIZE);
            // Limited to what is left of the record, so a short last piece is not taken for the
            // end of the file.
            const size_t nFetch = static_cast<size_t>(std::min<uint64_t>(BUFFER_SIZE, nUnfetched));
            if (std::fread(vchBuf.data(), 1, nFetch, file) != nFetch)
                ThrowStreamFailure("CRecordReader::read : end of file");
            nUnfetched -= nFetch;
            nBufPos = 0;
            nBufEnd = nFetch;
        }
        const size_t nNow = std::min(n, nBufEnd - nBufPos);
        std::memcpy(pch, vchBuf.data() + nBufPos, nNow);
        nBufPos += nNow;
        pch += nNow;
        n -= nNow;
    }
}

std::FILE* OpenBlockFile(const CDiskBlockPos& pos, bool fReadOnly, CFileStreamBuffer* pbuffer) {
    return OpenDiskFile(pos, "blk", fReadOnly, pbuffer);
}

std::FILE* OpenUndoFile(const CDiskBlockPos& pos, bool fReadOnly, CFileStreamBuffer* pbuffer) {
    return OpenDiskFile(pos, "rev", fReadOnly, pbuffer);
}

// Commits the current block file and its undo file. fFinalize first cuts both to their used sizes,
// which removes the space allocated in advance, so infoCurrentBlockFile must still describe the
// file being left.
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

// A negative nFreeBytes means unknown and counts as no space. The first test also keeps the
// subtraction from wrapping. With 10 bytes free above the reserve, a request for 10 passes and one
// for 11 fails.
bool HasSpaceFor(int64_t nFreeBytes, uint64_t nAdditionalBytes) {
    if (nFreeBytes < 0 || static_cast<uint64_t>(nFreeBytes) < DISK_SPACE_RESERVE) return false;
    return static_cast<uint64_t>(nFreeBytes) - DISK_SPACE_RESERVE >= nAdditionalBytes;
}

bool HasDiskSpaceFor(uint64_t nAdditionalBytes) {
    // Stays -1 when the query throws, so HasSpaceFor then refuses.
    int64_t nFreeBytes = -1;
    try {
        const std::string strDataDir = GetDataDirectory().string();
        nFreeBytes = platform::GetAvailableDiskSpace(strDataDir);
        if (nFreeBytes < 0)
            DebugLogPrintf("EnsureDiskSpace() : cannot query the free space of %s\n", strDataDir.c_str());
    } catch (const std::exception& e) {
        DebugLogPrintf("EnsureDiskSpace() : %s\n", e.what());
    }
    return HasSpaceFor(nFreeBytes, nAdditionalBytes);
}

// Unlike HasDiskSpaceFor, which only answers, this also raises the fatal error when space is
// short.
bool EnsureDiskSpace(uint64_t nAdditionalBytes) {
    if (!HasDiskSpaceFor(nAdditionalBytes))
        return AbortOnFatalError(TranslateText("Error: Disk space is low!"));
    return true;
}

// With fKnown the block already lies in a file at pos, and only the records about that file are
// updated. Otherwise pos is an output: the place where the new record's header will go. nAddSize
// counts header and data together.
bool FindBlockPos(CValidationResult& state, CDiskBlockPos& pos, uint32_t nAddSize, uint32_t nHeight,
                  uint64_t nTime, bool fKnown) {
    LOCK(cs_LastBlockFile);
    bool fUpdatedLast = false;
    if (fKnown) {
        if (pos.IsNull() || pos.nFile < 0) return LogError("FindBlockPos() : known block without a position");
        if (nCurrentBlockFile != pos.nFile) {
            nCurrentBlockFile = pos.nFile;
            // Cleared before loading, so a file with no stored record starts out empty and does
            // not inherit the previous file's sizes.
            infoCurrentBlockFile.SetNull();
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
        // pos.nPos lies behind the header but nAddSize includes it, so the header is taken off
        // once. With an 8-byte header, data at 108 and nAddSize 208, the record ends at 308. The
        // result is capped at what 32 bits hold.
        infoCurrentBlockFile.nSize = static_cast<uint32_t>(
            std::min<uint64_t>(std::max<uint64_t>(infoCurrentBlockFile.nSize, nRecordEnd),
                               std::numeric_limits<uint32_t>::max()));
    } else {
        // A record that fits in no file would move on forever.
        if (nAddSize > BLOCK_FILE_SIZE_LIMIT - 1)
            return LogError("FindBlockPos() : a record of %u bytes does not fit in a block file", nAddSize);
        // A loop, because the next file may already have a stored record and be too full as well.
        while (static_cast<uint64_t>(infoCurrentBlockFile.nSize) + nAddSize > BLOCK_FILE_SIZE_LIMIT - 1) {
            DebugLogPrintf("Leaving block file %i: %s\n", nCurrentBlockFile,
                           infoCurrentBlockFile.ToString().c_str());
            // Must come before the number moves on, since it truncates and commits whatever file
            // is current.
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

    // A known block's bytes are already in the file, so there is nothing to allocate.
    if (!fKnown && !PreallocateChunks(state, pos, infoCurrentBlockFile.nSize, BLOCK_FILE_CHUNK, "blk"))
        return false;

    if (!StoreFileInfo(nCurrentBlockFile, infoCurrentBlockFile))
        return state.Fatal(TranslateText("Failed to write file info"));
    if (fUpdatedLast && pblockTreeDB) pblockTreeDB->StoreLastFile(nCurrentBlockFile);
    return true;
}

// The undo record goes into the "rev" file with the same number as the block's file, which may be
// older than the current one.
bool FindUndoPos(CValidationResult& state, int32_t nFile, CDiskBlockPos& pos, uint32_t nAddSize,
                 CLevelDBWriteBatch* pbatch) {
    pos.nFile = nFile;
    LOCK(cs_LastBlockFile);
    // Undo files do not rotate; a used size that wrapped around would put the
    // next record over the first ones.
    const auto fnFits = [nAddSize](uint32_t nUndoSize) {
        return static_cast<uint64_t>(nUndoSize) + nAddSize <= std::numeric_limits<uint32_t>::max();
    };
    uint64_t nNewSize = 0;
    // The current file's sizes live in memory and must be changed there; a change made only in the
    // database would be overwritten by the next store from memory. Older files are loaded, changed
    // and stored back.
    if (nFile == nCurrentBlockFile) {
        if (!fnFits(infoCurrentBlockFile.nUndoSize))
            return LogError("FindUndoPos() : undo file %i is full", nFile);
        pos.nPos = infoCurrentBlockFile.nUndoSize;
        infoCurrentBlockFile.nUndoSize += nAddSize;
        nNewSize = infoCurrentBlockFile.nUndoSize;
        if (!StoreFileInfo(nCurrentBlockFile, infoCurrentBlockFile, pbatch))
            return state.Fatal(TranslateText("Failed to write block info"));
    } else {
        CBlockFileInfo info;
        if (!LoadFileInfo(nFile, info)) return state.Fatal(TranslateText("Failed to read block info"));
        if (!fnFits(info.nUndoSize)) return LogError("FindUndoPos() : undo file %i is full", nFile);
        pos.nPos = info.nUndoSize;
        info.nUndoSize += nAddSize;
        nNewSize = info.nUndoSize;
        if (!StoreFileInfo(nFile, info, pbatch))
            return state.Fatal(TranslateText("Failed to write block info"));
    }
    return PreallocateChunks(state, pos, nNewSize, UNDO_FILE_CHUNK, "rev");
}

// On entry pos is the header's place from FindBlockPos; on success it is the place of the data,
// the form ReadBlockFromDisk needs.
bool WriteBlockToDisk(const CBlock& block, CDiskBlockPos& pos) {
    // Declared first, so it outlives the stream.
    CFileStreamBuffer buffer;
    CAutoFile fileout(OpenBlockFile(pos, false, &buffer), SERIALIZE_DISK, STREAM_VERSION);
    if (fileout.IsNull()) return LogError("CBlock::WriteToDisk() : OpenBlockFile failed");

    // Has to match the bytes written below exactly, because ReadBlockFromDisk refuses a record
    // with bytes left over.
    const uint32_t nSize =
        static_cast<uint32_t>(SerializedSize(block, fileout.GetType(), fileout.GetVersion()));
    fileout.write(reinterpret_cast<const char*>(pchNetMagic), MESSAGE_START_SIZE);
    fileout << nSize;

    // Taken between header and block, so it is the offset of the first data byte.
    const long nDataPos = std::ftell(fileout.Get());
    if (nDataPos < 0 || static_cast<unsigned long>(nDataPos) > std::numeric_limits<uint32_t>::max())
        return LogError("CBlock::WriteToDisk() : ftell failed");
    pos.nPos = static_cast<uint32_t>(nDataPos);

    fileout << block;
    // Buffered bytes meet a full disk only here.
    if (std::fflush(fileout.Get()) != 0) return LogError("CBlock::WriteToDisk() : fflush failed");
    // Comes after the flush: a commit covers only what has already left the stream's buffer.
    if (CommitsEachRecord() && !platform::CommitFile(fileout.Get()))
        return LogError("CBlock::WriteToDisk() : commit failed");
    return true;
}

bool ReadBlockFromDisk(CBlock& block, const CDiskBlockPos& pos) {
    static const char* const pszWhere = "CBlock::ReadFromDisk()";
    // Cleared here and again on each later failure, so the caller does not get a partly read
    // block.
    block.SetNull();

    CBlockFileHandle file(OpenRecordForRead(pos, "blk"));
    if (!file) return LogError("CBlock::ReadFromDisk() : OpenBlockFile failed");

    try {
        uint32_t nSize = 0;
        if (!ReadRecordHeader(file.get(), pos, 0, pszWhere, nSize)) return false;
        CRecordReader reader(file.get(), nSize, SERIALIZE_DISK, STREAM_VERSION);
        reader >> block;
        // Bytes left over mean that the stored size and the block disagree, even though the block
        // itself could be read.
        if (reader.GetRemaining() != 0) {
            block.SetNull();
            return LogError("%s : record size %u does not match the block", pszWhere, nSize);
        }
    } catch (const std::exception&) {
        block.SetNull();
        return LogError("%s() : deserialize or I/O error", "bool CBlock::ReadFromDisk(const CDiskBlockPos&)");
    }

    // Every proof-of-work block, whatever its time: a stored block claims the
    // work its header shows.
    const StoredBlockWorkCheck fnCheck = fnStoredBlockWorkCheck.load();
    // With no check set, each proof-of-work block is refused, so SetStoredBlockWorkCheck has to
    // run before the first such read. Proof-of-stake blocks are not checked for work here.
    if (!block.IsProofOfStakeBlock() && (!fnCheck || !fnCheck(block.GetWorkHash(), block.nBits))) {
        block.SetNull();
        return LogError("CBlock::ReadFromDisk() : errors in block header");
    }
    return true;
}

bool ReadBlockFromDisk(CBlock& block, const CBlockIndexNode* pindex) {
    assert(pindex);
    if (!ReadBlockFromDisk(block, pindex->GetBlockPos())) return false;
    // A wrong position can still lead to an intact record of another block, which only the
    // comparison with the index entry reveals.
    if (block.GetHash() != pindex->GetBlockHash()) {
        block.SetNull();
        return LogError("CBlock::ReadFromDisk() : GetHash() doesn't match index");
    }
    return true;
}
