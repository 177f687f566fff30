// The block files "blk%05u.dat" and the undo files "rev%05u.dat" in the
// "blocks" folder of the network's data directory:
//
//  - the positions and file statistics of chain/storage/diskpos.h;
//  - opening the files (OpenDiskFile, OpenBlockFile, OpenUndoFile);
//  - choosing where the next block or undo record goes (FindBlockPos,
//    FindUndoPos), with file rotation before BLOCK_FILE_SIZE_LIMIT,
//    pre-allocation in chunks and the free-space guard (EnsureDiskSpace);
//  - committing and finalizing the current files (FlushBlockFile);
//  - writing and reading block records (WriteBlockToDisk, ReadBlockFromDisk).
//    The undo records are in chain/storage/undo.h.
//
// Both kinds of file hold records of the 4 message-start bytes (pchNetMagic),
// the uint32 little-endian size of the data and the data; positions point at
// the data, 8 bytes after the record start. Readers check the framing in
// front of the data and refuse a record whose message start is wrong, whose
// size runs past the end of the file or does not match what it holds.
//
// The current-file state is guarded by cs_LastBlockFile, taken inside
// cs_main. FindBlockPos and FindUndoPos raise their fatal errors through the
// caller's validation result (mode error, the node is shutting down); a
// request no file can hold is refused with false and a log line only.
#pragma once

#include "chain/storage/diskpos.h"
#include "core/primitives/block.h"
#include "core/serialize.h"
#include "core/sync.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CBlockIndexNode;
class CLevelDBWriteBatch; // chain/storage/leveldb.h
class CValidationResult;

// A new block file is started when the current one would grow past
// BLOCK_FILE_SIZE_LIMIT - 1 bytes.
static constexpr uint32_t BLOCK_FILE_SIZE_LIMIT = 0x8000000;
// Block files grow in chunks of 16 MiB, undo files in chunks of 1 MiB.
static constexpr uint32_t BLOCK_FILE_CHUNK = 0x1000000;
static constexpr uint32_t UNDO_FILE_CHUNK = 0x100000;
// Free space that must remain on the data directory's volume after a write.
static constexpr uint64_t DISK_SPACE_RESERVE = 52428800;
// Message start and size in front of every record's data.
static constexpr uint32_t RECORD_HEADER_SIZE = 8;

// Guards nCurrentBlockFile, infoCurrentBlockFile and the pre-allocation.
extern CRecursiveMutex cs_LastBlockFile;
// The file new blocks go to (the block-tree database's 'l' record) and its
// statistics; loaded at start-up, changed by FindBlockPos.
extern int32_t nCurrentBlockFile;
extern CBlockFileInfo infoCurrentBlockFile;

// GetDataDirectory() / "blocks" / (prefix + "%05u.dat" of nFile).
boost::filesystem::path GetBlockFilePath(int32_t nFile, const char* pszPrefix);

// The file of pos (prefix "blk" or "rev"), positioned at pos.nPos; null for
// an unset (or negative) file number, or when the file cannot be opened or
// positioned (both logged). The "blocks" folder is created when missing. A
// file that does not exist is created unless fReadOnly. The caller closes the
// handle. With pbuffer the stream buffers in it, and it must outlive the
// handle.
struct CFileStreamBuffer;
std::FILE* OpenDiskFile(const CDiskBlockPos& pos, const char* pszPrefix, bool fReadOnly,
                        CFileStreamBuffer* pbuffer = nullptr);
std::FILE* OpenBlockFile(const CDiskBlockPos& pos, bool fReadOnly = false,
                         CFileStreamBuffer* pbuffer = nullptr);
std::FILE* OpenUndoFile(const CDiskBlockPos& pos, bool fReadOnly = false,
                        CFileStreamBuffer* pbuffer = nullptr);

// Room for a stream's buffer, for a writer to keep on its stack: a block
// written through a buffer of the stream's own takes a large block from the
// heap and gives it back, and each such request makes the allocator merge
// every small block freed since, which showed in the time of connecting.
struct CFileStreamBuffer {
    char data[1 << 16];
};

// Closes the handle it owns.
struct CBlockFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using CBlockFileHandle = std::unique_ptr<std::FILE, CBlockFileCloser>;

// For the record readers: the file of pos (prefix "blk" or "rev") opened
// read-only at the start of the record whose data lies at pos; null when pos
// is unset, leaves no room for the framing, or the file cannot be opened.
std::FILE* OpenRecordForRead(const CDiskBlockPos& pos, const char* pszPrefix);
// Reads the framing at the file's position and checks it: the network's
// message start, and a size field nSize that leaves nTrailer more bytes in
// the file after the data at pos. The file is then positioned at the data.
// False (logged with pszWhere) otherwise.
bool ReadRecordHeader(std::FILE* file, const CDiskBlockPos& pos, uint32_t nTrailer, const char* pszWhere,
                      uint32_t& nSize);

// A read-only stream over one record's data, from the file's position on.
// It hands out at most the nSize bytes the framing announced and fetches
// them piecewise, so neither a forged size nor a forged count inside the
// data costs memory beyond the bytes actually read. A read past the data or
// the end of the file raises a stream_failure.
class CRecordReader {
public:
    CRecordReader(std::FILE* fileIn, uint32_t nSize, int nTypeIn, int nVersionIn);
    CRecordReader(const CRecordReader&) = delete;
    CRecordReader& operator=(const CRecordReader&) = delete;

    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }

    void read(char* pch, size_t n);
    // Data bytes not handed out yet. Once it is 0 the file stands just past
    // the data.
    uint64_t GetRemaining() const { return nUnfetched + (nBufEnd - nBufPos); }

    template <typename T> CRecordReader& operator>>(T&& obj) {
        ::Unserialize(*this, obj);
        return *this;
    }

private:
    std::FILE* file;
    // Bytes of the data still in the file.
    uint64_t nUnfetched;
    std::vector<char> vchBuf;
    size_t nBufPos = 0;
    size_t nBufEnd = 0;
    int nType;
    int nVersion;
};

// Commits the current block and undo files to disk; with fFinalize first cuts
// them to their used sizes (a file being left keeps no pre-allocated tail).
void FlushBlockFile(bool fFinalize = false);

// Whether nFreeBytes leave DISK_SPACE_RESERVE after writing nAdditionalBytes.
bool HasSpaceFor(int64_t nFreeBytes, uint64_t nAdditionalBytes);
// Whether the data directory's volume has room for nAdditionalBytes and the
// reserve. A volume that cannot be queried counts as full (logged).
bool HasDiskSpaceFor(uint64_t nAdditionalBytes);
// True when HasDiskSpaceFor holds; otherwise raises the fatal "Error: Disk
// space is low!" and returns false.
bool EnsureDiskSpace(uint64_t nAdditionalBytes = 0);

// Reserves nAddSize bytes (the block's data size + RECORD_HEADER_SIZE) for a
// block of nHeight and nTime. A new block (fKnown false) gets the current
// file's end, after moving to the next file when the record would not end
// within BLOCK_FILE_SIZE_LIMIT - 1 bytes, and the file is pre-allocated in
// BLOCK_FILE_CHUNK steps. A known block (already in a file, when reindexing or
// importing: pos is its data position) makes its file current and is counted
// there; the file's used size then reaches at least to the record's end, so
// that later new blocks never overwrite it. The file's statistics (and the
// current file when it changed) are written to the block-tree database.
// Too little disk space and a failed statistics write are fatal (state gets
// mode error). A record too large for any file, or an unset known position,
// is refused (logged, state unchanged).
bool FindBlockPos(CValidationResult& state, CDiskBlockPos& pos, uint32_t nAddSize, uint32_t nHeight,
                  uint64_t nTime, bool fKnown = false);

// Reserves nAddSize bytes (the undo data size + 40: framing and checksum) at
// the end of undo file nFile, pre-allocated in UNDO_FILE_CHUNK steps, and
// writes that file's statistics back. Database and disk-space failures are
// fatal (state gets mode error); an undo file that would pass 4 GiB is
// refused (logged, nothing changed). With pbatch the statistics go into that
// batch, which the caller commits with the block's other records.
bool FindUndoPos(CValidationResult& state, int32_t nFile, CDiskBlockPos& pos, uint32_t nAddSize,
                 CLevelDBWriteBatch* pbatch = nullptr);

// Whether the node is in its initial block sync (IsInitialBlockSync of
// chain/syncstate.h), when block and undo records are not committed one by
// one. The chain state registers it at start-up; until then every write
// counts as one of the initial sync, as it does while the chain has no tip.
using InitialSyncQuery = bool (*)();
void SetInitialSyncQuery(InitialSyncQuery fnQuery);
// Whether a record written now is committed to disk at once: outside the
// initial block sync.
bool CommitsEachRecord();

// Appends block as a record at pos (from FindBlockPos) and sets pos.nPos to
// its data. Commits the file when CommitsEachRecord. False (logged)
// when the file cannot be opened, its position read, or the written bytes
// not flushed or committed; write failures inside the stream raise its
// exceptions.
bool WriteBlockToDisk(const CBlock& block, CDiskBlockPos& pos);

// The proof-of-work test of a stored block: CheckProofOfWork (the hash meets
// the compact target nBits within the work limit). It belongs to the block
// rules, which register it here at start-up; until one is registered every
// proof-of-work block read from disk is refused, never taken on trust.
using StoredBlockWorkCheck = bool (*)(const uint256& hashWork, uint32_t nBits);
void SetStoredBlockWorkCheck(StoredBlockWorkCheck fnCheck);

// Reads the block whose data lies at pos, after checking its record framing;
// a proof-of-work block, whatever its time, must pass the registered work
// test. False (logged) on any failure, with block left reset.
bool ReadBlockFromDisk(CBlock& block, const CDiskBlockPos& pos);
// The same for an index entry's stored block, whose hash must also match the
// entry's.
bool ReadBlockFromDisk(CBlock& block, const CBlockIndexNode* pindex);
