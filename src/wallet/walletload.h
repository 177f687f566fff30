// Reading "wallet.dat" into a wallet: one record at a time (ReadKeyValue,
// which the keys-only recovery also uses to judge salvaged records) and the
// results of a whole load.
//
// A damaged record is isolated: the reader refuses it and the load goes on.
// A key record the reader refuses makes the wallet unusable; any other
// refused record only costs what it held (and a refused transaction asks for
// a rescan).
#pragma once

#include "core/streams.h"
#include "core/uint256.h"

#include <string>
#include <vector>

class CWallet;

enum WalletLoadResult {
    LOAD_OK = 0,
    // A key record was unreadable, the cursor failed or the scan raised.
    LOAD_CORRUPT = 1,
    // Some other records were unreadable; everything else loaded.
    LOAD_NONCRITICAL_ERROR = 2,
    // "minversion" is above this client's version.
    LOAD_TOO_NEW = 3,
    // A record could not be written back while reordering the history.
    LOAD_FAIL = 4,
    // An encrypted file of version 40000 or 50000, whose key pool must go.
    LOAD_NEED_REWRITE = 5,
};

// What one load has learnt so far, shared by all its records.
struct CWalletLoadState {
    // The "version" record (10300 is taken as 300).
    int nFileVersion = 0;
    // Transactions whose records are to be written back in today's form.
    std::vector<uint256> vTxToUpgrade;
    bool fHasCryptedKeys = false;
    // A transaction or accounting entry without a history position.
    bool fSomeUnordered = false;
};

// "key", "wkey", "mkey" and "ckey".
bool IsKeyType(const std::string& strType);

// Applies one record to the wallet: keys, scripts and master keys go into
// its store without being written back. strType is the record's type as far
// as it could be read; strErr is empty or a line for the log (also for some
// accepted records). False when the record is refused: unreadable, or a
// transaction whose check or hash fails (without an error text). The caller
// holds the wallet's cs_wallet.
bool ReadKeyValue(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletLoadState& wss,
                  std::string& strType, std::string& strErr);
