// Wallet transaction records into "wallet.dat": 10,000 WriteTx through one
// CWalletDB handle against Berkeley DB's own Db::put of the same key and
// value bytes into another file of the same environment, interleaved in one
// run; and the same writes with one handle per write, as
// CWalletTx::WriteToDisk does (each close checkpoints the environment).
#include "compare.h"

#include "wallet/db.h"
#include "wallet/dbenv.h"
#include "wallet/walletdb.h"
#include "wallet/wallettx.h"

#include "core/streams.h"
#include "core/util/options.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

constexpr int WALLET_TX_RECORDS = 10000;
// The handle-per-write side checkpoints at every close: fewer writes, the
// same rate.
constexpr int WALLET_TX_RECORDS_PER_HANDLE = 500;

// A received payment as the wallet stores it: two signed inputs, payment and
// change outputs, a block position.
CWalletTx RecordTx(int n) {
    CWalletTx wtx;
    for (int i = 0; i < 2; i++) {
        uint256 hashPrev;
        for (int j = 0; j < 32; j++)
            hashPrev.begin()[j] = static_cast<unsigned char>(n * 7 + i * 13 + j);
        std::vector<unsigned char> vchSig(72, static_cast<unsigned char>(n + i));
        std::vector<unsigned char> vchPubKey(33, static_cast<unsigned char>(n * 3 + i));
        vchPubKey[0] = 0x02;
        wtx.vin.push_back(CTxIn(hashPrev, static_cast<uint32_t>(i), CScript() << vchSig << vchPubKey));
    }
    for (int i = 0; i < 2; i++) {
        std::vector<unsigned char> vchHash(20, static_cast<unsigned char>(n + i * 5));
        wtx.vout.push_back(CTxOut(100000000LL * (i + 1) + n, CScript() << OP_DUP << OP_HASH160 << vchHash
                                                                       << OP_EQUALVERIFY << OP_CHECKSIG));
    }
    wtx.nTime = 1400000000 + n;
    for (int j = 0; j < 32; j++)
        wtx.hashBlock.begin()[j] = static_cast<unsigned char>(n + j);
    wtx.vMerkleBranch.assign(6, wtx.hashBlock);
    wtx.nIndex = 1;
    wtx.nTimeReceived = 1400000000 + n;
    wtx.nOrderPos = n;
    wtx.vfSpent = {0, 1};
    return wtx;
}

class CWalletBenchDir {
public:
    CWalletBenchDir()
        : path(fs::temp_directory_path() / fs::unique_path("quorvelle-bench-wallet-%%%%-%%%%")) {
        fs::create_directories(path);
        mapOptionValues["-datadir"] = path.string();
        ClearDataDirectoryCache();
    }
    ~CWalletBenchDir() {
        walletDbEnv.Flush(true);
        mapOptionValues.erase("-datadir");
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        fs::remove_all(path, ec);
    }
    const fs::path path;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The baseline: the serialized records, put one by one (each its own
// transaction, as the handle's writes are).
class CRawPuts {
public:
    CRawPuts(const std::vector<std::pair<uint256, CWalletTx>>& vRecords, int nRecords) {
        for (int n = 0; n < nRecords; n++) {
            CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION), ssValue(SERIALIZE_DISK, STREAM_VERSION);
            ssKey << std::make_pair(std::string("tx"), vRecords[n].first);
            ssValue << vRecords[n].second;
            vKeys.emplace_back(ssKey.begin(), ssKey.end());
            vValues.emplace_back(ssValue.begin(), ssValue.end());
        }
        pdb = std::make_unique<Db>(walletDbEnv.GetDbEnv(), DB_CXX_NO_EXCEPTIONS);
        fOpen = pdb->open(nullptr, "raw.dat", "main", DB_BTREE, DB_CREATE | DB_THREAD, 0600) == 0;
    }
    ~CRawPuts() {
        if (pdb) pdb->close(0);
    }
    bool IsOpen() const { return fOpen; }
    bool PutAll() {
        bool fOk = true;
        for (size_t i = 0; i < vKeys.size(); i++) {
            Dbt datKey(vKeys[i].data(), static_cast<u_int32_t>(vKeys[i].size()));
            Dbt datValue(vValues[i].data(), static_cast<u_int32_t>(vValues[i].size()));
            fOk &= pdb->put(nullptr, &datKey, &datValue, 0) == 0;
        }
        return fOk;
    }

private:
    std::vector<std::vector<char>> vKeys, vValues;
    std::unique_ptr<Db> pdb;
    bool fOpen = false;
};

std::vector<std::pair<uint256, CWalletTx>> MakeRecords() {
    std::vector<std::pair<uint256, CWalletTx>> vRecords;
    for (int n = 0; n < WALLET_TX_RECORDS; n++) {
        CWalletTx wtx = RecordTx(n);
        vRecords.emplace_back(wtx.GetHash(), wtx);
    }
    return vRecords;
}

// Times nRecords writes of ours (fnOurs returns the seconds its writes took)
// against the library's puts of the same bytes, alternating in every
// iteration, each side starting with no dirty pages of the other's in the
// shared cache.
template <typename Ours> void CompareWithRawPuts(benchmark::State& state, int nRecords, Ours fnOurs) {
    CWalletBenchDir dir;
    const auto vRecords = MakeRecords();
    { CWalletDB db("wallet.dat", "cr+"); }
    CRawPuts raw(vRecords, nRecords);
    if (!raw.IsOpen()) {
        state.SkipWithError("cannot open the raw database");
        return;
    }
    std::vector<double> vOurs, vRaw;
    for (auto _ : state) {
        walletDbEnv.GetDbEnv()->txn_checkpoint(0, 0, 0);
        vOurs.push_back(fnOurs(vRecords) / nRecords);

        walletDbEnv.GetDbEnv()->txn_checkpoint(0, 0, 0);
        const auto start = std::chrono::steady_clock::now();
        if (!raw.PutAll()) state.SkipWithError("put failed");
        vRaw.push_back(SecondsSince(start) / nRecords);
    }
    state.SetItemsProcessed(state.iterations() * nRecords * 2);
    const double dOurs = Median(vOurs), dRaw = Median(vRaw);
    state.counters["walletdb_per_s"] = 1.0 / dOurs;
    state.counters["raw_put_per_s"] = 1.0 / dRaw;
    // How many times longer our write takes than the library's put.
    state.counters["time_ratio"] = dOurs / dRaw;
}

void BM_WalletWriteTxOneHandle(benchmark::State& state) {
    CompareWithRawPuts(state, WALLET_TX_RECORDS,
                       [&](const std::vector<std::pair<uint256, CWalletTx>>& vRecords) {
                           // The writes only: the checkpoint at the close is the other
                           // benchmark's subject.
                           CWalletDB db("wallet.dat", "r+");
                           const auto start = std::chrono::steady_clock::now();
                           bool fOk = true;
                           for (const auto& record : vRecords)
                               fOk &= db.WriteTx(record.first, record.second);
                           const double dSeconds = SecondsSince(start);
                           if (!fOk) state.SkipWithError("WriteTx failed");
                           return dSeconds;
                       });
}
BENCHMARK(BM_WalletWriteTxOneHandle)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_WalletWriteTxHandlePerWrite(benchmark::State& state) {
    CompareWithRawPuts(state, WALLET_TX_RECORDS_PER_HANDLE,
                       [&](const std::vector<std::pair<uint256, CWalletTx>>& vRecords) {
                           const auto start = std::chrono::steady_clock::now();
                           for (int n = 0; n < WALLET_TX_RECORDS_PER_HANDLE; n++) {
                               CWalletDB db("wallet.dat", "r+");
                               if (!db.WriteTx(vRecords[n].first, vRecords[n].second))
                                   state.SkipWithError("WriteTx failed");
                           }
                           return SecondsSince(start);
                       });
}
BENCHMARK(BM_WalletWriteTxHandlePerWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
