// The Berkeley DB environment that holds "wallet.dat": one transactional
// environment in the data directory (log folder "database", error file
// "db.log"), shared by every database handle of the process.
//
// CDBEnv opens and closes the environment, counts the open handles of each
// file (mapFileUseCount), keeps the one shared Db handle of each file open
// between handles (mapOpenDb), detaches an idle file from the log so that the
// file alone is complete, verifies and salvages a damaged file, and removes a
// database file. walletDbEnv is the process's one instance.
//
// Every library call reports failure by its return code: the environment
// handle is created with DB_CXX_NO_EXCEPTIONS.
//
// Lock order: cs_wallet before cs_dbEnv; code holding cs_dbEnv never takes
// cs_wallet. Open and EnvShutdown take no lock of their own: the database
// handle opens the environment under cs_dbEnv, start-up and shutdown run while
// no other thread uses it.
#pragma once

#include "core/sync.h"

#include <db_cxx.h>

#include <boost/filesystem/path.hpp>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

enum DbVerifyResult {
    VERIFY_PASSED = 0,
    VERIFY_RECOVERED = 1,
    VERIFY_RECOVERY_FAILED = 2,
};

// A record as stored: key bytes, value bytes.
typedef std::pair<std::vector<unsigned char>, std::vector<unsigned char>> CSalvagedRecord;

class CDBEnv;
// Rebuilds a damaged file; true when it succeeded.
typedef std::function<bool(CDBEnv& dbenv, const std::string& strFile)> DbRecoverFunc;

class CDBEnv {
public:
    CDBEnv() = default;
    // EnvShutdown.
    ~CDBEnv();
    CDBEnv(const CDBEnv&) = delete;
    CDBEnv& operator=(const CDBEnv&) = delete;

    // Opens the environment in pathEnvDir; true at once when it is already
    // open (nothing reconfigured or logged). "-privdb" (default true) keeps
    // the regions in process memory. An interruption point. False, logged,
    // when the library refuses or the directory is empty.
    bool Open(const boost::filesystem::path& pathEnvDir);
    // Opens a memory-only environment (no files at all). Throws
    // std::runtime_error when it is already open or the library refuses.
    void MakeMock();
    // Closes the environment, and removes its region files unless it lived
    // in memory. Shared handles still open are closed first. After this the
    // next Open or MakeMock starts a fresh environment.
    void EnvShutdown();
    void Close() { EnvShutdown(); }

    bool IsOpen() const { return fEnvOpen; }
    bool IsMock() const { return fMockEnv; }
    const std::string& GetEnvDir() const { return strEnvDir; }
    // The library handle; null while the environment is closed.
    DbEnv* GetDbEnv() { return dbenv.get(); }

    // Closes the shared Db handle of the file, if open.
    void CloseDbHandle(const std::string& strFile);
    // Runs the library's verifier on a detached file. A damaged file is
    // handed to recoverFunc when there is one: VERIFY_RECOVERED when it
    // succeeds, otherwise (or without one) VERIFY_RECOVERY_FAILED.
    DbVerifyResult Verify(const std::string& strFile, const DbRecoverFunc& recoverFunc);
    // Reads every record the library's salvage can find in the detached file,
    // in the dump's order, into vResult. True only when the salvage found no
    // error. A damaged file gives false, with no records unless fAggressive,
    // which returns all that could be read.
    bool Salvage(const std::string& strFile, bool fAggressive, std::vector<CSalvagedRecord>& vResult);
    // The salvage dump of the detached file, parsed into vResult whatever the
    // verifier says; returns the verifier's code and logs nothing. The
    // ordinary dump follows the file's structure: each record once, as it
    // stands, without the pages it cannot place. The aggressive dump also
    // scans every page, so it adds stale copies that page splits and
    // updates left behind, and bytes it could not pair.
    int SalvageDump(const std::string& strFile, bool fAggressive, std::vector<CSalvagedRecord>& vResult);
    // Checkpoints the environment and (on disk) resets the file's log
    // sequence numbers, so that the file can be copied or opened without the
    // log.
    void CheckpointLSN(const std::string& strFile);
    // Detaches an idle file: closes its shared handle, checkpoints it
    // (CheckpointLSN) and forgets its use count, so that the file alone is
    // complete. The caller holds cs_dbEnv and knows that no handle of the
    // file is open.
    void DetachFile(const std::string& strFile);
    // Waits until no handle of strFile is open (trying every 100 ms), then
    // detaches it and returns what fn returns; cs_dbEnv is held throughout
    // fn, so that no handle of any file opens meanwhile.
    bool DetachWhenIdle(const std::string& strFile, const std::function<bool()>& fn);
    // Closes the file's shared handle and removes the database file; true
    // when the library removed it.
    bool RemoveDb(const std::string& strFile);
    // Detaches every idle file (logging each step). With fShutdown, once no
    // file has a handle left, removes unneeded logs, closes the environment
    // and deletes the "database" folder.
    void Flush(bool fShutdown);
    // Begins a transaction without a parent; null when the library refuses.
    DbTxn* TxnBegin(u_int32_t nFlags = DB_TXN_WRITE_NOSYNC);

    // Guards the two maps and every step that opens, closes, verifies or
    // detaches a file.
    CRecursiveMutex cs_dbEnv;
    // Open handles per file name (relative to the environment directory). An
    // entry lives from the first handle until the file is detached.
    std::map<std::string, int> mapFileUseCount;
    // The one shared Db of each file; null when closed.
    std::map<std::string, std::unique_ptr<Db>> mapOpenDb;

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    // A fresh library handle (a closed one cannot be opened again).
    void NewDbEnv();
    // Closes the library handle (and the error file) after a failed open.
    void DiscardDbEnv();

    bool fEnvOpen = false;
    bool fMockEnv = false;
    std::string strEnvDir;
    std::unique_ptr<DbEnv> dbenv;
    std::unique_ptr<std::FILE, FileCloser> fileErr;
};

// The environment of "wallet.dat".
extern CDBEnv walletDbEnv;

// Makes the library take its memory (the caches of environments created from
// then on) zeroed, so that a new environment starts without bytes of pages an
// earlier one held. Called before every environment is created.
void UseZeroedDbMemory();
