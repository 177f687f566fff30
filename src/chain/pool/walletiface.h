// What the chain and the network ask of a wallet, and nothing more: the chain
// code never includes a wallet header. The wallet derives from
// CWalletInterface and start-up registers it (chain/pool/walletregistry.h); the
// chain then tells it about transactions and chain switches, the block-tree
// print lets it log its rewards, the staker asks it for coinstakes, and the
// sending loop lets it re-announce its transactions.
//
// A wallet is a key store (the staker hands it to CreateCoinStake as the
// store that signs), so the interface is one too.
//
// Every call takes the wallet's own cs_wallet inside, so callers that hold
// cs_main keep the lock order cs_main, then cs_wallet.
#pragma once

#include "core/keystore.h"
#include "core/sync.h"
#include "core/uint256.h"

#include <cstdint>
#include <map>
#include <vector>

class CBlock;
class CChainLocator;
class CKey;
class CPubKey;
class CTransaction;

class CWalletInterface : public CCryptoKeyStore {
public:
    virtual ~CWalletInterface() = default;

    // The wallet's lock; the chain and network code take it only around
    // mapRequestCount.
    mutable CRecursiveMutex cs_wallet;
    // Peer requests seen per block or transaction hash of the wallet's own.
    // The wallet enters a hash with count 0 (a payment it committed, a block
    // this node mined or staked); the request fan-out only increments
    // existing entries. Guarded by cs_wallet.
    std::map<uint256, int> mapRequestCount;

    // Adds the transaction (with the merkle branch of pblock when given) when
    // it pays to or spends from the wallet, or refreshes a held one when
    // fUpdate is set; otherwise only updates the wallet's spent flags. True
    // when the transaction was added or merged.
    virtual bool AddToWalletIfInvolvingMe(const uint256& hashTx, const CTransaction& tx, const CBlock* pblock,
                                          bool fUpdate, bool fFindBlock) = 0;
    // Emits the wallet's transaction-changed signal: updated when the wallet
    // holds hashTx, deleted when it does not and fDeleted is set.
    virtual void UpdatedTransaction(const uint256& hashTx, bool fDeleted) = 0;
    // Removes the wallet transaction and its record from the wallet file.
    virtual bool EraseFromWallet(const uint256& hashTx) = 0;
    // For a coinstake of the wallet's, marks the outputs it spent as unspent
    // again (its block was disconnected).
    virtual void MarkCoinStakeInputsUnspent(const CTransaction& tx) = 0;
    // The sum of the wallet's own outputs that tx spends. Throws
    // std::runtime_error when the sum leaves the money range.
    virtual int64_t GetDebit(const CTransaction& tx) const = 0;
    // Stores the locator as the wallet file's best-block record.
    virtual void WriteBestBlockLocator(const CChainLocator& locator) = 0;
    // Logs the wallet's share of the block (its coinbase or coinstake) for the
    // block-tree print, ending the line.
    virtual void LogBlockRewards(const CBlock& block) = 0;
    // Relays the wallet's unconfirmed transactions again when it is time;
    // called on every send pass outside the initial block sync.
    virtual void ResendWalletTransactions() = 0;
    // Whether the wallet holds hashTx; when it does, fFromMe tells whether
    // this wallet created and sent it (the only part of the wallet
    // transaction the sending loop reads, so the wallet type stays out of
    // the network code).
    virtual bool FindWalletTx(const uint256& hashTx, bool& fFromMe) const = 0;
    // Under cs_main and cs_wallet, searches the wallet's stakeable coins for a
    // kernel that meets nBits at the times txNew.nTime, txNew.nTime - 1, ...
    // over nSearchInterval seconds. On success txNew becomes a complete,
    // signed coinstake at the kernel's time (blank first output, second output
    // paying to key's public key, value within the stake reward plus nFees)
    // and key is the key that signs the block. False when no kernel passes or
    // the coinstake cannot be built.
    virtual bool CreateCoinStake(const CKeyStore& keystore, uint32_t nBits, int64_t nSearchInterval,
                                 int64_t nFees, CTransaction& txNew, CKey& key) = 0;

    // The key pool as CReserveKey uses it. ReserveKeyFromKeyPool takes a key
    // out of the pool's reach: its pool index and public key, or, when the
    // pool is empty, index -1 and the wallet's default key; false when the
    // wallet has no key at all. A pool record that cannot be read throws
    // std::runtime_error. KeepKey removes the reserved pool key for good;
    // ReturnKey gives it back. Both ignore index -1.
    virtual bool ReserveKeyFromKeyPool(int64_t& nIndex, CPubKey& pubkey) = 0;
    virtual void KeepKey(int64_t nIndex) = 0;
    virtual void ReturnKey(int64_t nIndex) = 0;
};

// The reservation of one key of a wallet's key pool, for a payout whose
// outcome is not known yet (a block being mined): reserved on first use,
// kept when the payout happened, otherwise given back, at the latest when the
// reservation ends. The wallet must outlive it. One reservation is used by
// one thread.
class CReserveKey {
public:
    explicit CReserveKey(CWalletInterface& walletIn) : wallet(walletIn) {}
    ~CReserveKey() { ReturnKey(); }
    CReserveKey(const CReserveKey&) = delete;
    CReserveKey& operator=(const CReserveKey&) = delete;

    // The reserved public key, reserving one first when none is held; false
    // when the wallet has no key to give. When the pool is empty the
    // wallet's default key stands in (with a warning in the log) without
    // being held, so the next call asks the pool again.
    bool GetReservedKey(CPubKey& pubkeyOut);
    // The reserved key stays out of the pool for good; the next use reserves
    // a new one.
    void KeepKey();
    // Gives an unkept key back to the pool.
    void ReturnKey();

private:
    CWalletInterface& wallet;
    bool fReserved = false;
    int64_t nIndex = -1;
    std::vector<unsigned char> vchPubKey;
};
