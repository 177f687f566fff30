// chain/syncpoint/: the sync checkpoints: their state and rules
// (syncpoint.h), their signed message (syncpoint_msg.h), and the points
// where block acceptance, block processing and the warnings consult them
// (synchooks.h). It includes the libraries below the chain and chain/base/,
// params/, storage/ and rules/; it reaches the chain switch, the orphan
// blocks and the peers through hooks their owners set.

// Sync checkpoints: block hashes signed with the checkpoint master key and
// spread through the network. Every node keeps the current one, switches its
// best chain to it when needed, keeps a newer one pending until its block
// arrives, relays accepted ones, and lets block acceptance refuse blocks that
// do not descend from it (CheckSync, applied under syncCheckpointPolicy). A
// node given the master private key ("-checkpointkey") issues checkpoints
// itself.
//
//  - the state below, guarded by Checkpoints::cs_hashSyncCheckpoint;
//  - receiving: CSyncCheckpoint::ProcessSyncCheckpoint (chain/syncpoint/syncpoint_msg.h),
//    ValidateSyncCheckpoint, AcceptPendingSyncCheckpoint, WriteSyncCheckpoint;
//  - enforcing: CheckSync, GetSyncCheckpoint, ResetSyncCheckpoint;
//  - fetching the pending block: RequestPendingCheckpointBlock,
//    IsWantedByPendingCheckpoint;
//  - issuing: SetCheckpointPrivKey, SelectSyncCheckpointCandidate,
//    SendSyncCheckpoint.
//
// Chain switching, the orphan-block store and the peers live in other
// modules (the peers in a higher layer); they plug in through the Set...
// hooks at the end. Until a hook is set: no chain switch succeeds, no block
// is an orphan, and nothing is sent to any peer.
//
// Lock order: cs_main, then cs_hashSyncCheckpoint, then cs_vNodes (inside the
// peer hooks), then a peer's send lock. The functions that read the block
// index take cs_main themselves (it is recursive; callers on the block path
// already hold it).
#pragma once

#include "chain/syncpoint/synchooks.h"
#include "chain/syncpoint/syncpoint_msg.h"
#include "core/sync.h"
#include "core/uint256.h"

#include <functional>
#include <string>

class CBlockIndexNode;
class CBlockSender;
class CPeerNode;
class CValidationResult;

// How block acceptance treats a block that fails CheckSync (POLICY_STRICT,
// POLICY_ADVISORY, POLICY_PERMISSIVE of chain/syncpoint/synchooks.h): refuse it, accept
// it with a warning, or accept it silently. Set once at start-up.
extern int syncCheckpointPolicy;

namespace Checkpoints {

extern CRecursiveMutex cs_hashSyncCheckpoint;

// The current sync checkpoint: the main genesis hash until the block-index
// load reads the stored one.
extern uint256 hashSyncCheckpoint;
// A received checkpoint whose block is not yet indexed; 0 when none.
extern uint256 hashPendingSyncCheckpoint;
// The messages of the current and the pending checkpoint; null until one is
// received or issued.
extern CSyncCheckpoint syncCheckpointCurrent;
extern CSyncCheckpoint syncCheckpointPending;
// The last checkpoint found conflicting or impossible to switch to; 0 when
// none. The warnings text warns while it is set.
extern uint256 hashInvalidSyncCheckpoint;

// "strict", "advisory" or "permissive"; any other text gives POLICY_STRICT.
int SyncCheckpointPolicyFromText(const std::string& strPolicy);

// Stores hash as the current checkpoint in the checkpoint database and then
// in hashSyncCheckpoint. False (logged) when the database refuses it. Callers
// hold cs_hashSyncCheckpoint or run at start-up.
bool WriteSyncCheckpoint(const uint256& hash);

// The index entry of the current checkpoint; null (logged) when it has none.
CBlockIndexNode* GetSyncCheckpoint();

// Whether the received checkpoint hash descends from the current one. False
// without a message for an older checkpoint on the same chain; false with
// hashInvalidSyncCheckpoint set for one on another branch. Both must be
// indexed.
bool ValidateSyncCheckpoint(const uint256& hashCheckpoint);

// Makes the pending checkpoint current once its block is indexed (switching
// the best chain to it when needed) and relays it. Called at the end of
// block acceptance. False when nothing changed.
bool AcceptPendingSyncCheckpoint();

// Whether a block with hash hashBlock on top of pindexPrev agrees with the
// current checkpoint: above it, it must descend from it; at its height it
// must be it; below it, it must already be indexed. A checkpoint without an
// index entry cannot be enforced and lets every block pass.
bool CheckSync(const uint256& hashBlock, const CBlockIndexNode* pindexPrev);

// Falls back to the highest hardened checkpoint on the main chain (or the
// genesis block) and stores it; switches to, or waits for, the highest
// hardened checkpoint first. Called by the block-index load.
bool ResetSyncCheckpoint();

// Asks pnode for the pending checkpoint's block when it is neither indexed
// nor an orphan. pnode may be null (nothing happens).
void RequestPendingCheckpointBlock(CPeerNode* pnode);

// The same for the sender of a block being processed (the ProcessBlock road,
// which knows peers only as block senders).
void RequestPendingCheckpointBlockFrom(CBlockSender* pfrom);

// Whether hashBlock is the pending checkpoint's block or the block its
// orphan chain waits for.
bool IsWantedByPendingCheckpoint(const uint256& hashBlock);

// Whether an invalid checkpoint has been recorded. Lock-free, for the
// warnings text, which may be asked for on any thread holding any lock.
bool HasInvalidSyncCheckpoint();
// Plugs HasInvalidSyncCheckpoint into the warnings text (SetInvalidCheckpointQuery).
// Done by start-up, and at the latest when an invalid checkpoint is first
// recorded.
void RegisterSyncCheckpointWarnings();

// The issuing side.
//
// Checks the hex text of a 32-byte secret by signing a test checkpoint, and
// keeps the key (in locked memory, never logged) for SendSyncCheckpoint.
bool SetCheckpointPrivKey(const std::string& strPrivKey);
// Whether a master private key has been set.
bool HasCheckpointMasterPrivKey();
// Forgets the master private key (wiping it).
void ClearCheckpointMasterPrivKey();
// The hash of the newest main-chain entry at least 600 seconds older and
// more than 9 blocks below the tip; the genesis hash when none is.
uint256 SelectSyncCheckpointCandidate();
// Signs a checkpoint for hash with the master key, processes it as if
// received and relays it to every peer.
bool SendSyncCheckpoint(const uint256& hash);

// Plugs the checkpoints into block acceptance and processing
// (chain/syncpoint/synchooks.h): CheckSync, the policy, the pending checkpoint, the
// current checkpoint's entry and, while a master private key is set, the
// issuing of a checkpoint for SelectSyncCheckpointCandidate. Start-up calls
// it once, before any block is processed.
void RegisterSyncCheckpointHooks();

// Hooks.
//
// The best-chain switch: SetBestChain (result, entry).
using ChainSwitchFn = std::function<bool(CValidationResult& result, CBlockIndexNode* pindex)>;
void SetChainSwitchHook(ChainSwitchFn fn);

// The orphan-block store: true when hash is an orphan block, with
// hashWanted set to the missing block its orphan chain waits for.
using OrphanLookupFn = std::function<bool(const uint256& hash, uint256& hashWanted)>;
void SetOrphanLookupHook(OrphanLookupFn fn);

// What the checkpoints need of the peers. Every member is optional.
struct CSyncCheckpointPeerOps {
    // The peer's hashKnownCheckpoint, to read and set.
    std::function<uint256&(CPeerNode* pnode)> fnKnownCheckpoint;
    // Sends the "checkpoint" message with the checkpoint's payload.
    std::function<void(CPeerNode* pnode, const CSyncCheckpoint& checkpoint)> fnPushCheckpoint;
    // Calls fn for every connected peer, holding cs_vNodes.
    std::function<void(const std::function<void(CPeerNode*)>& fn)> fnForEachPeer;
    // Sends "getblocks" from pindexBegin up to hashEnd (cs_main held).
    std::function<void(CPeerNode* pnode, CBlockIndexNode* pindexBegin, const uint256& hashEnd)>
        fnRequestBlocks;
    // Schedules a request of the block hash (inventory type 2, cs_main held).
    std::function<void(CPeerNode* pnode, const uint256& hashBlock)> fnScheduleBlockRequest;
};
void SetPeerOps(CSyncCheckpointPeerOps ops);

} // namespace Checkpoints
