#include "rpc/httpserver.h"

#include "core/base58.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/uisignals.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/thread.h"
#include "platform/memory.h"
#include "rpc/authlog.h"
#include "rpc/httpauth.h"
#include "rpc/httpreply.h"
#include "rpc/httprequest.h"
#include "rpc/requestbody.h"
#include "rpc/rpcstream.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<int64_t> nIdleTimeoutMillis{30000};

// After a request or reply of this size the heap's free memory goes back to
// the system: a large batch leaves a great deal of it behind.
constexpr size_t LARGE_REQUEST_BYTES = 1 << 20;
// The pause after a failed accept (most often for want of descriptors): the
// next one would fail at once as well, and the I/O thread would spin.
constexpr auto ACCEPT_RETRY_DELAY = std::chrono::milliseconds(100);

Clock::duration IdleTime() {
    return std::chrono::milliseconds(nIdleTimeoutMillis.load());
}

// A reply may take the idle time and a second per 64 KiB of it.
CIoAllowance ReplyAllowance() {
    CIoAllowance allowance;
    allowance.nBaseMillis = nIdleTimeoutMillis.load();
    return allowance;
}

// A body has the idle time, whatever length it announces.
CIoAllowance BodyAllowance() {
    CIoAllowance allowance = ReplyAllowance();
    allowance.nBytesPerSecond = 0;
    return allowance;
}

// What a request leaves in the read buffer is wiped before the next one: it
// may hold credentials, passphrases and keys.
using WipedFlatBuffer = boost::beast::basic_flat_buffer<zero_after_free_allocator<char>>;

struct CRPCServer;

// One accepted connection. Its request heads are read on the I/O thread,
// each within a deadline; a worker then takes it for the rest of the request
// (credentials, body, command, reply) and hands it back for the next head
// when it is kept alive. The I/O thread owns the deadline timer; the
// connection is never in both places at once.
class AcceptedConnection {
public:
    explicit AcceptedConnection(CRPCServer& serverIn);

    CRPCServer& server;
    tcp::endpoint peer;
    SSLIOStreamDevice stream;
    WipedFlatBuffer buffer;
    // The request being read and served; a fresh parser for every request.
    std::optional<RPCRequestParser> parser;
    CHttpRequestHead head;
    // A reply written on the I/O thread (403).
    std::string strOut;

    tcp::socket& Socket() { return stream.socket().socket(); }
    std::string PeerAddressText() const { return peer.address().to_string(); }
    void Close() {
        error_code ec;
        Socket().close(ec);
    }

    // I/O thread: the connection is closed unless EndWait comes first.
    void StartWait(const std::shared_ptr<AcceptedConnection>& self, Clock::time_point deadline);
    // I/O thread: false when the deadline has passed and the connection is
    // closed already.
    bool EndWait();

    // Wipes what the request read, keeping bytes that belong to the next one.
    void WipeRequest();

private:
    asio::steady_timer timer;
    unsigned int nWait = 0;
    bool fWaiting = false;
};

// A listening socket, and the timer that spaces its accepts after a failure.
struct CRPCListener {
    explicit CRPCListener(asio::io_context& io) : acceptor(io), retry(io) {}
    tcp::acceptor acceptor;
    asio::steady_timer retry;
    // The last accept failed; logged once until one succeeds.
    bool fFailing = false;
};

// The running server; null while stopped. Members are destroyed from the
// last up: the threads are joined first, then the queue drops the
// connections that wait for a worker, the I/O context those that wait for a
// head or an accept, and the TLS context outlives all of them.
struct CRPCServer {
    asio::ssl::context tlsContext{asio::ssl::context::sslv23};
    // Accepts, TLS handshakes, request heads and their deadlines: one thread.
    asio::io_context io;
    // Connections whose head is in, for the "-rpcthreads" workers.
    asio::io_context workQueue;
    asio::executor_work_guard<asio::io_context::executor_type> ioWork{io.get_executor()};
    asio::executor_work_guard<asio::io_context::executor_type> queueWork{workQueue.get_executor()};
    bool fUseTls = false;
    // The failed-attempt delay applies to passwords under 20 characters.
    bool fShortPassword = true;
    std::vector<std::shared_ptr<CRPCListener>> vListeners;
    boost::thread_group threads;

    // A connection is served only while the server is not stopping.
    bool BeginServing(int hSocket) {
        std::lock_guard<std::mutex> lock(mutexServed);
        if (fStopping) return false;
        setServedSockets.insert(hSocket);
        return true;
    }
    void EndServing(int hSocket) {
        std::lock_guard<std::mutex> lock(mutexServed);
        setServedSockets.erase(hSocket);
        condServed.notify_all();
    }
    bool Stopping() {
        std::lock_guard<std::mutex> lock(mutexServed);
        return fStopping;
    }
    // Ends the connections being served: their read side at once, so that
    // none waits for the rest of a body, and after the grace time their
    // write side too, so that a client that does not take its reply cannot
    // hold the stop up. A reply being written meanwhile still goes out.
    void ShutDownServed(std::chrono::milliseconds grace) {
        std::unique_lock<std::mutex> lock(mutexServed);
        fStopping = true;
        // A socket leaves the set before it is closed, so every descriptor
        // here is still the connection's own.
        for (const int hSocket : setServedSockets)
            ::shutdown(hSocket, SHUT_RD);
        condServed.wait_for(lock, grace, [this] { return setServedSockets.empty(); });
        for (const int hSocket : setServedSockets)
            ::shutdown(hSocket, SHUT_RDWR);
    }

private:
    std::mutex mutexServed;
    std::condition_variable condServed;
    std::set<int> setServedSockets;
    bool fStopping = false;
};

std::unique_ptr<CRPCServer> rpcServer;

AcceptedConnection::AcceptedConnection(CRPCServer& serverIn)
    : server(serverIn), stream(serverIn.io, serverIn.tlsContext, serverIn.fUseTls), timer(serverIn.io) {}

void AcceptedConnection::StartWait(const std::shared_ptr<AcceptedConnection>& self,
                                   Clock::time_point deadline) {
    fWaiting = true;
    const unsigned int nThisWait = ++nWait;
    timer.expires_at(deadline);
    timer.async_wait([self, nThisWait](const error_code& ec) {
        // A wait that ended meanwhile may still see its timer expire.
        if (ec || !self->fWaiting || self->nWait != nThisWait) return;
        self->fWaiting = false;
        self->Close();
    });
}

bool AcceptedConnection::EndWait() {
    if (!fWaiting) return false;
    fWaiting = false;
    timer.cancel();
    return true;
}

void AcceptedConnection::WipeRequest() {
    const size_t nKeep = buffer.size();
    std::vector<char, zero_after_free_allocator<char>> vKeep(nKeep);
    if (nKeep != 0) std::memcpy(vKeep.data(), buffer.data().data(), nKeep);
    buffer.consume(nKeep);
    // With nothing left in it, the whole storage is writable from its start.
    const asio::mutable_buffer whole = buffer.prepare(buffer.capacity());
    OPENSSL_cleanse(whole.data(), whole.size());
    if (nKeep != 0) {
        std::memcpy(buffer.prepare(nKeep).data(), vKeep.data(), nKeep);
        buffer.commit(nKeep);
    }
    if (parser) {
        auto& body = parser->get().body();
        OPENSSL_cleanse(body.data(), body.size());
        parser.reset();
    }
    const auto it = head.mapHeaders.find("authorization");
    if (it != head.mapHeaders.end()) WipeText(it->second);
    head = CHttpRequestHead();
}

// Writes the whole text, then wipes it; false when the client is gone or
// does not take it in time.
bool WriteAndWipe(SSLIOStreamDevice& stream, std::string& strText) {
    stream.socket().StartWritePhase(ReplyAllowance(), strText.size());
    error_code ec;
    asio::write(stream, asio::buffer(strText), ec);
    WipeText(strText);
    return !ec;
}

bool WriteReply(SSLIOStreamDevice& stream, int nStatus, const std::string& strBody, bool fKeepAlive) {
    std::string strReply = BuildHttpReply(nStatus, strBody, fKeepAlive);
    return WriteAndWipe(stream, strReply) && fKeepAlive;
}

// The reply to a body that is not read or not JSON: -32700 "Parse error".
bool WriteParseError(SSLIOStreamDevice& stream) {
    const RPCBodyReply reply = ProcessRPCRequestBody("");
    return WriteReply(stream, reply.nStatus, reply.strReply, false);
}

// The rest of one request whose head is in, on a worker; true when the
// next may follow. nBytes is the larger of the body and the reply.
bool ServeRequest(AcceptedConnection& conn, bool fShortPassword, size_t& nBytes) {
    SSLIOStreamDevice& stream = conn.stream;
    RPCRequestParser& parser = *conn.parser;
    const CHttpRequestHead& head = conn.head;

    if (head.strPath != "/") return WriteReply(stream, 404, "", false);
    if (!head.mapHeaders.count("authorization")) return WriteReply(stream, 401, "", false);
    if (!CheckBasicAuthorization(head.mapHeaders)) {
        LogIncorrectPasswordAttempt(conn.PeerAddressText());
        if (fShortPassword) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return WriteReply(stream, 401, "", false);
    }
    if (head.fLengthTooLarge) return WriteParseError(stream);

    if (!parser.is_done()) {
        if (head.fExpectContinue) {
            std::string strContinue = HTTP_CONTINUE_REPLY;
            if (!WriteAndWipe(stream, strContinue)) return false;
        }
        parser.body_limit(MAX_HTTP_BODY_SIZE);
        // One deadline for the whole body: a client that announces much and
        // sends little gets no more time for it.
        stream.socket().StartReadPhase(BodyAllowance());
        error_code ec;
        http::read(stream, conn.buffer, parser, ec);
        if (ec == http::error::body_limit) return WriteParseError(stream);
        // A body cut short is not run.
        if (ec) return false;
    }

    const auto& body = parser.get().body();
    RPCBodyReply reply = ProcessRPCRequestBody(std::string_view(body.data(), body.size()));
    nBytes = std::max(body.size(), reply.strReply.size());
    const bool fKeepAlive = reply.fKeepAlive && head.KeepAlive();
    const bool fGoOn = WriteReply(stream, reply.nStatus, reply.strReply, fKeepAlive);
    WipeText(reply.strReply);
    return fGoOn;
}

void ReadHead(const std::shared_ptr<AcceptedConnection>& conn, Clock::time_point deadline);

void ServeOnWorker(const std::shared_ptr<AcceptedConnection>& conn) {
    CRPCServer& server = conn->server;
    const int hSocket = conn->Socket().native_handle();
    bool fKeepAlive = false;
    size_t nBytes = 0;
    if (server.BeginServing(hSocket)) {
        try {
            fKeepAlive = ServeRequest(*conn, server.fShortPassword, nBytes);
        } catch (const std::exception& e) {
            // Whatever went wrong ends this connection only.
            DebugLogPrintf("ThreadRPCServer connection from %s ended: %s\n", conn->PeerAddressText().c_str(),
                           e.what());
            fKeepAlive = false;
        }
        server.EndServing(hSocket);
    }
    conn->WipeRequest();
    if (nBytes >= LARGE_REQUEST_BYTES) platform::ReleaseFreeHeapMemory();
    if (!fKeepAlive || server.Stopping()) {
        conn->Close();
        return;
    }
    // The next head has the idle time from this reply on.
    const Clock::time_point deadline = Clock::now() + IdleTime();
    asio::post(server.io, [conn, deadline] { ReadHead(conn, deadline); });
}

// I/O thread: awaits the next request head until the deadline, then queues
// the connection for a worker. A head that is malformed, too large or of a
// method or path the server does not take closes it without a reply.
void ReadHead(const std::shared_ptr<AcceptedConnection>& conn, Clock::time_point deadline) {
    conn->parser.emplace();
    PrepareRequestParser(*conn->parser);
    conn->StartWait(conn, deadline);
    http::async_read_header(conn->stream, conn->buffer, *conn->parser, [conn](const error_code& ec, size_t) {
        if (!conn->EndWait()) return;
        if (ec || !ReadRequestHead(*conn->parser, conn->head)) {
            conn->Close();
            return;
        }
        asio::post(conn->server.workQueue, [conn] { ServeOnWorker(conn); });
    });
}

// I/O thread: a connection just accepted. Its first deadline runs from now
// and covers the TLS handshake and the head, or the 403 reply.
void StartConnection(const std::shared_ptr<AcceptedConnection>& conn) {
    CRPCServer& server = conn->server;
    const Clock::time_point deadline = Clock::now() + IdleTime();
    error_code ec;
    conn->stream.socket().Prepare(ec);
    if (ec) return;
    if (!IsClientAddressAllowed(conn->peer.address())) {
        // A TLS client gets no HTTP reply at all.
        if (server.fUseTls) return;
        conn->strOut = BuildHttpReply(403, "", false);
        conn->StartWait(conn, deadline);
        asio::async_write(conn->Socket(), asio::buffer(conn->strOut), [conn](const error_code&, size_t) {
            if (conn->EndWait()) conn->Close();
        });
        return;
    }
    if (!server.fUseTls) {
        ReadHead(conn, deadline);
        return;
    }
    conn->StartWait(conn, deadline);
    conn->stream.AsyncServerHandshake([conn, deadline](const error_code& ecHandshake) {
        if (!conn->EndWait()) return;
        if (ecHandshake) {
            conn->Close();
            return;
        }
        ReadHead(conn, deadline);
    });
}

void QueueRPCAccept(CRPCServer& server, const std::shared_ptr<CRPCListener>& listener);

void HandleRPCAccept(CRPCServer& server, const std::shared_ptr<CRPCListener>& listener,
                     const std::shared_ptr<AcceptedConnection>& conn, const error_code& ec) {
    if (ec == asio::error::operation_aborted || !listener->acceptor.is_open()) return;
    if (ec) {
        if (!listener->fFailing) DebugLogPrintf("ThreadRPCServer accept failed: %s\n", ec.message().c_str());
        listener->fFailing = true;
        listener->retry.expires_after(ACCEPT_RETRY_DELAY);
        listener->retry.async_wait([&server, listener](const error_code& ecWait) {
            if (!ecWait && listener->acceptor.is_open()) QueueRPCAccept(server, listener);
        });
        return;
    }
    listener->fFailing = false;
    // The next client is accepted while this one's head is read.
    QueueRPCAccept(server, listener);
    StartConnection(conn);
}

void QueueRPCAccept(CRPCServer& server, const std::shared_ptr<CRPCListener>& listener) {
    auto conn = std::make_shared<AcceptedConnection>(server);
    listener->acceptor.async_accept(
        conn->Socket(), conn->peer,
        [&server, listener, conn](const error_code& ec) { HandleRPCAccept(server, listener, conn, ec); });
}

// Runs the context until it is stopped; a handler that throws ends nothing
// but its own work.
void RunContext(asio::io_context& io) {
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& e) {
            DebugLogPrintf("ThreadRPCServer exception: %s\n", e.what());
        }
    }
}

std::string MissingPasswordText() {
    std::string strWhat;
    if (mapOptionValues.count("-server"))
        strWhat = FormatString(TranslateText("To use the %s option"), "\"-server\"");
    else if (mapOptionValues.count("-daemon"))
        strWhat = FormatString(TranslateText("To use the %s option"), "\"-daemon\"");
    else
        strWhat = "To use quorvelled";
    unsigned char vchRandom[32];
    GetRandomBytes(vchRandom, sizeof(vchRandom));
    std::string strPassword = EncodeBase58(vchRandom, vchRandom + sizeof(vchRandom));
    OPENSSL_cleanse(vchRandom, sizeof(vchRandom));
    const std::string strFormat =
        TranslateText(
            "%s, you must set a rpcpassword in the configuration file:\n%s\nIt is recommended you use the "
            "following random password:\nrpcuser=quorvellerpc\nrpcpassword=%s\n(you do not need to "
            "remember this password)\nThe username and password MUST NOT be the same.\nIf the file does "
            "not exist, create it with owner-readable-only file permissions.\n") +
        TranslateText("It is also recommended to set alertnotify so you are notified of problems;\n"
                      "for example: alertnotify=echo %%s | mail -s \"Quorvelle Alert\" admin@example.com\n");
    std::string strText =
        FormatString(strFormat, strWhat.c_str(), GetConfigFilePath().string().c_str(), strPassword.c_str());
    WipeText(strPassword);
    return strText;
}

// Loads one file of the TLS set-up when it exists (a missing one is logged
// and the server goes on without it); false with strError when the TLS
// library refuses it.
template <typename Load>
bool LoadTlsFile(const boost::filesystem::path& path, const char* pszMissingLog,
                 const std::string& strErrorFormat, Load load, std::string& strError) {
    if (!boost::filesystem::exists(path)) {
        DebugLogPrintf(pszMissingLog, path.string().c_str());
        return true;
    }
    try {
        load(path.string());
        return true;
    } catch (const boost::system::system_error& e) {
        strError = FormatString(strErrorFormat, path.string().c_str(), e.what());
        return false;
    }
}

bool SetUpTls(CRPCServer& server, std::string& strError) {
    asio::ssl::context& context = server.tlsContext;
    context.set_options(asio::ssl::context::no_sslv2);
    if (!LoadTlsFile(
            RPCTlsFilePath("-rpcsslcertificatechainfile", "server.cert"),
            "ThreadRPCServer ERROR: missing server certificate file %s\n",
            TranslateText("Cannot use the RPC server certificate file %s: %s"),
            [&](const std::string& strPath) { context.use_certificate_chain_file(strPath); }, strError) ||
        !LoadTlsFile(
            RPCTlsFilePath("-rpcsslprivatekeyfile", "server.pem"),
            "ThreadRPCServer ERROR: missing server private key file %s\n",
            TranslateText("Cannot use the RPC server private key file %s: %s"),
            [&](const std::string& strPath) {
                context.use_private_key_file(strPath, asio::ssl::context::pem);
            },
            strError))
        return false;
    // The list governs TLS 1.2 and below; one the library refuses leaves its
    // own in force.
    const std::string strCiphers =
        GetOptionString("-rpcsslciphers", "TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!AH:!3DES:@STRENGTH");
    SSL_CTX_set_cipher_list(server.tlsContext.native_handle(), strCiphers.c_str());
    return true;
}

// Binds, listens and queues the first accept. A system error in these steps
// becomes strError, from the format with the port and the error's text.
bool Listen(CRPCServer& server, const tcp::endpoint& endpoint, bool fV6Only, error_code& ecV6Only,
            const std::string& strErrorFormat, std::string& strError) {
    try {
        auto listener = std::make_shared<CRPCListener>(server.io);
        tcp::acceptor& acceptor = listener->acceptor;
        acceptor.open(endpoint.protocol());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        if (endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(fV6Only), ecV6Only);
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
        server.vListeners.push_back(listener);
        QueueRPCAccept(server, listener);
        return true;
    } catch (const boost::system::system_error& e) {
        strError = FormatString(strErrorFormat, static_cast<unsigned int>(endpoint.port()), e.what());
        return false;
    }
}

// "-rpcport" as a whole decimal number of a port (0 lets the system choose),
// or the network's default; false for anything else.
bool ReadRPCPort(unsigned short& nPort) {
    nPort = GetBoolOption("-testnet", false) ? 17142 : 7142;
    const auto it = mapOptionValues.find("-rpcport");
    if (it == mapOptionValues.end()) return true;
    const std::string& str = it->second;
    if (str.empty() || str.size() > 5 ||
        !std::all_of(str.begin(), str.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const unsigned long nValue = std::stoul(str);
    if (nValue > 65535) return false;
    nPort = static_cast<unsigned short>(nValue);
    return true;
}

// Without "-rpcallowip" on ::1 and 127.0.0.1; with it on one dual-stack
// socket, or on the IPv4 any-address when that cannot be had. When one of
// the two loopback addresses, or the dual-stack socket, could not be had and
// the server listens all the same, the failure is logged as a warning.
bool StartListening(CRPCServer& server, std::string& strError) {
    unsigned short nPort = 0;
    if (!ReadRPCPort(nPort)) {
        strError = FormatString(TranslateText("Invalid port in -rpcport: '%s'"),
                                GetOptionString("-rpcport", "").c_str());
        return false;
    }
    const bool fLoopback = !mapOptionValues.count("-rpcallowip");
    namespace ip = asio::ip;

    error_code ecV6Only;
    std::string strV6Error;
    const bool fV6Listening = Listen(server,
                                     tcp::endpoint(fLoopback ? ip::address(ip::address_v6::loopback())
                                                             : ip::address(ip::address_v6::any()),
                                                   nPort),
                                     fLoopback, ecV6Only,
                                     TranslateText("An error occurred while setting up the RPC port %u for "
                                                   "listening on IPv6, falling back to IPv4: %s"),
                                     strV6Error);
    if (fV6Listening && !fLoopback && !ecV6Only) return true;

    error_code ecUnused;
    std::string strV4Error;
    const bool fV4Listening = Listen(
        server,
        tcp::endpoint(
            fLoopback ? ip::address(ip::address_v4::loopback()) : ip::address(ip::address_v4::any()), nPort),
        false, ecUnused,
        TranslateText("An error occurred while setting up the RPC port %u for listening on IPv4: %s"),
        strV4Error);
    // A dual-stack socket whose option could not be set may hold the IPv4
    // side already: that IPv4 failure says nothing.
    const std::string& strFailed = !fV6Listening ? strV6Error : fLoopback ? strV4Error : std::string();
    if (fV6Listening != fV4Listening && !strFailed.empty())
        DebugLogPrintf("Warning: %s\n", strFailed.c_str());
    if (!fV6Listening && !fV4Listening) strError = strV4Error;
    return fV6Listening || fV4Listening;
}

bool StartServer(CRPCServer& server, std::string& strError) {
    const std::string strUser = GetOptionString("-rpcuser", "");
    const std::string strPassword = GetOptionString("-rpcpassword", "");
    rpcAuthUserPass = strUser + ":" + strPassword;
    if (strPassword.empty() || strPassword == strUser) {
        strError = MissingPasswordText();
        return false;
    }
    server.fShortPassword = strPassword.size() < 20;

    server.tlsContext.set_options(asio::ssl::context::no_compression);
    server.fUseTls = GetBoolOption("-rpcssl", false);
    if (server.fUseTls && !SetUpTls(server, strError)) return false;
    if (!StartListening(server, strError)) return false;

    server.threads.create_thread(
        [&server] { RunTracedThread("rpcio", [&server] { RunContext(server.io); }); });
    const int64_t nThreads = std::max<int64_t>(GetOptionInt64("-rpcthreads", 4), 1);
    for (int64_t i = 0; i < nThreads; ++i)
        server.threads.create_thread(
            [&server] { RunTracedThread("rpc", [&server] { RunContext(server.workQueue); }); });
    return true;
}

} // namespace

bool StartRPCServer(std::string& strError) {
    if (rpcServer) return true;
    auto server = std::make_unique<CRPCServer>();
    if (!StartServer(*server, strError)) {
        RequestShutdown();
        return false;
    }
    rpcServer = std::move(server);
    return true;
}

void StopRPCServer() {
    if (!rpcServer) return;
    rpcServer->ShutDownServed(std::chrono::seconds(10));
    rpcServer->io.stop();
    rpcServer->workQueue.stop();
    rpcServer->threads.join_all();
    // Destroying the contexts drops the connections still waiting for an
    // accept, a head or a worker, with their sockets.
    rpcServer.reset();
}

std::vector<tcp::endpoint> GetRPCListenEndpoints() {
    std::vector<tcp::endpoint> vEndpoints;
    if (!rpcServer) return vEndpoints;
    for (const auto& listener : rpcServer->vListeners) {
        error_code ec;
        const tcp::endpoint endpoint = listener->acceptor.local_endpoint(ec);
        if (!ec) vEndpoints.push_back(endpoint);
    }
    return vEndpoints;
}

void SetRPCIdleTimeoutMillis(int64_t nMillis) {
    nIdleTimeoutMillis = nMillis;
}
