// A bound on the log lines one outside source (a peer connection) can make
// the node write. Each kind of line (its format text) may pass in a burst of
// BURST_LINES; after that one line every LINE_INTERVAL_MILLIS gets through.
// The lines left out are counted: the count is logged just before the next
// line of that kind that passes, and whatever is still uncounted when the
// limiter goes (the source went away) is logged then.
//
// Only lines a source causes belong here; lines about the node's own state
// are logged directly and never left out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class CLogRateLimiter {
public:
    static constexpr int64_t BURST_LINES = 10;
    static constexpr int64_t LINE_INTERVAL_MILLIS = 5000;

    // Milliseconds on a clock that never goes back.
    using ClockFn = std::function<int64_t()>;

    // strSource names the source in the count lines; no clock: the steady clock.
    explicit CLogRateLimiter(std::string strSource, ClockFn fnClock = ClockFn());
    // Logs the lines left out and not yet counted.
    ~CLogRateLimiter();
    CLogRateLimiter(const CLogRateLimiter&) = delete;
    CLogRateLimiter& operator=(const CLogRateLimiter&) = delete;

    void SetClock(ClockFn fnClock);

    // Whether a line of this kind may be logged now; when it may and lines
    // of the kind were left out before, their count is logged first. Kinds
    // are string literals, so there are only as many as the code has.
    bool Allow(const char* pszKind);

    // DebugLogPrintf when the format, as the kind, is allowed.
    void Printf(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    // LogError when the format, as the kind, is allowed; always false.
    bool Error(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));

    // Lines left out so far and not yet reported (all kinds).
    int64_t GetPendingCount() const;

private:
    struct KindState {
        int64_t nCreditMillis; // one line costs LINE_INTERVAL_MILLIS
        int64_t nLastMillis;
        int64_t nLeftOut; // since the last count line
    };

    int64_t Now() const;

    const std::string strSource;
    ClockFn fnClock;
    mutable std::mutex mutex;
    std::map<std::string, KindState, std::less<>> mapKinds;
};
