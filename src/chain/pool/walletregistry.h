// The wallets the chain tells about transactions and blocks. Start-up
// registers the wallet it opens and shutdown removes it; the fan-outs below
// visit every registered wallet in the set's order (by address). The chain
// switch and the block-tree print walk setRegisteredWallets themselves for
// the calls that have no fan-out here.
//
// Adding and removing take cs_setRegisteredWallets. Fan-outs run with
// cs_main held by the caller and read the set without the registry lock:
// registration happens before the worker threads start and after they stop.
#pragma once

#include "chain/pool/walletiface.h"
#include "core/sync.h"
#include "core/uint256.h"

#include <set>

class CBlock;
class CTransaction;

// Not owning; each wallet at most once.
extern std::set<CWalletInterface*> setRegisteredWallets;
extern CRecursiveMutex cs_setRegisteredWallets;

// No effect when the wallet is already registered.
void AddRegisteredWallet(CWalletInterface* pwallet);
// No effect when the wallet is not registered.
void RemoveRegisteredWallet(CWalletInterface* pwallet);

// Hands the transaction to every wallet (AddToWalletIfInvolvingMe without
// looking for the block); the answers are ignored.
void SyncTransactionToWallets(const uint256& hashTx, const CTransaction& tx, const CBlock* pblock,
                              bool fUpdate);
// Every wallet reports the transaction as changed (UpdatedTransaction).
void NotifyWalletsTxUpdated(const uint256& hashTx, bool fDeleted);
// Under each wallet's cs_wallet, counts a peer's request for hash where the
// wallet tracks it.
void CountInventoryRequestInWallets(const uint256& hash);
