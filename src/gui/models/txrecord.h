// The lines of the transaction history: one wallet transaction shows as one
// or more TxRecord lines (a payment per foreign output, a receipt per own
// output, one line for a payment to ourselves or a mixed transaction). A
// line keeps what never changes (hash, time, kind, address, amounts, its
// place in the transaction) and a TxRecordStatus that is derived again from
// the wallet transaction and the chain whenever the best height has moved.
//
// isShownInList, splitWalletTx and refreshStatus read the wallet and the
// chain state: the caller holds cs_main and then the wallet's cs_wallet. A
// wallet transaction with an amount outside the money range makes them throw
// std::runtime_error; the table model catches it.
#pragma once

#include "core/uint256.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class CTransaction;
class CWallet;
class CWalletTx;

// Whether the lock time still holds the transaction open: it is not 0, not
// below the reference (the next height for a lock time under
// LOCK_TIME_HEIGHT_LIMIT, else the network-adjusted time) and some input is
// not final. The caller holds cs_main.
bool IsLockTimeOpen(const CTransaction& tx);
// Whether the wallet received the transaction more than two minutes ago and
// no peer has asked for it since. The caller holds cs_wallet.
bool IsUnannouncedTx(const CWalletTx& wtx);
// Every input spends an output of the wallet's (true without inputs).
bool IsAllFromMe(const CWallet& wallet, const CTransaction& tx);
// Every output is the wallet's (true without outputs).
bool IsAllToMe(const CWallet& wallet, const CTransaction& tx);

class TxRecordStatus {
public:
    enum Maturity {
        MaturityImmature = 0,
        MaturityMature = 1,
        MaturityUnseen = 2,   // no peer asked for the block
        MaturityRejected = 3, // not in the main chain
    };
    enum State {
        StateOpenUntilTime = 0,
        StateOpenForBlocks = 1,
        StateOffline = 2,
        StateUnconfirmed = 3,
        StateConfirmed = 4,
    };

    // Counts toward the balance.
    bool trusted = false;
    // The default order's key, compared as text: height, generated, time
    // received, line.
    std::string orderKey;
    // Generated lines only.
    Maturity maturity = MaturityMature;
    int blocksToMaturity = 0;
    State state = StateOffline;
    // Confirmations; -1 neither in the main chain nor in the memory pool.
    int64_t depth = 0;
    // A time for StateOpenUntilTime, a number of blocks for StateOpenForBlocks.
    int64_t openFor = 0;
    // The best height the status was computed at; -1 never.
    int heightSeen = -1;
};

class TxRecord {
public:
    // Also the bit positions of the history's kind filter.
    enum Kind {
        KindOther = 0,
        KindGenerated = 1,
        KindSentToAddress = 2,
        KindSentNoAddress = 3,
        KindReceivedWithAddress = 4,
        KindReceivedNoAddress = 5,
        KindToSelf = 6,
    };

    // From this many confirmations a line shows as confirmed.
    static constexpr int ConfirmationsNeeded = 3;

    TxRecord() = default;
    TxRecord(const uint256& hashIn, int64_t timeIn) : hash(hashIn), time(timeIn) {}

    // Whether the transaction gets lines at all: a coinbase only while it is
    // in the main chain.
    static bool isShownInList(const CWalletTx& wtx);
    // The lines of the transaction in output order, each with its initial
    // (stale) status.
    static std::vector<TxRecord> splitWalletTx(const CWallet& wallet, const CWalletTx& wtx);

    // Derives the status anew from the wallet transaction the line was split
    // from.
    void refreshStatus(const CWalletTx& wtx);
    // Whether the status was computed at another height than nBestHeightNow,
    // a best height the caller read under cs_main.
    bool statusIsStale(int nBestHeightNow) const { return status.heightSeen != nBestHeightNow; }
    // The hash as 64 hex digits and the line number as "-%03d".
    QString txIdText() const;

    // The net amount every view shows.
    int64_t netAmount() const { return credit + debit; }

    uint256 hash;
    int64_t time = 0;
    Kind kind = KindOther;
    // An address text, an annotation of the transaction, or empty.
    std::string address;
    int64_t debit = 0;  // zero or negative
    int64_t credit = 0; // zero or positive
    int subIndex = 0;
    TxRecordStatus status;
};
