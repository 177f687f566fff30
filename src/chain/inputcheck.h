// Checking a transaction against the outputs it spends:
//
//  - CheckInputs: the spent outputs exist, generated coins are mature, the
//    transaction is not older than its inputs, amounts stay in range and
//    cover the outputs, and every input's scripts verify, either at once or
//    as deferred jobs for the script-check queue (chain/checkqueue.h);
//  - CScriptCheck: one deferred script verification;
//  - VerifyStakeInputSignature: the signature of a coinstake's staked input.
//
// CheckInputs runs under cs_main; CScriptCheck jobs touch no coin view and
// may run on any thread.
#pragma once

#include "chain/coinsview.h"
#include "chain/txcheck.h"
#include "core/primitives/transaction.h"
#include "core/script/interpreter.h"
#include "core/script/script.h"

#include <cstdint>
#include <utility>
#include <vector>

// Depth (spend height minus the coin's height) from which coinbase and
// coinstake outputs may be spent.
static constexpr int COINBASE_MATURITY = 50;

// Verifies input nIn of a transaction against the locking script it spends.
// The job owns its copy of the locking script and borrows the transaction,
// which must outlive it. Jobs are moved, never copied, so that handing them
// through the queue costs no script copies.
class CScriptCheck {
public:
    CScriptCheck() = default;
    CScriptCheck(const CScript& scriptPubKeyIn, const CTransaction& txToIn, uint32_t nInIn, uint32_t nFlagsIn,
                 int nHashTypeIn)
        : scriptPubKey(scriptPubKeyIn), ptxTo(&txToIn), nIn(nInIn), nFlags(nFlagsIn), nHashType(nHashTypeIn) {
    }

    CScriptCheck(CScriptCheck&&) = default;
    CScriptCheck& operator=(CScriptCheck&&) = default;
    CScriptCheck(const CScriptCheck&) = delete;
    CScriptCheck& operator=(const CScriptCheck&) = delete;

    // VerifyScriptSig of the input's unlocking script against the locking
    // script; a failure is logged ("CScriptCheck() : <txid> VerifySignature
    // failed") and gives false.
    bool operator()() const;

    void swap(CScriptCheck& other) noexcept {
        scriptPubKey.swap(other.scriptPubKey);
        std::swap(ptxTo, other.ptxTo);
        std::swap(nIn, other.nIn);
        std::swap(nFlags, other.nFlags);
        std::swap(nHashType, other.nHashType);
    }

private:
    CScript scriptPubKey;
    const CTransaction* ptxTo = nullptr;
    uint32_t nIn = 0;
    uint32_t nFlags = 0;
    int nHashType = 0;
};

// The checks of tx against view, cheapest first. A coinbase passes at once.
// Missing inputs and immature generated coins are invalid without score;
// a transaction older than an input, amounts out of range and outputs above
// the inputs (except in a coinstake, whose reward the block checks judge)
// score 100. There is no minimum-fee rule here. tx must have passed
// CheckTransaction.
//
// With fScriptChecks the scripts are verified under nFlags: with pvChecks
// one job per input is appended to it (the verdict comes from the queue),
// without it each runs at once. A failure that only the strict-encoding flag
// causes is invalid without score; any other script failure scores 100.
bool CheckInputs(const CTransaction& tx, CValidationResult& state, CCoinsViewCache& view, bool fScriptChecks,
                 unsigned int nFlags, std::vector<CScriptCheck>* pvChecks = nullptr);

// Whether input nIn of txTo, which must exist, spends an output of txFrom
// and its unlocking script satisfies it (pay to script hash, no signature
// cache store).
bool VerifyStakeInputSignature(const CTransaction& txFrom, const CTransaction& txTo, unsigned int nIn,
                               int nHashType);
