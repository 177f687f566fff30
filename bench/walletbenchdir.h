// A fresh data directory for a benchmark's wallet files, removed with the
// object once the database environment has let go of them.
#pragma once

#include "wallet/dbenv.h"

#include "core/util/options.h"

#include <boost/filesystem.hpp>

class CWalletBenchDir {
public:
    explicit CWalletBenchDir(const char* pszPattern)
        : path(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path(pszPattern)) {
        boost::filesystem::create_directories(path);
        mapOptionValues["-datadir"] = path.string();
        ClearDataDirectoryCache();
    }
    ~CWalletBenchDir() {
        walletDbEnv.Flush(true);
        mapOptionValues.erase("-datadir");
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
    }
    CWalletBenchDir(const CWalletBenchDir&) = delete;
    CWalletBenchDir& operator=(const CWalletBenchDir&) = delete;

    const boost::filesystem::path path;
};
