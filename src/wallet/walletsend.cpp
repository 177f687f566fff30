// Payments: building a signed transaction for a list of recipients with
// change and the fee its size and priority call for, recording and sending
// it, and the single-payment wrappers with their user messages.
#include "wallet/coincontrol.h"
#include "wallet/coinselect.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/walletsettings.h"
#include "wallet/wallettx.h"

#include "chain/base/chainlock.h"
#include "chain/params/blockkind.h"
#include "chain/pool/merkletx_pool.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockindex.h"
#include "core/script/sign.h"
#include "core/script/standard.h"
#include "core/settings.h"
#include "core/uisignals.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/money.h"
#include "core/util/version.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace {

// Change below this goes into the fee while the fee is below nBaseTxFee.
constexpr int64_t MIN_CHANGE = 1000000;
// A transaction this large or larger is refused.
constexpr size_t MAX_CREATED_TX_SIZE = 100000;
// Priority per byte above which a transaction may go without a fee.
constexpr double FREE_PRIORITY_PER_BYTE = 576000000.0;
// Supporting transactions are attached until one is this deep.
constexpr int SUPPORTING_TX_DEPTH = 3;

constexpr CTranslatableText STAKING_ONLY_MESSAGE =
    Translatable("Error: Wallet unlocked for staking only, unable to create transaction.");

// Stores the translated message and returns false, so that a failing check can leave
// CreateTransaction in one return statement.
bool Fail(std::string& strFailReason, CTranslatableText message) {
    strFailReason = TranslateText(message);
    return false;
}

} // namespace

// Collects copies of the transactions this one depends on by walking back through its inputs,
// breadth first. The walk goes on behind each transaction that is less than SUPPORTING_TX_DEPTH
// deep and stops behind one that has reached it. If this transaction is itself that deep, vtxPrev
// stays empty. The wallet must be bound beforehand, since the lookups go through pwallet.
void CWalletTx::AddSupportingTransactions() {
    vtxPrev.clear();
    if (SetMerkleBranch() < SUPPORTING_TX_DEPTH) {
        std::vector<uint256> vWorkQueue;
        for (const CTxIn& txin : vin)
            vWorkQueue.push_back(txin.prevout.hash);

        LOCK(pwallet->cs_wallet);
        // Points into the vtxPrev lists of wallet transactions, so the pointers hold only while
        // cs_wallet is held and those lists stay unchanged.
        std::map<uint256, const CMerkleBranchTx*> mapWalletPrev;
        std::set<uint256> setAlreadyDone;
        // Goes by index because the body appends to the queue, which may move its elements.
        for (size_t i = 0; i < vWorkQueue.size(); i++) {
            const uint256 hash = vWorkQueue[i];
            // Several inputs can spend outputs of one transaction; it is attached once.
            if (!setAlreadyDone.insert(hash).second) continue;
            CMerkleBranchTx tx;
            const auto mi = pwallet->mapWallet.find(hash);
            if (mi != pwallet->mapWallet.end()) {
                tx = mi->second;
                for (const CMerkleBranchTx& txWalletPrev : mi->second.vtxPrev)
                    mapWalletPrev[txWalletPrev.GetHash()] = &txWalletPrev;
            } else if (mapWalletPrev.count(hash)) {
                // The wallet has no record of its own for this one, but a wallet transaction
                // visited earlier brought a copy along.
                tx = *mapWalletPrev[hash];
            } else {
                // An unknown parent ends this branch of the walk, as its inputs cannot be read.
                continue;
            }
            const int nDepth = tx.SetMerkleBranch();
            // Attached whatever its depth: the first transaction that is deep enough is still
            // included, only its parents are not queued.
            vtxPrev.push_back(tx);
            if (nDepth < SUPPORTING_TX_DEPTH)
                for (const CTxIn& txin : tx.vin)
                    vWorkQueue.push_back(txin.prevout.hash);
        }
    }
    // The walk runs from the newest back; reversed, what was found last comes first, and
    // RelayWalletTransaction sends the list in that order.
    std::reverse(vtxPrev.begin(), vtxPrev.end());
}

// Builds and signs in rounds until the fee paid covers the fee the finished transaction needs.
// Each round selects coins for the current fee, adds change, signs and measures; if the fee falls
// short it is raised and everything is built anew. The fee never goes down between rounds. Nothing
// is recorded here, that is left to CommitTransaction. On failure nFeeRet may hold the last fee
// tried, which SendMoney uses for its message.
bool CWallet::CreateTransaction(const std::vector<std::pair<CScript, int64_t>>& vecSend, CWalletTx& wtxNew,
                                CReserveKey& reservekey, int64_t& nFeeRet, std::string& strFailReason,
                                const CCoinControl* coinControl) {
    // Every send path stops here, also one that forgot its own check.
    if (fUnlockedForStakingOnly) return Fail(strFailReason, STAKING_ONLY_MESSAGE);

    int64_t nValue = 0;
    for (const auto& send : vecSend)
        if (send.second < 0 || !AddInMoneyRange(nValue, send.second))
            return Fail(strFailReason, Translatable("Transaction amounts must be positive"));
    if (vecSend.empty()) return Fail(strFailReason, Translatable("Transaction amounts must be positive"));

    // CommitTransaction takes the two locks in the same order; the reverse order elsewhere could
    // deadlock.
    LOCK2(cs_main, cs_wallet);
    // Below the switch height the network takes only transactions without
    // the time field.
    wtxNew.SetVersion(NewTransactionVersion(nBestHeight));
    wtxNew.BindWallet(this);

    nFeeRet = nTransactionFee;
    while (true) {
        // Inputs and outputs of the last round were chosen for a lower fee, so none of them may
        // remain.
        wtxNew.vin.clear();
        wtxNew.vout.clear();
        wtxNew.fFromMe = true;
        for (const auto& send : vecSend)
            wtxNew.vout.emplace_back(send.second, send.first);

        int64_t nTotalValue = nValue;
        CoinSelection setCoins;
        int64_t nValueIn = 0;
        if (!AddInMoneyRange(nTotalValue, nFeeRet) ||
            !SelectCoins(nTotalValue, wtxNew.nTime, setCoins, nValueIn, coinControl))
            return Fail(strFailReason, Translatable("Insufficient funds"));

        // Sum of each coin's value times its depth plus one, divided by the size further down. A
        // coin of 1000000000 at depth 143 gives 144000000000; in 250 bytes that is exactly
        // 576000000 per byte, which is not yet above the limit for going without a fee.
        double dPriority = 0;
        for (const SelectedCoin& coin : setCoins)
            dPriority +=
                static_cast<double>(coin.first->vout[coin.second].nValue) * (coin.first->GetChainDepth() + 1);

        int64_t nChange = nValueIn - nValue - nFeeRet;
        // Change too small to be worth an output pays the fee instead.
        if (nFeeRet < nBaseTxFee && nChange > 0 && nChange < MIN_CHANGE) {
            // Moves no more than the fee lacks. If 4000 are lacking, change of 10000 leaves an
            // output of 6000, while change of 2500 goes into the fee entirely and no output is
            // made.
            const int64_t nMoveToFee = std::min(nChange, nBaseTxFee - nFeeRet);
            nChange -= nMoveToFee;
            nFeeRet += nMoveToFee;
        }

        if (nChange > 0) {
            CScript scriptChange;
            // A change destination set by the caller is used as it is; otherwise the change goes
            // to a key reserved from the pool.
            if (coinControl && !boost::get<CNoDestination>(&coinControl->destChange)) {
                scriptChange.SetDestination(coinControl->destChange);
            } else {
                CPubKey vchPubKey;
                if (!reservekey.GetReservedKey(vchPubKey)) {
                    DebugLogPrintf("CWallet::CreateTransaction() : no key for the change\n");
                    return Fail(strFailReason,
                                Translatable("Keypool ran out, please call keypoolrefill first"));
                }
                scriptChange.SetDestination(vchPubKey.GetID());
            }
            // Any place from the first to behind the last output, so that the position does not
            // tell which one is the change.
            const int nPosition = fnSelectRandomIntBelow(static_cast<int>(wtxNew.vout.size()) + 1);
            wtxNew.vout.insert(wtxNew.vout.begin() + nPosition, CTxOut(nChange, scriptChange));
        } else {
            // An earlier round may have reserved a key for change that this round no longer has.
            reservekey.ReturnKey();
        }

        // All inputs must be in place before the first signature, since SIGHASH_ALL covers every
        // input and output. Both loops go through setCoins in the same order, which is what makes
        // nIn match its coin.
        for (const SelectedCoin& coin : setCoins)
            wtxNew.vin.emplace_back(coin.first->GetHash(), coin.second);
        unsigned int nIn = 0;
        for (const SelectedCoin& coin : setCoins)
            if (!SignTxInput(*this, *coin.first, wtxNew, nIn++, SIGHASH_ALL))
                return Fail(strFailReason, Translatable("Signing transaction failed"));

        // Measured after signing, because the signatures count towards the size and so towards the
        // fee.
        const size_t nBytes = wtxNew.SerializedSize(SERIALIZE_NETWORK, STREAM_VERSION);
        if (nBytes >= MAX_CREATED_TX_SIZE) return Fail(strFailReason, Translatable("Transaction too large"));

        const bool fAllowFree = dPriority / static_cast<double>(nBytes) > FREE_PRIORITY_PER_BYTE;
        const int64_t nMinFee = ComputeMinFee(wtxNew, 1, fAllowFree, FEE_MODE_SEND);
        // The set fee is charged per started 1000 bytes, with one more at an exact multiple: 250
        // bytes cost it once, 1000 bytes twice, 2500 bytes three times.
        const int64_t nPayFee = nTransactionFee * (1 + static_cast<int64_t>(nBytes) / 1000);
        const int64_t nFeeNeeded = std::max(nPayFee, nMinFee);
        if (nFeeRet < nFeeNeeded) {
            nFeeRet = nFeeNeeded;
            continue;
        }

        wtxNew.AddSupportingTransactions();
        wtxNew.fTimeReceivedIsTxTime = true;
        return true;
    }
}

bool CWallet::CreateTransaction(const CScript& scriptPubKey, int64_t nValue, CWalletTx& wtxNew,
                                CReserveKey& reservekey, int64_t& nFeeRet, std::string& strFailReason,
                                const CCoinControl* coinControl) {
    const std::vector<std::pair<CScript, int64_t>> vecSend{{scriptPubKey, nValue}};
    return CreateTransaction(vecSend, wtxNew, reservekey, nFeeRet, strFailReason, coinControl);
}

// Records a transaction made by CreateTransaction, marks the coins it spends and only then offers
// it to the memory pool and the network. False means that the pool refused it, not that nothing
// was recorded.
bool CWallet::CommitTransaction(CWalletTx& wtxNew, CReserveKey& reservekey) {
    LOCK2(cs_main, cs_wallet);
    DebugLogPrintf("CommitTransaction:\n%s", wtxNew.ToDebugString().c_str());
    {
        // Holds the file open, so that the flush thread does not close it
        // between the writes below.
        std::unique_ptr<CWalletDB> pwalletdb;
        if (fFileBacked) pwalletdb = std::make_unique<CWalletDB>(strWalletFile, "r");

        // The change key is used up from here on, even if the memory pool refuses the transaction
        // below.
        reservekey.KeepKey();
        AddToWallet(wtxNew);

        for (const CTxIn& txin : wtxNew.vin) {
            const auto mi = mapWallet.find(txin.prevout.hash);
            if (mi == mapWallet.end()) continue;
            CWalletTx& coin = mi->second;
            coin.BindWallet(this);
            // Marked before the write, so that the stored record carries the spent mark.
            coin.MarkSpent(txin.prevout.n);
            coin.WriteToDisk();
            NotifyTransactionChanged(this, coin.GetHash(), CT_UPDATED);
        }
    }

    mapRequestCount[wtxNew.GetHash()] = 0;

    // A refused transaction stays recorded, its inputs spent, like one the
    // network never confirms.
    if (!AcceptToMemoryPool(wtxNew, true, false)) {
        DebugLogPrintf("CommitTransaction() : Error: Transaction not valid\n");
        return false;
    }
    wtxNew.RelayWalletTransaction();
    return true;
}

// Returns an empty string on success, "ABORTED" when the user declines the fee, and otherwise a
// message for the user.
std::string CWallet::SendMoney(const CScript& scriptPubKey, int64_t nValue, CWalletTx& wtxNew, bool fAskFee) {
    CReserveKey reservekey(*this);

    const bool fLocked = IsLocked();
    if (fLocked || fUnlockedForStakingOnly) {
        const std::string strError =
            fLocked ? TranslateText("Error: Wallet locked, unable to create transaction!")
                    : TranslateText(STAKING_ONLY_MESSAGE);
        DebugLogPrintf("SendMoney() : %s", strError.c_str());
        return strError;
    }

    int64_t nFeeRequired = 0;
    std::string strError;
    if (!CreateTransaction(scriptPubKey, nValue, wtxNew, reservekey, nFeeRequired, strError)) {
        int64_t nNeeded = nValue;
        // When amount and fee together exceed the balance, the fee message replaces the one from
        // CreateTransaction. With a balance of 100, sending 100 at a fee of 1 needs 101 and ends
        // here. Other failures keep their own text.
        if (!AddInMoneyRange(nNeeded, nFeeRequired) || nNeeded > GetBalance())
            strError =
                FormatString(TranslateText("Error: This transaction requires a transaction fee of at least "
                                           "%s because of its amount, complexity, or use of recently "
                                           "received funds!")
                                 .c_str(),
                             FormatCoinAmount(nFeeRequired).c_str());
        DebugLogPrintf("SendMoney() : %s\n", strError.c_str());
        return strError;
    }

    // Asked before the commit, so declining leaves no record of the transaction and no coin marked
    // as spent.
    if (fAskFee && !uiSignalHub.ConfirmFee(nFeeRequired)) return "ABORTED";

    if (!CommitTransaction(wtxNew, reservekey))
        return TranslateText(
            "Error: The transaction was rejected! This might happen if some of the coins in your "
            "wallet were already spent, such as if you used a copy of wallet.dat and coins were "
            "spent in the copy but not marked as spent here.");
    return std::string();
}

std::string CWallet::SendMoneyToDestination(const CDestination& address, int64_t nValue, CWalletTx& wtxNew,
                                            bool fAskFee) {
    if (nValue <= 0) return TranslateText("Invalid amount");
    int64_t nNeeded = nValue;
    // An early check with the set fee only. The fee may turn out higher once the size is known;
    // SendMoney then reports that case.
    if (!AddInMoneyRange(nNeeded, nTransactionFee) || nNeeded > GetBalance())
        return TranslateText("Insufficient funds");
    CScript scriptPubKey;
    scriptPubKey.SetDestination(address);
    return SendMoney(scriptPubKey, nValue, wtxNew, fAskFee);
}
