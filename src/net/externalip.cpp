/*
 * Finds out the address this node is seen under by asking two web services over plain HTTP and
 * registers the answer as a local address. The background thread tries the services in turn, and
 * each query connects, sends its request and reads the reply one line at a time. A single budget
 * of bytes and time is passed through all the line reads of a query, so headers and body draw on
 * the same allowance. A query that fails returns false and the loop moves on to the next one.
 * Interrupting the thread unwinds it from its waiting points, and the socket is closed on the way
 * out.
 */
#include "net/externalip.h"

#include "core/util/logging.h"
#include "net/localaddr.h"
#include "net/netbase.h"
#include "net/stoppablethread.h"

#include <boost/thread/thread.hpp>

#include <cstring>

namespace {

// Paths and keywords the two services answer to, in table order.
const char* const ECHO_PATHS[2] = {"/", "/simple/"};
// Indexed by service number like the paths. A null entry means that the first body line itself is
// the answer.
const char* const ECHO_KEYWORDS[2] = {"Address:", nullptr};

// How long one wait for more reply bytes lasts before the loop looks again.
constexpr int REPLY_POLL_MS = 10;

// Holds a reference, so the destructor sees the handle's value at scope exit.
struct ConnectionCloser {
    SocketHandle& hSocket;
    ~ConnectionCloser() {
        if (platform::IsValidSocket(hSocket)) CloseSocketHandle(hSocket);
    }
};

// The trimmed answer: cut at the first "<", blanks, tabs and line ends off
// the front, white space off the back.
std::string TrimAnswer(std::string strAnswer) {
    // For example "\tabc </b>" is cut to "\tabc ", then nStart is 1 and nEnd is 3, which leaves
    // the 3 characters "abc".
    const size_t nTag = strAnswer.find('<');
    if (nTag != std::string::npos) strAnswer.erase(nTag);
    const size_t nStart = strAnswer.find_first_not_of(" \t\r\n");
    if (nStart == std::string::npos) return std::string();
    const size_t nEnd = strAnswer.find_last_not_of(" \t\r\n\v\f");
    return strAnswer.substr(nStart, nEnd - nStart + 1);
}

} // namespace

bool ReceiveTextLine(platform::SocketHandle hSocket, std::string& strLine, ReplyBudget* pBudget) {
    strLine.clear();
    for (;;) {
        // Checked before every read, retries after a wait included, so a peer that sends nothing
        // still runs into the deadline.
        if (pBudget) {
            if (pBudget->nBytesLeft == 0) {
                DebugLogPrintf("text reply too large\n");
                return false;
            }
            if (std::chrono::steady_clock::now() >= pBudget->deadline) {
                DebugLogPrintf("text reply timed out\n");
                return false;
            }
        }
        char c = 0;
        // One byte per call keeps whatever follows the CR in the socket for the next call. In
        // "\r\n\r\n" the first CR ends a line; the next call skips the LF, meets the second CR and
        // returns an empty line, which marks the end of the headers.
        const ssize_t nRead = platform::ReceiveSocketBytes(hSocket, &c, 1);
        if (nRead > 0) {
            if (pBudget) pBudget->nBytesLeft--;
            if (c == '\n') continue;
            if (c == '\r') return true;
            strLine += c;
            if (strLine.size() >= MAX_TEXT_LINE_LENGTH) return true;
            continue;
        }

        // Reached only when no byte came, so stopping the thread takes effect during a wait.
        boost::this_thread::interruption_point();
        const int nError = nRead < 0 ? platform::GetLastSocketError() : 0;
        if (nRead < 0 &&
            (nError == platform::SOCKET_ERR_WOULDBLOCK || nError == EAGAIN ||
             nError == platform::SOCKET_ERR_INTERRUPTED || nError == platform::SOCKET_ERR_INPROGRESS)) {
            // Waits at most as long as a short sleep, but wakes as soon as bytes arrive.
            platform::WaitForSocket(hSocket, true, false, REPLY_POLL_MS);
            continue;
        }
        if (nRead < 0 && nError == platform::SOCKET_ERR_MSGSIZE) continue;

        // The unfinished last line counts as a line; a further call on the closed connection has
        // nothing collected and returns false.
        if (!strLine.empty()) return true;
        if (nRead == 0)
            DebugLogPrintf("socket closed\n");
        else
            DebugLogPrintf("recv failed: %d\n", nError);
        return false;
    }
}

bool QueryExternalIpService(const CService& addrService, const std::string& strRequest,
                            const char* pszKeyword, CNetAddr& addrOut, int nReplyTimeoutMs) {
    SocketHandle hSocket = INVALID_SOCKET_HANDLE;
    if (!ConnectService(addrService, hSocket, nConnectTimeoutMs))
        return LogError("GetMyExternalIP() : connection to %s failed", addrService.ToString().c_str());
    // Closed however the query ends, an interruption included.
    const ConnectionCloser closer{hSocket};

    // Non-blocking, so a silent service cannot hold the thread past its time limit.
    if (!platform::SetSocketNonBlocking(hSocket, true))
        return LogError("GetMyExternalIP() : cannot set up the connection to %s",
                        addrService.ToString().c_str());
    // A short send is not treated as a failure: the reply tells.
    platform::SendSocketBytes(hSocket, strRequest.data(), strRequest.size());

    // The clock starts once the connection is up and the request is sent, so connecting does not
    // use up reply time.
    ReplyBudget budget{MAX_ECHO_REPLY_SIZE,
                       std::chrono::steady_clock::now() + std::chrono::milliseconds(nReplyTimeoutMs)};
    std::string strLine;
    for (;;) {
        if (!ReceiveTextLine(hSocket, strLine, &budget))
            return LogError("GetMyExternalIP() : connection closed");
        if (strLine.empty()) break; // end of the headers
    }

    std::string strAnswer;
    if (pszKeyword) {
        for (;;) {
            // Lines without the keyword are dropped; the search ends with a match, the end of the
            // connection or a spent budget.
            if (!ReceiveTextLine(hSocket, strLine, &budget)) return false;
            const size_t nPos = strLine.find(pszKeyword);
            if (nPos != std::string::npos) {
                strAnswer = strLine.substr(nPos + std::strlen(pszKeyword));
                break;
            }
        }
    } else {
        if (!ReceiveTextLine(hSocket, strLine, &budget)) return false;
        strAnswer = strLine;
    }

    strAnswer = TrimAnswer(strAnswer);
    const CService addr(strAnswer, 0, true);
    DebugLogPrintf("GetMyExternalIP() received [%s] %s\n", strAnswer.c_str(), addr.ToHostString().c_str());
    // Set even when the check below fails, so callers must go by the return value. The port is
    // dropped.
    addrOut = addr;
    return addr.IsValid() && addr.IsRoutable();
}

std::string ExternalIpRequest(int nService, const std::string& strHost) {
    // Asking for the connection to be closed lets a last line without a CR end with the
    // connection.
    return std::string("GET ") + ECHO_PATHS[nService] + " HTTP/1.1\r\n" + "Host: " + strHost + "\r\n" +
           "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)\r\n" + "Connection: close\r\n" +
           "\r\n";
}

bool GetMyExternalIP(const std::array<ExternalIpService, 2>& services, CNetAddr& addrOut) {
    for (int nPass = 0; nPass < 2; nPass++) {
        for (int nService = 0; nService < 2; nService++) {
            const ExternalIpService& service = services[nService];
            if (!service.IsSet()) continue;
            boost::this_thread::interruption_point();
            const CService addrNumeric(service.pszNumericAddress, service.nPort);
            CService addrConnect = addrNumeric;
            // Names are resolved only in the second round, after both numeric attempts have
            // failed, so a working numeric address needs no DNS lookup here.
            if (nPass == 1) {
                const CService addrNamed(service.pszHost, service.nPort, true);
                if (addrNamed.IsValid()) addrConnect = addrNamed;
            }
            // An unset address would connect to this host itself.
            if (!addrConnect.IsValid()) {
                DebugLogPrintf("GetMyExternalIP() : no usable address for %s\n", service.pszHost);
                continue;
            }
            if (QueryExternalIpService(addrConnect, ExternalIpRequest(nService, service.pszHost),
                                       ECHO_KEYWORDS[nService], addrOut))
                return true;
        }
    }
    return false;
}

namespace {

// The one lookup thread, shared by the start, stop and status functions below.
CStoppableThread threadLookup;

void ExternalIpThread(const std::array<ExternalIpService, 2>& services) {
    CNetAddr addrLocalHost;
    if (GetMyExternalIP(services, addrLocalHost)) {
        DebugLogPrintf("GetMyExternalIP() returned %s\n", addrLocalHost.ToHostString().c_str());
        AddLocal(addrLocalHost, LOCAL_HTTP);
    }
}

} // namespace

void StartExternalIpLookup(const std::array<ExternalIpService, 2>& services) {
    // Captures the array by value, because the thread may still be running after the caller's
    // array is gone. Only the pointers to the texts are copied.
    threadLookup.Start("ext-ip", [services] { ExternalIpThread(services); });
}

void StopExternalIpLookup() {
    threadLookup.Stop();
}

bool IsExternalIpLookupStarted() {
    return threadLookup.IsStarted();
}
