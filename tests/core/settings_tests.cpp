/*
 * Checks how the -par style number becomes a thread count, the starting values of the global
 * settings, and the process-wide shutdown flag.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

TEST(Settings, ScriptCheckThreadsFromPar) {
    struct Case {
        int64_t nPar;
        int nHardware, nExpected;
    };
    // Zero takes the hardware count and a negative number is added to it, so -1 on 4 gives 3. A
    // result of one or less becomes 0, as -3 + 4 = 1 shows, and 16 is the ceiling. Positive
    // requests ignore the hardware count.
    for (const Case& c : {Case{0, 1, 0},
                          {0, 2, 2},
                          {0, 8, 8},
                          {0, 64, 16},
                          {-1, 4, 3},
                          {-3, 4, 0},
                          {-2, 4, 2},
                          {1, 8, 0},
                          {2, 1, 2},
                          {16, 1, 16},
                          {17, 1, 16},
                          {INT64_MIN, 8, 0},
                          {INT64_MAX, 8, 16}})
        EXPECT_EQ(ResolveScriptCheckThreads(c.nPar, c.nHardware), c.nExpected)
            << c.nPar << " " << c.nHardware;
}

// Reads live globals, so it holds only while no earlier test in the process has left them changed.
TEST(Settings, Defaults) {
    EXPECT_FALSE(fTestNet);
    EXPECT_EQ(nBaseTxFee, 100000);
    EXPECT_EQ(nBaseRelayFee, 100000);
    EXPECT_EQ(nCoinCacheEntryLimit, 5000);
    EXPECT_FALSE(fReindexing);
    EXPECT_FALSE(fImporting);
}

TEST(Settings, ShutdownRequestStays) {
    ClearShutdownRequest();
    EXPECT_FALSE(IsShutdownRequested());
    RequestShutdown();
    RequestShutdown();
    EXPECT_TRUE(IsShutdownRequested());
    // One clear undoes both requests: it is a flag, not a count. It also leaves the shared state
    // unset for later tests.
    ClearShutdownRequest();
    EXPECT_FALSE(IsShutdownRequested());
}
