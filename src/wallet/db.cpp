/*
 * Opens, uses and closes handles on the wallet's Berkeley DB files. The constructor counts itself
 * in mapFileUseCount and borrows the file's one Db from mapOpenDb, opening it if no handle has
 * yet; Close drops the count but leaves the Db open for others. Both change these maps under
 * cs_dbEnv. In between, records pass as serialized bytes, inside pActiveTxn when one is open,
 * except through cursors.
 */
#include "wallet/db.h"

#include "chain/storage/blockindex.h"
#include "core/util/format.h"
#include "core/util/options.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

bool IsSearchFlag(u_int32_t nFlags) {
    return nFlags == DB_SET || nFlags == DB_SET_RANGE || nFlags == DB_GET_BOTH || nFlags == DB_GET_BOTH_RANGE;
}

// Moves a result the library allocated into the stream.
void TakeResult(Dbt& dbt, CDataStream& ss) {
    ss.SetType(SERIALIZE_DISK);
    ss.clear();
    // write copies the bytes, so the library's buffer can be wiped and freed afterwards; wiping
    // has to come before the free.
    ss.write(static_cast<const char*>(dbt.get_data()), dbt.get_size());
    OPENSSL_cleanse(dbt.get_data(), dbt.get_size());
    std::free(dbt.get_data());
}

} // namespace

CDB::CDB(const std::string& strFilename, const char* pszMode) {
    // "r" is read-only, while "r+" and "cw" are not. 'c' alone does not make a handle writable.
    fReadOnlyMode = !std::strchr(pszMode, '+') && !std::strchr(pszMode, 'w');
    if (strFilename.empty()) return;
    const bool fCreate = std::strchr(pszMode, 'c') != nullptr;
    u_int32_t nFlags = DB_THREAD;
    if (fCreate) nFlags |= DB_CREATE;

    LOCK(walletDbEnv.cs_dbEnv);
    if (!walletDbEnv.Open(GetDataDirectory())) throw std::runtime_error("env open failed");

    strFile = strFilename;
    // Remembered so that a failed open can restore the map exactly: an entry that was not there is
    // erased, not left at zero.
    const bool fHadCount = walletDbEnv.mapFileUseCount.count(strFile) != 0;
    ++walletDbEnv.mapFileUseCount[strFile];
    std::unique_ptr<Db>& pdbShared = walletDbEnv.mapOpenDb[strFile];
    // An open Db is shared as it is; the opening and the "version" step below are skipped.
    if (pdbShared) {
        pdbMain = pdbShared.get();
        return;
    }

    // Undoes the count of a handle that did not open.
    const auto fnGiveBack = [&]() {
        if (fHadCount)
            --walletDbEnv.mapFileUseCount[strFile];
        else
            walletDbEnv.mapFileUseCount.erase(strFile);
        strFile.clear();
    };

    auto pdb = std::make_unique<Db>(walletDbEnv.GetDbEnv(), DB_CXX_NO_EXCEPTIONS);
    // In a mock environment the database lives in memory: it gets no file name, strFile becomes
    // the database's name, and DB_MPOOL_NOFILE keeps the cache from spilling into a temporary
    // file.
    const bool fMock = walletDbEnv.IsMock();
    if (fMock) {
        DbMpoolFile* pmpf = pdb->get_mpf();
        if (!pmpf || pmpf->set_flags(DB_MPOOL_NOFILE, 1) != 0) {
            // Copied for the message, because fnGiveBack clears strFile.
            const std::string strName = strFile;
            fnGiveBack();
            throw std::runtime_error(FormatString(
                "CDB() : failed to configure for no temp file backing for database %s", strName.c_str()));
        }
    }
    // Owner-only: the file holds private keys.
    const int ret = pdb->open(nullptr, fMock ? nullptr : strFile.c_str(), fMock ? strFile.c_str() : "main",
                              DB_BTREE, nFlags, 0600);
    if (ret != 0) {
        pdb.reset();
        const std::string strName = strFile;
        fnGiveBack();
        throw std::runtime_error(
            FormatString("CDB() : can't open database file %s, error %d", strName.c_str(), ret));
    }
    // Must be set before the version step, as Exists and Write answer false on a handle without a
    // Db.
    pdbMain = pdb.get();
    pdbShared = std::move(pdb);

    if (fCreate && !Exists(std::string("version"))) {
        const bool fReadOnlyBefore = fReadOnlyMode;
        // Write refuses in read-only mode, so the mode is lifted for this one record and then put
        // back.
        fReadOnlyMode = false;
        WriteVersion(STREAM_VERSION);
        fReadOnlyMode = fReadOnlyBefore;
    }
}

// The order matters: the transaction ends first, since CheckpointLog does nothing while one is
// open, and the use count falls last, once the handle is done with the file. A second call returns
// at once, so the count drops only once.
void CDB::Close() {
    if (!pdbMain) return;
    if (pActiveTxn) pActiveTxn->abort();
    pActiveTxn = nullptr;
    pdbMain = nullptr;
    CheckpointLog();

    LOCK(walletDbEnv.cs_dbEnv);
    --walletDbEnv.mapFileUseCount[strFile];
}

void CDB::CheckpointLog() {
    if (pActiveTxn) return;
    DbEnv* penv = walletDbEnv.GetDbEnv();
    if (!penv) return;
    u_int32_t nMinutes = 0, nKBytes = 0;
    // With both limits at zero a read-write handle asks for a checkpoint without waiting for a
    // threshold.
    if (fReadOnlyMode) {
        nMinutes = 1;
        // Taken as a 32-bit count; a negative size sets no size threshold.
        const uint64_t nLogSize =
            static_cast<uint64_t>(std::max<int64_t>(GetOptionInt64("-dblogsize", 100), 0));
        nKBytes = static_cast<u_int32_t>(nLogSize * 1024);
    }
    penv->txn_checkpoint(nKBytes, nMinutes, 0);
}

bool CDB::PutBytes(CDataStream& ssKey, CDataStream& ssValue, bool fOverwrite) {
    Dbt datKey(ssKey.data(), static_cast<u_int32_t>(ssKey.size()));
    Dbt datValue(ssValue.data(), static_cast<u_int32_t>(ssValue.size()));
    // With DB_NOOVERWRITE an existing key makes put fail, which comes back as false. Both buffers
    // are wiped whatever the result.
    const int ret = pdbMain->put(pActiveTxn, &datKey, &datValue, fOverwrite ? 0 : DB_NOOVERWRITE);
    WipeDbt(datKey);
    WipeDbt(datValue);
    return ret == 0;
}

Dbc* CDB::GetCursor() {
    if (!pdbMain) return nullptr;
    Dbc* pcursor = nullptr;
    if (pdbMain->cursor(nullptr, &pcursor, 0) != 0) return nullptr;
    return pcursor;
}

int CDB::ReadAtCursor(Dbc* pcursor, CDataStream& ssKey, CDataStream& ssValue, u_int32_t nFlags) {
    Dbt datKey, datValue;
    // Flags that only move the cursor, such as DB_NEXT, ignore what the streams hold.
    if (IsSearchFlag(nFlags)) {
        datKey.set_data(ssKey.data());
        datKey.set_size(static_cast<u_int32_t>(ssKey.size()));
        if (nFlags == DB_GET_BOTH || nFlags == DB_GET_BOTH_RANGE) {
            datValue.set_data(ssValue.data());
            datValue.set_size(static_cast<u_int32_t>(ssValue.size()));
        }
    }
    // Kept to tell the caller's own buffers from new ones after the call.
    const void* pKeyIn = datKey.get_data();
    const void* pValueIn = datValue.get_data();
    datKey.set_flags(DB_DBT_MALLOC);
    datValue.set_flags(DB_DBT_MALLOC);
    const int ret = pcursor->get(&datKey, &datValue, nFlags);
    // On an error or at the end, the streams keep their contents.
    if (ret != 0) return ret;

    // The search bytes are the streams' own; only what the library allocated
    // is freed.
    const bool fKeyOwned = datKey.get_data() && datKey.get_data() != pKeyIn;
    const bool fValueOwned = datValue.get_data() && datValue.get_data() != pValueIn;
    // Both halves must have been returned; a lone one is wiped and freed here, as nobody else
    // would do it.
    if (!fKeyOwned || !fValueOwned) {
        if (fKeyOwned) FreeDbt(datKey);
        if (fValueOwned) FreeDbt(datValue);
        return DB_CURSOR_NO_DATA;
    }
    TakeResult(datKey, ssKey);
    TakeResult(datValue, ssValue);
    return 0;
}

bool CDB::TxnBegin() {
    if (!pdbMain || pActiveTxn) return false;
    // DB_TXN_WRITE_NOSYNC writes the log at commit without forcing it to disk, so a commit
    // outlives a crash of the process but perhaps not one of the system.
    DbTxn* ptxn = walletDbEnv.TxnBegin(DB_TXN_WRITE_NOSYNC);
    if (!ptxn) return false;
    pActiveTxn = ptxn;
    return true;
}

bool CDB::TxnCommit() {
    if (!pdbMain || !pActiveTxn) return false;
    const int ret = pActiveTxn->commit(0);
    // Cleared even when the commit fails, because Berkeley DB forbids using a transaction handle
    // after commit or abort. TxnAbort does the same.
    pActiveTxn = nullptr;
    return ret == 0;
}

bool CDB::TxnAbort() {
    if (!pdbMain || !pActiveTxn) return false;
    const int ret = pActiveTxn->abort();
    pActiveTxn = nullptr;
    return ret == 0;
}

bool CDB::WriteVersion(int nVersion) {
    // The cast fixes the stored width at 32 bits, whatever the size of int.
    return Write(std::string("version"), static_cast<int32_t>(nVersion));
}

bool CDB::ReadBestBlockLocator(CChainLocator& locator) {
    return Read(std::string("bestblock"), locator);
}
