// Shared by the peer, framing and relay tests: the log of a call, options
// set for one test, connected TCP pairs on 127.0.0.1, and messages framed by
// hand (so that the framing code is checked against an independent encoder).
#pragma once

#include "core/hash.h"
#include "core/netaddress.h"
#include "core/protocol.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "platform/socket.h"
#include "support/capturelog.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace peertest {

using ::CaptureLog;

// Sets options (an empty pointer value removes one) and restores the
// previous values when it goes.
class ScopedOptions {
public:
    ScopedOptions(std::initializer_list<std::pair<std::string, const char*>> options) {
        for (const auto& option : options) {
            const auto it = mapOptionValues.find(option.first);
            vSaved.emplace_back(option.first, it != mapOptionValues.end(),
                                it != mapOptionValues.end() ? it->second : "");
            if (option.second)
                mapOptionValues[option.first] = option.second;
            else
                mapOptionValues.erase(option.first);
        }
    }
    ~ScopedOptions() {
        for (auto it = vSaved.rbegin(); it != vSaved.rend(); ++it) {
            if (std::get<1>(*it))
                mapOptionValues[std::get<0>(*it)] = std::get<2>(*it);
            else
                mapOptionValues.erase(std::get<0>(*it));
        }
    }
    ScopedOptions(const ScopedOptions&) = delete;
    ScopedOptions& operator=(const ScopedOptions&) = delete;

private:
    std::vector<std::tuple<std::string, bool, std::string>> vSaved;
};

// A connected TCP pair over 127.0.0.1 (listener on port 0): hLocal is
// non-blocking and meant for a node, hRemote is blocking and read or written
// by the test. Whatever is still open is closed at the end.
class LoopbackPair {
public:
    LoopbackPair() {
        const int hListen = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_GE(hListen, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(hListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(::listen(hListen, 1), 0);
        socklen_t nLength = sizeof(addr);
        EXPECT_EQ(::getsockname(hListen, reinterpret_cast<sockaddr*>(&addr), &nLength), 0);

        hLocal = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(hLocal, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        hRemote = ::accept(hListen, nullptr, nullptr);
        EXPECT_GE(hRemote, 0);
        ::close(hListen);
        EXPECT_TRUE(platform::SetSocketNonBlocking(hLocal, true));
    }
    ~LoopbackPair() {
        if (hLocal >= 0) ::close(hLocal);
        if (hRemote >= 0) ::close(hRemote);
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;

    // Hands the local end over (to a node, which then closes it).
    platform::SocketHandle TakeLocal() {
        const platform::SocketHandle h = hLocal;
        hLocal = -1;
        return h;
    }

    // Up to nBytes from the remote end, waiting at most nTimeoutMs in all.
    std::string ReadRemote(size_t nBytes, int nTimeoutMs = WAIT_BOUND_MS) {
        std::string str;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (str.size() < nBytes) {
            const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   deadline - std::chrono::steady_clock::now())
                                   .count();
            if (nLeft <= 0 || platform::WaitForSocket(hRemote, true, false, static_cast<int>(nLeft)) <= 0)
                break;
            char buf[65536];
            const ssize_t n = ::recv(hRemote, buf, std::min(sizeof(buf), nBytes - str.size()), 0);
            if (n <= 0) break;
            str.append(buf, static_cast<size_t>(n));
        }
        return str;
    }

    platform::SocketHandle hLocal = -1;
    platform::SocketHandle hRemote = -1;
};

inline std::string LE32(uint32_t n) {
    std::string str(4, '\0');
    for (int i = 0; i < 4; i++)
        str[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    return str;
}

// The first 4 bytes of the double SHA-256 of the payload, as they go on the wire.
inline std::string ChecksumBytes(const std::string& strPayload) {
    const uint256 hash = DoubleSha256(strPayload);
    return std::string(reinterpret_cast<const char*>(hash.begin()), 4);
}

inline std::string HeaderBytes(const std::string& strCommand, uint32_t nSize, const std::string& strChecksum,
                               const unsigned char* pchMagic = pchNetMagic) {
    std::string str(reinterpret_cast<const char*>(pchMagic), MESSAGE_START_SIZE);
    std::string strName = strCommand;
    strName.resize(CMessageHeader::COMMAND_SIZE, '\0');
    return str + strName + LE32(nSize) + strChecksum;
}

// A whole message: header with the payload's size and checksum, then the payload.
inline std::string FrameMessage(const std::string& strCommand, const std::string& strPayload) {
    return HeaderBytes(strCommand, static_cast<uint32_t>(strPayload.size()), ChecksumBytes(strPayload)) +
           strPayload;
}

// A peer address record for an IPv4 text such as "127.0.0.1".
inline CPeerAddress PeerAddress(const char* pszIPv4, unsigned short nPort,
                                uint64_t nServices = SERVICE_FULL_NODE) {
    in_addr addr{};
    EXPECT_EQ(::inet_pton(AF_INET, pszIPv4, &addr), 1) << pszIPv4;
    return CPeerAddress(CService(addr, nPort), nServices);
}

// One message as the test end read it off the wire.
struct WireMessage {
    std::string strHeader;  // the 24 header bytes
    std::string strCommand; // the command bytes before the first NUL
    std::string strPayload;
};

// Reads one whole message (header, then the payload it announces) from the
// remote end; an empty header when nothing complete arrived in time.
inline WireMessage ReadWireMessage(LoopbackPair& pair, int nTimeoutMs = WAIT_BOUND_MS) {
    WireMessage msg;
    const std::string strHeader = pair.ReadRemote(CMessageHeader::HEADER_SIZE, nTimeoutMs);
    if (strHeader.size() != CMessageHeader::HEADER_SIZE) return msg;
    uint32_t nSize = 0;
    for (int i = 3; i >= 0; i--)
        nSize = (nSize << 8) | static_cast<unsigned char>(strHeader[CMessageHeader::MESSAGE_SIZE_OFFSET + i]);
    msg.strPayload = pair.ReadRemote(nSize, nTimeoutMs);
    if (msg.strPayload.size() != nSize) return WireMessage();
    msg.strHeader = strHeader;
    const std::string strName = strHeader.substr(MESSAGE_START_SIZE, CMessageHeader::COMMAND_SIZE);
    msg.strCommand = strName.substr(0, strName.find('\0'));
    return msg;
}

// The bytes of the i-th message in a node's send queue.
template <typename Node> std::string QueuedBytes(const Node& node, size_t i) {
    return node.vSendQueue.at(i).GetUnreadString();
}

} // namespace peertest
