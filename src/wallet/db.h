// A database handle: one open use of a database file of walletDbEnv.
//
// A handle opens the file's single database "main" (creating the file when
// the mode asks for it), reads, writes, erases and tests (key, value) records
// whose keys and values are serialized objects (disk streams of version
// STREAM_VERSION), walks the records in key byte order with a cursor, and can
// run one explicit transaction. Closing it checkpoints the log and gives the
// file back to the environment. Handles are short-lived, on the stack, and
// belong to one thread; all handles on a file share the environment's one Db.
//
// Opening reports failure by an exception; reads, writes, erases and tests by
// false, never by an exception. Every key and value byte handed to or
// returned by the library is zeroed after the call.
#pragma once

#include "wallet/dbenv.h"

#include "core/serialize.h"
#include "core/streams.h"
#include "core/util/logging.h"

#include <openssl/crypto.h>

#include <db_cxx.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

class CChainLocator;

// The reserves of the key and value streams.
static constexpr size_t DB_KEY_RESERVE = 1000;
static constexpr size_t DB_VALUE_RESERVE = 10000;
// ReadAtCursor's result when the library returned a record without data.
static constexpr int DB_CURSOR_NO_DATA = 99999;

// Closes a cursor when it goes.
struct CDbCursorCloser {
    void operator()(Dbc* pcursor) const { pcursor->close(); }
};
typedef std::unique_ptr<Dbc, CDbCursorCloser> CDbCursor;

class CDB {
public:
    // Opens strFilename in the environment of the data directory. The mode
    // is read-only unless it holds '+' or 'w'; 'c' creates a missing file,
    // which then gets the "version" record. An empty name gives a closed
    // handle, which answers everything with false. Throws std::runtime_error
    // "env open failed" or "CDB() : can't open database file <file>, error
    // <code>" (then the file's use count is as before).
    explicit CDB(const std::string& strFilename, const char* pszMode = "r+");
    ~CDB() { Close(); }
    CDB(const CDB&) = delete;
    CDB& operator=(const CDB&) = delete;

    // Aborts an open transaction, checkpoints the log and gives the file
    // back. A closed handle answers everything with false.
    void Close();
    // Unless a transaction is open: checkpoints the environment, at once for
    // a read-write handle, for a read-only one only past "-dblogsize" KiB of
    // log or a minute.
    void CheckpointLog();

    bool IsOpen() const { return pdbMain != nullptr; }
    const std::string& GetFile() const { return strFile; }

    // False when the record is missing or its value does not unserialize.
    template <typename K, typename T> bool Read(const K& key, T& value) {
        if (!pdbMain) return false;
        CDataStream ssKey = SerializeKey(key);
        Dbt datKey(ssKey.data(), static_cast<u_int32_t>(ssKey.size()));
        Dbt datValue;
        datValue.set_flags(DB_DBT_MALLOC);
        const int ret = pdbMain->get(pActiveTxn, &datKey, &datValue, 0);
        WipeDbt(datKey);
        if (!datValue.get_data()) return false;
        bool fRead = true;
        try {
            const char* pch = static_cast<const char*>(datValue.get_data());
            CDataStream ssValue(pch, pch + datValue.get_size(), SERIALIZE_DISK, STREAM_VERSION);
            ssValue >> value;
        } catch (const std::exception&) {
            fRead = false;
        }
        FreeDbt(datValue);
        return fRead && ret == 0;
    }

    // With fOverwrite false an existing record is kept and the write fails.
    template <typename K, typename T> bool Write(const K& key, const T& value, bool fOverwrite = true) {
        if (!pdbMain) return false;
        if (fReadOnlyMode) return LogError("Write called on database in read-only mode");
        CDataStream ssKey = SerializeKey(key);
        CDataStream ssValue(SERIALIZE_DISK, STREAM_VERSION);
        ssValue.reserve(DB_VALUE_RESERVE);
        ssValue << value;
        return PutBytes(ssKey, ssValue, fOverwrite);
    }

    // Erasing a missing record succeeds.
    template <typename K> bool Erase(const K& key) {
        if (!pdbMain) return false;
        if (fReadOnlyMode) return LogError("Erase called on database in read-only mode");
        CDataStream ssKey = SerializeKey(key);
        Dbt datKey(ssKey.data(), static_cast<u_int32_t>(ssKey.size()));
        const int ret = pdbMain->del(pActiveTxn, &datKey, 0);
        WipeDbt(datKey);
        return ret == 0 || ret == DB_NOTFOUND;
    }

    template <typename K> bool Exists(const K& key) {
        if (!pdbMain) return false;
        CDataStream ssKey = SerializeKey(key);
        Dbt datKey(ssKey.data(), static_cast<u_int32_t>(ssKey.size()));
        const int ret = pdbMain->exists(pActiveTxn, &datKey, 0);
        WipeDbt(datKey);
        return ret == 0;
    }

    // A cursor outside any transaction, or null; the caller closes it.
    Dbc* GetCursor();
    // Reads the record the flag moves the cursor to into the two streams
    // (cleared first). DB_SET, DB_SET_RANGE, DB_GET_BOTH and
    // DB_GET_BOTH_RANGE search for ssKey's bytes (the last two with ssValue's
    // as well). Returns 0, the library's code (DB_NOTFOUND at the end), or
    // DB_CURSOR_NO_DATA.
    int ReadAtCursor(Dbc* pcursor, CDataStream& ssKey, CDataStream& ssValue, u_int32_t nFlags = DB_NEXT);

    // One transaction per handle, which every read and write then runs in;
    // false when one is already open or the library refuses.
    bool TxnBegin();
    // False without an open transaction or when the library refuses.
    bool TxnCommit();
    bool TxnAbort();

    // The "version" record.
    bool WriteVersion(int nVersion);
    // The "bestblock" record.
    bool ReadBestBlockLocator(CChainLocator& locator);

    // Replaces the file by a compacted copy ("<file>.rewrite", renamed over
    // it) holding every record once, except those whose key starts with
    // pszSkip, and "version" set to STREAM_VERSION. Waits (holding no lock)
    // until the file has no open handle, then holds cs_dbEnv throughout and
    // leaves the file detached. Failures are logged and give false; the file
    // is then unchanged.
    static bool Rewrite(const std::string& strFile, const char* pszSkip = nullptr);

protected:
    // Borrowed from walletDbEnv.mapOpenDb; null when closed.
    Db* pdbMain = nullptr;
    std::string strFile;
    DbTxn* pActiveTxn = nullptr;
    bool fReadOnlyMode = false;

private:
    template <typename K> static CDataStream SerializeKey(const K& key) {
        CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION);
        ssKey.reserve(DB_KEY_RESERVE);
        ssKey << key;
        return ssKey;
    }
    static void WipeDbt(Dbt& dbt) {
        if (dbt.get_data()) OPENSSL_cleanse(dbt.get_data(), dbt.get_size());
    }
    // Wipes and frees a result the library allocated.
    static void FreeDbt(Dbt& dbt) {
        WipeDbt(dbt);
        std::free(dbt.get_data());
        dbt.set_data(nullptr);
        dbt.set_size(0);
    }
    bool PutBytes(CDataStream& ssKey, CDataStream& ssValue, bool fOverwrite);
};
