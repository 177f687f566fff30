// The coin database on disk: 100,000 coin records written in one batch
// through CCoinsViewDB::ApplyCoinsBatch (what a flush of the chain-tip cache
// does) and read back one by one with LookupCoins, against LevelDB itself
// writing and reading the same bytes with the same options; and the lookups
// of one block.
#include "chain/storage/blockindex.h"
#include "chain/storage/coins.h"
#include "chain/storage/txdb.h"
#include "core/streams.h"
#include "core/util/options.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <leveldb/cache.h>
#include <leveldb/db.h>
#include <leveldb/filter_policy.h>
#include <leveldb/write_batch.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Ids made from n below this count are stored; those from n at or above it serve as ids that no
// record has.
constexpr uint32_t COIN_RECORDS = 100000;
constexpr size_t COIN_DB_CACHE = 8 << 20;

// Depends on n alone, so the benchmarks can recompute the key of a record instead of looking it
// up.
uint256 RecordTxid(uint32_t n) {
    // Spread over the key space like real transaction ids.
    uint256 hash;
    // The + 1 keeps x from starting at zero for n = 0: zero would survive each shift and
    // multiplication below and give an all-zero id.
    uint64_t x = (n + 1) * 0x9e3779b97f4a7c15ULL;
    for (int i = 0; i < 32; i++) {
        x ^= x >> 29;
        x *= 0xbf58476d1ce4e5b9ULL;
        // The top byte is taken because the high bits of a product depend on more of the input
        // bits than the low ones.
        hash.begin()[i] = static_cast<unsigned char>(x >> 56);
    }
    return hash;
}

// Two pay-to-key-hash outputs, as most records hold.
CCoins RecordCoins(uint32_t n) {
    CCoins coins;
    coins.nVersion = 2;
    // Fifty records share a height, so the heights run from 0 to 1999.
    coins.nHeight = static_cast<int32_t>(n / 50);
    coins.nTime = 1400000000 + n;
    for (int i = 0; i < 2; i++) {
        // The script is 3 + 20 + 2 = 25 bytes long; 0x14 is the length of the 20 hash bytes pushed
        // by the loop. Adding i there makes the two outputs of a record differ.
        std::vector<unsigned char> vch = {0x76, 0xa9, 0x14};
        for (int j = 0; j < 20; j++)
            vch.push_back(static_cast<unsigned char>(n * 31 + j * 7 + i));
        vch.push_back(0x88);
        vch.push_back(0xac);
        coins.vout.emplace_back(static_cast<int64_t>(n) * 1000 + i,
                                CScript(vch.data(), vch.data() + vch.size()));
    }
    return coins;
}

// Built once, on the first call, and shared by the benchmarks after that. They call it before
// their timed loops, so the building is not measured, and those that need a map they can modify
// take a copy.
const CCoinsMap& RecordMap() {
    static const CCoinsMap map = [] {
        CCoinsMap m;
        for (uint32_t n = 0; n < COIN_RECORDS; n++)
            m.emplace(RecordTxid(n), RecordCoins(n));
        return m;
    }();
    return map;
}

// A fresh data directory for the benchmark's lifetime.
class CTempDataDir {
public:
    CTempDataDir() : path(fs::temp_directory_path() / fs::unique_path("quorvelle-bench-txdb-%%%%-%%%%")) {
        fs::create_directories(path);
        // The directory exists before the option names it. The cached path is dropped after each
        // change of the option, here and in the destructor, so that an earlier directory is not
        // used again.
        mapOptionValues["-datadir"] = path.string();
        ClearDataDirectoryCache();
    }
    // The databases inside have to be closed by now. The benchmarks declare this object first, so
    // it is destroyed after their views and handles. The error_code overload keeps a failed
    // removal from throwing out of the destructor.
    ~CTempDataDir() {
        mapOptionValues.erase("-datadir");
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        fs::remove_all(path, ec);
    }
    const fs::path path;
};

void BM_CoinsViewDBWriteBatch(benchmark::State& state) {
    CTempDataDir dir;
    CCoinsMap mapCoins = RecordMap();
    // The best block's hash is the first id past the records, so it matches none of the generated
    // n.
    CBlockIndexNode* pindexBest = InsertBlockIndex(RecordTxid(COIN_RECORDS));
    for (auto _ : state) {
        state.PauseTiming();
        auto pview = std::make_unique<CCoinsViewDB>(COIN_DB_CACHE, false, true);
        state.ResumeTiming();
        benchmark::DoNotOptimize(pview->ApplyCoinsBatch(mapCoins, pindexBest));
        state.PauseTiming();
        // Without this reset the view would be destroyed at the end of the loop body, after timing
        // has resumed, and closing the database would count as writing.
        pview.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * COIN_RECORDS);
}
BENCHMARK(BM_CoinsViewDBWriteBatch)->Unit(benchmark::kMillisecond);

void BM_CoinsViewDBReadBack(benchmark::State& state) {
    CTempDataDir dir;
    CCoinsMap mapCoins = RecordMap();
    CCoinsViewDB view(COIN_DB_CACHE, false, true);
    view.ApplyCoinsBatch(mapCoins, nullptr);
    // Ids are computed ahead so that the loop times lookups only. They are asked for in order of
    // n, which is unrelated to key order, so the reads jump around the database.
    std::vector<uint256> vTxid;
    for (uint32_t n = 0; n < COIN_RECORDS; n++)
        vTxid.push_back(RecordTxid(n));
    for (auto _ : state) {
        size_t nFound = 0;
        CCoins coins;
        for (const uint256& txid : vTxid)
            nFound += view.LookupCoins(txid, coins) ? 1 : 0;
        if (nFound != COIN_RECORDS) state.SkipWithError("records missing");
        benchmark::DoNotOptimize(coins);
    }
    state.SetItemsProcessed(state.iterations() * COIN_RECORDS);
}
BENCHMARK(BM_CoinsViewDBReadBack)->Unit(benchmark::kMillisecond);

// A block's worth of lookups as connecting does them: the 500 ids of its
// new transactions (none stored yet) and 100 stored ones it spends, asked
// for together, on the connecting thread alone.
void BM_CoinsViewDBLookupBlockKeys(benchmark::State& state) {
    CTempDataDir dir;
    CCoinsMap mapCoins = RecordMap();
    CCoinsViewDB view(COIN_DB_CACHE, false, true);
    view.ApplyCoinsBatch(mapCoins, nullptr);
    // Runs on across iterations, so an absent id is never asked for twice: the first iteration
    // uses n from 100,000 to 100,499, the next starts at 100,500.
    uint32_t nNext = COIN_RECORDS;
    uint32_t nSpent = 0;
    size_t nFoundAll = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint256> vTxid;
        for (int i = 0; i < 500; i++)
            vTxid.push_back(RecordTxid(nNext++));
        // The stored ids advance by 100 per iteration and wrap around after 1,000 iterations, when
        // every record has been read once.
        for (int i = 0; i < 100; i++)
            vTxid.push_back(RecordTxid(nSpent++ % COIN_RECORDS));
        state.ResumeTiming();
        std::vector<std::optional<CCoins>> vFound;
        view.LookupCoinsMany(vTxid, vFound);
        for (const std::optional<CCoins>& found : vFound)
            nFoundAll += found ? 1 : 0;
    }
    // Each iteration must find its 100 stored ids and none of the 500 new ones; the total is
    // checked once, outside the timed loop.
    if (nFoundAll != 100 * static_cast<size_t>(state.iterations()))
        state.SkipWithError("wrong records found");
    state.SetItemsProcessed(state.iterations() * 600);
}
BENCHMARK(BM_CoinsViewDBLookupBlockKeys)->Unit(benchmark::kMicrosecond);

// The baseline: LevelDB with the same tuning (cache, bloom filter, no
// compression) and the same key and value bytes, prepared in advance.
class CRawLevelDB {
public:
    // The 8 MiB budget gives 4 MiB to the block cache and 2 MiB to the write buffer. If opening
    // fails, get() returns null, so callers have to test it before use.
    explicit CRawLevelDB(const fs::path& path)
        : pcache(leveldb::NewLRUCache(COIN_DB_CACHE / 2)), pfilter(leveldb::NewBloomFilterPolicy(10)) {
        options.create_if_missing = true;
        options.block_cache = pcache.get();
        options.write_buffer_size = COIN_DB_CACHE / 4;
        options.filter_policy = pfilter.get();
        options.compression = leveldb::kNoCompression;
        options.max_open_files = 64;
        // Removes what an earlier object left at this path, so that each one starts from an empty
        // database. It has to come before the open.
        leveldb::DestroyDB(path.string(), options);
        leveldb::DB* pdbOpened = nullptr;
        if (leveldb::DB::Open(options, path.string(), &pdbOpened).ok()) pdb.reset(pdbOpened);
    }
    leveldb::DB* get() const { return pdb.get(); }

private:
    std::unique_ptr<leveldb::Cache> pcache;
    std::unique_ptr<const leveldb::FilterPolicy> pfilter;
    leveldb::Options options;
    // Declared last and so destroyed first: LevelDB keeps using the cache and filter through raw
    // pointers until it is closed.
    std::unique_ptr<leveldb::DB> pdb;
};

// Serializes each record as a key, the character 'c' followed by the id, and a value, the coins.
// Doing it before the timed loops leaves only LevelDB's own work in the baseline.
std::vector<std::pair<std::string, std::string>> RawRecords() {
    std::vector<std::pair<std::string, std::string>> vRecords;
    for (const CCoinsMap::value_type& entry : RecordMap()) {
        CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION), ssValue(SERIALIZE_DISK, STREAM_VERSION);
        ssKey << std::make_pair('c', entry.first);
        ssValue << entry.second;
        // The size is passed explicitly because the bytes may contain zeros.
        vRecords.emplace_back(std::string(ssKey.data(), ssKey.size()),
                              std::string(ssValue.data(), ssValue.size()));
    }
    return vRecords;
}

void BM_RawLevelDBWriteBatch(benchmark::State& state) {
    CTempDataDir dir;
    const std::vector<std::pair<std::string, std::string>> vRecords = RawRecords();
    for (auto _ : state) {
        state.PauseTiming();
        auto pdb = std::make_unique<CRawLevelDB>(dir.path / "raw");
        if (!pdb->get()) {
            state.SkipWithError("cannot open LevelDB");
            break;
        }
        state.ResumeTiming();
        // Filling the batch is part of the measured time, as well as the write itself.
        leveldb::WriteBatch batch;
        for (const auto& record : vRecords)
            batch.Put(record.first, record.second);
        benchmark::DoNotOptimize(pdb->get()->Write(leveldb::WriteOptions(), &batch).ok());
        state.PauseTiming();
        pdb.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * COIN_RECORDS);
}
BENCHMARK(BM_RawLevelDBWriteBatch)->Unit(benchmark::kMillisecond);

void BM_RawLevelDBReadBack(benchmark::State& state) {
    CTempDataDir dir;
    const std::vector<std::pair<std::string, std::string>> vRecords = RawRecords();
    CRawLevelDB db(dir.path / "raw");
    if (!db.get()) {
        state.SkipWithError("cannot open LevelDB");
        return;
    }
    leveldb::WriteBatch batch;
    for (const auto& record : vRecords)
        batch.Put(record.first, record.second);
    // A write that failed would show up below as missing records.
    db.get()->Write(leveldb::WriteOptions(), &batch);
    // The same order as BM_CoinsViewDBReadBack.
    std::vector<std::string> vKeys;
    for (uint32_t n = 0; n < COIN_RECORDS; n++) {
        CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION);
        ssKey << std::make_pair('c', RecordTxid(n));
        vKeys.emplace_back(ssKey.data(), ssKey.size());
    }
    leveldb::ReadOptions readoptions;
    // Makes each read verify the checksums of the data it takes from the files, which adds to the
    // measured time.
    readoptions.verify_checksums = true;
    for (auto _ : state) {
        size_t nFound = 0;
        std::string strValue;
        for (const std::string& strKey : vKeys)
            nFound += db.get()->Get(readoptions, strKey, &strValue).ok() ? 1 : 0;
        if (nFound != COIN_RECORDS) state.SkipWithError("records missing");
        benchmark::DoNotOptimize(strValue);
    }
    state.SetItemsProcessed(state.iterations() * COIN_RECORDS);
}
BENCHMARK(BM_RawLevelDBReadBack)->Unit(benchmark::kMillisecond);

} // namespace
