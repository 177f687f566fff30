// The wallet's listing and balance commands on a wallet of 10,000
// transactions (and 1,000 accounting entries) against one of 1,000 (and
// 100), through the command table as the server calls them, interleaved in
// one run. Targets: each at 10,000 within 12 times its time at 1,000 (the
// listings grow with the wallet, never with its square); "gettransaction"
// within 2 times; "listtransactions" "*" 10 on 10,000 under 50 ms.
#include "compare.h"
#include "walletbenchdir.h"

#include "rpc/commandtable.h"

#include "chain/base/chainlock.h"
#include "core/base58.h"
#include "core/script/standard.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int WALLET_KEYS = 100;

// A wallet on strFile with nTxs received payments to its keys (labelled
// with ten accounts) and a tenth as many moves between the accounts, the
// moves spread through the history.
std::unique_ptr<CWallet> BenchWallet(const std::string& strFile, int nTxs, uint256& hashMiddle) {
    { CWalletDB create(strFile, "cr+"); }
    auto pwallet = std::make_unique<CWallet>(strFile);
    std::vector<CScript> vScripts;
    LOCK(pwallet->cs_wallet);
    for (int i = 0; i < WALLET_KEYS; i++) {
        const CKeyID keyID = pwallet->GenerateNewKey().GetID();
        pwallet->SetAddressBookName(keyID, "account " + std::to_string(i % 10));
        vScripts.push_back(GetScriptForDestination(keyID));
    }
    CWalletDB walletdb(strFile);
    walletdb.TxnBegin();
    for (int n = 0; n < nTxs; n++) {
        CWalletTx wtx(pwallet.get(), CTransaction());
        uint256 hashPrev;
        std::memcpy(hashPrev.begin(), &n, sizeof(n));
        wtx.vin.push_back(CTxIn(hashPrev, 0, CScript() << std::vector<unsigned char>(72, 0x30)));
        wtx.vout.push_back(CTxOut(100000000LL + n, vScripts[n % WALLET_KEYS]));
        wtx.vout.push_back(CTxOut(200000000LL + n, vScripts[(n + 1) % WALLET_KEYS]));
        wtx.nTime = 1400000000 + n;
        wtx.nTimeReceived = 1400000000 + n;
        wtx.mapValue["comment"] = "payment " + std::to_string(n);
        wtx.nOrderPos = pwallet->IncOrderPosNext(&walletdb);
        const uint256 hash = wtx.GetHash();
        if (n == nTxs / 2) hashMiddle = hash;
        pwallet->mapWallet[hash] = wtx;
        if (n % 10 == 0) {
            CAccountEntry entry;
            entry.strAccount = "account " + std::to_string(n % 7);
            entry.strOtherAccount = "account " + std::to_string(n % 3);
            entry.nAmount = n % 20 == 0 ? -1000000 : 1000000;
            entry.nTime = 1400000000 + n;
            entry.nOrderPos = pwallet->IncOrderPosNext(&walletdb);
            walletdb.WriteAccountingEntry(entry);
        }
    }
    walletdb.TxnCommit();
    return pwallet;
}

// Seconds per call, averaged over nRepeat calls (many for the cheap ones, so
// that the clock's grain does not decide).
double CallSeconds(CWallet* pwallet, const std::string& strMethod, const JSONArray& params, int nRepeat,
                   benchmark::State& state) {
    pwalletMain = pwallet;
    const auto start = std::chrono::steady_clock::now();
    try {
        for (int i = 0; i < nRepeat; i++)
            benchmark::DoNotOptimize(rpcCommandTable.Execute(strMethod, params));
    } catch (...) {
        state.SkipWithError(("the call failed: " + strMethod).c_str());
    }
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pwalletMain = nullptr;
    return dSeconds / nRepeat;
}

void BM_WalletListings10kTxAgainst1k(benchmark::State& state) {
    CWalletBenchDir dir("quorvelle-bench-walletrpc-%%%%-%%%%");
    uint256 hashBig, hashSmall;
    const auto pwalletBig = BenchWallet("big.dat", 10000, hashBig);
    const auto pwalletSmall = BenchWallet("small.dat", 1000, hashSmall);
    const struct {
        const char* pszName;
        std::string strMethod;
        JSONArray paramsBig, paramsSmall;
        int nRepeat;
    } vCalls[] = {
        {"listtransactions_10", "listtransactions", {"*", 10}, {"*", 10}, 1},
        {"listtransactions_10000", "listtransactions", {"*", 10000}, {"*", 10000}, 1},
        {"gettransaction", "gettransaction", {hashBig.ToHex()}, {hashSmall.ToHex()}, 1000},
        {"getbalance_all", "getbalance", {"*"}, {"*"}, 1},
        {"listaccounts", "listaccounts", {}, {}, 1},
        {"listsinceblock", "listsinceblock", {}, {}, 1},
    };
    std::vector<std::vector<double>> vBig(std::size(vCalls)), vSmall(std::size(vCalls));
    for (auto _ : state) {
        for (size_t i = 0; i < std::size(vCalls); i++) {
            vBig[i].push_back(CallSeconds(pwalletBig.get(), vCalls[i].strMethod, vCalls[i].paramsBig,
                                          vCalls[i].nRepeat, state));
            vSmall[i].push_back(CallSeconds(pwalletSmall.get(), vCalls[i].strMethod, vCalls[i].paramsSmall,
                                            vCalls[i].nRepeat, state));
        }
    }
    for (size_t i = 0; i < std::size(vCalls); i++) {
        const double dBig = Median(vBig[i]), dSmall = Median(vSmall[i]);
        const std::string strName = vCalls[i].pszName;
        state.counters[strName + "_10k_ms"] = dBig * 1000;
        state.counters[strName + "_1k_ms"] = dSmall * 1000;
        // How many times longer the big wallet takes (target: 12, 2 for gettransaction).
        state.counters[strName + "_ratio"] = dBig / dSmall;
    }
}
BENCHMARK(BM_WalletListings10kTxAgainst1k)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
