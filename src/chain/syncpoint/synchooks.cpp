/*
 * Holds functions registered by other modules and forwards calls to them, falling back to a
 * default when a function is not set. The hooks and the relay function are plain globals without a
 * lock, so they must be set before other threads use them. Only the invalid-checkpoint query has
 * its own mutex.
 */
#include "chain/syncpoint/synchooks.h"

#include "core/util/logging.h"

#include <mutex>
#include <utility>

namespace {

CSyncCheckpointHooks hooks;
std::function<void(const uint256&)> fnBlockRelay;

struct CInvalidCheckpointQuery {
    std::mutex mutex;
    std::function<bool()> fnQuery;
};
CInvalidCheckpointQuery invalidCheckpointQuery;

} // namespace

void SetSyncCheckpointHooks(const CSyncCheckpointHooks& hooksIn) {
    hooks = hooksIn;
}

void SetBlockRelayHook(std::function<void(const uint256& hashBlock)> fnRelay) {
    fnBlockRelay = std::move(fnRelay);
}

void SetInvalidCheckpointQuery(std::function<bool()> fnQuery) {
    std::lock_guard<std::mutex> lock(invalidCheckpointQuery.mutex);
    invalidCheckpointQuery.fnQuery = std::move(fnQuery);
}

bool SyncCheckpointsSetUp() {
    return hooks.fnCheckSync && hooks.fnGetSyncCheckpoint;
}

bool SyncCheckpointAccepts(const uint256& hashBlock, const CBlockIndexNode* pindexPrev) {
    if (!SyncCheckpointsSetUp()) return LogError("SyncCheckpointAccepts() : sync checkpoints not set up");
    return hooks.fnCheckSync(hashBlock, pindexPrev);
}

int SyncCheckpointPolicyInForce() {
    return hooks.fnPolicy ? hooks.fnPolicy() : POLICY_STRICT;
}

void AcceptPendingSyncCheckpoint() {
    if (hooks.fnAcceptPending) hooks.fnAcceptPending();
}

bool IsWantedByPendingCheckpoint(const uint256& hashBlock) {
    return hooks.fnIsWantedByPending && hooks.fnIsWantedByPending(hashBlock);
}

CBlockIndexNode* GetSyncCheckpointEntry() {
    return hooks.fnGetSyncCheckpoint ? hooks.fnGetSyncCheckpoint() : nullptr;
}

void RequestPendingCheckpointBlock(CBlockSender* pfrom) {
    if (hooks.fnRequestPendingBlock) hooks.fnRequestPendingBlock(pfrom);
}

void IssueSyncCheckpoint() {
    if (hooks.fnIssueCheckpoint) hooks.fnIssueCheckpoint();
}

void RelayAcceptedBlock(const uint256& hashBlock) {
    if (fnBlockRelay) fnBlockRelay(hashBlock);
}

bool IsInvalidCheckpointReported() {
    // The query is copied under the mutex and called after its release. The registered query locks
    // cs_hashSyncCheckpoint, and MarkInvalid calls SetInvalidCheckpointQuery while holding that
    // lock, so calling it under the mutex could deadlock.
    std::function<bool()> fnQuery;
    {
        std::lock_guard<std::mutex> lock(invalidCheckpointQuery.mutex);
        fnQuery = invalidCheckpointQuery.fnQuery;
    }
    return fnQuery && fnQuery();
}
