// CDB::Rewrite: a database file replaced by a compacted copy of its records.
#include "wallet/db.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The serialized key "version": its length byte, then the text.
const char VERSION_KEY[] = "\x07version";
constexpr size_t VERSION_KEY_SIZE = sizeof(VERSION_KEY) - 1;

bool StartsWith(const CDataStream& ss, const char* pch, size_t nLen) {
    return ss.size() >= nLen && std::memcmp(ss.data(), pch, nLen) == 0;
}

// Copies every record of the source to the copy, dropping those whose key
// starts with pszSkip (as far as the key goes) and setting "version" to ours.
bool CopyRecords(CDB& dbSource, Db& dbCopy, const char* pszSkip) {
    const CDbCursor pcursor(dbSource.GetCursor());
    if (!pcursor) return true;
    bool fSuccess = true;
    while (fSuccess) {
        CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION);
        CDataStream ssValue(SERIALIZE_DISK, STREAM_VERSION);
        const int ret = dbSource.ReadAtCursor(pcursor.get(), ssKey, ssValue, DB_NEXT);
        if (ret == DB_NOTFOUND) break;
        if (ret != 0) {
            fSuccess = false;
            break;
        }
        if (pszSkip && StartsWith(ssKey, pszSkip, std::min(ssKey.size(), std::strlen(pszSkip)))) continue;
        if (StartsWith(ssKey, VERSION_KEY, VERSION_KEY_SIZE)) {
            ssValue.clear();
            ssValue << static_cast<int32_t>(STREAM_VERSION);
        }
        Dbt datKey(ssKey.data(), static_cast<u_int32_t>(ssKey.size()));
        Dbt datValue(ssValue.data(), static_cast<u_int32_t>(ssValue.size()));
        if (dbCopy.put(nullptr, &datKey, &datValue, DB_NOOVERWRITE) != 0) fSuccess = false;
        OPENSSL_cleanse(ssKey.data(), ssKey.size());
        OPENSSL_cleanse(ssValue.data(), ssValue.size());
    }
    return fSuccess;
}

// The copy's own cache. The shared cache hands out buffers for new pages
// without clearing what earlier pages left in them, so a copy written through
// it could carry, in the free space of its pages, bytes of records the file no
// longer holds: plain private keys, when the copy follows encryption. This
// environment's memory comes zeroed (UseZeroedDbMemory) and only the copy's
// own pages pass through it. Memory only, without log or locks: the copy is
// closed before anything else sees it.
struct CCopyEnvironment {
    explicit CCopyEnvironment(const std::string& strDir) : dbenv(DB_CXX_NO_EXCEPTIONS) {
        UseZeroedDbMemory();
        dbenv.set_cachesize(0, 0x100000, 1); // 1 MiB
        fOpen = dbenv.open(strDir.c_str(), DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE, 0600) == 0;
    }
    // Writes the copy's pages; also needed after a failed open.
    ~CCopyEnvironment() { dbenv.close(0); }
    CCopyEnvironment(const CCopyEnvironment&) = delete;
    CCopyEnvironment& operator=(const CCopyEnvironment&) = delete;

    DbEnv dbenv;
    bool fOpen = false;
};

} // namespace

bool CDB::Rewrite(const std::string& strFile, const char* pszSkip) {
    return walletDbEnv.DetachWhenIdle(strFile, [&] {
        bool fSuccess = true;
        DebugLogPrintf("Rewriting %s...\n", strFile.c_str());
        const std::string strFileRes = strFile + ".rewrite";
        {
            CDB dbSource(strFile, "r");
            CCopyEnvironment envCopy(walletDbEnv.GetEnvDir());
            auto pdbCopy = std::make_unique<Db>(&envCopy.dbenv, DB_CXX_NO_EXCEPTIONS);
            // Owner-only, like the file it replaces.
            if (!envCopy.fOpen ||
                pdbCopy->open(nullptr, strFileRes.c_str(), "main", DB_BTREE, DB_CREATE, 0600) != 0) {
                DebugLogPrintf("Cannot create database file %s\n", strFileRes.c_str());
                fSuccess = false;
            }
            if (fSuccess) fSuccess = CopyRecords(dbSource, *pdbCopy, pszSkip);
            if (fSuccess) {
                dbSource.Close();
                walletDbEnv.CloseDbHandle(strFile);
                if (pdbCopy->close(0) != 0) fSuccess = false;
                pdbCopy.reset();
            }
        }
        if (fSuccess) {
            // remove and rename consume their handles.
            Db dbRemove(walletDbEnv.GetDbEnv(), DB_CXX_NO_EXCEPTIONS);
            if (dbRemove.remove(strFile.c_str(), nullptr, 0) != 0) fSuccess = false;
            Db dbRename(walletDbEnv.GetDbEnv(), DB_CXX_NO_EXCEPTIONS);
            if (fSuccess && dbRename.rename(strFileRes.c_str(), nullptr, strFile.c_str(), 0) != 0)
                fSuccess = false;
        }
        // The source handle counted the file again; it is detached now.
        if (fSuccess) walletDbEnv.mapFileUseCount.erase(strFile);
        if (!fSuccess) DebugLogPrintf("Rewriting of %s FAILED!\n", strFileRes.c_str());
        return fSuccess;
    });
}
