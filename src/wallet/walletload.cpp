// Loading "wallet.dat": the record reader, the scan of the whole file with
// its upgrades, and the history positions given to old records.
#include "wallet/walletload.h"

#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/wallettx.h"

#include "chain/rules/txcheck.h"
#include "core/base58.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/version.h"

#include <boost/thread/exceptions.hpp>

#include <algorithm>
#include <exception>
#include <list>
#include <utility>

namespace {

// The range of fTimeReceivedIsTxTime that marks a transaction record of the
// older layout, whose value ends with the sending account.
constexpr unsigned int OLD_TX_LAYOUT_FIRST = 31404;
constexpr unsigned int OLD_TX_LAYOUT_LAST = 31703;

// Reads one "tx" record into mapWallet. The transaction must pass its checks and hash to the
// record's key before anything is stored, so a damaged record leaves the map as it was.
bool ReadTxRecord(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletLoadState& wss,
                  std::string& strErr) {
    uint256 hash;
    ssKey >> hash;
    CWalletTx wtx;
    ssValue >> wtx;
    CValidationResult state;
    if (!(CheckTransaction(wtx, state) && state.IsValid() && wtx.GetHash() == hash)) return false;
    wtx.BindWallet(pwallet);

    if (wtx.fTimeReceivedIsTxTime >= OLD_TX_LAYOUT_FIRST && wtx.fTimeReceivedIsTxTime <= OLD_TX_LAYOUT_LAST) {
        // Nothing left after the transaction means the trailing account part is missing, so the
        // marker is simply reset.
        if (ssValue.empty()) {
            strErr = FormatString("LoadWallet() repairing tx ver=%d %s",
                                  static_cast<int>(wtx.fTimeReceivedIsTxTime), hash.ToHex().c_str());
            wtx.fTimeReceivedIsTxTime = 0;
        } else {
            // The older layout's tail is read in order: one byte with the real flag value, one
            // byte that is dropped, then the account name.
            signed char fTmp = 0, fUnused = 0;
            ssValue >> fTmp >> fUnused >> wtx.strFromAccount;
            strErr = FormatString("LoadWallet() upgrading tx ver=%d %d '%s' %s",
                                  static_cast<int>(wtx.fTimeReceivedIsTxTime), static_cast<int>(fTmp),
                                  wtx.strFromAccount.c_str(), hash.ToHex().c_str());
            wtx.fTimeReceivedIsTxTime = static_cast<unsigned int>(static_cast<int>(fTmp));
        }
        // Only noted here. LoadWallet rewrites these records after the scan, and only when the
        // whole file was read without an error.
        wss.vTxToUpgrade.push_back(hash);
    }
    // -1 stands for no position given yet. A single such record is enough to have the entire
    // history reordered after the scan.
    if (wtx.nOrderPos == -1) wss.fSomeUnordered = true;
    pwallet->mapWallet[hash] = wtx;
    return true;
}

// Loads an unencrypted key from either record form: "key" holds the private key directly, "wkey"
// wraps it in a CWalletKey. The public key in the record's key serves to check the private key in
// its value.
bool ReadPlainKeyRecord(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue,
                        const std::string& strType, std::string& strErr) {
    CPubKey vchPubKey;
    ssKey >> vchPubKey;
    if (!vchPubKey.IsValid()) {
        strErr = "Error reading wallet database: CPubKey corrupt";
        return false;
    }
    CPrivKey vchPrivKey;
    if (strType == "key") {
        ssValue >> vchPrivKey;
    } else {
        CWalletKey wkey;
        ssValue >> wkey;
        vchPrivKey = wkey.vchPrivKey;
    }
    CKey key;
    // The compressed form is taken from the stored public key. One private key has a compressed
    // and an uncompressed public key, and the wrong choice would make the comparison below fail on
    // a good record.
    if (!key.SetFromPrivKey(vchPrivKey, vchPubKey.IsCompressed())) {
        strErr = "Error reading wallet database: CPrivKey corrupt";
        return false;
    }
    if (key.GetPubKey() != vchPubKey) {
        strErr = "Error reading wallet database: CPrivKey pubkey inconsistency";
        return false;
    }
    // Into the store only: the wallet's own add would write the record again.
    if (!pwallet->CCryptoKeyStore::AddKeyPubKey(key, vchPubKey)) {
        strErr = "Error reading wallet database: LoadKey failed";
        return false;
    }
    return true;
}

// Sorts one record by its type into the wallet or the load state. False means a damaged or refused
// record; a type without a branch here counts as read.
bool ReadRecord(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletLoadState& wss,
                const std::string& strType, std::string& strErr) {
    if (strType == "name") {
        std::string strAddress;
        ssKey >> strAddress;
        ssValue >> pwallet->mapAddressBook[CDastrelAddress(strAddress).Get()];
    } else if (strType == "tx") {
        return ReadTxRecord(pwallet, ssKey, ssValue, wss, strErr);
    } else if (strType == "acentry") {
        std::string strAccount;
        uint64_t nNumber = 0;
        ssKey >> strAccount >> nNumber;
        // Keeps the highest number seen, whatever order the records come in: 3, 7, 5 leaves 7.
        if (nNumber > nAccountingEntryCounter) nAccountingEntryCounter = nNumber;
        // Once something without a position has been found the reordering is certain, so further
        // entries needn't be decoded.
        if (!wss.fSomeUnordered) {
            CAccountEntry acentry;
            ssValue >> acentry;
            if (acentry.nOrderPos == -1) wss.fSomeUnordered = true;
        }
    } else if (strType == "key" || strType == "wkey") {
        return ReadPlainKeyRecord(pwallet, ssKey, ssValue, strType, strErr);
    } else if (strType == "mkey") {
        uint32_t nID = 0;
        ssKey >> nID;
        CMasterKey kMasterKey;
        ssValue >> kMasterKey;
        // A second master key under the same ID is refused, because storing it would replace the
        // first and keys encrypted under that one would be lost.
        if (pwallet->mapMasterKeys.count(nID) != 0) {
            strErr = FormatString("Error reading wallet database: duplicate CMasterKey id %u", nID);
            return false;
        }
        pwallet->mapMasterKeys[nID] = kMasterKey;
        // Follows the highest ID in use, so that a new master key can be given one that is free.
        if (pwallet->nMasterKeyMaxID < nID) pwallet->nMasterKeyMaxID = nID;
    } else if (strType == "ckey") {
        std::vector<unsigned char> vchPubKey, vchCryptedSecret;
        ssKey >> vchPubKey;
        ssValue >> vchCryptedSecret;
        if (!pwallet->LoadCryptedKey(CPubKey(vchPubKey), vchCryptedSecret)) {
            strErr = "Error reading wallet database: LoadCryptedKey failed";
            return false;
        }
        wss.fHasCryptedKeys = true;
    } else if (strType == "defaultkey") {
        ssValue >> pwallet->vchDefaultKey;
    } else if (strType == "pool") {
        int64_t nIndex = 0;
        ssKey >> nIndex;
        // Only the index is kept. The entry with its public key and time stays in the file until
        // ReserveKeyFromKeyPool reads it.
        pwallet->setKeyPool.insert(nIndex);
    } else if (strType == "version") {
        int32_t nVersion = 0;
        ssValue >> nVersion;
        // A stored 10300 is taken as 300 and other numbers stand as they are. LoadWallet uses the
        // result for its rewrite and upgrade decisions.
        wss.nFileVersion = nVersion == 10300 ? 300 : nVersion;
    } else if (strType == "cscript") {
        uint160 hash;
        ssKey >> hash;
        CScript script;
        ssValue >> script;
        // The base class is called for the same reason as with plain keys: the wallet's own
        // AddCScript would write the record back during the scan.
        if (!pwallet->CBasicKeyStore::AddCScript(script)) {
            strErr = "Error reading wallet database: LoadCScript failed";
            return false;
        }
    } else if (strType == "orderposnext") {
        int64_t nOrderPosNext = 0;
        ssValue >> nOrderPosNext;
        pwallet->nOrderPosNext = nOrderPosNext;
    }
    // Everything else ("acc", "minversion", "bestblock", "setting",
    // "cryptrewrite", which CWallet::LoadWallet looks at, types this version
    // does not know) is left in the file unread.
    return true;
}

} // namespace

// The types whose loss may mean lost coins. LoadWallet calls the wallet corrupt when one of them
// can't be read, while a failure in another type, "pool" or "defaultkey" included, is noncritical.
bool IsKeyType(const std::string& strType) {
    return strType == "key" || strType == "wkey" || strType == "mkey" || strType == "ckey";
}

// Turns a stream that ends too early, or another standard exception, into false. strType is filled
// before the rest is read, so the caller still knows which kind of record failed; if the type
// itself can't be read it is no key type. strErr may also carry a message on success, as for an
// upgraded transaction.
bool ReadKeyValue(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletLoadState& wss,
                  std::string& strType, std::string& strErr) {
    try {
        ssKey >> strType;
        return ReadRecord(pwallet, ssKey, ssValue, wss, strType, strErr);
    } catch (const std::exception&) {
        return false;
    }
}

// Scans every record once, then decides on writes. The order matters: version check, scan, damage
// verdict, transaction upgrades, rewrite request, version stamp, reordering. An early return skips
// the steps after it.
WalletLoadResult CWalletDB::LoadWallet(CWallet* pwallet) {
    pwallet->vchDefaultKey = CPubKey();
    CWalletLoadState wss;
    bool fNoncritErrors = false;
    WalletLoadResult result = LOAD_OK;

    try {
        LOCK(pwallet->cs_wallet);
        int32_t nMinVersion = 0;
        // Looked up by name ahead of the scan, so a file that needs a newer program is turned down
        // before its keys and transactions are loaded.
        if (Read(std::string("minversion"), nMinVersion)) {
            if (nMinVersion > CLIENT_VERSION) return LOAD_TOO_NEW;
            pwallet->nWalletVersion = nMinVersion;
            if (pwallet->nWalletMaxVersion < nMinVersion) pwallet->nWalletMaxVersion = nMinVersion;
        }

        const CDbCursor pcursor(GetCursor());
        if (!pcursor) {
            DebugLogPrintf("Error getting wallet database cursor\n");
            return LOAD_CORRUPT;
        }
        while (true) {
            CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION), ssValue(SERIALIZE_DISK, STREAM_VERSION);
            const int ret = ReadAtCursor(pcursor.get(), ssKey, ssValue);
            if (ret == DB_NOTFOUND) break;
            if (ret != 0) {
                DebugLogPrintf("Error reading next record from wallet database\n");
                return LOAD_CORRUPT;
            }
            std::string strType, strErr;
            if (!ReadKeyValue(pwallet, ssKey, ssValue, wss, strType, strErr)) {
                // The scan goes on after a bad record of either kind, so that the readable keys
                // behind it are still loaded.
                if (IsKeyType(strType)) {
                    result = LOAD_CORRUPT;
                } else {
                    fNoncritErrors = true;
                    // A lost transaction is found again in the chain.
                    if (strType == "tx") SetBoolOptionIfUnset("-rescan", true);
                }
            }
            if (!strErr.empty()) DebugLogPrintf("%s\n", strErr.c_str());
        }
    } catch (const boost::thread_interrupted&) {
        // An interruption isn't a std::exception, so it passes through ReadKeyValue to here.
        // Without this handler the catch-all below would report a shutdown as a corrupt file.
        throw;
    } catch (...) {
        result = LOAD_CORRUPT;
    }

    // A noncritical error must not cover up a corrupt result already set.
    if (fNoncritErrors && result == LOAD_OK) result = LOAD_NONCRITICAL_ERROR;
    // A damaged file gets no write at all.
    if (result != LOAD_OK) return result;

    DebugLogPrintf("nFileVersion = %d\n", wss.nFileVersion);
    for (const uint256& hash : wss.vTxToUpgrade)
        WriteTx(hash, pwallet->mapWallet[hash]);

    if (wss.fHasCryptedKeys && (wss.nFileVersion == 40000 || wss.nFileVersion == 50000))
        return LOAD_NEED_REWRITE;
    // Comes after the rewrite request above, so a file that needs rewriting still has its old
    // version number when the caller gets it.
    if (wss.nFileVersion < CLIENT_VERSION) WriteVersion(CLIENT_VERSION);
    if (wss.fSomeUnordered) return ReorderTransactions(pwallet);
    return LOAD_OK;
}

// Gives positions to items that have none and moves the others up to make room. With A (time 10,
// position -1), B (time 20, position 0) and C (time 30, position 1), A gets 0, B moves to 1, C to
// 2, and the next free position is 3.
WalletLoadResult CWalletDB::ReorderTransactions(CWallet* pwallet) {
    LOCK(pwallet->cs_wallet);
    // Old history by time; a multimap keeps equal times in insertion order.
    typedef std::multimap<int64_t, TxPair> TxByTime;
    TxByTime txByTime;
    for (auto& entry : pwallet->mapWallet) {
        CWalletTx* pwtx = &entry.second;
        txByTime.insert(std::make_pair(static_cast<int64_t>(pwtx->nTimeReceived), TxPair(pwtx, nullptr)));
    }
    // txByTime points into this list, so the list has to outlive it and mustn't lose elements
    // during the walk.
    std::list<CAccountEntry> acentries;
    ListAccountCreditDebit("", acentries);
    for (CAccountEntry& entry : acentries)
        txByTime.insert(std::make_pair(entry.nTime, TxPair(nullptr, &entry)));

    int64_t& nOrderPosNext = pwallet->nOrderPosNext;
    nOrderPosNext = 0;
    std::vector<int64_t> nOrderPosOffsets;
    for (auto& item : txByTime) {
        CWalletTx* const pwtx = item.second.first;
        CAccountEntry* const pacentry = item.second.second;
        // A reference into the transaction or the entry itself, so the changes below reach the
        // object that is then written.
        int64_t& nOrderPos = pwtx ? pwtx->nOrderPos : pacentry->nOrderPos;

        if (nOrderPos == -1) {
            nOrderPos = nOrderPosNext++;
            // Remembers where a position was inserted. Each later item is moved up by the number
            // of insertions at or below its old position.
            nOrderPosOffsets.push_back(nOrderPos);
            // A transaction keeps its new position in memory until its record
            // is next written.
            if (pacentry && !WriteAccountingEntry(pacentry->nEntryNumber, *pacentry)) return LOAD_FAIL;
            continue;
        }
        const int64_t nOrderPosOff = static_cast<int64_t>(
            std::count_if(nOrderPosOffsets.begin(), nOrderPosOffsets.end(),
                          [nOrderPos](int64_t nOffsetStart) { return nOrderPos >= nOffsetStart; }));
        nOrderPos += nOrderPosOff;
        nOrderPosNext = std::max(nOrderPosNext, nOrderPos + 1);
        // An item that didn't move already has the right position in the file.
        if (nOrderPosOff == 0) continue;
        if (pwtx) {
            if (!WriteTx(pwtx->GetHash(), *pwtx)) return LOAD_FAIL;
        } else if (!WriteAccountingEntry(pacentry->nEntryNumber, *pacentry)) {
            return LOAD_FAIL;
        }
    }
    return LOAD_OK;
}

// Loads the file, carries out the rewrites it calls for and reports whether the wallet is new. A
// wallet without a file returns at once and leaves fFirstRunRet untouched.
WalletLoadResult CWallet::LoadWallet(bool& fFirstRunRet) {
    if (!fFileBacked) return LOAD_OK;
    fFirstRunRet = false;
    WalletLoadResult nLoadWalletRet;
    bool fRewriteOwed = false;
    {
        // The block closes this handle before the rewrites below work on the same file.
        CWalletDB walletdb(strWalletFile, "cr+");
        nLoadWalletRet = walletdb.LoadWallet(this);
        fRewriteOwed = walletdb.HasCryptRewriteMark();
    }
    if (nLoadWalletRet == LOAD_NEED_REWRITE) {
        // The serialized type "pool": its length byte, then the text.
        if (CDB::Rewrite(strWalletFile, "\x04pool")) {
            LOCK(cs_wallet);
            // Emptied only when the rewrite succeeded, so that the set in memory doesn't name pool
            // records the new file lacks.
            setKeyPool.clear();
        }
    }
    // An encryption that ended before its rewrite left plain keys in the
    // file's free space and the log. A damaged file, or one of a newer
    // version, is left as it is.
    if (fRewriteOwed && nLoadWalletRet != LOAD_CORRUPT && nLoadWalletRet != LOAD_TOO_NEW)
        RewriteAfterEncryption();
    // LOAD_NEED_REWRITE is passed on even when the rewrite above went well, so the caller has to
    // handle it; fFirstRunRet is then false.
    if (nLoadWalletRet != LOAD_OK) return nLoadWalletRet;
    // A wallet that loaded without a valid default key counts as new.
    fFirstRunRet = !vchDefaultKey.IsValid();
    return LOAD_OK;
}
