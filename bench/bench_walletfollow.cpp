// Two costs of a wallet that follows a long chain, each against the same
// operation on a tenth of the work in the same run:
//  - the four balances (GetBalance, GetUnconfirmedBalance,
//    GetImmatureBalance, GetStake) of a wallet of 100,000 transactions
//    against one of 10,000, polled as the GUI polls them, caches filled,
//    each wallet in memory as loading its file puts it (each wallet's
//    transactions confirmed in 2,000 blocks, every tenth in neither chain
//    nor pool), once straight after one another and once each after the
//    processor's caches were filled with other data ("cold"; the small
//    wallet fits in the caches, the big one does not) (target: at most 12
//    times);
//  - ScanForWalletTransactions of real blocks, as start-up's rescan runs it,
//    into a fresh wallet file: one finding 10,000 payments against one
//    finding 1,000 (target: at most 12 times; each new transaction's display
//    time must not cost a walk over the history found so far), by the clock
//    and by the scanning thread's processor time. Berkeley DB's 1 MiB cache
//    holds all of the small file but not the big one, which costs the big
//    scan page reads and writes the small one does not have.
#include "compare.h"

#include "chain/chainfixture.h"
#include "chain/chainstate_fixture.h"
#include "support/easychain.h"

#include "wallet/dbenv.h"
#include "wallet/wallet.h"
#include "wallet/wallettx.h"

#include "chain/base/chainlock.h"
#include "chain/blockprocess.h"
#include "chain/rules/retarget.h"
#include "chain/storage/blockindex.h"
#include "core/script/standard.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The calling thread's processor time: on a loaded machine its wall time
// also counts the time other processes had the processor.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

constexpr int BALANCE_CHAIN_BLOCKS = 2000;

// A wallet without a file holding nTxs payments to its key, spread over
// BALANCE_CHAIN_BLOCKS blocks of the chain from entry nFirst on.
std::unique_ptr<CWallet> PaidWallet(int nTxs, testchain::CTestChain& chain, size_t nFirst) {
    auto pwallet = std::make_unique<CWallet>();
    CKey key;
    key.GenerateNew(true);
    pwallet->AddKey(key);
    const CScript script = GetScriptForDestination(key.GetPubKey().GetID());

    std::vector<CBlock> vBlocks(BALANCE_CHAIN_BLOCKS);
    for (int n = 0; n < nTxs; n++) {
        CTransaction tx;
        uint256 hashPrev;
        std::memcpy(hashPrev.begin(), &n, sizeof(n));
        hashPrev.begin()[31] = static_cast<unsigned char>(nTxs >> 10);
        tx.vin.emplace_back(hashPrev, 0);
        tx.vout.emplace_back(COIN + n, script);
        vBlocks[n % vBlocks.size()].vtx.push_back(tx);
    }
    // Into the wallet in hash order, as the loader reads a wallet file's
    // records: how a wallet this large comes to be in memory.
    std::map<uint256, CWalletTx> mapLoaded;
    for (size_t i = 0; i < vBlocks.size(); i++) {
        CBlock& block = vBlocks[i];
        CBlockIndexNode* pindex = chain.At(nFirst + i);
        pindex->hashMerkleRoot = block.ComputeMerkleTree();
        for (size_t j = 0; j < block.vtx.size(); j++) {
            CWalletTx wtx(pwallet.get(), block.vtx[j]);
            // Every tenth one is in neither the chain nor the pool.
            if ((i + j) % 10 != 0) {
                wtx.hashBlock = pindex->GetBlockHash();
                wtx.nIndex = static_cast<int32_t>(j);
                wtx.vMerkleBranch = block.MerkleBranchOf(static_cast<int>(j));
            }
            mapLoaded.emplace(wtx.GetHash(), wtx);
        }
    }
    LOCK(pwallet->cs_wallet);
    for (const auto& item : mapLoaded)
        pwallet->mapWallet.emplace_hint(pwallet->mapWallet.end(), item);
    return pwallet;
}

// More than the processor's last-level cache.
constexpr size_t CACHE_SCRATCH_BYTES = 256u << 20;

// Writes over the scratch buffer, which leaves no wallet data in the caches.
void EvictCaches(std::vector<unsigned char>& vchScratch) {
    for (size_t i = 0; i < vchScratch.size(); i += 64)
        vchScratch[i]++;
    benchmark::ClobberMemory();
}

int64_t FourBalances(const CWallet& wallet) {
    return wallet.GetBalance() + wallet.GetUnconfirmedBalance() + wallet.GetImmatureBalance() +
           wallet.GetStake();
}

void BM_WalletBalances100kTxAgainst10k(benchmark::State& state) {
    testchain::CTestChain chain(true);
    // Each wallet's payments in blocks of their own.
    chain.Extend(2 * BALANCE_CHAIN_BLOCKS, 60, 0x1e0fffff);
    const auto pwalletBig = PaidWallet(100000, chain, 0);
    const auto pwalletSmall = PaidWallet(10000, chain, BALANCE_CHAIN_BLOCKS);
    // The first poll fills the caches and checks the branches.
    if (pwalletBig->GetBalance() <= 0 || pwalletSmall->GetBalance() <= 0 || FourBalances(*pwalletBig) <= 0 ||
        FourBalances(*pwalletSmall) <= 0) {
        state.SkipWithError("no confirmed balance");
        return;
    }
    // Polls straight after one another, and polls after the processor's
    // caches were filled with other data: the small wallet fits in the
    // caches, the big one does not, so only the second compares like with
    // like.
    std::vector<unsigned char> vchScratch(CACHE_SCRATCH_BYTES);
    std::vector<double> vBig, vSmall, vBigCold, vSmallCold;
    for (auto _ : state) {
        for (const bool fCold : {false, true}) {
            for (const CWallet* pwallet : {pwalletBig.get(), pwalletSmall.get()}) {
                if (fCold) EvictCaches(vchScratch);
                const auto start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(FourBalances(*pwallet));
                const double dSeconds = SecondsSince(start);
                if (pwallet == pwalletBig.get())
                    (fCold ? vBigCold : vBig).push_back(dSeconds);
                else
                    (fCold ? vSmallCold : vSmall).push_back(dSeconds);
            }
        }
    }
    const double dBig = Median(vBig), dSmall = Median(vSmall);
    const double dBigCold = Median(vBigCold), dSmallCold = Median(vSmallCold);
    state.counters["balances_100k_tx_ms"] = dBig * 1000;
    state.counters["balances_10k_tx_ms"] = dSmall * 1000;
    state.counters["cold_100k_tx_ms"] = dBigCold * 1000;
    state.counters["cold_10k_tx_ms"] = dSmallCold * 1000;
    // How many times longer the big wallet takes (target: at most 12).
    state.counters["time_ratio"] = dBig / dSmall;
    state.counters["cold_ratio"] = dBigCold / dSmallCold;
}
BENCHMARK(BM_WalletBalances100kTxAgainst10k)->Unit(benchmark::kMillisecond)->Iterations(15);

constexpr int PAYMENTS_PER_BATCH = 1000;
// Batches paying the big scan's key; one more after them pays the small
// scan's.
constexpr int BIG_BATCHES = 10;

// A chain whose last blocks hold BIG_BATCHES + 1 batches of payments, each
// batch a block fanning a coinbase out into PAYMENTS_PER_BATCH outputs and a
// block of as many payments from them: the first BIG_BATCHES to keyBig, the
// last to keySmall.
class CScanChain {
public:
    CScanChain() {
        keyBig.GenerateNew(true);
        keySmall.GenerateNew(true);
        const CScript scriptFunds = funds.vScripts[0];
        std::vector<CBlock> vFunding;
        for (int i = 0; i <= BIG_BATCHES; i++)
            vFunding.push_back(Mine({}));
        for (int i = 0; i < COINBASE_MATURITY; i++)
            Mine({});
        for (int nBatch = 0; nBatch <= BIG_BATCHES; nBatch++) {
            const CTransaction& txCoinbase = vFunding[nBatch].vtx[0];
            const int64_t nEach = txCoinbase.vout[0].nValue / PAYMENTS_PER_BATCH;
            const uint32_t nTime = static_cast<uint32_t>(pindexChainTip->GetBlockTime() + 1);
            const CTransaction txFanOut = easychain::SignedSpend(
                funds.keystore, {{txCoinbase, 0}},
                std::vector<CTxOut>(PAYMENTS_PER_BATCH, CTxOut(nEach, scriptFunds)), nTime);
            Mine({txFanOut});
            if (nBatch == BIG_BATCHES) pindexSmallStart = pindexChainTip;
            if (nBatch == 0) pindexBigStart = pindexChainTip;
            const CScript scriptPayee =
                GetScriptForDestination((nBatch < BIG_BATCHES ? keyBig : keySmall).GetPubKey().GetID());
            std::vector<CTransaction> vPayments;
            for (uint32_t n = 0; n < PAYMENTS_PER_BATCH; n++)
                vPayments.push_back(easychain::SignedSpend(funds.keystore, {{txFanOut, n}},
                                                           {CTxOut(nEach, scriptPayee)}, nTime + 1));
            Mine(vPayments);
        }
    }

    const chainstate::CTempDataDir dir;
    const bool fStarted = chainstate::StartChain();
    const easychain::CTestKeys funds{1};
    CKey keyBig, keySmall;
    CBlockIndexNode* pindexBigStart = nullptr;
    CBlockIndexNode* pindexSmallStart = nullptr;
    bool fOk = true;

private:
    // A block on the tip paying its coinbase to the funds, holding vtx; it
    // becomes the tip.
    CBlock Mine(const std::vector<CTransaction>& vtx) {
        CBlock block = easychain::NextBlock(
            pindexChainTip, static_cast<uint32_t>(pindexChainTip->GetBlockTime() + KGW_TARGET_SPACING),
            {funds.vScripts[0]});
        block.vtx.insert(block.vtx.end(), vtx.begin(), vtx.end());
        easychain::SealBlock(block);
        LOCK(cs_main);
        CValidationResult state;
        if (!fStarted || !ProcessBlock(state, nullptr, block) || hashBestChain != block.GetHash())
            fOk = false;
        return block;
    }
};

struct CScanTimes {
    std::vector<double> vWall, vCpu;
};

// A scan of the chain from pindexStart into a fresh wallet file holding key,
// timed into times; the number it found.
int TimeScan(const std::string& strFile, const CKey& key, CBlockIndexNode* pindexStart, CScanTimes& times) {
    CWallet wallet(strFile);
    bool fFirstRun = false;
    wallet.LoadWallet(fFirstRun);
    wallet.AddKey(key);
    LOCK(cs_main);
    const auto start = std::chrono::steady_clock::now();
    const double dCpuStart = ThreadCpuSeconds();
    const int nFound = wallet.ScanForWalletTransactions(pindexStart, true);
    times.vCpu.push_back(ThreadCpuSeconds() - dCpuStart);
    times.vWall.push_back(SecondsSince(start));
    return nFound;
}

void BM_WalletRescan10kTxAgainst1k(benchmark::State& state) {
    CScanChain chain;
    if (!chain.fOk) {
        state.SkipWithError("the chain could not be built");
        return;
    }
    CScanTimes big, small;
    for (int nRun = 0; state.KeepRunning(); nRun++) {
        const int nBig =
            TimeScan("big" + std::to_string(nRun) + ".dat", chain.keyBig, chain.pindexBigStart, big);
        const int nSmall =
            TimeScan("small" + std::to_string(nRun) + ".dat", chain.keySmall, chain.pindexSmallStart, small);
        if (nBig != BIG_BATCHES * PAYMENTS_PER_BATCH || nSmall != PAYMENTS_PER_BATCH)
            state.SkipWithError("the scans found other transactions");
    }
    walletDbEnv.Flush(true);
    const double dBig = Median(big.vWall), dSmall = Median(small.vWall);
    state.counters["rescan_10k_tx_ms"] = dBig * 1000;
    state.counters["rescan_1k_tx_ms"] = dSmall * 1000;
    // How many times longer finding ten times as many takes (target: at
    // most 12), by the clock and by the processor time of the scan alone.
    state.counters["time_ratio"] = dBig / dSmall;
    state.counters["cpu_ratio"] = Median(big.vCpu) / Median(small.vCpu);
}
BENCHMARK(BM_WalletRescan10kTxAgainst1k)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
