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
// Every key, encrypted key and redeem script that enters the store also goes
// to the file (the three key-store overrides). Receiving and change keys come
// from a pool of pre-generated keys, the oldest first; a key lent to a
// transaction under construction is kept once used, else returned. Private
// keys are plain or, once the wallet is encrypted, held under one random
// master key that is itself stored encrypted under the passphrase.
//
// cs_wallet (recursive, from CWalletInterface) guards every member below,
// the wallet transactions and their caches. Lock order: cs_main, cs_wallet,
// then the key store's cs_KeyStore, "mempool.cs" and cs_dbEnv.
#pragma once

#include "wallet/coincontrol.h"
#include "wallet/coinselect.h"
#include "wallet/walletload.h"
#include "wallet/walletrecords.h"
#include "wallet/wallettx.h"

#include "chain/pool/walletiface.h"
#include "core/crypter.h"
#include "core/destination.h"
#include "core/key.h"
#include "core/primitives/transaction.h"
#include "core/random.h"
#include "core/uint256.h"
#include "core/uisignals.h"
#include "core/util/time.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>

class CBlockIndexNode;
class CWalletDB;

// Wallet versions used as feature levels.
enum WalletFeatureLevel {
    FEATURE_BASE = 10500,
    FEATURE_WALLETCRYPT = 40000, // encryption; the "addrIncoming" marker from here on
    FEATURE_COMPRPUBKEY = 60000, // compressed public keys
    FEATURE_LATEST = 60000,      // where an explicit upgrade beyond the allowed maximum lands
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

    // The clock the passphrase derivation is timed by (milliseconds).
    std::function<int64_t()> fnClockMillis = &GetWallClockMillis;
    // The clock (seconds) and random source of the resend pass.
    std::function<int64_t()> fnResendClock = &GetTimeSeconds;
    std::function<uint64_t(uint64_t)> fnResendRandomBelow = &GetRandomBelow;
    // The handle a running scan writes through; null otherwise. Not owned.
    CWalletDB* pwalletdbScan = nullptr;
    // The random source of coin selection's shuffle and of the change
    // output's position, and whether the subset search starts from the fast
    // generator's fixed seed (repeatable picks).
    std::function<int(int)> fnSelectRandomIntBelow = &GetRandomIntBelow;
    bool fSubsetSeedDeterministic = false;

    // Without a file.
    CWallet() = default;
    // On strWalletFileIn; nothing is read or written yet.
    explicit CWallet(const std::string& strWalletFileIn);
    ~CWallet() override = default;

    // Fills the wallet from its file (opened "cr+", so a missing file is
    // created). fFirstRunRet becomes true when the file holds no valid
    // default key; a wallet without a file returns LOAD_OK and leaves it
    // alone. LOAD_NEED_REWRITE has already rewritten the file without its
    // key pool. A file an encryption left with its "cryptrewrite" mark is
    // rewritten before anything uses it, unless the load found it damaged or
    // too new. Opening the file throws std::runtime_error.
    WalletLoadResult LoadWallet(bool& fFirstRunRet);

    // The key-store operations, which also write the record ("key", "ckey",
    // "cscript"; never replacing one) unless the wallet has no file. In
    // encrypted mode AddKeyPubKey's record is the "ckey" the store's own
    // encryption passes to AddCryptedKey, which writes through
    // pwalletdbEncryption while that is open. False when the store or the
    // write refuses (the in-memory change stays).
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override;
    bool AddCryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& vchCryptedSecret) override;
    bool AddCScript(const CScript& redeemScript) override;
    // Into the store only, for the loader.
    bool LoadCryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& vchCryptedSecret);

    // A new key in the store and the file, compressed once the wallet may
    // reach FEATURE_COMPRPUBKEY. Throws std::runtime_error
    // "CWallet::GenerateNewKey() : AddKey failed".
    CPubKey GenerateNewKey();
    // Raises the feature level (never lowers it; with fExplicit a level above
    // the allowed maximum becomes FEATURE_LATEST) and writes the
    // "addrIncoming" marker (from FEATURE_WALLETCRYPT) and "minversion"
    // (above it) through pwalletdb or a handle of its own. Always true.
    bool SetMinVersion(int nVersion, CWalletDB* pwalletdb = nullptr, bool fExplicit = false);
    // The allowed maximum; false, nothing changed, below the current level.
    bool SetMaxVersion(int nVersion);
    int GetVersion() const;
    // Writes "defaultkey" first; a failed write changes nothing.
    bool SetDefaultKey(const CPubKey& vchPubKey);

    // Replaces the pool by "-keypool" fresh keys numbered from 1 (the old
    // records erased). False, with the pool already emptied, while locked.
    bool NewKeyPool();
    // Fills the pool to "-keypool" + 1 keys, each numbered one above the
    // largest. False while locked. Throws std::runtime_error
    // "TopUpKeyPool() : writing generated key failed".
    bool TopUpKeyPool();
    // Takes the oldest pool key out of the pool (topping up first unless
    // locked): its index and entry, or index -1 when the pool is empty. The
    // index stays out until KeepKey or ReturnKey. Throws std::runtime_error
    // "ReserveKeyFromKeyPool() : read failed" or "... : unknown key in key
    // pool" (the index then stays out).
    void ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPoolEntry& keypool);
    // A receiving key: the oldest pool key, kept. When the pool is empty, the
    // default key with fAllowReuse, else a fresh key outside the pool; false
    // when the wallet is locked.
    bool GetKeyFromPool(CPubKey& vchPubKeyOut, bool fAllowReuse);
    // The creation time of the oldest pool key, or now for an empty pool.
    int64_t GetOldestKeyPoolTime();

    // Sets the label and notifies (CT_NEW or CT_UPDATED); then writes "name".
    // False without a file or when the write fails. The caller holds
    // cs_wallet.
    bool SetAddressBookName(const CDestination& address, const std::string& strName);
    // Removes the label and notifies CT_DELETED; then erases "name". False
    // without a file or when the erase fails. The caller holds cs_wallet.
    bool DelAddressBookName(const CDestination& address);

    // Turns a plain wallet into an encrypted one under a fresh master key and
    // leaves it locked, with a fresh key pool and a compacted file; the
    // database environment is then closed (when no file is in use), so that
    // no plain key stays in its cache or log. The encrypted keys are
    // committed with the file's "cryptrewrite" mark, which the rewrite
    // clears: a file that still carries it is rewritten by the next load.
    // False, nothing changed, when it is already encrypted, or the file's
    // transaction cannot begin or take the master key and the mark. A
    // failure once keys are being encrypted ends the process (the file still
    // holds the plain wallet).
    bool EncryptWallet(const SecretString& strWalletPassphrase);
    // False when plain, already unlocked, or no master key opens with the
    // passphrase.
    bool Unlock(const SecretString& strWalletPassphrase);
    // Re-encrypts the master key under the new passphrase (a freshly timed
    // count) and stores it. False for a wrong old passphrase or a failed
    // write, which sets *pfWriteFailed (when given; false otherwise); a
    // failure leaves the wallet locked, success as it was.
    bool ChangeWalletPassphrase(const SecretString& strOldWalletPassphrase,
                                const SecretString& strNewWalletPassphrase, bool* pfWriteFailed = nullptr);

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

    // Ownership and amounts. Money figures are checked against the money
    // range; a value or running sum outside it throws std::runtime_error
    // naming the operation ("CWallet::GetCredit() : value out of range").
    // The input forms look the spent output up in mapWallet (taking
    // cs_wallet); the debit of an input is not range-checked.
    bool IsMine(const CTxIn& txin) const;
    int64_t GetDebit(const CTxIn& txin) const;
    // The output forms have no threshold.
    bool IsMine(const CTxOut& txout) const;
    int64_t GetCredit(const CTxOut& txout) const;
    // Pays to a destination of ours that has no address-book entry: a
    // payment to one of our labelled addresses is not change.
    bool IsChange(const CTxOut& txout) const;
    int64_t GetChange(const CTxOut& txout) const;
    // Some output of ours worth at least nMinInputValue.
    bool IsMine(const CTransaction& tx) const;
    // Spends something of ours (a debit above 0).
    bool IsFromMe(const CTransaction& tx) const;
    int64_t GetDebit(const CTransaction& tx) const override;
    int64_t GetCredit(const CTransaction& tx) const;
    int64_t GetChange(const CTransaction& tx) const;

    // The balances, each a sum over every wallet transaction under
    // cs_wallet. Depths come from the chain state: callers that need a
    // consistent answer hold cs_main first.
    // Available credit of the trusted transactions.
    int64_t GetBalance() const;
    // Available credit of those not final or not trusted (conflicted ones
    // included).
    int64_t GetUnconfirmedBalance() const;
    // Credit of immature coinbases in the main chain.
    int64_t GetImmatureBalance() const;
    // Credit of immature coinstakes in the main chain.
    int64_t GetStake() const;
    // The unspent value of each of our destinations over the final, trusted,
    // mature transactions that are confirmed (or ours and unconfirmed).
    // Works on copies: no cache of the wallet's is filled.
    std::map<CDestination, int64_t> GetAddressBalances() const;
    // Our destinations that were used together: the inputs of one
    // transaction with its change, merged where groups share a destination.
    // Works on copies. The caller holds cs_wallet.
    std::set<std::set<CDestination>> GetAddressGroupings() const;
    // Drops every transaction's debit, credit, available-credit and change
    // caches (after a new key changed what is ours).
    void MarkDirty();

    // Coin selection. Every listed coin is unspent, ours, not locked and
    // worth at least nMinInputValue. Depths come from the chain state: the
    // callers hold cs_main, then cs_wallet (the listings take cs_wallet
    // themselves).
    //
    // The final, mature, not conflicted transactions' coins (only the
    // trusted ones' with fOnlyConfirmed), restricted to the coin control's
    // selection when it has one; vCoins is cleared first.
    void AvailableCoins(std::vector<CWalletOutput>& vCoins, bool fOnlyConfirmed = true,
                        const CCoinControl* coinControl = nullptr) const;
    // One pick for nTargetValue among the coins of at least nConfMine
    // confirmations (those of transactions spending ours) or nConfTheirs
    // (the others). False when they do not reach the target.
    bool SelectCoinsMinConf(int64_t nTargetValue, int nConfMine, int nConfTheirs,
                            std::vector<CWalletOutput> vCoins, CoinSelection& setCoinsRet,
                            int64_t& nValueRet) const;
    // The pick for a payment stamped nSpendTime: with a coin-control
    // selection every selected coin still spendable (added to nValueRet,
    // which the caller sets), else confirmed coins first, then less
    // confirmed, then (with bSpendZeroConfChange) our own unconfirmed change.
    // A coin whose transaction is stamped later than nSpendTime is never
    // picked: every node refuses a payment stamped before a coin it spends
    // (a payment without a time field, version 1, counts as stamped 0).
    bool SelectCoins(int64_t nTargetValue, uint32_t nSpendTime, CoinSelection& setCoinsRet,
                     int64_t& nValueRet, const CCoinControl* coinControl = nullptr) const;
    // The final coins of transactions at least nConf deep, without trust,
    // maturity or coin-control tests (the staking view).
    void AvailableCoinsMinConf(std::vector<CWalletOutput>& vCoins, int nConf) const;
    // Those coins in listing order until they reach nTargetValue; always true.
    bool SelectCoinsSimple(int64_t nTargetValue, unsigned int nSpendTime, int nMinConf,
                           CoinSelection& setCoinsRet, int64_t& nValueRet) const;
    // Locked coins are skipped by every pick; memory only. The caller holds
    // cs_wallet.
    void LockCoin(const COutPoint& output);
    void UnlockCoin(const COutPoint& output);
    void UnlockAllCoins();
    bool IsLockedCoin(const uint256& hash, unsigned int n) const;
    // Appends the locked coins to vOutpts.
    void ListLockedCoins(std::vector<COutPoint>& vOutpts) const;

    // Payments. CreateTransaction builds wtxNew (constructed by the caller,
    // whose time it keeps) paying vecSend in order, with change at a random
    // position to the coin control's destination or a key reserved in
    // reservekey, signed, with the fee its size and priority call for in
    // nFeeRet (also on failure: the last attempt's). Nothing in the wallet
    // changes; a reserved key stays in reservekey until the caller keeps or
    // returns it. False with a translated reason: "Transaction amounts must
    // be positive", "Insufficient funds", "Signing transaction failed",
    // "Transaction too large", or the staking-only refusal. Takes cs_main,
    // then cs_wallet.
    bool CreateTransaction(const std::vector<std::pair<CScript, int64_t>>& vecSend, CWalletTx& wtxNew,
                           CReserveKey& reservekey, int64_t& nFeeRet, std::string& strFailReason,
                           const CCoinControl* coinControl = nullptr);
    bool CreateTransaction(const CScript& scriptPubKey, int64_t nValue, CWalletTx& wtxNew,
                           CReserveKey& reservekey, int64_t& nFeeRet, std::string& strFailReason,
                           const CCoinControl* coinControl = nullptr);
    // Records a created transaction (keeping the change key and flagging the
    // coins it spends, CT_UPDATED for each), enters it into mapRequestCount,
    // the memory pool and the relay. False only when the pool refuses it;
    // it then stays recorded with its inputs spent.
    bool CommitTransaction(CWalletTx& wtxNew, CReserveKey& reservekey);
    // One payment, created and committed, without coin control: an empty
    // string on success, else the translated message for the user ("ABORTED"
    // when fAskFee is set and the front end refuses the fee).
    std::string SendMoney(const CScript& scriptPubKey, int64_t nValue, CWalletTx& wtxNew,
                          bool fAskFee = false);
    // The same to a destination, after the amount and balance checks.
    std::string SendMoneyToDestination(const CDestination& address, int64_t nValue, CWalletTx& wtxNew,
                                       bool fAskFee = false);

    // Staking. GetTransaction finds a transaction in the memory pool (block
    // hash left alone), at its stored block position (whatever "-txindex"
    // says, as the stake checks look), or with fAllowSlow through the coin
    // view's height; takes cs_main.
    bool GetTransaction(const uint256& hashTx, CTransaction& tx, uint256& hashBlock, bool fAllowSlow) const;
    // The coin-day weight of the coins that may stake (70 deep, the balance
    // above nReserveBalance): their total and the average over the coins
    // that carry any. False when the balance is at or below the reserve or
    // no coin qualifies. Takes cs_main, then cs_wallet.
    bool GetStakeWeight(const CKeyStore& keystore, uint64_t& nAverageWeight, uint64_t& nTotalWeight) const;

    // Adds a transaction that pays us at least nMinInputValue in one output
    // or spends from us, or merges what a held one lacks (block position,
    // fFromMe, spent flags): receive time, history position and display time
    // for a new one, its record written, the outputs of ours it spends
    // flagged, NotifyTransactionChanged (CT_NEW, else CT_UPDATED, also when
    // nothing changed) and the "-walletnotify" and, for a coinstake,
    // "-stakenotify" commands on detached threads. False when the record
    // cannot be written: the transaction then stays in memory without the
    // steps after the write.
    bool AddToWallet(const CWalletTx& wtxIn);
    // Flags the outputs of ours that tx spends, rewriting each changed
    // record and notifying CT_UPDATED for it.
    void WalletUpdateSpent(const CTransaction& tx);

    // Reads the main chain from pindexStart (null: nothing) to the tip and
    // hands every transaction to AddToWalletIfInvolvingMe; the number added
    // or merged. The whole scan writes through one handle, so the file is
    // checkpointed once at its end; a crash mid-scan only loses what the next
    // start rescans.
    int ScanForWalletTransactions(CBlockIndexNode* pindexStart, bool fUpdate);
    // Flags outputs of ours that the tip's coins no longer hold (spent by a
    // copy of this wallet elsewhere), rescanning from the genesis block
    // while that finds new transactions, and offers the unconfirmed
    // transactions (not coinbases or coinstakes) to the memory pool again.
    // The caller holds cs_main.
    void ReacceptWalletTransactions();

    // CWalletInterface. The chain hands over block transactions with the
    // block; the fifth argument of AddToWalletIfInvolvingMe is never set and
    // is ignored.
    bool AddToWalletIfInvolvingMe(const uint256& hashTx, const CTransaction& tx, const CBlock* pblock,
                                  bool fUpdate, bool fFindBlock) override;
    void UpdatedTransaction(const uint256& hashTx, bool fDeleted) override;
    // Forgets the transaction and erases its record; false, nothing erased,
    // without a file. No notification.
    bool EraseFromWallet(const uint256& hashTx) override;
    // For a coinstake of ours: the outputs of ours it spent are unspent
    // again. No notification.
    void MarkCoinStakeInputsUnspent(const CTransaction& tx) override;
    // Stores the locator as "bestblock"; a file that cannot be opened is
    // logged and otherwise ignored.
    void WriteBestBlockLocator(const CChainLocator& locator) override;
    void LogBlockRewards(const CBlock& block) override;
    // At most once per random interval of up to 30 minutes, and only when
    // the tip changed since the last pass: relays again every unconfirmed
    // transaction received more than 5 minutes before the tip changed,
    // oldest first. The first call only schedules.
    void ResendWalletTransactions() override;
    bool FindWalletTx(const uint256& hashTx, bool& fFromMe) const override;
    // The search tries each coin 70 deep at txNew.nTime, txNew.nTime - 1, ...
    // over min(nSearchInterval, 60) seconds, without holding cs_main while it
    // hashes, and gives up (false) when the tip changes, also once a kernel
    // is found; the coinstake may combine further coins of the kernel's
    // script (up to 100 inputs) or split a large young kernel in two, and
    // always pays the kernel's public key directly (also for a
    // pay-to-key-hash kernel).
    bool CreateCoinStake(const CKeyStore& keystore, uint32_t nBits, int64_t nSearchInterval, int64_t nFees,
                         CTransaction& txNew, CKey& key) override;
    // The pool key, else index -1 with the default key, else false. Throws
    // as the entry form does.
    bool ReserveKeyFromKeyPool(int64_t& nIndex, CPubKey& pubkey) override;
    // Erases the pool record of the used key.
    void KeepKey(int64_t nIndex) override;
    // Puts the index back into the pool; its record was never erased.
    void ReturnKey(int64_t nIndex) override;

private:
    // Output i is unspent, ours, not locked and at least nMinInputValue.
    bool IsSpendableOutput(const CWalletTx& wtx, unsigned int i) const;
    // The count that 100 ms of deriving from the passphrase with the
    // record's salt allow, timed by fnClockMillis from nFirstRounds.
    uint32_t CalibrateDeriveIterations(const SecretString& strPassphrase, const CMasterKey& kMasterKey,
                                       uint32_t nFirstRounds) const;
    // A pool entry for a fresh key, made now.
    CKeyPoolEntry NewKeyPoolEntry();
    // After an encryption: the file rewritten and the environment closed, so
    // that no erased plain key stays in the file, the cache or the log; then
    // the "cryptrewrite" mark erased. False, the mark kept, when the rewrite
    // fails or another file in use keeps the environment open.
    bool RewriteAfterEncryption();

    // The history the display-time rule walks from the top: every wallet
    // transaction and the accounting entries of the account "" by position
    // (at equal positions transactions first, in hash order, then entries
    // in listing order), the order GetOrderedTxItems gives. Kept up to date
    // by AddToWallet and EraseFromWallet; rebuilt from mapWallet and the
    // file when a position was handed out elsewhere or mapWallet changed
    // behind its back (the loader).
    typedef std::tuple<int64_t, int, uint256, uint64_t> HistoryKey;
    std::map<HistoryKey, TxPair> mapHistory;
    std::list<CAccountEntry> listHistoryEntries;
    bool fHistoryBuilt = false;
    size_t nHistoryTx = 0;
    int64_t nHistoryOrderPosNext = 0;

    static HistoryKey HistoryKeyOf(const CWalletTx& wtx);
    bool IsHistoryCurrent() const;
    // The index, rebuilt first unless current. Listing the entries throws as
    // GetOrderedTxItems does.
    const std::map<HistoryKey, TxPair>& OrderedHistory();
    // A transaction that just got the position nOrderPosNext - 1: into the
    // index when that was current before, else the index goes stale.
    void AddToHistory(CWalletTx& wtx, bool fWasCurrent);
    void EraseFromHistory(const CWalletTx& wtx);
    // nTimeSmart of a new transaction of a known block at nBlockTime.
    void SetSmartTime(CWalletTx& wtx, int64_t nBlockTime);
};

// The node's wallet; null until start-up creates it.
extern CWallet* pwalletMain;

// The resend pass's schedule (seconds), shared by every wallet: the earliest
// next attempt and the last pass that relayed; 0 at start.
extern std::atomic<int64_t> nNextResendTime;
extern std::atomic<int64_t> nLastResendTime;
