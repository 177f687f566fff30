/*
 * Opens the TCP sockets on which other nodes connect to this one, and closes them again.
 * BindListeningSocket takes one address through a fixed chain: convert it, create the socket, set
 * its options, bind, listen. Only after the last step does the handle enter vListenSockets, so
 * this code never lists a socket that is half set up. A fatal failure on the way leaves through
 * BindFailed, which closes what was opened.
 */
#include "net/listenport.h"

#include "core/settings.h"
#include "core/uisignals.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "net/localaddr.h"

#include <sys/socket.h>

std::vector<platform::SocketHandle> vListenSockets;

unsigned short GetDefaultPeerPort() {
    return fTestNet ? 17143 : 7143;
}

int GetPeerListenPort() {
    return static_cast<int>(GetOptionInt64("-port", GetDefaultPeerPort()));
}

namespace {

// The shared failure exit returns false so that a caller can return its result directly. strError
// must be complete before the call, because closing the socket can overwrite the system error
// number that the text quotes.
bool BindFailed(std::string& strError, platform::SocketHandle hSocket) {
    if (platform::IsValidSocket(hSocket)) platform::CloseSocket(hSocket);
    DebugLogPrintf("%s\n", strError.c_str());
    return false;
}

} // namespace

bool BindListeningSocket(const CService& addrBind, std::string& strError) {
    strError = "";
    sockaddr_storage sockaddr{};
    socklen_t nLength = sizeof(sockaddr);
    if (!addrBind.GetSockAddr(reinterpret_cast<struct sockaddr*>(&sockaddr), &nLength)) {
        strError =
            FormatString("Error: bind address family for %s not supported", addrBind.ToString().c_str());
        return BindFailed(strError, platform::INVALID_SOCKET_HANDLE);
    }

    const platform::SocketHandle hListenSocket = platform::CreateTcpSocket(sockaddr.ss_family);
    if (!platform::IsValidSocket(hListenSocket)) {
        strError =
            FormatString("Error: Couldn't open socket for incoming connections (socket returned error %d)",
                         platform::GetLastSocketError());
        return BindFailed(strError, hListenSocket);
    }

    // Accepted sockets are made non-blocking one by one (on this platform they
    // do not inherit the mode).
    if (!platform::SetSocketNonBlocking(hListenSocket, true)) {
        strError =
            FormatString("Error: Couldn't set properties on socket for incoming connections (error %d)",
                         platform::GetLastSocketError());
        return BindFailed(strError, hListenSocket);
    }
    // Lets a restarted node bind while its old connections linger, as the
    // default on Windows does; a second listener on the port is still refused.
    platform::SetReuseAddress(hListenSocket, true);
    // An IPv6 socket takes IPv6 only, so that an IPv4 socket can have the
    // port too. Failure is harmless.
    if (addrBind.IsIPv6()) platform::SetIPv6Only(hListenSocket, true);

    if (::bind(hListenSocket, reinterpret_cast<struct sockaddr*>(&sockaddr), nLength) != 0) {
        // Saved at once, because translating and formatting the message could overwrite the last
        // error, and the value both picks the message and appears in it.
        const int nError = platform::GetLastSocketError();
        if (nError == platform::SOCKET_ERR_ADDRINUSE)
            strError = FormatString(
                TranslateText("Unable to bind to %s on this computer. Quorvelle is probably already running.")
                    .c_str(),
                addrBind.ToString().c_str());
        else
            strError = FormatString(
                TranslateText("Unable to bind to %s on this computer (bind returned error %d, %s)").c_str(),
                addrBind.ToString().c_str(), nError, platform::SocketErrorText(nError).c_str());
        return BindFailed(strError, hListenSocket);
    }
    DebugLogPrintf("Bound to %s\n", addrBind.ToString().c_str());

    if (::listen(hListenSocket, SOMAXCONN) != 0) {
        strError = FormatString("Error: Listening for incoming connections failed (listen returned error %d)",
                                platform::GetLastSocketError());
        return BindFailed(strError, hListenSocket);
    }

    vListenSockets.push_back(hListenSocket);
    // The CService overload is used, so the recorded port is the one bound here rather than the
    // -port value. Its result is ignored: if AddLocal refuses the address, say on a limited
    // network, the socket still listens.
    if (addrBind.IsRoutable() && fDiscoverLocal) AddLocal(addrBind, LOCAL_BIND);
    return true;
}

void CloseListeningSockets() {
    for (const platform::SocketHandle hListenSocket : vListenSockets) {
        if (platform::IsValidSocket(hListenSocket) && !platform::CloseSocket(hListenSocket))
            DebugLogPrintf("closesocket(hListenSocket) failed with error %d\n",
                           platform::GetLastSocketError());
    }
    // Emptying the list makes a second call do nothing; a stale handle could by then belong to
    // another socket, as the system reuses the numbers.
    vListenSockets.clear();
}
