/*
 * Turns a transaction into its coin record, clears outputs as they are spent and puts them back
 * from undo entries. The spend that empties a record also saves the record's own fields in its
 * undo entry. RestoreSpentOutput reverses this, so entries must be restored in the opposite order
 * of the spends: the one that rebuilds the record comes first.
 */
#include "chain/storage/coins.h"

#include "core/util/logging.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

CCoins::CCoins(const CTransaction& tx, int nHeightIn)
    : fCoinBase(tx.IsCoinBaseTx()), fCoinStake(tx.IsCoinStakeTx()), nTime(static_cast<int64_t>(tx.nTime)),
      vout(tx.vout), nHeight(nHeightIn), nVersion(tx.nVersion) {}

bool CCoins::IsFullySpent() const {
    for (const CTxOut& txout : vout)
        if (!txout.IsCleared()) return false;
    return true;
}

void CCoins::TrimSpent() {
    while (!vout.empty() && vout.back().IsCleared())
        vout.pop_back();
    // pop_back keeps the capacity, so the swap with an empty vector is what frees the memory.
    if (vout.empty()) std::vector<CTxOut>().swap(vout);
}

bool CCoins::SpendOutput(const COutPoint& out, CSpentOutputUndo& undo) {
    if (!IsAvailable(out.n)) return false;
    undo = CSpentOutputUndo();
    undo.txout = std::move(vout[out.n]);
    // The move leaves the output in an unspecified state; Clear makes it count as spent for
    // TrimSpent.
    vout[out.n].Clear();
    TrimSpent();
    if (vout.empty()) {
        undo.nHeight = static_cast<uint32_t>(nHeight);
        undo.fCoinBase = fCoinBase;
        undo.nVersion = nVersion;
        undo.fCoinStake = fCoinStake;
        undo.nTime = nTime;
    }
    return true;
}

bool CCoins::SpendOutput(uint32_t n) {
    if (!IsAvailable(n)) return false;
    vout[n].Clear();
    TrimSpent();
    return true;
}

size_t CCoins::DynamicMemoryUsage() const {
    size_t nBytes = vout.capacity() * sizeof(CTxOut);
    for (const CTxOut& txout : vout)
        nBytes += txout.scriptPubKey.capacity();
    return nBytes;
}

size_t CCoins::SerializedSize() const {
    return ::SerializedSize(*this, SERIALIZE_DISK, STREAM_VERSION);
}

// Outputs 0 and 1 live in the header code, so the mask starts at output 2. With 12 outputs of
// which 0 and 11 are unspent, byte 0 is zero and byte 1 is not, giving nBytes 2 and nNonzeroBytes
// 1.
void CCoins::CalcMaskSize(unsigned int& nBytes, unsigned int& nNonzeroBytes) const {
    unsigned int nLastUsedByte = 0;
    nNonzeroBytes = 0;
    for (unsigned int b = 0; 2 + b * 8 < vout.size(); b++) {
        bool fZero = true;
        for (unsigned int i = 0; i < 8 && 2 + b * 8 + i < vout.size(); i++) {
            if (!vout[2 + b * 8 + i].IsCleared()) {
                fZero = false;
                break;
            }
        }
        if (!fZero) {
            nLastUsedByte = b + 1;
            nNonzeroBytes++;
        }
    }
    nBytes = nLastUsedByte;
}

UndoConflict RestoreSpentOutput(CCoins& coins, uint32_t n, const CSpentOutputUndo& undo) {
    UndoConflict conflict = UndoConflict::None;
    if (undo.nHeight != 0) {
        // This must be tested before Clear, which empties the record.
        if (!coins.IsFullySpent()) conflict = UndoConflict::OverwritesTransaction;
        coins.Clear();
        coins.fCoinBase = undo.fCoinBase;
        coins.fCoinStake = undo.fCoinStake;
        coins.nTime = undo.nTime;
        coins.nHeight = static_cast<int32_t>(undo.nHeight);
        coins.nVersion = undo.nVersion;
    } else if (coins.IsFullySpent()) {
        conflict = UndoConflict::AddsToMissingTransaction;
    }
    if (coins.IsAvailable(n) && conflict == UndoConflict::None) conflict = UndoConflict::OverwritesOutput;
    // Restoring index 4 into an empty record makes five outputs, with 0 to 3 left cleared.
    if (coins.vout.size() <= n) coins.vout.resize(static_cast<size_t>(n) + 1);
    coins.vout[n] = undo.txout;
    return conflict;
}
