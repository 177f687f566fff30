// The undo records of the undo files "rev%05u.dat": what a connected block
// removed from the coin set, so that disconnecting it can put it back.
//
// The record types (CBlockUndo, CTxUndoRecord, CSpentOutputUndo, which keep a
// fully spent coin's coinstake flag and time) and their stored form are in
// chain/storage/coinrecord.h; this module frames, checks and stores them.
//
// A record is the 4 message-start bytes, the uint32 size of the CBlockUndo
// serialization, that serialization, then a 32-byte checksum binding the data
// to the block's predecessor. The size field does not count the checksum; a
// position points at the serialization. A record whose framing, size or
// checksum is wrong is refused on read.
#pragma once

#include "chain/storage/blockfiles.h"
#include "chain/storage/coinrecord.h"
#include "core/streams.h"
#include "core/uint256.h"

#include <cstdint>

// Framing and checksum around an undo record's data: what FindUndoPos
// reserves beyond the CBlockUndo serialization.
static constexpr uint32_t UNDO_CHECKSUM_SIZE = 32;
static constexpr uint32_t UNDO_RECORD_OVERHEAD = RECORD_HEADER_SIZE + UNDO_CHECKSUM_SIZE;

// Double SHA-256 (hash stream, version 2000001) of hashPrevBlock followed by
// the CBlockUndo serialization.
uint256 GetBlockUndoChecksum(const CBlockUndo& blockundo, const uint256& hashPrevBlock);

// Writes blockundo as a record at pos (from FindUndoPos) and sets pos.nPos to
// its data. Commits the file when CommitsEachRecord (chain/storage/blockfiles.h).
// False (logged) when the file cannot be opened, its position read, or the
// written bytes not flushed or committed; write failures inside the stream
// raise its exceptions.
bool WriteBlockUndoToDisk(const CBlockUndo& blockundo, CDiskBlockPos& pos, const uint256& hashPrevBlock);
// The same for undo data already serialized into ssUndo (whose size the
// caller needed for FindUndoPos), so that it is serialized only once: the
// stored form is the same in every stream type, the checksum's included.
bool WriteBlockUndoToDisk(const CDataStream& ssUndo, CDiskBlockPos& pos, const uint256& hashPrevBlock);

// Reads the record whose data lies at pos, checks its framing and its
// checksum against hashPrevBlock. False (logged) on any failure, with
// blockundo left empty.
bool ReadBlockUndoFromDisk(CBlockUndo& blockundo, const CDiskBlockPos& pos, const uint256& hashPrevBlock);
