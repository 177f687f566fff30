// The JSON-RPC server: listening sockets on the "-rpcport", optional TLS,
// "-rpcthreads" workers that each serve one connection at a time, and the
// HTTP loop of one connection (requests, credentials, replies, keep-alive).
//
// Every connection being served holds its worker, so at most "-rpcthreads"
// are served at once and further clients wait in the listen backlog. None
// holds it for ever: a head not complete within the idle time (30 s) after
// the connection was taken up or after the last reply, a body or reply late
// past a deadline that grows with its length, or a stalled TLS handshake
// ends the connection without a word.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Starts the server from the options. False, with the text to show the user
// and a shutdown requested, when it cannot start: no "-rpcpassword" or one
// equal to "-rpcuser", nothing could listen, or a certificate chain or key
// file that the TLS library refuses. Runs on the start-up thread.
bool StartRPCServer(std::string& strError);

// Stops accepting, ends every connection being served and joins the
// workers. A request being executed still gets its reply, unless its client
// has not taken it 10 s into the stop; nothing else waits for a client. Does
// nothing when the server is not running.
void StopRPCServer();

// Where the running server listens (ports as bound, so "-rpcport=0" shows
// the ports the system chose); empty when it is stopped.
std::vector<boost::asio::ip::tcp::endpoint> GetRPCListenEndpoints();

// The idle time of a connection and the base time of a body or reply, in
// milliseconds (30000 by default); for test programs that cannot wait that
// long. Takes effect for the connections accepted afterwards.
void SetRPCIdleTimeoutMillis(int64_t nMillis);
