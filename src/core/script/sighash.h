// What a signature in a script commits to, and the check of one signature.
//
//  - SignatureHashType: the byte appended to every signature;
//  - SignatureHash: the hash of the spending transaction with the other
//    inputs' scripts blanked, the script code in the signed input, and the
//    parts the hash type leaves out removed;
//  - CheckScriptSignature: one signature against one key, through the
//    process-wide signature cache.
//
// The transaction time is not covered: the hash is taken over the stream
// version 0 layout, which carries no time field.
#pragma once

#include "core/script/script.h"
#include "core/uint256.h"

class CTransaction;

enum SignatureHashType {
    SIGHASH_ALL = 1,
    SIGHASH_NONE = 2,
    SIGHASH_SINGLE = 3,
    SIGHASH_ANYONECANPAY = 0x80,
};

// The hash signed by input nIn of txTo. The base type is the low five bits of
// nHashType (2 none, 3 single, anything else all); the whole value is hashed.
// An input index out of range, or a single hash for an input without an
// output of the same index, gives the value 1 (logged): a signature over that
// value verifies, which is part of the consensus rules.
uint256 SignatureHash(CScript scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType);

// Whether vchSig (DER plus the hash-type byte) is a signature by vchPubKey of
// input nIn of txTo over scriptCode. nHashType 0 takes the signature's last
// byte as the hash type; any other value must equal that byte. A verified
// signature is added to the cache unless nFlags has
// SCRIPT_FLAG_NO_CACHE_STORE.
bool CheckScriptSignature(const valtype& vchSig, const valtype& vchPubKey, const CScript& scriptCode,
                          const CTransaction& txTo, unsigned int nIn, int nHashType, unsigned int nFlags);
