// The points where block acceptance, block processing and the warnings text
// consult the sync checkpoints, and where accepted blocks are announced to
// peers. The owners of those (the sync-checkpoint code through
// InitBlockChecks, the network layer) register their functions at start-up.
// Until the checkpoints are registered their check refuses every block: a
// chain library used without its set-up must not skip a consensus rule.
// Until the network registers, nothing is relayed.
//
// Registration happens before the worker threads start (but for the
// invalid-checkpoint query); the block points are called under cs_main.
#pragma once

#include "core/uint256.h"

#include <functional>

class CBlockIndexNode;
class CBlockSender;

// How a block that disagrees with the current sync checkpoint is treated.
enum SyncCheckpointPolicy {
    POLICY_STRICT = 0,
    POLICY_ADVISORY = 1,
    POLICY_PERMISSIVE = 2,
};

struct CSyncCheckpointHooks {
    // Whether block hashBlock after pindexPrev agrees with the current sync
    // checkpoint. Required.
    std::function<bool(const uint256& hashBlock, const CBlockIndexNode* pindexPrev)> fnCheckSync;
    // The policy in force ("-cppolicy"). Unset: strict.
    std::function<int()> fnPolicy;
    // A pending checkpoint whose block has now arrived becomes current.
    std::function<void()> fnAcceptPending;
    // Whether the pending checkpoint waits for hashBlock. Unset: never.
    std::function<bool(const uint256& hashBlock)> fnIsWantedByPending;
    // The current checkpoint's entry (none when it is not indexed). Required.
    std::function<CBlockIndexNode*()> fnGetSyncCheckpoint;
    // Asks the peer for the pending checkpoint's block when it is missing.
    std::function<void(CBlockSender* pfrom)> fnRequestPendingBlock;
    // With the master key set, issues a checkpoint for the current candidate
    // (after a block from a peer was accepted). Unset: nothing.
    std::function<void()> fnIssueCheckpoint;
};

// Replaces every hook (members left unset take the defaults above; without
// the required ones the checkpoints count as not set up).
void SetSyncCheckpointHooks(const CSyncCheckpointHooks& hooks);
// Whether the required hooks are registered.
bool SyncCheckpointsSetUp();

// Whether an invalid sync checkpoint has been recorded, for the warnings text
// (GetWarnings, chain/syncstate.h). The sync checkpoints register it at
// start-up, or at the latest when they first record one; unset: none. Unlike
// the hooks above it may be set while the node runs, and it is read on any
// thread holding any lock.
void SetInvalidCheckpointQuery(std::function<bool()> fnQuery);

// Announces a block that became the tip to the peers whose announced height
// is below nBestHeight (block inventory). Registered by the network layer;
// unset: nothing is announced.
void SetBlockRelayHook(std::function<void(const uint256& hashBlock)> fnRelay);

// The points themselves, with the defaults applied. SyncCheckpointAccepts
// refuses (logged) when the checkpoints are not set up.
bool SyncCheckpointAccepts(const uint256& hashBlock, const CBlockIndexNode* pindexPrev);
int SyncCheckpointPolicyInForce();
void AcceptPendingSyncCheckpoint();
bool IsWantedByPendingCheckpoint(const uint256& hashBlock);
CBlockIndexNode* GetSyncCheckpointEntry();
void RequestPendingCheckpointBlock(CBlockSender* pfrom);
void IssueSyncCheckpoint();
void RelayAcceptedBlock(const uint256& hashBlock);
bool IsInvalidCheckpointReported();
