/*
 * Opens a LevelDB database and does the raw reads, batch writes and cursor creation that the typed
 * templates build on. The constructor fills the option sets before opening, and later calls reuse
 * them. Failed reads and writes are logged and turned into leveldb_error by RaiseOnError, while a
 * failed open raises a plain std::runtime_error.
 */
#include "chain/storage/leveldb.h"

#include "core/util/logging.h"

#include <boost/filesystem/operations.hpp>
#include <leveldb/cache.h>
#include <leveldb/env.h>
#include <leveldb/filter_policy.h>
#include <leveldb/helpers/memenv.h>

CLevelDB::CLevelDB(const boost::filesystem::path& path, size_t nCacheSize, bool fMemory, bool fWipe) {
    readoptions.verify_checksums = true;
    readoptions.fill_cache = true;
    iteroptions.verify_checksums = true;
    iteroptions.fill_cache = false;
    // An unsynced write survives a crash of the process but can be lost when the machine goes
    // down.
    writeoptions.sync = false;
    syncoptions.sync = true;

    // LevelDB may hold two write buffers at once, one filling and one being written out, so a
    // budget of 8 MiB splits into 4 for blocks and 2 for each buffer.
    pcache.reset(leveldb::NewLRUCache(nCacheSize / 2));
    pfilter.reset(leveldb::NewBloomFilterPolicy(10));
    options.create_if_missing = true;
    options.block_cache = pcache.get();
    options.write_buffer_size = nCacheSize / 4;
    options.filter_policy = pfilter.get();
    options.compression = leveldb::kNoCompression;
    options.max_open_files = 64;

    if (fMemory) {
        penv.reset(leveldb::NewMemEnv(leveldb::Env::Default()));
        options.env = penv.get();
    } else {
        if (fWipe) {
            DebugLogPrintf("Wiping LevelDB in %s\n", path.string().c_str());
            leveldb::DestroyDB(path.string(), options);
        }
        // LevelDB creates only the last directory of the path, so missing parents must exist
        // before the open.
        boost::filesystem::create_directories(path);
        DebugLogPrintf("Opening LevelDB in %s\n", path.string().c_str());
    }

    leveldb::DB* pdbOpened = nullptr;
    const leveldb::Status status = leveldb::DB::Open(options, path.string(), &pdbOpened);
    if (!status.ok())
        throw std::runtime_error("CLevelDB(): error opening database environment " + status.ToString());
    pdb.reset(pdbOpened);
    DebugLogPrintf("Opened LevelDB successfully\n");
}

CLevelDB::~CLevelDB() = default;

bool CLevelDB::GetRaw(const leveldb::Slice& key, std::string& strValue) const {
    const leveldb::Status status = pdb->Get(readoptions, key, &strValue);
    if (status.ok()) return true;
    // An absent key is an ordinary answer, so it is sorted out before the logging and the raise.
    if (status.IsNotFound()) return false;
    DebugLogPrintf("LevelDB read failure: %s\n", status.ToString().c_str());
    RaiseOnError(status);
    return false;
}

bool CLevelDB::CommitBatch(CLevelDBWriteBatch& batch, bool fSync) {
    const leveldb::Status status = pdb->Write(fSync ? syncoptions : writeoptions, &batch.GetBatch());
    if (!status.ok()) {
        DebugLogPrintf("LevelDB write failure: %s\n", status.ToString().c_str());
        RaiseOnError(status);
    }
    return true;
}

std::unique_ptr<CLevelDBCursor> CLevelDB::NewCursor() const {
    return std::make_unique<CLevelDBCursor>(
        std::unique_ptr<leveldb::Iterator>(pdb->NewIterator(iteroptions)));
}

void CLevelDB::RaiseOnError(const leveldb::Status& status) {
    if (status.ok()) return;
    if (status.IsCorruption()) throw leveldb_error("Database corrupted");
    if (status.IsIOError()) throw leveldb_error("Database I/O error");
    if (status.IsNotFound()) throw leveldb_error("Database entry missing");
    throw leveldb_error("Unknown database error");
}

// An iterator turns invalid both at the end and on a failure; only its status tells which.
void CLevelDBCursor::RaiseOnError() const {
    CLevelDB::RaiseOnError(piter->status());
}
