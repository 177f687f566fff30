/*
 * Answers the RPC commands that report on mining and staking or switch generation on and off, and
 * owns the reserve key used for mining. Each command handler first checks its parameters and
 * throws its usage text when help is wanted or the count is wrong. The reports gather chain,
 * mempool, wallet and miner figures one after another, not as one snapshot. Switching generation
 * changes the option values at once but leaves the threads to a step that runs after the command's
 * locks are released.
 */
#include "rpc/mining.h"

#include "rpc/blockchain.h"
#include "rpc/commandtable.h"
#include "rpc/protocol.h"

#include "chain/chaininit.h"
#include "chain/mining/blockcreate.h"
#include "chain/mining/miner.h"
#include "chain/params/blockkind.h"
#include "chain/pool/mempool.h"
#include "chain/pool/walletiface.h"
#include "chain/rules/pow.h"
#include "chain/stake/blocksig.h"
#include "chain/storage/blockindex.h"
#include "chain/syncstate.h"
#include "core/settings.h"
#include "core/util/format.h"
#include "core/util/options.h"
#include "core/util/time.h"
#include "wallet/wallet.h"

#include <stdexcept>

// Null until CreateMiningReserveKey has run with a wallet present, and again after release;
// getgenerate answers false while it is null.
std::unique_ptr<CReserveKey> pMiningReserveKey;

void CreateMiningReserveKey() {
    if (pwalletMain != nullptr) pMiningReserveKey = std::make_unique<CReserveKey>(*pwalletMain);
}

// May be called without a key or twice: ReturnKey is reached only while a key is held, and must
// come before the reset that destroys it.
void ReleaseMiningReserveKey() {
    if (!pMiningReserveKey) return;
    pMiningReserveKey->ReturnKey();
    pMiningReserveKey.reset();
}

namespace {

// The wallet's stake weight, average and total; zero without a wallet. The
// wallet's boolean answer is ignored: its outputs stay 0 when nothing stakes.
void ReadWalletStakeWeight(uint64_t& nAverageWeight, uint64_t& nTotalWeight) {
    nAverageWeight = 0;
    nTotalWeight = 0;
    if (pwalletMain) pwalletMain->GetStakeWeight(*pwalletMain, nAverageWeight, nTotalWeight);
}

uint64_t NetworkStakeWeight() {
    return static_cast<uint64_t>(GetNetworkStakeWeight());
}

// The lock covers just the reading of the size, so the count may be out of date by the time it is
// reported.
uint64_t PooledTxCount() {
    LOCK(mempool.cs);
    return mempool.mapTransactions.size();
}

} // namespace

// Divides the work added over the last nBlocks blocks up to the chosen height by their nominal
// time. The result is hashes per second, cut to a whole number.
JSONValue EstimateNetworkHashRate(int nBlocks, int nHeight) {
    const CBlockIndexNode* pindexEnd = pindexChainTip;
    // A negative height, or one at or above the best height, leaves the chain tip as the end.
    if (nHeight >= 0 && nHeight < nBestHeight) pindexEnd = GetBlockIndexAtHeight(nHeight);
    // Height 0 has to be refused here: nBlocks would be cut to 0 below, and the division would be
    // by zero seconds. The null check covers a chain without a tip.
    if (pindexEnd == nullptr || pindexEnd->nHeight == 0 || pindexEnd->nHeight > LastProofOfWorkHeight())
        return 0;

    // Zero or a negative count means the blocks since the last multiple of 120, plus one: at
    // height 250 that is 250 % 120 + 1 = 11.
    if (nBlocks <= 0) nBlocks = pindexEnd->nHeight % 120 + 1;
    // There are only as many blocks to step back over as the height: at height 5 a request for 120
    // becomes 5 and the walk ends at the first block.
    if (nBlocks > pindexEnd->nHeight) nBlocks = pindexEnd->nHeight;
    const CBlockIndexNode* pindexStart = pindexEnd;
    for (int i = 0; i < nBlocks && pindexStart->pprev != nullptr; i++)
        pindexStart = pindexStart->pprev;

    // nChainWork is a running total, so the difference is the work of the blocks after pindexStart
    // up to and including pindexEnd.
    const uint256 work = pindexEnd->nChainWork - pindexStart->nChainWork;
    long double dWork = 0;
    long double dScale = 1;
    // Converts the 256-bit number from its 32-bit words, lowest first, each weighing 2^32 times
    // the one before. Words 5 and 1 give 5 + 4294967296 = 4294967301.
    for (size_t i = 0; i < uint256::BYTES / 4; i++) {
        dWork += dScale * work.GetWord(static_cast<int>(i));
        dScale *= 4294967296.0L;
    }
    // Every block counts as 60 seconds; no block time is read.
    const int32_t nSeconds = nBlocks * 60;
    // With 120 blocks the work is divided by 7200 seconds.
    return static_cast<int64_t>(dWork / nSeconds);
}

JSONValue GetGenerateCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || !params.empty()) throw std::runtime_error("getgenerate\nReturns true or false.");
    if (!pMiningReserveKey) return false;
    return GetBoolOption("-staking", false);
}

JSONValue SetGenerateCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.empty() || params.size() > 2)
        throw std::runtime_error("setgenerate <generate> [genproclimit]\n"
                                 "<generate> is true or false to turn generation on or off.\n"
                                 "Generation is limited to [genproclimit] processors, -1 is unlimited.");
    bool fGenerate = params[0].GetBool();
    if (params.size() > 1) {
        const int nLimit = params[1].GetInt();
        // Stored as text like the other options; getmininginfo reads it back as genproclimit.
        mapOptionValues["-genproclimit"] = FormatString("%d", nLimit);
        // A limit of 0 switches generation off even when the first parameter is true.
        if (nLimit == 0) fGenerate = false;
    }
    // This is the setting that getgenerate reports. It changes now, while the threads follow only
    // in the step below.
    mapOptionValues["-staking"] = fGenerate ? "1" : "0";

    // The producer threads may be waiting for cs_main or cs_wallet, which
    // the dispatcher holds during the call: stopping them under those locks
    // would never return. The miners are as many as the machine's hardware
    // threads at most; one the system does not start fails the call.
    CWallet* const pwallet = pwalletMain;
    // The captures are copies because the step runs after this function has returned and its
    // locals are gone.
    RunAfterCommandLocks([fGenerate, pwallet] {
        const std::string strError = SetMiningThreads(fGenerate, pwallet);
        if (!strError.empty()) throw MakeRPCError(RPC_ERR_MISC, strError);
    });
    return JSONValue();
}

JSONValue GetHashesPerSecCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || !params.empty())
        throw std::runtime_error(
            "gethashespersec\nReturns a recent hashes per second performance measurement while generating.");
    // The measurement counts as current for 8 seconds after the meter's start: a start at 10000 ms
    // still gives the rate at 18000 ms, and 0 from 18001 ms on.
    if (GetWallClockMillis() - nHashMeterStart.load() > 8000) return 0;
    return static_cast<int64_t>(dHashesPerSecond.load());
}

JSONValue GetNetworkHashPsCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() > 2)
        throw std::runtime_error(
            "getnetworkhashps [blocks] [height]\n"
            "Returns the estimated network hashes per second based on the last 120 blocks.\n"
            "Pass in [blocks] to override # of blocks, -1 specifies since last difficulty change.\n"
            "Pass in [height] to estimate the network speed at the time when a certain block was found.");
    const int nBlocks = params.size() > 0 ? params[0].GetInt() : 1;
    // -1 selects the chain tip. GetInt throws for a parameter that is not an integer or does not
    // fit 32 bits.
    const int nHeight = params.size() > 1 ? params[1].GetInt() : -1;
    return EstimateNetworkHashRate(nBlocks, nHeight);
}

JSONValue GetMiningInfoCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || !params.empty())
        throw std::runtime_error("getmininginfo\nReturns an object containing mining-related information.");
    uint64_t nAverageWeight = 0;
    uint64_t nTotalWeight = 0;
    ReadWalletStakeWeight(nAverageWeight, nTotalWeight);

    JSONObject result;
    // Matches the number of members added below, so the list never has to grow and move its pairs.
    result.reserve(14);
    result.emplace_back("blocks", nBestHeight);
    // As the assembly counts them: no coinbase, from its 1000-byte base.
    result.emplace_back("currentblocksize", nLastTemplateSize.load());
    result.emplace_back("currentblocktx", nLastTemplateTx.load());
    result.emplace_back("difficulty", GetBlockDifficulty());
    result.emplace_back("errors", GetWarnings("statusbar"));
    result.emplace_back("generate", GetBoolOption("-staking", false));
    result.emplace_back("genproclimit", static_cast<int32_t>(GetOptionInt64("-genproclimit", 0)));
    // params is known to be empty here, so this handler and the next pass their own parameter
    // checks and use their defaults.
    result.emplace_back("hashespersec", GetHashesPerSecCommand(params, false));
    result.emplace_back("networkhashps", GetNetworkHashPsCommand(params, false));
    result.emplace_back("pooledtx", PooledTxCount());
    result.emplace_back("testnet", fTestNet);
    result.emplace_back("stakeweight", JSONObject{{"average", nAverageWeight}, {"total", nTotalWeight}});
    result.emplace_back("stakeinterest", uint64_t(2000000));
    result.emplace_back("netstakeweight", NetworkStakeWeight());
    return result;
}

JSONValue GetStakingInfoCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || !params.empty())
        throw std::runtime_error("getstakinginfo\nReturns an object containing staking-related information.");
    uint64_t nAverageWeight = 0;
    uint64_t nTotalWeight = 0;
    ReadWalletStakeWeight(nAverageWeight, nTotalWeight);
    // Read once, so that the expected time and the reported netstakeweight rest on the same
    // figure.
    const uint64_t nNetworkWeight = NetworkStakeWeight();
    const int64_t nSearchInterval = nLastStakeSearchInterval.load();
    // Both are needed: a recorded search interval and a wallet with stake weight. The flag also
    // guards the division by nTotalWeight below. A network weight of 1000 against a total of 50
    // gives 1000 * 60 / 50 = 1200 seconds.
    const bool fStaking = nSearchInterval != 0 && nAverageWeight != 0;
    // Staking implies a total weight of at least 1.
    const uint64_t nExpectedTime = fStaking ? nNetworkWeight * 60 / nTotalWeight : UINT64_MAX;

    JSONObject result;
    result.reserve(11);
    result.emplace_back("enabled", GetBoolOption("-staking", true));
    result.emplace_back("staking", fStaking);
    result.emplace_back("currentblocksize", nLastTemplateSize.load());
    result.emplace_back("currentblocktx", nLastTemplateTx.load());
    result.emplace_back("pooledtx", PooledTxCount());
    result.emplace_back("difficulty", GetBlockDifficulty(GetLastBlockIndexOfKind(pindexChainTip, true)));
    result.emplace_back("search-interval", static_cast<int32_t>(nSearchInterval));
    result.emplace_back("averageweight", nAverageWeight);
    result.emplace_back("totalweight", nTotalWeight);
    result.emplace_back("netstakeweight", nNetworkWeight);
    // When not staking this is UINT64_MAX, which lies above the signed range, so the value carries
    // the unsigned mark and is written as 18446744073709551615 rather than -1.
    result.emplace_back("expectedtime", nExpectedTime);
    return result;
}
