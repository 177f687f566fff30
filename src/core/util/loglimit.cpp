/*
 * Keeps a time-based allowance for each line kind of each source it holds, and counts the lines
 * refused. Sources sit in a list ordered by last request, with a hash map beside it for lookup,
 * and both change together under one mutex. A request first drops sources that have gone quiet,
 * then finds or adds its own and charges the kind. Counts to report are gathered under the lock
 * and logged after its release, so no log write holds up other users of the book. CLogRateLimiter
 * ties one source name to a book and asks for the report when it is destroyed.
 */
#include "core/util/loglimit.h"

#include "core/util/format.h"
#include "core/util/logging.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace {

int64_t SteadyMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CLogLimitBook::CLogLimitBook(std::string strLabelIn, size_t nCapacityIn, ClockFn fnClockIn)
    : strLabel(std::move(strLabelIn)), nCapacity(std::max<size_t>(1, nCapacityIn)),
      fnClock(std::move(fnClockIn)) {}

void CLogLimitBook::SetClock(ClockFn fnClockIn) {
    std::lock_guard<std::mutex> lock(mutex);
    fnClock = std::move(fnClockIn);
}

int64_t CLogLimitBook::CountLeftOut(const KindMap& mapKinds) {
    int64_t nLeftOut = 0;
    for (const auto& item : mapKinds)
        nLeftOut += item.second.nLeftOut;
    return nLeftOut;
}

// Callers hold the mutex, which guards fnClock against SetClock and keeps the times in step with
// the list order. A clock function must therefore not call back into the book.
int64_t CLogLimitBook::Now() const {
    return fnClock ? fnClock() : SteadyMillis();
}

// The map entry has to go before the list node, because its key is a view of the string inside
// that node.
void CLogLimitBook::Forget(SourceList::iterator it, Counts& vCounts) {
    const int64_t nLeftOut = CountLeftOut(it->mapKinds);
    if (nLeftOut > 0) vCounts.emplace_back(it->strSource, nLeftOut);
    mapSources.erase(it->strSource);
    listSources.erase(it);
}

void CLogLimitBook::LogCounts(const Counts& vCounts) const {
    for (const auto& count : vCounts)
        DebugLogPrintf("%s %s: %lld more lines were left out\n", strLabel.c_str(), count.first.c_str(),
                       static_cast<long long>(count.second));
}

// Credit is counted in milliseconds. From a full 50,000, ten lines at once cost 5,000 each and the
// eleventh is refused; 5,000 ms later one more passes.
bool CLogLimitBook::TakeLine(KindState& state, int64_t nNow) {
    // The allowance refills with time, up to a full burst.
    state.nCreditMillis =
        std::min(FORGET_AFTER_MILLIS, state.nCreditMillis + std::max<int64_t>(0, nNow - state.nLastMillis));
    // Moved on even when the line is refused, since the elapsed time is now in the credit. From
    // credit 0, a try after 3,000 ms fails but keeps the 3,000, and another 2,000 ms later passes.
    state.nLastMillis = nNow;
    if (state.nCreditMillis < LINE_INTERVAL_MILLIS) return false;
    state.nCreditMillis -= LINE_INTERVAL_MILLIS;
    return true;
}

// The list front has been quiet longest, so the loop can stop at the first source that is recent
// enough.
void CLogLimitBook::ForgetQuiet(int64_t nNow, Counts& vForgotten) {
    // A source quiet this long has its whole allowance back: keeping it
    // would change nothing but what it costs.
    while (!listSources.empty() && nNow - listSources.front().nLastMillis >= FORGET_AFTER_MILLIS)
        Forget(listSources.begin(), vForgotten);
}

CLogLimitBook::SourceList::iterator CLogLimitBook::Find(const std::string& strSource, int64_t nNow,
                                                        Counts& vForgotten) {
    // Done before the lookup, so a source that was itself quiet long enough is dropped, its count
    // saved in vForgotten, and then added again with a full allowance.
    ForgetQuiet(nNow, vForgotten);
    SourceList::iterator itSource;
    const auto itFound = mapSources.find(strSource);
    if (itFound != mapSources.end()) {
        itSource = itFound->second;
        // Splicing moves the node without copying it, so the iterator and the string view held in
        // mapSources stay valid.
        listSources.splice(listSources.end(), listSources, itSource);
    } else {
        // The constructor raises a capacity of 0 to 1, so a full book has a front entry to drop.
        // The new source is not in the list yet and cannot be the one that goes.
        if (mapSources.size() >= nCapacity) Forget(listSources.begin(), vForgotten);
        const KindState whole{FORGET_AFTER_MILLIS, nNow, 0};
        itSource = listSources.insert(listSources.end(), SourceState{strSource, nNow, {}, whole});
        // The key must view the node's own string, as the caller's strSource may not outlive this
        // call.
        mapSources.emplace(itSource->strSource, itSource);
    }
    itSource->nLastMillis = nNow;
    return itSource;
}

bool CLogLimitBook::Allow(const std::string& strSource, const char* pszKind) {
    Counts vForgotten;
    int64_t nLeftOut = 0;
    bool fAllowed = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const int64_t nNow = Now();
        KindMap& mapKinds = Find(strSource, nNow, vForgotten)->mapKinds;
        const char* const pszKey = pszKind ? pszKind : "";
        auto it = mapKinds.find(pszKey);
        if (it == mapKinds.end())
            it = mapKinds.emplace(pszKey, KindState{FORGET_AFTER_MILLIS, nNow, 0}).first;
        fAllowed = TakeLine(it->second, nNow);
        // The swap takes the stored count for the message below and leaves 0 in its place, so no
        // refused line is reported twice.
        if (fAllowed)
            std::swap(nLeftOut, it->second.nLeftOut);
        else
            it->second.nLeftOut++;
    }
    LogCounts(vForgotten);
    if (nLeftOut > 0)
        DebugLogPrintf("%s %s: %lld lines like the next were left out\n", strLabel.c_str(), strSource.c_str(),
                       static_cast<long long>(nLeftOut));
    return fAllowed;
}

void CLogLimitBook::ReportLeftOut(const std::string& strSource) {
    Counts vCounts;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const int64_t nNow = Now();
        ForgetQuiet(nNow, vCounts);
        const auto itFound = mapSources.find(strSource);
        if (itFound != mapSources.end()) {
            SourceState& source = *itFound->second;
            const int64_t nLeftOut = CountLeftOut(source.mapKinds);
            // The count is tested first, so a call with nothing to report uses up no allowance.
            // The source's own nLastMillis is left alone: a report does not make it look active or
            // delay its being forgotten.
            if (nLeftOut > 0 && TakeLine(source.report, nNow)) {
                for (auto& item : source.mapKinds)
                    item.second.nLeftOut = 0;
                vCounts.emplace_back(strSource, nLeftOut);
            }
        }
    }
    LogCounts(vCounts);
}

void CLogLimitBook::Printf(const std::string& strSource, const char* pszFormat, ...) {
    va_list ap;
    va_start(ap, pszFormat);
    VPrintf(strSource, pszFormat, ap);
    va_end(ap);
}

void CLogLimitBook::VPrintf(const std::string& strSource, const char* pszFormat, va_list ap) {
    if (Allow(strSource, pszFormat)) DebugLogVPrintf(pszFormat, ap);
}

bool CLogLimitBook::VError(const std::string& strSource, const char* pszFormat, va_list ap) {
    if (!Allow(strSource, pszFormat)) return false;
    // LogError takes no va_list, so the text is finished here and handed over through "%s", which
    // keeps its percent signs literal.
    const std::string strMessage = FormatStringV(pszFormat, ap);
    return LogError("%s", strMessage.c_str());
}

// Only looks: quiet sources are not dropped and the list order stays. An unknown source gives 0.
int64_t CLogLimitBook::GetPendingCount(const std::string& strSource) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = mapSources.find(strSource);
    return it == mapSources.end() ? 0 : CountLeftOut(it->second->mapKinds);
}

size_t CLogLimitBook::GetSourceCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return mapSources.size();
}

void CLogLimitBook::ForgetQuietSources() {
    Counts vForgotten;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ForgetQuiet(Now(), vForgotten);
    }
    LogCounts(vForgotten);
}

void CLogLimitBook::ForgetAll() {
    Counts vForgotten;
    {
        std::lock_guard<std::mutex> lock(mutex);
        while (!listSources.empty())
            Forget(listSources.begin(), vForgotten);
    }
    LogCounts(vForgotten);
}

CLogRateLimiter::CLogRateLimiter(CLogLimitBook& bookIn, std::string strSourceIn)
    : book(bookIn), strSource(std::move(strSourceIn)) {}

// The book is held by reference and used here, so it must outlive the limiter. Limiters with the
// same source name share one state, so the first to go also reports lines left out through the
// others.
CLogRateLimiter::~CLogRateLimiter() {
    book.ReportLeftOut(strSource);
}

void CLogRateLimiter::Printf(const char* pszFormat, ...) {
    va_list ap;
    va_start(ap, pszFormat);
    book.VPrintf(strSource, pszFormat, ap);
    va_end(ap);
}

bool CLogRateLimiter::Error(const char* pszFormat, ...) {
    va_list ap;
    va_start(ap, pszFormat);
    const bool fResult = book.VError(strSource, pszFormat, ap);
    va_end(ap);
    return fResult;
}
