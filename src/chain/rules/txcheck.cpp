#include "chain/rules/txcheck.h"

#include "chain/storage/blockindex.h"
#include "core/script/interpreter.h"
#include "core/script/standard.h"
#include "core/settings.h"
#include "core/util/logging.h"
#include "core/util/time.h"
#include "core/util/version.h"

#include <cassert>
#include <set>
#include <vector>

std::optional<CTransactionFault> FindTransactionFault(const CTransaction& tx) {
    if (tx.vin.empty()) return CTransactionFault{10, "CTransaction::CheckTransaction() : vin empty"};
    if (tx.vout.empty()) return CTransactionFault{10, "CTransaction::CheckTransaction() : vout empty"};
    if (tx.SerializedSize(SERIALIZE_NETWORK, CLIENT_VERSION) > MAX_TRANSACTION_SIZE)
        return CTransactionFault{100, "CTransaction::CheckTransaction() : size limits failed"};

    const bool fGenerated = tx.IsCoinBaseTx() || tx.IsCoinStakeTx();
    int64_t nValueOut = 0;
    for (const CTxOut& txout : tx.vout) {
        if (txout.nValue < 0)
            return CTransactionFault{100, "CTransaction::CheckTransaction() : txout.nValue negative"};
        if (txout.nValue > MAX_COIN_AMOUNT)
            return CTransactionFault{100, "CTransaction::CheckTransaction() : txout.nValue too high"};
        if (txout.IsBlank() && !fGenerated)
            return CTransactionFault{100,
                                     "CTransaction::CheckTransaction() : txout empty for user transaction"};
        // Both terms are in range, so the sum cannot overflow.
        nValueOut += txout.nValue;
        if (!IsValidAmount(nValueOut))
            return CTransactionFault{100, "CTransaction::CheckTransaction() : txout total out of range"};
    }

    std::set<COutPoint> setOutPoints;
    for (const CTxIn& txin : tx.vin)
        if (!setOutPoints.insert(txin.prevout).second)
            return CTransactionFault{100, "CTransaction::CheckTransaction() : duplicate inputs"};

    if (tx.IsCoinBaseTx()) {
        const size_t nSize = tx.vin[0].scriptSig.size();
        if (nSize < 2 || nSize > 100)
            return CTransactionFault{100, "CTransaction::CheckTransaction() : coinbase script size"};
    } else {
        for (const CTxIn& txin : tx.vin)
            if (txin.prevout.IsUnset())
                return CTransactionFault{10, "CTransaction::CheckTransaction() : prevout is null"};
    }
    return std::nullopt;
}

bool CheckTransaction(const CTransaction& tx, CValidationResult& state) {
    const std::optional<CTransactionFault> fault = FindTransactionFault(tx);
    if (fault) return state.Reject(fault->nScore, fault->pszMessage);
    return true;
}

bool IsStandardTransaction(const CTransaction& tx, std::string& strReason) {
    if (tx.nVersion != 1 && tx.nVersion != 2) {
        strReason = "version";
        return false;
    }
    // The best height, not the next one: a transaction locked to the height
    // the next block will have is not relayed yet.
    if (tx.nLockTime != 0 && !tx.IsLockTimeFinal(nBestHeight, GetNetworkAdjustedTime())) {
        strReason = "not-final";
        return false;
    }
    // Stream version 2 leaves out the time field, as older nodes measure.
    if (tx.SerializedSize(SERIALIZE_NETWORK, 2) >= MAX_STANDARD_TRANSACTION_SIZE) {
        strReason = "tx-size";
        return false;
    }
    for (const CTxIn& txin : tx.vin) {
        if (txin.scriptSig.size() > MAX_STANDARD_SCRIPTSIG_SIZE) {
            strReason = "scriptsig-size";
            return false;
        }
        if (!txin.scriptSig.HasOnlyPushes()) {
            strReason = "scriptsig-not-pushonly";
            return false;
        }
        if (!txin.scriptSig.UsesMinimalPushes()) {
            strReason = "non-canonical-push";
            return false;
        }
    }
    for (const CTxOut& txout : tx.vout) {
        if (!IsStandardOutputScript(txout.scriptPubKey)) {
            strReason = "scriptpubkey";
            return false;
        }
    }
    return true;
}

bool HasStandardInputs(const CTransaction& tx, CCoinsViewCache& view) {
    if (tx.IsCoinBaseTx()) return true;
    for (unsigned int i = 0; i < tx.vin.size(); i++) {
        const CTxIn& txin = tx.vin[i];
        const CTxOut& prevout = view.OutputSpentBy(txin);

        TxOutputType type;
        std::vector<valtype> vSolutions;
        if (!MatchScriptTemplate(prevout.scriptPubKey, type, vSolutions)) return false;
        int nExpected = CountExpectedSigArgs(type, vSolutions);
        if (nExpected < 0) return false;

        // The unlocking script alone, with no signature checks that could
        // pass: only the shape of what it leaves matters here.
        std::vector<valtype> stack;
        if (!EvaluateScript(stack, txin.scriptSig, tx, i, SCRIPT_FLAG_NONE, 0)) return false;

        if (type == TX_SCRIPTHASH) {
            if (stack.empty()) return false;
            const CScript redeemScript(stack.back().begin(), stack.back().end());
            TxOutputType typeRedeem;
            std::vector<valtype> vRedeemSolutions;
            if (!MatchScriptTemplate(redeemScript, typeRedeem, vRedeemSolutions)) return false;
            if (typeRedeem == TX_SCRIPTHASH) return false;
            const int nRedeemArgs = CountExpectedSigArgs(typeRedeem, vRedeemSolutions);
            if (nRedeemArgs < 0) return false;
            nExpected += nRedeemArgs;
        }

        if (stack.size() != static_cast<size_t>(nExpected)) return false;
    }
    return true;
}

unsigned int CountLegacySigOps(const CTransaction& tx) {
    unsigned int nSigOps = 0;
    for (const CTxIn& txin : tx.vin)
        nSigOps += txin.scriptSig.CountSigOps(false);
    for (const CTxOut& txout : tx.vout)
        nSigOps += txout.scriptPubKey.CountSigOps(false);
    return nSigOps;
}

unsigned int CountRedeemScriptSigOps(const CTransaction& tx, CCoinsViewCache& view) {
    if (tx.IsCoinBaseTx()) return 0;
    unsigned int nSigOps = 0;
    for (const CTxIn& txin : tx.vin) {
        const CTxOut& prevout = view.OutputSpentBy(txin);
        if (prevout.scriptPubKey.IsScriptHash())
            nSigOps += prevout.scriptPubKey.CountScriptHashSigOps(txin.scriptSig);
    }
    return nSigOps;
}

namespace {

// nValue * nFactor (nFactor >= 0) when the product stays within the money
// range either side of zero; false, with nResult untouched, when it would
// not. The range is checked before multiplying, so no product overflows.
bool MultiplyWithinMoneyRange(int64_t nValue, int64_t nFactor, int64_t& nResult) {
    assert(nFactor >= 0);
    if (nFactor != 0 && (nValue > MAX_COIN_AMOUNT / nFactor || nValue < -(MAX_COIN_AMOUNT / nFactor)))
        return false;
    nResult = nValue * nFactor;
    return true;
}

} // namespace

int64_t ComputeMinFee(const CTransaction& tx, int nBlockSize, bool fAllowFree, int nMode) {
    const int64_t nBytes = static_cast<int64_t>(tx.SerializedSize(SERIALIZE_NETWORK, CLIENT_VERSION));
    const int64_t nBase = nMode == FEE_MODE_RELAY ? nBaseRelayFee : nBaseTxFee;

    // "-mintxfee" can be any amount. Each step adds a multiple of the base
    // or multiplies by a factor of at least 1, so a partial fee larger than
    // MAX_COIN_AMOUNT either side of zero only grows: the result is then
    // MAX_COIN_AMOUNT, returned at once. Partial fees stay within that
    // bound, far from the int64 limits, so no sum or product overflows.
    int64_t nFee = 0;
    const bool fFree = fAllowFree && nBytes < (nMode == FEE_MODE_SEND ? 5000 : 16000);
    if (!fFree && !MultiplyWithinMoneyRange(nBase, 1 + nBytes / 1000, nFee)) return MAX_COIN_AMOUNT;

    int64_t nSmallOutputs = 0;
    for (const CTxOut& txout : tx.vout)
        if (txout.nValue < COIN) nSmallOutputs++;
    int64_t nSmallOutputFee = 0;
    if (!MultiplyWithinMoneyRange(nBase, nSmallOutputs, nSmallOutputFee)) return MAX_COIN_AMOUNT;
    nFee += nSmallOutputFee;
    if (nFee > MAX_COIN_AMOUNT || nFee < -MAX_COIN_AMOUNT) return MAX_COIN_AMOUNT;

    const int64_t nNewBlockSize = static_cast<int64_t>(nBlockSize) + nBytes;
    if (nBlockSize != 1 && nNewBlockSize >= 125000) {
        if (nNewBlockSize >= 250000) return MAX_COIN_AMOUNT;
        if (!MultiplyWithinMoneyRange(nFee, 250000 / (250000 - nNewBlockSize), nFee)) return MAX_COIN_AMOUNT;
    }

    return IsValidAmount(nFee) ? nFee : MAX_COIN_AMOUNT;
}

int64_t SumInputValues(const CTransaction& tx, CCoinsViewCache& view) {
    if (tx.IsCoinBaseTx()) return 0;
    // Unsigned, so that an absurd sum wraps instead of overflowing; callers
    // judge the range.
    uint64_t nResult = 0;
    for (const CTxIn& txin : tx.vin)
        nResult += static_cast<uint64_t>(view.OutputSpentBy(txin).nValue);
    return static_cast<int64_t>(nResult);
}

bool HasAllInputs(const CTransaction& tx, CCoinsViewCache& view) {
    if (tx.IsCoinBaseTx()) return true;
    // Load every record first, so that the availability pass below works on
    // the cache alone.
    for (const CTxIn& txin : tx.vin)
        if (!view.ContainsCoins(txin.prevout.hash)) return false;
    for (const CTxIn& txin : tx.vin) {
        const CCoins* pcoins = view.AccessCoins(txin.prevout.hash);
        if (pcoins == nullptr || !pcoins->IsAvailable(txin.prevout.n)) return false;
    }
    return true;
}

bool ApplyToCoins(const CTransaction& tx, CValidationResult& /*state*/, CCoinsViewCache& view,
                  CTxUndoRecord& txundo, int nHeight, const uint256& txid) {
    if (!tx.IsCoinBaseTx()) {
        txundo.vprevout.reserve(txundo.vprevout.size() + tx.vin.size());
        for (const CTxIn& txin : tx.vin) {
            CCoins& coins = view.CachedCoins(txin.prevout.hash);
            CSpentOutputUndo undo;
            const bool fSpent = coins.SpendOutput(txin.prevout, undo);
            assert(fSpent);
            txundo.vprevout.push_back(std::move(undo));
        }
    }
    view.SetCoins(txid, CCoins(tx, nHeight));
    return true;
}
