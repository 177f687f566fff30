// The wallet: an encrypting key store with the wallet's transactions, key
// pool, passphrase-encrypted master keys, address book, default key, locked
// coins, the order counter of its history, per-hash request counters and two
// change signals.
//
// pwalletMain, the node's wallet on "wallet.dat", is created and loaded by
// start-up and registered with the chain code, which then hands it every
// memory-pool and block transaction; shutdown unregisters and deletes it. A
// wallet without a file is only a scratch target (recovery); it never writes.
//
// cs_wallet (recursive, from CWalletInterface) guards every member below,
// the wallet transactions and their caches. Lock order: cs_main, cs_wallet,
// then the key store's cs_KeyStore, "mempool.cs" and cs_dbEnv.
#pragma once

#include "wallet/walletrecords.h"
#include "wallet/wallettx.h"

#include "chain/walletiface.h"
#include "core/crypter.h"
#include "core/destination.h"
#include "core/key.h"
#include "core/primitives/transaction.h"
#include "core/uint256.h"
#include "core/uisignals.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>

class CAccountEntry;
class CWalletDB;

// Wallet versions used as feature levels.
enum WalletFeatureLevel {
    FEATURE_BASE = 10500,
    FEATURE_WALLETCRYPT = 40000, // encryption; the "addrIncoming" marker from here on
    FEATURE_COMPRPUBKEY = 60000, // compressed public keys
};

// The history in order: a wallet transaction or an accounting entry (exactly
// one of the two set) under its order position.
typedef std::pair<CWalletTx*, CAccountEntry*> TxPair;
typedef std::multimap<int64_t, TxPair> TxItems;

typedef std::map<unsigned int, CMasterKey> MasterKeyMap;

class CWallet : public CWalletInterface {
public:
    // Open only while encryption runs; not owned.
    CWalletDB* pwalletdbEncryption = nullptr;
    int nWalletVersion = FEATURE_BASE;
    // The highest feature level the wallet may be raised to.
    int nWalletMaxVersion = FEATURE_BASE;
    bool fFileBacked = false;
    // The database file; empty without one.
    std::string strWalletFile;
    // Key-pool indices, the oldest first.
    std::set<int64_t> setKeyPool;
    MasterKeyMap mapMasterKeys;
    unsigned int nMasterKeyMaxID = 0;
    // Every wallet transaction under its own hash. Map nodes are stable: a
    // pointer to one stays valid until that entry is erased.
    std::map<uint256, CWalletTx> mapWallet;
    int64_t nOrderPosNext = 0;
    std::map<CDestination, std::string> mapAddressBook;
    // Invalid until set.
    CPubKey vchDefaultKey;
    // Outputs coin selection skips; memory only.
    std::set<COutPoint> setLockedCoins;

    // Handlers run on the emitting thread, in connection order, while it
    // holds cs_wallet; they must not wait for a thread that needs it.
    boost::signals2::signal<void(CWallet* wallet, const CDestination& address, const std::string& label,
                                 bool isMine, ChangeType status)>
        NotifyAddressBookChanged;
    boost::signals2::signal<void(CWallet* wallet, const uint256& hashTx, ChangeType status)>
        NotifyTransactionChanged;

    // Without a file.
    CWallet() = default;
    // On strWalletFileIn; nothing is read or written yet.
    explicit CWallet(const std::string& strWalletFileIn);
    ~CWallet() override = default;

    // Copies the file name out; false without a file.
    bool GetWalletFile(std::string& strWalletFileOut) const;

    // A copy of the wallet transaction, caches included; false (wtxOut
    // untouched) when the wallet does not hold it.
    bool FindWalletTx(const uint256& hashTx, CWalletTx& wtxOut) const;

    // The history of the account ("*": every account) in order: each wallet
    // transaction (in hash order) and the account's accounting entries from
    // the file (in listing order, into acentries) under their positions;
    // equal positions keep that order. The pointers point into mapWallet and
    // acentries. A wallet without a file has no accounting entries. Opening
    // the file and listing throw std::runtime_error. The caller holds
    // cs_wallet while it uses the result.
    TxItems GetOrderedTxItems(std::list<CAccountEntry>& acentries, const std::string& strAccount);

    // Hands out the next order position and stores the one after it
    // ("orderposnext") through pwalletdb, or a handle of its own; a failed
    // write is logged and otherwise ignored. The caller holds cs_wallet.
    int64_t IncOrderPosNext(CWalletDB* pwalletdb = nullptr);

    // CWalletInterface. Calls whose wallet behaviour is still to come find
    // and change nothing.
    bool AddToWalletIfInvolvingMe(const uint256& hashTx, const CTransaction& tx, const CBlock* pblock,
                                  bool fUpdate, bool fFindBlock) override;
    void UpdatedTransaction(const uint256& hashTx, bool fDeleted) override;
    bool EraseFromWallet(const uint256& hashTx) override;
    void MarkCoinStakeInputsUnspent(const CTransaction& tx) override;
    int64_t GetDebit(const CTransaction& tx) const override;
    // Stores the locator as "bestblock"; a file that cannot be opened is
    // logged and otherwise ignored.
    void WriteBestBlockLocator(const CChainLocator& locator) override;
    void LogBlockRewards(const CBlock& block) override;
    void ResendWalletTransactions() override;
    bool FindWalletTx(const uint256& hashTx, bool& fFromMe) const override;
    bool CreateCoinStake(const CKeyStore& keystore, uint32_t nBits, int64_t nSearchInterval, int64_t nFees,
                         CTransaction& txNew, CKey& key) override;
    bool ReserveKeyFromKeyPool(int64_t& nIndex, CPubKey& pubkey) override;
    void KeepKey(int64_t nIndex) override;
    void ReturnKey(int64_t nIndex) override;
};

// The node's wallet; null until start-up creates it.
extern CWallet* pwalletMain;
