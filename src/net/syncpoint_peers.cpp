/*
 * Fills a table of callbacks with small lambdas over CPeerNode and vNodes and hands it to the
 * checkpoint code.
 */
#include "net/syncpoint_peers.h"

#include "chain/syncpoint/syncpoint.h"
#include "core/protocol.h"
#include "core/sync.h"
#include "net/peer.h"

void RegisterSyncCheckpointPeerOps() {
    Checkpoints::CSyncCheckpointPeerOps ops;
    // Returns a reference to the node's own field, so writing through it changes the peer.
    ops.fnKnownCheckpoint = [](CPeerNode* pnode) -> uint256& { return pnode->hashKnownCheckpoint; };
    ops.fnPushCheckpoint = [](CPeerNode* pnode, const CSyncCheckpoint& checkpoint) {
        pnode->PushMessage("checkpoint", checkpoint);
    };
    ops.fnForEachPeer = [](const std::function<void(CPeerNode*)>& fn) {
        // Held for the whole walk: fn runs under cs_vNodes and must not wait for a thread that
        // needs it.
        LOCK(cs_vNodes);
        for (CPeerNode* pnode : vNodes)
            fn(pnode);
    };
    ops.fnRequestBlocks = [](CPeerNode* pnode, CBlockIndexNode* pindexBegin, const uint256& hashEnd) {
        pnode->RequestBlocksFrom(pindexBegin, hashEnd);
    };
    ops.fnScheduleBlockRequest = [](CPeerNode* pnode, const uint256& hashBlock) {
        pnode->ScheduleRequest(CInv(INV_BLOCK, hashBlock));
    };
    Checkpoints::SetPeerOps(std::move(ops));
}
