// Process services of the operating system: running a shell command, the
// name and scheduling priority of the calling thread, and the open-file
// limit.
#pragma once

#include <string>

namespace platform {

// Runs strCommand through "/bin/sh -c" and waits for it. Returns the command's
// exit status, 128 + the signal number when a signal ended it, or -1 when the
// shell could not be started.
int RunShellCommand(const std::string& strCommand);

// The longest thread name the system keeps (top -H, ps -L, debuggers).
constexpr size_t MAX_THREAD_NAME_LENGTH = 15;

// Names the calling thread strName, cut to MAX_THREAD_NAME_LENGTH bytes. The
// process's main thread keeps its name: it is the program's name, which ps,
// pidof and service managers show and look for. False when the system
// refused or the caller is the main thread.
bool SetCurrentThreadName(const std::string& strName);

// Sets the nice value (-20 .. 19, higher yields more) of the calling thread
// only; false when the system refuses (lowering it needs privilege).
bool SetCurrentThreadNice(int nNice);

// Raises the soft limit of open file descriptors to at least nWanted (and at
// least 2048) where the hard limit allows; returns the soft limit then in force.
int RaiseOpenFileLimit(int nWanted);

} // namespace platform
