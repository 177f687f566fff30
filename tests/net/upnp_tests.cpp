#include "net/upnp.h"

#include "net/peer_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// Stopping right after starting ends the thread during discovery,
// before it asks any gateway for anything, so this runs the same with or
// without a gateway on the network.
TEST(PortMappingTest, StopsPromptlyWithoutMapping) {
    const auto start = std::chrono::steady_clock::now();
    const std::string strLog = peertest::CaptureLog([] {
        SetPortMapping(true);
        EXPECT_TRUE(IsPortMappingStarted());
        SetPortMapping(false);
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(IsPortMappingStarted());
    EXPECT_NE(strLog.find("upnp thread start\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("upnp thread interrupt\n"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("Port Mapping"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("GetExternalIPAddress"), std::string::npos) << strLog;
}

TEST(PortMappingTest, RestartReplacesTheThread) {
    const std::string strLog = peertest::CaptureLog([] {
        StopPortMapping(); // none running: nothing happens
        SetPortMapping(true);
        SetPortMapping(true); // stops the first, starts another
        EXPECT_TRUE(IsPortMappingStarted());
        StopPortMapping();
        StopPortMapping();
    });
    EXPECT_FALSE(IsPortMappingStarted());
    size_t nStarts = 0;
    for (size_t nPos = strLog.find("upnp thread start\n"); nPos != std::string::npos;
         nPos = strLog.find("upnp thread start\n", nPos + 1))
        nStarts++;
    EXPECT_EQ(nStarts, 2u) << strLog;
}

} // namespace
