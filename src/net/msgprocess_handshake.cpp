// The handshake ("version", "verack") and the peer bookkeeping commands
// "ping", "alert", "checkpoint" and the bloom filter commands.
#include "net/msgprocess_handlers.h"

#include "chain/syncpoint/syncpoint.h"
#include "chain/syncstate.h"
#include "core/protocol.h"
#include "core/util/logging.h"
#include "core/util/text.h"
#include "core/util/time.h"
#include "net/addrman.h"
#include "net/alert.h"
#include "net/bloom.h"
#include "net/localaddr.h"
#include "net/peer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// The largest element a peer may add to its filter (the largest script push).
constexpr size_t MAX_FILTER_ADD_BYTES = 520;
// User-agent bytes kept of a peer. The text stays with the peer for the life
// of the connection and goes into the log, so one "version" must not make it
// as large as a message can be.
constexpr size_t MAX_USER_AGENT_LENGTH = 256;

} // namespace

HandlerResult HandleVersion(CPeerNode* pfrom, CDataStream& vRecv) {
    CPeerAddress addrMe;
    CPeerAddress addrFrom;
    uint64_t nNonce = 1;

    // Read into locals first: a payload cut short inside these fields must not
    // leave a version behind that would let the peer skip this check.
    int32_t nVersion = 0;
    uint64_t nServices = 0;
    int64_t nTime = 0;
    vRecv >> nVersion >> nServices >> nTime >> addrMe;
    pfrom->nPeerVersion = nVersion;
    pfrom->nPeerServices = nServices;
    if (pfrom->nPeerVersion < MIN_PEER_VERSION) {
        pfrom->logLimiter.Printf("partner %s using obsolete version %i; disconnecting\n",
                                 pfrom->addrPeer.ToString().c_str(), pfrom->nPeerVersion);
        pfrom->fMarkedForDisconnect = true;
        return HandlerResult::FAILED;
    }

    if (!vRecv.empty()) vRecv >> addrFrom >> nNonce;
    if (!vRecv.empty()) {
        vRecv >> pfrom->strPeerUserAgentRaw;
        if (pfrom->strPeerUserAgentRaw.size() > MAX_USER_AGENT_LENGTH) {
            pfrom->strPeerUserAgentRaw.resize(MAX_USER_AGENT_LENGTH);
            pfrom->strPeerUserAgentRaw.shrink_to_fit();
        }
        pfrom->strPeerUserAgent = FilterSafeChars(pfrom->strPeerUserAgentRaw);
    }
    if (!vRecv.empty()) vRecv >> pfrom->nPeerStartHeight;
    if (!vRecv.empty()) {
        bool fRelay = true;
        vRecv >> fRelay;
        pfrom->fRelayTransactions = fRelay;
    } else {
        pfrom->fRelayTransactions = true;
    }

    if (pfrom->fIncoming && addrMe.IsRoutable()) {
        pfrom->addrLocalSeen = addrMe;
        MarkLocalSeen(addrMe);
    }

    if (nNonce == nLocalHostNonce && nNonce > 1) {
        pfrom->logLimiter.Printf("connected to self at %s, disconnecting\n",
                                 pfrom->addrPeer.ToString().c_str());
        pfrom->fMarkedForDisconnect = true;
        return HandlerResult::DONE;
    }

    // An incoming peer hears our version only now that it has spoken.
    if (pfrom->fIncoming) pfrom->SendVersion();

    pfrom->fLightClient = (pfrom->nPeerServices & SERVICE_FULL_NODE) == 0;

    AddPeerTimeSample(pfrom->addrPeer, nTime);

    pfrom->PushMessage("verack");
    {
        LOCK(pfrom->cs_vSend);
        pfrom->ssSend.SetVersion(std::min(pfrom->nPeerVersion, PEER_PROTOCOL_VERSION));
    }

    if (!pfrom->fIncoming) {
        // Advertise our address.
        if (!fNoListening && !IsInitialBlockSync()) {
            const CPeerAddress addr = GetLocalAddressFor(&pfrom->addrPeer);
            if (addr.IsRoutable()) pfrom->PushAddress(addr);
        }
        // Get recent addresses.
        if (pfrom->fOneShotPeer || pfrom->nPeerVersion >= ADDRESS_TIME_VERSION || addrman.Count() < 1000) {
            pfrom->PushMessage("getaddr");
            pfrom->fAskedForAddresses = true;
        }
        addrman.Good(pfrom->addrPeer, GetNetworkAdjustedTime());
    } else if (static_cast<const CNetAddr&>(pfrom->addrPeer) == static_cast<const CNetAddr&>(addrFrom)) {
        addrman.Add(addrFrom, addrFrom, 0);
        addrman.Good(addrFrom, GetNetworkAdjustedTime());
    }

    {
        LOCK(cs_mapAlerts);
        for (const auto& item : mapAlerts)
            item.second.RelayToPeer(pfrom);
    }
    {
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        if (!Checkpoints::syncCheckpointCurrent.IsNull())
            Checkpoints::syncCheckpointCurrent.RelayToNode(pfrom);
    }

    pfrom->fHandshakeDone = true;

    pfrom->logLimiter.Printf("receive version message: %s: version %d, blocks=%d, us=%s, them=%s, peer=%s\n",
                             pfrom->strPeerUserAgent.c_str(), pfrom->nPeerVersion, pfrom->nPeerStartHeight,
                             addrMe.ToString().c_str(), addrFrom.ToString().c_str(),
                             pfrom->addrPeer.ToString().c_str());

    vPeerBlockCounts.Add(pfrom->nPeerStartHeight);

    if (!IsInitialBlockSync()) Checkpoints::RequestPendingCheckpointBlock(pfrom);
    return HandlerResult::CONTINUE;
}

HandlerResult HandleVerack(CPeerNode* pfrom) {
    pfrom->SetReceiveVersion(std::min(pfrom->nPeerVersion, PEER_PROTOCOL_VERSION));
    return HandlerResult::CONTINUE;
}

HandlerResult HandlePing(CPeerNode* pfrom, CDataStream& vRecv) {
    if (pfrom->nPeerVersion > PING_NONCE_VERSION) {
        uint64_t nNonce = 0;
        vRecv >> nNonce;
        // The echo lets the peer measure the round trip.
        pfrom->PushMessage("pong", nNonce);
    }
    return HandlerResult::CONTINUE;
}

HandlerResult HandleAlert(CPeerNode* pfrom, CDataStream& vRecv) {
    CAlert alert;
    vRecv >> alert;
    const uint256 hashAlert = alert.GetHash();
    if (pfrom->setKnownHashes.count(hashAlert)) return HandlerResult::CONTINUE;

    if (alert.ProcessReceived(true)) {
        pfrom->setKnownHashes.insert(hashAlert);
        LOCK(cs_vNodes);
        for (CPeerNode* pnode : vNodes)
            alert.RelayToPeer(pnode);
    } else {
        // A small score: a peer may relay an alert that is valid for it but
        // not (any longer) for us.
        pfrom->Misbehaving(10);
    }
    return HandlerResult::CONTINUE;
}

HandlerResult HandleCheckpoint(CPeerNode* pfrom, CDataStream& vRecv) {
    CSyncCheckpoint checkpoint;
    vRecv >> checkpoint;
    pfrom->logLimiter.Printf("checkpoint message received\n");
    if (checkpoint.ProcessSyncCheckpoint(pfrom)) {
        pfrom->hashKnownCheckpoint = checkpoint.hashCheckpoint;
        LOCK(cs_vNodes);
        for (CPeerNode* pnode : vNodes)
            checkpoint.RelayToNode(pnode);
    }
    return HandlerResult::CONTINUE;
}

HandlerResult HandleFilterCommand(CPeerNode* pfrom, const std::string& strCommand, CDataStream& vRecv) {
    if (!fBloomFilters) {
        pfrom->CloseAndDisconnect();
        pfrom->logLimiter.Error(
            "peer %s attempted to set a bloom filter even though we do not advertise that service",
            pfrom->addrPeer.ToString().c_str());
        return HandlerResult::FAILED;
    }

    if (strCommand == "filterload") {
        CPeerBloomFilter filter;
        vRecv >> filter;
        if (!filter.IsWithinLimits()) {
            // A filter beyond the limits would cost us a hash per function on
            // every test.
            pfrom->Misbehaving(100);
        } else {
            LOCK(pfrom->cs_filter);
            auto pfilter = std::make_unique<CPeerBloomFilter>(filter);
            pfilter->UpdateFullEmpty();
            pfrom->pBloomFilter = std::move(pfilter);
        }
        pfrom->fRelayTransactions = true;
    } else if (strCommand == "filteradd") {
        std::vector<unsigned char> vData;
        vRecv >> vData;
        // Nodes must never send a data item larger than a script push can be,
        // or they are adding what no transaction can match.
        if (vData.size() > MAX_FILTER_ADD_BYTES) {
            pfrom->Misbehaving(100);
        } else {
            LOCK(pfrom->cs_filter);
            CPeerBloomFilter* pfilter = dynamic_cast<CPeerBloomFilter*>(pfrom->pBloomFilter.get());
            if (pfilter)
                pfilter->Insert(vData);
            else
                pfrom->Misbehaving(100);
        }
    } else {
        LOCK(pfrom->cs_filter);
        pfrom->pBloomFilter = std::make_unique<CPeerBloomFilter>();
        pfrom->fRelayTransactions = true;
    }
    return HandlerResult::CONTINUE;
}
