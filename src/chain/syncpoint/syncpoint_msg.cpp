/*
 * Builds, hashes and verifies the signed bytes of a sync checkpoint. The signature covers vchMsg,
 * not the fields, so changing hashCheckpoint after ForHash does not change what is signed.
 */
#include "chain/syncpoint/syncpoint_msg.h"

#include "core/hash.h"
#include "core/key.h"
#include "core/streams.h"
#include "core/util/encoding.h"
#include "core/util/logging.h"

namespace Checkpoints {

// The network's checkpoint master key, made by tools/checkpoint_keygen. Only
// its public half is part of the program.
std::string strCheckpointMasterPubKey = "045fa0b3f5020dc4a48355fe1cf559e07a5485b83b13d5e4a74392a8d826f8489d"
                                        "f5e230374f75d7fc53bc5e237153c17206607d9cd55b9d8fb3311bf9ef96fa9f";

} // namespace Checkpoints

void CUnsignedSyncCheckpoint::SetNull() {
    nVersion = 1;
    hashCheckpoint.SetNull();
}

void CSyncCheckpoint::SetNull() {
    // The qualified name is needed: a plain SetNull() would call itself without end.
    CUnsignedSyncCheckpoint::SetNull();
    vchMsg.clear();
    vchSig.clear();
}

CSyncCheckpoint CSyncCheckpoint::ForHash(const uint256& hash) {
    CSyncCheckpoint checkpoint;
    checkpoint.nVersion = 1;
    checkpoint.hashCheckpoint = hash;
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    // The cast selects the base class's Serialize, giving 4 + 32 = 36 bytes; without it the still
    // empty vchMsg and vchSig would be written.
    ss << static_cast<const CUnsignedSyncCheckpoint&>(checkpoint);
    checkpoint.vchMsg.assign(ss.begin(), ss.end());
    return checkpoint;
}

uint256 CSyncCheckpoint::GetSignedHash() const {
    return DoubleSha256(vchMsg.begin(), vchMsg.end());
}

bool CSyncCheckpoint::CheckSignature() {
    const CPubKey key(DecodeHex(Checkpoints::strCheckpointMasterPubKey));
    if (!key.Verify(GetSignedHash(), vchSig))
        return LogError("CSyncCheckpoint::CheckSignature() : verify signature failed");
    DebugLogPrintf("CSyncCheckpoint::CheckSignature() : successfully verified signature\n");

    CDataStream ss(vchMsg, SERIALIZE_NETWORK, STREAM_VERSION);
    // Reached only once the signature has passed, so a refused message leaves the fields
    // unchanged.
    ss >> static_cast<CUnsignedSyncCheckpoint&>(*this);
    return true;
}
