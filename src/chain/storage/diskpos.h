// Where the block files hold what the block index and the transaction index
// point at, and what the block-tree database records of each file:
//
//  - CDiskBlockPos / CTxDiskPos: where a block's (or a transaction's) bytes
//    lie;
//  - CBlockFileInfo: the statistics of one block file and its undo file.
//
// The files themselves are in chain/storage/blockfiles.h.
#pragma once

#include "core/serialize.h"

#include <cstdint>
#include <string>

class CDiskBlockPos {
public:
    int32_t nFile = -1;
    uint32_t nPos = 0;

    // Unset.
    CDiskBlockPos() = default;
    CDiskBlockPos(int32_t nFileIn, uint32_t nPosIn) : nFile(nFileIn), nPos(nPosIn) {}

    void SetNull() { *this = CDiskBlockPos(); }
    bool IsNull() const { return nFile == -1; }

    friend bool operator==(const CDiskBlockPos& a, const CDiskBlockPos& b) {
        return a.nFile == b.nFile && a.nPos == b.nPos;
    }
    friend bool operator!=(const CDiskBlockPos& a, const CDiskBlockPos& b) { return !(a == b); }

    // "CDiskBlockPos(nFile=%i, nPos=%u)".
    std::string ToString() const;
};

// A transaction's place for the transaction index: its block's data position
// and the offset of the transaction after the 80-byte header.
class CTxDiskPos : public CDiskBlockPos {
public:
    uint32_t nTxOffset = 0;

    CTxDiskPos() = default;
    CTxDiskPos(const CDiskBlockPos& pos, uint32_t nTxOffsetIn) : CDiskBlockPos(pos), nTxOffset(nTxOffsetIn) {}

    friend bool operator==(const CTxDiskPos& a, const CTxDiskPos& b) {
        return static_cast<const CDiskBlockPos&>(a) == static_cast<const CDiskBlockPos&>(b) &&
               a.nTxOffset == b.nTxOffset;
    }

    // base-128 nFile, nPos, nTxOffset. The file number is written as its
    // unsigned 32-bit pattern (stored positions are never unset).
    template <typename Stream> void Serialize(Stream& s) const {
        WriteBase128Int(s, static_cast<uint32_t>(nFile));
        WriteBase128Int(s, nPos);
        WriteBase128Int(s, nTxOffset);
    }
    template <typename Stream> void Unserialize(Stream& s) {
        nFile = static_cast<int32_t>(ReadBase128Int<uint32_t>(s));
        nPos = ReadBase128Int<uint32_t>(s);
        nTxOffset = ReadBase128Int<uint32_t>(s);
    }
};

// The statistics of one block file and of the undo file of the same number
// (the block-tree database's 'f' records).
class CBlockFileInfo {
public:
    uint32_t nBlocks = 0;      // blocks stored in the file
    uint32_t nSize = 0;        // bytes used in the block file
    uint32_t nUndoSize = 0;    // bytes used in the undo file
    uint32_t nHeightFirst = 0; // lowest block height in the file
    uint32_t nHeightLast = 0;  // highest block height in the file
    uint64_t nTimeFirst = 0;   // earliest block time in the file
    uint64_t nTimeLast = 0;    // latest block time in the file

    void SetNull() { *this = CBlockFileInfo(); }

    // Counts a block of height nHeight and time nTime: the first block sets
    // both ends of the height and time ranges, later ones widen them.
    void AddBlock(uint32_t nHeight, uint64_t nTime);

    // "CBlockFileInfo(blocks=%u, size=%u, heights=%u...%u, time=%s...%s)",
    // the times as UTC "%Y-%m-%d".
    std::string ToString() const;

    friend bool operator==(const CBlockFileInfo& a, const CBlockFileInfo& b) {
        return a.nBlocks == b.nBlocks && a.nSize == b.nSize && a.nUndoSize == b.nUndoSize &&
               a.nHeightFirst == b.nHeightFirst && a.nHeightLast == b.nHeightLast &&
               a.nTimeFirst == b.nTimeFirst && a.nTimeLast == b.nTimeLast;
    }

    // Every field base-128, in declaration order.
    template <typename Stream> void Serialize(Stream& s) const {
        WriteBase128Int(s, nBlocks);
        WriteBase128Int(s, nSize);
        WriteBase128Int(s, nUndoSize);
        WriteBase128Int(s, nHeightFirst);
        WriteBase128Int(s, nHeightLast);
        WriteBase128Int(s, nTimeFirst);
        WriteBase128Int(s, nTimeLast);
    }
    template <typename Stream> void Unserialize(Stream& s) {
        nBlocks = ReadBase128Int<uint32_t>(s);
        nSize = ReadBase128Int<uint32_t>(s);
        nUndoSize = ReadBase128Int<uint32_t>(s);
        nHeightFirst = ReadBase128Int<uint32_t>(s);
        nHeightLast = ReadBase128Int<uint32_t>(s);
        nTimeFirst = ReadBase128Int<uint64_t>(s);
        nTimeLast = ReadBase128Int<uint64_t>(s);
    }
};
