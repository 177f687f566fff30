// The peer commands: "getconnectioncount" and "getpeerinfo" report the
// connected peers; "addnode" changes the list of added nodes that the node
// keeps connected, or tries one connection; "getaddednodeinfo" shows that
// list and, on request, which of its addresses are connected.
//
// "addnode" and "getaddednodeinfo" run without cs_main, so a connection
// attempt or a name lookup never holds up the chain; they never hold
// cs_vNodes and cs_vAddedNodes together, and look names up with no lock held.
#pragma once

#include "rpc/json/value.h"

JSONValue GetConnectionCountCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetPeerInfoCommand(const JSONArray& params, bool fWantHelp);
JSONValue AddNodeCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetAddedNodeInfoCommand(const JSONArray& params, bool fWantHelp);
