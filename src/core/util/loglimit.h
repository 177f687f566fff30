// A bound on the log lines outside sources (peers, RPC clients) can make the
// node write. A source is named by where it comes from, an address whatever
// its port, so that one that reconnects finds its allowance as it left it.
//
// Per source, each kind of line (its format text) may pass in a burst of
// BURST_LINES; after that one line every LINE_INTERVAL_MILLIS gets through.
// The lines left out are counted: the count is logged just before the next
// line of that kind that passes, when a connection of the source ends (within
// an allowance of such count lines of its own), or when the book forgets the
// source.
//
// The book keeps a source until its allowance is whole again (a quiet spell
// of FORGET_AFTER_MILLIS, after which a fresh start is the same), and never
// more than its capacity of sources: past it the one longest quiet goes, so
// that many addresses cannot grow the book without end.
//
// Only lines a source causes belong here; lines about the node's own state
// are logged directly and never left out.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class CLogLimitBook {
public:
    static constexpr int64_t BURST_LINES = 10;
    static constexpr int64_t LINE_INTERVAL_MILLIS = 5000;
    static constexpr int64_t FORGET_AFTER_MILLIS = BURST_LINES * LINE_INTERVAL_MILLIS;
    static constexpr size_t DEFAULT_CAPACITY = 1024;

    // Milliseconds on a clock that never goes back.
    using ClockFn = std::function<int64_t()>;

    // strLabel says what the sources are in the count lines ("peer"); no
    // clock: the steady clock.
    explicit CLogLimitBook(std::string strLabel, size_t nCapacity = DEFAULT_CAPACITY,
                           ClockFn fnClock = ClockFn());
    CLogLimitBook(const CLogLimitBook&) = delete;
    CLogLimitBook& operator=(const CLogLimitBook&) = delete;

    void SetClock(ClockFn fnClock);

    // Whether a line of this kind from the source may be logged now; when it
    // may and lines of the kind were left out before, their count is logged
    // first. Kinds are string literals, so there are only as many as the
    // code has.
    bool Allow(const std::string& strSource, const char* pszKind);
    // DebugLogPrintf of the format and arguments when the format, as the
    // kind, is allowed.
    void Printf(const std::string& strSource, const char* pszFormat, ...)
        __attribute__((format(printf, 3, 4)));
    void VPrintf(const std::string& strSource, const char* pszFormat, va_list ap)
        __attribute__((format(printf, 3, 0)));
    // LogError of the format and arguments when the format, as the kind, is
    // allowed; always false.
    bool VError(const std::string& strSource, const char* pszFormat, va_list ap)
        __attribute__((format(printf, 3, 0)));

    // Logs the count of the lines of the source left out and not yet
    // reported, as one line, unless such lines of the source have used up
    // their own allowance (then the count waits for a later one).
    void ReportLeftOut(const std::string& strSource);

    // Lines of the source left out so far and not yet reported (all kinds).
    int64_t GetPendingCount(const std::string& strSource) const;
    // Sources the book holds now.
    size_t GetSourceCount() const;
    // Lets the sources quiet for FORGET_AFTER_MILLIS go, logging what they
    // left out. Allow does so too; whoever may see no lines for long calls
    // it now and then, so that no count waits for ever.
    void ForgetQuietSources();
    // Logs what every source left out and forgets them all.
    void ForgetAll();

private:
    struct KindState {
        int64_t nCreditMillis; // one line costs LINE_INTERVAL_MILLIS
        int64_t nLastMillis;
        int64_t nLeftOut; // since the last count line
    };
    using KindMap = std::map<std::string, KindState, std::less<>>;
    struct SourceState {
        std::string strSource;
        int64_t nLastMillis; // the last line asked for, of any kind
        KindMap mapKinds;
        KindState report; // the allowance of ReportLeftOut's lines
    };
    // Least recently heard from first.
    using SourceList = std::list<SourceState>;
    // (source, lines left out) to report once the lock is let go.
    using Counts = std::vector<std::pair<std::string, int64_t>>;

    static int64_t CountLeftOut(const KindMap& mapKinds);
    // Whether the allowance has room for one more line now; takes it if so.
    static bool TakeLine(KindState& state, int64_t nNow);
    int64_t Now() const;
    // Called with the mutex held.
    SourceList::iterator Find(const std::string& strSource, int64_t nNow, Counts& vForgotten);
    void ForgetQuiet(int64_t nNow, Counts& vForgotten);
    void Forget(SourceList::iterator it, Counts& vCounts);
    void LogCounts(const Counts& vCounts) const;

    const std::string strLabel;
    const size_t nCapacity;
    ClockFn fnClock;
    mutable std::mutex mutex;
    SourceList listSources;
    // Keyed by the names the list holds.
    std::unordered_map<std::string_view, SourceList::iterator> mapSources;
};

// The lines of one source's connection through a book. When it goes (the
// connection ends), what the source left out is reported (ReportLeftOut).
class CLogRateLimiter {
public:
    CLogRateLimiter(CLogLimitBook& book, std::string strSource);
    ~CLogRateLimiter();
    CLogRateLimiter(const CLogRateLimiter&) = delete;
    CLogRateLimiter& operator=(const CLogRateLimiter&) = delete;

    const std::string& GetSource() const { return strSource; }

    bool Allow(const char* pszKind) { return book.Allow(strSource, pszKind); }
    void Printf(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    // Always false.
    bool Error(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    int64_t GetPendingCount() const { return book.GetPendingCount(strSource); }

private:
    CLogLimitBook& book;
    const std::string strSource;
};
