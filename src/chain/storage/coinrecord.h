// The compact stored forms shared by the coin database and the undo files.
//
//  - WriteStoredOutput / ReadStoredOutput: one output as the base-128 form of
//    its compressed amount followed by its compressed script (amount and
//    script coding: core/script/compress.h);
//  - CSpentOutputUndo: what a spend removed from the coin set, enough to put
//    the output back and, when it was the last unspent one, to rebuild the
//    whole coin record (coinbase and coinstake flags, time, height, version);
//  - CTxUndoRecord (one per transaction) and CBlockUndo (one per block),
//    with the exact size of a block's undo data.
//
// The stored form of a whole CCoins record is in chain/storage/coins.h.
//
// Readers refuse a stored amount above MAX_COIN_AMOUNT with a stream_failure
// ("ReadStoredOutput() : amount out of range"): no valid output carries one,
// so such bytes are a record that does not decode. Every other fault is the
// stream's own end-of-data or size failure.
//
// Signed fields (versions, heights) are written as the base-128 form of their
// unsigned 32-bit pattern, so a negative transaction version survives a round
// trip instead of tripping the writer.
#pragma once

#include "core/primitives/transaction.h"
#include "core/script/compress.h"
#include "core/serialize.h"

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Stream> void WriteStoredOutput(Stream& s, const CTxOut& txout) {
    WriteBase128Int(s, CompressTxOutAmount(static_cast<uint64_t>(txout.nValue)));
    s << CScriptCompactor(txout.scriptPubKey);
}

template <typename Stream> void ReadStoredOutput(Stream& s, CTxOut& txout) {
    const uint64_t nValue = DecompressTxOutAmount(ReadBase128Int<uint64_t>(s));
    if (nValue > static_cast<uint64_t>(MAX_COIN_AMOUNT))
        ThrowStreamFailure("ReadStoredOutput() : amount out of range");
    txout.nValue = static_cast<int64_t>(nValue);
    CScriptCompactor compactor(txout.scriptPubKey);
    s >> compactor;
}

// The bytes an output takes in the stored form.
size_t StoredOutputSize(const CTxOut& txout);

class CSpentOutputUndo {
public:
    // The output the input spent.
    CTxOut txout;
    // Non-zero only when the spend removed the last unspent output of its
    // transaction; then the fields below describe the spent coin record.
    uint32_t nHeight = 0;
    bool fCoinBase = false;
    int32_t nVersion = 0;
    bool fCoinStake = false;
    int64_t nTime = 0;

    CSpentOutputUndo() = default;
    explicit CSpentOutputUndo(const CTxOut& txoutIn) : txout(txoutIn) {}

    friend bool operator==(const CSpentOutputUndo& a, const CSpentOutputUndo& b) {
        return a.txout == b.txout && a.nHeight == b.nHeight && a.fCoinBase == b.fCoinBase &&
               a.nVersion == b.nVersion && a.fCoinStake == b.fCoinStake && a.nTime == b.nTime;
    }

    // base-128 (nHeight x 2 + coinbase); when nHeight is not 0, base-128
    // nVersion; the stored output; when nHeight is not 0, base-128 nTime and
    // one byte for the coinstake flag. Without the last two a record rebuilt
    // on disconnect would lose its coinstake flag and time.
    template <typename Stream> void Serialize(Stream& s) const {
        WriteBase128Int(s, static_cast<uint32_t>(nHeight * 2 + (fCoinBase ? 1 : 0)));
        if (nHeight != 0) WriteBase128Int(s, static_cast<uint32_t>(nVersion));
        WriteStoredOutput(s, txout);
        if (nHeight != 0) {
            WriteBase128Int(s, static_cast<uint64_t>(nTime));
            s << static_cast<uint8_t>(fCoinStake ? 1 : 0);
        }
    }
    template <typename Stream> void Unserialize(Stream& s) {
        const uint32_t nCode = ReadBase128Int<uint32_t>(s);
        nHeight = nCode / 2;
        fCoinBase = (nCode & 1) != 0;
        nVersion = nHeight != 0 ? static_cast<int32_t>(ReadBase128Int<uint32_t>(s)) : 0;
        ReadStoredOutput(s, txout);
        fCoinStake = false;
        nTime = 0;
        if (nHeight != 0) {
            nTime = static_cast<int64_t>(ReadBase128Int<uint64_t>(s));
            uint8_t chCoinStake;
            s >> chCoinStake;
            fCoinStake = (chCoinStake & 1) != 0;
        }
    }
};

// The spent outputs of one transaction, in input order.
class CTxUndoRecord {
public:
    std::vector<CSpentOutputUndo> vprevout;

    friend bool operator==(const CTxUndoRecord& a, const CTxUndoRecord& b) {
        return a.vprevout == b.vprevout;
    }

    template <typename Stream> void Serialize(Stream& s) const { s << vprevout; }
    template <typename Stream> void Unserialize(Stream& s) { s >> vprevout; }
};

// The undo data of one block: a record for every transaction but the
// coinbase, in block order.
class CBlockUndo {
public:
    std::vector<CTxUndoRecord> vtxundo;

    friend bool operator==(const CBlockUndo& a, const CBlockUndo& b) { return a.vtxundo == b.vtxundo; }

    // The exact byte count Serialize writes (the undo record's data, without
    // its framing and checksum).
    size_t SerializedSize() const;

    template <typename Stream> void Serialize(Stream& s) const { s << vtxundo; }
    template <typename Stream> void Unserialize(Stream& s) { s >> vtxundo; }
};
