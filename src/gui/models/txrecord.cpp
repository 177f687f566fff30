/*
 * Turns one wallet transaction into history lines and later rates each line against the chain. The
 * split fixes kind, address, amounts and line number from the wallet's credit and debit, leaving
 * the status at its defaults; refreshStatus then fills it in from the same transaction and can run
 * again as the chain grows. Both work on values guarded by the caller's locks, and the status also
 * depends on the network-adjusted time and on how often peers asked for the transaction.
 */
#include "gui/models/txrecord.h"

#include "chain/storage/blockindex.h"
#include "core/base58.h"
#include "core/primitives/transaction.h"
#include "core/script/standard.h"
#include "core/util/format.h"
#include "core/util/time.h"
#include "wallet/wallet.h"
#include "wallet/wallettx.h"

#include <limits>

namespace {

// A transaction is offline when no peer asked for it this long after the
// wallet received it.
constexpr int64_t OFFLINE_AFTER_SECONDS = 120;

// Looks the key up without inserting it; a missing annotation gives an empty string, which then
// becomes the line's address.
std::string AnnotationOf(const mapValue_t& mapValue, const char* pszKey) {
    const auto mi = mapValue.find(pszKey);
    return mi == mapValue.end() ? std::string() : mi->second;
}

bool IsGenerated(const CTransaction& tx) {
    return tx.IsCoinBaseTx() || tx.IsCoinStakeTx();
}

} // namespace

// The limit is exclusive: at exactly 120 seconds the transaction does not yet count as
// unannounced. A receive time ahead of the adjusted clock gives a negative age, so it does not
// count either.
bool IsUnannouncedTx(const CWalletTx& wtx) {
    return GetNetworkAdjustedTime() - static_cast<int64_t>(wtx.nTimeReceived) > OFFLINE_AFTER_SECONDS &&
           wtx.GetRequestCount() == 0;
}

bool IsLockTimeOpen(const CTransaction& tx) {
    if (tx.nLockTime == 0) return false;
    const int64_t nLockTime = tx.nLockTime;
    int64_t nReference;
    if (tx.nLockTime < LOCK_TIME_HEIGHT_LIMIT) {
        nReference = static_cast<int64_t>(nBestHeight) + 1;
        if (nReference == 0) nReference = nBestHeight;
    } else {
        nReference = GetNetworkAdjustedTime();
    }
    // Equality still counts as open: lock time 100 is open at best height 99 (reference 100) and
    // no longer at 100 (reference 101).
    if (nLockTime < nReference) return false;
    for (const CTxIn& txin : tx.vin)
        if (!txin.IsFinalSequence()) return true;
    return false;
}

bool IsAllFromMe(const CWallet& wallet, const CTransaction& tx) {
    for (const CTxIn& txin : tx.vin)
        if (!wallet.IsMine(txin)) return false;
    return true;
}

bool IsAllToMe(const CWallet& wallet, const CTransaction& tx) {
    for (const CTxOut& txout : tx.vout)
        if (!wallet.IsMine(txout)) return false;
    return true;
}

bool TxRecord::isShownInList(const CWalletTx& wtx) {
    // Only a coinbase depends on depth here. A coinstake that left the main chain keeps its lines,
    // and refreshStatus can mark them MaturityRejected.
    if (wtx.IsCoinBaseTx()) return wtx.GetDepthInChainUnchecked() > 0;
    return true;
}

std::vector<TxRecord> TxRecord::splitWalletTx(const CWallet& wallet, const CWalletTx& wtx) {
    std::vector<TxRecord> lines;
    const int64_t nTime = wtx.GetTxTime();
    const int64_t nCredit = wtx.GetCredit(true);
    const int64_t nDebit = wtx.vin.empty() ? 0 : wtx.GetDebit();
    const int64_t nNet = nCredit - nDebit;
    const uint256 hash = wtx.GetHash();
    const mapValue_t& mapValue = wtx.mapValue;

    // Generated transactions take this branch whatever their net, since their credit can still be
    // zero while they are immature. Past this branch nNet is therefore zero or negative.
    if (nNet > 0 || wtx.IsCoinBaseTx() || wtx.IsCoinStakeTx()) {
        // A coinstake shows once, as its reward.
        uint256 hashCoinStakeShown;
        for (const CTxOut& txout : wtx.vout) {
            if (!wallet.IsMine(txout)) continue;
            TxRecord line(hash, nTime);
            // Numbers the lines, not the outputs: with outputs foreign, own, own the two lines get
            // 0 and 1.
            line.subIndex = static_cast<int>(lines.size());
            line.credit = txout.nValue;
            CDestination dest;
            // An output can be ours without yielding an address of ours; such a line falls back to
            // the "from" annotation.
            if (DestinationFromScript(txout.scriptPubKey, dest) && IsMine(wallet, dest)) {
                line.kind = KindReceivedWithAddress;
                line.address = CDastrelAddress(dest).ToString();
            } else {
                line.kind = KindReceivedNoAddress;
                line.address = AnnotationOf(mapValue, "from");
            }
            if (wtx.IsCoinBaseTx()) line.kind = KindGenerated;
            if (wtx.IsCoinStakeTx()) {
                if (hash == hashCoinStakeShown) continue;
                line.kind = KindGenerated;
                // Reward only, without the returned stake. With debit 100 and outputs of 105 it is
                // 5 either way: from the net once the credit is 105, or from the output total
                // while the credit is still 0.
                line.credit = nNet > 0 ? nNet : wtx.GetValueOut() - nDebit;
                hashCoinStakeShown = hash;
            }
            lines.push_back(line);
        }
        return lines;
    }

    const bool fAllFromMe = IsAllFromMe(wallet, wtx);
    const bool fAllToMe = IsAllToMe(wallet, wtx);

    // Change is taken off both sides, so the net stays the fee: debit 100, credit 99 and change 30
    // give -70 and 69, net -1.
    if (fAllFromMe && fAllToMe) {
        const int64_t nChange = wtx.GetChange();
        TxRecord line(hash, nTime);
        line.kind = KindToSelf;
        line.debit = -(nDebit - nChange);
        line.credit = nCredit - nChange;
        lines.push_back(line);
    } else if (fAllFromMe) {
        // With debit 100, a payment of 60 and change of 39, the fee is 1 and the payment's line
        // shows -61. Zeroing nTxFee after its first use keeps later payments from being charged
        // again.
        int64_t nTxFee = nDebit - wtx.GetValueOut();
        for (const CTxOut& txout : wtx.vout) {
            TxRecord line(hash, nTime);
            line.subIndex = static_cast<int>(lines.size());
            // Change comes back to us.
            if (wallet.IsMine(txout)) continue;
            CDestination dest;
            if (DestinationFromScript(txout.scriptPubKey, dest)) {
                line.kind = KindSentToAddress;
                line.address = CDastrelAddress(dest).ToString();
            } else {
                line.kind = KindSentNoAddress;
                line.address = AnnotationOf(mapValue, "to");
            }
            int64_t nValue = txout.nValue;
            // The fee goes with the first payment.
            if (nTxFee > 0) {
                nValue += nTxFee;
                nTxFee = 0;
            }
            line.debit = -nValue;
            lines.push_back(line);
        }
    } else {
        // Inputs are only partly ours, so no payment can be attributed: one KindOther line without
        // address carries the whole net, which is not positive here.
        TxRecord line(hash, nTime);
        line.debit = nNet;
        lines.push_back(line);
    }
    return lines;
}

void TxRecord::refreshStatus(const CWalletTx& wtx) {
    // A transaction without a known block gets the largest height, so its key sorts after those in
    // blocks. Zero padding makes text order follow numeric order: 0000000950 comes before
    // 0000001200.
    int nBlockHeight = std::numeric_limits<int>::max();
    const auto mi = mapBlockIndex.find(wtx.hashBlock);
    if (mi != mapBlockIndex.end() && mi->second) nBlockHeight = mi->second->nHeight;
    status.orderKey = FormatString("%010d-%01d-%010u-%03d", nBlockHeight, IsGenerated(wtx) ? 1 : 0,
                                   wtx.nTimeReceived, subIndex);
    status.trusted = wtx.IsTrusted();
    status.depth = wtx.GetChainDepth();
    // Makes statusIsStale false until the best height changes; time passing or a peer's request
    // does not make the line stale.
    status.heightSeen = nBestHeight;

    // The order sets precedence: an open lock time wins over offline, and offline wins over the
    // depth test.
    if (IsLockTimeOpen(wtx)) {
        if (wtx.nLockTime < LOCK_TIME_HEIGHT_LIMIT) {
            status.state = TxRecordStatus::StateOpenForBlocks;
            // Blocks still to come before the lock time stops holding: lock time 100 at best
            // height 99 gives 1.
            status.openFor = static_cast<int64_t>(wtx.nLockTime) - nBestHeight;
        } else {
            status.state = TxRecordStatus::StateOpenUntilTime;
            status.openFor = wtx.nLockTime;
        }
    } else if (IsUnannouncedTx(wtx)) {
        status.state = TxRecordStatus::StateOffline;
    } else if (status.depth < ConfirmationsNeeded) {
        status.state = TxRecordStatus::StateUnconfirmed;
    } else {
        status.state = TxRecordStatus::StateConfirmed;
    }

    // Nonzero credit is taken as the sign of maturity. Otherwise depth decides: below 1 is
    // rejected, and from 1 on the remaining blocks are stored, with MaturityUnseen replacing
    // MaturityImmature if no peer asked. blocksToMaturity is written only in that last case, so
    // read maturity first.
    if (kind == KindGenerated) {
        if (wtx.GetCredit(true) != 0) {
            status.maturity = TxRecordStatus::MaturityMature;
        } else {
            status.maturity = TxRecordStatus::MaturityImmature;
            if (wtx.GetDepthInChainUnchecked() < 1) {
                status.maturity = TxRecordStatus::MaturityRejected;
            } else {
                status.blocksToMaturity = wtx.GetBlocksUntilMature();
                if (IsUnannouncedTx(wtx)) status.maturity = TxRecordStatus::MaturityUnseen;
            }
        }
    }
}

QString TxRecord::txIdText() const {
    // The line number keeps the ids of one transaction's lines apart; its third line ends in
    // "-002".
    return QString::fromStdString(hash.ToHex() + FormatString("-%03d", subIndex));
}
