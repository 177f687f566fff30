// The clocks of the node: system seconds (time stamps of blocks, transactions,
// peers and the log), the UTC wall clock in milliseconds and microseconds
// (timing), and the network-adjusted time, which adds the median difference
// between the peers' clocks and ours.
#pragma once

#include "core/netaddress.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <vector>

// Seconds since 1970 by the system clock.
int64_t GetTimeSeconds();
// The UTC wall clock since 1970-01-01 00:00:00.
int64_t GetWallClockMillis();
int64_t GetWallClockMicros();

// The offset in seconds learnt from the peers' clocks (0 until enough agree).
int64_t GetPeerTimeOffset();
// GetTimeSeconds() + GetPeerTimeOffset().
int64_t GetNetworkAdjustedTime();

// Takes the clock of a peer that sent an accepted "version" message: one
// sample per address (port ignored), however often it reconnects. Called by
// the message-handler thread only.
void AddPeerTimeSample(const CNetAddr& addr, int64_t nPeerTime);

// The last nCapacity samples, in arrival order and sorted, with their median.
template <typename T> class CMedianWindow {
public:
    // Starts holding the one sample initial.
    CMedianWindow(size_t nCapacityIn, T initial) : nCapacity(std::max<size_t>(nCapacityIn, 1)) {
        vValues.push_back(initial);
        vSorted.push_back(initial);
    }

    // Adds v, dropping the oldest sample when the window is full.
    void Add(T v) {
        if (vValues.size() >= nCapacity) vValues.pop_front();
        vValues.push_back(v);
        vSorted.assign(vValues.begin(), vValues.end());
        std::sort(vSorted.begin(), vSorted.end());
    }

    // The middle sample; for an even count the mean of the two middle ones,
    // truncated toward zero.
    T Median() const {
        const size_t n = vSorted.size();
        assert(n > 0);
        if (n % 2 == 1) return vSorted[n / 2];
        const T a = vSorted[n / 2 - 1], b = vSorted[n / 2];
        // Halve before adding where the sum could overflow: values of one sign.
        if ((a < 0) != (b < 0)) return static_cast<T>((a + b) / 2);
        return static_cast<T>(a / 2 + b / 2 + (a % 2 + b % 2) / 2);
    }

    size_t Size() const { return vValues.size(); }
    const std::vector<T>& Sorted() const { return vSorted; }

private:
    std::deque<T> vValues;
    std::vector<T> vSorted;
    size_t nCapacity;
};

// The state behind the network-adjusted time: the window of peer offsets, the
// addresses already sampled and whether the clock warning was given. The
// process has one, fed by AddPeerTimeSample.
class CPeerTimeData {
public:
    // Peer clocks further than this from ours are taken as this far.
    static constexpr int64_t MAX_PEER_CLOCK_DISTANCE = int64_t(1) << 40;
    // Samples kept, and addresses remembered: once that many peers have
    // been sampled the offset no longer changes, so later ones are not
    // recorded at all and the address set stays bounded.
    static constexpr size_t MAX_TIME_SAMPLES = 200;

    CPeerTimeData();

    // Records the sample of a peer at addr whose clock read nPeerTime when
    // ours read nNow, and recomputes the offset when the count is odd and at
    // least 5. Disagreement of 35 minutes or more sets the offset to 0 and, when
    // no sample lies within 5 minutes (and is not 0), warns the user once.
    void AddSample(const CNetAddr& addr, int64_t nPeerTime, int64_t nNow);

    int64_t GetOffset() const { return nOffset.load(); }
    size_t GetSampleCount() const { return window.Size(); }
    size_t GetSourceCount() const { return setSampled.size(); }

private:
    CMedianWindow<int64_t> window;
    std::set<CNetAddr> setSampled;
    bool fWarned = false;
    std::atomic<int64_t> nOffset{0};
};
