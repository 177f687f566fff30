// A transaction as the wallet keeps it: the transaction with its block
// position (CMerkleBranchTx) plus the wallet's bookkeeping: the owning
// wallet, supporting transactions, free-form values, receive and display
// times, whether the wallet sent it and from which account, a spent flag per
// output, its place in the history and the cached amounts.
//
// Its serialized form is the value of the wallet file's ("tx", hash) record.
// The account, the spent flags, the history position and the display time
// travel inside the stored value map under the temporary keys "fromaccount",
// "spent", "n" and "timesmart"; in memory mapValue never holds them (nor
// "version", which old records may carry).
//
// No lock of its own: a wallet transaction held in the wallet is read and
// changed under the wallet's cs_wallet.
#pragma once

#include "wallet/walletrecords.h"

#include "chain/pool/merkletx.h"
#include "core/destination.h"
#include "core/primitives/transaction.h"
#include "core/serialize.h"

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

class CWallet;

class CWalletTx : public CMerkleBranchTx {
public:
    // The owning wallet; not owned. Null for a transaction just read.
    const CWallet* pwallet;
    // Transactions the payment's inputs come from, attached when the wallet
    // created it.
    std::vector<CMerkleBranchTx> vtxPrev;
    mapValue_t mapValue;
    // The sender's order form; kept, not interpreted.
    std::vector<std::pair<std::string, std::string>> vOrderForm;
    unsigned int fTimeReceivedIsTxTime;
    unsigned int nTimeReceived; // when the wallet first added it
    unsigned int nTimeSmart;    // the time shown for it; 0: nTimeReceived is shown
    bool fFromMe;               // the wallet created and sent it
    std::string strFromAccount;
    // Spent flag per output (0 or 1); may be shorter or, as read, longer than
    // vout.
    std::vector<char> vfSpent;
    int64_t nOrderPos; // position in the history; -1: none

    // The amounts of the wallet's own figures, valid while their flag is set;
    // never stored.
    mutable bool fDebitCached;
    mutable bool fCreditCached;
    mutable bool fImmatureCreditCached;
    mutable bool fAvailableCreditCached;
    mutable bool fChangeCached;
    mutable int64_t nDebitCached;
    mutable int64_t nCreditCached;
    mutable int64_t nImmatureCreditCached;
    mutable int64_t nAvailableCreditCached;
    mutable int64_t nChangeCached;

    CWalletTx() { Init(nullptr); }
    CWalletTx(const CWallet* pwalletIn, const CTransaction& txIn) : CMerkleBranchTx(txIn) { Init(pwalletIn); }

    // Sets the wallet and resets every wallet field (the transaction and its
    // block position stay).
    void Init(const CWallet* pwalletIn);
    // Sets the wallet and drops the cached figures that depend on it.
    void BindWallet(const CWallet* pwalletIn);
    // Drops the debit, credit, available-credit and change caches (not the
    // immature credit).
    void MarkDirty();

    // Throws std::runtime_error "CWalletTx::IsSpent() : nOut out of range"
    // for an index at or beyond vout; a missing flag reads as unspent.
    bool IsSpent(unsigned int nOut) const;
    // Both first fit vfSpent to vout (cutting or extending with clear flags);
    // a changed flag drops the available-credit cache. Out-of-range indices
    // throw "CWalletTx::MarkSpent() : nOut out of range" and
    // "CWalletTx::MarkUnspent() : nOut out of range".
    void MarkSpent(unsigned int nOut);
    void MarkUnspent(unsigned int nOut);
    // Takes the flags set in vfNewSpent (as far as both go) without clearing
    // any; true when a flag was newly set.
    bool UpdateSpent(const std::vector<char>& vfNewSpent);

    // nTimeSmart, or nTimeReceived while it is 0.
    int64_t GetTxTime() const;
    // How many peers asked for it, under the wallet's cs_wallet; -1 when it is
    // not tracked. A coinbase or coinstake counts the requests of its block;
    // another transaction tracked with no requests that made it into a block
    // counts the block's, or 1 when the block is not tracked.
    int GetRequestCount() const;

    // Writes the ("tx", hash) record through the wallet's scan handle while a
    // scan runs, else through a handle of its own. False when the file cannot
    // be opened (logged) or the write fails; a wallet without a file always
    // gets false.
    bool WriteToDisk();

    // The wallet's figures for this transaction, cached until the events
    // that change them (MarkDirty, spent flags, BindWallet). Range errors
    // propagate and leave the cache as it was. The caller holds cs_wallet.
    // 0 without inputs.
    int64_t GetDebit() const;
    bool IsFromMe() const { return GetDebit() > 0; }
    // 0 while a coinbase or coinstake is immature.
    int64_t GetCredit(bool fUseCache = true) const;
    // Only an immature coinbase in the main chain has any; never a
    // coinstake.
    int64_t GetImmatureCredit(bool fUseCache = true) const;
    // The credit of the outputs not flagged spent; 0 while immature.
    int64_t GetAvailableCredit(bool fUseCache = true) const;
    int64_t GetChange() const;
    // Final, and confirmed, or unconfirmed and ours with every unconfirmed
    // ancestor in vtxPrev and ours too (only with bSpendZeroConfChange).
    bool IsTrusted() const;
    // Splits the transaction into what it paid out (to each destination,
    // change left out; only when we signed it) and what it paid us, with the
    // fee (negative for a coinstake of ours: its reward) and the account it
    // was sent from. An output whose destination cannot be told is listed
    // under CNoDestination.
    void GetAmounts(std::list<std::pair<CDestination, int64_t>>& listReceived,
                    std::list<std::pair<CDestination, int64_t>>& listSent, int64_t& nFee,
                    std::string& strSentAccount) const;
    // The received, sent and fee figures of one account: sent and fee when it
    // is the account sent from; received by the labels of the address book,
    // unlabelled destinations counting for the account "".
    void GetAccountAmounts(const std::string& strAccount, int64_t& nReceived, int64_t& nSent,
                           int64_t& nFee) const;

    // Fills vtxPrev, unless the transaction is at least 3 deep already,
    // with the wallet's transactions (and their own supporting ones) that
    // its inputs come from, back to the first one 3 deep on each path; the
    // deepest come first. Takes the wallet's cs_wallet; the caller holds
    // cs_main.
    void AddSupportingTransactions();

    // Relays its unconfirmed supporting transactions that have inputs, then
    // itself, unless it is a coinbase or coinstake or not only in the memory
    // pool (confirmed or conflicted). The caller holds cs_wallet.
    void RelayWalletTransaction() const;

    template <typename Stream> void Serialize(Stream& s) const {
        // The temporary keys go into a copy: the object itself is untouched.
        mapValue_t mapStored = mapValue;
        mapStored["fromaccount"] = strFromAccount;
        std::string strSpent;
        for (const char fSpent : vfSpent)
            strSpent += fSpent ? '1' : '0';
        mapStored["spent"] = strSpent;
        if (nOrderPos != -1) mapStored["n"] = std::to_string(nOrderPos);
        if (nTimeSmart) mapStored["timesmart"] = std::to_string(nTimeSmart);

        CMerkleBranchTx::Serialize(s);
        const bool fAnySpent = HasSpentFlag();
        s << vtxPrev << mapStored << vOrderForm << fTimeReceivedIsTxTime << nTimeReceived << fFromMe
          << fAnySpent;
    }

    template <typename Stream> void Unserialize(Stream& s) {
        Init(nullptr);
        bool fSpentSummary = false;
        CMerkleBranchTx::Unserialize(s);
        s >> vtxPrev >> mapValue >> vOrderForm >> fTimeReceivedIsTxTime >> nTimeReceived >> fFromMe >>
            fSpentSummary;
        TakeStoredValues(fSpentSummary);
    }

private:
    bool HasSpentFlag() const;
    // Moves the temporary keys of a stored value map into their fields.
    void TakeStoredValues(bool fSpentSummary);
};
