// Checking a transaction against the outputs it spends:
//
//  - CheckInputs: the spent outputs exist, generated coins are mature, the
//    transaction is not older than its inputs, amounts stay in range and
//    cover the outputs, and every input's scripts verify, either at once or
//    as deferred jobs (CScriptCheck, chain/base/scriptcheck.h) for the script-check
//    queue (chain/base/checkqueue.h);
//  - VerifyStakeInputSignature: the signature of a coinstake's staked input.
//
// CheckInputs runs under cs_main.
#pragma once

#include "chain/base/scriptcheck.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/coinsview.h"
#include "core/primitives/transaction.h"

#include <cstdint>
#include <vector>

// Depth (spend height minus the coin's height) from which coinbase and
// coinstake outputs may be spent.
static constexpr int COINBASE_MATURITY = 50;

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
