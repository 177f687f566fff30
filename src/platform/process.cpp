/*
 * Runs shell commands and adjusts the calling thread's name and priority and the process's
 * descriptor limit. The functions are independent of each other and keep no state of their own.
 */
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

int RunShellCommand(const std::string& strCommand) {
    // posix_spawn instead of system(): system() changes the signal handling of
    // the whole process while it waits, which other threads would notice.
    std::string strShell = "sh", strFlag = "-c", strText = strCommand;
    // posix_spawn takes pointers to non-const characters, so the arguments live in local strings
    // that outlast the call.
    char* argv[] = {strShell.data(), strFlag.data(), strText.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return -1;
    int nStatus = 0;
    // A signal handled by this thread can interrupt the wait; giving up then would lose the exit
    // status and leave the child unreaped.
    while (waitpid(pid, &nStatus, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(nStatus)) return WEXITSTATUS(nStatus);
    // A command killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(nStatus)) return 128 + WTERMSIG(nStatus);
    return -1;
}

bool SetCurrentThreadName(const std::string& strName) {
    // On Linux the main thread's id equals the process id.
    if (syscall(SYS_gettid) == getpid()) return false;
    const std::string strCut = strName.substr(0, MAX_THREAD_NAME_LENGTH);
    return pthread_setname_np(pthread_self(), strCut.c_str()) == 0;
}

bool SetCurrentThreadNice(int nNice) {
    // On Linux the nice value belongs to each thread, named by its thread id.
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, nNice) == 0;
}

int RaiseOpenFileLimit(int nWanted) {
    constexpr rlim_t nFloor = 2048;
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return nWanted;
    // A negative nWanted becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned number. Wanting 5000 with a soft limit of 1024 and a hard limit of 4096 raises the
    // soft limit to 4096.
    const rlim_t nTarget = std::max<rlim_t>(rlim_t(std::max(nWanted, 0)), nFloor);
    if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < nTarget) {
        rlimit raised = lim;
        raised.rlim_cur = (lim.rlim_max == RLIM_INFINITY) ? nTarget : std::min(nTarget, lim.rlim_max);
        // The limit is read back after the change; if either call fails, lim still holds the
        // values read at the start.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0 && getrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
    }
    if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > rlim_t(INT_MAX)) return INT_MAX;
    return int(lim.rlim_cur);
}

} // namespace platform
