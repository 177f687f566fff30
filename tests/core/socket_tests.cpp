/*
 * Exercises the platform socket wrappers against real TCP sockets on the loopback network. The
 * fixture connects a client and a server before its tests and afterwards closes whichever handles
 * are still valid, so a test that closes one must reset or replace the member. The fixture tests
 * cover polling, high descriptors, non-blocking mode and sends to a closed peer. The plain tests
 * open their own sockets to check a refused connect and the handling of handles.
 */
#include "platform/process.h"
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

using namespace platform;

namespace {

// Address and port are converted to network byte order here, so callers pass the port as a plain
// number. Port 0, given to bind, lets the kernel pick a free one.
sockaddr_in LoopbackAddress(unsigned short nPort) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(nPort);
    return addr;
}

// A connected pair of TCP sockets over 127.0.0.1.
class SocketPairTests : public ::testing::Test {
protected:
    void SetUp() override {
        const SocketHandle hListen = CreateTcpSocket(AF_INET);
        ASSERT_TRUE(IsValidSocket(hListen));
        sockaddr_in addr = LoopbackAddress(0);
        ASSERT_EQ(::bind(hListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ASSERT_EQ(::listen(hListen, 4), 0);
        socklen_t nLength = sizeof(addr);
        // Overwrites addr with the port the kernel chose, which the connect below needs.
        ASSERT_EQ(::getsockname(hListen, reinterpret_cast<sockaddr*>(&addr), &nLength), 0);
        hClient = CreateTcpSocket(AF_INET);
        // One thread can connect before it accepts, because the kernel completes the handshake
        // into the listen backlog.
        ASSERT_EQ(::connect(hClient, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        hServer = ::accept(hListen, nullptr, nullptr);
        ASSERT_TRUE(IsValidSocket(hServer));
        CloseSocket(hListen);
    }
    // Also runs when an assertion in SetUp fails, so either handle may still be invalid here.
    void TearDown() override {
        if (IsValidSocket(hClient)) CloseSocket(hClient);
        if (IsValidSocket(hServer)) CloseSocket(hServer);
    }

    SocketHandle hClient = INVALID_SOCKET_HANDLE;
    SocketHandle hServer = INVALID_SOCKET_HANDLE;
};

} // namespace

TEST_F(SocketPairTests, PollReportsOnlyWhatIsReady) {
    std::vector<SocketPollEntry> vEntries(2);
    vEntries[0].hSocket = hClient;
    vEntries[0].fWantRead = true;
    vEntries[1].hSocket = hServer;
    vEntries[1].fWantRead = true;
    // Nothing has been sent and only reading is asked for, so a zero timeout must return at once
    // with no entry ready.
    EXPECT_EQ(PollSockets(vEntries, 0), 0);

    ASSERT_EQ(SendSocketBytes(hServer, "x", 1), 1);
    vEntries[1].fWantWrite = true;
    // Two entries are ready for different reasons: the client has a byte to read, the server has
    // room to write.
    ASSERT_EQ(PollSockets(vEntries, 2000), 2);
    EXPECT_TRUE(vEntries[0].fReadable);
    EXPECT_FALSE(vEntries[0].fWritable); // not asked for
    EXPECT_FALSE(vEntries[1].fReadable);
    EXPECT_TRUE(vEntries[1].fWritable);
    EXPECT_FALSE(vEntries[0].fError || vEntries[1].fError);

    // An orderly close shows as readable, and the receive then reads 0.
    char c;
    // The pending byte must be taken first, or the receive after the close would return it instead
    // of 0.
    ASSERT_EQ(ReceiveSocketBytes(hClient, &c, 1), 1);
    ASSERT_TRUE(CloseSocket(hServer));
    hServer = INVALID_SOCKET_HANDLE;
    EXPECT_EQ(WaitForSocket(hClient, true, false, 2000), 1);
    EXPECT_EQ(ReceiveSocketBytes(hClient, &c, 1), 0);
}

TEST_F(SocketPairTests, DescriptorsAbove1024Work) {
    // select() could not take such a descriptor; poll() must.
    if (RaiseOpenFileLimit(2048) < 1500) GTEST_SKIP() << "open-file limit too low";
    // F_DUPFD_CLOEXEC returns the lowest free descriptor at or above 1400, hence the comparison
    // with >= below.
    const SocketHandle hHigh = ::fcntl(hClient, F_DUPFD_CLOEXEC, 1400);
    ASSERT_GE(hHigh, 1400);
    // The connection stays open through the duplicate, so the server sees no close.
    ASSERT_TRUE(CloseSocket(hClient));
    hClient = hHigh;

    EXPECT_EQ(WaitForSocket(hClient, true, false, 0), 0);
    ASSERT_EQ(SendSocketBytes(hServer, "abc", 3), 3);
    EXPECT_EQ(WaitForSocket(hClient, true, false, 2000), 1);
    char buffer[3];
    EXPECT_EQ(ReceiveSocketBytes(hClient, buffer, sizeof(buffer)), 3);
    EXPECT_EQ(WaitForSocket(hClient, true, false, 0), 0);
}

TEST_F(SocketPairTests, NonBlockingModeAndTransientErrors) {
    ASSERT_TRUE(SetSocketNonBlocking(hClient, true));
    EXPECT_TRUE(::fcntl(hClient, F_GETFL) & O_NONBLOCK);
    char c;
    EXPECT_EQ(ReceiveSocketBytes(hClient, &c, 1), -1);
    // Saved at once, since a later call could overwrite the error.
    const int nError = GetLastSocketError();
    EXPECT_EQ(nError, SOCKET_ERR_WOULDBLOCK);
    EXPECT_TRUE(IsTransientSocketError(nError));
    EXPECT_FALSE(IsTransientSocketError(ECONNRESET));

    ASSERT_TRUE(SetSocketNonBlocking(hClient, false));
    EXPECT_FALSE(::fcntl(hClient, F_GETFL) & O_NONBLOCK);
    // A blocking socket still does not wait when asked not to.
    EXPECT_EQ(ReceiveSocketBytes(hClient, &c, 1, true), -1);
    EXPECT_EQ(GetLastSocketError(), SOCKET_ERR_WOULDBLOCK);
}

TEST_F(SocketPairTests, SendToAClosedPeerFailsWithoutSigpipe) {
    ASSERT_TRUE(CloseSocket(hServer));
    hServer = INVALID_SOCKET_HANDLE;
    // The first send may still be accepted; a later one meets the reset peer.
    ssize_t nResult = 0;
    // Tries up to 50 times, 10 ms apart, giving the peer's reset about half a second to arrive. A
    // raised SIGPIPE would by default end the whole test process.
    for (int i = 0; i < 50 && nResult >= 0; i++) {
        nResult = SendSocketBytes(hClient, "data", 4);
        if (nResult >= 0) usleep(10000);
    }
    EXPECT_EQ(nResult, -1);
    EXPECT_TRUE(GetLastSocketError() == EPIPE || GetLastSocketError() == ECONNRESET);
}

TEST(SocketTests, RefusedConnectShowsAsReadyWithAPendingError) {
    // Nothing listens on 127.0.0.2, and the port lies below those the
    // system hands out, so no other test can come to own it.
    sockaddr_in addr = LoopbackAddress(1);
    // The addition happens in host byte order, before htonl, and so gives 127.0.0.2.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);

    const SocketHandle hSocket = CreateTcpSocket(AF_INET);
    ASSERT_TRUE(SetSocketNonBlocking(hSocket, true));
    // A non-blocking connect may be refused at once or report that it is in progress; both paths
    // must end in ECONNREFUSED.
    if (::connect(hSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        const int nError = GetLastSocketError();
        if (nError == SOCKET_ERR_INPROGRESS) {
            EXPECT_EQ(WaitForSocket(hSocket, false, true, 60000), 1);
            int nPending = 0;
            ASSERT_TRUE(GetPendingSocketError(hSocket, nPending));
            EXPECT_EQ(nPending, ECONNREFUSED);
            EXPECT_EQ(SocketErrorText(nPending), "Connection refused");
        } else {
            EXPECT_EQ(nError, ECONNREFUSED);
        }
    } else {
        ADD_FAILURE() << "connected to a closed port";
    }
    EXPECT_TRUE(CloseSocket(hSocket));
}

TEST(SocketTests, CreateAndCloseHandles) {
    EXPECT_FALSE(CloseSocket(INVALID_SOCKET_HANDLE));
    EXPECT_EQ(GetLastSocketError(), EBADF);
    const SocketHandle hSocket = CreateTcpSocket(AF_INET6);
    // A host without IPv6 may give no socket, and then these checks are passed over.
    if (IsValidSocket(hSocket)) {
        // Not inherited by commands the node runs.
        EXPECT_TRUE(::fcntl(hSocket, F_GETFD) & FD_CLOEXEC);
        EXPECT_TRUE(SetIPv6Only(hSocket, true));
        EXPECT_TRUE(SetReuseAddress(hSocket, true));
        EXPECT_TRUE(CloseSocket(hSocket));
    }
    EXPECT_FALSE(IsValidSocket(CreateTcpSocket(-1)));
}
