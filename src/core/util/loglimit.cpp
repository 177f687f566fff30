#include "core/util/loglimit.h"

#include "core/util/format.h"
#include "core/util/logging.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <utility>

namespace {

constexpr int64_t FULL_CREDIT_MILLIS = CLogRateLimiter::BURST_LINES * CLogRateLimiter::LINE_INTERVAL_MILLIS;

int64_t SteadyMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CLogRateLimiter::CLogRateLimiter(std::string strSourceIn, ClockFn fnClockIn)
    : strSource(std::move(strSourceIn)), fnClock(std::move(fnClockIn)) {}

CLogRateLimiter::~CLogRateLimiter() {
    const int64_t nPending = GetPendingCount();
    if (nPending > 0)
        DebugLogPrintf("peer %s: %lld more lines were left out\n", strSource.c_str(),
                       static_cast<long long>(nPending));
}

void CLogRateLimiter::SetClock(ClockFn fnClockIn) {
    std::lock_guard<std::mutex> lock(mutex);
    fnClock = std::move(fnClockIn);
}

int64_t CLogRateLimiter::Now() const {
    return fnClock ? fnClock() : SteadyMillis();
}

bool CLogRateLimiter::Allow(const char* pszKind) {
    int64_t nLeftOut = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const int64_t nNow = Now();
        const char* const pszKey = pszKind ? pszKind : "";
        auto it = mapKinds.find(pszKey);
        if (it == mapKinds.end()) it = mapKinds.emplace(pszKey, KindState{FULL_CREDIT_MILLIS, nNow, 0}).first;
        KindState& state = it->second;
        // The allowance refills with time, up to a full burst.
        state.nCreditMillis = std::min(FULL_CREDIT_MILLIS,
                                       state.nCreditMillis + std::max<int64_t>(0, nNow - state.nLastMillis));
        state.nLastMillis = nNow;
        if (state.nCreditMillis < LINE_INTERVAL_MILLIS) {
            state.nLeftOut++;
            return false;
        }
        state.nCreditMillis -= LINE_INTERVAL_MILLIS;
        std::swap(nLeftOut, state.nLeftOut);
    }
    if (nLeftOut > 0)
        DebugLogPrintf("peer %s: %lld lines like the next were left out\n", strSource.c_str(),
                       static_cast<long long>(nLeftOut));
    return true;
}

void CLogRateLimiter::Printf(const char* pszFormat, ...) {
    if (!Allow(pszFormat)) return;
    va_list ap;
    va_start(ap, pszFormat);
    DebugLogVPrintf(pszFormat, ap);
    va_end(ap);
}

bool CLogRateLimiter::Error(const char* pszFormat, ...) {
    if (!Allow(pszFormat)) return false;
    va_list ap;
    va_start(ap, pszFormat);
    const std::string strMessage = FormatStringV(pszFormat, ap);
    va_end(ap);
    return LogError("%s", strMessage.c_str());
}

int64_t CLogRateLimiter::GetPendingCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    int64_t nPending = 0;
    for (const auto& item : mapKinds)
        nPending += item.second.nLeftOut;
    return nPending;
}
