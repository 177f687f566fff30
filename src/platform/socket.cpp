/*
 * Wraps the socket calls of Linux, leaving the cause of a failure in errno, so a caller has to
 * read GetLastSocketError before another call on the same thread overwrites it. PollSockets copies
 * the wishes of each entry into a poll array, waits, and writes the outcome back to the entry with
 * the same index. WaitForSocket is the same wait for a single handle.
 */
#include "platform/socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace platform {

int GetLastSocketError() {
    return errno;
}

std::string SocketErrorText(int nError) {
    char buffer[256] = {};
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* pszText = strerror_r(nError, buffer, sizeof(buffer));
    return pszText ? std::string(pszText) : std::string("Unknown error");
}

bool IsTransientSocketError(int nError) {
    return nError == EWOULDBLOCK || nError == EAGAIN || nError == EINTR || nError == EINPROGRESS ||
           nError == EMSGSIZE;
}

SocketHandle CreateTcpSocket(int nFamily) {
    // Close-on-exec is set in the creating call itself, so a child started by another thread at
    // that moment cannot inherit the socket.
    const int hSocket = ::socket(nFamily, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return hSocket < 0 ? INVALID_SOCKET_HANDLE : hSocket;
}

bool CloseSocket(SocketHandle hSocket) {
    if (!IsValidSocket(hSocket)) {
        // Set by hand because no system call runs here, so that a false result still comes with a
        // matching error code.
        errno = EBADF;
        return false;
    }
    // Linux releases the descriptor even when close reports EINTR, so a retry
    // could close a descriptor another thread has just been given.
    return ::close(hSocket) == 0;
}

bool SetSocketNonBlocking(SocketHandle hSocket, bool fNonBlocking) {
    const int nFlags = ::fcntl(hSocket, F_GETFL, 0);
    if (nFlags == -1) return false;
    // Only the non-blocking bit changes; the other status flags are carried over, and the second
    // call is skipped when the mode is already right.
    const int nNewFlags = fNonBlocking ? (nFlags | O_NONBLOCK) : (nFlags & ~O_NONBLOCK);
    return nNewFlags == nFlags || ::fcntl(hSocket, F_SETFL, nNewFlags) != -1;
}

bool GetPendingSocketError(SocketHandle hSocket, int& nError) {
    int nValue = 0;
    socklen_t nLength = sizeof(nValue);
    // Reading SO_ERROR also clears it, so a second call no longer reports the same error.
    if (::getsockopt(hSocket, SOL_SOCKET, SO_ERROR, &nValue, &nLength) != 0) return false;
    nError = nValue;
    return true;
}

bool SetIPv6Only(SocketHandle hSocket, bool fOnly) {
    const int nValue = fOnly ? 1 : 0;
    return ::setsockopt(hSocket, IPPROTO_IPV6, IPV6_V6ONLY, &nValue, sizeof(nValue)) == 0;
}

bool SetReuseAddress(SocketHandle hSocket, bool fReuse) {
    const int nValue = fReuse ? 1 : 0;
    return ::setsockopt(hSocket, SOL_SOCKET, SO_REUSEADDR, &nValue, sizeof(nValue)) == 0;
}

ssize_t SendSocketBytes(SocketHandle hSocket, const void* pData, size_t nLength, bool fDontWait) {
    // MSG_DONTWAIT applies to this one call and leaves the socket's own mode unchanged.
    return ::send(hSocket, pData, nLength, MSG_NOSIGNAL | (fDontWait ? MSG_DONTWAIT : 0));
}

ssize_t ReceiveSocketBytes(SocketHandle hSocket, void* pBuffer, size_t nLength, bool fDontWait) {
    return ::recv(hSocket, pBuffer, nLength, fDontWait ? MSG_DONTWAIT : 0);
}

int PollSockets(std::vector<SocketPollEntry>& vEntries, int nTimeoutMs) {
    std::vector<pollfd> vPoll(vEntries.size());
    for (size_t i = 0; i < vEntries.size(); i++) {
        SocketPollEntry& entry = vEntries[i];
        // Cleared before the wait, so a time-out or failure returns without results from an
        // earlier call.
        entry.fReadable = entry.fWritable = entry.fError = entry.fHungUp = false;
        vPoll[i].fd = entry.hSocket;
        vPoll[i].events = POLLPRI | (entry.fWantRead ? POLLIN : 0) | (entry.fWantWrite ? POLLOUT : 0) |
                          (entry.fWantHangUp ? POLLRDHUP : 0);
        vPoll[i].revents = 0;
    }

    using Clock = std::chrono::steady_clock;
    // A fixed deadline on the steady clock keeps repeated signals from extending the wait and
    // ignores changes of the system time.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(nTimeoutMs > 0 ? nTimeoutMs : 0);
    int nReady;
    for (;;) {
        // If a signal arrives 200 ms into a wait of 500, the next poll gets about 300.
        const auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Once the deadline has passed this is 0, one last look without waiting; a negative value
        // would make poll wait without limit.
        nReady = ::poll(vPoll.data(), vPoll.size(), nLeft > 0 ? static_cast<int>(nLeft) : 0);
        if (nReady >= 0 || errno != EINTR) break;
    }
    if (nReady <= 0) return nReady;

    for (size_t i = 0; i < vEntries.size(); i++) {
        SocketPollEntry& entry = vEntries[i];
        const short nEvents = vPoll[i].revents;
        entry.fReadable = entry.fWantRead && (nEvents & POLLIN);
        entry.fWritable = entry.fWantWrite && (nEvents & POLLOUT);
        // These conditions are reported whatever was asked for. POLLHUP sets both this flag and
        // fHungUp, while the other end closing only its side sets fHungUp alone, and only if
        // fWantHangUp is set.
        entry.fError = (nEvents & (POLLERR | POLLHUP | POLLNVAL | POLLPRI)) != 0;
        entry.fHungUp = (nEvents & (POLLHUP | (entry.fWantHangUp ? POLLRDHUP : 0))) != 0;
    }
    return nReady;
}

int WaitForSocket(SocketHandle hSocket, bool fRead, bool fWrite, int nTimeoutMs) {
    std::vector<SocketPollEntry> vEntries(1);
    vEntries[0].hSocket = hSocket;
    vEntries[0].fWantRead = fRead;
    vEntries[0].fWantWrite = fWrite;
    const int nResult = PollSockets(vEntries, nTimeoutMs);
    // The entry's flags are dropped here, so a result of 1 does not tell readiness from an error;
    // after a connect, GetPendingSocketError can.
    return nResult > 0 ? 1 : nResult;
}

} // namespace platform
