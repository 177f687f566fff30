// The wallet security commands: "encryptwallet", "walletpassphrase" (a timed
// unlock, optionally for staking only), "walletpassphrasechange",
// "walletlock", "keypoolrefill" and "backupwallet".
//
// A timed unlock starts two short threads: one tops the key pool up, the
// other locks the wallet again when the time is up and keeps
// nWalletRelockTime current meanwhile. Both are joined by
// StopWalletUnlockThreads, never left running past the wallet.
#pragma once

#include "rpc/json/value.h"

#include <cstdint>

JSONValue EncryptWalletCommand(const JSONArray& params, bool fWantHelp);
JSONValue WalletPassphraseCommand(const JSONArray& params, bool fWantHelp);
JSONValue WalletPassphraseChangeCommand(const JSONArray& params, bool fWantHelp);
JSONValue WalletLockCommand(const JSONArray& params, bool fWantHelp);
JSONValue KeyPoolRefillCommand(const JSONArray& params, bool fWantHelp);
JSONValue BackupWalletCommand(const JSONArray& params, bool fWantHelp);

// The wall-clock millisecond at which a relock nSeconds from nNowMillis is
// due: nNowMillis for 0 or less, the largest time for a timeout beyond it.
int64_t RelockWakeTime(int64_t nNowMillis, int64_t nSeconds);

// Ends every top-up and relock thread started so far and waits for them; a
// relock still pending locks the wallet now. Called by shutdown once no
// command can start new ones, before the wallet's file and the wallet go.
void StopWalletUnlockThreads();
