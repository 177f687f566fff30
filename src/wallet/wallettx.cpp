/*
 * Keeps a wallet transaction's own state: spent flags, cache validity, and the fields that travel
 * inside the stored value map. Reading a record runs Init, then the stream reads, then
 * TakeStoredValues, which needs vout and mapValue already filled. Marking or merging spent flags
 * changes memory only and drops the available-credit cache; WriteToDisk is what stores the record.
 */
#include "wallet/wallettx.h"

#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "core/util/logging.h"

#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace {

const char* const TEMPORARY_KEYS[] = {"fromaccount", "version", "spent", "n", "timesmart"};

void EraseTemporaryKeys(mapValue_t& mapValue) {
    for (const char* pszKey : TEMPORARY_KEYS)
        mapValue.erase(pszKey);
}

} // namespace

void CWalletTx::Init(const CWallet* pwalletIn) {
    pwallet = pwalletIn;
    vtxPrev.clear();
    mapValue.clear();
    vOrderForm.clear();
    fTimeReceivedIsTxTime = 0;
    nTimeReceived = 0;
    nTimeSmart = 0;
    fFromMe = false;
    strFromAccount.clear();
    // Left empty rather than sized to vout: IsSpent reads a missing flag as unspent, and
    // TakeStoredValues appends to it.
    vfSpent.clear();
    nOrderPos = -1;
    fDebitCached = false;
    fCreditCached = false;
    fImmatureCreditCached = false;
    fAvailableCreditCached = false;
    fChangeCached = false;
    nDebitCached = 0;
    nCreditCached = 0;
    nImmatureCreditCached = 0;
    nAvailableCreditCached = 0;
    nChangeCached = 0;
}

void CWalletTx::BindWallet(const CWallet* pwalletIn) {
    pwallet = pwalletIn;
    MarkDirty();
}

void CWalletTx::MarkDirty() {
    fDebitCached = false;
    fCreditCached = false;
    fAvailableCreditCached = false;
    fChangeCached = false;
}

bool CWalletTx::IsSpent(unsigned int nOut) const {
    if (nOut >= vout.size()) throw std::runtime_error("CWalletTx::IsSpent() : nOut out of range");
    return nOut < vfSpent.size() && vfSpent[nOut];
}

void CWalletTx::MarkSpent(unsigned int nOut) {
    if (nOut >= vout.size()) throw std::runtime_error("CWalletTx::MarkSpent() : nOut out of range");
    // The check above bounds nOut by vout, not by vfSpent, so without this the index could run
    // past the flags.
    vfSpent.resize(vout.size());
    if (!vfSpent[nOut]) {
        vfSpent[nOut] = 1;
        fAvailableCreditCached = false;
    }
}

void CWalletTx::MarkUnspent(unsigned int nOut) {
    if (nOut >= vout.size()) throw std::runtime_error("CWalletTx::MarkUnspent() : nOut out of range");
    vfSpent.resize(vout.size());
    if (vfSpent[nOut]) {
        vfSpent[nOut] = 0;
        fAvailableCreditCached = false;
    }
}

bool CWalletTx::UpdateSpent(const std::vector<char>& vfNewSpent) {
    bool fReturn = false;
    // Merges without resizing: {1,0,1} into {0,0} gives {1,0} and returns true, and the third flag
    // is ignored.
    for (size_t i = 0; i < vfNewSpent.size() && i < vfSpent.size(); i++) {
        if (vfNewSpent[i] && !vfSpent[i]) {
            vfSpent[i] = 1;
            fReturn = true;
            fAvailableCreditCached = false;
        }
    }
    return fReturn;
}

int64_t CWalletTx::GetTxTime() const {
    return nTimeSmart ? nTimeSmart : nTimeReceived;
}

int CWalletTx::GetRequestCount() const {
    if (!pwallet) return -1;
    LOCK(pwallet->cs_wallet);
    const std::map<uint256, int>& mapRequestCount = pwallet->mapRequestCount;
    if (IsCoinBaseTx() || IsCoinStakeTx()) {
        // Generated: what counts is whether the block got out.
        if (hashBlock.IsNull()) return -1;
        const auto mi = mapRequestCount.find(hashBlock);
        return mi == mapRequestCount.end() ? -1 : mi->second;
    }
    const auto mi = mapRequestCount.find(GetHash());
    if (mi == mapRequestCount.end()) return -1;
    // A count of 0 for a transaction in a block falls through to the block's count: with 3
    // requests for the block the result is 3.
    if (mi->second != 0 || hashBlock.IsNull()) return mi->second;
    // Nobody asked us, but it is in a block: it got out.
    const auto miBlock = mapRequestCount.find(hashBlock);
    return miBlock == mapRequestCount.end() ? 1 : miBlock->second;
}

bool CWalletTx::WriteToDisk() {
    if (!pwallet) return false;
    // Raised before the attempt, so a failed write counts too.
    ++nWalletDBUpdateCount;
    bool fWritten = false;
    try {
        if (pwallet->pwalletdbScan) {
            fWritten = pwallet->pwalletdbScan->WriteTx(GetHash(), *this);
        } else {
            CWalletDB walletdb(pwallet->strWalletFile);
            fWritten = walletdb.WriteTx(GetHash(), *this);
        }
    } catch (const std::exception& e) {
        LogError("CWalletTx::WriteToDisk() : %s", e.what());
    }
    // Serialize puts these keys into a copy, so this removes only entries mapValue itself held; it
    // runs after a failed write as well.
    EraseTemporaryKeys(mapValue);
    return fWritten;
}

bool CWalletTx::HasSpentFlag() const {
    for (const char fSpent : vfSpent)
        if (fSpent) return true;
    return false;
}

void CWalletTx::TakeStoredValues(bool fSpentSummary) {
    const auto miAccount = mapValue.find("fromaccount");
    strFromAccount = miAccount == mapValue.end() ? std::string() : miAccount->second;

    const auto miSpent = mapValue.find("spent");
    if (miSpent != mapValue.end()) {
        // One character per output, "101" giving {1,0,1}; the string's length, not vout, sets the
        // number of flags. Appending relies on Init having emptied vfSpent.
        for (const char c : miSpent->second)
            vfSpent.push_back(c != '0');
    } else {
        // Without the per-output string only the summary flag is known, so it applies to every
        // output: true with three outputs gives {1,1,1}.
        vfSpent.assign(vout.size(), fSpentSummary);
    }

    const auto miPos = mapValue.find("n");
    // Serialize omits "n" at -1 and "timesmart" at 0, so an absent key restores exactly the value
    // that left it out.
    nOrderPos = miPos == mapValue.end() ? -1 : std::strtoll(miPos->second.c_str(), nullptr, 10);

    const auto miSmart = mapValue.find("timesmart");
    nTimeSmart = miSmart == mapValue.end()
                     ? 0
                     : static_cast<unsigned int>(std::strtoll(miSmart->second.c_str(), nullptr, 10));

    // Comes last because the lookups above read these entries.
    EraseTemporaryKeys(mapValue);
}
