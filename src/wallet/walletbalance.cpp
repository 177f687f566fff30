// The wallet's money questions: what is ours, what a transaction debits and
// credits, change, trust in unconfirmed transactions, the split into sent and
// received amounts, and the balances.
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"
#include "wallet/wallettx.h"

#include "core/script/standard.h"
#include "core/util/logging.h"

#include <list>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

// nSum + nValue; throws pszError when the sum overflows or leaves the money
// range.
int64_t AddInRange(int64_t nSum, int64_t nValue, const char* pszError) {
    // The builtin reports overflow rather than letting the signed addition run into undefined
    // behaviour, so the range check sees a true sum.
    int64_t nResult = 0;
    if (__builtin_add_overflow(nSum, nValue, &nResult) || !IsValidAmount(nResult))
        throw std::runtime_error(pszError);
    return nResult;
}

// The cached figure, or the computed one, then cached; a computation that
// throws caches nothing.
template <typename Compute>
int64_t Cached(bool fUseCache, bool& fCached, int64_t& nCached, Compute fnCompute) {
    // Passing fUseCache as false skips the read but not the write, so a forced computation also
    // refreshes the figure for later callers.
    if (fUseCache && fCached) return nCached;
    const int64_t nValue = fnCompute();
    nCached = nValue;
    fCached = true;
    return nValue;
}

bool IsImmatureGenerated(const CWalletTx& wtx) {
    return (wtx.IsCoinBaseTx() || wtx.IsCoinStakeTx()) && wtx.GetBlocksUntilMature() > 0;
}

} // namespace

// An input is ours when the output it spends is. The index is checked before the subscript: with
// two outputs in the previous transaction, n = 2 gives false instead of reading past the end.
bool CWallet::IsMine(const CTxIn& txin) const {
    LOCK(cs_wallet);
    const auto mi = mapWallet.find(txin.prevout.hash);
    if (mi == mapWallet.end()) return false;
    const CWalletTx& prev = mi->second;
    return txin.prevout.n < prev.vout.size() && IsMine(prev.vout[txin.prevout.n]);
}

// Gives zero, not an error, when the previous transaction is unknown, the index is too high or the
// output is not ours. The value is not range checked here; the overload for a whole transaction
// does that while summing.
int64_t CWallet::GetDebit(const CTxIn& txin) const {
    LOCK(cs_wallet);
    const auto mi = mapWallet.find(txin.prevout.hash);
    if (mi == mapWallet.end()) return 0;
    const CWalletTx& prev = mi->second;
    if (txin.prevout.n >= prev.vout.size() || !IsMine(prev.vout[txin.prevout.n])) return 0;
    return prev.vout[txin.prevout.n].nValue;
}

bool CWallet::IsMine(const CTxOut& txout) const {
    return ::IsMine(*this, txout.scriptPubKey);
}

int64_t CWallet::GetCredit(const CTxOut& txout) const {
    // The range check comes before the ownership test, so an invalid amount throws even on an
    // output that pays someone else.
    if (!IsValidAmount(txout.nValue)) throw std::runtime_error("CWallet::GetCredit() : value out of range");
    return IsMine(txout) ? txout.nValue : 0;
}

// Change is recognised indirectly: the output pays a destination of ours that has no address book
// entry. Adding an entry for an address therefore turns its outputs from change into ordinary
// receipts.
bool CWallet::IsChange(const CTxOut& txout) const {
    CDestination address;
    if (!DestinationFromScript(txout.scriptPubKey, address) || !::IsMine(*this, address)) return false;
    LOCK(cs_wallet);
    return mapAddressBook.count(address) == 0;
}

int64_t CWallet::GetChange(const CTxOut& txout) const {
    if (!IsValidAmount(txout.nValue)) throw std::runtime_error("CWallet::GetChange() : value out of range");
    return IsChange(txout) ? txout.nValue : 0;
}

// Each output is held against nMinInputValue by itself. Two outputs of ours that are both below it
// do not make the transaction ours, even if their sum would reach it.
bool CWallet::IsMine(const CTransaction& tx) const {
    for (const CTxOut& txout : tx.vout)
        if (IsMine(txout) && txout.nValue >= nMinInputValue) return true;
    return false;
}

bool CWallet::IsFromMe(const CTransaction& tx) const {
    return GetDebit(tx) > 0;
}

int64_t CWallet::GetDebit(const CTransaction& tx) const {
    int64_t nDebit = 0;
    for (const CTxIn& txin : tx.vin)
        nDebit = AddInRange(nDebit, GetDebit(txin), "CWallet::GetDebit() : value out of range");
    return nDebit;
}

int64_t CWallet::GetCredit(const CTransaction& tx) const {
    int64_t nCredit = 0;
    for (const CTxOut& txout : tx.vout)
        nCredit = AddInRange(nCredit, GetCredit(txout), "CWallet::GetCredit() : value out of range");
    return nCredit;
}

int64_t CWallet::GetChange(const CTransaction& tx) const {
    int64_t nChange = 0;
    for (const CTxOut& txout : tx.vout)
        nChange = AddInRange(nChange, GetChange(txout), "CWallet::GetChange() : value out of range");
    return nChange;
}

int64_t CWalletTx::GetDebit() const {
    // Without inputs there is nothing to debit, and the cache is left untouched.
    if (vin.empty()) return 0;
    return Cached(true, fDebitCached, nDebitCached, [this] { return pwallet->GetDebit(*this); });
}

int64_t CWalletTx::GetCredit(bool fUseCache) const {
    // Maturity is tested ahead of the cache because it changes as the chain grows, while a cached
    // figure stays as it was.
    if (IsImmatureGenerated(*this)) return 0;
    return Cached(fUseCache, fCreditCached, nCreditCached, [this] { return pwallet->GetCredit(*this); });
}

int64_t CWalletTx::GetImmatureCredit(bool fUseCache) const {
    // Coinbase only: immature coinstakes are totalled by CWallet::GetStake. The depth test leaves
    // out a coinbase that is not in the chain.
    if (!IsCoinBaseTx() || GetBlocksUntilMature() <= 0 || GetDepthInChainUnchecked() <= 0) return 0;
    return Cached(fUseCache, fImmatureCreditCached, nImmatureCreditCached,
                  [this] { return pwallet->GetCredit(*this); });
}

int64_t CWalletTx::GetAvailableCredit(bool fUseCache) const {
    if (IsImmatureGenerated(*this)) return 0;
    // The figure depends on which outputs are spent, so it has to be invalidated whenever that
    // changes, or it will still include a spent output.
    return Cached(fUseCache, fAvailableCreditCached, nAvailableCreditCached, [this] {
        int64_t nCredit = 0;
        for (unsigned int i = 0; i < vout.size(); i++) {
            if (IsSpent(i)) continue;
            nCredit = AddInRange(nCredit, pwallet->GetCredit(vout[i]),
                                 "CWalletTx::GetAvailableCredit() : value out of range");
        }
        return nCredit;
    });
}

int64_t CWalletTx::GetChange() const {
    // The result rests on the address book as well as on the outputs, and this call has no way
    // round the cache. After an address book change the cached figure holds until fChangeCached is
    // cleared.
    return Cached(true, fChangeCached, nChangeCached, [this] { return pwallet->GetChange(*this); });
}

// One confirmation is enough, and a negative depth is never trusted. At depth zero the answer
// depends on bSpendZeroConfChange, on our having funded the transaction, and on the walk through
// its ancestors below.
bool CWalletTx::IsTrusted() const {
    if (!IsLockTimeFinal()) return false;
    const int nDepth = GetChainDepth();
    if (nDepth >= 1) return true;
    if (nDepth < 0) return false;
    if (!bSpendZeroConfChange || !IsFromMe()) return false;

    // Every unconfirmed ancestor must be ours and travel with it. An
    // ancestor reached twice (two outputs of one parent) is followed once.
    std::map<uint256, const CMerkleBranchTx*> mapPrev;
    bool fPrevMapped = false;
    std::set<uint256> setQueued{GetHash()};
    std::vector<const CMerkleBranchTx*> vWorkQueue{this};
    // Walks by index because push_back may reallocate the queue, which would invalidate iterators.
    // The reference tx stays good, since it refers to the transaction and not to the queue's slot.
    for (size_t i = 0; i < vWorkQueue.size(); i++) {
        const CMerkleBranchTx& tx = *vWorkQueue[i];
        if (!tx.IsLockTimeFinal()) return false;
        const int nTxDepth = tx.GetChainDepth();
        // A confirmed ancestor ends its branch: its own inputs need no look.
        if (nTxDepth >= 1) continue;
        if (nTxDepth < 0) return false;
        if (pwallet->GetDebit(tx) <= 0) return false;
        if (!fPrevMapped) {
            for (const CMerkleBranchTx& txPrev : vtxPrev)
                mapPrev[txPrev.GetHash()] = &txPrev;
            fPrevMapped = true;
        }
        for (const CTxIn& txin : tx.vin) {
            const auto mi = mapPrev.find(txin.prevout.hash);
            // Parents are looked up in vtxPrev alone, so one missing there makes the transaction
            // untrusted even if mapWallet holds it. This applies to confirmed parents too, as
            // their depth is read only once they are queued.
            if (mi == mapPrev.end()) return false;
            if (setQueued.insert(mi->first).second) vWorkQueue.push_back(mi->second);
        }
    }
    return true;
}

void CWalletTx::GetAmounts(std::list<std::pair<CDestination, int64_t>>& listReceived,
                           std::list<std::pair<CDestination, int64_t>>& listSent, int64_t& nFee,
                           std::string& strSentAccount) const {
    nFee = 0;
    listReceived.clear();
    listSent.clear();
    strSentAccount = strFromAccount;

    // A debit means we signed it: what the outputs leave of it is the fee.
    const int64_t nDebit = GetDebit();
    // For example, a debit of 100 with outputs of 60 to someone else and 39 in change leaves a fee
    // of 1. The list of sent amounts then holds just the 60.
    if (nDebit > 0) nFee = nDebit - GetValueOut();

    for (const CTxOut& txout : vout) {
        // The blank first output of a coinstake.
        if (txout.scriptPubKey.empty()) continue;
        bool fIsMine = false;
        if (nDebit > 0) {
            // Change goes into neither list. A payment to one of our addresses that is in the
            // address book goes into both when we have a debit.
            if (pwallet->IsChange(txout)) continue;
            fIsMine = pwallet->IsMine(txout);
        } else {
            fIsMine = pwallet->IsMine(txout);
            if (!fIsMine) continue;
        }
        CDestination address;
        if (!DestinationFromScript(txout.scriptPubKey, address)) {
            DebugLogPrintf("CWalletTx::GetAmounts: Unknown transaction type found, txid %s\n",
                           GetHash().ToHex().c_str());
            // The amount is still listed, under an empty destination, so that totals over the
            // lists do not lose it.
            address = CNoDestination();
        }
        if (nDebit > 0) listSent.emplace_back(address, txout.nValue);
        if (fIsMine) listReceived.emplace_back(address, txout.nValue);
    }
}

void CWalletTx::GetAccountAmounts(const std::string& strAccount, int64_t& nReceived, int64_t& nSent,
                                  int64_t& nFee) const {
    nReceived = nSent = nFee = 0;
    int64_t nAllFee = 0;
    std::string strSentAccount;
    std::list<std::pair<CDestination, int64_t>> listReceived, listSent;
    GetAmounts(listReceived, listSent, nAllFee, strSentAccount);

    // What was sent, and the fee, belong wholly to the account the transaction was made from;
    // other accounts see zero for both.
    if (strAccount == strSentAccount) {
        for (const auto& sent : listSent)
            nSent += sent.second;
        nFee = nAllFee;
    }
    LOCK(pwallet->cs_wallet);
    for (const auto& received : listReceived) {
        // Receipts are split by the address book entry of each destination. One without an entry
        // counts towards the account whose name is empty.
        const auto mi = pwallet->mapAddressBook.find(received.first);
        if (mi != pwallet->mapAddressBook.end() ? mi->second == strAccount : strAccount.empty())
            nReceived += received.second;
    }
}

int64_t CWallet::GetBalance() const {
    // Calls below take cs_wallet again, as GetDebit does when reached through IsTrusted, so the
    // lock has to be recursive.
    LOCK(cs_wallet);
    int64_t nTotal = 0;
    for (const auto& item : mapWallet)
        if (item.second.IsTrusted()) nTotal += item.second.GetAvailableCredit();
    return nTotal;
}

int64_t CWallet::GetUnconfirmedBalance() const {
    LOCK(cs_wallet);
    int64_t nTotal = 0;
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        // The complement of GetBalance: a transaction's available credit goes into one total or
        // the other. Immature generated coins add zero to both.
        if (!wtx.IsLockTimeFinal() || !wtx.IsTrusted()) nTotal += wtx.GetAvailableCredit();
    }
    return nTotal;
}

int64_t CWallet::GetImmatureBalance() const {
    LOCK(cs_wallet);
    int64_t nTotal = 0;
    for (const auto& item : mapWallet)
        nTotal += item.second.GetImmatureCredit();
    return nTotal;
}

int64_t CWallet::GetStake() const {
    LOCK(cs_wallet);
    int64_t nTotal = 0;
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        // Sums the wallet's GetCredit, because CWalletTx::GetCredit returns zero until maturity.
        // The whole credit of the coinstake counts, not just what it gained over its inputs.
        if (wtx.IsCoinStakeTx() && wtx.GetBlocksUntilMature() > 0 && wtx.GetChainDepth() > 0)
            nTotal += GetCredit(wtx);
    }
    return nTotal;
}

std::map<CDestination, int64_t> CWallet::GetAddressBalances() const {
    std::map<CDestination, int64_t> balances;
    LOCK(cs_wallet);
    for (const auto& item : mapWallet) {
        const CWalletTx wtx = item.second;
        if (!wtx.IsLockTimeFinal() || !wtx.IsTrusted() || IsImmatureGenerated(wtx)) continue;
        // Our own unconfirmed transactions count.
        if (wtx.GetChainDepth() < (wtx.IsFromMe() ? 0 : 1)) continue;
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            CDestination address;
            if (!IsMine(wtx.vout[i]) || !DestinationFromScript(wtx.vout[i].scriptPubKey, address)) continue;
            // A spent output adds zero but still creates the entry, so an address whose coins are
            // all gone is listed with a balance of zero.
            balances[address] += wtx.IsSpent(i) ? 0 : wtx.vout[i].nValue;
        }
    }
    return balances;
}

std::set<std::set<CDestination>> CWallet::GetAddressGroupings() const {
    std::set<std::set<CDestination>> groupings;
    std::set<CDestination> grouping;
    for (const auto& item : mapWallet) {
        const CWalletTx wtx = item.second;
        if (wtx.vin.empty()) continue;
        bool fAnyMine = false;
        // Destinations whose coins are spent together in one transaction are taken to have one
        // owner and form a group.
        for (const CTxIn& txin : wtx.vin) {
            CDestination address;
            if (!IsMine(txin)) continue;
            // The lookup needs no end check and the subscript below no bounds check, because
            // IsMine(txin) has just established both.
            const CWalletTx& prev = mapWallet.find(txin.prevout.hash)->second;
            if (!DestinationFromScript(prev.vout[txin.prevout.n].scriptPubKey, address)) continue;
            grouping.insert(address);
            fAnyMine = true;
        }
        if (fAnyMine) {
            // Change joins the group of the inputs that funded it, so it is considered only when
            // at least one input was ours.
            for (const CTxOut& txout : wtx.vout) {
                CDestination address;
                if (IsChange(txout) && DestinationFromScript(txout.scriptPubKey, address))
                    grouping.insert(address);
            }
        }
        if (!grouping.empty()) {
            groupings.insert(grouping);
            grouping.clear();
        }
    }
    // Gives every destination of ours a group of its own, so that those never spent from appear
    // too. The merge below folds these into larger groups where they overlap.
    for (const auto& item : mapWallet) {
        for (const CTxOut& txout : item.second.vout) {
            CDestination address;
            if (IsMine(txout) && DestinationFromScript(txout.scriptPubKey, address))
                groupings.insert(std::set<CDestination>{address});
        }
    }

    // Each group absorbs the earlier merged groups it shares a destination
    // with; an absorbed group is left empty.
    std::vector<std::set<CDestination>> vMerged;
    std::map<CDestination, size_t> mapMergedOf;
    // Take {A,B}, {B,C} and {C}. The first fills slot 0. The second finds B there, becomes {A,B,C}
    // in slot 1 and empties slot 0. The third finds C in slot 1 and moves all three to slot 2, the
    // one slot left with members.
    for (const std::set<CDestination>& group : groupings) {
        std::set<CDestination> merged = group;
        for (const CDestination& address : group) {
            const auto mi = mapMergedOf.find(address);
            if (mi == mapMergedOf.end()) continue;
            std::set<CDestination>& hit = vMerged[mi->second];
            merged.insert(hit.begin(), hit.end());
            // If another address of this group leads to the same slot, it merges an empty set,
            // which is harmless.
            hit.clear();
        }
        // Absorbed members must be pointed at the new slot as well, or a later group sharing one
        // would find the emptied set and miss the link. The size before push_back is the index the
        // merged group is about to get.
        for (const CDestination& address : merged)
            mapMergedOf[address] = vMerged.size();
        vMerged.push_back(std::move(merged));
    }
    std::set<std::set<CDestination>> result;
    for (std::set<CDestination>& merged : vMerged)
        if (!merged.empty()) result.insert(std::move(merged));
    return result;
}

// Reaches every transaction, for changes that may alter cached figures anywhere in the wallet.
void CWallet::MarkDirty() {
    LOCK(cs_wallet);
    for (auto& item : mapWallet)
        item.second.MarkDirty();
}
