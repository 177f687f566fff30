// The peer side of the sync checkpoints: hands the checkpoint code
// (chain/syncpoint/syncpoint.h) the peers' known-checkpoint field, the "checkpoint"
// message, the walk over vNodes and the block requests it needs.
#pragma once

// Installs the peer operations of the sync checkpoints. Network start-up calls
// it once, before the message handler runs.
void RegisterSyncCheckpointPeerOps();
