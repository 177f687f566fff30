/*
 * Reports on the connected peers and manages the list of added nodes. Two pieces of shared state
 * are involved, vNodes under cs_vNodes and vAddedNodes under cs_vAddedNodes, and each is touched
 * only while its own lock is held. The handlers copy what they need out of a locked list and do
 * slow work, such as connecting or resolving names, outside the locks. For the added-node report,
 * control runs from the copied host list through name resolution to a match of the resolved
 * addresses against the live peers.
 */
#include "rpc/net.h"

#include "core/util/format.h"
#include "net/listenport.h"
#include "net/netbase.h"
#include "net/outbound.h"
#include "net/peer.h"
#include "rpc/protocol.h"

#include <algorithm>
#include <cinttypes>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

JSONValue GetConnectionCountCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || !params.empty())
        throw std::runtime_error("getconnectioncount\nReturns the number of connections to other nodes.");
    LOCK(cs_vNodes);
    return static_cast<int64_t>(vNodes.size());
}

JSONValue GetPeerInfoCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || !params.empty())
        throw std::runtime_error("getpeerinfo\nReturns data about each connected network node.");
    // The peers are only copied under the lock; the reply is built after.
    std::vector<CPeerNodeStats> vStats;
    {
        LOCK(cs_vNodes);
        vStats.reserve(vNodes.size());
        for (const CPeerNode* pnode : vNodes) {
            // The entry is created first and filled in place, which saves copying a finished
            // record with its strings. The reserve above keeps the vector from reallocating while
            // the lock is held.
            vStats.emplace_back();
            pnode->CopyStats(vStats.back());
        }
    }

    JSONArray result;
    result.reserve(vStats.size());
    for (const CPeerNodeStats& stats : vStats) {
        JSONObject obj{{"addr", stats.strPeerName},
                       {"services", FormatString("%08" PRIx64, stats.nServices)},
                       {"lastsend", stats.nLastSendTime},
                       {"lastrecv", stats.nLastReceiveTime},
                       {"bytessent", stats.nBytesSent},
                       {"bytesrecv", stats.nBytesReceived},
                       {"blocksrequested", stats.nBlocksRequested},
                       {"conntime", stats.nConnectTime},
                       {"version", stats.nVersion},
                       {"subver", stats.strUserAgent},
                       {"inbound", stats.fInbound},
                       {"startingheight", stats.nStartingHeight},
                       {"banscore", stats.nMisbehaviourScore}};
        // The member appears only when it is true, so a reader must take its absence as false.
        if (stats.fSyncNode) obj.emplace_back("syncnode", true);
        result.emplace_back(std::move(obj));
    }
    return result;
}

namespace {

// The first entry of vAddedNodes equal to strNode; end() when none. The
// caller holds cs_vAddedNodes.
std::vector<std::string>::iterator FindAddedNode(const std::string& strNode) {
    return std::find(vAddedNodes.begin(), vAddedNodes.end(), strNode);
}

[[noreturn]] void ThrowNodeNotAdded() {
    throw MakeRPCError(RPC_ERR_NODE_NOT_ADDED, "Error: Node has not been added.");
}

} // namespace

JSONValue AddNodeCommand(const JSONArray& params, bool fWantHelp) {
    // Read ahead of the help check because the usage test below needs it. The size test keeps
    // params[1] from being reached when it is absent; the empty string then matches no command and
    // the usage text is thrown.
    const std::string strCommand = params.size() == 2 ? params[1].GetStr() : std::string();
    if (fWantHelp || params.size() != 2 ||
        (strCommand != "onetry" && strCommand != "add" && strCommand != "remove"))
        throw std::runtime_error("addnode <node> <add|remove|onetry>\n"
                                 "Attempts add or remove <node> from the addnode list or try a connection to "
                                 "<node> once.");
    const std::string strNode = params[0].GetStr();

    // Handled before cs_vAddedNodes is taken, so the connection attempt runs without that lock,
    // and the node is not put on the list.
    if (strCommand == "onetry") {
        // The peer list holds the connection's reference and lets it go with
        // the peer; whether the attempt succeeds is not reported.
        OpenNetworkConnection(CPeerAddress(), nullptr, strNode.c_str());
        return JSONValue();
    }

    // One hold of the lock covers both the search and the change. Released in between, another
    // thread could add the same node twice or invalidate the iterator that erase uses.
    LOCK(cs_vAddedNodes);
    const auto it = FindAddedNode(strNode);
    if (strCommand == "add") {
        // Entries are compared as exact text, so the same host written with and without a port
        // counts as two nodes. Removal likewise needs the spelling that was used to add it.
        if (it != vAddedNodes.end())
            throw MakeRPCError(RPC_ERR_NODE_ALREADY_ADDED, "Error: Node already added");
        vAddedNodes.push_back(strNode);
    } else {
        if (it == vAddedNodes.end()) ThrowNodeNotAdded();
        vAddedNodes.erase(it);
    }
    return JSONValue();
}

JSONValue GetAddedNodeInfoCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.empty() || params.size() > 2)
        throw std::runtime_error("getaddednodeinfo <dns> [node]\n"
                                 "Returns information about the given added node, or all added nodes\n"
                                 "(note that onetry addnodes are not listed here)\n"
                                 "If dns is false, only a list of added nodes will be provided,\n"
                                 "otherwise connected information will also be available.");
    const bool fDns = params[0].GetBool();

    std::vector<std::string> vHosts;
    if (params.size() == 1) {
        LOCK(cs_vAddedNodes);
        vHosts = vAddedNodes;
    } else {
        // The parameter is read before the lock is taken, so a value of the wrong type throws
        // without touching the list.
        const std::string strNode = params[1].GetStr();
        LOCK(cs_vAddedNodes);
        if (FindAddedNode(strNode) == vAddedNodes.end()) ThrowNodeNotAdded();
        vHosts.push_back(strNode);
    }

    JSONArray result;
    // The plain list needs neither name lookups nor the peer list, so it returns before both.
    if (!fDns) {
        for (const std::string& strHost : vHosts)
            result.emplace_back(JSONObject{{"addednode", strHost}});
        return result;
    }

    // Names are looked up with no lock held; hosts that do not resolve come
    // first in the reply.
    std::vector<std::pair<std::string, std::vector<CService>>> vResolved;
    for (const std::string& strHost : vHosts) {
        std::vector<CService> vAddr;
        if (ResolveServices(strHost, vAddr, GetDefaultPeerPort(), fAllowDnsLookup, 0))
            vResolved.emplace_back(strHost, std::move(vAddr));
        else
            result.emplace_back(
                JSONObject{{"addednode", strHost}, {"connected", false}, {"addresses", JSONArray()}});
    }

    // Taken only after the last lookup and held while the reply is built, because the peer
    // pointers are used directly below.
    LOCK(cs_vNodes);
    for (const auto& [strHost, vAddr] : vResolved) {
        JSONArray addresses;
        bool fConnected = false;
        for (const CService& addr : vAddr) {
            // The state of an address is text, "false", "inbound" or "outbound", while the host's
            // own "connected" is a JSON boolean. A host with two addresses, the first of them an
            // outbound peer, reports "outbound" and "false" for the addresses and true for itself.
            const char* pszConnected = "false";
            for (const CPeerNode* pnode : vNodes) {
                // The cast limits the comparison to the CService part, address and port, leaving
                // out whatever else the peer's address record carries. The first matching peer
                // decides the direction.
                if (static_cast<const CService&>(pnode->addrPeer) == addr) {
                    pszConnected = pnode->fIncoming ? "inbound" : "outbound";
                    fConnected = true;
                    break;
                }
            }
            addresses.emplace_back(JSONObject{{"address", addr.ToString()}, {"connected", pszConnected}});
        }
        result.emplace_back(JSONObject{
            {"addednode", strHost}, {"connected", fConnected}, {"addresses", std::move(addresses)}});
    }
    return result;
}
