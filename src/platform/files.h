// File and folder services of the operating system: the per-user data folder,
// the running program's path, and the few file operations the node needs to
// keep its files consistent on disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// The per-user application-data folder: $XDG_DATA_HOME when it is an absolute
// path, else ~/.local/share. With fCreate the folder and its parents are made
// (mode 0700) when missing. Empty when no home folder is known or creation fails.
std::string GetUserDataFolder(bool fCreate);

// Full path of the running program file; empty when it cannot be read.
std::string GetProgramPath();

// Whether path is a directory this process may list, create files in and enter.
bool IsUsableDirectory(const std::string& path);

// Moves a file, replacing an existing destination; true on success.
bool RenameOver(const std::string& from, const std::string& to);

// Flushes the runtime buffer of file and commits its data to the disk.
bool CommitFile(std::FILE* file);

// Sets the length of an open file (shortening or growing it); true on success.
bool TruncateFile(std::FILE* file, int64_t nLength);

} // namespace platform
