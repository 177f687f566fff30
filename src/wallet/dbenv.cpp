/*
 * Runs the Berkeley DB environment from configuration to removal, and takes files out of it so
 * that they stand alone. Open and MakeMock build a fresh library handle, configure it before
 * opening it and set fEnvOpen only on success; EnvShutdown undoes this and is also what the
 * destructor runs. Detaching works on mapOpenDb and mapFileUseCount under cs_dbEnv: close the
 * shared handle, checkpoint, reset the log sequence numbers, drop the count. Verify and the
 * salvage methods assert that the count entry is gone, so a file must be detached before they run.
 */
#include "wallet/dbenv.h"

#include "core/util/encoding.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/thread.h"
#include "core/util/time.h"

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <cassert>
#include <cinttypes>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

CDBEnv walletDbEnv;

namespace {

// The environment's files hold private keys: owner only.
constexpr int DB_FILE_MODE = 0600;

const char* BoolText(bool f) {
    return f ? "true" : "false";
}

void* ZeroedAlloc(size_t nBytes) {
    // calloc may return null for a size of 0, which the library would take for exhausted memory;
    // asking for one byte avoids that.
    return std::calloc(1, nBytes == 0 ? 1 : nBytes);
}

} // namespace

void UseZeroedDbMemory() {
    db_env_set_func_malloc(&ZeroedAlloc);
}

CDBEnv::~CDBEnv() {
    EnvShutdown();
}

void CDBEnv::NewDbEnv() {
    UseZeroedDbMemory();
    dbenv = std::make_unique<DbEnv>(DB_CXX_NO_EXCEPTIONS);
}

void CDBEnv::DiscardDbEnv() {
    // The library writes to the raw FILE pointer it was given, so the error file is closed only
    // after the handle.
    if (dbenv) dbenv->close(0);
    dbenv.reset();
    fileErr.reset();
}

bool CDBEnv::Open(const boost::filesystem::path& pathEnvDir) {
    if (fEnvOpen) return true;
    boost::this_thread::interruption_point();
    // Never fall back to the working directory.
    if (pathEnvDir.empty()) return LogError("CDBEnv::Open() : no usable data directory");

    strEnvDir = pathEnvDir.string();
    const boost::filesystem::path pathLogDir = pathEnvDir / "database";
    const boost::filesystem::path pathErrorFile = pathEnvDir / "db.log";
    boost::system::error_code ec;
    // An existing directory makes this return false without an error, so ec is tested and not the
    // result.
    boost::filesystem::create_directories(pathLogDir, ec);
    if (ec)
        return LogError("CDBEnv::Open() : cannot create %s: %s", pathLogDir.string().c_str(),
                        ec.message().c_str());
    DebugLogPrintf("dbenv.open LogDir=%s ErrorFile=%s\n", pathLogDir.string().c_str(),
                   pathErrorFile.string().c_str());

    // DB_RECOVER replays the log before the environment is used, which brings the files back to a
    // consistent state after a crash.
    u_int32_t nEnvFlags =
        DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN | DB_THREAD | DB_RECOVER;
    if (GetBoolOption("-privdb", true)) nEnvFlags |= DB_PRIVATE;

    NewDbEnv();
    dbenv->set_lg_dir(pathLogDir.string().c_str());
    dbenv->set_cachesize(0, 0x100000, 1); // 1 MiB
    dbenv->set_lg_bsize(0x10000);
    dbenv->set_lg_max(1048576);
    dbenv->set_lk_max_locks(40000);
    dbenv->set_lk_max_objects(40000);
    // Append mode keeps earlier messages. If the file cannot be opened, the environment still
    // opens, just without an error file.
    fileErr.reset(std::fopen(pathErrorFile.string().c_str(), "a"));
    if (fileErr) dbenv->set_errfile(fileErr.get());
    dbenv->set_flags(DB_AUTO_COMMIT, 1);
    // A commit writes its log records but does not force them to disk: it survives a crash of the
    // process, while a system crash may lose the latest commits.
    dbenv->set_flags(DB_TXN_WRITE_NOSYNC, 1);
    dbenv->log_set_config(DB_LOG_AUTO_REMOVE, 1);

    const int ret = dbenv->open(strEnvDir.c_str(), nEnvFlags, DB_FILE_MODE);
    if (ret != 0) {
        // A handle whose open failed can only be closed.
        DiscardDbEnv();
        return LogError("CDB() : error %s (%d) opening database environment", DbEnv::strerror(ret), ret);
    }
    fEnvOpen = true;
    fMockEnv = false;
    return true;
}

void CDBEnv::MakeMock() {
    if (fEnvOpen) throw std::runtime_error("CDBEnv::MakeMock(): already initialized");
    boost::this_thread::interruption_point();
    DebugLogPrintf("CDBEnv::MakeMock()\n");

    NewDbEnv();
    dbenv->set_cachesize(1, 0, 1);
    // A log kept in memory needs a buffer larger than one log file: 41943040 bytes here against
    // the 10485760 set next.
    dbenv->set_lg_bsize(10485760 * 4);
    dbenv->set_lg_max(10485760);
    dbenv->set_lk_max_locks(10000);
    dbenv->set_lk_max_objects(10000);
    dbenv->set_flags(DB_AUTO_COMMIT, 1);
    dbenv->log_set_config(DB_LOG_IN_MEMORY, 1);
    // No home directory, since nothing goes to disk, and no DB_RECOVER, since there is no earlier
    // log to replay.
    const int ret = dbenv->open(nullptr,
                                DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN |
                                    DB_THREAD | DB_PRIVATE,
                                DB_FILE_MODE);
    if (ret != 0) {
        DiscardDbEnv();
        throw std::runtime_error(
            FormatString("CDBEnv::MakeMock(): error %d opening database environment", ret));
    }
    fEnvOpen = true;
    fMockEnv = true;
}

void CDBEnv::EnvShutdown() {
    // Makes a second call do nothing, such as the destructor's after an explicit Close.
    if (!fEnvOpen) return;
    fEnvOpen = false;
    // The library does not close database handles with their environment.
    for (auto& entry : mapOpenDb)
        if (entry.second) {
            entry.second->close(0);
            entry.second.reset();
        }
    const int ret = dbenv->close(0);
    if (ret != 0) DebugLogPrintf("EnvShutdown exception: %s (%d)\n", DbEnv::strerror(ret), ret);
    dbenv.reset();
    fileErr.reset();
    if (!fMockEnv) {
        // Removal needs a handle that was never opened, hence a new one. It deletes the region
        // files only; databases and logs stay.
        DbEnv envRemove(DB_CXX_NO_EXCEPTIONS);
        envRemove.remove(strEnvDir.c_str(), 0);
    }
}

void CDBEnv::CloseDbHandle(const std::string& strFile) {
    // The mutex is recursive, so callers that already hold it, such as Flush and DetachWhenIdle,
    // can come through here.
    LOCK(cs_dbEnv);
    const auto mi = mapOpenDb.find(strFile);
    if (mi == mapOpenDb.end() || !mi->second) return;
    mi->second->close(0);
    mi->second.reset();
}

DbVerifyResult CDBEnv::Verify(const std::string& strFile, const DbRecoverFunc& recoverFunc) {
    LOCK(cs_dbEnv);
    assert(fEnvOpen);
    // An entry with a count of 0 fails as well: the file must be detached, not merely idle.
    assert(mapFileUseCount.count(strFile) == 0);

    int nResult;
    {
        // verify consumes its handle.
        Db db(dbenv.get(), DB_CXX_NO_EXCEPTIONS);
        nResult = db.verify(strFile.c_str(), nullptr, nullptr, 0);
    }
    if (nResult == 0) return VERIFY_PASSED;
    if (!recoverFunc) return VERIFY_RECOVERY_FAILED;
    // Runs with cs_dbEnv still held but after the verifying handle is gone, so the callback can
    // call the salvage methods on the same file.
    return recoverFunc(*this, strFile) ? VERIFY_RECOVERED : VERIFY_RECOVERY_FAILED;
}

bool CDBEnv::Salvage(const std::string& strFile, bool fAggressive, std::vector<CSalvagedRecord>& vResult) {
    const int nResult = SalvageDump(strFile, fAggressive, vResult);
    if (nResult == DB_VERIFY_BAD) {
        DebugLogPrintf("Error: Salvage found errors, all data may not be recoverable.\n");
        if (!fAggressive) {
            DebugLogPrintf("Error: Rerun with aggressive mode to ignore errors and continue.\n");
            vResult.clear();
            return false;
        }
    } else if (nResult != 0) {
        DebugLogPrintf("ERROR: db salvage failed: %d\n", nResult);
        vResult.clear();
        return false;
    }
    // An aggressive run that met DB_VERIFY_BAD also gets here: it returns false but leaves its
    // records in vResult.
    return nResult == 0;
}

int CDBEnv::SalvageDump(const std::string& strFile, bool fAggressive, std::vector<CSalvagedRecord>& vResult) {
    LOCK(cs_dbEnv);
    assert(fEnvOpen);
    assert(mapFileUseCount.count(strFile) == 0);
    vResult.clear();

    std::stringstream strDump;
    int nResult;
    {
        Db db(dbenv.get(), DB_CXX_NO_EXCEPTIONS);
        nResult =
            db.verify(strFile.c_str(), nullptr, &strDump, DB_SALVAGE | (fAggressive ? DB_AGGRESSIVE : 0));
    }

    // The dump: header lines up to "HEADER=END", then a key line and a value
    // line per record (hex, each after a blank), then "DATA=END". Anything an
    // aggressive dump prints before the header (the file's table of named
    // databases) is passed over with it.
    std::string strLine;
    // The test comes before the read, so the line after "HEADER=END" is left for the record loop.
    // Without a header the stream runs dry and vResult stays empty.
    while (strLine != "HEADER=END" && std::getline(strDump, strLine)) {
    }
    std::string strKey, strValue;
    while (std::getline(strDump, strKey) && strKey != "DATA=END") {
        // A key line at the very end without its value line is dropped.
        if (!std::getline(strDump, strValue)) break;
        vResult.emplace_back(DecodeHex(strKey), DecodeHex(strValue));
    }
    return nResult;
}

void CDBEnv::CheckpointLSN(const std::string& strFile) {
    if (!fEnvOpen) return;
    // The checkpoint comes first, so that changed pages reach the file before its sequence numbers
    // are reset. Left as they were, those numbers would refer to this environment's log.
    dbenv->txn_checkpoint(0, 0, 0);
    if (fMockEnv) return;
    dbenv->lsn_reset(strFile.c_str(), 0);
}

bool CDBEnv::RemoveDb(const std::string& strFile) {
    CloseDbHandle(strFile);
    LOCK(cs_dbEnv);
    if (!fEnvOpen) return false;
    return dbenv->dbremove(nullptr, strFile.c_str(), nullptr, DB_AUTO_COMMIT) == 0;
}

void CDBEnv::DetachFile(const std::string& strFile) {
    CloseDbHandle(strFile);
    CheckpointLSN(strFile);
    mapFileUseCount.erase(strFile);
}

bool CDBEnv::DetachWhenIdle(const std::string& strFile, const std::function<bool()>& fn) {
    while (true) {
        {
            // The lock lasts for one attempt only. Holding it during the sleep would block the
            // threads that have to release their handles.
            LOCK(cs_dbEnv);
            const auto mi = mapFileUseCount.find(strFile);
            if (mi == mapFileUseCount.end() || mi->second == 0) {
                DetachFile(strFile);
                return fn();
            }
        }
        SleepMillis(100);
    }
}

void CDBEnv::Flush(bool fShutdown) {
    const int64_t nStart = GetWallClockMillis();
    DebugLogPrintf("Flush(%s)%s\n", BoolText(fShutdown), fEnvOpen ? "" : " db not started");
    if (!fEnvOpen) return;

    LOCK(cs_dbEnv);
    for (auto mi = mapFileUseCount.begin(); mi != mapFileUseCount.end();) {
        const std::string strFile = mi->first;
        DebugLogPrintf("%s refcount=%d\n", strFile.c_str(), mi->second);
        // A file in use keeps its entry, and that alone stops the shutdown below: with counts 0
        // and 1, the first file is detached, one entry remains and the environment stays open.
        if (mi->second != 0) {
            ++mi;
            continue;
        }
        CloseDbHandle(strFile);
        DebugLogPrintf("%s checkpoint\n", strFile.c_str());
        dbenv->txn_checkpoint(0, 0, 0);
        DebugLogPrintf("%s detach\n", strFile.c_str());
        if (!fMockEnv) dbenv->lsn_reset(strFile.c_str(), 0);
        DebugLogPrintf("%s closed\n", strFile.c_str());
        mi = mapFileUseCount.erase(mi);
    }
    DebugLogPrintf("DBFlush(%s)%s ended %15" PRId64 "ms\n", BoolText(fShutdown),
                   fEnvOpen ? "" : " db not started", GetWallClockMillis() - nStart);

    if (fShutdown && mapFileUseCount.empty()) {
        char** listp = nullptr;
        dbenv->log_archive(&listp, DB_ARCH_REMOVE);
        // The library allocated the list through ZeroedAlloc, so free is its match.
        if (listp) std::free(listp);
        Close();
        // Close leaves fMockEnv and strEnvDir unchanged, so both can still be used here. The logs
        // may go because each file was detached above.
        if (!fMockEnv) {
            boost::system::error_code ec;
            boost::filesystem::remove_all(boost::filesystem::path(strEnvDir) / "database", ec);
        }
    }
}

DbTxn* CDBEnv::TxnBegin(u_int32_t nFlags) {
    if (!fEnvOpen) return nullptr;
    DbTxn* ptxn = nullptr;
    // The caller must end the transaction with commit or abort, after which the pointer is no
    // longer valid.
    const int ret = dbenv->txn_begin(nullptr, &ptxn, nFlags);
    if (ret != 0 || !ptxn) return nullptr;
    return ptxn;
}
