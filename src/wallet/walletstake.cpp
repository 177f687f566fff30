// Staking: the wallet's own lookup of a coin's source transaction, the
// stake weight shown to the user, and the coinstake that makes a
// proof-of-stake block.
//
// A coinstake is made in three steps: the kernel search, the combining of
// further coins, and the signing. The coins a stake considers are copied out
// under cs_wallet: the search takes cs_main only for each coin's lookups and
// hashes without it, so blocks, peers and RPC go on meanwhile, and a
// reorganisation may erase a wallet transaction (a disconnected coinstake)
// that a pointer would still name.
#include "wallet/coinselect.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"

#include "chain/base/chainlock.h"
#include "chain/pool/mempool.h"
#include "chain/pool/merkletx.h"
#include "chain/stake/coinage.h"
#include "chain/stake/kernel.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/txdb.h"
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

// A kernel the search found, with what the coinstake takes of it.
struct CStakeKernel {
    CStakeCoin coin;
    CTransaction txPrev;
    uint32_t nTimeBlockFrom = 0;
    // How many seconds before the coinstake's time the kernel passed.
    uint32_t nTimeOffset = 0;
    TxOutputType whichType = TX_NONSTANDARD;
    // The stake outputs' script.
    CScript scriptPubKeyOut;
    CKey key;
};

// The coin's source transaction and its kernel facts, for a coin old enough
// for every candidate time; false otherwise or when they are not found. The
// caller holds cs_main.
bool LookUpKernelSource(const CWallet& wallet, const CStakeCoin& coin, uint32_t nTimeTx, CTransaction& txPrev,
                        CStakeKernelSource& source) {
    const CBlockIndexNode* pindexFrom = nullptr;
    if (!LookUpStakeSource(wallet, coin.hash, txPrev, pindexFrom)) return false;
    CBlock block;
    {
        LOCK(wallet.cs_wallet);
        if (!ReadBlockFromDisk(block, pindexFrom)) return false;
    }
    // Too young for any candidate time: skipped before any hashing.
    const uint32_t nTimeLatest = nTimeTx - static_cast<uint32_t>(STAKE_SEARCH_LIMIT);
    if (block.nTime > UINT32_MAX - nMinStakeAge || block.nTime + nMinStakeAge > nTimeLatest) return false;
    return GetStakeKernelSource(block, coin.n, txPrev, COutPoint(coin.hash, coin.n), logDebug, source);
}

// The first of nTries times, from nTimeTx back one second at a time, at which
// the coin's kernel passes; -1 when none does. Needs no lock.
int64_t SearchKernelTimes(const CStakeKernelSource& source, uint32_t nBits, uint32_t nTimeTx,
                          int64_t nTries) {
    for (int64_t n = 0; n < nTries; n++) {
        uint256 hashProofOfStake, targetProofOfStake;
        if (CheckStakeKernelHash(source, nBits, nTimeTx - static_cast<uint32_t>(n), hashProofOfStake,
                                 targetProofOfStake, logDebug))
            return n;
    }
    return -1;
}

// The key of a kernel's pay-to-key or pay-to-key-hash script, and the stake
// outputs' script: the public key and OP_CHECKSIG, which the block signature
// needs. False for any other script or a key the store does not give.
bool GetKernelKey(const CKeyStore& keystore, const CScript& scriptKernel, bool fPrint, CStakeKernel& kernel) {
    std::vector<valtype> vSolutions;
    if (!MatchScriptTemplate(scriptKernel, kernel.whichType, vSolutions)) {
        if (fPrint) DebugLogPrintf("CreateCoinStake : failed to parse kernel\n");
        return false;
    }
    const int nType = kernel.whichType;
    if (fPrint) DebugLogPrintf("CreateCoinStake : parsed kernel type=%d\n", nType);
    if (kernel.whichType != TX_PUBKEY && kernel.whichType != TX_PUBKEYHASH) {
        if (fPrint) DebugLogPrintf("CreateCoinStake : no support for kernel type=%d\n", nType);
        return false;
    }
    if (kernel.whichType == TX_PUBKEYHASH) {
        CKeyID keyID;
        if (vSolutions[0].size() == uint160::size())
            std::memcpy(keyID.begin(), vSolutions[0].data(), uint160::size());
        if (!keystore.GetKey(keyID, kernel.key)) {
            if (fPrint) DebugLogPrintf("CreateCoinStake : failed to get key for kernel type=%d\n", nType);
            return false;
        }
        kernel.scriptPubKeyOut = CScript() << kernel.key.GetPubKey() << OP_CHECKSIG;
        return true;
    }
    const CPubKey pubkeyKernel(vSolutions[0]);
    if (!keystore.GetKey(pubkeyKernel.GetID(), kernel.key)) {
        if (fPrint) DebugLogPrintf("CreateCoinStake : failed to get key for kernel type=%d\n", nType);
        return false;
    }
    if (!(kernel.key.GetPubKey() == pubkeyKernel)) {
        if (fPrint) DebugLogPrintf("CreateCoinStake : invalid key for kernel type=%d\n", nType);
        return false;
    }
    kernel.scriptPubKeyOut = scriptKernel;
    return true;
}

// The search: the first coin, in selection order, whose kernel passes at
// nTimeTx or up to min(nSearchInterval, 60) - 1 seconds before, and whose key
// the store gives. cs_main is taken for each coin's lookups and for the tip,
// not for the hashing; false as soon as the tip is no longer pindexAtEntry,
// also for a kernel just found, which would stake on a stale block.
bool FindStakeKernel(const CWallet& wallet, const CKeyStore& keystore, const std::vector<CStakeCoin>& vCoins,
                     uint32_t nBits, int64_t nSearchInterval, const CBlockIndexNode* pindexAtEntry,
                     uint32_t nTimeTx, bool fPrint, CStakeKernel& kernel) {
    if (nSearchInterval <= 0) return false;
    const int64_t nTries = std::min(nSearchInterval, STAKE_SEARCH_LIMIT);
    for (const CStakeCoin& coin : vCoins) {
        boost::this_thread::interruption_point();
        CStakeKernelSource source;
        {
            LOCK(cs_main);
            if (pindexChainTip != pindexAtEntry) return false;
            if (!LookUpKernelSource(wallet, coin, nTimeTx, kernel.txPrev, source)) continue;
        }
        const int64_t nFound = SearchKernelTimes(source, nBits, nTimeTx, nTries);
        if (nFound < 0) continue;
        if (fPrint) DebugLogPrintf("CreateCoinStake : kernel found\n");
        if (!GetKernelKey(keystore, coin.txout.scriptPubKey, fPrint, kernel)) continue;
        {
            LOCK(cs_main);
            if (pindexChainTip != pindexAtEntry) return false;
        }
        kernel.coin = coin;
        kernel.nTimeBlockFrom = source.nTimeBlockFrom;
        kernel.nTimeOffset = static_cast<uint32_t>(nFound);
        return true;
    }
    return false;
}

// Combining: further coins of the kernel's script (or of the stake output's)
// join the coinstake, in selection order, while it has fewer than 100 inputs
// and a credit below the combine threshold that the next coin would not lift
// above nSpendable; a coin of the threshold or more, or not older than the
// minimum age, is passed over.
void CombineStakeInputs(const CWallet& wallet, const std::vector<CStakeCoin>& vCoins,
                        const CScript& scriptPubKeyKernel, int64_t nSpendable, CTransaction& txNew,
                        int64_t& nCredit, std::vector<CTransaction>& vtxPrev) {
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
            if (!LookUpStakeSource(wallet, coin.hash, txPrev, pindexFrom)) continue;
        }
        if (GetCoinAgeWeight(StartTime(txPrev, pindexFrom), txNew.nTime) == 0) continue;
        txNew.vin.emplace_back(coin.hash, coin.n);
        nCredit = nCreditWith;
        vtxPrev.push_back(txPrev);
    }
}

// Signing: the reward of the inputs' coin age added to the credit, which
// fills output 1 (or, split, outputs 1 and 2), then every input signed
// against its source in vtxPrev; false (logged where it is not a plain "no
// stake") when the coin age, the reward, a signature or the size fails.
bool CompleteCoinStake(const CWallet& wallet, int64_t nFees, int64_t nCredit,
                       const std::vector<CTransaction>& vtxPrev, CTransaction& txNew) {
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
        LOCK(wallet.cs_wallet);
        for (unsigned int i = 0; i < vtxPrev.size(); i++)
            if (!SignTxInput(wallet, vtxPrev[i], txNew, i, SIGHASH_ALL))
                return LogError("CreateCoinStake : failed to sign coinstake");
    }

    if (txNew.SerializedSize(SERIALIZE_NETWORK, STREAM_VERSION) >= MAX_COINSTAKE_SIZE)
        return LogError("CreateCoinStake : exceeded coinstake size limit");
    return true;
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
    CStakeKernel kernel;
    if (!FindStakeKernel(*this, keystore, vCoins, nBits, nSearchInterval, pindexAtEntry, txNew.nTime, fPrint,
                         kernel))
        return false;
    txNew.nTime -= kernel.nTimeOffset;
    txNew.vin.emplace_back(kernel.coin.hash, kernel.coin.n);
    int64_t nCredit = kernel.coin.txout.nValue;
    // The source of each input, in input order, for signing.
    std::vector<CTransaction> vtxPrev{kernel.txPrev};
    txNew.vout.emplace_back(0, kernel.scriptPubKeyOut);
    if (GetCoinAgeWeight(kernel.nTimeBlockFrom, txNew.nTime) < nStakeSplitAge &&
        nCredit >= nStakeCombineThreshold)
        txNew.vout.emplace_back(0, kernel.scriptPubKeyOut);
    if (fPrint)
        DebugLogPrintf("CreateCoinStake : added kernel type=%d\n", static_cast<int>(kernel.whichType));
    key = kernel.key;

    if (nCredit == 0 || nCredit > nSpendable) return false;

    // Further coins of the same script join an unsplit stake.
    if (txNew.vout.size() == 2)
        CombineStakeInputs(*this, vCoins, kernel.coin.txout.scriptPubKey, nSpendable, txNew, nCredit,
                           vtxPrev);
    return CompleteCoinStake(*this, nFees, nCredit, vtxPrev, txNew);
}
