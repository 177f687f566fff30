/*
 * Checks how the wallet chooses the coins it spends, first as bare arithmetic and then on a real
 * chain. The CoinSelectionTest cases need no chain: they hand made-up coins of known depth to
 * SelectCoinsMinConf through CCoinPile, or plain amounts to ApproximateBestSubset. WalletCoinsTest
 * receives real payments and asks AvailableCoins and SelectCoins, so that locks, coin control, the
 * input minimum and the zero-confirmation setting count too. Picked coins are compared as sorted
 * amounts, and the total the wallet reports must equal their sum. The settings changed on the way
 * are globals, which the base class resets in TearDown.
 */
#include "walletchain.h"

#include "wallet/coincontrol.h"
#include "wallet/coinselect.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"
#include "wallet/wallettx.h"

#include "core/primitives/transaction.h"
#include "core/util/money.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <numeric>
#include <string>
#include <vector>

using easychain::CSpentOutput;
using walletchain::WalletChainTest;

namespace {

constexpr int64_t CENT = COIN / 100;

// A file-less wallet holding one transaction per value, each from nowhere
// and of a given depth.
class CCoinPile {
public:
    CCoinPile() {
        wallet.fSubsetSeedDeterministic = true;
        // A fixed, not the identical, shuffle.
        wallet.fnSelectRandomIntBelow = [this](int n) { return static_cast<int>(nNextRandom++ % n); };
    }

    void Add(int64_t nValue, int nDepth = 10) {
        CTransaction tx;
        // The running index gives each transaction a different input and so a different hash, even
        // when two coins have the same value.
        tx.vin.emplace_back(uint256(std::string(64, '3')), static_cast<uint32_t>(vtx.size()));
        tx.vout.emplace_back(nValue, CScript() << OP_1);
        vtx.emplace_back(&wallet, tx);
        vCoins.emplace_back(&vtx.back(), 0, nDepth);
    }

    // The picked values, smallest first; empty when the pick failed.
    std::vector<int64_t> Pick(int64_t nTarget, int nConfMine = 1, int nConfTheirs = 1) {
        CoinSelection setCoins;
        // Starts at -1, which no sum of coins can be, so a pick that succeeds without setting the
        // total fails the check below.
        int64_t nValue = -1;
        // A failed pick and a successful pick of nothing both come back empty; a test that must
        // tell them apart has to call SelectCoinsMinConf itself.
        if (!wallet.SelectCoinsMinConf(nTarget, nConfMine, nConfTheirs, vCoins, setCoins, nValue)) return {};
        std::vector<int64_t> vValues;
        for (const SelectedCoin& coin : setCoins)
            vValues.push_back(coin.first->vout[coin.second].nValue);
        std::sort(vValues.begin(), vValues.end());
        EXPECT_EQ(nValue, std::accumulate(vValues.begin(), vValues.end(), int64_t{0}));
        return vValues;
    }

    CWallet wallet;
    // A deque, because vCoins keeps pointers to these entries: adding at the end of a deque leaves
    // them valid, where a growing vector would move the transactions.
    std::deque<CWalletTx> vtx;
    std::vector<CWalletOutput> vCoins;
    // Counts up with each draw: for n = 3 the first draws are 7 % 3 = 1, then 2, then 0. The
    // lambda reaches it through this, so a pile must stay where it was built.
    unsigned int nNextRandom = 7;
};

} // namespace

TEST(CoinSelectionTest, PicksExactThenSubsetThenSmallestLargerCoin) {
    struct Case {
        const char* pszWhat;
        std::vector<int64_t> vValues;
        int64_t nTarget;
        std::vector<int64_t> vExpected;
    };
    // The margin cases in cents, for a target of 100: 60 + 40.5 leaves a surplus of only 0.5, so
    // the coin of 200 is taken. 60 + 60 leaves 20 and beats the coin of 300, but against a single
    // coin of 120 it is a tie, which the single coin wins.
    const std::vector<Case> cases = {
        {"an exact coin alone", {50 * CENT, COIN, 3 * COIN}, COIN, {COIN}},
        {"small coins short of the target: the large one",
         {30 * CENT, 30 * CENT, 5 * COIN},
         COIN,
         {5 * COIN}},
        {"two of three small coins", {40 * CENT, 40 * CENT, 40 * CENT}, 80 * CENT, {40 * CENT, 40 * CENT}},
        {"small coins exactly at the target: all of them",
         {70 * CENT, 30 * CENT, 2 * COIN},
         COIN,
         {30 * CENT, 70 * CENT}},
        {"a surplus below the margin loses to the large coin",
         {60 * CENT, 40 * CENT + CENT / 2, 2 * COIN},
         COIN,
         {2 * COIN}},
        {"a surplus of the margin or more beats a larger coin",
         {60 * CENT, 60 * CENT, 3 * COIN},
         COIN,
         {60 * CENT, 60 * CENT}},
        {"a large coin no larger than the best subset wins",
         {60 * CENT, 60 * CENT, COIN + 20 * CENT},
         COIN,
         {COIN + 20 * CENT}},
        {"the smallest of several large coins", {9 * COIN, 4 * COIN, 7 * COIN}, 2 * COIN, {4 * COIN}},
        {"nothing reaches the target", {30 * CENT, 40 * CENT}, COIN, {}},
        {"a target of 0 with no coins", {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // A new pile for each case also restarts the draws at 7, so no result depends on the cases
        // before it.
        CCoinPile pile;
        for (const int64_t nValue : c.vValues)
            pile.Add(nValue);
        EXPECT_EQ(c.vExpected, pile.Pick(c.nTarget));
    }

    // An empty pick of a target 0 succeeds; one that reaches nothing fails.
    CCoinPile pile;
    CoinSelection setCoins;
    int64_t nValue = -1;
    EXPECT_TRUE(pile.wallet.SelectCoinsMinConf(0, 1, 1, pile.vCoins, setCoins, nValue));
    EXPECT_EQ(0, nValue);
    pile.Add(COIN);
    EXPECT_FALSE(pile.wallet.SelectCoinsMinConf(2 * COIN, 1, 1, pile.vCoins, setCoins, nValue));
}

TEST(CoinSelectionTest, CoinsBelowTheConfirmationDemandAreSkipped) {
    CCoinPile pile;
    pile.Add(COIN, 0);
    pile.Add(2 * COIN, 5);
    pile.Add(4 * COIN, 6);
    // Not our own spends: nConfTheirs decides.
    EXPECT_EQ(std::vector<int64_t>{4 * COIN}, pile.Pick(COIN, 1, 6));
    // The coin without confirmations is out; of the two larger coins left, the smaller is enough.
    EXPECT_EQ(std::vector<int64_t>{2 * COIN}, pile.Pick(COIN + CENT / 2, 1, 1));
    EXPECT_EQ(std::vector<int64_t>{COIN}, pile.Pick(COIN, 0, 0));
    // Nothing is 7 deep. The demand of 0 for our own coins would have let all three in, so it is
    // plainly not the one applied.
    EXPECT_EQ(std::vector<int64_t>{}, pile.Pick(COIN, 0, 7));
}

TEST(CoinSelectionTest, SubsetSearchFindsTheClosestTotal) {
    std::vector<std::pair<int64_t, SelectedCoin>> vValue;
    // The coins have no transaction behind them, since the search is to work on the amounts alone;
    // they are listed largest first.
    for (const int64_t n : {9, 8, 6, 5, 3})
        vValue.emplace_back(n * CENT, SelectedCoin(nullptr, static_cast<unsigned int>(n)));
    struct Case {
        int64_t nTarget, nBest;
    };
    // 31 in all; 14 = 9 + 5 = 8 + 6; 28 needs all but 3; 30 cannot be hit
    // (the best is all, 31).
    for (const Case& c :
         std::vector<Case>{{14 * CENT, 14 * CENT}, {28 * CENT, 28 * CENT}, {30 * CENT, 31 * CENT}}) {
        std::vector<char> vfBest;
        int64_t nBest = 0;
        ApproximateBestSubset(vValue, 31 * CENT, c.nTarget, vfBest, nBest, SUBSET_SEARCH_ROUNDS, true);
        EXPECT_EQ(c.nBest, nBest) << c.nTarget;
        // The flags stand in the order of vValue and must describe the same subset as the total.
        // For 30, leaving out even the smallest coin gives only 28, so all five are flagged.
        int64_t nFlagged = 0;
        for (size_t i = 0; i < vValue.size(); i++)
            if (vfBest[i]) nFlagged += vValue[i].first;
        EXPECT_EQ(nBest, nFlagged);
    }

    // With no round at all the whole set stands.
    std::vector<char> vfBest;
    int64_t nBest = 0;
    ApproximateBestSubset(vValue, 31 * CENT, 14 * CENT, vfBest, nBest, 0, true);
    // 14 can be hit exactly, so 31 shows that this is the starting set and not something the
    // search found.
    EXPECT_EQ(31 * CENT, nBest);
    EXPECT_EQ(std::vector<char>(5, true), vfBest);
}

class WalletCoinsTest : public WalletChainTest {
protected:
    // Sorted, so that the expected lists do not depend on the order in which the wallet walks its
    // transactions.
    std::vector<int64_t> ListedValues(const CCoinControl* coinControl = nullptr, bool fOnlyConfirmed = true) {
        LOCK2(cs_main, pwallet->cs_wallet);
        std::vector<CWalletOutput> vCoins;
        pwallet->AvailableCoins(vCoins, fOnlyConfirmed, coinControl);
        std::vector<int64_t> vValues;
        for (const CWalletOutput& output : vCoins)
            vValues.push_back(output.tx->vout[output.i].nValue);
        std::sort(vValues.begin(), vValues.end());
        return vValues;
    }

    // The default spend time is the largest there is, so no coin can be later than it. vValues is
    // overwritten even when the pick fails, and the reported total must match the set then as
    // well.
    bool Select(int64_t nTarget, std::vector<int64_t>& vValues, const CCoinControl* coinControl = nullptr,
                uint32_t nSpendTime = UINT32_MAX) {
        LOCK2(cs_main, pwallet->cs_wallet);
        CoinSelection setCoins;
        int64_t nValue = 0;
        const bool fOk = pwallet->SelectCoins(nTarget, nSpendTime, setCoins, nValue, coinControl);
        vValues.clear();
        for (const SelectedCoin& coin : setCoins)
            vValues.push_back(coin.first->vout[coin.second].nValue);
        std::sort(vValues.begin(), vValues.end());
        EXPECT_EQ(nValue, std::accumulate(vValues.begin(), vValues.end(), int64_t{0}));
        return fOk;
    }
};

TEST_F(WalletCoinsTest, SmallOutputsLockedCoinsAndCoinControlNarrowThePick) {
    // The outputs keep this order, so index 0 is the small one, 1 the half coin, 2 the single coin
    // and 3 the three coins; the payer's change follows at 4.
    const uint256 hash = Receive({CENT - 1, 50 * CENT, COIN, 3 * COIN});
    // Below nMinInputValue: never listed, never spent.
    EXPECT_EQ((std::vector<int64_t>{50 * CENT, COIN, 3 * COIN}), ListedValues());
    // The limit is inclusive: a coin of exactly this value is still listed.
    nMinInputValue = COIN;
    EXPECT_EQ((std::vector<int64_t>{COIN, 3 * COIN}), ListedValues());
    nMinInputValue = DEFAULT_MIN_INPUT_VALUE;

    {
        LOCK(pwallet->cs_wallet);
        pwallet->LockCoin(COutPoint(hash, 2));
        // Locking the same coin again must not add a second entry to the list below.
        pwallet->LockCoin(COutPoint(hash, 2));
        EXPECT_TRUE(pwallet->IsLockedCoin(hash, 2));
        EXPECT_FALSE(pwallet->IsLockedCoin(hash, 1));
        // The entry put in beforehand shows that ListLockedCoins appends to the vector and does
        // not clear it.
        std::vector<COutPoint> vLocked{COutPoint(hash, 9)};
        pwallet->ListLockedCoins(vLocked);
        EXPECT_EQ((std::vector<COutPoint>{COutPoint(hash, 9), COutPoint(hash, 2)}), vLocked);
    }
    EXPECT_EQ((std::vector<int64_t>{50 * CENT, 3 * COIN}), ListedValues());
    std::vector<int64_t> vPicked;
    ASSERT_TRUE(Select(COIN, vPicked));
    EXPECT_EQ(std::vector<int64_t>{3 * COIN}, vPicked);

    // The selection: the half coin, the small output and the locked coin;
    // only the half coin is spendable, and it is all the pick may use.
    CCoinControl coinControl;
    coinControl.Select(COutPoint(hash, 1));
    coinControl.Select(COutPoint(hash, 0));
    coinControl.Select(COutPoint(hash, 2));
    EXPECT_EQ(std::vector<int64_t>{50 * CENT}, ListedValues(&coinControl));
    // The unlocked 3 coins could pay this, but a selection is not topped up from outside it.
    EXPECT_FALSE(Select(60 * CENT, vPicked, &coinControl));
    ASSERT_TRUE(Select(10 * CENT, vPicked, &coinControl));
    EXPECT_EQ(std::vector<int64_t>{50 * CENT}, vPicked);

    {
        LOCK(pwallet->cs_wallet);
        pwallet->UnlockCoin(COutPoint(hash, 2));
        EXPECT_FALSE(pwallet->IsLockedCoin(hash, 2));
        pwallet->LockCoin(COutPoint(hash, 1));
        pwallet->LockCoin(COutPoint(hash, 3));
        pwallet->UnlockAllCoins();
        std::vector<COutPoint> vLocked;
        pwallet->ListLockedCoins(vLocked);
        EXPECT_TRUE(vLocked.empty());
    }
    // Unlocked, the selected coin counts again: both now cover 1.2 coins.
    ASSERT_TRUE(Select(120 * CENT, vPicked, &coinControl));
    EXPECT_EQ((std::vector<int64_t>{50 * CENT, COIN}), vPicked);
    // A coin control with nothing selected narrows nothing, so the 3 coins are listed again.
    coinControl.UnSelectAll();
    EXPECT_FALSE(coinControl.HasSelected());
    EXPECT_EQ((std::vector<int64_t>{50 * CENT, COIN, 3 * COIN}), ListedValues(&coinControl));
}

TEST_F(WalletCoinsTest, UnconfirmedOwnChangeNeedsSpendZeroConfChange) {
    // The wallet's only coin, one block deep. The payment below splits it into 1.9 for the
    // outsider, 3 of change and a fee of 0.1, so the change is all that is left to pick.
    const uint256 hash = Receive({5 * COIN});
    const CWalletTx* pwtxIn = Find(hash);
    ASSERT_NE(nullptr, pwtxIn);
    // Our own payment with 3 coins of change, waiting in the pool with the
    // transaction it spends attached.
    const CTransaction tx =
        Spend(*pwallet, {{*pwtxIn, 0}},
              {CTxOut(2 * COIN - COIN / 10, others.vScripts[0]), CTxOut(3 * COIN, scriptWallet)});
    CWalletTx wtx(pwallet.get(), tx);
    wtx.vtxPrev.emplace_back(*pwtxIn);
    wtx.fFromMe = true;
    ASSERT_TRUE(pwallet->AddToWallet(wtx));
    ASSERT_TRUE(AcceptToPool(tx));

    // The 5 coins are gone as spent, and the change is listed without a confirmation even though
    // only confirmed coins are asked for.
    EXPECT_EQ(std::vector<int64_t>{3 * COIN}, ListedValues());
    std::vector<int64_t> vPicked;
    ASSERT_TRUE(Select(COIN, vPicked));
    EXPECT_EQ(std::vector<int64_t>{3 * COIN}, vPicked);

    bSpendZeroConfChange = false;
    EXPECT_TRUE(ListedValues().empty());
    // Asking for unconfirmed coins as well still lists the change: the setting bars it only from
    // the confirmed list and, below, from the pick.
    EXPECT_EQ(std::vector<int64_t>{3 * COIN}, ListedValues(nullptr, false));
    EXPECT_FALSE(Select(COIN, vPicked));
}
