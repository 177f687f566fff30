// Rebuilding a damaged wallet file from what the salvage can still read.
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "core/base58.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/time.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cinttypes>
#include <exception>
#include <map>
#include <memory>
#include <vector>

namespace {

// The copy of one record that goes into the new file.
struct CKeptCopy {
    std::vector<unsigned char> vchValue;
    bool fReadable = false;
};

// What the salvager prints in place of a value it could not pair with a key.
bool IsUnpairedMarker(const std::vector<unsigned char>& vchValue) {
    static const char pszMarker[] = "UNKNOWN_DATA";
    return vchValue.size() == sizeof(pszMarker) - 1 &&
           std::equal(vchValue.begin(), vchValue.end(), pszMarker);
}

// Whether the record reader accepts a salvaged pair on its own (a scratch
// wallet per pair, so that copies of one record do not clash), and its type.
// fTypeRead is false when the key does not even start with a type. A label
// counts only for an address of this network: bytes that merely start like a
// "name" key read as a label of no address.
bool JudgeRecord(const CSalvagedRecord& record, std::string& strType, std::string& strErr, bool& fTypeRead) {
    CDataStream ssKey(record.first.begin(), record.first.end(), SERIALIZE_DISK, STREAM_VERSION);
    try {
        CDataStream ssType(record.first.begin(), record.first.end(), SERIALIZE_DISK, STREAM_VERSION);
        ssType >> strType;
        fTypeRead = true;
        if (strType == "name") {
            std::string strAddress;
            ssType >> strAddress;
            if (!CDastrelAddress(strAddress).IsValid()) return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    CDataStream ssValue(record.second.begin(), record.second.end(), SERIALIZE_DISK, STREAM_VERSION);
    CWallet walletScratch;
    CWalletLoadState wss;
    std::string strTypeRead;
    LOCK(walletScratch.cs_wallet);
    return ReadKeyValue(&walletScratch, ssKey, ssValue, wss, strTypeRead, strErr);
}

// Whether a record found only by the aggressive scan may be trusted: the
// scan also reads stale copies and items whose bytes later writes partly
// overwrote, so only records that prove themselves are taken from it. A
// plain key matches its public key and a transaction its hash (the reader
// checks both); an encrypted key needs a public key on the curve; a master
// key is taken only while the file has given none, since a stray one would
// stop every unlock.
bool TrustScannedRecord(const CSalvagedRecord& record, const std::string& strType, bool fMasterKeyKept) {
    if (strType == "key" || strType == "wkey" || strType == "tx") return true;
    if (strType == "mkey") return !fMasterKeyKept;
    if (strType != "ckey") return false;
    CDataStream ssKey(record.first.begin(), record.first.end(), SERIALIZE_DISK, STREAM_VERSION);
    std::string strTypeRead;
    std::vector<unsigned char> vchPubKey;
    ssKey >> strTypeRead >> vchPubKey;
    return ssKey.empty() && CPubKey(vchPubKey).IsValidPoint();
}

// Adds the pairs of one dump to the records to keep. The first copy of a
// record that the reader accepts wins; a refused copy stands only until an
// accepted one turns up. fScanned marks the aggressive dump, from which only
// accepted records that prove themselves are added. In keys-only mode only
// accepted key records are kept.
void AddSalvagedRecords(const std::vector<CSalvagedRecord>& vRecords, bool fScanned, bool fOnlyKeys,
                        std::map<std::vector<unsigned char>, CKeptCopy>& mapKept, bool& fMasterKeyKept) {
    for (const CSalvagedRecord& record : vRecords) {
        if (IsUnpairedMarker(record.second)) continue;
        std::string strType, strErr;
        bool fTypeRead = false;
        const bool fReadable = JudgeRecord(record, strType, strErr, fTypeRead);
        if (!fTypeRead) continue;
        if (fOnlyKeys) {
            if (!IsKeyType(strType)) continue;
            if (!fReadable) {
                DebugLogPrintf("WARNING: CWalletDB::Recover skipping %s: %s\n", strType.c_str(),
                               strErr.c_str());
                continue;
            }
        }
        const auto mi = mapKept.find(record.first);
        if (mi != mapKept.end() && (mi->second.fReadable || !fReadable)) continue;
        if (fScanned && !(fReadable && TrustScannedRecord(record, strType, fMasterKeyKept))) continue;
        CKeptCopy& kept = mapKept[record.first];
        kept.vchValue = record.second;
        kept.fReadable = fReadable;
        if (strType == "mkey") fMasterKeyKept = true;
    }
}

void WipeRecords(std::vector<CSalvagedRecord>& vRecords) {
    for (CSalvagedRecord& record : vRecords) {
        OPENSSL_cleanse(record.first.data(), record.first.size());
        OPENSSL_cleanse(record.second.data(), record.second.size());
    }
}

} // namespace

bool CWalletDB::Recover(CDBEnv& dbenv, const std::string& strFile, bool fOnlyKeys) {
    const std::string strNewFile = FormatString("wallet.%" PRId64 ".bak", GetTimeSeconds());
    if (!dbenv.IsOpen() || dbenv.GetDbEnv()->dbrename(nullptr, strFile.c_str(), nullptr, strNewFile.c_str(),
                                                      DB_AUTO_COMMIT) != 0) {
        DebugLogPrintf("Failed to rename %s to %s\n", strFile.c_str(), strNewFile.c_str());
        return false;
    }
    DebugLogPrintf("Renamed %s to %s\n", strFile.c_str(), strNewFile.c_str());

    // A damaged file gives a salvage error together with what it could read:
    // those records are the point of the recovery.
    std::vector<CSalvagedRecord> vSalvaged;
    dbenv.Salvage(strNewFile, true, vSalvaged);
    if (vSalvaged.empty()) {
        DebugLogPrintf("Salvage(aggressive) found no records in %s.\n", strNewFile.c_str());
        return false;
    }
    DebugLogPrintf("Salvage(aggressive) found %u records\n", static_cast<unsigned int>(vSalvaged.size()));

    // The aggressive dump also holds stale copies of records, and there is
    // no telling the current one among them; the ordinary dump follows the
    // file's structure and has each record as it stands, except on pages it
    // cannot place. So its records come first, and the aggressive dump adds
    // what it lacks.
    std::vector<CSalvagedRecord> vOrdered;
    dbenv.SalvageDump(strNewFile, false, vOrdered);
    std::map<std::vector<unsigned char>, CKeptCopy> mapKept;
    bool fMasterKeyKept = false;
    AddSalvagedRecords(vOrdered, false, fOnlyKeys, mapKept, fMasterKeyKept);
    AddSalvagedRecords(vSalvaged, true, fOnlyKeys, mapKept, fMasterKeyKept);
    WipeRecords(vOrdered);
    WipeRecords(vSalvaged);

    // Owner-only, like the file it replaces.
    auto pdbCopy = std::make_unique<Db>(dbenv.GetDbEnv(), DB_CXX_NO_EXCEPTIONS);
    if (pdbCopy->open(nullptr, strFile.c_str(), "main", DB_BTREE, DB_CREATE, 0600) != 0) {
        DebugLogPrintf("Cannot create database file %s\n", strFile.c_str());
        return false;
    }
    // Without a transaction the records are stored one by one.
    DbTxn* ptxn = dbenv.TxnBegin(DB_TXN_WRITE_NOSYNC);
    bool fSuccess = true;
    for (auto& entry : mapKept) {
        std::vector<unsigned char> vchKey = entry.first;
        Dbt datKey(vchKey.data(), static_cast<u_int32_t>(vchKey.size()));
        Dbt datValue(entry.second.vchValue.data(), static_cast<u_int32_t>(entry.second.vchValue.size()));
        if (pdbCopy->put(ptxn, &datKey, &datValue, DB_NOOVERWRITE) != 0) fSuccess = false;
        OPENSSL_cleanse(vchKey.data(), vchKey.size());
        OPENSSL_cleanse(entry.second.vchValue.data(), entry.second.vchValue.size());
    }
    if (ptxn && ptxn->commit(0) != 0) fSuccess = false;
    if (pdbCopy->close(0) != 0) fSuccess = false;
    pdbCopy.reset();
    if (!fSuccess) DebugLogPrintf("Storing the salvaged records of %s failed\n", strFile.c_str());
    return fSuccess;
}

bool CWalletDB::RecoverAllRecords(CDBEnv& dbenv, const std::string& strFile) {
    return CWalletDB::Recover(dbenv, strFile, false);
}
