#include "net/externalip.h"

#include "net/peer_test_support.h"
#include "net/seeds.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// A one-connection HTTP server on 127.0.0.1 (port 0): it reads the request
// up to its empty line, then sends the reply and closes; or, for a flood,
// sends the filler until the client goes away; or, when stalling, sends
// nothing until the test ends.
class EchoServer {
public:
    struct Reply {
        std::string strHead;   // sent first
        std::string strFiller; // then repeated until the client closes (empty: none)
        bool fStall = false;   // then keep the connection open, silent
    };

    explicit EchoServer(Reply replyIn) : reply(std::move(replyIn)) {
        hListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(hListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(::listen(hListen, 1), 0);
        socklen_t nLength = sizeof(addr);
        EXPECT_EQ(::getsockname(hListen, reinterpret_cast<sockaddr*>(&addr), &nLength), 0);
        nPort = ntohs(addr.sin_port);
        thread = std::thread([this] { Serve(); });
    }
    ~EchoServer() {
        fStop = true;
        ::shutdown(hListen, SHUT_RDWR);
        thread.join();
        ::close(hListen);
    }
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    CService Address() const { return ServiceOn(nPort); }
    static CService ServiceOn(unsigned short nPortIn) {
        in_addr loopback{};
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        return CService(loopback, nPortIn);
    }

    // The request as received; read only after the client is done.
    std::string strRequest;
    unsigned short nPort = 0;
    // Set once the request is in, and (when stalling) once the client has
    // closed the connection.
    std::atomic<bool> fRequestRead{false};
    std::atomic<bool> fClientClosed{false};

private:
    void Serve() {
        if (platform::WaitForSocket(hListen, true, false, WAIT_BOUND_MS) <= 0) return;
        const int hConn = ::accept(hListen, nullptr, nullptr);
        if (hConn < 0) return;
        char buf[4096];
        while (strRequest.find("\r\n\r\n") == std::string::npos) {
            if (platform::WaitForSocket(hConn, true, false, WAIT_BOUND_MS) <= 0) break;
            const ssize_t n = ::recv(hConn, buf, sizeof(buf), 0);
            if (n <= 0) break;
            strRequest.append(buf, static_cast<size_t>(n));
        }
        fRequestRead = true;
        platform::SendSocketBytes(hConn, reply.strHead.data(), reply.strHead.size());
        if (!reply.strFiller.empty()) {
            while (!fStop &&
                   platform::SendSocketBytes(hConn, reply.strFiller.data(), reply.strFiller.size()) > 0) {
            }
        }
        while (reply.fStall && !fStop) {
            char c = 0;
            if (platform::WaitForSocket(hConn, true, false, 10) > 0 && ::recv(hConn, &c, 1, 0) <= 0) {
                fClientClosed = true;
                break;
            }
        }
        ::close(hConn);
    }

    Reply reply;
    int hListen = -1;
    std::atomic<bool> fStop{false};
    std::thread thread;
};

const std::string HTTP_HEAD = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n";

// A service nobody answers: nothing listens on 127.0.0.2, and the port lies
// below those the system hands out, so no other test can come to own it.
CService ClosedService() {
    return CService("127.0.0.2", 1);
}

TEST(ExternalIpTest, RequestsAreExact) {
    EXPECT_EQ(ExternalIpRequest(0, "echo.example"),
              "GET / HTTP/1.1\r\nHost: echo.example\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_EQ(ExternalIpRequest(1, "other.example"),
              "GET /simple/ HTTP/1.1\r\nHost: other.example\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)\r\n"
              "Connection: close\r\n\r\n");
}

TEST(ExternalIpTest, ReceiveTextLineSplitsAndCapsLines) {
    peertest::LoopbackPair pair;
    const std::string strLong(MAX_TEXT_LINE_LENGTH + 1, 'x');
    const std::string strSent = "ab\r\ncd\nef\r\n\r\n" + strLong;
    ASSERT_EQ(::send(pair.hRemote, strSent.data(), strSent.size(), 0), static_cast<ssize_t>(strSent.size()));
    ::shutdown(pair.hRemote, SHUT_WR);

    const std::string strExpected[] = {"ab", "cdef", "", strLong.substr(0, MAX_TEXT_LINE_LENGTH), "x"};
    std::string strLine;
    for (const std::string& str : strExpected) {
        ASSERT_TRUE(ReceiveTextLine(pair.hLocal, strLine));
        EXPECT_EQ(strLine, str);
    }
    // Closed with nothing more: false, logged.
    bool fResult = true;
    const std::string strLog = peertest::CaptureLog([&] { fResult = ReceiveTextLine(pair.hLocal, strLine); });
    EXPECT_FALSE(fResult);
    EXPECT_EQ(strLine, "");
    EXPECT_NE(strLog.find("socket closed\n"), std::string::npos) << strLog;
}

TEST(ExternalIpTest, AnswersAreParsedAndChecked) {
    struct Case {
        const char* pszName;
        std::string strBody;
        const char* pszKeyword;
        bool fAccepted;
        const char* pszAddress; // the parsed address when accepted
    };
    const Case cases[] = {
        {"keyword in an HTML page",
         "<html><head><title>Current IP Check</title></head><body>Current IP Address: "
         "1.2.3.4</body></html>\r\n",
         "Address:", true, "1.2.3.4"},
        {"keyword on a later line", "<html>\r\n<body>\r\nIP Address:\t 8.8.4.4  </body>\r\n",
         "Address:", true, "8.8.4.4"},
        {"bare first line", " \t5.6.7.8 \r\nignored\r\n", nullptr, true, "5.6.7.8"},
        {"private address", "192.168.1.2\r\n", nullptr, false, nullptr},
        {"garbage", "\x01\x7f%%%? no address here\r\n", nullptr, false, nullptr},
        {"empty body line", "\r\n", nullptr, false, nullptr},
        {"keyword never comes", "<html><body>nothing</body></html>\r\n", "Address:", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EchoServer server({HTTP_HEAD + c.strBody, "", false});
        CNetAddr addr;
        bool fResult = false;
        const std::string strLog = peertest::CaptureLog([&] {
            fResult = QueryExternalIpService(server.Address(), "GET / HTTP/1.1\r\n\r\n", c.pszKeyword, addr);
        });
        EXPECT_EQ(fResult, c.fAccepted) << strLog;
        if (c.fAccepted) {
            EXPECT_EQ(addr.ToHostString(), c.pszAddress);
            const std::string strLine =
                std::string("GetMyExternalIP() received [") + c.pszAddress + "] " + c.pszAddress + "\n";
            EXPECT_NE(strLog.find(strLine), std::string::npos) << strLog;
        }
    }
}

TEST(ExternalIpTest, HostileRepliesAreRefusedWithALogLine) {
    struct Case {
        const char* pszName;
        EchoServer::Reply reply;
        const char* pszKeyword;
        const char* pszLogged;
        int nReplyTimeoutMs; // short where the time limit must end it, else long
    };
    const Case cases[] = {
        {"headers never end",
         {"HTTP/1.1 200 OK\r\n", "X-Filler: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n", false},
         nullptr,
         "text reply too large\n",
         WAIT_BOUND_MS},
        {"body without the keyword",
         {HTTP_HEAD, std::string(5000, 'z') + "\r\n", false},
         "Address:",
         "text reply too large\n",
         WAIT_BOUND_MS},
        {"one endless line",
         {HTTP_HEAD, std::string(4096, 'q'), false},
         "Address:",
         "text reply too large\n",
         WAIT_BOUND_MS},
        {"closed inside the headers",
         {"HTTP/1.1 200 OK\r\nContent-", "", false},
         nullptr,
         "ERROR: GetMyExternalIP() : connection closed\n",
         WAIT_BOUND_MS},
        {"silent service", {"", "", true}, nullptr, "text reply timed out\n", 500},
        {"silent after the headers", {HTTP_HEAD, "", true}, "Address:", "text reply timed out\n", 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EchoServer server(c.reply);
        CNetAddr addr;
        bool fResult = true;
        const auto start = std::chrono::steady_clock::now();
        const std::string strLog = peertest::CaptureLog([&] {
            fResult = QueryExternalIpService(server.Address(), "GET / HTTP/1.1\r\n\r\n", c.pszKeyword, addr,
                                             c.nReplyTimeoutMs);
        });
        EXPECT_FALSE(fResult);
        EXPECT_NE(strLog.find(c.pszLogged), std::string::npos) << strLog;
        // Without its limits the query would wait as long as the server sends or stalls.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * WAIT_BOUND_MS));
    }
}

TEST(ExternalIpTest, UnreachableServiceFailsWithALogLine) {
    const CService addrClosed = ClosedService();
    CNetAddr addr;
    bool fResult = true;
    const std::string strLog = peertest::CaptureLog(
        [&] { fResult = QueryExternalIpService(addrClosed, ExternalIpRequest(0, "x"), "Address:", addr); });
    EXPECT_FALSE(fResult);
    EXPECT_NE(strLog.find("GetMyExternalIP() : connection to " + addrClosed.ToString() + " failed"),
              std::string::npos)
        << strLog;
}

TEST(ExternalIpTest, ServicesAreTriedNumericFirstThenByName) {
    // The first service is down; the second answers at its numeric address.
    {
        EchoServer server({HTTP_HEAD + "1.2.3.4\r\n", "", false});
        const std::array<ExternalIpService, 2> services = {
            ExternalIpService{"down.example", "127.0.0.2", 1},
            ExternalIpService{"second.example", "127.0.0.1", server.nPort}};
        CNetAddr addr;
        bool fResult = false;
        peertest::CaptureLog([&] { fResult = GetMyExternalIP(services, addr); });
        EXPECT_TRUE(fResult);
        EXPECT_EQ(addr.ToHostString(), "1.2.3.4");
        EXPECT_EQ(server.strRequest, ExternalIpRequest(1, "second.example"));
    }
    // No usable numeric address: the second round reaches the first service by its name.
    {
        EchoServer server({HTTP_HEAD + "<p>Your Address: 8.8.4.4</p>\r\n", "", false});
        const std::array<ExternalIpService, 2> services = {
            ExternalIpService{"127.0.0.1", "not an address", server.nPort},
            ExternalIpService{"also.not.numeric", "", server.nPort}};
        CNetAddr addr;
        bool fResult = false;
        const std::string strLog = peertest::CaptureLog([&] { fResult = GetMyExternalIP(services, addr); });
        EXPECT_TRUE(fResult) << strLog;
        EXPECT_EQ(addr.ToHostString(), "8.8.4.4");
        EXPECT_EQ(server.strRequest, ExternalIpRequest(0, "127.0.0.1"));
        EXPECT_NE(strLog.find("GetMyExternalIP() : no usable address for also.not.numeric"),
                  std::string::npos);
    }
}

TEST(ExternalIpTest, UnsetServicesAreNeverAsked) {
    // The shipped tables name no service yet.
    for (const bool fTestNetwork : {false, true}) {
        SCOPED_TRACE(fTestNetwork ? "test network" : "main network");
        EXPECT_FALSE(GetNetworkSeeds(fTestNetwork).HasEchoService());
        CNetAddr addr;
        bool fResult = true;
        const std::string strLog = peertest::CaptureLog(
            [&] { fResult = GetMyExternalIP(GetNetworkSeeds(fTestNetwork).echoServices, addr); });
        EXPECT_FALSE(fResult);
        EXPECT_EQ(strLog, "");
    }
    // An unset first service is passed over for a set second one.
    EchoServer server({HTTP_HEAD + "1.2.3.4\r\n", "", false});
    const std::array<ExternalIpService, 2> services = {
        ExternalIpService{"", "127.0.0.1", server.nPort},
        ExternalIpService{"second.example", "127.0.0.1", server.nPort}};
    CNetAddr addr;
    peertest::CaptureLog([&] { EXPECT_TRUE(GetMyExternalIP(services, addr)); });
    EXPECT_EQ(server.strRequest, ExternalIpRequest(1, "second.example"));
}

// The lookup thread is network start's; stopping the network ends it and
// waits for it, so it can never outlive what it uses.
TEST(ExternalIpTest, StoppingTheLookupEndsItWhileItWaitsForAReply) {
    EchoServer server({"", "", true});
    const std::array<ExternalIpService, 2> services = {
        ExternalIpService{"silent.example", "127.0.0.1", server.nPort}, ExternalIpService{"", "", 0}};
    const std::string strLog = peertest::CaptureLog([&] {
        StartExternalIpLookup(services);
        EXPECT_TRUE(IsExternalIpLookupStarted());
        ASSERT_TRUE(WaitFor([&] { return server.fRequestRead.load(); }));
        StopExternalIpLookup();
    });
    EXPECT_FALSE(IsExternalIpLookupStarted());
    // The thread itself logged its end before the stop returned; it left
    // while waiting, not at its reply time limit.
    EXPECT_NE(strLog.find("ext-ip thread interrupt\n"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("timed out"), std::string::npos) << strLog;
    EXPECT_TRUE(WaitFor([&] { return server.fClientClosed.load(); })) << "the connection was left open";
    StopExternalIpLookup(); // none running: nothing happens
}

} // namespace
