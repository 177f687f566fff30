#include "chain/blockaccept.h"
#include "chain/mining/miner.h"
#include "chain/rules/checkpoints.h"
#include "chain/storage/blockindex.h"
#include "chain/syncpoint/synchooks.h"
#include "core/protocol.h"
#include "core/sync.h"
#include "net/alert.h"
#include "net/netbase.h"
#include "net/netstart.h"
#include "net/peer.h"
#include "net/syncpoint_peers.h"
#include "node/initsteps.h"

namespace {

// A block that became the tip goes to every peer not far ahead of it: a
// peer whose announced start height lies 2000 or more above the new tip is
// left out; one that announced none is measured by the checkpoint height
// estimate instead.
void RelayBlockToPeers(const uint256& hashBlock) {
    const CInv inv(INV_BLOCK, hashBlock);
    LOCK(cs_vNodes);
    for (CPeerNode* pnode : vNodes) {
        const int nThreshold = pnode->nPeerStartHeight != -1 ? pnode->nPeerStartHeight - 2000
                                                             : Checkpoints::GetCheckpointHeightEstimate();
        if (nBestHeight > nThreshold) pnode->PushInventory(inv);
    }
}

size_t ConnectedPeerCount() {
    LOCK(cs_vNodes);
    return vNodes.size();
}

} // namespace

void ConnectNodeServices() {
    // Host names given as options (-proxy, -bind, -externalip) resolve
    // through the network library from here on.
    RegisterNameLookup();
    // The chain library's own set-up (block rules, sync checkpoints, the
    // best height for lock-time finality); the peers into the sync
    // checkpoints.
    InitBlockChecks();
    RegisterSyncCheckpointPeerOps();
    // The alerts' part of the warnings text.
    RegisterAlertWarnings();
    // Stopping the network stops the staker and the miners first.
    SetMiningStopHandler([] { SetMiningThreads(false, nullptr); });
    // A new tip is announced to the peers; the block producers wait for peers.
    SetBlockRelayHook(&RelayBlockToPeers);
    SetConnectedPeerCountSource(&ConnectedPeerCount);
}
