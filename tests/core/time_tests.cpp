/*
 * Checks the median window, the clock offset derived from peers' times, and the agreement of the
 * clock functions. The peer tests feed offsets against a fixed current time, each from a new
 * address, then look at the resulting offset, the sample counts and the number of clock warnings.
 * Warnings arrive through the global message box signal and a global warning text, so the fixture
 * connects to the one and clears the other before each test.
 */
#include "core/util/time.h"

#include "core/uisignals.h"
#include "core/util/logging.h"

#include <arpa/inet.h>
#include <boost/signals2/connection.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

CNetAddr PeerAddress(uint32_t n) {
    in_addr a{};
    a.s_addr = htonl(0x0a000000u + n);
    return CNetAddr(a);
}

// A fresh peer-time state with a fixed clock, and a counter of clock warnings.
class PeerTimeTest : public ::testing::Test {
protected:
    static constexpr int64_t nNow = 1700000000;

    void SetUp() override {
        connWarning = uiSignalHub.ShowMessageBox.connect(
            [this](const std::string& strMessage, const std::string& strCaption, unsigned int nStyle) {
                ++nWarnings;
                strLastWarning = strMessage;
                EXPECT_EQ(strCaption, "");
                EXPECT_EQ(nStyle, 0x10000401u);
                return true;
            });
        // The text is global and may still hold a warning from an earlier test.
        strWarningText = "";
    }

    // Adds one sample per offset, each from a new address.
    void AddOffsets(const std::vector<int64_t>& vOffsets) {
        // The address changes for each sample because a repeated one is ignored; the peer's clock
        // is passed as an absolute time, nNow + n.
        for (const int64_t n : vOffsets)
            data.AddSample(PeerAddress(nNextPeer++), nNow + n, nNow);
    }

    // Starts out with one sample of 0, so counts in the tests are one higher than the number of
    // peers added.
    CPeerTimeData data;
    uint32_t nNextPeer = 1;
    int nWarnings = 0;
    std::string strLastWarning;
    // Declared last and so destroyed first: the handler, which uses this object, is disconnected
    // before the members it writes to are gone.
    boost::signals2::scoped_connection connWarning;
};

} // namespace

TEST(MedianWindowTests, MedianOfOddAndEvenCounts) {
    struct Case {
        std::vector<int64_t> vAdded; // after the initial sample 0
        int64_t nMedian;
    };
    // An even count takes the mean of the two middle values, truncated toward zero. In the last
    // case the middle pair is min and min + 1, whose mean of min + 0.5 becomes min + 1; adding the
    // two first would overflow.
    const std::vector<Case> cases = {
        {{}, 0},
        {{7}, 3},     // (0 + 7) / 2
        {{-7}, -3},   // truncated toward zero
        {{-3, 4}, 0}, // odd: the middle one
        {{-3, 4, 5}, 2},
        {{-5, -3, 9}, -1}, // (-3 + 0) / 2
        // Middle pairs whose sum would overflow.
        {{std::numeric_limits<int64_t>::max() - 2, std::numeric_limits<int64_t>::max(),
          std::numeric_limits<int64_t>::max()},
         std::numeric_limits<int64_t>::max() - 1},
        {{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1,
          std::numeric_limits<int64_t>::min()},
         std::numeric_limits<int64_t>::min() + 1},
    };
    for (const Case& c : cases) {
        CMedianWindow<int64_t> window(200, 0);
        for (const int64_t n : c.vAdded)
            window.Add(n);
        EXPECT_EQ(window.Size(), c.vAdded.size() + 1);
        EXPECT_EQ(window.Median(), c.nMedian) << "case with " << c.vAdded.size() << " samples";
    }
}

TEST(MedianWindowTests, FullWindowDropsTheOldest) {
    CMedianWindow<int> window(3, 100);
    window.Add(1);
    window.Add(2);
    EXPECT_EQ(window.Median(), 2);
    window.Add(3); // drops 100
    EXPECT_EQ(window.Size(), 3u);
    EXPECT_EQ(window.Sorted(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(window.Median(), 2);
    // Age decides what leaves, not value: 100 was the largest when it was dropped, and 1 is the
    // smallest.
    window.Add(-10); // drops 1
    EXPECT_EQ(window.Sorted(), (std::vector<int>{-10, 2, 3}));
}

TEST_F(PeerTimeTest, OffsetIsTakenOnlyAtOddCountsOfFiveOrMore) {
    AddOffsets({100});
    EXPECT_EQ(data.GetSampleCount(), 2u);
    AddOffsets({110});
    EXPECT_EQ(data.GetSampleCount(), 3u);
    AddOffsets({120});
    // Four samples are too few and even in number, so the offset stays 0.
    EXPECT_EQ(data.GetOffset(), 0);
    AddOffsets({130}); // samples 0, 100, 110, 120, 130
    EXPECT_EQ(data.GetSampleCount(), 5u);
    EXPECT_EQ(data.GetOffset(), 110);
    AddOffsets({140}); // even count: kept
    EXPECT_EQ(data.GetOffset(), 110);
    AddOffsets({150});
    // Seven samples, 0 and 100 to 150 in tens, have 120 in the middle.
    EXPECT_EQ(data.GetOffset(), 120);
    EXPECT_EQ(nWarnings, 0);
}

TEST_F(PeerTimeTest, SameAddressCountsOnce) {
    const CNetAddr addr = PeerAddress(99);
    data.AddSample(CService(addr, 9000), nNow + 100, nNow);
    data.AddSample(CService(addr, 9001), nNow + 5000, nNow);
    data.AddSample(addr, nNow - 5000, nNow);
    // One sample from the peer plus the initial 0: neither another port nor a bare address counts
    // as a new source.
    EXPECT_EQ(data.GetSampleCount(), 2u);
}

// Peers keep arriving from new addresses for as long as the node runs; what
// is remembered of them stays bounded once the window is full, and the offset
// taken before then stands.
TEST_F(PeerTimeTest, SourcesStopBeingRecordedOnceTheWindowIsFull) {
    AddOffsets(std::vector<int64_t>(198, 100)); // 199 samples with the initial 0
    EXPECT_EQ(data.GetOffset(), 100);
    AddOffsets({100, 100});
    EXPECT_EQ(data.GetSampleCount(), CPeerTimeData::MAX_TIME_SAMPLES);
    EXPECT_EQ(data.GetSourceCount(), CPeerTimeData::MAX_TIME_SAMPLES);
    // If these were let into the window they would soon outnumber the samples of 100 and pull the
    // median to -3000.
    AddOffsets(std::vector<int64_t>(300, -3000));
    EXPECT_EQ(data.GetSampleCount(), CPeerTimeData::MAX_TIME_SAMPLES);
    EXPECT_EQ(data.GetSourceCount(), CPeerTimeData::MAX_TIME_SAMPLES);
    EXPECT_EQ(data.GetOffset(), 100);
    EXPECT_EQ(nWarnings, 0);
}

TEST_F(PeerTimeTest, JustUnderThirtyFiveMinutesIsTrusted) {
    // Thirty-five minutes are 2100 seconds; the median of 0 and four times 2099 is one second
    // under that.
    AddOffsets({2099, 2099, 2099, 2099});
    EXPECT_EQ(data.GetOffset(), 2099);
    EXPECT_EQ(nWarnings, 0);
}

TEST_F(PeerTimeTest, WarningWhenNoSampleIsClose) {
    AddOffsets({2100, 2100, 2100, 2100});
    EXPECT_EQ(data.GetOffset(), 0);
    // The initial 0 does not count as a close sample, or this warning could not be raised.
    EXPECT_EQ(nWarnings, 1);
    EXPECT_EQ(strLastWarning,
              "Warning: Please check that your computer's date and time are correct! If your clock is "
              "wrong Quorvelle will not work properly.");
    EXPECT_EQ(std::string(strWarningText), strLastWarning);

    // Two more samples make seven, an odd count at which the offset is considered again. The
    // median is still 2100, so only the earlier warning keeps a second one back.
    AddOffsets({-4000, -4000});
    EXPECT_EQ(data.GetSampleCount(), 7u);
    EXPECT_EQ(nWarnings, 1) << "the clock warning is given once";
}

TEST_F(PeerTimeTest, CloseSampleHoldsTheWarningBack) {
    // The median, 3000, is too far off to be used, but the one peer at 200 is close enough to
    // suggest that the local clock is right.
    AddOffsets({3000, 3000, 3000, 200});
    EXPECT_EQ(data.GetOffset(), 0);
    EXPECT_EQ(nWarnings, 0);
    EXPECT_TRUE(strWarningText.empty());
}

TEST_F(PeerTimeTest, ExtremePeerClocksDoNotOverflow) {
    // Subtracting nNow from the smallest value does not fit in 64 signed bits, so the offset
    // cannot be formed by plain subtraction.
    const int64_t nMin = std::numeric_limits<int64_t>::min(), nMax = std::numeric_limits<int64_t>::max();
    data.AddSample(PeerAddress(500), nMin, nNow);
    data.AddSample(PeerAddress(501), nMax, nNow);
    data.AddSample(PeerAddress(502), nMax, nNow);
    data.AddSample(PeerAddress(503), nMax, nNow);
    EXPECT_EQ(data.GetSampleCount(), 5u);
    EXPECT_EQ(data.GetOffset(), 0) << "a far-future median is not trusted";
    EXPECT_EQ(nWarnings, 1);
}

TEST(TimeTests, ClocksAgreeAndAdjustedTimeStartsUnadjusted) {
    // Read in turn, so each lies between its neighbours however long the
    // reads take.
    const int64_t nSeconds = GetTimeSeconds();
    const int64_t nMillis = GetWallClockMillis();
    const int64_t nMicros = GetWallClockMicros();
    const int64_t nSecondsAfter = GetTimeSeconds();
    // Integer division drops the fraction, so a finer clock read later compares as equal or
    // greater once brought to the coarser unit.
    EXPECT_LE(nSeconds, nMillis / 1000);
    EXPECT_LE(nMillis / 1000, nSecondsAfter);
    EXPECT_LE(nMillis, nMicros / 1000);
    EXPECT_LE(nMicros / 1000000, nSecondsAfter);
    EXPECT_EQ(GetPeerTimeOffset(), 0);
    EXPECT_LE(GetNetworkAdjustedTime() - GetTimeSeconds(), 0);
}
