// What the wallet commands share: the unlock guard, the help suffix of an
// encrypted wallet, account and address parameters, an account's balance and
// its receiving address, the pending relock time, and "getinfo".
//
// The commands run under cs_main and the wallet's cs_wallet, taken by the
// dispatcher; so do these helpers, which work on pwalletMain.
#pragma once

#include "rpc/json/value.h"

#include "core/base58.h"
#include "core/sync.h"

#include <cstdint>
#include <string>

class CWalletDB;

// When the wallet relocks after a timed unlock, in wall-clock milliseconds;
// 0 while no timed relock is pending. Guarded by cs_nWalletRelockTime.
extern int64_t nWalletRelockTime;
extern CRecursiveMutex cs_nWalletRelockTime;

// The guard of every command that spends or reveals keys: RPC_ERR_UNLOCK_NEEDED
// while the encrypted wallet is locked, else RPC_ERR_STAKING_ONLY while it is
// unlocked for staking only (also checked for a plain wallet).
void RequireUnlockedWallet();

// "\nrequires wallet passphrase to be set with walletpassphrase first" for an
// encrypted wallet, else empty.
std::string PassphraseHelpSuffix();

// The account name of a string parameter; "*" is RPC_ERR_INVALID_ACCOUNT_NAME,
// another type the value's type error.
std::string AccountFromParam(const JSONValue& value);

// The address of a string parameter; RPC_ERR_INVALID_ADDRESS_OR_KEY "Invalid
// Quorvelle address" when it is not valid on this network.
CDastrelAddress AddressFromParam(const JSONValue& value);

// Labels the destination in the wallet's address book. A label that cannot
// be written is logged; the command goes on with it in memory.
void SetAddressLabel(const CDestination& dest, const std::string& strLabel);

// The account's balance: what final transactions credit it at nMinDepth or
// deeper, less everything they debit it (sent and fees at any depth), plus its
// accounting entries.
int64_t ComputeAccountBalance(CWalletDB& walletdb, const std::string& strAccount, int nMinDepth);
// The same over a handle of its own on the wallet's file.
int64_t ComputeAccountBalance(const std::string& strAccount, int nMinDepth);

// The account's current receiving address, from its "acc" record; a fresh pool
// key (labelled with the account and stored in the record) when there is none,
// when it has been paid to, or when fForceNew. RPC_ERR_KEYPOOL_EMPTY when the
// pool cannot give one.
CDastrelAddress GetAccountReceiveAddress(const std::string& strAccount, bool fForceNew = false);

JSONValue GetInfoCommand(const JSONArray& params, bool fWantHelp);
