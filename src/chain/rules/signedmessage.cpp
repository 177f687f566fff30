#include "chain/rules/signedmessage.h"

#include "chain/storage/blockindex.h"
#include "core/serialize.h"
#include "core/streams.h"

// Bound to an object with static storage: usable during static initialization.
const std::string& strSignedMessagePrefix = strMessageMagic;

uint256 SignedMessageHash(const std::string& strMessage) {
    CHashWriteStream ss(SERIALIZE_HASH, STREAM_VERSION);
    ss << strSignedMessagePrefix << strMessage;
    return ss.GetHash();
}
