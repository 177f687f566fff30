// Makes the sync-checkpoint master key pair. The public half (130 hex digits
// of the uncompressed key) goes to standard output for the source; the
// private half (64 hex digits, what "-checkpointkey" takes) goes only to the
// file named on the command line, created new with owner-only access, so it
// never lands in a terminal log or in the repository.
//
//   checkpoint_keygen <private-key-file>
#include "core/allocators.h"
#include "core/key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char* const pszHexDigits = "0123456789abcdef";

bool WriteAll(int fd, const char* pch, size_t n) {
    while (n > 0) {
        const ssize_t nWritten = write(fd, pch, n);
        if (nWritten < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        pch += nWritten;
        n -= static_cast<size_t>(nWritten);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <private-key-file>\n", argv[0]);
        return 2;
    }
    CKey key;
    key.GenerateNew(false);
    const CPubKey pubkey = key.GetPubKey();
    if (!key.IsValid() || pubkey.size() != CPubKey::SIZE) {
        std::fprintf(stderr, "key generation failed\n");
        return 1;
    }

    // O_EXCL: an existing key file is never replaced.
    const int fd = open(argv[1], O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        std::fprintf(stderr, "cannot create %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    LockedSecret<2 * CKey::SECRET_SIZE + 1> hex;
    size_t n = 0;
    for (const unsigned char* p = key.begin(); p != key.end(); ++p) {
        hex[n++] = static_cast<unsigned char>(pszHexDigits[*p >> 4]);
        hex[n++] = static_cast<unsigned char>(pszHexDigits[*p & 15]);
    }
    hex[n++] = '\n';
    const bool fWritten = WriteAll(fd, reinterpret_cast<const char*>(hex.data()), n) && fsync(fd) == 0;
    if (close(fd) != 0 || !fWritten) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }

    for (const unsigned char* p = pubkey.begin(); p != pubkey.end(); ++p)
        std::printf("%c%c", pszHexDigits[*p >> 4], pszHexDigits[*p & 15]);
    std::printf("\n");
    return 0;
}
