// Who may call the RPC server: the Basic credentials of a request and the
// client addresses the server answers.
#pragma once

#include "rpc/httprequest.h"

#include <boost/asio/ip/address.hpp>

#include <string>

// "-rpcuser", ":" and "-rpcpassword"; set by StartRPCServer before anything
// is accepted and only read afterwards.
extern std::string rpcAuthUserPass;

// The "authorization" header starts with "Basic " (exactly) and its Base64
// text decodes to rpcAuthUserPass. The comparison takes the same time
// wherever the texts differ; it depends only on the decoded length.
bool CheckBasicAuthorization(const HttpHeaderMap& mapHeaders);

// Loopback clients (127.0.0.0/8 and ::1) always; others when their address
// text matches a "-rpcallowip" pattern ("*" and "?" wildcards). An IPv6
// address that carries an IPv4 one (::ffff:a.b.c.d, or IPv4-compatible) is
// judged as that IPv4 address.
bool IsClientAddressAllowed(const boost::asio::ip::address& address);
