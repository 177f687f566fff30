// Transactions: the records that move amounts from earlier outputs to new
// ones, and their byte layout on the wire, on disk and in hashes.
//
//  - MAX_COIN_AMOUNT and IsValidAmount: the range every amount and every sum
//    of amounts must lie in;
//  - COutPoint: a reference to one output of an earlier transaction;
//  - CTxIn and CTxOut: one input and one output;
//  - CTransaction: version, inputs, outputs, lock time and the transaction's
//    own time stamp nTime, its identifier (GetHash), the coinbase / coinstake
//    classification, the output sum and the lock-time finality rule;
//  - HashSerializedTransaction: the identifier, computed by streaming the
//    fields into SHA-256 without building the bytes first.
//
// nTime is the last field of the serialized form and takes part only when the
// transaction version is 2 or more, the stream type is exactly network, disk
// or hash, and the stream version is above 2000000 (TransactionHasTime); it is
// then covered by the identifier. Reading without it sets nTime to 0, and a
// transaction of version 1 or lower keeps nTime 0 in memory too (SetVersion),
// so it is the same before and after a write and a read.
#pragma once

#include "core/script/script.h"
#include "core/serialize.h"
#include "core/uint256.h"
#include "core/util/money.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// 13,140,000 coins: no amount or sum of amounts may exceed it.
static constexpr int64_t MAX_COIN_AMOUNT = 1314000000000000LL;

// 0 <= nValue <= MAX_COIN_AMOUNT.
inline bool IsValidAmount(int64_t nValue) {
    return nValue >= 0 && nValue <= MAX_COIN_AMOUNT;
}

// Lock times below this are block heights, from it on Unix times.
static constexpr uint32_t LOCK_TIME_HEIGHT_LIMIT = 500000000;
// The sequence number of a final input.
static constexpr uint32_t FINAL_SEQUENCE = 0xFFFFFFFF;
// The transaction version new transactions get.
static constexpr int CURRENT_TRANSACTION_VERSION = 2;

// The stream test shared by the transaction time and the block signature:
// the type is exactly one of network, disk or hash (not a combination), and
// the version is above 2000000.
inline bool StreamCarriesTimeFields(int nType, int nVersion) {
    return (nType == SERIALIZE_NETWORK || nType == SERIALIZE_DISK || nType == SERIALIZE_HASH) &&
           nVersion > 2000000;
}

// Whether a transaction of version nTxVersion carries nTime in a stream of
// this type and version.
inline bool TransactionHasTime(int nTxVersion, int nType, int nVersion) {
    return nTxVersion > 1 && StreamCarriesTimeFields(nType, nVersion);
}

class COutPoint {
public:
    uint256 hash;
    uint32_t n;

    // Unset.
    COutPoint() { Clear(); }
    COutPoint(const uint256& hashIn, uint32_t nIn) : hash(hashIn), n(nIn) {}

    // Unset: zero hash and index 0xFFFFFFFF (the prevout of a coinbase input).
    void Clear() {
        hash.SetNull();
        n = 0xFFFFFFFF;
    }
    bool IsUnset() const { return hash.IsNull() && n == 0xFFFFFFFF; }

    friend bool operator==(const COutPoint& a, const COutPoint& b) { return a.n == b.n && a.hash == b.hash; }
    friend bool operator!=(const COutPoint& a, const COutPoint& b) { return !(a == b); }
    // By hash, then by index compared unsigned.
    friend bool operator<(const COutPoint& a, const COutPoint& b) {
        const int nCmp = a.hash.CompareTo(b.hash);
        return nCmp < 0 || (nCmp == 0 && a.n < b.n);
    }

    // "COutPoint(<64 hex digits>, <n>)"
    std::string ToDebugString() const;

    template <typename Stream> void Serialize(Stream& s) const { s << hash << n; }
    template <typename Stream> void Unserialize(Stream& s) { s >> hash >> n; }
};

class CTxIn {
public:
    COutPoint prevout;
    CScript scriptSig;
    uint32_t nSequence = FINAL_SEQUENCE;

    // Unset prevout, empty script, final sequence.
    CTxIn() = default;
    explicit CTxIn(const COutPoint& prevoutIn, const CScript& scriptSigIn = CScript(),
                   uint32_t nSequenceIn = FINAL_SEQUENCE)
        : prevout(prevoutIn), scriptSig(scriptSigIn), nSequence(nSequenceIn) {}
    CTxIn(const uint256& hashPrevTx, uint32_t nOut, const CScript& scriptSigIn = CScript(),
          uint32_t nSequenceIn = FINAL_SEQUENCE)
        : prevout(hashPrevTx, nOut), scriptSig(scriptSigIn), nSequence(nSequenceIn) {}

    bool IsFinalSequence() const { return nSequence == FINAL_SEQUENCE; }

    friend bool operator==(const CTxIn& a, const CTxIn& b) {
        return a.prevout == b.prevout && a.scriptSig == b.scriptSig && a.nSequence == b.nSequence;
    }
    friend bool operator!=(const CTxIn& a, const CTxIn& b) { return !(a == b); }

    // "CTxIn(<outpoint>, coinbase <hex>)" or "CTxIn(<outpoint>, scriptSig=<24
    // characters of script text>", then ", nSequence=<n>" when not final, ")".
    std::string ToDebugString() const;

    template <typename Stream> void Serialize(Stream& s) const { s << prevout << scriptSig << nSequence; }
    template <typename Stream> void Unserialize(Stream& s) { s >> prevout >> scriptSig >> nSequence; }
};

class CTxOut {
public:
    int64_t nValue;
    CScript scriptPubKey;

    // Cleared.
    CTxOut() { Clear(); }
    CTxOut(int64_t nValueIn, const CScript& scriptPubKeyIn)
        : nValue(nValueIn), scriptPubKey(scriptPubKeyIn) {}

    // Cleared: value -1 and an empty script; the coin set marks spent
    // outputs this way.
    void Clear() {
        nValue = -1;
        scriptPubKey.clear();
    }
    bool IsCleared() const { return nValue == -1; }
    // Value 0 and an empty script: the first output of every coinstake.
    bool IsBlank() const { return nValue == 0 && scriptPubKey.empty(); }
    // There is no dust rule.
    bool IsDustOutput() const { return false; }

    friend bool operator==(const CTxOut& a, const CTxOut& b) {
        return a.nValue == b.nValue && a.scriptPubKey == b.scriptPubKey;
    }
    friend bool operator!=(const CTxOut& a, const CTxOut& b) { return !(a == b); }

    // "CTxOut(nValue=<coins>.<8 digits>, scriptPubKey=<30 characters>)"
    std::string ToDebugString() const;

    template <typename Stream> void Serialize(Stream& s) const { s << nValue << scriptPubKey; }
    template <typename Stream> void Unserialize(Stream& s) { s >> nValue >> scriptPubKey; }
};

class CTransaction {
public:
    int32_t nVersion;
    std::vector<CTxIn> vin;
    std::vector<CTxOut> vout;
    uint32_t nLockTime;
    uint32_t nTime;

    // Version 2, no inputs or outputs, lock time 0, nTime the low 32 bits of
    // the network-adjusted time.
    CTransaction();

    // Whether the version gives the transaction a time of its own.
    bool HasTimeField() const { return nVersion > 1; }
    // Sets the version; one without a time field drops nTime to 0, the value
    // every stored or relayed copy reads back. Code that changes a
    // transaction's version goes through here.
    void SetVersion(int32_t nVersionIn) {
        nVersion = nVersionIn;
        if (!HasTimeField()) nTime = 0;
    }

    // The identifier: HashSerializedTransaction(*this), computed anew on
    // every call (nothing is cached in the record).
    uint256 GetHash() const;

    // Exactly one input, whose prevout is unset.
    bool IsCoinBaseTx() const { return vin.size() == 1 && vin[0].prevout.IsUnset(); }
    // A first input with a set prevout, at least two outputs, the first blank.
    bool IsCoinStakeTx() const {
        return !vin.empty() && !vin[0].prevout.IsUnset() && vout.size() >= 2 && vout[0].IsBlank();
    }

    // The sum of the output values; throws std::runtime_error "CTransaction::
    // GetValueOut() : value out of range" when a value or a partial sum lies
    // outside 0..MAX_COIN_AMOUNT.
    int64_t GetValueOut() const;

    // Final when the lock time is 0, or below the block height (a lock time
    // under LOCK_TIME_HEIGHT_LIMIT) or block time (from it on), or when every
    // input has a final sequence. Height 0 means the best chain's height (see
    // SetBestHeightSource), time 0 the network-adjusted time.
    bool IsLockTimeFinal(int nBlockHeight = 0, int64_t nBlockTime = 0) const;

    // The byte count of the serialized form in a stream of this type and
    // version.
    size_t SerializedSize(int nType, int nVersion) const;

    // "Coinbase", "Coinstake" or "CTransaction", the fields, then one line
    // per input and per output.
    std::string ToDebugString() const;

    friend bool operator==(const CTransaction& a, const CTransaction& b) {
        return a.nVersion == b.nVersion && a.nLockTime == b.nLockTime && a.nTime == b.nTime &&
               a.vin == b.vin && a.vout == b.vout;
    }
    friend bool operator!=(const CTransaction& a, const CTransaction& b) { return !(a == b); }

    template <typename Stream> void Serialize(Stream& s) const {
        s << nVersion << vin << vout << nLockTime;
        if (TransactionHasTime(nVersion, s.GetType(), s.GetVersion())) s << nTime;
    }
    // Replaces every field. Stream failures (end of data, oversized counts)
    // propagate; a partly read transaction is only fit for destruction or
    // another read.
    template <typename Stream> void Unserialize(Stream& s) {
        s >> nVersion >> vin >> vout >> nLockTime;
        if (TransactionHasTime(nVersion, s.GetType(), s.GetVersion()))
            s >> nTime;
        else
            nTime = 0;
    }
};

// The transaction identifier: the double SHA-256 of its serialization with
// type SERIALIZE_HASH and version STREAM_VERSION, fed field by field into a
// running hash.
uint256 HashSerializedTransaction(const CTransaction& tx);

// Where IsLockTimeFinal learns the best chain's height. The chain registers
// its source at start-up; until then the height reads as 0.
typedef int (*BestHeightSource)();
void SetBestHeightSource(BestHeightSource source);
