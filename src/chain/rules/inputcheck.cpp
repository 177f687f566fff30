/*
 * Tests a transaction against the coins it spends, reading them from a view, and separately checks
 * one staked input against its funding transaction. CheckInputs first makes sure that all inputs
 * exist, since the later steps look them up without handling absence. It then judges each coin,
 * compares the totals and leaves scripts to the end. Scripts either run on the spot or become jobs
 * for the caller, in which case a true result says nothing yet about the signatures.
 */
#include "chain/rules/inputcheck.h"

#include "chain/storage/blockindex.h"
#include "core/util/format.h"
#include "core/util/logging.h"

#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <utility>

bool CheckInputs(const CTransaction& tx, CValidationResult& state, CCoinsViewCache& view, bool fScriptChecks,
                 unsigned int nFlags, std::vector<CScriptCheck>* pvChecks) {
    // A coinbase spends no earlier output, so there is nothing to look up.
    if (tx.IsCoinBaseTx()) return true;

    if (pvChecks != nullptr) {
        // Grows geometrically, so that a caller collecting the jobs of many
        // transactions in one list does not reallocate for each of them.
        const size_t nNeeded = pvChecks->size() + tx.vin.size();
        // With capacity 100, 99 jobs held and 3 inputs to add, 102 are needed and 200 are
        // reserved. Reserving only the exact need could reallocate on each call.
        if (pvChecks->capacity() < nNeeded) pvChecks->reserve(std::max(nNeeded, 2 * pvChecks->capacity()));
    }

    if (!HasAllInputs(tx, view))
        return state.Invalid(
            FormatString("CheckInputs() : %s inputs unavailable", tx.GetHash().ToHex().c_str()));

    // A view without a best block stands for an empty chain.
    const CBlockIndexNode* pindexBest = view.GetBestBlock();
    // The spend is judged as if in the block after the view's best one. With no best block this
    // gives -1 + 1 = 0.
    const int64_t nSpendHeight = (pindexBest != nullptr ? static_cast<int64_t>(pindexBest->nHeight) : -1) + 1;

    int64_t nValueIn = 0;
    for (const CTxIn& txin : tx.vin) {
        const CCoins* pcoins = view.AccessCoins(txin.prevout.hash);
        // HasAllInputs has already established this, so a failure here is a program error and not
        // a bad transaction.
        assert(pcoins != nullptr && pcoins->IsAvailable(txin.prevout.n));
        const CCoins& coins = *pcoins;

        if (coins.fCoinBase || coins.fCoinStake) {
            const int64_t nDepth = nSpendHeight - coins.nHeight;
            // A coin generated at height 100 has depth 49 at spend height 149 and is refused; at
            // height 150 the depth is 50 and it passes.
            if (nDepth < COINBASE_MATURITY)
                return state.Invalid(FormatString("CheckInputs() : tried to spend coinbase at depth %d",
                                                  static_cast<int>(nDepth)));
        }

        // Equal times pass. The coin's time is narrowed to the 32-bit unsigned type of tx.nTime so
        // that both sides compare alike.
        if (tx.nTime < static_cast<uint32_t>(coins.nTime))
            return state.Reject(100,
                                FormatString("CheckInputs() : transaction timestamp %u earlier than input "
                                             "transaction %" PRId64,
                                             tx.nTime, coins.nTime));

        const int64_t nValue = coins.vout[txin.prevout.n].nValue;
        // Both terms are checked before they are added, so the sum cannot
        // overflow.
        if (!IsValidAmount(nValue)) return state.Reject(100, "CheckInputs() : txin values out of range");
        nValueIn += nValue;
        if (!IsValidAmount(nValueIn)) return state.Reject(100, "CheckInputs() : txin values out of range");
    }

    // A coinstake may pay out more than it takes in, so it skips the comparison of totals, though
    // its input amounts were still range-checked above.
    if (!tx.IsCoinStakeTx()) {
        const int64_t nValueOut = tx.GetValueOut();
        if (nValueIn < nValueOut)
            return state.Reject(
                100, FormatString("CheckInputs() : %s value in < value out", tx.GetHash().ToHex().c_str()));
        const int64_t nTxFee = nValueIn - nValueOut;
        if (nTxFee < 0)
            return state.Reject(100,
                                FormatString("CheckInputs() : %s nTxFee < 0", tx.GetHash().ToHex().c_str()));
        if (nTxFee > MAX_COIN_AMOUNT) return state.Reject(100, "CheckInputs() : nFees out of range");
    }

    if (!fScriptChecks) return true;

    // The expensive part comes last, so that a transaction failing a cheap
    // rule costs little.
    for (uint32_t i = 0; i < tx.vin.size(); i++) {
        const CTxIn& txin = tx.vin[i];
        const CScript& scriptPubKey = view.OutputSpentBy(txin).scriptPubKey;
        CScriptCheck check(scriptPubKey, tx, i, nFlags, 0);
        // In this mode the script is not run here. The caller must run the collected jobs and take
        // their verdicts before accepting the transaction.
        if (pvChecks != nullptr) {
            pvChecks->push_back(std::move(check));
            continue;
        }
        if (check()) continue;
        if (nFlags & SCRIPT_FLAG_STRICT_ENCODING) {
            // Passing without the encoding rule means only the encoding was
            // wrong: refused, but the sender is not punished.
            const CScriptCheck checkLax(scriptPubKey, tx, i, nFlags & ~SCRIPT_FLAG_STRICT_ENCODING, 0);
            // The second run happens only after a failure under strict encoding, so valid scripts
            // are verified once.
            if (checkLax()) return state.Invalid("");
        }
        return state.Reject(100, "");
    }
    return true;
}

bool VerifyStakeInputSignature(const CTransaction& txFrom, const CTransaction& txTo, unsigned int nIn,
                               int nHashType) {
    // A bad nIn is a caller's mistake and stops the program, while a mismatch between the two
    // transactions below just returns false.
    assert(nIn < txTo.vin.size());
    const CTxIn& txin = txTo.vin[nIn];
    if (txin.prevout.n >= txFrom.vout.size()) return false;
    // Without this comparison, an output at the same index of an unrelated transaction could stand
    // in for the one really spent.
    if (txin.prevout.hash != txFrom.GetHash()) return false;
    return VerifyScriptSig(txin.scriptSig, txFrom.vout[txin.prevout.n].scriptPubKey, txTo, nIn,
                           SCRIPT_FLAG_P2SH | SCRIPT_FLAG_NO_CACHE_STORE, nHashType);
}
