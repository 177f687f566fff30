// TCP socket services of the operating system for the peer network: socket
// handles and their invalid value, creating and closing sockets, blocking and
// non-blocking mode, the socket error codes the network code tells apart,
// sends that never raise SIGPIPE, and waiting for readiness with poll().
//
// Waiting uses poll() only: select() writes a descriptor into a fixed-size
// fd_set, and a descriptor of FD_SETSIZE (1024) or more, which a node with a
// raised open-file limit can hold, would corrupt memory.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

using SocketHandle = int;
constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;

inline bool IsValidSocket(SocketHandle hSocket) {
    return hSocket >= 0;
}

// Socket error codes as GetLastSocketError reports them (errno values).
constexpr int SOCKET_ERR_WOULDBLOCK = EWOULDBLOCK;
constexpr int SOCKET_ERR_INPROGRESS = EINPROGRESS;
// A connect already under way on a non-blocking socket.
constexpr int SOCKET_ERR_ALREADY = EALREADY;
constexpr int SOCKET_ERR_INVALID = EINVAL;
constexpr int SOCKET_ERR_INTERRUPTED = EINTR;
constexpr int SOCKET_ERR_MSGSIZE = EMSGSIZE;
constexpr int SOCKET_ERR_ISCONN = EISCONN;
constexpr int SOCKET_ERR_ADDRINUSE = EADDRINUSE;

// The error of the calling thread's last failed socket call.
int GetLastSocketError();
// The system's text for a socket error code.
std::string SocketErrorText(int nError);
// Would-block (EAGAIN included), interrupted, in-progress or message-too-large:
// errors after which a non-blocking send or receive is simply tried again later.
bool IsTransientSocketError(int nError);

// A TCP stream socket of the address family (AF_INET or AF_INET6), not
// inherited by child processes; INVALID_SOCKET_HANDLE on failure.
SocketHandle CreateTcpSocket(int nFamily);
// Closes a valid handle; false (error kept for GetLastSocketError) when the
// close fails or the handle is invalid.
bool CloseSocket(SocketHandle hSocket);
bool SetSocketNonBlocking(SocketHandle hSocket, bool fNonBlocking);
// The socket's pending error (SO_ERROR) into nError; false when it cannot be read.
bool GetPendingSocketError(SocketHandle hSocket, int& nError);
// IPV6_V6ONLY on an IPv6 socket.
bool SetIPv6Only(SocketHandle hSocket, bool fOnly);
// SO_REUSEADDR, so a restarted node can bind its port while old connections linger.
bool SetReuseAddress(SocketHandle hSocket, bool fReuse);

// One send call that never raises SIGPIPE on a closed connection; with
// fDontWait it does not block even on a blocking socket. Returns the bytes
// written or -1 (see GetLastSocketError).
ssize_t SendSocketBytes(SocketHandle hSocket, const void* pData, size_t nLength, bool fDontWait = false);
// One receive call: bytes read, 0 at an orderly close, -1 on error.
ssize_t ReceiveSocketBytes(SocketHandle hSocket, void* pBuffer, size_t nLength, bool fDontWait = false);

// What to wait for on one socket and, after PollSockets, what happened.
struct SocketPollEntry {
    SocketHandle hSocket = INVALID_SOCKET_HANDLE;
    bool fWantRead = false;
    bool fWantWrite = false;
    // The other end's close of its side, also while nothing is read (an
    // error or a hang-up of both sides is reported in any case).
    bool fWantHangUp = false;
    bool fReadable = false; // data or an orderly close waits to be received (or a connection to be accepted)
    bool fWritable = false;
    bool fError = false;  // an error, a hang-up, urgent data or an unusable handle
    bool fHungUp = false; // the other end closed its side, or both sides are closed
};

// Waits up to nTimeoutMs (0 polls once; a negative value counts as 0) until one
// of the entries is ready, setting their result flags. Returns the number of
// ready entries, 0 on time-out, -1 on failure (results all false). An
// interrupting signal does not end the wait early.
int PollSockets(std::vector<SocketPollEntry>& vEntries, int nTimeoutMs);

// One socket: 1 when ready for what was asked (or in error), 0 on time-out, -1 on failure.
int WaitForSocket(SocketHandle hSocket, bool fRead, bool fWrite, int nTimeoutMs);

} // namespace platform
