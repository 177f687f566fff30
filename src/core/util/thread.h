// Worker threads and process helpers: the wrappers that run a thread's body
// with start, stop and exception logging, a periodic-loop wrapper, detached
// threads, interruptible sleeps, thread priority, the user's notify commands
// and the open-file limit.
//
// Threads run inside a boost::thread_group so that shutdown can interrupt
// them: every sleep here is an interruption point.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

// Names the calling thread for the system's thread lists (top -H, ps -L),
// which keep its first 15 characters; the main thread keeps the program's
// name. Every thread of the node is named "quorvelle-" and what it does.
void SetThreadName(const char* pszName);

// Sleeps nMillis milliseconds (not at all when 0 or less); an interruption
// point, so an interrupted thread leaves here with boost::thread_interrupted.
void SleepMillis(int64_t nMillis);

// Runs func once on a thread named "quorvelle-<name>", logging
// "<name> thread start", then "<name> thread exit", or
// "<name> thread interrupt" when the thread is interrupted (the interruption
// goes on upward). Any other exception is reported (log, standard error,
// strWarningText) and rethrown; an empty std::function raises
// std::bad_function_call and is reported the same way.
void RunTracedThread(const char* pszName, void (*pfn)());
void RunTracedThread(const char* pszName, const std::function<void()>& func);
template <typename Callable> void RunTracedThread(const char* pszName, Callable func) {
    RunTracedThread(pszName, std::function<void()>(std::move(func)));
}

// Calls func forever, sleeping nIntervalMillis before each call (so the first
// call comes after one interval). Interruption logs "<name> thread stop" and
// goes on upward; other exceptions as in RunTracedThread.
void RunTracedLoop(const char* pszName, void (*pfn)(), int64_t nIntervalMillis);
void RunTracedLoop(const char* pszName, const std::function<void()>& func, int64_t nIntervalMillis);
template <typename Callable> void RunTracedLoop(const char* pszName, Callable func, int64_t nIntervalMillis) {
    RunTracedLoop(pszName, std::function<void()>(std::move(func)), nIntervalMillis);
}

// Starts a thread running pfn(parg) and detaches it. On a thread-resource
// failure logs "Error creating thread: <reason>" and returns false.
bool StartDetachedThread(void (*pfn)(void*), void* parg);

// Runs a command line through the shell and waits for it; a non-zero status is
// logged as "runCommand error: system(<command>) returned <status>". Callers
// that must not wait run it on a thread of its own.
void runCommand(const std::string& strCommand);
// runCommand on a detached thread of its own (the notify commands); when the
// thread cannot start, nothing runs (logged as StartDetachedThread logs it).
void StartDetachedCommand(const std::string& strCommand);

// Scheduling priorities of worker threads. Raising a thread back to normal
// needs privilege on Linux and is then refused; the thread goes on as it was.
enum ThreadPriority {
    THREAD_PRIORITY_LOWEST,       // miners and the staker
    THREAD_PRIORITY_BELOW_NORMAL, // the message handler
    THREAD_PRIORITY_NORMAL,
};
// Applies to the calling thread only; false when the system refused.
bool SetThreadPriority(ThreadPriority nPriority);

// How many file descriptors the process may use, after raising its limit
// towards nWanted where the system allows.
int RaiseOpenFileLimit(int nWanted);
