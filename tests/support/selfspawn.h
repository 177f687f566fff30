// This test program started again as a child process that runs only the
// named tests, for tests that kill a process in the middle of its work and
// look at what it left. A fresh program rather than a plain fork: a forked
// child would inherit the parent's thread and library state without its
// threads.
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <fcntl.h>

#include <string>
#include <utility>
#include <vector>

extern char** environ;

// Starts the child with --gtest_filter=strFilter, this process's environment
// plus vVariables ("NAME=value" each) and its standard output going
// nowhere; its process id, or -1.
inline pid_t SpawnTestChild(const std::string& strFilter, const std::vector<std::string>& vVariables) {
    const std::string strFilterArg = "--gtest_filter=" + strFilter;
    std::vector<char*> vArgs = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(strFilterArg.c_str()),
                                nullptr};
    std::vector<char*> vEnv;
    for (char** ppsz = environ; *ppsz; ppsz++)
        vEnv.push_back(*ppsz);
    for (const std::string& strVariable : vVariables)
        vEnv.push_back(const_cast<char*>(strVariable.c_str()));
    vEnv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int nError = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, vArgs.data(), vEnv.data());
    posix_spawn_file_actions_destroy(&actions);
    return nError == 0 ? pid : -1;
}
