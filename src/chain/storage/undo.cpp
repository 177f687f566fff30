/*
 * Frames undo data into records of the undo files and reads them back with full checking. Both
 * writers end in the overload that takes serialized bytes, which also reports through pos where
 * the data begins. The reader takes header, data and checksum in file order, then recomputes the
 * checksum from the decoded object, so reading relies on an undo record serializing back to the
 * same bytes.
 */
#include "chain/storage/undo.h"

#include "core/protocol.h"
#include "core/streams.h"
#include "core/util/logging.h"
#include "platform/files.h"

#include <cstring>
#include <exception>
#include <limits>

uint256 GetBlockUndoChecksum(const CBlockUndo& blockundo, const uint256& hashPrevBlock) {
    CHashWriteStream hasher(SERIALIZE_HASH, STREAM_VERSION);
    hasher << hashPrevBlock;
    hasher << blockundo;
    return hasher.GetHash();
}

bool WriteBlockUndoToDisk(const CBlockUndo& blockundo, CDiskBlockPos& pos, const uint256& hashPrevBlock) {
    CDataStream ssUndo(SERIALIZE_DISK, STREAM_VERSION);
    ssUndo << blockundo;
    return WriteBlockUndoToDisk(ssUndo, pos, hashPrevBlock);
}

bool WriteBlockUndoToDisk(const CDataStream& ssUndo, CDiskBlockPos& pos, const uint256& hashPrevBlock) {
    // Declared first, so it outlives the stream.
    CFileStreamBuffer buffer;
    CAutoFile fileout(OpenUndoFile(pos, false, &buffer), SERIALIZE_DISK, STREAM_VERSION);
    if (fileout.IsNull()) return LogError("CBlockUndo::WriteToDisk() : OpenUndoFile failed");

    const uint32_t nSize = static_cast<uint32_t>(ssUndo.size());
    fileout.write(reinterpret_cast<const char*>(pchNetMagic), MESSAGE_START_SIZE);
    fileout << nSize;

    const long nDataPos = std::ftell(fileout.Get());
    if (nDataPos < 0 || static_cast<unsigned long>(nDataPos) > std::numeric_limits<uint32_t>::max())
        return LogError("CBlockUndo::WriteToDisk() : ftell failed");
    // Taken after the header has been written, so pos moves from the start of the record to its
    // data: a record begun at 1000 gets 1000 + 4 + 4 = 1008. A later failure does not restore the
    // old value.
    pos.nPos = static_cast<uint32_t>(nDataPos);

    fileout.write(ssUndo.data(), ssUndo.size());
    // GetBlockUndoChecksum over the bytes at hand.
    CHashWriteStream hasher(SERIALIZE_HASH, STREAM_VERSION);
    hasher << hashPrevBlock;
    hasher.write(ssUndo.data(), ssUndo.size());
    fileout << hasher.GetHash();
    // Buffered bytes meet a full disk only here.
    if (std::fflush(fileout.Get()) != 0) return LogError("CBlockUndo::WriteToDisk() : fflush failed");
    if (CommitsEachRecord() && !platform::CommitFile(fileout.Get()))
        return LogError("CBlockUndo::WriteToDisk() : commit failed");
    return true;
}

bool ReadBlockUndoFromDisk(CBlockUndo& blockundo, const CDiskBlockPos& pos, const uint256& hashPrevBlock) {
    static const char* const pszWhere = "CBlockUndo::ReadFromDisk()";
    blockundo = CBlockUndo();

    CBlockFileHandle file(OpenRecordForRead(pos, "rev"));
    if (!file) return LogError("CBlockUndo::ReadFromDisk() : OpenBlockFile failed");

    uint256 hashStored;
    try {
        uint32_t nSize = 0;
        if (!ReadRecordHeader(file.get(), pos, UNDO_CHECKSUM_SIZE, pszWhere, nSize)) return false;
        CRecordReader reader(file.get(), nSize, SERIALIZE_DISK, STREAM_VERSION);
        reader >> blockundo;
        // Left-over bytes mean that size and data disagree. If 96 of 100 bytes were used, the
        // checksum would be read 4 bytes too early.
        if (reader.GetRemaining() != 0) {
            blockundo = CBlockUndo();
            return LogError("%s : record size %u does not match the undo data", pszWhere, nSize);
        }
        // The checksum follows the data the reader has used up.
        CRecordReader readerChecksum(file.get(), UNDO_CHECKSUM_SIZE, SERIALIZE_DISK, STREAM_VERSION);
        readerChecksum >> hashStored;
    } catch (const std::exception&) {
        blockundo = CBlockUndo();
        return LogError("%s() : deserialize or I/O error",
                        "bool CBlockUndo::ReadFromDisk(const CDiskBlockPos&, const uint256&)");
    }

    // Also fails for undamaged data when hashPrevBlock is not the predecessor the record was
    // written with, which catches a position that leads to another block's record.
    if (hashStored != GetBlockUndoChecksum(blockundo, hashPrevBlock)) {
        blockundo = CBlockUndo();
        return LogError("CBlockUndo::ReadFromDisk() : checksum mismatch");
    }
    return true;
}
