// A fresh temporary data directory and clean option maps for each test; the
// log goes to standard output so that a test can read what was logged.
#pragma once

#include "core/util/logging.h"
#include "core/util/options.h"
#include "wallet/dbenv.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

class NodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        pathTemp = boost::filesystem::temp_directory_path() /
                   boost::filesystem::unique_path("quorvelle-node-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(pathTemp);
        SetArgs({});
        logToConsole = true;
    }
    void TearDown() override {
        // A start-up may have opened the wallet's environment in this
        // directory; the next test has another.
        if (walletDbEnv.IsOpen()) walletDbEnv.Flush(true);
        walletDbEnv.Close();
        walletDbEnv.mapFileUseCount.clear();
        walletDbEnv.mapOpenDb.clear();
        logToConsole = false;
        // The headless entry point keeps the log off the file until it
        // holds a data directory.
        logFileAllowed = true;
        mapOptionValues.clear();
        mapOptionMultiValues.clear();
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        boost::filesystem::remove_all(pathTemp, ec);
    }
    // Replaces the command line; the data directory is always the test's own.
    void SetArgs(std::vector<std::string> vArgs) {
        vArgs.insert(vArgs.begin(), {"quorvelled", "-datadir=" + pathTemp.string()});
        std::vector<const char*> argv;
        for (const std::string& str : vArgs)
            argv.push_back(str.c_str());
        ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        ClearDataDirectoryCache();
    }

    boost::filesystem::path pathTemp;
};
