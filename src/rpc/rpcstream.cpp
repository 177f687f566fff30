/*
 * Bounds blocking socket traffic by time: a transfer is tried first, and only if it would block
 * does the thread wait in poll() for what is left of the current phase. Reads and writes have
 * separate phases, each with its own start and byte count. The TLS handshake and TLS records
 * travel through the same socket, so they use up the same allowances.
 */
#include "rpc/rpcstream.h"

#include "core/util/options.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace asio = boost::asio;
using boost::system::error_code;

void CDeadlineSocket::Prepare(error_code& ec) {
    sock.non_blocking(true, ec);
    // Skipped after a failure, because the second call would overwrite the first error.
    if (!ec) sock.set_option(asio::ip::tcp::no_delay(true), ec);
}

void CDeadlineSocket::StartReadPhase(const CIoAllowance& allowance, size_t nAnnounced) {
    readPhase = Phase{std::chrono::steady_clock::now(), allowance, nAnnounced, 0};
}

void CDeadlineSocket::StartWritePhase(const CIoAllowance& allowance, size_t nAnnounced) {
    writePhase = Phase{std::chrono::steady_clock::now(), allowance, nAnnounced, 0};
}

int CDeadlineSocket::Phase::RemainingMillis() const {
    if (allowance.nBaseMillis < 0) return -1;
    // With a base of 10000 ms, 65536 bytes per second and 131072 bytes announced, the phase may
    // last 10000 + 2000 = 12000 ms; after 5000 ms, 7000 remain.
    const size_t nBytes = std::max(nAnnounced, nDone);
    int64_t nAllowedMillis = allowance.nBaseMillis;
    if (allowance.nBytesPerSecond != 0)
        nAllowedMillis += static_cast<int64_t>(nBytes * 1000 / allowance.nBytesPerSecond);
    const int64_t nSpentMillis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart)
            .count();
    return static_cast<int>(std::clamp<int64_t>(nAllowedMillis - nSpentMillis, 0, 1 << 30));
}

template <typename Transfer>
size_t CDeadlineSocket::TransferWithin(Phase& phase, short nEvents, Transfer transfer, error_code& ec) {
    for (;;) {
        // Tried before the clock is read, so bytes already waiting are taken even when the time is
        // up.
        const size_t n = transfer(ec);
        if (ec != asio::error::would_block && ec != asio::error::try_again) {
            phase.nDone += n;
            return n;
        }
        const int nMillis = phase.RemainingMillis();
        if (nMillis == 0) {
            ec = asio::error::timed_out;
            return 0;
        }
        pollfd pfd{sock.native_handle(), nEvents, 0};
        // A signal or an elapsed wait just starts another round, which computes the remaining time
        // afresh.
        if (::poll(&pfd, 1, nMillis) < 0 && errno != EINTR) {
            ec = error_code(errno, boost::system::system_category());
            return 0;
        }
    }
}

size_t CDeadlineSocket::ReadSome(void* pData, size_t nSize, error_code& ec) {
    return TransferWithin(
        readPhase, POLLIN,
        [&](error_code& ecTry) { return sock.read_some(asio::buffer(pData, nSize), ecTry); }, ec);
}

size_t CDeadlineSocket::WriteSome(const void* pData, size_t nSize, error_code& ec) {
    return TransferWithin(
        writePhase, POLLOUT,
        [&](error_code& ecTry) { return sock.write_some(asio::buffer(pData, nSize), ecTry); }, ec);
}

void SSLIOStreamDevice::Handshake(asio::ssl::stream_base::handshake_type role, error_code& ec) {
    if (!fHandshakePending) return;
    // Cleared before the attempt, so a failed handshake is not repeated by the next read or write.
    fHandshakePending = false;
    tlsStream.handshake(role, ec);
}

bool SSLIOStreamDevice::ConnectTo(const std::string& strHost, const std::string& strPort) {
    asio::ip::tcp::resolver resolver(sock.get_executor());
    error_code ec;
    const auto endpoints = resolver.resolve(strHost, strPort, ec);
    if (ec) throw boost::system::system_error(ec, "resolve");
    asio::connect(sock.socket(), endpoints, ec);
    if (ec) return false;
    // Follows the connect, which opens a new socket for each endpoint it tries and would drop
    // earlier settings.
    sock.Prepare(ec);
    return !ec;
}

boost::filesystem::path RPCTlsFilePath(const char* pszOption, const char* pszDefault) {
    const boost::filesystem::path path(GetOptionString(pszOption, pszDefault));
    return path.is_absolute() ? path : GetDataDirectory() / path;
}
