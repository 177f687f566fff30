/*
 * Holds the arithmetic of coin selection: a randomized search for a subset just covering a target,
 * and a range-checked addition. Neither touches the wallet; results go back through reference
 * parameters.
 */
#include "wallet/coinselect.h"

#include "core/primitives/transaction.h"
#include "core/random.h"

void ApproximateBestSubset(const std::vector<std::pair<int64_t, SelectedCoin>>& vValue, int64_t nTotalLower,
                           int64_t nTargetValue, std::vector<char>& vfBest, int64_t& nBest, int iterations,
                           bool fDeterministicSeed) {
    vfBest.assign(vValue.size(), true);
    nBest = nTotalLower;
    SeedFastRandom(fDeterministicSeed);

    std::vector<char> vfIncluded;
    for (int nRep = 0; nRep < iterations && nBest != nTargetValue; nRep++) {
        vfIncluded.assign(vValue.size(), false);
        int64_t nTotal = 0;
        bool fReachedTarget = false;
        for (int nPass = 0; nPass < 2 && !fReachedTarget; nPass++) {
            for (size_t i = 0; i < vValue.size(); i++) {
                // Only the low bit of the fast generator decides; the second
                // pass takes every coin the first left out.
                const bool fConsider = nPass == 0 ? (GetFastRandom() & 1) != 0 : !vfIncluded[i];
                if (!fConsider) continue;
                nTotal += vValue[i].first;
                vfIncluded[i] = true;
                // The coin that reaches the target is recorded and then taken out again, so the
                // smaller ones after it can try for a closer total. With coins 5, 4, 3 and target
                // 7, taking all gives 9, then 4 is dropped and 3 gives 8.
                if (nTotal >= nTargetValue) {
                    fReachedTarget = true;
                    if (nTotal < nBest) {
                        nBest = nTotal;
                        vfBest = vfIncluded;
                    }
                    nTotal -= vValue[i].first;
                    vfIncluded[i] = false;
                }
            }
        }
    }
}

bool AddInMoneyRange(int64_t& nSum, int64_t nValue) {
    int64_t nResult = 0;
    // The sum goes to nResult first, so an overflow cannot spoil nSum.
    if (!IsValidAmount(nValue) || __builtin_add_overflow(nSum, nValue, &nResult) || !IsValidAmount(nResult))
        return false;
    nSum = nResult;
    return true;
}
