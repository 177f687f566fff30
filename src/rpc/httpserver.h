// The JSON-RPC server: listening sockets on the "-rpcport", optional TLS,
// and the HTTP loop of one connection (requests, credentials, replies,
// keep-alive).
//
// One I/O thread accepts connections, makes their TLS handshakes and reads
// their request heads; a connection gets a worker, one of "-rpcthreads",
// only once its head is in, and keeps it for the rest of that request
// (credentials, body, command, reply). A kept-alive connection goes back to
// the I/O thread to wait for its next head, so a client that sends nothing
// holds no worker. Deadlines: a head (with the handshake) within the idle
// time (30 s) of the accept or of the last reply, a body within the idle
// time whatever its length, a reply within the idle time plus a second per
// 64 KiB; a connection that misses one is closed without a word.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Starts the server from the options. False, with the text to show the user
// and a shutdown requested, when it cannot start: no "-rpcpassword" or one
// equal to "-rpcuser", a "-rpcport" that is not a port number, nothing could
// listen, or a certificate chain or key file that the TLS library refuses.
// Runs on the start-up thread.
bool StartRPCServer(std::string& strError);

// Stops accepting, ends every connection being served and joins the
// workers. A request being executed still gets its reply, unless its client
// has not taken it 10 s into the stop; nothing else waits for a client. Does
// nothing when the server is not running.
void StopRPCServer();

// Where the running server listens (ports as bound, so "-rpcport=0" shows
// the ports the system chose); empty when it is stopped.
std::vector<boost::asio::ip::tcp::endpoint> GetRPCListenEndpoints();

// The idle time of a connection, which is also the time of a body and the
// base time of a reply, in milliseconds (30000 by default); for test
// programs that cannot wait that long. Takes effect for the deadlines set
// afterwards.
void SetRPCIdleTimeoutMillis(int64_t nMillis);
