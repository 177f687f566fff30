// The byte stream under the RPC server and client: a TCP socket whose reads
// and writes give up at a deadline, and the device that speaks TLS or plain
// TCP over it. Both are synchronous streams, so Boost.Beast reads HTTP
// through them and asio::write sends whole replies.
//
// Asio's own blocking reads wait without limit, whatever socket time-out is
// set, so the socket here is non-blocking and every wait is a poll() bounded
// by the current deadline. A read side shut down from another thread wakes a
// waiting read at once (it sees the end of the stream).
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// How long the bytes of one phase (a body, a reply) may take: a base time
// plus one second per nBytesPerSecond of the larger of the bytes announced and
// the bytes moved so far (nothing more when it is 0). A negative base time
// means no limit.
struct CIoAllowance {
    int64_t nBaseMillis = -1;
    size_t nBytesPerSecond = 65536;
};

// The calls that asio::write and the TLS stream make; Beast reads through
// SSLIOStreamDevice, which also offers the throwing forms it wants. The
// asynchronous calls have no deadline of their own: their caller sets a timer.
class CDeadlineSocket {
public:
    using executor_type = boost::asio::ip::tcp::socket::executor_type;
    using lowest_layer_type = boost::asio::ip::tcp::socket::lowest_layer_type;

    explicit CDeadlineSocket(boost::asio::io_context& io) : sock(io) {}

    boost::asio::ip::tcp::socket& socket() { return sock; }
    lowest_layer_type& lowest_layer() { return sock.lowest_layer(); }
    executor_type get_executor() { return sock.get_executor(); }

    // Puts the connected socket in non-blocking mode with Nagle's delay off:
    // a reply goes out in one write and should leave at once.
    void Prepare(boost::system::error_code& ec);

    // Starts a read or write phase now, with nAnnounced bytes expected.
    void StartReadPhase(const CIoAllowance& allowance, size_t nAnnounced = 0);
    void StartWritePhase(const CIoAllowance& allowance, size_t nAnnounced = 0);

    template <typename MutableBuffers>
    size_t read_some(const MutableBuffers& buffers, boost::system::error_code& ec) {
        const auto buffer = FirstBuffer<boost::asio::mutable_buffer>(buffers);
        return ReadSome(buffer.data(), buffer.size(), ec);
    }
    template <typename ConstBuffers>
    size_t write_some(const ConstBuffers& buffers, boost::system::error_code& ec) {
        const auto buffer = FirstBuffer<boost::asio::const_buffer>(buffers);
        return WriteSome(buffer.data(), buffer.size(), ec);
    }
    template <typename MutableBuffers, typename Handler>
    auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        return sock.async_read_some(buffers, std::forward<Handler>(handler));
    }
    template <typename ConstBuffers, typename Handler>
    auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
        return sock.async_write_some(buffers, std::forward<Handler>(handler));
    }

private:
    struct Phase {
        std::chrono::steady_clock::time_point tStart;
        CIoAllowance allowance;
        size_t nAnnounced = 0;
        size_t nDone = 0;
        // Milliseconds left, -1 without a limit, 0 when over.
        int RemainingMillis() const;
    };

    // A read or write may move less than asked for, so the first non-empty
    // buffer of a sequence is enough.
    template <typename Buffer, typename Buffers> static Buffer FirstBuffer(const Buffers& buffers) {
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers); ++it) {
            const Buffer buffer(*it);
            if (buffer.size() != 0) return buffer;
        }
        return Buffer();
    }

    size_t ReadSome(void* pData, size_t nSize, boost::system::error_code& ec);
    size_t WriteSome(const void* pData, size_t nSize, boost::system::error_code& ec);
    // Repeats the non-blocking transfer until it moves bytes or fails for
    // another reason than having to wait, waiting for nEvents in between.
    template <typename Transfer>
    size_t TransferWithin(Phase& phase, short nEvents, Transfer transfer, boost::system::error_code& ec);

    boost::asio::ip::tcp::socket sock;
    Phase readPhase;
    Phase writePhase;
};

// TLS or plain TCP over one deadline socket. With TLS the handshake comes
// with the first read (server role) or the first write (client role), unless
// it was made before; a TLS stream exists for every connection, used or not.
// Beast reads a request head through it asynchronously, too, once the
// handshake is made.
class SSLIOStreamDevice {
public:
    using executor_type = CDeadlineSocket::executor_type;

    SSLIOStreamDevice(boost::asio::io_context& io, boost::asio::ssl::context& context, bool fUseTlsIn)
        : fHandshakePending(fUseTlsIn), fUseTls(fUseTlsIn), sock(io), tlsStream(sock, context) {}

    CDeadlineSocket& socket() { return sock; }
    boost::asio::ssl::stream<CDeadlineSocket&>& tls() { return tlsStream; }
    bool UsesTls() const { return fUseTls; }
    executor_type get_executor() { return sock.get_executor(); }

    // The handshake in the given role, if it is still pending.
    void Handshake(boost::asio::ssl::stream_base::handshake_type role, boost::system::error_code& ec);
    // The server's handshake, if it is still pending: handler(error_code) is
    // called once it is made or has failed.
    template <typename Handler> void AsyncServerHandshake(Handler&& handler) {
        if (!fHandshakePending) {
            boost::asio::post(get_executor(), [handler = std::forward<Handler>(handler)]() mutable {
                handler(boost::system::error_code());
            });
            return;
        }
        fHandshakePending = false;
        tlsStream.async_handshake(boost::asio::ssl::stream_base::server, std::forward<Handler>(handler));
    }

    template <typename MutableBuffers, typename Handler>
    void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        if (fUseTls)
            tlsStream.async_read_some(buffers, std::forward<Handler>(handler));
        else
            sock.async_read_some(buffers, std::forward<Handler>(handler));
    }

    template <typename MutableBuffers>
    size_t read_some(const MutableBuffers& buffers, boost::system::error_code& ec) {
        Handshake(boost::asio::ssl::stream_base::server, ec);
        if (ec) return 0;
        return fUseTls ? tlsStream.read_some(buffers, ec) : sock.read_some(buffers, ec);
    }
    template <typename MutableBuffers> size_t read_some(const MutableBuffers& buffers) {
        return OrThrow([&](boost::system::error_code& ec) { return read_some(buffers, ec); }, "read_some");
    }
    template <typename ConstBuffers>
    size_t write_some(const ConstBuffers& buffers, boost::system::error_code& ec) {
        Handshake(boost::asio::ssl::stream_base::client, ec);
        if (ec) return 0;
        return fUseTls ? tlsStream.write_some(buffers, ec) : sock.write_some(buffers, ec);
    }
    template <typename ConstBuffers> size_t write_some(const ConstBuffers& buffers) {
        return OrThrow([&](boost::system::error_code& ec) { return write_some(buffers, ec); }, "write_some");
    }

    // Resolves host and port (any address family; a failure throws a system
    // error for "resolve") and connects to the first endpoint that takes the
    // connection. False when none did.
    bool ConnectTo(const std::string& strHost, const std::string& strPort);

private:
    template <typename Transfer> static size_t OrThrow(Transfer transfer, const char* pszWhat) {
        boost::system::error_code ec;
        const size_t n = transfer(ec);
        if (ec) throw boost::system::system_error(ec, pszWhat);
        return n;
    }

    bool fHandshakePending;
    const bool fUseTls;
    CDeadlineSocket sock;
    boost::asio::ssl::stream<CDeadlineSocket&> tlsStream;
};

// "-rpcsslcertificatechainfile" or "-rpcsslprivatekeyfile" (or the default
// name); a relative path is taken inside the network-specific data directory.
boost::filesystem::path RPCTlsFilePath(const char* pszOption, const char* pszDefault);
