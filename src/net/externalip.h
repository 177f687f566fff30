// Learning this node's public IPv4 address from the two IP-echo web services
// of the network's seed table (net/seeds.h): a plain HTTP request, the reply
// read line by line, the address cut out of it and checked. Network start
// runs the lookup on a thread of its own, which network stop ends.
//
// A reply is read within a byte budget and a time limit, so a service that
// sends garbage, too much, or nothing at all costs one log line and a false
// result.
#pragma once

#include "core/netaddress.h"
#include "net/seeds.h"
#include "platform/socket.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <string>

// A line longer than this is returned in pieces of this length.
constexpr size_t MAX_TEXT_LINE_LENGTH = 9000;
// The most an echo service may send, headers included.
constexpr size_t MAX_ECHO_REPLY_SIZE = 65536;
// How long an echo service may take over its whole reply.
constexpr int ECHO_REPLY_TIMEOUT_MS = 30000;

// What a reply may still use: bytes and time.
struct ReplyBudget {
    size_t nBytesLeft;
    std::chrono::steady_clock::time_point deadline;
};

// Reads one line byte by byte: LF is skipped, CR ends the line, and so does
// reaching MAX_TEXT_LINE_LENGTH characters. When the connection ends, a
// partial line is still returned (true); with nothing read the result is
// false, logged as "socket closed" or "recv failed: <error>". Waiting on a
// non-blocking socket is an interruption point. With a budget, running out
// of bytes or time also ends it (false, logged).
bool ReceiveTextLine(platform::SocketHandle hSocket, std::string& strLine, ReplyBudget* pBudget = nullptr);

// Sends strRequest to the service and reads the reply: the headers up to the
// empty line, then the body's first line (no keyword) or the text after the
// keyword on the first body line holding it. The answer, cut at the first
// "<" and trimmed, is parsed as a numeric or host text (DNS allowed) into
// addrOut; true only for a valid, routable address.
bool QueryExternalIpService(const CService& addrService, const std::string& strRequest,
                            const char* pszKeyword, CNetAddr& addrOut,
                            int nReplyTimeoutMs = ECHO_REPLY_TIMEOUT_MS);

// The HTTP request sent to echo service nService (0 or 1), naming strHost.
std::string ExternalIpRequest(int nService, const std::string& strHost);

// Two rounds over the services, first at their numeric addresses, then at
// their resolved host names (the numeric address when a name does not
// resolve); the first answer that passes ends it. Unset services are
// skipped, so with none set nothing is asked. Between services, and while a
// reply is awaited, it is an interruption point.
bool GetMyExternalIP(const std::array<ExternalIpService, 2>& services, CNetAddr& addrOut);

// Starts the lookup thread "ext-ip" over services (a running one is stopped
// first): on success it records the address on the listening port as an own
// address (LOCAL_HTTP) and ends. The texts the services point to must
// outlive the thread.
void StartExternalIpLookup(const std::array<ExternalIpService, 2>& services);
// Interrupts the lookup thread and waits for it to end, so that nothing it
// uses can go away under it; nothing when none runs. A reply being awaited
// is left at once; a connection being set up may take its time-out
// (nConnectTimeoutMs), a host name being resolved the system's.
void StopExternalIpLookup();
// Whether a lookup thread has been started and not stopped (it may have
// ended on its own).
bool IsExternalIpLookupStarted();
