// Two searches of the wallet, each run in full:
//  - coin selection over 10,000 spendable coins against 1,000 (target: at
//    most 12 times): the pick of a payment that no single coin or exact
//    subset meets, so that the randomized subset search runs all its rounds,
//    interleaved in one run;
//  - a coinstake search over 1,000 stakeable coins of a test-network chain
//    past its switch height, on a target no kernel meets, so that every coin
//    is looked up, its block read and 60 candidate times hashed (reported),
//    and the longest another thread waits for cs_main meanwhile.
#include "compare.h"

#include "chain/chainstate_fixture.h"
#include "support/easychain.h"

#include "wallet/coinselect.h"
#include "wallet/dbenv.h"
#include "wallet/wallet.h"
#include "wallet/wallettx.h"

#include "chain/base/chainlock.h"
#include "chain/blockprocess.h"
#include "chain/pool/walletregistry.h"
#include "chain/storage/blockindex.h"
#include "core/settings.h"
#include "core/util/money.h"
#include "core/util/time.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A file-less wallet's coins of values between 0.01 and 1 coin, all of them
// small against the target.
class CCoinHeap {
public:
    explicit CCoinHeap(int nCoins) {
        uint32_t nSeed = 12345;
        for (int n = 0; n < nCoins; n++) {
            nSeed = nSeed * 1103515245 + 12345;
            CTransaction tx;
            tx.vin.emplace_back(uint256(std::string(64, '5')), static_cast<uint32_t>(n));
            tx.vout.emplace_back(COIN / 100 + static_cast<int64_t>(nSeed % (COIN - COIN / 100)), CScript()
                                                                                                     << OP_1);
            nTotal += tx.vout[0].nValue;
            vtx.emplace_back(&wallet, tx);
            vCoins.emplace_back(&vtx.back(), 0, 10);
        }
    }
    bool Select() const {
        CoinSelection setCoins;
        int64_t nValue = 0;
        LOCK(wallet.cs_wallet);
        return wallet.SelectCoinsMinConf(nTotal / 2 + 12345, 1, 1, vCoins, setCoins, nValue);
    }

    CWallet wallet;
    std::deque<CWalletTx> vtx;
    std::vector<CWalletOutput> vCoins;
    int64_t nTotal = 0;
};

void BM_SelectCoins10kAgainst1k(benchmark::State& state) {
    const CCoinHeap big(10000), small(1000);
    std::vector<double> vBig, vSmall;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!big.Select()) state.SkipWithError("no pick over 10,000 coins");
        vBig.push_back(SecondsSince(start));
        start = std::chrono::steady_clock::now();
        if (!small.Select()) state.SkipWithError("no pick over 1,000 coins");
        vSmall.push_back(SecondsSince(start));
    }
    const double dBig = Median(vBig), dSmall = Median(vSmall);
    state.counters["select_10k_ms"] = dBig * 1000;
    state.counters["select_1k_ms"] = dSmall * 1000;
    state.counters["time_ratio"] = dBig / dSmall;
}
BENCHMARK(BM_SelectCoins10kAgainst1k)->Unit(benchmark::kMillisecond)->Iterations(10);

constexpr int STAKE_COINS = 1000;
constexpr int64_t STAKE_CHAIN_SPACING = 300;
constexpr int STAKE_CHAIN_BLOCKS = 1300;

// A test-network chain of 1300 blocks, 300 s apart and ending two minutes
// ago, whose coinbases pay a wallet on "wallet.dat"; all but 1,000 of its
// stakeable coins locked.
class CStakeChain {
public:
    CStakeChain() {
        fTestNet = true;
        dir = std::make_unique<chainstate::CTempDataDir>();
        if (!chainstate::StartChain()) return;
        pwallet = std::make_unique<CWallet>("wallet.dat");
        bool fFirstRun = false;
        pwallet->LoadWallet(fFirstRun);
        AddRegisteredWallet(pwallet.get());
        const CScript scriptPayTo = CScript() << pwallet->GenerateNewKey() << OP_CHECKSIG;
        const int64_t nFirstTime = GetTimeSeconds() - 120 - (STAKE_CHAIN_BLOCKS - 1) * STAKE_CHAIN_SPACING;
        for (int h = 1; h <= STAKE_CHAIN_BLOCKS; h++) {
            CBlock block = easychain::NextBlock(
                pindexChainTip, static_cast<uint32_t>(nFirstTime + (h - 1) * STAKE_CHAIN_SPACING),
                {scriptPayTo});
            easychain::SealBlock(block);
            LOCK(cs_main);
            CValidationResult state;
            if (!ProcessBlock(state, nullptr, block) || hashBestChain != block.GetHash()) return;
            vCoinbases.push_back(block.vtx[0].GetHash());
        }
        // The oldest 1,000 coins stake; the rest are locked.
        LOCK(pwallet->cs_wallet);
        for (size_t i = STAKE_COINS; i < vCoinbases.size(); i++)
            pwallet->LockCoin(COutPoint(vCoinbases[i], 0));
        fOk = true;
    }
    ~CStakeChain() {
        if (pwallet) RemoveRegisteredWallet(pwallet.get());
        pwallet.reset();
        walletDbEnv.Flush(true);
        walletDbEnv.Close();
        dir.reset();
        fTestNet = false;
    }

    std::unique_ptr<chainstate::CTempDataDir> dir;
    std::unique_ptr<CWallet> pwallet;
    std::vector<uint256> vCoinbases;
    bool fOk = false;
};

void BM_CoinStakeSearch1kCoins(benchmark::State& state) {
    CStakeChain chain;
    if (!chain.fOk) {
        state.SkipWithError("the chain could not be built");
        return;
    }
    std::vector<double> vTimes;
    for (auto _ : state) {
        CTransaction tx;
        tx.nTime = static_cast<uint32_t>(GetNetworkAdjustedTime());
        CKey key;
        const auto start = std::chrono::steady_clock::now();
        // A target no coin meets: every candidate time of every coin is tried.
        if (chain.pwallet->CreateCoinStake(*chain.pwallet, 0x03000001, 60, 0, tx, key))
            state.SkipWithError("a kernel met the impossible target");
        vTimes.push_back(SecondsSince(start));
    }
    state.counters["search_ms"] = Median(vTimes) * 1000;
    state.counters["per_coin_us"] = Median(vTimes) * 1e6 / STAKE_COINS;

    // One more search, untimed, beside a thread that takes cs_main over and
    // over, as block processing, peers and RPC do: its longest wait.
    std::atomic<bool> fSearching{true};
    double dLongestWait = 0;
    std::thread other([&] {
        while (fSearching) {
            const auto start = std::chrono::steady_clock::now();
            { LOCK(cs_main); }
            dLongestWait = std::max(dLongestWait, SecondsSince(start));
            std::this_thread::yield();
        }
    });
    CTransaction tx;
    tx.nTime = static_cast<uint32_t>(GetNetworkAdjustedTime());
    CKey key;
    chain.pwallet->CreateCoinStake(*chain.pwallet, 0x03000001, 60, 0, tx, key);
    fSearching = false;
    other.join();
    state.counters["main_lock_wait_max_ms"] = dLongestWait * 1000;
}
BENCHMARK(BM_CoinStakeSearch1kCoins)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
