// The coin database's bulk path: 100,000 coin records written in one batch
// (as a chain-tip flush does) and read back one by one, through CLevelDB and,
// for comparison, through LevelDB directly with the same bytes.
#include "chain/storage/coins.h"
#include "chain/storage/leveldb.h"
#include "core/uint256.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <leveldb/cache.h>
#include <leveldb/db.h>
#include <leveldb/filter_policy.h>
#include <leveldb/write_batch.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Sizes the fixtures and the loops, and scales the reported item counts, so items per second means
// coin records per second in all four benchmarks.
constexpr int nCoinRecords = 100000;
// The coin database's share of the default "-dbcache" of 25 MiB.
constexpr size_t nCoinCacheBytes = size_t(23) << 19;

// Gives record i a fixed key that writers and readers can each work out again. The product wraps
// modulo 2^32, and since the multiplier is odd, different i give different products and so
// different keys. For i = 1 the product is 0x9e3779b1, so the hash begins b1 78 35 9d, then b5.
// Consecutive records therefore do not arrive in key order.
uint256 TxIdOf(int i) {
    uint256 hash;
    for (size_t b = 0; b < hash.size(); b++)
        hash.begin()[b] =
            static_cast<unsigned char>((i * 2654435761u) >> (8 * (b % 4))) ^ static_cast<unsigned char>(b);
    return hash;
}

// A typical record: two pay-to-key-hash outputs.
CCoins CoinOf(int i) {
    CCoins coins;
    coins.nVersion = 2;
    coins.nHeight = 100000 + i;
    coins.nTime = 1416351712 + i;
    for (int n = 0; n < 2; n++) {
        CScript script;
        script.PushOpcode(OP_DUP).PushOpcode(OP_HASH160);
        // The fill byte is i + n cut to eight bits, so hashes repeat every 256 records: record
        // 255's second output is filled with 0, like record 0's first. The amounts still differ
        // from record to record.
        script.PushData(std::vector<unsigned char>(20, static_cast<unsigned char>(i + n)));
        script.PushOpcode(OP_EQUALVERIFY).PushOpcode(OP_CHECKSIG);
        coins.vout.push_back(CTxOut(1000000 + i * 10 + n, script));
    }
    return coins;
}

// Only picks a unique path; the directory appears when a database is opened there. Any database
// inside must be closed before this object goes, so it is declared first or reset last.
class CTempFolder {
public:
    CTempFolder() : path(fs::temp_directory_path() / fs::unique_path("quorvelle-bench-leveldb-%%%%-%%%%")) {}
    ~CTempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        boost::system::error_code ec;
        fs::remove_all(path, ec);
    }
    const fs::path path;
};

// The records as the wrapper would store them.
const std::vector<std::pair<std::string, std::string>>& EncodedRecords() {
    // Built once, on the first call. The raw benchmarks call this before their loops, so the
    // encoding is not timed.
    static const std::vector<std::pair<std::string, std::string>> vRecords = [] {
        std::vector<std::pair<std::string, std::string>> v;
        v.reserve(nCoinRecords);
        for (int i = 0; i < nCoinRecords; i++) {
            CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION);
            // Must stay the same key pair as in WriteCoinBatch, or the raw reader would not find
            // the records the wrapper wrote.
            ssKey << std::make_pair('c', TxIdOf(i));
            CDataStream ssValue(SERIALIZE_DISK, STREAM_VERSION);
            ssValue << CoinOf(i);
            v.emplace_back(ssKey.GetUnreadString(), ssValue.GetUnreadString());
        }
        return v;
    }();
    return vRecords;
}

// vCoins must hold at least nCoinRecords entries, as the indexing is unchecked. Keys are derived
// inside the loop, so their cost counts in the timed write, while the raw benchmark starts from
// finished strings.
void WriteCoinBatch(CLevelDB& db, const std::vector<CCoins>& vCoins) {
    CLevelDBWriteBatch batch;
    for (int i = 0; i < nCoinRecords; i++)
        batch.PutRecord(std::make_pair('c', TxIdOf(i)), vCoins[i]);
    db.CommitBatch(batch);
}

void BM_LevelDBWriteCoinBatch(benchmark::State& state) {
    std::vector<CCoins> vCoins;
    for (int i = 0; i < nCoinRecords; i++)
        vCoins.push_back(CoinOf(i));
    for (auto _ : state) {
        state.PauseTiming();
        // A new folder each time, so every iteration writes into an empty database.
        auto pfolder = std::make_unique<CTempFolder>();
        auto pdb = std::make_unique<CLevelDB>(pfolder->path, nCoinCacheBytes);
        state.ResumeTiming();
        WriteCoinBatch(*pdb, vCoins);
        state.PauseTiming();
        // The database closes before its folder is deleted, both off the clock.
        pdb.reset();
        pfolder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * nCoinRecords);
}
BENCHMARK(BM_LevelDBWriteCoinBatch)->Unit(benchmark::kMillisecond);

void BM_LevelDBReadCoins(benchmark::State& state) {
    CTempFolder folder;
    std::vector<CCoins> vCoins;
    for (int i = 0; i < nCoinRecords; i++)
        vCoins.push_back(CoinOf(i));
    {
        // The inner scope closes this handle first, because LevelDB lets only one handle hold a
        // database's lock.
        CLevelDB db(folder.path, nCoinCacheBytes);
        WriteCoinBatch(db, vCoins);
    }
    // Reopened, so the records are read from table files.
    CLevelDB db(folder.path, nCoinCacheBytes);
    for (auto _ : state) {
        int nFound = 0;
        for (int i = 0; i < nCoinRecords; i++) {
            CCoins coins;
            nFound += db.ReadRecord(std::make_pair('c', TxIdOf(i)), coins);
        }
        if (nFound != nCoinRecords) state.SkipWithError("records missing");
    }
    state.SetItemsProcessed(state.iterations() * nCoinRecords);
}
BENCHMARK(BM_LevelDBReadCoins)->Unit(benchmark::kMillisecond);

// LevelDB alone with the same bytes and the wrapper's options: the cost the
// wrapper adds is the difference.
void BM_LevelDBRawWriteBatch(benchmark::State& state) {
    const auto& vRecords = EncodedRecords();
    // Options keeps plain pointers to the cache and the filter, so both are owned out here and
    // outlive each database opened below. The cache gets 6,029,312 bytes and the write buffer
    // 3,014,656.
    const std::unique_ptr<leveldb::Cache> pcache(leveldb::NewLRUCache(nCoinCacheBytes / 2));
    const std::unique_ptr<const leveldb::FilterPolicy> pfilter(leveldb::NewBloomFilterPolicy(10));
    leveldb::Options options;
    options.create_if_missing = true;
    options.block_cache = pcache.get();
    options.write_buffer_size = nCoinCacheBytes / 4;
    options.filter_policy = pfilter.get();
    options.compression = leveldb::kNoCompression;
    options.max_open_files = 64;
    for (auto _ : state) {
        state.PauseTiming();
        auto pfolder = std::make_unique<CTempFolder>();
        leveldb::DB* pdbRaw = nullptr;
        leveldb::DB::Open(options, pfolder->path.string(), &pdbRaw);
        std::unique_ptr<leveldb::DB> pdbOwned(pdbRaw);
        state.ResumeTiming();
        leveldb::WriteBatch batch;
        for (const auto& [strKey, strValue] : vRecords)
            batch.Put(strKey, strValue);
        // Default write options leave sync off, so the time does not include waiting for the disk.
        pdbOwned->Write(leveldb::WriteOptions(), &batch);
        state.PauseTiming();
        pdbOwned.reset();
        pfolder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * nCoinRecords);
}
BENCHMARK(BM_LevelDBRawWriteBatch)->Unit(benchmark::kMillisecond);

void BM_LevelDBRawRead(benchmark::State& state) {
    CTempFolder folder;
    {
        CLevelDB db(folder.path, nCoinCacheBytes);
        std::vector<CCoins> vCoins;
        for (int i = 0; i < nCoinRecords; i++)
            vCoins.push_back(CoinOf(i));
        WriteCoinBatch(db, vCoins);
    }
    CLevelDB db(folder.path, nCoinCacheBytes);
    leveldb::DB* pdbRaw = nullptr;
    // The wrapper holds the lock; a second handle cannot open, so read the
    // same files through a copy of the folder.
    const fs::path pathCopy = folder.path.string() + "-raw";
    fs::create_directories(pathCopy);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path))
        if (entry.path().filename() != "LOCK")
            fs::copy_file(entry.path(), pathCopy / entry.path().filename());
    // These options can carry pointers to a cache and filter, so db stays open for as long as the
    // second handle uses them.
    leveldb::Options options = db.GetOpenOptions();
    leveldb::DB::Open(options, pathCopy.string(), &pdbRaw);
    std::unique_ptr<leveldb::DB> pdbOwned(pdbRaw);
    const auto& vRecords = EncodedRecords();
    leveldb::ReadOptions readoptions;
    readoptions.verify_checksums = true;
    for (auto _ : state) {
        int nFound = 0;
        std::string strValue;
        // Get replaces the contents of strValue, so one string serves all reads; ok() adds 1 for
        // each record found.
        for (const auto& record : vRecords)
            nFound += pdbOwned->Get(readoptions, record.first, &strValue).ok();
        if (nFound != nCoinRecords) state.SkipWithError("records missing");
    }
    // The copy lies beside the temporary folder, not in it, so CTempFolder will not remove it. The
    // handle is closed first, then the copy is deleted here.
    pdbOwned.reset();
    boost::system::error_code ec;
    fs::remove_all(pathCopy, ec);
    state.SetItemsProcessed(state.iterations() * nCoinRecords);
}
BENCHMARK(BM_LevelDBRawRead)->Unit(benchmark::kMillisecond);

} // namespace
