// A fresh data directory ("-datadir") per test for the process-wide wallet
// database environment, which every test leaves closed; raw access to a
// file's records, damage to its pages, and wallets and transactions to fill
// files with.
#pragma once

#include "wallet/db.h"
#include "wallet/dbenv.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/wallettx.h"

#include "core/crypter.h"
#include "core/streams.h"
#include "core/util/encoding.h"
#include "core/util/options.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace walletfixture {

namespace fs = boost::filesystem;

// A wallet-file handle that also exposes the raw bytes of its records.
class CRawDB : public CWalletDB {
public:
    using CWalletDB::CWalletDB;

    // Every record as stored, in key order: hex key, hex value.
    std::vector<std::pair<std::string, std::string>> Records() {
        std::vector<std::pair<std::string, std::string>> vRecords;
        const CDbCursor pcursor(GetCursor());
        if (!pcursor) return vRecords;
        while (true) {
            CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION), ssValue(SERIALIZE_DISK, STREAM_VERSION);
            if (ReadAtCursor(pcursor.get(), ssKey, ssValue) != 0) break;
            vRecords.emplace_back(HexEncode(ssKey.begin(), ssKey.end()),
                                  HexEncode(ssValue.begin(), ssValue.end()));
        }
        return vRecords;
    }
    // The value bytes (hex) under the raw key bytes (hex); empty when none.
    std::string ValueHex(const std::string& strKeyHex) {
        for (const auto& record : Records())
            if (record.first == strKeyHex) return record.second;
        return std::string();
    }
    // Stores the bytes as they are.
    bool PutRaw(const std::string& strKeyHex, const std::string& strValueHex) {
        const std::vector<unsigned char> vchKey = DecodeHex(strKeyHex), vchValue = DecodeHex(strValueHex);
        Dbt datKey(const_cast<unsigned char*>(vchKey.data()), static_cast<u_int32_t>(vchKey.size()));
        Dbt datValue(const_cast<unsigned char*>(vchValue.data()), static_cast<u_int32_t>(vchValue.size()));
        return pdbMain && pdbMain->put(pActiveTxn, &datKey, &datValue, 0) == 0;
    }
    bool EraseRaw(const std::string& strKeyHex) {
        const std::vector<unsigned char> vchKey = DecodeHex(strKeyHex);
        Dbt datKey(const_cast<unsigned char*>(vchKey.data()), static_cast<u_int32_t>(vchKey.size()));
        return pdbMain && pdbMain->del(pActiveTxn, &datKey, 0) == 0;
    }
};

// The record type at the start of a stored key (hex); empty when unreadable.
inline std::string RecordType(const std::string& strKeyHex) {
    const std::vector<unsigned char> vch = DecodeHex(strKeyHex);
    CDataStream ss(vch.begin(), vch.end(), SERIALIZE_DISK, STREAM_VERSION);
    std::string strType;
    try {
        ss >> strType;
    } catch (const std::exception&) {
        return std::string();
    }
    return strType;
}

// How many records of the type the file holds.
inline size_t CountRecords(const std::string& strFile, const std::string& strType) {
    CRawDB db(strFile, "r");
    size_t n = 0;
    for (const auto& record : db.Records())
        if (RecordType(record.first) == strType) n++;
    return n;
}

// Overwrites the entry count and free-space offset in the header of the last
// leaf page: the page can no longer be trusted, its neighbours stay sound.
// The environment must be closed: it would go on using its cached pages.
inline void DamageLastLeafPage(const fs::path& path) {
    std::fstream file(path.string(), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.good());
    std::vector<char> vch((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The meta page's page size, little-endian at offset 20.
    const uint32_t nPageSize =
        static_cast<unsigned char>(vch[20]) | static_cast<unsigned char>(vch[21]) << 8 |
        static_cast<unsigned char>(vch[22]) << 16 | static_cast<unsigned char>(vch[23]) << 24;
    ASSERT_GT(nPageSize, 0u);
    size_t nLeaf = 0;
    for (size_t nPage = 1; (nPage + 1) * nPageSize <= vch.size(); nPage++)
        if (vch[nPage * nPageSize + 25] == 5) nLeaf = nPage; // a btree leaf page
    ASSERT_GT(nLeaf, 0u);
    file.clear(); // reading to the end set eof
    file.seekp(static_cast<std::streamoff>(nLeaf * nPageSize + 20));
    file.write("\x5a\x5a\x5a\x5a", 4);
    ASSERT_TRUE(file.good());
}

// A wallet transaction the transaction checks accept, one per n: an input
// from a made-up earlier transaction and one output of 1000 to OP_1.
inline CWalletTx CheckedWalletTx(uint32_t n, unsigned int nTimeReceived = 1400000000) {
    CTransaction tx;
    uint256 hashPrev;
    std::memcpy(hashPrev.begin(), &n, sizeof(n));
    hashPrev.begin()[31] = 0x5a;
    tx.vin.push_back(CTxIn(hashPrev, 0, CScript() << OP_1));
    tx.vout.push_back(CTxOut(1000, CScript() << OP_1));
    tx.nTime = 1400000000;
    CWalletTx wtx(nullptr, tx);
    wtx.nTimeReceived = nTimeReceived;
    return wtx;
}

// A clock that moves one second per reading: the derivation count of a new
// or changed passphrase comes out at its floor, so encryption stays quick.
inline std::function<int64_t()> SteppingClock() {
    auto pnNow = std::make_shared<int64_t>(0);
    return [pnNow] { return *pnNow += 1000; };
}

inline SecretString Passphrase(const char* psz) {
    return SecretString(psz);
}

// Detaches strFile so that it can be verified, copied or damaged.
inline void Detach(const std::string& strFile) {
    LOCK(walletDbEnv.cs_dbEnv);
    walletDbEnv.CloseDbHandle(strFile);
    walletDbEnv.CheckpointLSN(strFile);
    walletDbEnv.mapFileUseCount.erase(strFile);
}

// A wallet on strFile, loaded (the file created when missing), with a clock
// that keeps encryption quick.
inline std::unique_ptr<CWallet> LoadedWallet(const std::string& strFile = "wallet.dat") {
    auto pwallet = std::make_unique<CWallet>(strFile);
    bool fFirstRun = false;
    EXPECT_EQ(LOAD_OK, pwallet->LoadWallet(fFirstRun));
    pwallet->fnClockMillis = SteppingClock();
    return pwallet;
}

typedef std::map<std::string, std::string> RecordMap;

// Every record of the file as stored (hex key -> hex value); the file is
// detached afterwards.
inline RecordMap FileRecords(const std::string& strFile) {
    RecordMap mapRecords;
    {
        CRawDB db(strFile, "r");
        for (const auto& record : db.Records())
            mapRecords.insert(record);
    }
    Detach(strFile);
    return mapRecords;
}

// A wallet big enough for many page splits: its 100 pool keys, a label per
// key and 40 transactions; then every label is changed, so that stale copies
// of the old labels linger on the split pages. Returns the records as they
// now stand, the file detached.
inline RecordMap MakeSplitWallet(const std::string& strFile = "wallet.dat") {
    {
        auto pwallet = LoadedWallet(strFile);
        LOCK(pwallet->cs_wallet);
        EXPECT_TRUE(pwallet->NewKeyPool());
        for (const int64_t nIndex : pwallet->setKeyPool) {
            CKeyPoolEntry keypool;
            CWalletDB(strFile).ReadPool(nIndex, keypool);
            pwallet->SetAddressBookName(keypool.vchPubKey.GetID(), "first label " + std::to_string(nIndex));
        }
        for (uint32_t n = 0; n < 40; n++) {
            CWalletTx wtx = CheckedWalletTx(n);
            wtx.BindWallet(pwallet.get());
            EXPECT_TRUE(CWalletDB(strFile).WriteTx(wtx.GetHash(), wtx));
        }
        for (const auto& entry : std::map<CDestination, std::string>(pwallet->mapAddressBook))
            pwallet->SetAddressBookName(entry.first,
                                        "a much longer second label so the value moves " + entry.second);
    }
    return FileRecords(strFile);
}

class WalletDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        ShutDownEnvironment();
        pathData = fs::temp_directory_path() / fs::unique_path("quorvelle-wallet-%%%%-%%%%-%%%%");
        fs::create_directories(pathData);
        mapOptionValues["-datadir"] = pathData.string();
        ClearDataDirectoryCache();
    }
    void TearDown() override {
        ShutDownEnvironment();
        mapOptionValues.clear();
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        fs::remove_all(pathData, ec);
    }

    // Detaches every file and closes the environment, whatever a test left.
    static void ShutDownEnvironment() {
        walletDbEnv.Flush(true);
        walletDbEnv.Close();
        walletDbEnv.mapFileUseCount.clear();
        walletDbEnv.mapOpenDb.clear();
    }

    static std::unique_ptr<CWallet> LoadedWallet(const std::string& strFile = "wallet.dat") {
        return walletfixture::LoadedWallet(strFile);
    }

    fs::path pathData;
};

} // namespace walletfixture
