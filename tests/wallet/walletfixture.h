// A fresh data directory ("-datadir") per test for the process-wide wallet
// database environment, which every test leaves closed.
#pragma once

#include "wallet/db.h"
#include "wallet/dbenv.h"

#include "core/streams.h"
#include "core/util/encoding.h"
#include "core/util/options.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace walletfixture {

namespace fs = boost::filesystem;

// A CDB that exposes the raw bytes of its records.
class CRawDB : public CDB {
public:
    using CDB::CDB;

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

// Detaches strFile so that it can be verified, copied or damaged.
inline void Detach(const std::string& strFile) {
    LOCK(walletDbEnv.cs_dbEnv);
    walletDbEnv.CloseDbHandle(strFile);
    walletDbEnv.CheckpointLSN(strFile);
    walletDbEnv.mapFileUseCount.erase(strFile);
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

    fs::path pathData;
};

} // namespace walletfixture
