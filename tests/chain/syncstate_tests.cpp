#include "chain/base/fatalerror.h"
#include "chain/rules/checkpoints.h"
#include "chain/storage/blockindex.h"
#include "chain/syncpoint/synchooks.h"
#include "chain/syncstate.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/uisignals.h"
#include "core/util/logging.h"
#include "core/util/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int64_t NOW = 1500000000;
constexpr uint32_t TIP_BITS = 0x1d00ffff;

const char* const TEXT_INVALID_CHAIN = "Warning: Displayed transactions may not be correct! You may need to "
                                       "upgrade, or other nodes may need to upgrade.";
const char* const TEXT_INVALID_CHECKPOINT = "WARNING: Invalid checkpoint found! Displayed transactions may "
                                            "not be correct! You may need to upgrade, or notify "
                                            "developers.";

// Puts a one-entry chain in place with the tip's height and time as given,
// and restores the empty chain state afterwards. Entries come from the block
// index, which never frees them, so a tip address is never seen twice.
class SyncStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Log lines go to the test's output, where some tests catch them.
        logToConsole = true;
        fTestNet = false;
        strWarningText = "";
    }
    void TearDown() override {
        ClearLoadedBlockIndex();
        nBestHeight = -1;
        fImporting = false;
        fReindexing = false;
        fTestNet = false;
        strWarningText = "";
        mapOptionValues.erase("-testsafemode");
        SetInvalidCheckpointQuery(nullptr);
        SetAlertWarningQuery(nullptr);
        logToConsole = false;
    }

    CBlockIndexNode* SetTip(int32_t nHeight, int64_t nTime) {
        CBlockIndexNode* pindex = InsertBlockIndex(GetRandomHash());
        pindex->nHeight = nHeight;
        pindex->nTime = static_cast<uint32_t>(nTime);
        pindex->nBits = TIP_BITS;
        pindexGenesis = pindexChainTip = pindex;
        nBestHeight = nHeight;
        return pindex;
    }
};

} // namespace

TEST_F(SyncStateTest, InitialSyncWhileNoTipImportingReindexingOrBelowCheckpoint) {
    EXPECT_TRUE(IsInitialBlockSyncAt(NOW)); // no tip

    const int32_t nCheckpoint = Checkpoints::GetCheckpointHeightEstimate();
    if (nCheckpoint > 0) {
        SetTip(nCheckpoint - 1, NOW);
        EXPECT_TRUE(IsInitialBlockSyncAt(NOW));
    }
    SetTip(nCheckpoint, NOW);
    EXPECT_FALSE(IsInitialBlockSyncAt(NOW));

    fImporting = true;
    EXPECT_TRUE(IsInitialBlockSyncAt(NOW));
    fImporting = false;
    fReindexing = true;
    EXPECT_TRUE(IsInitialBlockSyncAt(NOW));
    fReindexing = false;
    EXPECT_FALSE(IsInitialBlockSyncAt(NOW));
}

TEST_F(SyncStateTest, OldTipEndsInitialSyncAfterFifteenQuietSeconds) {
    SetTip(90000, NOW - 28801); // more than 8 hours old
    EXPECT_TRUE(IsInitialBlockSyncAt(NOW));
    EXPECT_TRUE(IsInitialBlockSyncAt(NOW + 14));
    EXPECT_FALSE(IsInitialBlockSyncAt(NOW + 15));

    // A new old tip starts the quiet time again.
    SetTip(90001, NOW - 28801);
    EXPECT_TRUE(IsInitialBlockSyncAt(NOW + 20));
    EXPECT_FALSE(IsInitialBlockSyncAt(NOW + 35));

    // Exactly 8 hours old is recent enough.
    SetTip(90002, NOW + 40 - 28800);
    EXPECT_FALSE(IsInitialBlockSyncAt(NOW + 40));
}

TEST_F(SyncStateTest, PeerMedianNeverBelowLastCheckpoint) {
    const int nCheckpoint = Checkpoints::GetCheckpointHeightEstimate();
    // The window starts with one 0 and holds the last 8 heights; peers that
    // announced no height count as -1.
    EXPECT_EQ(GetPeerBlockCountMedian(), std::max(0, nCheckpoint));
    // One peer known: the mean of it and the initial 0.
    vPeerBlockCounts.Add(2 * nCheckpoint + 1000);
    EXPECT_EQ(GetPeerBlockCountMedian(), nCheckpoint + 500);
    for (int i = 0; i < 8; i++)
        vPeerBlockCounts.Add(-1);
    EXPECT_EQ(vPeerBlockCounts.Median(), -1);
    EXPECT_EQ(GetPeerBlockCountMedian(), nCheckpoint);

    vPeerBlockCounts.Add(nCheckpoint + 100);
    EXPECT_EQ(GetPeerBlockCountMedian(), nCheckpoint); // 1 of 8
    for (int i = 0; i < 6; i++)
        vPeerBlockCounts.Add(nCheckpoint + 100 + i);
    // {-1, +100, +100, +101, ..., +105}: the mean of +101 and +102.
    EXPECT_EQ(vPeerBlockCounts.Size(), 8u);
    EXPECT_EQ(GetPeerBlockCountMedian(), nCheckpoint + 101);
}

TEST_F(SyncStateTest, WarningsByPriority) {
    CBlockIndexNode* pindexTip = SetTip(90000, NOW);
    nChainTipWork = CBigNum(1000000).ToUint256();
    const CBigNum bnLimit = CBigNum(nChainTipWork) + GetBlockWork(*pindexTip) * 6;

    EXPECT_EQ(GetWarnings("statusbar"), "");
    EXPECT_EQ(GetWarnings("rpc"), "");
    mapOptionValues["-testsafemode"] = "";
    EXPECT_EQ(GetWarnings("rpc"), "test");

    strWarningText = "disk trouble";
    EXPECT_EQ(GetWarnings("statusbar"), "disk trouble");
    EXPECT_EQ(GetWarnings("rpc"), "test");

    // Six tip blocks' worth of extra work on a failed chain is not yet enough.
    nBestInvalidChainWork = bnLimit.ToUint256();
    EXPECT_EQ(GetWarnings("statusbar"), "disk trouble");
    nBestInvalidChainWork = (bnLimit + 1).ToUint256();
    EXPECT_EQ(GetWarnings("statusbar"), TEXT_INVALID_CHAIN);
    EXPECT_EQ(GetWarnings("rpc"), TEXT_INVALID_CHAIN);

    // An alert of priority 2500 outranks the invalid chain in the status bar
    // only; an invalid checkpoint outranks both unless the alert ranks higher.
    int nAlertPriority = 2500;
    SetAlertWarningQuery([&](int& nPriority, std::string& strStatusBar) {
        if (nAlertPriority > nPriority) {
            nPriority = nAlertPriority;
            strStatusBar = "alert";
        }
    });
    EXPECT_EQ(GetWarnings("statusbar"), "alert");
    EXPECT_EQ(GetWarnings("rpc"), TEXT_INVALID_CHAIN);
    SetInvalidCheckpointQuery([] { return true; });
    EXPECT_EQ(GetWarnings("statusbar"), TEXT_INVALID_CHECKPOINT);
    EXPECT_EQ(GetWarnings("rpc"), TEXT_INVALID_CHECKPOINT);
    nAlertPriority = 3001;
    EXPECT_EQ(GetWarnings("statusbar"), "alert");
    EXPECT_EQ(GetWarnings("rpc"), TEXT_INVALID_CHECKPOINT);

    nBestInvalidChainWork.SetNull();
    nChainTipWork.SetNull();
}

TEST(SyncStateDeathTest, WarningsForAnUnknownPurposeAreAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GetWarnings("gui"), "GetWarnings\\(\\) : invalid parameter");
}

TEST_F(SyncStateTest, AlertOutranksFatalErrorInStatusBarOnly) {
    EXPECT_FALSE(AbortOnFatalError("Failed to write block"));
    SetAlertWarningQuery([](int& nPriority, std::string& strStatusBar) {
        if (1500 > nPriority) {
            nPriority = 1500;
            strStatusBar = "upgrade now";
        }
    });
    EXPECT_EQ(GetWarnings("statusbar"), "upgrade now");
    EXPECT_EQ(GetWarnings("rpc"), "");
    ClearShutdownRequest();
}

TEST_F(SyncStateTest, FatalErrorShowsLogsWarnsAndRequestsShutdown) {
    std::vector<std::tuple<std::string, std::string, unsigned int>> vShown;
    boost::signals2::scoped_connection conn = uiSignalHub.ShowMessageBox.connect(
        [&](const std::string& strMessage, const std::string& strCaption, unsigned int nStyle) {
            // The box comes before the shutdown request.
            EXPECT_FALSE(IsShutdownRequested());
            vShown.emplace_back(strMessage, strCaption, nStyle);
            return true;
        });
    ASSERT_FALSE(IsShutdownRequested());

    testing::internal::CaptureStdout();
    EXPECT_FALSE(AbortOnFatalError("Error: Disk space is low!"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** Error: Disk space is low!\n");

    ASSERT_EQ(vShown.size(), 1u);
    EXPECT_EQ(std::get<0>(vShown[0]), "Error: Disk space is low!");
    EXPECT_EQ(std::get<1>(vShown[0]), "");
    EXPECT_EQ(std::get<2>(vShown[0]), 0x10000402u);
    EXPECT_EQ(strWarningText.Get(), "Error: Disk space is low!");
    EXPECT_TRUE(IsShutdownRequested());
    ClearShutdownRequest();
    conn.disconnect();

    // Without a front end the error is still recorded and stops the node.
    EXPECT_FALSE(AbortOnFatalError("Failed to read block"));
    EXPECT_EQ(strWarningText.Get(), "Failed to read block");
    EXPECT_TRUE(IsShutdownRequested());
    ClearShutdownRequest();
}
