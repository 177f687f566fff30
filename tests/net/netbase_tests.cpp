/*
 * Tests for splitting host text, resolving names, keeping proxy settings and opening connections,
 * all run against loopback. A listener plays the destination of direct connects. For proxied ones
 * a thread plays the SOCKS server: the test hands it the replies, registers its address as a
 * proxy, connects, closes its own end, joins the thread and then compares the bytes the client
 * sent and the log text. Proxy settings, the time-out and the debug and lookup flags are shared by
 * the whole process, so tests that change them use a fixture that resets them before and after.
 */
#include "net/netbase.h"

#include "core/util/logging.h"
#include "support/capturelog.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Differs from the ports written in most inputs, so a result of 7143 shows that no port was taken
// from the text.
constexpr int nDefaultPort = 7143;
// Sixteen base32 letters make 80 bits, a whole ten bytes, so the name can be decoded and printed
// back unchanged.
const char* const pszOnion = "abcdefghijklmnop.onion";

// Takes the port in host byte order, the form LoopbackListener keeps it in; only the address is
// converted here.
CService Loopback(unsigned short nPort) {
    in_addr addr{};
    addr.s_addr = htonl(INADDR_LOOPBACK);
    return CService(addr, nPort);
}

// Nothing listens on 127.0.0.2, and the port lies below those the system
// hands out, so no other test can come to own it.
CService ClosedService() {
    return CService("127.0.0.2", 1);
}

// For literals that must parse without DNS. A failure is recorded under the offending text but
// does not stop the test, so the caller goes on with whatever addr holds.
CService Numeric(const std::string& strText) {
    CService addr;
    EXPECT_TRUE(ResolveServiceNumeric(strText, addr, nDefaultPort)) << strText;
    return addr;
}

// Builds binary strings from numbers because a string literal would end at its first zero byte.
// Values up to 0xff are allowed; 0xff becomes the single byte with all bits set.
std::string Bytes(std::initializer_list<int> values) {
    std::string str;
    for (int n : values)
        str.push_back(static_cast<char>(n));
    return str;
}

// A TCP socket listening on 127.0.0.1 with a port of the system's choice.
class LoopbackListener {
public:
    // Binding to port 0 lets the system pick a free port, and getsockname reads the choice back,
    // so it has to follow bind. Once the constructor returns, clients can connect even before
    // Accept is called, since the kernel queues them up to nBacklog. The checks are EXPECT because
    // ASSERT returns from the function and cannot be used in a constructor.
    explicit LoopbackListener(int nBacklog = 16) {
        hSocket = platform::CreateTcpSocket(AF_INET);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        EXPECT_EQ(::bind(hSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(::listen(hSocket, nBacklog), 0);
        socklen_t nLength = sizeof(addr);
        EXPECT_EQ(::getsockname(hSocket, reinterpret_cast<sockaddr*>(&addr), &nLength), 0);
        nPort = ntohs(addr.sin_port);
    }
    ~LoopbackListener() { CloseSocketHandle(hSocket); }
    // The object owns its descriptor; a copy would close the same number a second time, perhaps
    // after the system had given it to another socket.
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // One accepted connection, or the invalid handle after nTimeoutMs.
    SocketHandle Accept(int nTimeoutMs) const {
        // A listening socket turns readable once a connection is queued, so waiting first keeps
        // accept from blocking the thread for good when no client comes. Zero (time-out) and
        // negative (error) results end the same way.
        if (platform::WaitForSocket(hSocket, true, false, nTimeoutMs) <= 0) return INVALID_SOCKET_HANDLE;
        const int hAccepted = ::accept(hSocket, nullptr, nullptr);
        return hAccepted < 0 ? INVALID_SOCKET_HANDLE : hAccepted;
    }

    SocketHandle hSocket = INVALID_SOCKET_HANDLE;
    // Host byte order, filled in by the constructor.
    unsigned short nPort = 0;
};

// Reads exactly n bytes; false at a close or when they do not come in time.
bool ReadExact(SocketHandle hSocket, std::string& strOut, size_t n) {
    // Collects into a local buffer, so strOut is extended by all n bytes or left as it was; bytes
    // of an incomplete read are dropped.
    std::string str(n, '\0');
    size_t nGot = 0;
    while (nGot < n) {
        // TCP may deliver the bytes in pieces. The bound applies to each wait, not to the read as
        // a whole.
        if (platform::WaitForSocket(hSocket, true, false, WAIT_BOUND_MS) <= 0) return false;
        const ssize_t nRead = platform::ReceiveSocketBytes(hSocket, &str[nGot], n - nGot);
        if (nRead <= 0) return false;
        nGot += static_cast<size_t>(nRead);
    }
    // Appending lets Exchange build up one request from several reads of known length.
    strOut += str;
    return true;
}

// A one-connection SOCKS proxy in a thread that answers with scripted bytes.
// It records what the client sent and whether the client closed afterwards.
class ScriptedSocksProxy {
public:
    // Tests fill this by position, as in {5, strSocks5Accept, strSocks5Granted}, so the order of
    // the fields matters and new ones belong at the end with a default.
    struct Script {
        // 4 selects the SOCKS4 exchange; other values take the SOCKS5 path.
        int nVersion = 5;
        std::string strGreetingReply;  // SOCKS5 only; anything but 05 00 ends the exchange
        std::string strReply;          // the answer to the connect request
        bool fCloseAfterReply = false; // hang up at once instead of waiting for the client
    };

    // The thread is started in the body, when the listener is already listening and the other
    // members exist, because Serve uses them at once.
    explicit ScriptedSocksProxy(Script scriptIn) : script(std::move(scriptIn)) {
        thread = std::thread([this] { Serve(); });
    }
    // Joining here is required: destroying a thread that is still joinable ends the process, and
    // Serve must be done with the members before they go. If no client ever connects, this waits
    // until Accept gives up.
    ~ScriptedSocksProxy() { Join(); }

    // May be called repeatedly; the destructor calls it again after a test has. Close the client's
    // socket first, since Serve waits for that hang-up. The join also makes the thread's writes
    // visible, so the recorded fields need no lock.
    void Join() {
        if (thread.joinable()) thread.join();
    }
    CService Address() const { return Loopback(listener.nPort); }

    // Valid after Join.
    std::string strGreeting;
    // Raw bytes of the connect request, without the SOCKS5 greeting. Stays empty if the client
    // leaves before sending any.
    std::string strRequest;
    // Stays false when the script hangs up after its reply, because then nobody watches for the
    // client's close.
    bool fClientClosed = false;

private:
    // Body of the thread: takes one client, plays the script and closes the connection. The
    // recorded fields are written here and read by the test after Join.
    void Serve() {
        SocketHandle hClient = listener.Accept(WAIT_BOUND_MS);
        if (!platform::IsValidSocket(hClient)) return;
        if (Exchange(hClient)) {
            if (!script.fCloseAfterReply) {
                // Wait for the client to hang up; nothing else is expected.
                std::string strExtra;
                // Asks for one byte more than the protocol has. Getting it means the client sent
                // something unexpected, and the flag stays false.
                fClientClosed = !ReadExact(hClient, strExtra, 1);
            }
        } else {
            fClientClosed = true;
        }
        CloseSocketHandle(hClient);
    }

    // False when the client hung up early.
    bool Exchange(SocketHandle hClient) {
        if (script.nVersion == 4) {
            // The fixed part of a SOCKS4 request: version, command, two bytes of port and four of
            // address.
            if (!ReadExact(hClient, strRequest, 8)) return false;
            // The user id has no length field and ends at a zero byte, so it is read one byte at a
            // time. For "user" the loop runs five times, and the terminator stays in strRequest.
            do {
                if (!ReadExact(hClient, strRequest, 1)) return false;
            } while (strRequest.back() != '\0');
            return Send(hClient, script.strReply);
        }
        // Three bytes are a greeting that offers exactly one method: version, count, method.
        if (!ReadExact(hClient, strGreeting, 3) || !Send(hClient, script.strGreetingReply)) return false;
        // A scripted refusal or silence still counts as a completed exchange, so Serve goes on to
        // wait for the client to hang up, or closes at once if the script says so.
        if (script.strGreetingReply != Bytes({5, 0})) return true;
        // Version, command, reserved byte, address type and the length of the name. This assumes a
        // request by name; the other address types have no length byte.
        if (!ReadExact(hClient, strRequest, 5)) return false;
        // Without the cast a length above 127 would be negative where char is signed and turn into
        // a huge size.
        const size_t nHostLength = static_cast<unsigned char>(strRequest[4]);
        if (!ReadExact(hClient, strRequest, nHostLength + 2)) return false;
        return Send(hClient, script.strReply);
    }

    // An empty string counts as sent, which is how a script stays silent without ending the
    // exchange as a failure. A short count is a failure.
    static bool Send(SocketHandle hClient, const std::string& str) {
        return str.empty() ||
               platform::SendSocketBytes(hClient, str.data(), str.size()) == static_cast<ssize_t>(str.size());
    }

    Script script;
    // Declared before the thread, so it is constructed first and destroyed after it.
    LoopbackListener listener;
    std::thread thread;
};

// The SOCKS5 request the client must send for host text and port.
std::string Socks5Request(const std::string& strHost, int nPort) {
    // Version 5, command 1 (connect), a zero byte, type 3 (name), the length in one byte, the
    // text, then the port with its high byte first. Port 7000 is 0x1b58 and goes out as 1b 58. The
    // host can have at most 255 characters.
    return Bytes({5, 1, 0, 3, static_cast<int>(strHost.size())}) + strHost +
           Bytes({nPort >> 8, nPort & 0xff});
}

// The proxy's choice of method 0, no authentication. Exchange goes on to read a request only after
// sending exactly these bytes.
const std::string strSocks5Accept = Bytes({5, 0});
// Success with an IPv4 bound address, followed by the first bytes of the tunnel.
const std::string strSocks5Granted = Bytes({5, 0, 0, 1, 10, 0, 0, 1, 0x1f, 0x90}) + "hello";

// Gives each test the same starting state. Resetting in TearDown as well keeps settings from
// reaching tests that do not use this fixture.
class NetbaseTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSettings(); }
    void TearDown() override { ResetSettings(); }

    static void ResetSettings() {
        // Version 0 clears an entry whatever the address, so a default CService will do.
        for (int n = 0; n < NET_MAX; n++)
            SetNetworkProxy(static_cast<NetKind>(n), CService(), 0);
        SetHostnameProxy(CService(), 0);
        nConnectTimeoutMs = 5000;
        fAllowDnsLookup = false; // tests never ask DNS about anything but "localhost"
        logDebug = false;
    }

    // The tunnel's first bytes as the proxy sent them after its reply.
    static std::string ReadTunnel(SocketHandle hSocket, size_t n) {
        std::string str;
        // The result is ignored because a failed read leaves str empty, which then shows up in the
        // caller's comparison.
        ReadExact(hSocket, str, n);
        return str;
    }
};

} // namespace

// Three outcomes are covered. A usable port is split off. An all-digit port that is 0 or above
// 65535 is dropped and the default stays, so "host:70000" gives "host". Text after the colon that
// is not all digits, or is missing, leaves the input whole, as in "host:12x". Without brackets,
// more than one colon means there is no port to split, which keeps "::1" intact.
TEST(NetbaseSplit, HostAndPort) {
    struct Case {
        const char* pszIn;
        const char* pszHost;
        int nPort;
    };
    const Case cases[] = {
        {"1.2.3.4:7000", "1.2.3.4", 7000},
        {"[::1]:7000", "::1", 7000},
        {"::1", "::1", nDefaultPort},
        {"[::1]", "::1", nDefaultPort},
        {"host:0", "host", nDefaultPort},
        {"host:70000", "host", nDefaultPort},
        {"host:65535", "host", 65535},
        {"host:99999999999999999999999", "host", nDefaultPort},
        // 2^64 + 7000 and 2^63 + 80: wrapping arithmetic would read ports 7000 and 80.
        {"host:18446744073709558616", "host", nDefaultPort},
        {"host:9223372036854775888", "host", nDefaultPort},
        {"host:9223372036854775807", "host", nDefaultPort},
        {"host:12x", "host:12x", nDefaultPort},
        {"host:-5", "host:-5", nDefaultPort},
        {"host:", "host:", nDefaultPort},
        {"host: 80", "host: 80", nDefaultPort},
        {"host", "host", nDefaultPort},
        {":7000", "", 7000},
        {"[::1]:x", "[::1]:x", nDefaultPort},
        {"a:b:7000", "a:b:7000", nDefaultPort},
        {"[", "[", nDefaultPort},
        {"", "", nDefaultPort},
    };
    for (const Case& c : cases) {
        // The port is both input and output: it goes in as the default and is replaced only by a
        // valid one, so each case needs a fresh value.
        int nPort = nDefaultPort;
        // A value no case expects, so the empty results prove that the host is written too.
        std::string strHost = "unchanged";
        SplitHostAndPort(c.pszIn, nPort, strHost);
        EXPECT_EQ(strHost, c.pszHost) << c.pszIn;
        EXPECT_EQ(nPort, c.nPort) << c.pszIn;
    }
}

TEST(NetbaseResolve, NumericHostsAndBrackets) {
    std::vector<CNetAddr> vAddr;
    // A maximum of 0 does not mean no results; one address is expected back.
    ASSERT_TRUE(ResolveHostNumeric("127.0.0.1", vAddr, 0));
    ASSERT_EQ(vAddr.size(), 1u);
    EXPECT_TRUE(vAddr[0].IsIPv4());
    EXPECT_EQ(vAddr[0].ToHostString(), "127.0.0.1");

    ASSERT_TRUE(ResolveHost("[::1]", vAddr, 0, false));
    // The vector still held the previous result, so a size of 1 also shows that it is replaced and
    // not appended to.
    ASSERT_EQ(vAddr.size(), 1u);
    EXPECT_TRUE(vAddr[0].IsIPv6());
    EXPECT_EQ(vAddr[0].ToHostString(), "::1");

    // Only the host-level call removes brackets.
    EXPECT_FALSE(ResolveHostRaw("[::1]", vAddr, 0, false));
    EXPECT_TRUE(vAddr.empty());

    EXPECT_FALSE(ResolveHost("", vAddr, 0, true));
    EXPECT_FALSE(ResolveHost("1.2.3.", vAddr, 0, false));
    // The resolver would stop reading at the NUL and accept the address before it.
    EXPECT_FALSE(ResolveHost(std::string("1.2.3.4\0evil", 12), vAddr, 0, false));
}

// A name fails while lookup is off, but an onion name carries its address in its own text and is
// accepted with the same setting.
TEST(NetbaseResolve, NamesNeedLookupOnionsDoNot) {
    std::vector<CNetAddr> vAddr;
    EXPECT_FALSE(ResolveHost("localhost", vAddr, 0, false));
    EXPECT_TRUE(vAddr.empty());

    ASSERT_TRUE(ResolveHost(pszOnion, vAddr, 0, false));
    ASSERT_EQ(vAddr.size(), 1u);
    EXPECT_TRUE(vAddr[0].IsTor());
    EXPECT_EQ(vAddr[0].ToHostString(), pszOnion);

    ASSERT_TRUE(ResolveHost("localhost", vAddr, 0, true));
    // "localhost" may give an IPv4 address, an IPv6 address or both, depending on the machine, so
    // each result is checked and the number is left open.
    for (const CNetAddr& addr : vAddr)
        EXPECT_TRUE(addr.IsLocal()) << addr.ToHostString();
    ASSERT_TRUE(ResolveHost("localhost", vAddr, 1, true));
    EXPECT_EQ(vAddr.size(), 1u);
}

TEST(NetbaseResolve, Services) {
    // Starts with one element so that the check below can tell a cleared vector from an untouched
    // one.
    std::vector<CService> vService = {CService()};
    EXPECT_FALSE(ResolveServices("", vService, nDefaultPort, false, 0));
    EXPECT_TRUE(vService.empty());

    ASSERT_TRUE(ResolveServices("[::1]:7000", vService, nDefaultPort, false, 0));
    ASSERT_EQ(vService.size(), 1u);
    EXPECT_EQ(vService[0].ToHostPortString(), "[::1]:7000");

    CService addr;
    // The text has no port, so the one passed as default, 17143, must appear in the result.
    ASSERT_TRUE(ResolveService("10.1.2.3", addr, 17143, false));
    EXPECT_EQ(addr.ToHostPortString(), "10.1.2.3:17143");
    EXPECT_FALSE(ResolveServiceNumeric("localhost:7000", addr, nDefaultPort));
    EXPECT_EQ(addr.ToHostPortString(), "10.1.2.3:17143"); // unchanged on failure

    // Every address of a name gets the split port; a maximum of 1 keeps one.
    ASSERT_TRUE(ResolveServices("localhost:7001", vService, nDefaultPort, true, 0));
    for (const CService& service : vService)
        EXPECT_EQ(service.GetPort(), 7001);
    ASSERT_TRUE(ResolveServices("localhost:7001", vService, nDefaultPort, true, 1));
    EXPECT_EQ(vService.size(), 1u);
    ASSERT_TRUE(ResolveService("localhost", addr, nDefaultPort, true));
    EXPECT_TRUE(addr.IsLocal());
    EXPECT_EQ(addr.GetPort(), nDefaultPort);
}

// The constructors reach the lookup through a registered hook. The objects are built while it is
// in place, and it is removed before the checks so that later tests start without it. With lookup
// not allowed, the name leaves an address that is not valid.
TEST(NetbaseResolve, AddressTextConstructorsUseTheRegisteredLookup) {
    RegisterNameLookup();
    const CNetAddr addr("localhost", true);
    const CService service("localhost:7002", true);
    const CNetAddr addrNoLookup("localhost", false);
    SetNameResolver(nullptr, nullptr);

    EXPECT_TRUE(addr.IsLocal());
    EXPECT_TRUE(service.IsLocal());
    EXPECT_EQ(service.GetPort(), 7002);
    EXPECT_FALSE(addrNoLookup.IsValid());
}

TEST_F(NetbaseTest, ProxySettingsRefuseWhatCannotWork) {
    const CService addrProxy = Numeric("127.0.0.1:9050");
    ProxyEntry entry;

    EXPECT_FALSE(SetNetworkProxy(NET_IPV4, CService(), 4));
    EXPECT_FALSE(SetNetworkProxy(NET_IPV4, addrProxy, 3));
    // The two refused calls above must not have stored anything.
    EXPECT_FALSE(GetNetworkProxy(NET_IPV4, entry));

    ASSERT_TRUE(SetNetworkProxy(NET_IPV4, addrProxy, 5));
    ASSERT_TRUE(GetNetworkProxy(NET_IPV4, entry));
    EXPECT_EQ(entry.addrProxy, addrProxy);
    EXPECT_EQ(entry.nSocksVersion, 5);
    // Entries are kept per network: setting the IPv4 one leaves IPv6 without a proxy.
    EXPECT_FALSE(GetNetworkProxy(NET_IPV6, entry));

    // Version 0 clears, whatever the address.
    EXPECT_TRUE(SetNetworkProxy(NET_IPV4, CService(), 0));
    EXPECT_FALSE(GetNetworkProxy(NET_IPV4, entry));

    // Only SOCKS5 can carry names.
    EXPECT_FALSE(SetHostnameProxy(addrProxy, 4));
    EXPECT_FALSE(SetHostnameProxy(CService(), 5));
    EXPECT_FALSE(HasHostnameProxy());
    ASSERT_TRUE(SetHostnameProxy(addrProxy, 5));
    EXPECT_TRUE(HasHostnameProxy());
    ASSERT_TRUE(GetHostnameProxy(entry));
    EXPECT_EQ(entry.addrProxy, addrProxy);
    EXPECT_TRUE(SetHostnameProxy(CService(), 0));
    EXPECT_FALSE(HasHostnameProxy());
    EXPECT_FALSE(GetHostnameProxy(entry));
}

TEST_F(NetbaseTest, ProxyAddressIgnoresPortAndTheHostnameProxy) {
    ASSERT_TRUE(SetNetworkProxy(NET_TOR, Numeric("127.0.0.1:9050"), 5));
    ASSERT_TRUE(SetHostnameProxy(Numeric("127.0.0.3:9050"), 5));
    EXPECT_TRUE(IsProxyAddress(Numeric("127.0.0.1:1234")));
    EXPECT_FALSE(IsProxyAddress(Numeric("127.0.0.2:9050")));
    EXPECT_FALSE(IsProxyAddress(Numeric("127.0.0.3:9050")));
    // Version 0 clears the entry even when a valid address comes with it.
    ASSERT_TRUE(SetNetworkProxy(NET_TOR, Numeric("127.0.0.1:9050"), 0));
    EXPECT_FALSE(IsProxyAddress(Numeric("127.0.0.1:9050")));
}

TEST(NetbaseDeathTest, NetworkKindOutOfRange) {
    // This style starts the test binary afresh for the child process instead of continuing in a
    // forked copy, which matters in a program whose tests run threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ProxyEntry entry;
    // The pattern is the text of the assertion, so rewording that condition in the code breaks
    // this test. NET_MAX is the first value past the end and -1 the last one before the start.
    EXPECT_DEATH(GetNetworkProxy(NET_MAX, entry), "net >= 0 && net < NET_MAX");
    EXPECT_DEATH(SetNetworkProxy(static_cast<NetKind>(-1), CService(), 0), "net >= 0 && net < NET_MAX");
}

TEST_F(NetbaseTest, ConnectDirectToListenerAndRefusedPort) {
    LoopbackListener listener;
    SocketHandle hSocket = INVALID_SOCKET_HANDLE;
    ASSERT_TRUE(ConnectDirect(Loopback(listener.nPort), hSocket, WAIT_BOUND_MS));
    ASSERT_TRUE(platform::IsValidSocket(hSocket));
    // Handed back in blocking mode, connected to the listener.
    SocketHandle hAccepted = listener.Accept(WAIT_BOUND_MS);
    ASSERT_TRUE(platform::IsValidSocket(hAccepted));
    ASSERT_EQ(platform::SendSocketBytes(hAccepted, "ok", 2), 2);
    char buffer[2];
    EXPECT_EQ(platform::ReceiveSocketBytes(hSocket, buffer, 2), 2);
    // The handle is passed by reference and reset by the close, so a second call finds nothing to
    // close and returns false.
    EXPECT_TRUE(CloseSocketHandle(hSocket));
    EXPECT_EQ(hSocket, INVALID_SOCKET_HANDLE);
    EXPECT_FALSE(CloseSocketHandle(hSocket));
    CloseSocketHandle(hAccepted);

    // An arbitrary value that is not the invalid handle, so the check below proves that a failed
    // connect overwrites it. Other failure tests use the same number for this.
    hSocket = 12345;
    const std::string strLog =
        CaptureLog([&] { EXPECT_FALSE(ConnectDirect(ClosedService(), hSocket, WAIT_BOUND_MS)); });
    EXPECT_EQ(hSocket, INVALID_SOCKET_HANDLE);
    // A refusal can show up while waiting for the connect to finish or straight from connect(),
    // and each path has its own log line. 111 is ECONNREFUSED on Linux.
    EXPECT_TRUE(strLog.find("connect() failed after select(): Connection refused\n") != std::string::npos ||
                strLog.find("connect() failed: 111\n") != std::string::npos)
        << strLog;
}

TEST_F(NetbaseTest, ConnectDirectRefusesTorWithoutTouchingTheNetwork) {
    CService addrTor = Numeric(std::string(pszOnion) + ":7143");
    ASSERT_TRUE(addrTor.IsTor());
    SocketHandle hSocket = 12345;
    const std::string strLog = CaptureLog([&] { EXPECT_FALSE(ConnectDirect(addrTor, hSocket, 100)); });
    EXPECT_EQ(hSocket, INVALID_SOCKET_HANDLE);
    // This being the entire log shows that the address was turned down before any connect was
    // tried.
    EXPECT_EQ(strLog, "Cannot connect to " + addrTor.ToString() + ": unsupported network\n");
    // Nor through ConnectService without a Tor proxy.
    EXPECT_FALSE(ConnectService(addrTor, hSocket, 100));
}

TEST_F(NetbaseTest, ConnectTimesOutAgainstAListenerThatNeverAccepts) {
    // With a backlog of 0 the kernel completes one connection and then drops
    // further handshakes, so later connects hang until the time-out.
    LoopbackListener listener(0);
    std::vector<SocketHandle> vFillers;
    // Fills the queue until a connect hangs for its 200 ms. How many fit depends on the kernel, so
    // eight is only an upper limit.
    for (int i = 0; i < 8; i++) {
        SocketHandle hFiller = INVALID_SOCKET_HANDLE;
        if (!ConnectDirect(Loopback(listener.nPort), hFiller, 200)) break;
        vFillers.push_back(hFiller);
    }
    // If all eight got through, the listener is not blocking and the time-out measured below would
    // mean nothing.
    ASSERT_LT(vFillers.size(), 8u) << "the listener accepted every connection";

    // The time-out message is written only in debug mode; the last part of the test checks the
    // silent case.
    logDebug = true;
    SocketHandle hSocket = 12345;
    const auto start = std::chrono::steady_clock::now();
    const std::string strLog =
        CaptureLog([&] { EXPECT_FALSE(ConnectDirect(Loopback(listener.nPort), hSocket, 300)); });
    const auto nElapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_EQ(hSocket, INVALID_SOCKET_HANDLE);
    EXPECT_EQ(strLog, "connection timeout\n");
    // 50 ms below the requested 300, to allow for rounding in timers.
    EXPECT_GE(nElapsedMs, 250);
    // Far below the system's own connect time-out (minutes).
    EXPECT_LT(nElapsedMs, WAIT_BOUND_MS);

    // Without "-debug" the time-out is silent.
    logDebug = false;
    EXPECT_EQ(CaptureLog([&] { EXPECT_FALSE(ConnectDirect(Loopback(listener.nPort), hSocket, 100)); }), "");
    // Each successful connect handed its socket to the test, which has to close it. The reference
    // matters, since closing also resets the handle.
    for (SocketHandle& hFiller : vFillers)
        CloseSocketHandle(hFiller);
}

TEST_F(NetbaseTest, Socks5ConnectThroughTheNetworkProxy) {
    ScriptedSocksProxy proxy({5, strSocks5Accept, strSocks5Granted});
    ASSERT_TRUE(SetNetworkProxy(NET_IPV4, proxy.Address(), 5));

    SocketHandle hSocket = INVALID_SOCKET_HANDLE;
    std::string strLog =
        CaptureLog([&] { EXPECT_TRUE(ConnectService(Numeric("1.2.3.4:7000"), hSocket, 2000)); });
    ASSERT_TRUE(platform::IsValidSocket(hSocket));
    // These bytes came right behind the proxy's reply. Reading them here shows that the handshake
    // took no more than its own part of the stream.
    EXPECT_EQ(ReadTunnel(hSocket, 5), "hello");
    // Has to come before Join, because the proxy thread is waiting for this hang-up.
    CloseSocketHandle(hSocket);
    proxy.Join();

    EXPECT_EQ(strLog, "SOCKS5 connecting 1.2.3.4\nSOCKS5 connected 1.2.3.4\n");
    EXPECT_EQ(proxy.strGreeting, Bytes({5, 1, 0}));
    // Even a numeric IPv4 destination is sent as text of type 3 and not as four address bytes.
    EXPECT_EQ(proxy.strRequest, Socks5Request("1.2.3.4", 7000));
    EXPECT_TRUE(proxy.fClientClosed);
}

TEST_F(NetbaseTest, Socks5SendsIPv6AndOnionDestinationsAsText) {
    struct Case {
        NetKind net;
        std::string strDest;
        std::string strHostText;
    };
    const Case cases[] = {
        {NET_IPV6, "[2001:4860::1]:7000", "2001:4860::1"},
        {NET_TOR, std::string(pszOnion) + ":7000", pszOnion},
    };
    for (const Case& c : cases) {
        ScriptedSocksProxy proxy({5, strSocks5Accept, strSocks5Granted});
        ASSERT_TRUE(SetNetworkProxy(c.net, proxy.Address(), 5));
        SocketHandle hSocket = INVALID_SOCKET_HANDLE;
        CaptureLog([&] { EXPECT_TRUE(ConnectService(Numeric(c.strDest), hSocket, 2000)) << c.strDest; });
        CloseSocketHandle(hSocket);
        proxy.Join();
        // The brackets belong to the notation with a port and must not reach the proxy:
        // "[2001:4860::1]:7000" is sent as "2001:4860::1" plus the port bytes.
        EXPECT_EQ(proxy.strRequest, Socks5Request(c.strHostText, 7000)) << c.strDest;
    }
}

TEST_F(NetbaseTest, Socks5BoundAddressForms) {
    // Each reply is followed by "hello": the handshake must consume exactly the
    // bound address and port, whatever their form.
    const std::string strName200(200, 'n');
    // An IPv4 address, an IPv6 address and names of 200 and 0 characters. The length 200 would
    // come out as -56 if read as a signed byte, and the length 0 means that the port follows at
    // once.
    const std::string replies[] = {
        Bytes({5, 0, 0, 1, 1, 2, 3, 4, 0, 80}),
        Bytes({5, 0, 0, 4, 0x20, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80}),
        Bytes({5, 0, 0, 3, 200}) + strName200 + Bytes({0, 80}),
        Bytes({5, 0, 0, 3, 0, 0, 80}),
    };
    for (const std::string& strReply : replies) {
        ScriptedSocksProxy proxy({5, strSocks5Accept, strReply + "hello"});
        ASSERT_TRUE(SetNetworkProxy(NET_IPV4, proxy.Address(), 5));
        SocketHandle hSocket = INVALID_SOCKET_HANDLE;
        CaptureLog([&] { EXPECT_TRUE(ConnectService(Numeric("1.2.3.4:7000"), hSocket, 2000)); });
        EXPECT_EQ(ReadTunnel(hSocket, 5), "hello") << "bound type " << int(strReply[3]);
        // The proxy's destructor joins its thread at the end of this pass, so the socket must be
        // closed by then.
        CloseSocketHandle(hSocket);
    }
}

// The log line tells at which stage the client gave up. In each case the handle must end up
// invalid, and where the proxy stays connected it must see the client close.
TEST_F(NetbaseTest, Socks5BadRepliesCloseTheConnectionWithALogLine) {
    struct Case {
        std::string strGreetingReply;
        std::string strReply;
        bool fCloseAfterReply;
        std::string strLogLine;
    };
    // Replies cut short are paired with a hang-up by the proxy, so the client meets the end of the
    // stream instead of a time-out. The refusals with codes 1 to 9 carry no bound address, so the
    // code has to be judged from the first four bytes. In the case with a name, 199 of the
    // announced 200 characters arrive.
    const Case cases[] = {
        {Bytes({5, 0xff}), "", false, "ERROR: Proxy failed to initialize\n"},
        {Bytes({4, 0}), "", false, "ERROR: Proxy failed to initialize\n"},
        {Bytes({5}), "", true, "ERROR: Error reading proxy response\n"},
        {strSocks5Accept, Bytes({5, 1, 0, 1}), false, "ERROR: Proxy error: general failure\n"},
        {strSocks5Accept, Bytes({5, 2, 0, 1}), false, "ERROR: Proxy error: connection not allowed\n"},
        {strSocks5Accept, Bytes({5, 3, 0, 1}), false, "ERROR: Proxy error: network unreachable\n"},
        {strSocks5Accept, Bytes({5, 4, 0, 1}), false, "ERROR: Proxy error: host unreachable\n"},
        {strSocks5Accept, Bytes({5, 5, 0, 1}), false, "ERROR: Proxy error: connection refused\n"},
        {strSocks5Accept, Bytes({5, 6, 0, 1}), false, "ERROR: Proxy error: TTL expired\n"},
        {strSocks5Accept, Bytes({5, 7, 0, 1}), false, "ERROR: Proxy error: protocol error\n"},
        {strSocks5Accept, Bytes({5, 8, 0, 1}), false, "ERROR: Proxy error: address type not supported\n"},
        {strSocks5Accept, Bytes({5, 9, 0, 1}), false, "ERROR: Proxy error: unknown\n"},
        {strSocks5Accept, Bytes({4, 0, 0, 1}), false, "ERROR: Proxy failed to accept request\n"},
        {strSocks5Accept, Bytes({5, 0, 1, 1}), false, "ERROR: Error: malformed proxy response\n"},
        {strSocks5Accept, Bytes({5, 0, 0, 7, 0, 0}), false, "ERROR: Error: malformed proxy response\n"},
        {strSocks5Accept, Bytes({5, 0}), true, "ERROR: Error reading proxy response\n"},
        {strSocks5Accept, Bytes({5, 0, 0, 1, 1, 2}), true, "ERROR: Error reading from proxy\n"},
        {strSocks5Accept, Bytes({5, 0, 0, 1, 1, 2, 3, 4, 0}), true, "ERROR: Error reading from proxy\n"},
        {strSocks5Accept, Bytes({5, 0, 0, 3, 200}) + std::string(199, 'n'), true,
         "ERROR: Error reading from proxy\n"},
        {strSocks5Accept, Bytes({5, 0, 0, 3}), true, "ERROR: Error reading from proxy\n"},
    };
    for (const Case& c : cases) {
        ScriptedSocksProxy proxy({5, c.strGreetingReply, c.strReply, c.fCloseAfterReply});
        ASSERT_TRUE(SetNetworkProxy(NET_IPV4, proxy.Address(), 5));
        SocketHandle hSocket = 12345;
        const std::string strLog =
            CaptureLog([&] { EXPECT_FALSE(ConnectService(Numeric("1.2.3.4:7000"), hSocket, 2000)); });
        proxy.Join();
        EXPECT_EQ(hSocket, INVALID_SOCKET_HANDLE);
        EXPECT_EQ(strLog, "SOCKS5 connecting 1.2.3.4\n" + c.strLogLine) << c.strLogLine;
        // When the script hangs up first the proxy does not record the client's close, so there is
        // nothing to check.
        if (!c.fCloseAfterReply) {
            EXPECT_TRUE(proxy.fClientClosed) << c.strLogLine;
        }
    }
}

TEST_F(NetbaseTest, SilentProxyEndsAtTheTimeout) {
    // The empty greeting reply sends nothing and ends the scripted part, leaving the proxy waiting
    // with the connection open.
    ScriptedSocksProxy proxy({5, "", ""});
    ASSERT_TRUE(SetNetworkProxy(NET_IPV4, proxy.Address(), 5));
    SocketHandle hSocket = 12345;
    const auto start = std::chrono::steady_clock::now();
    const std::string strLog =
        CaptureLog([&] { EXPECT_FALSE(ConnectService(Numeric("1.2.3.4:7000"), hSocket, 300)); });
    const auto nElapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    proxy.Join();
    EXPECT_EQ(hSocket, INVALID_SOCKET_HANDLE);
    EXPECT_EQ(strLog, "SOCKS5 connecting 1.2.3.4\nERROR: Error reading proxy response\n");
    // The proxy stays silent until the client goes.
    EXPECT_LT(nElapsedMs, WAIT_BOUND_MS);
    EXPECT_TRUE(proxy.fClientClosed);
}

TEST_F(NetbaseTest, Socks4ConnectAndReplies) {
    // Version 4, command 1 (connect), port 7000 as 1b 58, the four address bytes, then the user id
    // "user" with its closing zero: 13 bytes.
    const std::string strRequest = Bytes({4, 1, 0x1b, 0x58, 1, 2, 3, 4}) + "user" + Bytes({0});
    struct Case {
        std::string strReply;
        bool fCloseAfterReply;
        bool fSuccess;
        std::string strLog;
    };
    // The second byte of the reply decides: 0x5a grants, 0x5b refuses, and other codes are logged
    // in decimal, so 0x5c appears as 92. The last case stops after four of the eight bytes.
    const Case cases[] = {
        {Bytes({0, 0x5a, 0, 0, 0, 0, 0, 0}) + "hello", false, true,
         "SOCKS4 connecting 1.2.3.4:7000\nSOCKS4 connected 1.2.3.4:7000\n"},
        {Bytes({0, 0x5b, 0, 0, 0, 0, 0, 0}), false, false,
         "SOCKS4 connecting 1.2.3.4:7000\n"}, // a plain refusal is not logged
        {Bytes({0, 0x5c, 0, 0, 0, 0, 0, 0}), false, false,
         "SOCKS4 connecting 1.2.3.4:7000\nERROR: Proxy returned error 92\n"},
        {Bytes({0, 0x5a, 0, 0}), true, false,
         "SOCKS4 connecting 1.2.3.4:7000\nERROR: Error reading proxy response\n"},
    };
    for (const Case& c : cases) {
        ScriptedSocksProxy proxy({4, "", c.strReply, c.fCloseAfterReply});
        ASSERT_TRUE(SetNetworkProxy(NET_IPV4, proxy.Address(), 4));
        SocketHandle hSocket = 12345;
        const std::string strLog = CaptureLog(
            [&] { EXPECT_EQ(ConnectService(Numeric("1.2.3.4:7000"), hSocket, 2000), c.fSuccess); });
        if (c.fSuccess) {
            EXPECT_EQ(ReadTunnel(hSocket, 5), "hello");
            // Lets the proxy thread finish and resets the handle, so the check for an invalid
            // handle below holds for the successful case too.
            CloseSocketHandle(hSocket);
        }
        proxy.Join();
        EXPECT_EQ(hSocket, INVALID_SOCKET_HANDLE);
        EXPECT_EQ(strLog, c.strLog);
        EXPECT_EQ(proxy.strRequest, strRequest);
        if (!c.fCloseAfterReply) {
            EXPECT_TRUE(proxy.fClientClosed);
        }
    }
}

// SOCKS4 has room for four address bytes only. The client notices this after it has connected to
// the proxy, so it must close that connection without sending a byte; the proxy sees its first
// read fail.
TEST_F(NetbaseTest, Socks4RefusesIPv6AndLeavesNothingOpen) {
    ScriptedSocksProxy proxy({4, "", ""});
    ASSERT_TRUE(SetNetworkProxy(NET_IPV6, proxy.Address(), 4));
    SocketHandle hSocket = 12345;
    const std::string strLog =
        CaptureLog([&] { EXPECT_FALSE(ConnectService(Numeric("[2001:4860::1]:7000"), hSocket, 2000)); });
    proxy.Join();
    EXPECT_EQ(hSocket, INVALID_SOCKET_HANDLE);
    EXPECT_EQ(strLog, "SOCKS4 connecting [2001:4860::1]:7000\nERROR: Proxy destination is not IPv4\n");
    EXPECT_TRUE(proxy.strRequest.empty());
    EXPECT_TRUE(proxy.fClientClosed);
}

TEST_F(NetbaseTest, ConnectServiceFailsWhenTheProxyIsDown) {
    ASSERT_TRUE(SetNetworkProxy(NET_IPV4, ClosedService(), 5));
    SocketHandle hSocket = 12345;
    // The log text is captured but not compared; only the result and the handle matter here.
    CaptureLog([&] { EXPECT_FALSE(ConnectService(Numeric("1.2.3.4:7000"), hSocket, WAIT_BOUND_MS)); });
    EXPECT_EQ(hSocket, INVALID_SOCKET_HANDLE);
}

TEST_F(NetbaseTest, ConnectByNameResolvesLocallyOrGoesThroughTheHostnameProxy) {
    // A numeric destination needs no proxy.
    LoopbackListener listener;
    CService addr;
    SocketHandle hSocket = INVALID_SOCKET_HANDLE;
    ASSERT_TRUE(ConnectByName(addr, hSocket, "127.0.0.1:" + std::to_string(listener.nPort), nDefaultPort,
                              WAIT_BOUND_MS));
    EXPECT_EQ(addr, Loopback(listener.nPort));
    CloseSocketHandle(hSocket);

    // A name that does not resolve here, and no host-name proxy.
    addr = Loopback(1);
    hSocket = 12345;
    // The fixture has lookup switched off, so this name fails without a DNS query.
    EXPECT_FALSE(ConnectByName(addr, hSocket, "node.example:7000", nDefaultPort, WAIT_BOUND_MS));
    EXPECT_EQ(hSocket, INVALID_SOCKET_HANDLE);
    EXPECT_TRUE(addr.IsIPv4());
    EXPECT_EQ(addr.ToHostPortString(), "0.0.0.0:0");

    // With one, the name travels to it, even with DNS allowed (it is not asked).
    fAllowDnsLookup = true;
    ScriptedSocksProxy proxy({5, strSocks5Accept, strSocks5Granted});
    ASSERT_TRUE(SetHostnameProxy(proxy.Address(), 5));
    const std::string strLog = CaptureLog(
        [&] { EXPECT_TRUE(ConnectByName(addr, hSocket, "node.example", nDefaultPort, WAIT_BOUND_MS)); });
    ASSERT_TRUE(platform::IsValidSocket(hSocket));
    EXPECT_EQ(ReadTunnel(hSocket, 5), "hello");
    CloseSocketHandle(hSocket);
    proxy.Join();
    // The proxy resolves the name, so the client never learns the address and reports the empty
    // one even on success.
    EXPECT_EQ(addr.ToHostPortString(), "0.0.0.0:0");
    // The text had no port, so the default is the one sent to the proxy.
    EXPECT_EQ(proxy.strRequest, Socks5Request("node.example", nDefaultPort));
    EXPECT_EQ(strLog, "SOCKS5 connecting node.example\nSOCKS5 connected node.example\n");
}

TEST_F(NetbaseTest, ConnectByNameRefusesOverlongNames) {
    ScriptedSocksProxy proxy({5, strSocks5Accept, strSocks5Granted});
    ASSERT_TRUE(SetHostnameProxy(proxy.Address(), 5));
    // One character more than the request's one-byte length can express; cut to a byte, 256 would
    // become 0.
    const std::string strName(256, 'a');
    CService addr;
    SocketHandle hSocket = 12345;
    const std::string strLog =
        CaptureLog([&] { EXPECT_FALSE(ConnectByName(addr, hSocket, strName, nDefaultPort, WAIT_BOUND_MS)); });
    proxy.Join();
    EXPECT_EQ(hSocket, INVALID_SOCKET_HANDLE);
    EXPECT_EQ(strLog, "SOCKS5 connecting " + strName + "\nERROR: Hostname too long\n");
    // The connection to the proxy was opened, but the name is refused before even the greeting is
    // sent.
    EXPECT_TRUE(proxy.strGreeting.empty());
    EXPECT_TRUE(proxy.fClientClosed);
}
