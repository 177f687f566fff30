// Which outputs a payment may spend and which of them it spends: listing
// the spendable coins, the three-pass pick over them, coin control and the
// locked coins.
#include "wallet/coincontrol.h"
#include "wallet/coinselect.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"

#include "core/util/logging.h"
#include "core/util/money.h"

#include <algorithm>
#include <limits>
#include <string>

// Picks the coins that pay an amount, from lists of outputs that point into mapWallet, so a listed
// transaction has to stay there while its list is in use. Both listing methods put each output
// through this one test, where a value equal to nMinInputValue still passes. SelectCoins then
// spends the user's choice whole or runs SelectCoinsMinConf with ever looser depth demands until a
// pass succeeds. SelectCoinsSimple is a separate path that gathers coins in list order. Locking a
// coin affects the next listing, not one already made.
bool CWallet::IsSpendableOutput(const CWalletTx& wtx, unsigned int i) const {
    const CTxOut& txout = wtx.vout[i];
    return !wtx.IsSpent(i) && IsMine(txout) && !IsLockedCoin(wtx.GetHash(), i) &&
           txout.nValue >= nMinInputValue;
}

void CWallet::AvailableCoins(std::vector<CWalletOutput>& vCoins, bool fOnlyConfirmed,
                             const CCoinControl* coinControl) const {
    vCoins.clear();
    LOCK(cs_wallet);
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!wtx.IsLockTimeFinal()) continue;
        if (fOnlyConfirmed && !wtx.IsTrusted()) continue;
        // A coinbase or coinstake still maturing.
        if (wtx.GetBlocksUntilMature() > 0) continue;
        const int nDepth = wtx.GetChainDepth();
        // A negative depth is dropped even when unconfirmed coins are wanted; 0 passes.
        if (nDepth < 0) continue;
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            if (!IsSpendableOutput(wtx, i)) continue;
            // A coinControl in which nothing is selected does not narrow the list.
            if (coinControl && coinControl->HasSelected() && !coinControl->IsSelected(item.first, i))
                continue;
            vCoins.emplace_back(&wtx, static_cast<int>(i), nDepth);
        }
    }
}

// vCoins comes by value, so the shuffle stays within this pass. Each return of false comes before
// anything is inserted, which leaves setCoinsRet empty and nValueRet 0.
bool CWallet::SelectCoinsMinConf(int64_t nTargetValue, int nConfMine, int nConfTheirs,
                                 std::vector<CWalletOutput> vCoins, CoinSelection& setCoinsRet,
                                 int64_t& nValueRet) const {
    setCoinsRet.clear();
    nValueRet = 0;

    // Swaps position k with a random one from 0 to k. The order decides between coins of equal
    // value, since the first exact match and the first of equal larger coins are the ones kept.
    for (size_t k = 1; k < vCoins.size(); k++)
        std::swap(vCoins[k], vCoins[static_cast<size_t>(fnSelectRandomIntBelow(static_cast<int>(k) + 1))]);

    // The smallest coin at or above the target plus the margin.
    int64_t nLowestLarger = std::numeric_limits<int64_t>::max();
    SelectedCoin coinLowestLarger(nullptr, 0);
    std::vector<std::pair<int64_t, SelectedCoin>> vValue;
    int64_t nTotalLower = 0;

    for (const CWalletOutput& output : vCoins) {
        const CWalletTx* pcoin = output.tx;
        // With limits of 1 and 6, a coin from an own transaction at depth 3 counts, one received
        // from others at depth 3 does not.
        if (output.nDepth < (pcoin->IsFromMe() ? nConfMine : nConfTheirs)) continue;
        const int64_t n = pcoin->vout[output.i].nValue;
        const SelectedCoin coin(pcoin, static_cast<unsigned int>(output.i));
        if (n == nTargetValue) {
            setCoinsRet.insert(coin);
            nValueRet = n;
            return true;
        }
        // Coins slightly above the target are pooled too: for a target of 500 and a margin of 100,
        // 599 goes into the pool while 600 competes for nLowestLarger.
        if (n < nTargetValue + COIN_SELECTION_MARGIN) {
            if (!AddInMoneyRange(nTotalLower, n)) return false;
            vValue.emplace_back(n, coin);
        } else if (n < nLowestLarger) {
            nLowestLarger = n;
            coinLowestLarger = coin;
        }
    }

    if (nTotalLower == nTargetValue) {
        for (const auto& value : vValue)
            setCoinsRet.insert(value.second);
        nValueRet = nTotalLower;
        return true;
    }

    // The pool is short even when spent whole, so a single large coin has to pay; a null first
    // means none was found.
    if (nTotalLower < nTargetValue) {
        if (!coinLowestLarger.first) return false;
        setCoinsRet.insert(coinLowestLarger);
        nValueRet = nLowestLarger;
        return true;
    }

    // vfBest marks positions in this sorted order, so vValue must not be reordered until the
    // marked coins are collected.
    std::sort(vValue.begin(), vValue.end(),
              [](const std::pair<int64_t, SelectedCoin>& a, const std::pair<int64_t, SelectedCoin>& b) {
                  return a.first > b.first;
              });
    std::vector<char> vfBest;
    int64_t nBest = 0;
    ApproximateBestSubset(vValue, nTotalLower, nTargetValue, vfBest, nBest, SUBSET_SEARCH_ROUNDS,
                          fSubsetSeedDeterministic);
    // For a target of 500 and a margin of 100, coins of 300, 250 and 120 have no exact sum; 550 is
    // the closest above. Their total of 670 reaches 600, so the second search can settle on all
    // three. A large coin of 650 would then win below, being no larger than 670.
    if (nBest != nTargetValue && nTotalLower >= nTargetValue + COIN_SELECTION_MARGIN)
        ApproximateBestSubset(vValue, nTotalLower, nTargetValue + COIN_SELECTION_MARGIN, vfBest, nBest,
                              SUBSET_SEARCH_ROUNDS, fSubsetSeedDeterministic);

    // A surplus below the margin would make change too small to keep: the
    // large coin does better then, and whenever it is no larger.
    if (coinLowestLarger.first &&
        ((nBest != nTargetValue && nBest < nTargetValue + COIN_SELECTION_MARGIN) || nLowestLarger <= nBest)) {
        setCoinsRet.insert(coinLowestLarger);
        nValueRet = nLowestLarger;
        return true;
    }

    std::string strLog = "SelectCoins() best subset: ";
    for (size_t i = 0; i < vValue.size(); i++) {
        if (!vfBest[i]) continue;
        setCoinsRet.insert(vValue[i].second);
        nValueRet += vValue[i].first;
        strLog += FormatCoinAmount(vValue[i].first) + " ";
    }
    strLog += "total " + FormatCoinAmount(nBest) + "\n";
    DebugLogPrintf("%s", strLog.c_str());
    return true;
}

bool CWallet::SelectCoins(int64_t nTargetValue, uint32_t nSpendTime, CoinSelection& setCoinsRet,
                          int64_t& nValueRet, const CCoinControl* coinControl) const {
    std::vector<CWalletOutput> vCoins;
    AvailableCoins(vCoins, true, coinControl);
    // An output from a transaction dated later than the spend is removed; an equal time stays.
    vCoins.erase(std::remove_if(vCoins.begin(), vCoins.end(),
                                [&](const CWalletOutput& output) { return output.tx->nTime > nSpendTime; }),
                 vCoins.end());

    // The user's choice is spent whole, however much of it the payment needs.
    if (coinControl && coinControl->HasSelected()) {
        // Adds to setCoinsRet and nValueRet without clearing them first, as the passes do, so both
        // have to be empty at the call.
        for (const CWalletOutput& output : vCoins) {
            if (!AddInMoneyRange(nValueRet, output.tx->vout[output.i].nValue)) return false;
            setCoinsRet.insert(SelectedCoin(output.tx, static_cast<unsigned int>(output.i)));
        }
        return nValueRet >= nTargetValue;
    }

    // Each pass clears the results and works on its own copy of vCoins. A coin from others at
    // depth 3 first counts in the second pass, own change at depth 0 only in the third.
    return SelectCoinsMinConf(nTargetValue, 1, 6, vCoins, setCoinsRet, nValueRet) ||
           SelectCoinsMinConf(nTargetValue, 1, 1, vCoins, setCoinsRet, nValueRet) ||
           (bSpendZeroConfChange && SelectCoinsMinConf(nTargetValue, 0, 1, vCoins, setCoinsRet, nValueRet));
}

void CWallet::LockCoin(const COutPoint& output) {
    setLockedCoins.insert(output);
}

void CWallet::UnlockCoin(const COutPoint& output) {
    setLockedCoins.erase(output);
}

void CWallet::UnlockAllCoins() {
    setLockedCoins.clear();
}

bool CWallet::IsLockedCoin(const uint256& hash, unsigned int n) const {
    return setLockedCoins.count(COutPoint(hash, n)) != 0;
}

// Appends to vOutpts and keeps what it already holds.
void CWallet::ListLockedCoins(std::vector<COutPoint>& vOutpts) const {
    vOutpts.insert(vOutpts.end(), setLockedCoins.begin(), setLockedCoins.end());
}

// nConf gates by depth alone; unlike AvailableCoins, this listing asks neither for trust nor for
// the blocks left until maturity.
void CWallet::AvailableCoinsMinConf(std::vector<CWalletOutput>& vCoins, int nConf) const {
    vCoins.clear();
    LOCK(cs_wallet);
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!wtx.IsLockTimeFinal()) continue;
        const int nDepth = wtx.GetChainDepth();
        if (nDepth < nConf) continue;
        for (unsigned int i = 0; i < wtx.vout.size(); i++)
            if (IsSpendableOutput(wtx, i)) vCoins.emplace_back(&wtx, static_cast<int>(i), nDepth);
    }
}

// Returns true even when the coins run out short of the target, so the caller has to compare
// nValueRet itself. For a target of 500, coins of 200, 250 and 300 are all taken, 750 in total.
bool CWallet::SelectCoinsSimple(int64_t nTargetValue, unsigned int /*nSpendTime*/, int nMinConf,
                                CoinSelection& setCoinsRet, int64_t& nValueRet) const {
    setCoinsRet.clear();
    nValueRet = 0;
    std::vector<CWalletOutput> vCoins;
    AvailableCoinsMinConf(vCoins, nMinConf);
    for (const CWalletOutput& output : vCoins) {
        if (nValueRet >= nTargetValue) break;
        if (!AddInMoneyRange(nValueRet, output.tx->vout[output.i].nValue)) break;
        setCoinsRet.insert(SelectedCoin(output.tx, static_cast<unsigned int>(output.i)));
    }
    return true;
}
