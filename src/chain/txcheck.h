// Judging a single transaction:
//
//  - CValidationResult: the outcome of a consensus check (valid, invalid,
//    error), the misbehaviour score the sending peer earns and whether the
//    data may have been corrupted on the way;
//  - CheckTransaction: the context-free rules every transaction of every
//    block must satisfy;
//  - IsStandardTransaction, HasStandardInputs: the relay policy, which valid
//    transactions the node relays and keeps in its memory pool;
//  - CountLegacySigOps, CountRedeemScriptSigOps: signature operations for the
//    block limits;
//  - ComputeMinFee: the fee the memory pool, the wallet and block assembly
//    ask for;
//  - SumInputValues, HasAllInputs, ApplyToCoins: a transaction against a coin
//    view.
//
// The functions that take a coin view run under cs_main like the views.
#pragma once

#include "chain/coinrecord.h"
#include "chain/coinsview.h"
#include "core/primitives/transaction.h"
#include "core/uint256.h"

#include <cstdint>
#include <optional>
#include <string>

class CValidationResult {
public:
    enum Mode {
        MODE_VALID = 0,
        MODE_INVALID = 1,
        // A failure of the node itself (disk, database), not of the data.
        MODE_ERROR = 2,
    };

    // Logs strMessage through LogError (nothing when it is empty); then, unless the mode is already
    // error, adds nScore to the score, sets the mode invalid and sets the
    // corruption flag to fCorrupt. Always false, so that a failing check can
    // return the call.
    bool Reject(int nScore, const std::string& strMessage, bool fCorrupt = false);
    // Reject without score.
    bool Invalid(const std::string& strMessage) { return Reject(0, strMessage); }
    // The fatal path: strMessage goes to AbortOnFatalError (which asks the
    // node to stop) and the mode becomes error. Always false.
    bool Fatal(const std::string& strMessage);

    Mode GetMode() const { return mode; }
    bool IsValid() const { return mode == MODE_VALID; }
    bool IsInvalid() const { return mode == MODE_INVALID; }
    bool IsError() const { return mode == MODE_ERROR; }
    // Invalid, with the accumulated score in nScoreOut.
    bool IsInvalid(int& nScoreOut) const {
        if (!IsInvalid()) return false;
        nScoreOut = nScore;
        return true;
    }
    int GetScore() const { return nScore; }
    // The data may have been damaged in transit rather than being wrong at
    // its source, so it may be asked for again.
    bool CorruptionPossible() const { return fCorrupt; }

private:
    Mode mode = MODE_VALID;
    int nScore = 0;
    bool fCorrupt = false;
};

// ComputeMinFee modes: relay (the memory pool) and send (the wallet); any
// other value is block assembly.
enum FeeMode {
    FEE_MODE_BLOCK = 0,
    FEE_MODE_RELAY = 1,
    FEE_MODE_SEND = 2,
};

// Size limits of single transactions.
static constexpr size_t MAX_TRANSACTION_SIZE = 1000000;         // consensus, network form with time
static constexpr size_t MAX_STANDARD_TRANSACTION_SIZE = 100000; // relay, measured without time
static constexpr size_t MAX_STANDARD_SCRIPTSIG_SIZE = 500;

// The context-free consensus rules: inputs and outputs present, size, output
// values and their total in range, no blank output outside coinbase and
// coinstake, no duplicate inputs, coinbase script size, no unset prevout in
// other transactions. Failures score 10 or 100 in state.
bool CheckTransaction(const CTransaction& tx, CValidationResult& state);

// The first of those rules the transaction breaks, with its score and text,
// without logging or touching any state: safe on several threads at once.
// CheckTransaction reports what it returns.
struct CTransactionFault {
    int nScore;
    const char* pszMessage;
};
std::optional<CTransactionFault> FindTransactionFault(const CTransaction& tx);

// The relay policy: version 1 or 2, final at the best height and the
// network-adjusted time, under 100000 bytes, small canonical push-only
// unlocking scripts, standard output scripts. On failure strReason is
// "version", "not-final", "tx-size", "scriptsig-size",
// "scriptsig-not-pushonly", "non-canonical-push" or "scriptpubkey".
bool IsStandardTransaction(const CTransaction& tx, std::string& strReason);

// Every input's unlocking script leaves exactly the values the spent
// output's shape (and for pay to script hash, the redeem script's shape)
// expects. The inputs must be available in view (HasAllInputs).
bool HasStandardInputs(const CTransaction& tx, CCoinsViewCache& view);

// Signature operations of every unlocking and locking script, counted
// without looking at preceding key counts.
unsigned int CountLegacySigOps(const CTransaction& tx);

// Signature operations of the redeem scripts of the inputs that spend
// pay-to-script-hash outputs. The inputs must be available in view.
unsigned int CountRedeemScriptSigOps(const CTransaction& tx, CCoinsViewCache& view);

// The minimum fee for tx in a block already nBlockSize bytes large (1: no
// block-size surcharge). Base: nBaseRelayFee in relay mode, else nBaseTxFee,
// per started 1000 bytes; free below 5000 bytes (send) or 16000 bytes
// (others) when fAllowFree; one base more per output under one coin; rising
// as the block fills. Never outside 0..MAX_COIN_AMOUNT, however large the
// configured base.
int64_t ComputeMinFee(const CTransaction& tx, int nBlockSize, bool fAllowFree, int nMode);

// The sum of the values of the spent outputs (0 for a coinbase), without
// range checks. The inputs must be available in view.
int64_t SumInputValues(const CTransaction& tx, CCoinsViewCache& view);

// Every spent output exists and is unspent in view (true for a coinbase).
bool HasAllInputs(const CTransaction& tx, CCoinsViewCache& view);

// Spends the inputs in view, appending one undo entry per input to
// txundo.vprevout, and stores the coins tx creates at nHeight under txid.
// The inputs must be available (HasAllInputs). Always true.
bool ApplyToCoins(const CTransaction& tx, CValidationResult& state, CCoinsViewCache& view,
                  CTxUndoRecord& txundo, int nHeight, const uint256& txid);
