/*
 * Opens, shares and closes the one LevelDB checkpoint database of the process and moves serialized
 * records in and out of it. The first CTxLevelDB handle opens it through init_blockindex and
 * settles its version; later handles only borrow the pointer, until CloseTxLevelDB empties the
 * shared slot and the next handle opens it afresh. Reads look in the handle's pending batch before
 * the stored data, and writes go to that batch while there is one. The mutex covers opening and
 * closing only, so reads and writes rely on their callers for ordering.
 */
#include "chain/storage/checkpointdb.h"

#include "core/util/logging.h"
#include "core/util/options.h"

#include <boost/filesystem/operations.hpp>
#include <leveldb/cache.h>
#include <leveldb/filter_policy.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

// The process-wide database and the cache and filter it was opened with,
// which must outlive it: declared first, so they are destroyed after it.
// Guarded by csTxLevelDB.
std::recursive_mutex csTxLevelDB;
std::unique_ptr<leveldb::Cache> txLevelDBCache;
std::unique_ptr<const leveldb::FilterPolicy> txLevelDBFilter;
std::unique_ptr<leveldb::DB> txLevelDBHandle;

// Finds the last entry of a batch for one key.
class CBatchScanner : public leveldb::WriteBatch::Handler {
public:
    CBatchScanner(const std::string& strNeedleIn, bool* pfDeletedIn, std::string* pstrValueIn)
        : strNeedle(strNeedleIn), pfDeleted(pfDeletedIn), pstrValue(pstrValueIn) {}

    // Iterate replays the entries in the order they were added, so each match overwrites the
    // result of the one before: a Put of A followed by a Put of B leaves B.
    void Put(const leveldb::Slice& key, const leveldb::Slice& value) override {
        if (key.ToString() == strNeedle) {
            fFound = true;
            *pfDeleted = false;
            *pstrValue = value.ToString();
        }
    }
    void Delete(const leveldb::Slice& key) override {
        if (key.ToString() == strNeedle) {
            fFound = true;
            *pfDeleted = true;
        }
    }

    bool Found() const { return fFound; }

private:
    // A copy, not a reference: FindInBatch passes a temporary string that is gone before the scan
    // starts.
    const std::string strNeedle;
    bool* pfDeleted;
    std::string* pstrValue;
    bool fFound = false;
};

// The slice borrows the stream's bytes, so the stream must stay alive and unchanged while the
// slice is in use.
leveldb::Slice SliceOf(const CDataStream& ss) {
    return leveldb::Slice(ss.data(), ss.size());
}

} // namespace

void init_blockindex(const leveldb::Options& options, bool fRemove) {
    // The constructor already holds this mutex when it calls in here, so the mutex has to be
    // recursive.
    std::lock_guard<std::recursive_mutex> lock(csTxLevelDB);
    const boost::filesystem::path pathDataDir = GetDataDirectory();
    // An unusable data directory reads as empty: never fall back to the working directory.
    if (pathDataDir.empty()) throw std::runtime_error("init_blockindex(): no usable data directory");
    const boost::filesystem::path path = pathDataDir / "txleveldb";
    if (fRemove) boost::filesystem::remove_all(path);
    boost::filesystem::create_directories(path);
    DebugLogPrintf("Opening LevelDB in %s\n", path.string().c_str());

    leveldb::DB* pdbOpened = nullptr;
    const leveldb::Status status = leveldb::DB::Open(options, path.string(), &pdbOpened);
    if (!status.ok())
        throw std::runtime_error("init_blockindex(): error opening database environment " +
                                 status.ToString());
    txLevelDBHandle.reset(pdbOpened);
}

void CloseTxLevelDB() {
    std::lock_guard<std::recursive_mutex> lock(csTxLevelDB);
    txLevelDBHandle.reset();
    txLevelDBFilter.reset();
    txLevelDBCache.reset();
}

CTxLevelDB::CTxLevelDB(const char* pszMode) {
    assert(pszMode);
    // Writing is a property of the handle, not of the database: "r" gives a read-only handle and
    // "r+" or "cr+" a writable one, even over the same open database.
    fReadOnly = !std::strchr(pszMode, '+') && !std::strchr(pszMode, 'w');

    std::lock_guard<std::recursive_mutex> lock(csTxLevelDB);
    // With the database already open, 'c' creates nothing and no version check runs.
    if (txLevelDBHandle) {
        pdb = txLevelDBHandle.get();
        return;
    }

    // A negative or absurd "-dbcache" must not turn into a wrapped size.
    const int64_t nCacheMiB =
        std::max<int64_t>(0, std::min<int64_t>(GetOptionInt64("-dbcache", 25), 1 << 20));
    txLevelDBFilter.reset(leveldb::NewBloomFilterPolicy(10));
    // Shifting by 20 turns MiB into bytes: the default 25 becomes 26214400.
    txLevelDBCache.reset(leveldb::NewLRUCache(static_cast<size_t>(nCacheMiB) << 20));
    options.block_cache = txLevelDBCache.get();
    options.filter_policy = txLevelDBFilter.get();
    options.create_if_missing = std::strchr(pszMode, 'c') != nullptr;
    init_blockindex(options, false);
    pdb = txLevelDBHandle.get();

    if (HasRecord("version")) {
        nIndexVersion = 0;
        ReadRecord(std::string("version"), nIndexVersion);
        DebugLogPrintf("Transaction index version is %d\n", nIndexVersion);
        if (nIndexVersion < CHECKPOINT_DB_VERSION) {
            DebugLogPrintf("Required index version is %d, removing old database\n", CHECKPOINT_DB_VERSION);
            // The wipe removes the folder, so the database must be closed first, and pdb is
            // cleared so that it does not point at a destroyed object.
            pdb = nullptr;
            txLevelDBHandle.reset();
            activeBatch.reset();
            // The old database is deleted first, so the fresh one must be
            // created whatever the mode.
            options.create_if_missing = true;
            init_blockindex(options, true);
            pdb = txLevelDBHandle.get();
            WriteCurrentVersion();
        }
    } else if (options.create_if_missing) {
        // A database without a version record is stamped rather than wiped, and only when the mode
        // has 'c'; otherwise nIndexVersion stays 0.
        WriteCurrentVersion();
    }
    DebugLogPrintf("Opened LevelDB successfully\n");
}

CTxLevelDB::~CTxLevelDB() = default;

void CTxLevelDB::WriteCurrentVersion() {
    // WriteRecord asserts that the handle is writable, so the flag is lifted for this one write
    // and then put back.
    const bool fWasReadOnly = fReadOnly;
    fReadOnly = false;
    WriteIndexVersion(CHECKPOINT_DB_VERSION);
    nIndexVersion = CHECKPOINT_DB_VERSION;
    fReadOnly = fWasReadOnly;
}

void CTxLevelDB::CheckWritable() const {
    assert(!fReadOnly && "Write called on database in read-only mode");
}

bool CTxLevelDB::BeginBatch() {
    assert(!activeBatch);
    activeBatch = std::make_unique<leveldb::WriteBatch>();
    return true;
}

bool CTxLevelDB::CommitBatch() {
    assert(activeBatch);
    // Taking the batch out first leaves none pending on either outcome, so BeginBatch can be
    // called again after a failure.
    const std::unique_ptr<leveldb::WriteBatch> batch = std::move(activeBatch);
    const leveldb::Status status = pdb->Write(leveldb::WriteOptions(), batch.get());
    if (!status.ok()) {
        DebugLogPrintf("LevelDB batch commit failure: %s\n", status.ToString().c_str());
        return false;
    }
    return true;
}

void CTxLevelDB::AbortBatch() {
    activeBatch.reset();
}

bool CTxLevelDB::FindInBatch(const CDataStream& ssKey, std::string& strValue, bool& fDeleted) const {
    assert(activeBatch);
    fDeleted = false;
    CBatchScanner scanner(std::string(ssKey.data(), ssKey.size()), &fDeleted, &strValue);
    const leveldb::Status status = activeBatch->Iterate(&scanner);
    if (!status.ok()) throw std::runtime_error(status.ToString());
    return scanner.Found();
}

bool CTxLevelDB::ReadRaw(const CDataStream& ssKey, std::string& strValue) const {
    if (activeBatch) {
        bool fDeleted = false;
        if (FindInBatch(ssKey, strValue, fDeleted)) return !fDeleted;
    }
    const leveldb::Status status = pdb->Get(leveldb::ReadOptions(), SliceOf(ssKey), &strValue);
    if (status.ok()) return true;
    // A missing key is an ordinary result and is not logged; the caller gets false in both cases.
    if (!status.IsNotFound()) DebugLogPrintf("LevelDB read failure: %s\n", status.ToString().c_str());
    return false;
}

bool CTxLevelDB::WriteRaw(const CDataStream& ssKey, const CDataStream& ssValue) {
    if (activeBatch) {
        activeBatch->Put(SliceOf(ssKey), SliceOf(ssValue));
        // Here true means queued only; a write failure shows up later, in CommitBatch.
        return true;
    }
    const leveldb::Status status = pdb->Put(leveldb::WriteOptions(), SliceOf(ssKey), SliceOf(ssValue));
    if (!status.ok()) {
        DebugLogPrintf("LevelDB write failure: %s\n", status.ToString().c_str());
        return false;
    }
    return true;
}

bool CTxLevelDB::HasRecord(const std::string& strKey) const {
    CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION);
    ssKey.reserve(1000);
    // The key must be serialized exactly as ReadRecord and WriteRecord do it, or the lookup would
    // miss their records.
    ssKey << strKey;
    if (activeBatch) {
        // A pending erase hides the stored record, as it does for reads.
        std::string strValue;
        bool fDeleted = false;
        if (FindInBatch(ssKey, strValue, fDeleted)) return !fDeleted;
    }
    std::string strValue;
    const leveldb::Status status = pdb->Get(leveldb::ReadOptions(), SliceOf(ssKey), &strValue);
    return !status.IsNotFound();
}
