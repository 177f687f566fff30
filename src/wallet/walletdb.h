// The records of the wallet file and their accessors.
//
// A record's key is its type as a serialized string followed by the key
// fields; its value is the serialized object:
//
//   "name"         address text                 label
//   "tx"           transaction hash             CWalletTx
//   "acentry"      account, entry number        CAccountEntry
//   "acc"          account                      CAccountRecord
//   "key"          public key                   DER private key
//   "wkey"         public key                   CWalletKey (read and erased only)
//   "mkey"         master key id (uint32)       CMasterKey
//   "ckey"         public key                   encrypted secret
//   "defaultkey"   -                            public key
//   "pool"         pool index (int64)           CKeyPoolEntry
//   "version"      -                            int32 client version
//   "minversion"   -                            int32 wallet feature level
//   "cscript"      script id (20 bytes)         redeem script
//   "orderposnext" -                            int64
//   "bestblock"    -                            CChainLocator
//   "setting"      setting name                 bool, int32, CPeerAddress, CService,
//                                               or for "addrIncoming" the version field alone
//   "cryptrewrite" -                            bool (true): encrypted, but the file
//                                               not yet rewritten since
//
// Most writes count in nWalletDBUpdateCount, which the flush thread watches.
// Reads and writes give false on failure (a non-replacing write also when the
// record exists).
#pragma once

#include "wallet/db.h"
#include "wallet/walletload.h"
#include "wallet/walletrecords.h"

#include "core/crypter.h"
#include "core/destination.h"
#include "core/key.h"
#include "core/netaddress.h"
#include "core/protocol.h"
#include "core/script/script.h"
#include "core/uint256.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

class CChainLocator;
class CWallet;
class CWalletTx;

// Grows with every counted write or erase, on whatever thread.
extern std::atomic<unsigned int> nWalletDBUpdateCount;
// The number of the last accounting entry written (or, after loading, the
// highest found in the file). Written under cs_wallet.
extern uint64_t nAccountingEntryCounter;

class CWalletDB : public CDB {
public:
    explicit CWalletDB(const std::string& strFilename, const char* pszMode = "r+")
        : CDB(strFilename, pszMode) {}

    bool WriteName(const std::string& strAddress, const std::string& strName);
    bool EraseName(const std::string& strAddress);

    bool WriteTx(const uint256& hash, const CWalletTx& wtx);
    bool EraseTx(const uint256& hash);

    // Never replaces a "key" record.
    bool WriteKey(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey);
    // Never replaces a "ckey" record; once written, and when
    // fEraseUnencryptedKey, erases the "key" and "wkey" records of the key.
    bool WriteCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret,
                         bool fEraseUnencryptedKey = true);
    bool WriteMasterKey(unsigned int nID, const CMasterKey& kMasterKey);
    // Never replaces a "cscript" record.
    bool WriteCScript(const uint160& hash, const CScript& redeemScript);
    bool WriteDefaultKey(const CPubKey& vchPubKey);
    // Whether the file holds a "key" or "ckey" record of the public key, or
    // the "cscript" record of the script id.
    bool HaveKeyRecord(const CPubKey& vchPubKey);
    bool HaveCScriptRecord(const uint160& hash);

    bool ReadPool(int64_t nPool, CKeyPoolEntry& keypool);
    bool WritePool(int64_t nPool, const CKeyPoolEntry& keypool);
    bool ErasePool(int64_t nPool);

    bool WriteOrderPosNext(int64_t nOrderPosNext);
    bool WriteBestBlock(const CChainLocator& locator);
    // Not counted.
    bool WriteMinVersion(int nVersion);

    // The mark of an encryption whose erased plain keys may still lie in the
    // file's free space and in the environment's log: written with the
    // encrypted keys, erased once the file was rewritten. A reader that does
    // not know the record skips it.
    bool WriteCryptRewriteMark();
    bool HasCryptRewriteMark();
    bool EraseCryptRewriteMark();

    // Not counted.
    bool WriteAccount(const std::string& strAccount, const CAccountRecord& account);
    // A missing or unreadable record leaves account's key invalid.
    bool ReadAccount(const std::string& strAccount, CAccountRecord& account);

    // Under the next accounting entry number (nAccountingEntryCounter + 1),
    // or under nAccEntryNum. Not counted. Refuses (false, logged) a comment
    // holding a zero byte: its stored form could never be read back.
    bool WriteAccountingEntry(const CAccountEntry& acentry);
    bool WriteAccountingEntry(uint64_t nAccEntryNum, const CAccountEntry& acentry);
    // Appends the entries of strAccount, or of every account for "*", in key
    // order (by account, then by the entry number's little-endian bytes), with
    // strAccount and nEntryNumber filled. Throws std::runtime_error
    // "CWalletDB::ListAccountCreditDebit() : cannot create DB cursor" or
    // "... : error scanning DB".
    void ListAccountCreditDebit(const std::string& strAccount, std::list<CAccountEntry>& acentries);
    // The sum of the account's entries.
    int64_t GetAccountCreditDebit(const std::string& strAccount);

    template <typename T> bool WriteSetting(const std::string& strName, const T& value) {
        ++nWalletDBUpdateCount;
        return Write(std::make_pair(std::string("setting"), strName), value);
    }
    bool ReadSettingBool(const std::string& strName, bool& fValue);
    bool ReadSettingInt(const std::string& strName, int32_t& nValue);
    bool ReadSettingAddress(const std::string& strName, CPeerAddress& addr);
    bool ReadSettingService(const std::string& strName, CService& addr);
    bool EraseSetting(const std::string& strName);
    // The marker "setting" record "addrIncoming": the version field alone.
    bool WriteAddrIncomingMarker();

    // Reads every record into the wallet under its cs_wallet. Only a load
    // that found no fault writes anything: the upgraded transactions, then
    // "version" and the history positions. Thread interruptions pass;
    // any other exception is LOAD_CORRUPT.
    WalletLoadResult LoadWallet(CWallet* pwallet);
    // Gives every transaction and every entry of the account "" a history
    // position, keeping the order of those that have one; records whose
    // position changed are written back. LOAD_OK or LOAD_FAIL.
    WalletLoadResult ReorderTransactions(CWallet* pwallet);

    // Rebuilds a damaged file: moves it aside as "wallet.<seconds>.bak" and
    // fills a new one from what the aggressive salvage can read of it (every
    // record, or with fOnlyKeys the key records the reader accepts), one
    // copy per record. True when the salvage found records and all were
    // stored. The file must be detached.
    static bool Recover(CDBEnv& dbenv, const std::string& strFile, bool fOnlyKeys);
    // Recover keeping every record: the form handed to CDBEnv::Verify.
    static bool RecoverAllRecords(CDBEnv& dbenv, const std::string& strFile);
};
