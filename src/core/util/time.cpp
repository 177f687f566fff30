/*
 * Reads the wall clock in several units and estimates how far it is from the peers' clocks.
 * AddPeerTimeSample feeds one shared CPeerTimeData, whose median sets the offset that
 * GetNetworkAdjustedTime adds to local time. A median too far off is not applied and may raise one
 * warning to the user.
 */
#include "core/util/time.h"

#include "core/uisignals.h"
#include "core/util/logging.h"

#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <string>

namespace {

CPeerTimeData& PeerTimeData() {
    // Built on first use, so it does not depend on the order in which other static objects are
    // initialized.
    static CPeerTimeData data;
    return data;
}

template <typename Duration> int64_t SinceEpoch() {
    return std::chrono::duration_cast<Duration>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

int64_t GetTimeSeconds() {
    return SinceEpoch<std::chrono::seconds>();
}

int64_t GetWallClockMillis() {
    return SinceEpoch<std::chrono::milliseconds>();
}

int64_t GetWallClockMicros() {
    return SinceEpoch<std::chrono::microseconds>();
}

int64_t GetPeerTimeOffset() {
    return PeerTimeData().GetOffset();
}

int64_t GetNetworkAdjustedTime() {
    return GetTimeSeconds() + GetPeerTimeOffset();
}

void AddPeerTimeSample(const CNetAddr& addr, int64_t nPeerTime) {
    PeerTimeData().AddSample(addr, nPeerTime, GetTimeSeconds());
}

CPeerTimeData::CPeerTimeData() : window(MAX_TIME_SAMPLES, 0) {}

void CPeerTimeData::AddSample(const CNetAddr& addr, int64_t nPeerTime, int64_t nNow) {
    if (setSampled.size() >= MAX_TIME_SAMPLES) return;
    // Each address counts once; insert reports false for a repeat, which then changes nothing.
    if (!setSampled.insert(addr).second) return;

    // The peer's time comes off the wire: bound it so the difference cannot overflow.
    nPeerTime = std::clamp(nPeerTime, nNow - MAX_PEER_CLOCK_DISTANCE, nNow + MAX_PEER_CLOCK_DISTANCE);
    // Positive when the peer is ahead: a clock 90 seconds fast gives +90, if within the bound.
    const int64_t nSample = nPeerTime - nNow;
    window.Add(nSample);
    DebugLogPrintf("Added time data, samples %d, offset %+" PRId64 " (%+" PRId64 " minutes)\n",
                   int(window.Size()), nSample, nSample / 60);

    // The offset is recomputed only at odd sizes from 5 up (5, 7, 9), where the sorted samples
    // have a single middle one.
    if (window.Size() < 5 || window.Size() % 2 != 1) return;

    const int64_t nMedian = window.Median();
    const std::vector<int64_t> vSorted = window.Sorted();
    // The limit is 2100 seconds and exclusive: a median of 2099 is applied, while 2100 resets the
    // offset to 0.
    if (std::abs(nMedian) < 35 * 60) {
        nOffset = nMedian;
    } else {
        nOffset = 0;
        if (!fWarned) {
            bool fMatch = false;
            // One peer that differs by 1 to 299 seconds is enough to hold the warning back.
            // Samples of exactly 0 do not count as such a match.
            for (const int64_t nOther : vSorted)
                if (nOther != 0 && std::abs(nOther) < 5 * 60) fMatch = true;
            if (!fMatch) {
                // Set before the message goes out, so later samples do not repeat it.
                fWarned = true;
                const std::string strMessage = TranslateText(
                    "Warning: Please check that your computer's date and time are correct! If your "
                    "clock is wrong Quorvelle will not work properly.");
                strWarningText = strMessage;
                DebugLogPrintf("*** %s\n", strMessage.c_str());
                // A peer's clock must not be able to raise here when no front
                // end is attached; the warning text is kept either way.
                if (!uiSignalHub.ShowMessageBox.empty())
                    uiSignalHub.ShowMessageBox(strMessage, "", MSG_WARNING);
            }
        }
    }
    if (logDebug) {
        for (const int64_t n : vSorted)
            DebugLogPrintf("%+" PRId64 "  ", n);
        DebugLogPrintf("|  ");
    }
    // Loaded once so that both figures in the line agree. The division truncates toward zero: -90
    // seconds shows as -1 minutes.
    const int64_t nCurrent = nOffset.load();
    DebugLogPrintf("nTimeOffset = %+" PRId64 "  (%+" PRId64 " minutes)\n", nCurrent, nCurrent / 60);
}
