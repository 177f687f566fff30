// Connecting blocks full of payments.
//
// BM_ConnectBlocks/<par>: 200 blocks of 500 one-input pay-to-key-id payments
// each, handed to ProcessBlock one after the other as the block importer
// does, on a chain of the test network (whose early blocks all carry the
// eased work limit) with block files in a temporary data directory and
// in-memory block-tree and coin databases. Each payment spends one of the
// 500 outputs of a coinbase 250 blocks earlier; those funding blocks and the
// 50 that let them mature are connected before the clock starts. <par> is
// "-par" resolved: 1 checks every script on the connecting thread, more
// runs <par> - 1 script-check workers beside it (the last argument is every
// core). The coin cache is written to the database as often as the node's
// default "-dbcache" has it written. Counters: blocks_per_s and tx_per_s.

#include "chain/base/chainlock.h"
#include "chain/base/checkqueue.h"
#include "chain/bestchain.h"
#include "chain/blockaccept.h"
#include "chain/blockprocess.h"
#include "chain/orphanblocks.h"
#include "chain/params/blockkind.h"
#include "chain/params/genesis.h"
#include "chain/pool/merkletx.h"
#include "chain/rules/pow.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "chain/storage/txdb.h"
#include "core/script/sigcache.h"
#include "core/settings.h"
#include "core/util/options.h"
#include "node/initoptions.h"
#include "support/easychain.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr int nBlocks = 200;
constexpr int nTxPerBlock = 500;
// Funding blocks, then blocks that let their coinbases mature.
constexpr int nFundingBlocks = nBlocks;
constexpr int nMaturityBlocks = 50;
constexpr int nKeys = 16;

// The blocks, built once: funding, maturing, then the measured ones.
struct CBenchChain {
    CBlock genesis;
    std::vector<CBlock> vSetup;
    std::vector<CBlock> vMeasured;

    CBenchChain() {
        fTestNet = true;
        hashGenesisBlock = hashGenesisBlockTestNet;
        genesis = CreateGenesisBlock(true);

        const easychain::CTestKeys keys(nKeys);
        const std::vector<CScript>& vScripts = keys.vScripts;

        uint256 hashPrev = genesis.GetHash();
        const int nTotal = nFundingBlocks + nMaturityBlocks + nBlocks;
        for (int nHeight = 1; nHeight <= nTotal; nHeight++) {
            CBlock block;
            block.hashPrevBlock = hashPrev;
            block.nTime = genesis.nTime + 150 * static_cast<uint32_t>(nHeight);
            block.nBits = bnWorkTargetLimit.ToCompactBits();
            CTransaction coinbase = easychain::NewCoinbase(nHeight, block.nTime);
            int64_t nFees = 0;
            const bool fMeasured = nHeight > nFundingBlocks + nMaturityBlocks;
            if (fMeasured) {
                const CTransaction& txFund = vSetup[nHeight - nFundingBlocks - nMaturityBlocks - 1].vtx[0];
                for (uint32_t n = 0; n < static_cast<uint32_t>(nTxPerBlock); n++) {
                    block.vtx.push_back(easychain::SignedSpend(
                        keys.keystore, {{txFund, n}},
                        {CTxOut(txFund.vout[n].nValue - 10000, vScripts[(n + 1) % nKeys])}, block.nTime));
                    nFees += 10000;
                }
            }
            const int64_t nReward = GetProofOfWorkReward(nHeight, nFees);
            if (nHeight <= nFundingBlocks) {
                for (int n = 0; n < nTxPerBlock; n++)
                    coinbase.vout.emplace_back(nReward / nTxPerBlock, vScripts[n % nKeys]);
            } else {
                coinbase.vout.emplace_back(nReward, vScripts[0]);
            }
            block.vtx.insert(block.vtx.begin(), coinbase);
            easychain::SealBlock(block);
            hashPrev = block.GetHash();
            (fMeasured ? vMeasured : vSetup).push_back(std::move(block));
        }
    }
};

// A fresh chain state in its own data directory; gone with the object.
class CBenchChainState {
public:
    explicit CBenchChainState(const CBlock& genesis) {
        path = boost::filesystem::temp_directory_path() /
               boost::filesystem::unique_path("quorvelle-bench-connect-%%%%-%%%%");
        boost::filesystem::create_directories(path);
        mapOptionValues["-datadir"] = path.string();
        ClearDataDirectoryCache();
        nCurrentBlockFile = 0;
        infoCurrentBlockFile.SetNull();
        ClearLoadedBlockIndex();
        setSeenStakeKernels.clear();
        orphanBlocks.Clear();
        // The database caches a node gives them by default.
        const CDbCacheSizes sizes = ComputeDbCacheSizes(DEFAULT_DB_CACHE_MIB, false);
        pblockTreeDB = std::make_unique<CBlockTreeDB>(static_cast<size_t>(sizes.nBlockTreeCache), true);
        pcoinsDBView = std::make_unique<CCoinsViewDB>(static_cast<size_t>(sizes.nCoinDBCache), true);
        pcoinsChainTip = std::make_unique<CCoinsViewCache>(*pcoinsDBView);
        if (!Process(genesis)) throw std::runtime_error("genesis refused");
    }
    ~CBenchChainState() {
        ClearLoadedBlockIndex();
        pcoinsChainTip.reset();
        pcoinsDBView.reset();
        pblockTreeDB.reset();
        mapOptionValues.erase("-datadir");
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
    }
    CBenchChainState(const CBenchChainState&) = delete;
    CBenchChainState& operator=(const CBenchChainState&) = delete;

    static bool Process(const CBlock& block) {
        LOCK(cs_main);
        CValidationResult state;
        return ProcessBlock(state, nullptr, block);
    }

private:
    boost::filesystem::path path;
};

CBenchChain& Chain() {
    static CBenchChain chain;
    return chain;
}

void BM_ConnectBlocks(benchmark::State& state) {
    const int nPar = static_cast<int>(state.range(0));
    const easywork::CEasyWorkLimit easyWork;
    fTestNet = true;
    hashGenesisBlock = hashGenesisBlockTestNet;
    CBenchChain& chain = Chain();
    fTransactionIndex = false;
    InitBlockChecks();
    // The coin cache is written out (with the block files and databases
    // synced) when it holds as many records as start-up allows for the
    // default "-dbcache".
    const int nSavedCacheLimit = nCoinCacheEntryLimit;
    nCoinCacheEntryLimit = ComputeDbCacheSizes(DEFAULT_DB_CACHE_MIB, false).nCoinCacheEntryLimit;

    // As start-up does: below 2 no workers, else one fewer than "-par".
    nScriptCheckWorkers = nPar < 2 ? 0 : nPar;
    boost::thread_group group;
    for (int i = 0; i < nScriptCheckWorkers - 1; i++)
        group.create_thread(ScriptCheckThread);

    bool fOk = true;
    double dSeconds = 0;
    for (auto _ : state) {
        CSigVerifyCache::Global().Clear();
        CBenchChainState chainState(chain.genesis);
        for (const CBlock& block : chain.vSetup)
            fOk = CBenchChainState::Process(block) && fOk;
        const auto start = std::chrono::steady_clock::now();
        for (const CBlock& block : chain.vMeasured)
            fOk = CBenchChainState::Process(block) && fOk;
        const double dIteration =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        {
            LOCK(cs_main);
            fOk = fOk && hashBestChain == chain.vMeasured.back().GetHash();
        }
        state.SetIterationTime(dIteration);
        dSeconds += dIteration;
    }
    group.interrupt_all();
    group.join_all();
    nScriptCheckWorkers = 0;
    nCoinCacheEntryLimit = nSavedCacheLimit;
    SetStoredBlockWorkCheck(nullptr);
    fTransactionIndex = true;
    fTestNet = false;
    hashGenesisBlock = hashGenesisBlockMainNet;

    if (!fOk) {
        state.SkipWithError("a valid block was refused");
        return;
    }
    const double dPerIteration = dSeconds / static_cast<double>(state.iterations());
    state.counters["blocks_per_s"] = nBlocks / dPerIteration;
    state.counters["tx_per_s"] = static_cast<double>(nBlocks) * (nTxPerBlock + 1) / dPerIteration;
}

BENCHMARK(BM_ConnectBlocks)
    ->Arg(1)
    ->Arg(static_cast<int>(std::min(16u, std::max(2u, std::thread::hardware_concurrency()))))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
