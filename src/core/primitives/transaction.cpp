/*
 * Renders transactions and their parts as log text, and derives what is not stored in them: the
 * identifier, the output sum and the lock-time verdict. The finality rule falls back on a height
 * callback kept in one process-wide atomic pointer, which may be registered on one thread and read
 * on another. Nothing derived is kept, so a changed field shows in the next call's result.
 */
#include "core/primitives/transaction.h"

#include "core/streams.h"
#include "core/util/encoding.h"
#include "core/util/format.h"
#include "core/util/time.h"

#include <atomic>
#include <cinttypes>
#include <stdexcept>

namespace {

std::atomic<BestHeightSource> bestHeightSource{nullptr};

int GetBestHeight() {
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // stores a new one in between.
    const BestHeightSource source = bestHeightSource.load();
    return source ? source() : 0;
}

} // namespace

void SetBestHeightSource(BestHeightSource source) {
    bestHeightSource.store(source);
}

std::string COutPoint::ToDebugString() const {
    return FormatString("COutPoint(%s, %u)", hash.ToHex().c_str(), n);
}

std::string CTxIn::ToDebugString() const {
    std::string str = "CTxIn(";
    str += prevout.ToDebugString();
    if (prevout.IsUnset())
        str += FormatString(", coinbase %s", HexEncode(scriptSig).c_str());
    else
        str += FormatString(", scriptSig=%s", scriptSig.ToString().substr(0, 24).c_str());
    if (nSequence != FINAL_SEQUENCE) str += FormatString(", nSequence=%u", nSequence);
    str += ")";
    return str;
}

std::string CTxOut::ToDebugString() const {
    // Quotient and remainder are printed as integers, so no digit is lost to floating point:
    // 150000000 gives 1.50000000.
    return FormatString("CTxOut(nValue=%" PRId64 ".%08" PRId64 ", scriptPubKey=%s)", nValue / COIN,
                        nValue % COIN, scriptPubKey.ToString().substr(0, 30).c_str());
}

CTransaction::CTransaction()
    : nVersion(CURRENT_TRANSACTION_VERSION), nLockTime(0),
      nTime(static_cast<uint32_t>(GetNetworkAdjustedTime())) {}

uint256 CTransaction::GetHash() const {
    return HashSerializedTransaction(*this);
}

int64_t CTransaction::GetValueOut() const {
    // Unsigned tests: a negative value or sum is out of range too, and no
    // partial sum of in-range values can overflow.
    uint64_t nValueOut = 0;
    for (const CTxOut& txout : vout) {
        const uint64_t nValue = static_cast<uint64_t>(txout.nValue);
        nValueOut += nValue;
        // Both tests are needed: after a sum of 5, a value of -1 wraps the sum to 4, which looks
        // fine, but the value itself reads as 2^64-1 and is caught.
        if (nValue > static_cast<uint64_t>(MAX_COIN_AMOUNT) ||
            nValueOut > static_cast<uint64_t>(MAX_COIN_AMOUNT))
            throw std::runtime_error("CTransaction::GetValueOut() : value out of range");
    }
    return static_cast<int64_t>(nValueOut);
}

bool CTransaction::IsLockTimeFinal(int nBlockHeight, int64_t nBlockTime) const {
    if (nLockTime == 0) return true;
    if (nBlockHeight == 0) nBlockHeight = GetBestHeight();
    if (nBlockTime == 0) nBlockTime = GetNetworkAdjustedTime();
    const int64_t nLimit =
        nLockTime < LOCK_TIME_HEIGHT_LIMIT ? static_cast<int64_t>(nBlockHeight) : nBlockTime;
    // The comparison is strict: lock time 100 is not yet passed at height 100, but is at 101.
    // Otherwise only final sequences on all inputs make the transaction final.
    if (static_cast<int64_t>(nLockTime) < nLimit) return true;
    for (const CTxIn& txin : vin)
        if (!txin.IsFinalSequence()) return false;
    return true;
}

size_t CTransaction::SerializedSize(int nType, int nVersionIn) const {
    // The leading :: is needed because the member's own name hides the free function.
    return ::SerializedSize(*this, nType, nVersionIn);
}

std::string CTransaction::ToDebugString() const {
    std::string str = IsCoinBaseTx() ? "Coinbase" : IsCoinStakeTx() ? "Coinstake" : "CTransaction";
    str += FormatString("(hash=%s, nTime=%d, ver=%d, vin.size=%zu, vout.size=%zu, nLockTime=%u)\n",
                        GetHash().ToHex().c_str(), static_cast<int>(nTime), nVersion, vin.size(), vout.size(),
                        nLockTime);
    for (const CTxIn& txin : vin)
        str += "    " + txin.ToDebugString() + "\n";
    for (const CTxOut& txout : vout)
        str += "    " + txout.ToDebugString() + "\n";
    return str;
}

uint256 HashSerializedTransaction(const CTransaction& tx) {
    // Type and version decide whether nTime is hashed, so altering either can change identifiers.
    CHashWriteStream ss(SERIALIZE_HASH, STREAM_VERSION);
    ss << tx;
    return ss.GetHash();
}
