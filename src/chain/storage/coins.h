// CCoins: what is still unspent of one transaction, with the facts later
// checks need about it (coinbase and coinstake flags, time, height, version),
// and its stored form in the coin database.
//
// A spent output is cleared (value -1, empty script) in place, so outputs
// keep their indexes; cleared outputs at the end are dropped (TrimSpent), so
// after every spend and every read vout never ends with a cleared output.
//
// Stored form (the coin database value), in this order:
//   base-128 nVersion; base-128 header code; the availability mask bytes;
//   every unspent output in index order (chain/storage/coinrecord.h); base-128
//   nHeight; base-128 nTime; one byte fCoinStake.
// The header code is 8 x (non-zero mask bytes - (0 when output 0 or 1 is
// unspent, else 1)) + 1 (coinbase) + 2 (output 0 unspent) + 4 (output 1
// unspent); mask byte b has bit i set when output 2 + 8b + i is unspent, and
// the bytes up to the last non-zero one are written. A record with nothing
// unspent is never written (the database erases it instead).
#pragma once

#include "chain/storage/coinrecord.h"
#include "core/primitives/transaction.h"
#include "core/serialize.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

// The height a memory-pool transaction's coins report.
static constexpr int MEMPOOL_COINS_HEIGHT = 2147483647;

class CCoins {
public:
    bool fCoinBase = false;
    bool fCoinStake = false;
    int64_t nTime = 0;
    std::vector<CTxOut> vout;
    int32_t nHeight = 0;
    int32_t nVersion = 0;

    // Both flags false, time, height and version 0, no outputs.
    CCoins() = default;
    // The coins a transaction creates in a block at nHeightIn.
    CCoins(const CTransaction& tx, int nHeightIn);

    // The empty record.
    void Clear() { *this = CCoins(); }

    // Output n exists and is not cleared.
    bool IsAvailable(unsigned int n) const { return n < vout.size() && !vout[n].IsCleared(); }
    // Every output is cleared (true without outputs).
    bool IsFullySpent() const;
    // Drops cleared outputs from the end; releases the storage when none
    // remain.
    void TrimSpent();

    // Clears the output the outpoint names and trims; false when it is out of
    // range or already cleared. The undo entry receives the output and, when
    // no output remains, the record's coinbase and coinstake flags, time,
    // height and version, so that a disconnect can rebuild the record.
    bool SpendOutput(const COutPoint& out, CSpentOutputUndo& undo);
    // The same without keeping an undo entry (the memory pool's pruning).
    bool SpendOutput(uint32_t n);

    // Heap bytes held by the outputs and their scripts.
    size_t DynamicMemoryUsage() const;

    // The exact byte count of the stored form.
    size_t SerializedSize() const;

    friend bool operator==(const CCoins& a, const CCoins& b) {
        return a.fCoinBase == b.fCoinBase && a.fCoinStake == b.fCoinStake && a.nTime == b.nTime &&
               a.nHeight == b.nHeight && a.nVersion == b.nVersion && a.vout == b.vout;
    }
    friend bool operator!=(const CCoins& a, const CCoins& b) { return !(a == b); }

    // The stored form, whatever the stream type and version. Writing a record
    // with nothing unspent is a programming error.
    template <typename Stream> void Serialize(Stream& s) const {
        unsigned int nMaskSize = 0, nMaskCode = 0;
        CalcMaskSize(nMaskSize, nMaskCode);
        const bool fFirst = IsAvailable(0);
        const bool fSecond = IsAvailable(1);
        assert(fFirst || fSecond || nMaskCode);
        const unsigned int nCode = 8 * (nMaskCode - (fFirst || fSecond ? 0 : 1)) + (fCoinBase ? 1 : 0) +
                                   (fFirst ? 2 : 0) + (fSecond ? 4 : 0);
        WriteBase128Int(s, static_cast<uint32_t>(nVersion));
        WriteBase128Int(s, nCode);
        for (unsigned int b = 0; b < nMaskSize; b++) {
            uint8_t chAvail = 0;
            for (unsigned int i = 0; i < 8; i++)
                if (IsAvailable(2 + b * 8 + i)) chAvail = static_cast<uint8_t>(chAvail | (1 << i));
            s << chAvail;
        }
        for (const CTxOut& txout : vout)
            if (!txout.IsCleared()) WriteStoredOutput(s, txout);
        WriteBase128Int(s, static_cast<uint32_t>(nHeight));
        WriteBase128Int(s, static_cast<uint64_t>(nTime));
        s << static_cast<uint8_t>(fCoinStake ? 1 : 0);
    }

    // Replaces every field. A record cut short or holding an amount above
    // MAX_COIN_AMOUNT raises a stream_failure.
    template <typename Stream> void Unserialize(Stream& s) {
        nVersion = static_cast<int32_t>(ReadBase128Int<uint32_t>(s));
        const uint32_t nCode = ReadBase128Int<uint32_t>(s);
        fCoinBase = (nCode & 1) != 0;
        std::vector<bool> vAvail(2, false);
        vAvail[0] = (nCode & 2) != 0;
        vAvail[1] = (nCode & 4) != 0;
        // Zero mask bytes are not counted, so the count needs no length field.
        uint32_t nMaskCode = nCode / 8 + ((nCode & 6) != 0 ? 0 : 1);
        while (nMaskCode > 0) {
            uint8_t chAvail;
            s >> chAvail;
            for (unsigned int i = 0; i < 8; i++)
                vAvail.push_back((chAvail & (1 << i)) != 0);
            if (chAvail != 0) nMaskCode--;
        }
        vout.assign(vAvail.size(), CTxOut());
        for (size_t i = 0; i < vAvail.size(); i++)
            if (vAvail[i]) ReadStoredOutput(s, vout[i]);
        nHeight = static_cast<int32_t>(ReadBase128Int<uint32_t>(s));
        nTime = static_cast<int64_t>(ReadBase128Int<uint64_t>(s));
        uint8_t chCoinStake;
        s >> chCoinStake;
        fCoinStake = (chCoinStake & 1) != 0;
        TrimSpent();
    }

private:
    // nBytes: mask bytes up to the last non-zero one; nNonzeroBytes: how
    // many of them are not zero.
    void CalcMaskSize(unsigned int& nBytes, unsigned int& nNonzeroBytes) const;
};

// What putting a spent output back found in the way. The output is restored
// in every case; anything but None makes the disconnect unclean.
enum class UndoConflict {
    None,
    // The undo entry rebuilds the record, but the view still held unspent
    // outputs of it.
    OverwritesTransaction,
    // The entry adds an output, but the view holds nothing of the record.
    AddsToMissingTransaction,
    // The output at that index was still unspent.
    OverwritesOutput,
};

// Puts the output of an undo entry back at index n of coins (the view's
// record of the spent transaction, empty when it has none). An entry with a
// height first replaces the record by a fresh one with the entry's coinbase
// and coinstake flags, time, height and version. Returns the first conflict.
UndoConflict RestoreSpentOutput(CCoins& coins, uint32_t n, const CSpentOutputUndo& undo);
