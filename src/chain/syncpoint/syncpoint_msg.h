// The signed sync-checkpoint message spread in the "checkpoint" P2P message.
//
//  - CUnsignedSyncCheckpoint: what the master key signs: a version and the
//    checkpointed block hash (36 bytes in network form);
//  - CSyncCheckpoint: those bytes exactly as signed (vchMsg), the signature
//    (vchSig), the check of the signature against the master public key in
//    force (strCheckpointMasterPubKey), and the processing and relaying of a
//    received checkpoint (their state and rules are in chain/syncpoint/syncpoint.h).
//
// The payload is vchMsg then vchSig, each a compact-size length and the
// bytes; nothing else. Reading a payload leaves the unsigned fields null:
// only CheckSignature fills them, from the signed bytes.
#pragma once

#include "core/serialize.h"
#include "core/uint256.h"

#include <cstdint>
#include <string>
#include <vector>

class CPeerNode; // net/peer.h; reached only through the peer hooks

namespace Checkpoints {

// The master public key: 130 hex digits of an uncompressed secp256k1 key. A
// chain parameter; tests put a key of their own in force here for their
// process (before any checkpoint is checked).
extern std::string strCheckpointMasterPubKey;

} // namespace Checkpoints

class CUnsignedSyncCheckpoint {
public:
    int32_t nVersion;
    uint256 hashCheckpoint;

    CUnsignedSyncCheckpoint() { SetNull(); }
    // Version 1, hash 0.
    void SetNull();
    // A checkpoint is null when its hash is 0.
    bool IsNull() const { return hashCheckpoint.IsNull(); }

    template <typename Stream> void Serialize(Stream& s) const { s << nVersion << hashCheckpoint; }
    template <typename Stream> void Unserialize(Stream& s) { s >> nVersion >> hashCheckpoint; }
};

class CSyncCheckpoint : public CUnsignedSyncCheckpoint {
public:
    // The serialized unsigned part as signed.
    std::vector<unsigned char> vchMsg;
    // DER ECDSA signature of DoubleSha256(vchMsg).
    std::vector<unsigned char> vchSig;

    CSyncCheckpoint() { SetNull(); }
    // The unsigned part's SetNull and both vectors emptied.
    void SetNull();

    // The unsigned part (nVersion 1, hash) serialized into vchMsg; vchSig
    // emptied.
    static CSyncCheckpoint ForHash(const uint256& hash);
    // DoubleSha256 of vchMsg: what the signature covers.
    uint256 GetSignedHash() const;

    // Verifies vchSig over vchMsg with the master public key in force
    // (false, logged, when it fails) and then fills the unsigned fields from
    // vchMsg. Signed bytes too short for them raise the stream failure
    // "CDataStream::read() : end of data" to the caller.
    bool CheckSignature();

    // Takes a received (pnode given) or locally issued (null) checkpoint:
    // makes it current, or pending when its block is not yet indexed (and
    // asks pnode for the missing blocks). False when refused. Takes cs_main
    // and then the sync-checkpoint lock.
    bool ProcessSyncCheckpoint(CPeerNode* pnode);

    // Sends this checkpoint to the peer unless the peer already has its
    // hash; the peer then counts as having it. True when sent.
    bool RelayToNode(CPeerNode* pnode) const;

    template <typename Stream> void Serialize(Stream& s) const { s << vchMsg << vchSig; }
    template <typename Stream> void Unserialize(Stream& s) {
        CUnsignedSyncCheckpoint::SetNull();
        s >> vchMsg >> vchSig;
    }
};
