// Two costs of a big wallet, each against the same operation on a small one
// in the same run:
//  - Unlock of an encrypted wallet with 10,000 keys against one with 100, at
//    the same derivation count: unlocking should cost the derivation, not a
//    pass over every key (target: within 2 times);
//  - LoadWallet of a "wallet.dat" with 10,000 transactions and 1,000 keys
//    against one with 1,000 transactions and the same keys (target: at most
//    12 times, the file being 10 times as long in transactions).
#include "compare.h"

#include "wallet/dbenv.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "core/util/options.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class CLoadBenchDir {
public:
    CLoadBenchDir() : path(fs::temp_directory_path() / fs::unique_path("quorvelle-bench-load-%%%%-%%%%")) {
        fs::create_directories(path);
        mapOptionValues["-datadir"] = path.string();
        ClearDataDirectoryCache();
    }
    ~CLoadBenchDir() {
        walletDbEnv.Flush(true);
        mapOptionValues.erase("-datadir");
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        fs::remove_all(path, ec);
    }
    const fs::path path;
};

// A file-less wallet holding nKeys keys, encrypted (and locked) under
// "passphrase" with the floor count of derivation rounds.
std::unique_ptr<CWallet> EncryptedWallet(int nKeys) {
    auto pwallet = std::make_unique<CWallet>();
    for (int i = 0; i < nKeys; i++) {
        CKey key;
        key.GenerateNew(true);
        pwallet->AddKey(key);
    }
    // A clock a second per reading: the count lands on its floor for both.
    auto pnNow = std::make_shared<int64_t>(0);
    pwallet->fnClockMillis = [pnNow] { return *pnNow += 1000; };
    mapOptionValues["-keypool"] = "0";
    pwallet->EncryptWallet(SecretString("passphrase"));
    mapOptionValues.erase("-keypool");
    return pwallet;
}

void BM_WalletUnlock10kKeysAgainst100(benchmark::State& state) {
    const auto pwalletBig = EncryptedWallet(10000);
    const auto pwalletSmall = EncryptedWallet(100);
    if (pwalletBig->mapMasterKeys[1].nDeriveIterations != pwalletSmall->mapMasterKeys[1].nDeriveIterations) {
        state.SkipWithError("the derivation counts differ");
        return;
    }
    const SecretString strPassphrase("passphrase");
    std::vector<double> vBig, vSmall;
    for (auto _ : state) {
        for (CWallet* pwallet : {pwalletBig.get(), pwalletSmall.get()}) {
            const auto start = std::chrono::steady_clock::now();
            const bool fUnlocked = pwallet->Unlock(strPassphrase);
            (pwallet == pwalletBig.get() ? vBig : vSmall).push_back(SecondsSince(start));
            if (!fUnlocked) state.SkipWithError("unlock failed");
            pwallet->Lock();
        }
    }
    const double dBig = Median(vBig), dSmall = Median(vSmall);
    state.counters["unlock_10k_ms"] = dBig * 1000;
    state.counters["unlock_100_ms"] = dSmall * 1000;
    // How many times longer the big wallet takes (target: at most 2).
    state.counters["time_ratio"] = dBig / dSmall;
}
BENCHMARK(BM_WalletUnlock10kKeysAgainst100)->Unit(benchmark::kMillisecond)->Iterations(15);

// A received payment as the wallet stores it, one per n: two inputs, payment
// and change, a block position and a history position.
CWalletTx StoredTx(int n) {
    CWalletTx wtx;
    for (int i = 0; i < 2; i++) {
        uint256 hashPrev;
        std::memcpy(hashPrev.begin(), &n, sizeof(n));
        hashPrev.begin()[31] = static_cast<unsigned char>(i + 1);
        wtx.vin.push_back(
            CTxIn(hashPrev, static_cast<uint32_t>(i),
                  CScript() << std::vector<unsigned char>(72, 0x30) << std::vector<unsigned char>(33, 2)));
    }
    for (int i = 0; i < 2; i++)
        wtx.vout.push_back(CTxOut(100000000LL * (i + 1) + n, CScript()
                                                                 << OP_DUP << OP_HASH160
                                                                 << std::vector<unsigned char>(20, n & 0xff)
                                                                 << OP_EQUALVERIFY << OP_CHECKSIG));
    wtx.nTime = 1400000000 + n;
    wtx.hashBlock = uint256("1234");
    wtx.vMerkleBranch.assign(8, uint256("5678"));
    wtx.nIndex = 1;
    wtx.nTimeReceived = 1400000000 + n;
    wtx.nOrderPos = n;
    wtx.vfSpent = {0, 1};
    return wtx;
}

// A wallet file of nTxs transactions and the same 1,000 keys with their pool
// entries and labels, written through one handle and detached.
void WriteWalletFile(const std::string& strFile, int nTxs, const std::vector<CKey>& vKeys) {
    {
        CWalletDB db(strFile, "cr+");
        int64_t nIndex = 1;
        for (const CKey& key : vKeys) {
            const CPubKey pubkey = key.GetPubKey();
            db.WriteKey(pubkey, key.ExportPrivKey());
            db.WritePool(nIndex++, CKeyPoolEntry(1400000000, pubkey));
        }
        db.WriteDefaultKey(vKeys[0].GetPubKey());
        for (int n = 0; n < nTxs; n++) {
            const CWalletTx wtx = StoredTx(n);
            db.WriteTx(wtx.GetHash(), wtx);
        }
        db.WriteOrderPosNext(nTxs);
    }
    LOCK(walletDbEnv.cs_dbEnv);
    walletDbEnv.CloseDbHandle(strFile);
    walletDbEnv.CheckpointLSN(strFile);
    walletDbEnv.mapFileUseCount.erase(strFile);
}

double TimeLoad(const std::string& strFile, benchmark::State& state, size_t nTxs) {
    CWallet wallet(strFile);
    bool fFirstRun = false;
    const auto start = std::chrono::steady_clock::now();
    const WalletLoadResult result = wallet.LoadWallet(fFirstRun);
    const double dSeconds = SecondsSince(start);
    if (result != LOAD_OK || wallet.mapWallet.size() != nTxs) state.SkipWithError("the file did not load");
    return dSeconds;
}

void BM_WalletLoad10kTxAgainst1k(benchmark::State& state) {
    CLoadBenchDir dir;
    std::vector<CKey> vKeys(1000);
    for (CKey& key : vKeys)
        key.GenerateNew(true);
    WriteWalletFile("big.dat", 10000, vKeys);
    WriteWalletFile("small.dat", 1000, vKeys);
    std::vector<double> vBig, vSmall;
    for (auto _ : state) {
        vBig.push_back(TimeLoad("big.dat", state, 10000));
        vSmall.push_back(TimeLoad("small.dat", state, 1000));
    }
    const double dBig = Median(vBig), dSmall = Median(vSmall);
    state.counters["load_10k_tx_ms"] = dBig * 1000;
    state.counters["load_1k_tx_ms"] = dSmall * 1000;
    // How many times longer the big file takes (target: at most 12).
    state.counters["time_ratio"] = dBig / dSmall;
}
BENCHMARK(BM_WalletLoad10kTxAgainst1k)->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace
