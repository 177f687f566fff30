/*
 * Wraps thread bodies so that their start, end and failure are logged, and starts detached threads
 * for work nobody waits for. The traced wrappers run on the calling thread, name it, and pass
 * interruptions and errors upward after logging. Notify commands travel as a heap string whose
 * ownership moves to the new thread.
 */
#include "core/util/thread.h"

#include "core/util/logging.h"
#include "platform/process.h"

#include <boost/date_time/posix_time/posix_time_duration.hpp>
#include <boost/thread/exceptions.hpp>
#include <boost/thread/thread.hpp>

#include <exception>
#include <memory>

void SetThreadName(const char* pszName) {
    platform::SetCurrentThreadName(pszName);
}

void SleepMillis(int64_t nMillis) {
    // The posix_time form: the chrono one needs the separate Boost.Chrono library.
    if (nMillis > 0)
        boost::this_thread::sleep(boost::posix_time::milliseconds(nMillis));
    else
        boost::this_thread::interruption_point();
}

namespace {

// Reports an escaped exception and rethrows it; must be called in a catch block.
[[noreturn]] void ReportAndRethrow(const char* pszName) {
    try {
        // Raises the current exception again so that the handlers below can tell its type.
        throw;
    } catch (const std::exception& e) {
        LogExceptionAndRethrow(&e, pszName);
    } catch (...) {
        LogExceptionAndRethrow(nullptr, pszName);
    }
}

void StartTrace(const char* pszName) {
    // The prefix takes 10 of the 15 characters Linux keeps, so names should differ within their
    // first five. pszName must not be null.
    SetThreadName(("quorvelle-" + std::string(pszName)).c_str());
    DebugLogPrintf("%s thread start\n", pszName);
}

} // namespace

void RunTracedThread(const char* pszName, const std::function<void()>& func) {
    StartTrace(pszName);
    // boost::thread_interrupted is not a std::exception and is an ordinary way to stop, so it is
    // caught before the catch-all that would report it as an error.
    try {
        func();
        DebugLogPrintf("%s thread exit\n", pszName);
    } catch (const boost::thread_interrupted&) {
        DebugLogPrintf("%s thread interrupt\n", pszName);
        throw;
    } catch (...) {
        ReportAndRethrow(pszName);
    }
}

void RunTracedThread(const char* pszName, void (*pfn)()) {
    // The explicit std::function selects the other overload; passing pfn itself would call this
    // one again without end.
    RunTracedThread(pszName, std::function<void()>(pfn));
}

void RunTracedLoop(const char* pszName, const std::function<void()>& func, int64_t nIntervalMillis) {
    StartTrace(pszName);
    try {
        while (true) {
            // Checks for interruption even when the interval is 0 or less, so the loop can be
            // stopped although func may have no interruption point.
            SleepMillis(nIntervalMillis);
            func();
        }
    } catch (const boost::thread_interrupted&) {
        DebugLogPrintf("%s thread stop\n", pszName);
        throw;
    } catch (...) {
        ReportAndRethrow(pszName);
    }
}

void RunTracedLoop(const char* pszName, void (*pfn)(), int64_t nIntervalMillis) {
    RunTracedLoop(pszName, std::function<void()>(pfn), nIntervalMillis);
}

bool StartDetachedThread(void (*pfn)(void*), void* parg) {
    // Covers only the creation; an exception from pfn arises on the new thread and does not arrive
    // here.
    try {
        boost::thread(pfn, parg).detach();
        return true;
    } catch (const boost::thread_resource_error& e) {
        DebugLogPrintf("Error creating thread: %s\n", e.what());
        return false;
    }
}

void runCommand(const std::string& strCommand) {
    const int nStatus = platform::RunShellCommand(strCommand);
    if (nStatus != 0)
        DebugLogPrintf("runCommand error: system(%s) returned %d\n", strCommand.c_str(), nStatus);
}

namespace {

void RunDetachedCommand(void* parg) {
    // Takes over the string from StartDetachedCommand, so it is freed even if runCommand throws.
    const std::unique_ptr<std::string> pstrCommand(static_cast<std::string*>(parg));
    runCommand(*pstrCommand);
}

} // namespace

void StartDetachedCommand(const std::string& strCommand) {
    auto pstrCommand = std::make_unique<std::string>(strCommand);
    // On failure the unique_ptr still owns and frees the copy. After a start the new thread may
    // already have deleted the string, which does no harm because release does not touch it.
    if (StartDetachedThread(RunDetachedCommand, pstrCommand.get())) pstrCommand.release();
}

bool SetThreadPriority(ThreadPriority nPriority) {
    switch (nPriority) {
    case THREAD_PRIORITY_LOWEST:
        return platform::SetCurrentThreadNice(19);
    case THREAD_PRIORITY_BELOW_NORMAL:
        return platform::SetCurrentThreadNice(2);
    case THREAD_PRIORITY_NORMAL:
        break;
    }
    // Reached for THREAD_PRIORITY_NORMAL and for a value without a case of its own.
    return platform::SetCurrentThreadNice(0);
}

int RaiseOpenFileLimit(int nWanted) {
    return platform::RaiseOpenFileLimit(nWanted);
}
