// Coin selection: the spendable outputs the wallet lists for a payment or a
// stake, the chosen set, and the randomized subset search behind the pick.
//
// A pick prefers one coin of exactly the amount, then a combination of coins
// smaller than the amount plus COIN_SELECTION_MARGIN whose total comes
// closest above it, and otherwise the smallest coin at or above that bound.
#pragma once

#include "wallet/wallettx.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

// One spendable output: the wallet transaction (owned by mapWallet), the
// output's index and the transaction's depth when listed.
struct CWalletOutput {
    const CWalletTx* tx;
    int i;
    int nDepth;

    CWalletOutput(const CWalletTx* txIn, int iIn, int nDepthIn) : tx(txIn), i(iIn), nDepth(nDepthIn) {}
};

// A chosen coin: its wallet transaction and output index.
typedef std::pair<const CWalletTx*, unsigned int> SelectedCoin;
// A selection, ordered by the transaction object's address and then the
// index; payment and coinstake inputs follow this order, which therefore
// differs from run to run.
typedef std::set<SelectedCoin> CoinSelection;

// Separates small coins from large ones and widens the subset target (0.01
// coin).
static constexpr int64_t COIN_SELECTION_MARGIN = 1000000;
// Rounds of the subset search.
static constexpr int SUBSET_SEARCH_ROUNDS = 1000;

// Searches subsets of vValue (sorted by value, largest first; nTotalLower is
// the sum of all) for the smallest total at or above nTargetValue. vfBest
// flags the best subset found and nBest is its total; both start as the
// whole set. Stops early on an exact total. The fast generator is reseeded
// first, at random unless fDeterministicSeed.
void ApproximateBestSubset(const std::vector<std::pair<int64_t, SelectedCoin>>& vValue, int64_t nTotalLower,
                           int64_t nTargetValue, std::vector<char>& vfBest, int64_t& nBest,
                           int iterations = SUBSET_SEARCH_ROUNDS, bool fDeterministicSeed = false);

// nSum + nValue when both and the result lie in the money range; false, nSum
// unchanged, otherwise.
bool AddInMoneyRange(int64_t& nSum, int64_t nValue);
