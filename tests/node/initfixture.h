// Start-up as the headless front end runs it, with every message box it
// shows recorded (and answered "no").
#pragma once

#include "node/init.h"
#include "node/shutdown.h"

#include "core/uisignals.h"
#include "nodefixture.h"

#include <boost/signals2/connection.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Records every message box start-up shows and answers "no".
class InitTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        connection = uiSignalHub.ShowMessageBox.connect(
            [this](const std::string& strMessage, const std::string&, unsigned int nStyle) {
                vMessages.emplace_back(strMessage, nStyle);
                return false;
            });
    }
    void TearDown() override {
        connection.disconnect();
        NodeTest::TearDown();
    }
    // Runs start-up with the arguments as the headless front end would,
    // stopping the threads it started; the log is kept apart from the
    // test's output.
    bool RunInit(std::vector<std::string> vArgs) {
        vArgs.push_back("-par=1");
        vArgs.push_back("-printtoconsole");
        SetArgs(vArgs);
        vMessages.clear();
        boost::thread_group threadGroup;
        ::testing::internal::CaptureStdout();
        const bool fResult = InitApplication(threadGroup);
        threadGroup.interrupt_all();
        threadGroup.join_all();
        strLog = ::testing::internal::GetCapturedStdout();
        return fResult;
    }

    // Shutdown after a start-up, its log kept apart like the start-up's.
    std::string RunShutdown() {
        ::testing::internal::CaptureStdout();
        Shutdown();
        return ::testing::internal::GetCapturedStdout();
    }

    boost::signals2::scoped_connection connection;
    std::vector<std::pair<std::string, unsigned int>> vMessages;
    std::string strLog;
};

// The arguments of a node that starts and keeps to itself: no listening, an
// outbound peer nobody answers, no seeds, no port mapping.
inline std::vector<std::string> QuietNodeArgs() {
    return {"-listen=0", "-connect=127.0.0.1:1", "-dnsseed=0", "-upnp=0", "-discover=0"};
}
