// The port this node listens on and advertises with its own addresses, and
// the listening sockets bound to it.
//
// Start-up binds the sockets before the network threads run; the socket
// thread accepts on them; the network clean-up closes them.
#pragma once

#include "core/netaddress.h"
#include "platform/socket.h"

#include <string>
#include <vector>

// The network's default port: 7143, or 17143 on the test network.
unsigned short GetDefaultPeerPort();
// "-port", or the network's default port without it.
int GetPeerListenPort();

// The bound, listening, non-blocking sockets. Changed only while no network
// thread runs.
extern std::vector<platform::SocketHandle> vListenSockets;

// Binds a non-blocking TCP socket to addrBind, listens on it and adds it to
// vListenSockets; a routable address becomes an own address (LOCAL_BIND)
// when discovery is on. On failure strError says why (also logged), nothing
// is left open and the result is false.
bool BindListeningSocket(const CService& addrBind, std::string& strError);

// Closes every listening socket and empties the list; a failed close logs
// "closesocket(hListenSocket) failed with error %d".
void CloseListeningSockets();
