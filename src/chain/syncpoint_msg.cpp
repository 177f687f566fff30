/*
 * Turns a checkpoint hash into the bytes to sign, and signed bytes back into fields once their
 * signature verifies.
 */
#include "chain/syncpoint_msg.h"

#include "chain/syncpoint.h"
#include "core/hash.h"
#include "core/key.h"
#include "core/streams.h"
#include "core/util/encoding.h"
#include "core/util/logging.h"

void CUnsignedSyncCheckpoint::SetNull() {
    nVersion = 1;
    hashCheckpoint.SetNull();
}

void CSyncCheckpoint::SetNull() {
    CUnsignedSyncCheckpoint::SetNull();
    vchMsg.clear();
    vchSig.clear();
}

CSyncCheckpoint CSyncCheckpoint::ForHash(const uint256& hash) {
    CSyncCheckpoint checkpoint;
    checkpoint.nVersion = 1;
    checkpoint.hashCheckpoint = hash;
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    // Written through the base class, so vchMsg gets the version and hash (36 bytes) and not the
    // two vectors.
    ss << static_cast<const CUnsignedSyncCheckpoint&>(checkpoint);
    checkpoint.vchMsg.assign(ss.begin(), ss.end());
    return checkpoint;
}

uint256 CSyncCheckpoint::GetSignedHash() const {
    return DoubleSha256(vchMsg.begin(), vchMsg.end());
}

bool CSyncCheckpoint::CheckSignature() {
    // Decoded on each call, so a replaced master key applies from the next check.
    const CPubKey key(DecodeHex(Checkpoints::strCheckpointMasterPubKey));
    if (!key.Verify(GetSignedHash(), vchSig))
        return LogError("CSyncCheckpoint::CheckSignature() : verify signature failed");
    DebugLogPrintf("CSyncCheckpoint::CheckSignature() : successfully verified signature\n");

    CDataStream ss(vchMsg, SERIALIZE_NETWORK, STREAM_VERSION);
    // The cast keeps the derived Unserialize, which would overwrite vchMsg and vchSig, out of this
    // read.
    ss >> static_cast<CUnsignedSyncCheckpoint&>(*this);
    return true;
}
