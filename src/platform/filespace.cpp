/*
 * Measures and grows open files and queries free space on a volume. PreallocateFileRange first
 * asks for real blocks and falls back to moving the file's end, comparing with the current size so
 * that the end only moves outward.
 */
#include "platform/filespace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace platform {

int64_t GetOpenFileSize(std::FILE* file) {
    if (!file) return -1;
    const off_t nPos = ftello(file);
    if (nPos < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t nSize = ftello(file);
    if (fseeko(file, nPos, SEEK_SET) != 0) return -1;
    return nSize;
}

bool PreallocateFileRange(std::FILE* file, int64_t nOffset, int64_t nLength) {
    // The limit is compared by subtraction because nOffset + nLength could itself overflow;
    // nLength is known not to be negative by then.
    if (!file || nOffset < 0 || nLength < 0 || nOffset > std::numeric_limits<off_t>::max() - nLength)
        return false;
    // Buffered writes reach the file first, so its size below is current.
    if (std::fflush(file) != 0) return false;
    const int fd = fileno(file);
    // posix_fallocate rejects a length of zero, so this case only makes sure the file reaches
    // nOffset.
    if (nLength == 0) {
        struct stat st {};
        if (fstat(fd, &st) != 0) return false;
        return st.st_size >= nOffset || ftruncate(fd, static_cast<off_t>(nOffset)) == 0;
    }
    // posix_fallocate only ever extends the file.
    const int nError = posix_fallocate(fd, static_cast<off_t>(nOffset), static_cast<off_t>(nLength));
    if (nError == 0) return true;
    // Other errors, such as a full disk, are real failures and must not be hidden by the fallback.
    if (nError != EINVAL && nError != EOPNOTSUPP) return false;
    // The file system cannot reserve blocks: move the end instead, but only
    // outward.
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    const off_t nEnd = static_cast<off_t>(nOffset + nLength);
    // With offset 64 and length 16 the end is 80: a file of 100 bytes stays as it is, one of 50
    // grows to 80.
    return st.st_size >= nEnd || ftruncate(fd, nEnd) == 0;
}

int64_t GetAvailableDiskSpace(const std::string& path) {
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0) return -1;
    // Free blocks are counted in units of f_frsize; widening before the product keeps it from
    // overflowing a narrower type.
    const unsigned long long nBytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    if (nBytes > static_cast<unsigned long long>(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(nBytes);
}

} // namespace platform
