/*
 * Keeps the hash of one block that the chain must contain and moves it forward as checkpoint
 * messages arrive. ProcessSyncCheckpoint takes a message: when its block is indexed, the
 * checkpoint is validated, the chain is switched if needed and the hash is stored. Otherwise it
 * stays pending until AcceptPendingSyncCheckpoint finds the block and takes the same steps.
 * CheckSync holds new blocks against the current hash. The state is guarded by
 * cs_hashSyncCheckpoint, which is taken after cs_main where both are needed, and mutexHooks is
 * held only while hooks are copied or replaced.
 */
#include "chain/syncpoint/syncpoint.h"

#include "chain/base/blocksender.h"
#include "chain/base/chainlock.h"
#include "chain/params/genesis.h"
#include "chain/rules/checkpoints.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/checkpointdb.h"
#include "core/key.h"
#include "core/util/encoding.h"
#include "core/util/logging.h"

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

int syncCheckpointPolicy = POLICY_STRICT;

namespace Checkpoints {

CRecursiveMutex cs_hashSyncCheckpoint;

// The main network's genesis hash, spelled out: the constant in genesis.cpp
// may not be initialized yet when this one is.
uint256 hashSyncCheckpoint("fef88ade0bc32b664a2e0663ee5a5b4c63af8fe5e4726a337d1e5ca2c4934f71");
// Null when nothing is pending. It can be set while syncCheckpointPending is null, because
// ResetSyncCheckpoint records a bare hash without a message.
uint256 hashPendingSyncCheckpoint;
CSyncCheckpoint syncCheckpointCurrent;
CSyncCheckpoint syncCheckpointPending;
// Set through MarkInvalid. While it is not null, HasInvalidSyncCheckpoint reports true to the
// warnings text.
uint256 hashInvalidSyncCheckpoint;

namespace {

// The hooks are copied out under a leaf mutex before they are called, so a
// hook may take whatever locks it needs (cs_vNodes, a peer's send lock).
std::mutex mutexHooks;
ChainSwitchFn fnChainSwitch;
OrphanLookupFn fnOrphanLookup;
CSyncCheckpointPeerOps peerOps;

CSyncCheckpointPeerOps GetPeerOps() {
    std::lock_guard<std::mutex> lock(mutexHooks);
    return peerOps;
}

// Guarded by cs_hashSyncCheckpoint; set only by SetCheckpointPrivKey.
std::unique_ptr<CKey> pkeyMaster;

CBlockIndexNode* FindEntry(const uint256& hash) {
    const auto it = mapBlockIndex.find(hash);
    return it == mapBlockIndex.end() ? nullptr : it->second;
}

// Without a registered hook this is false, which callers treat like a failed switch. The details
// in the validation result are dropped.
bool SwitchChainTo(CBlockIndexNode* pindex) {
    ChainSwitchFn fn;
    {
        std::lock_guard<std::mutex> lock(mutexHooks);
        fn = fnChainSwitch;
    }
    if (!fn) return false;
    CValidationResult result;
    return fn(result, pindex);
}

// True only when the lookup hook knows hash as an orphan; hashWanted is then the block to ask for
// instead. Without a hook no block counts as an orphan.
bool FindOrphanWanted(const uint256& hash, uint256& hashWanted) {
    OrphanLookupFn fn;
    {
        std::lock_guard<std::mutex> lock(mutexHooks);
        fn = fnOrphanLookup;
    }
    return fn && fn(hash, hashWanted);
}

void ScheduleBlockRequest(const CSyncCheckpointPeerOps& ops, CPeerNode* pnode, const uint256& hash) {
    if (ops.fnScheduleBlockRequest) ops.fnScheduleBlockRequest(pnode, hash);
}

void RelayToAllPeers(const CSyncCheckpoint& checkpoint) {
    const CSyncCheckpointPeerOps ops = GetPeerOps();
    if (!ops.fnForEachPeer) return;
    // The lambda holds a reference to the caller's checkpoint, so fnForEachPeer has to run it
    // before returning and must not keep it. RelayToNode skips peers that already know the
    // checkpoint.
    ops.fnForEachPeer([&checkpoint](CPeerNode* pnode) { checkpoint.RelayToNode(pnode); });
}

// The caller holds cs_hashSyncCheckpoint.
void MarkInvalid(const uint256& hash) {
    hashInvalidSyncCheckpoint = hash;
    RegisterSyncCheckpointWarnings();
}

// The secret's hex text as DecodeHex reads it (white space between pairs,
// stops at the first character pair that is not hex), decoded straight into
// locked memory; more or fewer than 32 bytes, or an invalid secret, leave the
// key not valid.
bool DecodeSecretHex(const std::string& strHex, CKey& key) {
    LockedSecret<CKey::SECRET_SIZE> vch;
    if (!DecodeHexExact(strHex, vch.begin(), vch.size())) return false;
    key.SetSecret(vch.begin(), vch.end(), false);
    return key.IsValid();
}

} // namespace

// The match is exact, and any other text, "Advisory" included, gives the strict policy, so a
// typing error cannot loosen the check.
int SyncCheckpointPolicyFromText(const std::string& strPolicy) {
    if (strPolicy == "advisory") return POLICY_ADVISORY;
    if (strPolicy == "permissive") return POLICY_PERMISSIVE;
    return POLICY_STRICT;
}

// Stores the hash first and changes hashSyncCheckpoint only after the commit, so a failure leaves
// the value in memory as it was. Callers that already hold the lock may call this because the
// mutex is recursive.
bool WriteSyncCheckpoint(const uint256& hash) {
    LOCK(cs_hashSyncCheckpoint);
    try {
        CTxLevelDB txdb("r+");
        txdb.BeginBatch();
        if (!txdb.StoreCheckpointHash(hash)) {
            txdb.AbortBatch();
            return LogError("WriteSyncCheckpoint(): failed to write to db sync checkpoint %s",
                            hash.ToHex().c_str());
        }
        if (!txdb.CommitBatch())
            return LogError("WriteSyncCheckpoint(): failed to commit to db sync checkpoint %s",
                            hash.ToHex().c_str());
    } catch (const std::exception&) {
        // The database could not be opened.
        return LogError("WriteSyncCheckpoint(): failed to write to db sync checkpoint %s",
                        hash.ToHex().c_str());
    }
    hashSyncCheckpoint = hash;
    return true;
}

CBlockIndexNode* GetSyncCheckpoint() {
    LOCK2(cs_main, cs_hashSyncCheckpoint);
    CBlockIndexNode* pindex = FindEntry(hashSyncCheckpoint);
    if (!pindex)
        LogError("GetSyncCheckpoint: block index missing for current sync-checkpoint %s",
                 hashSyncCheckpoint.ToHex().c_str());
    return pindex;
}

// True only for a checkpoint above the current one and descended from it. False has several
// meanings: an entry is missing, the checkpoint is older or the same, or it conflicts. Only a
// conflict marks the hash invalid.
bool ValidateSyncCheckpoint(const uint256& hashCheckpoint) {
    LOCK2(cs_main, cs_hashSyncCheckpoint);
    const CBlockIndexNode* const pindexCurrent = FindEntry(hashSyncCheckpoint);
    if (!pindexCurrent)
        return LogError("ValidateSyncCheckpoint: block index missing for current sync-checkpoint %s",
                        hashSyncCheckpoint.ToHex().c_str());
    const CBlockIndexNode* const pindexReceived = FindEntry(hashCheckpoint);
    if (!pindexReceived)
        return LogError("ValidateSyncCheckpoint: block index missing for received sync-checkpoint %s",
                        hashCheckpoint.ToHex().c_str());

    if (pindexReceived->nHeight <= pindexCurrent->nHeight) {
        // Not newer: it must lie on the current checkpoint's own chain.
        const CBlockIndexNode* pindex = pindexCurrent;
        // Walks back from the current checkpoint. With the current one at height 100 and the
        // received one at 90, ten steps must end at the received entry. At equal heights no step
        // is taken, so a different block there is a conflict at once.
        while (pindex->nHeight > pindexReceived->nHeight) {
            pindex = pindex->pprev;
            if (!pindex)
                return LogError("ValidateSyncCheckpoint: pprev null - block index structure failure");
        }
        if (pindex != pindexReceived) {
            MarkInvalid(hashCheckpoint);
            return LogError("ValidateSyncCheckpoint: new sync-checkpoint %s is conflicting with current "
                            "sync-checkpoint %s",
                            hashCheckpoint.ToHex().c_str(), hashSyncCheckpoint.ToHex().c_str());
        }
        return false; // an older checkpoint: nothing to do
    }

    const CBlockIndexNode* pindex = pindexReceived;
    // The same walk from the other side: a received checkpoint at 105 must reach the current one
    // at 100 after five steps, otherwise it is on another branch.
    while (pindex->nHeight > pindexCurrent->nHeight) {
        pindex = pindex->pprev;
        if (!pindex) return LogError("ValidateSyncCheckpoint: pprev2 null - block index structure failure");
    }
    if (pindex != pindexCurrent) {
        MarkInvalid(hashCheckpoint);
        return LogError("ValidateSyncCheckpoint: new sync-checkpoint %s is not a descendant of current "
                        "sync-checkpoint %s",
                        hashCheckpoint.ToHex().c_str(), hashSyncCheckpoint.ToHex().c_str());
    }
    return true;
}

// Called after blocks arrive, and does nothing until the pending block is in the index. True means
// that the current checkpoint has moved.
bool AcceptPendingSyncCheckpoint() {
    LOCK2(cs_main, cs_hashSyncCheckpoint);
    if (hashPendingSyncCheckpoint.IsNull()) return false;
    CBlockIndexNode* const pindexPending = FindEntry(hashPendingSyncCheckpoint);
    if (!pindexPending) return false;

    // Whatever the reason for the refusal, the pending checkpoint is dropped, so one that has
    // become outdated is not tried again with every block.
    if (!ValidateSyncCheckpoint(hashPendingSyncCheckpoint)) {
        hashPendingSyncCheckpoint.SetNull();
        syncCheckpointPending.SetNull();
        return false;
    }
    // Unlike a failed validation, a failed switch or a failed write below keeps the checkpoint
    // pending, so the next call tries again.
    if (!pindexPending->IsInMainChain() && !SwitchChainTo(pindexPending)) {
        MarkInvalid(hashPendingSyncCheckpoint);
        return LogError("AcceptPendingSyncCheckpoint: SetBestChain failed for sync checkpoint %s",
                        hashPendingSyncCheckpoint.ToHex().c_str());
    }
    if (!WriteSyncCheckpoint(hashPendingSyncCheckpoint))
        return LogError("AcceptPendingSyncCheckpoint(): failed to write sync checkpoint %s",
                        hashPendingSyncCheckpoint.ToHex().c_str());

    hashPendingSyncCheckpoint.SetNull();
    // The message must be copied before the pending one is cleared. The pending hash can go first,
    // since WriteSyncCheckpoint has already stored it in hashSyncCheckpoint.
    syncCheckpointCurrent = syncCheckpointPending;
    syncCheckpointPending.SetNull();
    DebugLogPrintf("AcceptPendingSyncCheckpoint : sync-checkpoint at %s\n",
                   hashSyncCheckpoint.ToHex().c_str());
    // Null when the pending hash came from ResetSyncCheckpoint: there is then no message that
    // could be relayed.
    if (!syncCheckpointCurrent.IsNull()) RelayToAllPeers(syncCheckpointCurrent);
    return true;
}

// Decides by height: a block above the checkpoint must descend from it, one at its height must be
// the checkpoint itself, and one below it must already be indexed.
bool CheckSync(const uint256& hashBlock, const CBlockIndexNode* pindexPrev) {
    LOCK2(cs_main, cs_hashSyncCheckpoint);
    DebugLogPrintf("CheckSync: accepted? %s\n", hashSyncCheckpoint.ToHex().c_str());
    const CBlockIndexNode* const pindexSync = FindEntry(hashSyncCheckpoint);
    // Without its entry the checkpoint gives nothing to hold a block against
    // (during a reindex the index is rebuilt below a stored checkpoint);
    // refusing would stall the chain until the entry comes back.
    if (!pindexSync) return true;

    // A block without a predecessor is at height 0. It cannot enter the branch for heights above
    // the checkpoint, which is why pindexPrev is used there without a null test.
    const int32_t nHeight = pindexPrev ? pindexPrev->nHeight + 1 : 0;
    const int32_t nSyncHeight = pindexSync->nHeight;
    if (nHeight > nSyncHeight) {
        const CBlockIndexNode* pindex = pindexPrev;
        // With the checkpoint at 100 and a new block at 103, the walk starts at its predecessor,
        // 102, and takes two steps. For a block at 101 the predecessor is compared directly.
        while (pindex->nHeight > nSyncHeight) {
            pindex = pindex->pprev;
            if (!pindex) return LogError("CheckSync: pprev null - block index structure failure");
        }
        return pindex == pindexSync;
    }
    if (nHeight == nSyncHeight) return hashBlock == hashSyncCheckpoint;
    // Keeps new side branches from growing below the checkpoint, while blocks already in the index
    // still pass.
    return FindEntry(hashBlock) != nullptr;
}

// Moves the checkpoint back to a built-in one, trying first to bring the chain onto the last of
// them. The result is the last built-in checkpoint found in the main chain, or the genesis block
// when there is none.
bool ResetSyncCheckpoint() {
    LOCK2(cs_main, cs_hashSyncCheckpoint);
    const MapCheckpoints& checkpoints = *GetNetworkCheckpointData().mapHardCheckpoints;
    if (!checkpoints.empty()) {
        const uint256& hash = checkpoints.rbegin()->second;
        CBlockIndexNode* const pindex = FindEntry(hash);
        if (pindex && !pindex->IsInMainChain()) {
            DebugLogPrintf("ResetSyncCheckpoint: SetBestChain to hardened checkpoint %s\n",
                           hash.ToHex().c_str());
            if (!SwitchChainTo(pindex))
                return LogError("ResetSyncCheckpoint: SetBestChain failed for hardened checkpoint %s",
                                hash.ToHex().c_str());
        } else if (!pindex) {
            // The block has not arrived yet, so its hash becomes pending and replaces any earlier
            // one. The message is cleared with it, since it would belong to a different hash.
            hashPendingSyncCheckpoint = hash;
            syncCheckpointPending.SetNull();
            DebugLogPrintf("ResetSyncCheckpoint: pending for sync-checkpoint %s\n", hash.ToHex().c_str());
        }
    }

    // Searches from the last entry to the first. With checkpoints A, B and C, where C is not
    // indexed and A and B are in the main chain, B is written while C stays pending.
    for (auto it = checkpoints.rbegin(); it != checkpoints.rend(); ++it) {
        const uint256& hash = it->second;
        const CBlockIndexNode* const pindex = FindEntry(hash);
        if (!pindex || !pindex->IsInMainChain()) continue;
        if (!WriteSyncCheckpoint(hash))
            return LogError("ResetSyncCheckpoint: failed to write sync checkpoint %s", hash.ToHex().c_str());
        DebugLogPrintf("ResetSyncCheckpoint: sync-checkpoint reset to %s\n", hash.ToHex().c_str());
        return true;
    }

    if (!WriteSyncCheckpoint(hashGenesisBlock)) {
        DebugLogPrintf("ResetSyncCheckpoint: failed to reset sync-checkpoint to hashGenesisBlock\n");
        return false;
    }
    DebugLogPrintf("ResetSyncCheckpoint: sync-checkpoint reset to hashGenesisBlock\n");
    return true;
}

// The pending checkpoint's block when it is neither indexed nor an orphan;
// 0 otherwise. The caller holds cs_main and cs_hashSyncCheckpoint.
uint256 PendingBlockToRequest() {
    if (hashPendingSyncCheckpoint.IsNull() || FindEntry(hashPendingSyncCheckpoint)) return uint256();
    uint256 hashWanted;
    // An orphan has already been received and only waits for a predecessor, so asking for it again
    // would gain nothing.
    if (FindOrphanWanted(hashPendingSyncCheckpoint, hashWanted)) return uint256();
    return hashPendingSyncCheckpoint;
}

void RequestPendingCheckpointBlock(CPeerNode* pnode) {
    if (!pnode) return;
    LOCK2(cs_main, cs_hashSyncCheckpoint);
    const uint256 hash = PendingBlockToRequest();
    if (!hash.IsNull()) ScheduleBlockRequest(GetPeerOps(), pnode, hash);
}

// Makes the same choice as RequestPendingCheckpointBlock, but for block processing, which knows
// the peer as a CBlockSender and can ask it directly without the peer hooks.
void RequestPendingCheckpointBlockFrom(CBlockSender* pfrom) {
    if (!pfrom) return;
    LOCK2(cs_main, cs_hashSyncCheckpoint);
    const uint256 hash = PendingBlockToRequest();
    if (!hash.IsNull()) pfrom->ScheduleRequest(CInv(INV_BLOCK, hash));
}

// True for the pending checkpoint's own block and, when that block is an orphan, for the missing
// block it waits for. Other blocks on the way to the checkpoint do not count.
bool IsWantedByPendingCheckpoint(const uint256& hashBlock) {
    LOCK2(cs_main, cs_hashSyncCheckpoint);
    if (hashPendingSyncCheckpoint.IsNull()) return false;
    if (hashBlock == hashPendingSyncCheckpoint) return true;
    uint256 hashWanted;
    return FindOrphanWanted(hashPendingSyncCheckpoint, hashWanted) && hashWanted == hashBlock;
}

// Takes only cs_hashSyncCheckpoint. The warnings text may ask from any thread, and locking cs_main
// here could reverse the lock order of a caller.
bool HasInvalidSyncCheckpoint() {
    LOCK(cs_hashSyncCheckpoint);
    return !hashInvalidSyncCheckpoint.IsNull();
}

void RegisterSyncCheckpointWarnings() {
    SetInvalidCheckpointQuery(&HasInvalidSyncCheckpoint);
}

// Signs a test checkpoint for the genesis block before keeping the key. An earlier key is replaced
// only after both decoding and signing succeed, so bad input leaves it in use.
bool SetCheckpointPrivKey(const std::string& strPrivKey) {
    const CSyncCheckpoint checkpointTest = CSyncCheckpoint::ForHash(hashGenesisBlock);
    auto pkey = std::make_unique<CKey>();
    if (!DecodeSecretHex(strPrivKey, *pkey))
        return LogError("SetCheckpointPrivKey: failed to set private key.");
    std::vector<unsigned char> vchSig;
    if (!pkey->Sign(checkpointTest.GetSignedHash(), vchSig))
        return LogError("SetCheckpointPrivKey: failed to test sign.");

    LOCK(cs_hashSyncCheckpoint);
    pkeyMaster = std::move(pkey);
    DebugLogPrintf("SetCheckpointPrivKey: successfully set private key.");
    return true;
}

bool HasCheckpointMasterPrivKey() {
    LOCK(cs_hashSyncCheckpoint);
    return pkeyMaster != nullptr;
}

void ClearCheckpointMasterPrivKey() {
    LOCK(cs_hashSyncCheckpoint);
    pkeyMaster.reset();
}

// Walks back from the tip to the first block that is both at least 600 earlier in block time and
// at least 10 blocks lower. With the tip at 1000, block 991 fails because 991 + 9 is not below
// 1000, while 990 passes if it is old enough. When no block meets both conditions, the walk ends
// at the one without a predecessor.
uint256 SelectSyncCheckpointCandidate() {
    LOCK(cs_main);
    const CBlockIndexNode* const pindexTip = pindexChainTip;
    if (!pindexTip) return hashGenesisBlock;
    const CBlockIndexNode* pindex = pindexTip;
    while (pindex->pprev && !(pindexTip->GetBlockTime() >= pindex->GetBlockTime() + 600 &&
                              pindex->nHeight + 9 < pindexTip->nHeight))
        pindex = pindex->pprev;
    return pindex->GetBlockHash();
}

bool SendSyncCheckpoint(const uint256& hash) {
    CSyncCheckpoint checkpoint = CSyncCheckpoint::ForHash(hash);
    {
        // The lock covers only the use of the key. It must be released before
        // ProcessSyncCheckpoint, which takes cs_main first: holding this lock there would reverse
        // the order.
        LOCK(cs_hashSyncCheckpoint);
        if (!pkeyMaster) return LogError("SendSyncCheckpoint: Checkpoint master private key unavailable.");
        if (!pkeyMaster->IsValid()) return LogError("SendSyncCheckpoint: failed to set private key.");
        if (!pkeyMaster->Sign(checkpoint.GetSignedHash(), checkpoint.vchSig))
            return LogError("SendSyncCheckpoint: Unable to sign checkpoint, check private key?");
    }
    // The node's own checkpoint passes the same checks as a received one, with no peer to ask for
    // blocks. A candidate that is not above the current checkpoint is refused here, so it is not
    // relayed again.
    if (!checkpoint.ProcessSyncCheckpoint(nullptr)) {
        DebugLogPrintf("WARNING: SendSyncCheckpoint: Failed to process checkpoint.\n");
        return false;
    }
    DebugLogPrintf("SendSyncCheckpoint: about to relay checkpoint.\n");
    RelayToAllPeers(checkpoint);
    return true;
}

void RegisterSyncCheckpointHooks() {
    CSyncCheckpointHooks hooks;
    hooks.fnCheckSync = CheckSync;
    // Reads the variable at each call, so a policy set after registration still takes effect.
    hooks.fnPolicy = [] { return syncCheckpointPolicy; };
    hooks.fnAcceptPending = [] { AcceptPendingSyncCheckpoint(); };
    // Inside this namespace the name means the function above, not the global one of the same
    // name, which would call the hook again without end.
    hooks.fnIsWantedByPending = IsWantedByPendingCheckpoint;
    hooks.fnGetSyncCheckpoint = GetSyncCheckpoint;
    hooks.fnRequestPendingBlock = RequestPendingCheckpointBlockFrom;
    // On a node without the master key this does nothing, so the hook can be registered
    // everywhere.
    hooks.fnIssueCheckpoint = [] {
        if (HasCheckpointMasterPrivKey()) SendSyncCheckpoint(SelectSyncCheckpointCandidate());
    };
    SetSyncCheckpointHooks(hooks);
    RegisterSyncCheckpointWarnings();
}

void SetChainSwitchHook(ChainSwitchFn fn) {
    std::lock_guard<std::mutex> lock(mutexHooks);
    fnChainSwitch = std::move(fn);
}

void SetOrphanLookupHook(OrphanLookupFn fn) {
    std::lock_guard<std::mutex> lock(mutexHooks);
    fnOrphanLookup = std::move(fn);
}

// Replaces the whole set at once. A call already running goes on with the copy it took through
// GetPeerOps.
void SetPeerOps(CSyncCheckpointPeerOps ops) {
    std::lock_guard<std::mutex> lock(mutexHooks);
    peerOps = std::move(ops);
}

} // namespace Checkpoints

using namespace Checkpoints;

// True only when this checkpoint has become the current one. False also covers a checkpoint kept
// as pending, so it does not always mean that the message was bad.
bool CSyncCheckpoint::ProcessSyncCheckpoint(CPeerNode* pnode) {
    // Comes before any lock or change of state, so a message that fails the signature check can
    // neither replace the pending checkpoint nor cause a request.
    if (!CheckSignature()) return false;

    LOCK2(cs_main, cs_hashSyncCheckpoint);
    CBlockIndexNode* const pindexCheckpoint = FindEntry(hashCheckpoint);
    if (!pindexCheckpoint) {
        // Kept until its block arrives (AcceptPendingSyncCheckpoint).
        hashPendingSyncCheckpoint = hashCheckpoint;
        syncCheckpointPending = *this;
        DebugLogPrintf("ProcessSyncCheckpoint: pending for sync-checkpoint %s\n",
                       hashCheckpoint.ToHex().c_str());
        if (pnode) {
            const CSyncCheckpointPeerOps ops = GetPeerOps();
            // Asks for the blocks between the tip and the checkpoint, while the call below asks
            // for one particular block.
            if (ops.fnRequestBlocks) ops.fnRequestBlocks(pnode, pindexChainTip, hashCheckpoint);
            // An orphan checkpoint block waits for a missing predecessor;
            // that one is what to ask for.
            uint256 hashWanted;
            ScheduleBlockRequest(ops, pnode,
                                 FindOrphanWanted(hashCheckpoint, hashWanted) ? hashWanted : hashCheckpoint);
        }
        return false;
    }

    if (!ValidateSyncCheckpoint(hashCheckpoint)) return false;

    if (!pindexCheckpoint->IsInMainChain() && !SwitchChainTo(pindexCheckpoint)) {
        MarkInvalid(hashCheckpoint);
        return LogError("ProcessSyncCheckpoint: SetBestChain failed for sync checkpoint %s",
                        hashCheckpoint.ToHex().c_str());
    }
    if (!WriteSyncCheckpoint(hashCheckpoint))
        return LogError("ProcessSyncCheckpoint(): failed to write sync checkpoint %s",
                        hashCheckpoint.ToHex().c_str());

    syncCheckpointCurrent = *this;
    // Clears whatever was pending, even for a different block, now that a checkpoint with a known
    // block has been accepted.
    hashPendingSyncCheckpoint.SetNull();
    syncCheckpointPending.SetNull();
    DebugLogPrintf("ProcessSyncCheckpoint: sync-checkpoint at %s\n", hashCheckpoint.ToHex().c_str());
    return true;
}

// Sends the checkpoint at most once in a row to the same peer. False means that nothing was sent:
// there is no peer, a hook is not set, or the peer already knows this hash.
bool CSyncCheckpoint::RelayToNode(CPeerNode* pnode) const {
    if (!pnode) return false;
    const CSyncCheckpointPeerOps ops = GetPeerOps();
    if (!ops.fnKnownCheckpoint || !ops.fnPushCheckpoint) return false;
    // A reference to the peer's own record, so the assignment below is what makes the next call
    // for the same checkpoint stop early.
    uint256& hashKnown = ops.fnKnownCheckpoint(pnode);
    if (hashKnown == hashCheckpoint) return false;
    hashKnown = hashCheckpoint;
    ops.fnPushCheckpoint(pnode, *this);
    return true;
}
