// Judging a single transaction (the outcomes go to a CValidationResult,
// chain/base/validation.h):
//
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

#include "chain/base/validation.h"
#include "chain/storage/coinrecord.h"
#include "chain/storage/coinsview.h"
#include "core/primitives/transaction.h"
#include "core/uint256.h"

#include <cstdint>
#include <optional>
#include <string>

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
