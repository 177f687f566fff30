// Sizes of open files and of the free room on a volume: what the block and
// undo files need to grow in chunks and to keep a reserve of free space.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// The size of an open file, found by seeking to its end; the position is
// restored afterwards. -1 when the file cannot seek (a pipe, a null handle).
int64_t GetOpenFileSize(std::FILE* file);

// Makes the file at least nOffset + nLength bytes long, reserving the disk
// blocks where the file system can (the new bytes read as zeros). Never
// shortens a file: a stale, smaller end must not cut off records already
// written past it. False on failure or a negative range.
bool PreallocateFileRange(std::FILE* file, int64_t nOffset, int64_t nLength);

// Bytes an unprivileged user may still write on the volume holding path;
// -1 when the volume cannot be queried.
int64_t GetAvailableDiskSpace(const std::string& path);

} // namespace platform
