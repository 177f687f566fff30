// Staking: the wallet's own lookup of a coin's source transaction, the
// stake weight shown to the user, and the coinstake that makes a
// proof-of-stake block.
//
// The coins a stake considers are copied out under cs_wallet: the search
// releases the locks between coins, and a reorganisation may meanwhile
// erase a wallet transaction (a disconnected coinstake) that a pointer would
// still name.
#include "wallet/coinselect.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"

#include "chain/blockfiles.h"
#include "chain/blockindex.h"
#include "chain/chainlock.h"
#include "chain/coinage.h"
#include "chain/kernel.h"
#include "chain/mempool.h"
#include "chain/merkletx.h"
#include "chain/txdb.h"
#include "core/bignum.h"
#include "core/primitives/block.h"
#include "core/script/sign.h"
#include "core/script/standard.h"
#include "core/streams.h"
#include "core/util/logging.h"
#include "core/util/money.h"
#include "core/util/options.h"
#include "core/util/time.h"
#include "core/util/version.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// No further inputs are combined once the credit reaches this, no input of
// this value or more is combined, and a kernel credit of at least this may be
// split (2,000,000 coins).
constexpr int64_t nStakeCombineThreshold = 200000000000000;
// A kernel younger than this (coin-age weight, seconds) is split in two.
constexpr int64_t nStakeSplitAge = 3888000;
// Depth a coin needs before it can stake.
constexpr int STAKE_MIN_DEPTH = 70;
// Candidate times per coin, and the margin the age pre-filter leaves.
constexpr int64_t STAKE_SEARCH_LIMIT = 60;
constexpr size_t MAX_COINSTAKE_INPUTS = 100;
constexpr size_t MAX_COINSTAKE_SIZE = 50000;
// The first half of a split is rounded down to this.
constexpr int64_t STAKE_SPLIT_UNIT = 1000000;

const char* const GET_TRANSACTION_NAME =
    "bool CWallet::GetTransaction(const uint256&, CTransaction&, uint256&, bool)";

// A selected coin as the search needs it, copied out of mapWallet.
struct CStakeCoin {
    uint256 hash;
    unsigned int n;
    CTxOut txout;
};

// The coins SelectCoinsSimple picks for staking nBalance minus the reserve:
// empty when the balance is at or below the reserve or nothing qualifies.
std::vector<CStakeCoin> SelectStakeCoins(const CWallet& wallet, unsigned int nSpendTime,
                                         int64_t& nSpendable) {
    std::vector<CStakeCoin> vCoins;
    LOCK2(cs_main, wallet.cs_wallet);
    const int64_t nBalance = wallet.GetBalance();
    nSpendable = nBalance - nReserveBalance;
    if (nBalance <= nReserveBalance) return vCoins;
    CoinSelection setCoins;
    int64_t nValueIn = 0;
    wallet.SelectCoinsSimple(nSpendable, nSpendTime, STAKE_MIN_DEPTH, setCoins, nValueIn);
    for (const SelectedCoin& coin : setCoins)
        vCoins.push_back({coin.first->GetHash(), coin.second, coin.first->vout[coin.second]});
    return vCoins;
}

// The coin's source transaction and the index entry of its block; false
// when either is not found. The caller holds cs_main.
bool LookUpStakeSource(const CWallet& wallet, const uint256& hash, CTransaction& txPrev,
                       const CBlockIndexNode*& pindex) {
    LOCK(wallet.cs_wallet);
    uint256 hashBlock;
    if (!wallet.GetTransaction(hash, txPrev, hashBlock, true)) return false;
    const auto mi = mapBlockIndex.find(hashBlock);
    if (mi == mapBlockIndex.end()) return false;
    pindex = mi->second;
    return true;
}

int64_t StartTime(const CTransaction& txPrev, const CBlockIndexNode* pindex) {
    return txPrev.nTime != 0 ? txPrev.nTime : pindex->GetBlockTime();
}

} // namespace

bool CWallet::GetTransaction(const uint256& hashTx, CTransaction& tx, uint256& hashBlock,
                             bool fAllowSlow) const {
    LOCK(cs_main);
    if (mempool.LookupTx(hashTx, tx)) return true;

    // The stored position is read whatever "-txindex" says, as the stake
    // checks read it: a stake must find the source they will find.
    CTxDiskPos pos;
    if (pblockTreeDB && pblockTreeDB->ReadTxPosition(hashTx, pos))
        return ReadTransactionAtPosition(pos, hashTx, tx, hashBlock, GET_TRANSACTION_NAME);
    // The slow search through the coin view's height.
    return fAllowSlow && ::GetTransaction(hashTx, tx, hashBlock, true);
}

bool CWallet::GetStakeWeight(const CKeyStore& /*keystore*/, uint64_t& nAverageWeight,
                             uint64_t& nTotalWeight) const {
    const int64_t nNow = GetNetworkAdjustedTime();
    int64_t nSpendable = 0;
    const std::vector<CStakeCoin> vCoins =
        SelectStakeCoins(*this, static_cast<unsigned int>(nNow), nSpendable);
    if (vCoins.empty()) return false;

    nAverageWeight = nTotalWeight = 0;
    uint64_t nCount = 0;
    for (const CStakeCoin& coin : vCoins) {
        CTransaction txPrev;
        const CBlockIndexNode* pindex = nullptr;
        {
            LOCK(cs_main);
            if (!LookUpStakeSource(*this, coin.hash, txPrev, pindex)) continue;
        }
        const int64_t nWeight = GetCoinAgeWeight(StartTime(txPrev, pindex), nNow);
        if (nWeight <= 0) continue;
        nTotalWeight +=
            (CBigNum(coin.txout.nValue) * CBigNum(nWeight) / CBigNum(COIN) / CBigNum(int64_t{86400}))
                .ToUint64();
        nCount++;
    }
    if (nCount > 0) nAverageWeight = nTotalWeight / nCount;
    return true;
}

bool CWallet::CreateCoinStake(const CKeyStore& keystore, uint32_t nBits, int64_t nSearchInterval,
                              int64_t nFees, CTransaction& txNew, CKey& key) {
    const CBlockIndexNode* pindexAtEntry = nullptr;
    {
        LOCK(cs_main);
        pindexAtEntry = pindexChainTip;
    }
    txNew.vin.clear();
    txNew.vout.clear();
    txNew.vout.emplace_back(0, CScript());

    int64_t nSpendable = 0;
    const std::vector<CStakeCoin> vCoins = SelectStakeCoins(*this, txNew.nTime, nSpendable);
    if (vCoins.empty()) return false;

    const bool fPrint = logDebug && GetBoolOption("-printcoinstake", false);
    int64_t nCredit = 0;
    CScript scriptPubKeyKernel;
    // The source of each input, in input order, for signing.
    std::vector<CTransaction> vtxPrev;
    for (const CStakeCoin& coin : vCoins) {
        boost::this_thread::interruption_point();
        // The chain's lookups and the kernel test need cs_main; it is
        // released between coins.
        LOCK(cs_main);
        CTransaction txPrev;
        const CBlockIndexNode* pindexFrom = nullptr;
        if (!LookUpStakeSource(*this, coin.hash, txPrev, pindexFrom)) continue;
        CBlock block;
        {
            LOCK(cs_wallet);
            if (!ReadBlockFromDisk(block, pindexFrom)) continue;
        }

        // Too young for any candidate time: skipped before any hashing.
        const uint32_t nTimeLatest = txNew.nTime - static_cast<uint32_t>(STAKE_SEARCH_LIMIT);
        if (block.nTime > UINT32_MAX - nMinStakeAge || block.nTime + nMinStakeAge > nTimeLatest) continue;

        if (nSearchInterval <= 0) continue;
        const int64_t nTries = std::min(nSearchInterval, STAKE_SEARCH_LIMIT);
        int64_t nFound = -1;
        for (int64_t n = 0; n < nTries && pindexChainTip == pindexAtEntry; n++) {
            uint256 hashProofOfStake, targetProofOfStake;
            if (CheckStakeKernelHash(nBits, block, coin.n, txPrev, COutPoint(coin.hash, coin.n),
                                     txNew.nTime - static_cast<uint32_t>(n), hashProofOfStake,
                                     targetProofOfStake, logDebug)) {
                nFound = n;
                break;
            }
        }
        if (nFound < 0) continue;

        if (fPrint) DebugLogPrintf("CreateCoinStake : kernel found\n");
        TxOutputType whichType;
        std::vector<valtype> vSolutions;
        if (!MatchScriptTemplate(coin.txout.scriptPubKey, whichType, vSolutions)) {
            if (fPrint) DebugLogPrintf("CreateCoinStake : failed to parse kernel\n");
            continue;
        }
        if (fPrint) DebugLogPrintf("CreateCoinStake : parsed kernel type=%d\n", whichType);
        if (whichType != TX_PUBKEY && whichType != TX_PUBKEYHASH) {
            if (fPrint) DebugLogPrintf("CreateCoinStake : no support for kernel type=%d\n", whichType);
            continue;
        }
        CScript scriptPubKeyOut;
        if (whichType == TX_PUBKEYHASH) {
            CKeyID keyID;
            if (vSolutions[0].size() == uint160::size())
                std::memcpy(keyID.begin(), vSolutions[0].data(), uint160::size());
            if (!keystore.GetKey(keyID, key)) {
                if (fPrint)
                    DebugLogPrintf("CreateCoinStake : failed to get key for kernel type=%d\n", whichType);
                continue;
            }
            // The block signature needs the public key in the stake output.
            scriptPubKeyOut << key.GetPubKey() << OP_CHECKSIG;
        } else {
            const CPubKey pubkeyKernel(vSolutions[0]);
            if (!keystore.GetKey(pubkeyKernel.GetID(), key)) {
                if (fPrint)
                    DebugLogPrintf("CreateCoinStake : failed to get key for kernel type=%d\n", whichType);
                continue;
            }
            if (!(key.GetPubKey() == pubkeyKernel)) {
                if (fPrint) DebugLogPrintf("CreateCoinStake : invalid key for kernel type=%d\n", whichType);
                continue;
            }
            scriptPubKeyOut = coin.txout.scriptPubKey;
        }

        txNew.nTime -= static_cast<uint32_t>(nFound);
        txNew.vin.emplace_back(coin.hash, coin.n);
        nCredit = coin.txout.nValue;
        vtxPrev.push_back(txPrev);
        txNew.vout.emplace_back(0, scriptPubKeyOut);
        scriptPubKeyKernel = coin.txout.scriptPubKey;
        if (GetCoinAgeWeight(block.GetBlockTime(), txNew.nTime) < nStakeSplitAge &&
            nCredit >= nStakeCombineThreshold)
            txNew.vout.emplace_back(0, scriptPubKeyOut);
        if (fPrint) DebugLogPrintf("CreateCoinStake : added kernel type=%d\n", whichType);
        break;
    }

    if (nCredit == 0 || nCredit > nSpendable) return false;

    // Further coins of the same script join an unsplit stake.
    if (txNew.vout.size() == 2) {
        for (const CStakeCoin& coin : vCoins) {
            if (coin.txout.scriptPubKey != scriptPubKeyKernel &&
                coin.txout.scriptPubKey != txNew.vout[1].scriptPubKey)
                continue;
            if (coin.hash == txNew.vin[0].prevout.hash) continue;
            if (txNew.vin.size() >= MAX_COINSTAKE_INPUTS) break;
            if (nCredit >= nStakeCombineThreshold) break;
            int64_t nCreditWith = nCredit;
            if (!AddInMoneyRange(nCreditWith, coin.txout.nValue) || nCreditWith > nSpendable) break;
            if (coin.txout.nValue >= nStakeCombineThreshold) continue;

            CTransaction txPrev;
            const CBlockIndexNode* pindexFrom = nullptr;
            {
                LOCK(cs_main);
                if (!LookUpStakeSource(*this, coin.hash, txPrev, pindexFrom)) continue;
            }
            if (GetCoinAgeWeight(StartTime(txPrev, pindexFrom), txNew.nTime) == 0) continue;
            txNew.vin.emplace_back(coin.hash, coin.n);
            nCredit = nCreditWith;
            vtxPrev.push_back(txPrev);
        }
    }

    uint64_t nCoinAge = 0;
    if (!ComputeCoinAge(txNew, nCoinAge)) return LogError("CreateCoinStake : failed to calculate coin age");

    const int64_t nReward = GetProofOfStakeReward(static_cast<int64_t>(nCoinAge), nFees);
    if (nReward <= 0) return false;
    if (!AddInMoneyRange(nCredit, nReward)) return false;

    if (txNew.vout.size() == 3) {
        txNew.vout[1].nValue = (nCredit / (2 * STAKE_SPLIT_UNIT)) * STAKE_SPLIT_UNIT;
        txNew.vout[2].nValue = nCredit - txNew.vout[1].nValue;
    } else {
        txNew.vout[1].nValue = nCredit;
    }

    {
        LOCK(cs_wallet);
        for (unsigned int i = 0; i < vtxPrev.size(); i++)
            if (!SignTxInput(*this, vtxPrev[i], txNew, i, SIGHASH_ALL))
                return LogError("CreateCoinStake : failed to sign coinstake");
    }

    if (txNew.SerializedSize(SERIALIZE_NETWORK, STREAM_VERSION) >= MAX_COINSTAKE_SIZE)
        return LogError("CreateCoinStake : exceeded coinstake size limit");
    return true;
}
