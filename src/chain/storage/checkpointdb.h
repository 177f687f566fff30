// The checkpoint database "txleveldb" in the network's data directory: the
// hash of the current sync checkpoint, the text of the checkpoint master
// public key last written, and an index version.
//
// CTxLevelDB is a short-lived handle (one per operation, on the stack) over
// one LevelDB database that the first handle of the process opens and every
// later one shares. Keys are strings; writes can be collected in a pending
// batch that reads through the same handle already see. Failures after the
// open are logged and reported by a false result, never raised.
//
// No lock of its own beyond the open: the sync-checkpoint code uses handles
// under cs_hashSyncCheckpoint, the block-index load during start-up.
#pragma once

#include "core/serialize.h"
#include "core/streams.h"
#include "core/uint256.h"

#include <leveldb/db.h>
#include <leveldb/options.h>
#include <leveldb/write_batch.h>

#include <cstdint>
#include <memory>
#include <string>

// Databases with an older "version" record are wiped at open.
static constexpr int CHECKPOINT_DB_VERSION = 80000;

// Opens the shared database at GetDataDirectory() / "txleveldb", first
// deleting the folder with everything in it when fRemove is set. The cache
// and filter of options must stay alive while the database is open.
// Raises std::runtime_error "init_blockindex(): error opening database
// environment ..." when LevelDB cannot open it.
void init_blockindex(const leveldb::Options& options, bool fRemove = false);

// Closes the shared database. For the end of the process and for tests that
// move the data directory; no handle may be alive.
void CloseTxLevelDB();

class CTxLevelDB {
public:
    // pszMode: 'c' creates a missing database, '+' or 'w' allows writes
    // ("cr+" at the block-index load, "r+" for sync-checkpoint writes).
    // The first handle opens the database and checks its version; raises
    // std::runtime_error when it cannot be opened.
    explicit CTxLevelDB(const char* pszMode = "r+");
    // Discards a pending batch; the database stays open.
    ~CTxLevelDB();
    CTxLevelDB(const CTxLevelDB&) = delete;
    CTxLevelDB& operator=(const CTxLevelDB&) = delete;

    // Starts an empty pending batch (none may be pending); true.
    bool BeginBatch();
    // Writes the pending batch atomically and drops it; false (logged) when
    // the write fails, the batch being gone either way.
    bool CommitBatch();
    // Drops the pending batch unwritten.
    void AbortBatch();
    // Whether the pending batch holds an entry for the serialized key; the
    // last such entry gives the value or the deleted flag.
    bool FindInBatch(const CDataStream& ssKey, std::string& strValue, bool& fDeleted) const;

    template <typename V> bool ReadRecord(const std::string& strKey, V& value) const {
        CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION);
        ssKey.reserve(1000);
        ssKey << strKey;
        std::string strValue;
        if (!ReadRaw(ssKey, strValue)) return false;
        try {
            CDataStream ssValue(strValue.data(), strValue.data() + strValue.size(), SERIALIZE_DISK,
                                STREAM_VERSION);
            ssValue >> value;
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    template <typename V> bool WriteRecord(const std::string& strKey, const V& value) {
        CheckWritable();
        CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION);
        ssKey.reserve(1000);
        ssKey << strKey;
        CDataStream ssValue(SERIALIZE_DISK, STREAM_VERSION);
        ssValue.reserve(10000);
        ssValue << value;
        return WriteRaw(ssKey, ssValue);
    }

    bool HasRecord(const std::string& strKey) const;

    bool WriteIndexVersion(int32_t nVersion) { return WriteRecord(std::string("version"), nVersion); }
    bool LoadCheckpointHash(uint256& hash) const {
        return ReadRecord(std::string("hashSyncCheckpoint"), hash);
    }
    bool StoreCheckpointHash(const uint256& hash) {
        return WriteRecord(std::string("hashSyncCheckpoint"), hash);
    }
    bool LoadMasterKeyText(std::string& strPubKey) const {
        return ReadRecord(std::string("strCheckpointPubKey"), strPubKey);
    }
    bool StoreMasterKeyText(const std::string& strPubKey) {
        return WriteRecord(std::string("strCheckpointPubKey"), strPubKey);
    }

    // The index version found at open (CHECKPOINT_DB_VERSION after a wipe
    // or a creation by this handle; 0 when another handle opened it).
    int GetIndexVersion() const { return nIndexVersion; }

private:
    bool ReadRaw(const CDataStream& ssKey, std::string& strValue) const;
    bool WriteRaw(const CDataStream& ssKey, const CDataStream& ssValue);
    // Stops the program when the handle is read-only.
    void CheckWritable() const;
    // Writes the current version even through a read-only handle.
    void WriteCurrentVersion();

    leveldb::DB* pdb = nullptr;
    std::unique_ptr<leveldb::WriteBatch> activeBatch;
    leveldb::Options options;
    int nIndexVersion = 0;
    bool fReadOnly;
};
