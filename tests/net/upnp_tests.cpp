#include "net/upnp.h"

#include "net/peer_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Discovery searches from the loopback interface only: nothing leaves this
// machine, and no gateway answers.
const std::string LOOPBACK_ONLY = "127.0.0.1";

size_t CountOf(const std::string& strLog, const std::string& strLine) {
    size_t nCount = 0;
    for (size_t nPos = strLog.find(strLine); nPos != std::string::npos; nPos = strLog.find(strLine, nPos + 1))
        nCount++;
    return nCount;
}

// Stopping right after starting ends the thread during discovery, without
// waiting for discovery's answers and before it asks any gateway for
// anything.
TEST(PortMappingTest, StopsPromptlyWithoutMapping) {
    const std::string strLog = peertest::CaptureLog([] {
        SetPortMapping(true, LOOPBACK_ONLY);
        EXPECT_TRUE(IsPortMappingStarted());
        SetPortMapping(false);
    });
    EXPECT_FALSE(IsPortMappingStarted());
    EXPECT_NE(strLog.find("upnp thread start\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("upnp thread interrupt\n"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("No valid UPnP IGDs found"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("Port Mapping"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("GetExternalIPAddress"), std::string::npos) << strLog;
}

TEST(PortMappingTest, RestartReplacesTheThread) {
    const std::string strLog = peertest::CaptureLog([] {
        StopPortMapping(); // none running: nothing happens
        SetPortMapping(true, LOOPBACK_ONLY);
        SetPortMapping(true, LOOPBACK_ONLY); // stops the first, starts another
        EXPECT_TRUE(IsPortMappingStarted());
        StopPortMapping();
        StopPortMapping();
    });
    EXPECT_FALSE(IsPortMappingStarted());
    EXPECT_EQ(CountOf(strLog, "upnp thread start\n"), 2u) << strLog;
}

// Without a gateway the thread gives up by itself once discovery is over.
TEST(PortMappingTest, WithoutAGatewayTheThreadEndsAfterDiscovery) {
    const std::string strLog = peertest::CaptureLog([] { PortMappingThread(LOOPBACK_ONLY); });
    EXPECT_EQ(CountOf(strLog, "No valid UPnP IGDs found\n"), 1u) << strLog;
    EXPECT_EQ(strLog.find("Port Mapping"), std::string::npos) << strLog;
}

} // namespace
