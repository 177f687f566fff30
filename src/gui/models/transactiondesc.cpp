/*
 * Builds the details page of a wallet transaction as one HTML string. renderHtml tries the chain
 * and wallet locks once, holds them to the end and appends the sections in page order. Credit less
 * debit, together with whether the coins were generated, decides how source and amounts are told.
 * Labels and the wallet's annotations pass through Escape before they join the markup. The
 * file-local helpers take no lock themselves and rely on the caller's hold.
 */
#include "gui/models/transactiondesc.h"

#include "gui/models/chainwalletlock.h"
#include "gui/models/dastrelunits.h"
#include "gui/models/guiutil.h"
#include "gui/models/txrecord.h"

#include "chain/storage/blockindex.h"
#include "chain/storage/coins.h"
#include "chain/storage/coinsview.h"
#include "core/base58.h"
#include "core/primitives/transaction.h"
#include "core/script/standard.h"
#include "core/util/logging.h"
#include "wallet/wallet.h"
#include "wallet/wallettx.h"

#include <cstdint>
#include <string>

namespace {

// The page's own threshold; the history list uses TxRecord::ConfirmationsNeeded.
constexpr int PAGE_CONFIRMATIONS = 6;

QString FormatCoins(int64_t nAmount, bool fPlus = false) {
    return DastrelUnits::formatWithUnit(DastrelUnits::QVL, nAmount, fPlus);
}

QString Escape(const std::string& str, bool fMultiLine = false) {
    return GUIUtil::escapeHtml(str, fMultiLine);
}

// Both texts go into the markup as they are, so a caller with free text escapes it first.
QString LabelledLine(const QString& label, const QString& value) {
    return QStringLiteral("<b>") + label + QStringLiteral(":</b> ") + value + QStringLiteral("<br>");
}

// A missing key and an empty annotation look the same to the callers, which skip the line in both
// cases.
std::string AnnotationOf(const CWalletTx& wtx, const char* pszKey) {
    const auto mi = wtx.mapValue.find(pszKey);
    return mi == wtx.mapValue.end() ? std::string() : mi->second;
}

// The address-book label of dest; empty when none.
std::string LabelOf(const CWallet& wallet, const CDestination& dest) {
    // An address stored with an empty label reads like one not stored; renderHtml searches the
    // book itself where that difference matters.
    const auto mi = wallet.mapAddressBook.find(dest);
    return mi == wallet.mapAddressBook.end() ? std::string() : mi->second;
}

// The escaped label and a blank, when dest has a label.
QString LabelPrefix(const CWallet& wallet, const CDestination& dest) {
    const std::string strLabel = LabelOf(wallet, dest);
    return strLabel.empty() ? QString() : Escape(strLabel) + QStringLiteral(" ");
}

} // namespace

// The tests run from the most special state to the plainest: a transaction still open by its lock
// time is reported as such before its depth is looked at, and an unannounced one before its
// confirmations are judged.
QString TransactionDesc::statusText(const CWalletTx& wtx) {
    if (IsLockTimeOpen(wtx)) {
        // Below the limit the lock time is a block height, otherwise a time in seconds. With a
        // lock time of 1000 and a best height of 990 the text says 10 more blocks. The subtraction
        // is done in signed 64 bits.
        if (wtx.nLockTime < LOCK_TIME_HEIGHT_LIMIT)
            return tr("Open for %n more block(s)", nullptr,
                      static_cast<int>(static_cast<int64_t>(wtx.nLockTime) - nBestHeight));
        return tr("Open until %1").arg(GUIUtil::formatDateTime(static_cast<int64_t>(wtx.nLockTime)));
    }
    const int nDepth = wtx.GetChainDepth();
    // A negative depth stands for a conflict; 0 to 5 reads as unconfirmed, 6 and more as plain
    // confirmations.
    if (nDepth < 0) return tr("conflicted");
    if (IsUnannouncedTx(wtx)) return tr("%1/offline").arg(nDepth);
    if (nDepth < PAGE_CONFIRMATIONS) return tr("%1/unconfirmed").arg(nDepth);
    return tr("%1 confirmations").arg(nDepth);
}

namespace {

// A Debit line for every input that spends ours and a Credit line for every
// output of ours.
QString OwnDebitsAndCredits(const CWallet& wallet, const CWalletTx& wtx) {
    // Debits are negated for display, so money leaving the wallet carries a minus sign; inputs and
    // outputs of others add no line.
    QString str;
    for (const CTxIn& txin : wtx.vin)
        if (wallet.IsMine(txin))
            str += LabelledLine(TransactionDesc::tr("Debit"), FormatCoins(-wallet.GetDebit(txin)));
    for (const CTxOut& txout : wtx.vout)
        if (wallet.IsMine(txout))
            str += LabelledLine(TransactionDesc::tr("Credit"), FormatCoins(wallet.GetCredit(txout)));
    return str;
}

QString DebugSection(const CWallet& wallet, const CWalletTx& wtx) {
    QString str =
        QStringLiteral("<hr><br>") + TransactionDesc::tr("Debug information") + QStringLiteral("<br><br>");
    str += OwnDebitsAndCredits(wallet, wtx);
    str += QStringLiteral("<br><b>") + TransactionDesc::tr("Transaction") + QStringLiteral(":</b><br>");
    str += Escape(wtx.ToDebugString(), true);
    str += QStringLiteral("<br><b>") + TransactionDesc::tr("Inputs") + QStringLiteral(":</b><ul>");
    for (const CTxIn& txin : wtx.vin) {
        // The tests run left to right: no coins view, no entry for the previous transaction, or an
        // output that is not available skips the input. Only an index that IsAvailable accepted
        // reaches coins.vout below.
        CCoins coins;
        if (!pcoinsChainTip || !pcoinsChainTip->LookupCoins(txin.prevout.hash, coins) ||
            !coins.IsAvailable(txin.prevout.n))
            continue;
        const CTxOut& prevout = coins.vout[txin.prevout.n];
        str += QStringLiteral("<li>");
        CDestination dest;
        if (DestinationFromScript(prevout.scriptPubKey, dest))
            str += LabelPrefix(wallet, dest) + QString::fromStdString(CDastrelAddress(dest).ToString());
        str += QStringLiteral(" ") + TransactionDesc::tr("Amount") + QStringLiteral("=") +
               FormatCoins(prevout.nValue);
        str += QStringLiteral(" IsMine=") + (IsMine(wallet, prevout.scriptPubKey)
                                                 ? TransactionDesc::tr("true")
                                                 : TransactionDesc::tr("false"));
        str += QStringLiteral("</li>");
    }
    str += QStringLiteral("</ul>");
    return str;
}

} // namespace

QString TransactionDesc::renderHtml(const CWallet& wallet, const CWalletTx& wtx) {
    // Held until the return, because the status, the address book and the debug section read chain
    // and wallet state.
    const ChainWalletTryLock lock(wallet);
    if (!lock) return QString();

    QString strHTML;
    strHTML.reserve(4000);
    strHTML += QStringLiteral("<html><font face='verdana, arial, helvetica, sans-serif'>");

    const int64_t nTime = wtx.GetTxTime();
    const int64_t nCredit = wtx.GetCredit(true);
    // Without inputs there is nothing to spend from, so the debit is taken as 0 without asking the
    // wallet.
    const int64_t nDebit = wtx.vin.empty() ? 0 : wtx.GetDebit();
    // Negative when the wallet paid out: 4 credited against 10 debited gives -6.
    const int64_t nNet = nCredit - nDebit;
    const bool fGenerated = wtx.IsCoinBaseTx() || wtx.IsCoinStakeTx();
    const std::string strFrom = AnnotationOf(wtx, "from");
    const std::string strTo = AnnotationOf(wtx, "to");

    strHTML += QStringLiteral("<b>") + tr("Status") + QStringLiteral(":</b> ") + statusText(wtx);
    // A negative count adds neither phrase; 0 and positive counts each have their own.
    const int nRequests = wtx.GetRequestCount();
    if (nRequests == 0)
        strHTML += tr(", has not been successfully broadcast yet");
    else if (nRequests > 0)
        strHTML += tr(", broadcast through %n node(s)", nullptr, nRequests);
    strHTML += QStringLiteral("<br>");

    strHTML += LabelledLine(tr("Date"), nTime ? GUIUtil::formatDateTime(nTime) : QString());

    // Where the coins came from.
    if (fGenerated) {
        // The first source that applies wins: generated coins, then a stored "from" note, then a
        // guess from our own outputs when the wallet gained.
        strHTML += LabelledLine(tr("Source"), tr("Generated"));
    } else if (!strFrom.empty()) {
        strHTML += LabelledLine(tr("From"), Escape(strFrom));
    } else if (nNet > 0) {
        // Paid to one of our labelled addresses: name it.
        for (const CTxOut& txout : wtx.vout) {
            if (!wallet.IsMine(txout)) continue;
            CDestination dest;
            if (DestinationFromScript(txout.scriptPubKey, dest) && IsMine(wallet, dest)) {
                // The book is searched directly, so a stored address without a label is still
                // named as ours, while an address not in the book prints nothing.
                const auto mi = wallet.mapAddressBook.find(dest);
                if (mi != wallet.mapAddressBook.end()) {
                    strHTML += LabelledLine(tr("From"), tr("unknown"));
                    strHTML += QStringLiteral("<b>") + tr("To") + QStringLiteral(":</b> ") +
                               Escape(CDastrelAddress(dest).ToString());
                    if (mi->second.empty())
                        strHTML += QStringLiteral(" (") + tr("own address") + QStringLiteral(")");
                    else
                        strHTML += QStringLiteral(" (") + tr("own address") + QStringLiteral(", ") +
                                   tr("label") + QStringLiteral(": ") + Escape(mi->second) +
                                   QStringLiteral(")");
                    strHTML += QStringLiteral("<br>");
                }
            }
            // The first output of ours ends the search, whether or not it gave a line.
            break;
        }
    }

    // Where the sender said they went.
    if (!strTo.empty())
        strHTML += QStringLiteral("<b>") + tr("To") + QStringLiteral(":</b> ") +
                   LabelPrefix(wallet, CDastrelAddress(strTo).Get()) + Escape(strTo) + QStringLiteral("<br>");

    // The amounts.
    if (fGenerated && nCredit == 0) {
        // Generated coins with no credit counted so far. Once in a block, the outputs are summed
        // one by one to show what is to come: outputs of ours worth 30 and 20 show 50 with the
        // blocks left. At a depth below 1 the page says the coins were not accepted.
        strHTML += QStringLiteral("<b>") + tr("Credit") + QStringLiteral(":</b> ");
        if (wtx.GetDepthInChainUnchecked() >= 1) {
            int64_t nUnmatured = 0;
            for (const CTxOut& txout : wtx.vout)
                nUnmatured += wallet.GetCredit(txout);
            strHTML += FormatCoins(nUnmatured) + QStringLiteral(" (") +
                       tr("matures in %n more block(s)", nullptr, wtx.GetBlocksUntilMature()) +
                       QStringLiteral(")");
        } else {
            strHTML += QStringLiteral("(") + tr("not accepted") + QStringLiteral(")");
        }
        strHTML += QStringLiteral("<br>");
    } else if (nNet > 0) {
        // A gain is shown as one sum: 7 credited against 2 debited gives a credit of 5.
        strHTML += LabelledLine(tr("Credit"), FormatCoins(nNet));
    } else {
        // No gain from here on. When the inputs are all ours, the outputs to others are the
        // payments and the fee can be worked out; with foreign inputs mixed in, just our own
        // pieces are listed.
        if (IsAllFromMe(wallet, wtx)) {
            for (const CTxOut& txout : wtx.vout) {
                // Outputs back to us are not payments and get no debit line here.
                if (wallet.IsMine(txout)) continue;
                CDestination dest;
                // A stored "to" note was printed above already, so the address is left out, but
                // the debit line below still appears for each payment.
                if (strTo.empty() && DestinationFromScript(txout.scriptPubKey, dest))
                    strHTML += QStringLiteral("<b>") + tr("To") + QStringLiteral(":</b> ") +
                               LabelPrefix(wallet, dest) + Escape(CDastrelAddress(dest).ToString()) +
                               QStringLiteral("<br>");
                strHTML += LabelledLine(tr("Debit"), FormatCoins(-txout.nValue));
            }
            if (IsAllToMe(wallet, wtx)) {
                // A payment to ourselves, without the change.
                const int64_t nValue = nCredit - wtx.GetChange();
                strHTML += LabelledLine(tr("Debit"), FormatCoins(-nValue));
                strHTML += LabelledLine(tr("Credit"), FormatCoins(nValue));
            }
            // Holds because each input is ours here: the debit is then the whole input sum, and
            // what the outputs do not use is the fee.
            const int64_t nTxFee = nDebit - wtx.GetValueOut();
            if (nTxFee > 0) strHTML += LabelledLine(tr("Transaction fee"), FormatCoins(-nTxFee));
        } else {
            strHTML += OwnDebitsAndCredits(wallet, wtx);
        }
    }

    // Printed for each kind of transaction, with a plus sign asked for, so a gain and a loss
    // differ at a glance.
    strHTML += LabelledLine(tr("Net amount"), FormatCoins(nNet, true));

    const std::string strMessage = AnnotationOf(wtx, "message");
    if (!strMessage.empty())
        strHTML += QStringLiteral("<br><b>") + tr("Message") + QStringLiteral(":</b><br>") +
                   Escape(strMessage, true) + QStringLiteral("<br>");
    const std::string strComment = AnnotationOf(wtx, "comment");
    if (!strComment.empty())
        strHTML += QStringLiteral("<br><b>") + tr("Comment") + QStringLiteral(":</b><br>") +
                   Escape(strComment, true) + QStringLiteral("<br>");

    strHTML += LabelledLine(tr("Transaction ID"), QString::fromStdString(wtx.GetHash().ToHex()));

    // The 50 is literal text within the translated sentence; the count of blocks left in the
    // credit line comes from the wallet instead.
    if (fGenerated)
        strHTML +=
            QStringLiteral("<br>") +
            tr("Generated coins must mature 50 blocks before they can be spent. When you generated this "
               "block, it was broadcast to the network to be added to the block chain. If it fails to get "
               "into the chain, its state will change to \"not accepted\" and it won't be spendable. This "
               "may occasionally happen if another node generates a block within a few seconds of yours.") +
            QStringLiteral("<br>");

    // Appended while the locks are still held, since it looks up the chain's coins.
    if (logDebug) strHTML += DebugSection(wallet, wtx);

    strHTML += QStringLiteral("</font></html>");
    return strHTML;
}
