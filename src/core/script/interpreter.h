// The script interpreter: decides whether an input may spend an output.
//
//  - ScriptVerifyFlags: the rule switches passed down to the signature check;
//  - EvaluateScript: runs one script on a stack (the stack carries the results
//    of the unlocking script over to the locking script);
//  - VerifyScriptSig: unlocking script, then locking script, then for
//    pay-to-script-hash outputs the redeem script;
//  - IsTrueStackValue, CastToBigNum, popstack: the value rules every operation
//    shares.
//
// This is consensus code: every node must accept exactly the same scripts.
// Any byte string as a script, signature or key gives false; nothing but a
// failure of memory allocation escapes EvaluateScript or VerifyScriptSig.
#pragma once

#include "core/bignum.h"
#include "core/script/script.h"

#include <vector>

class CTransaction;

enum ScriptVerifyFlags : unsigned int {
    SCRIPT_FLAG_NONE = 0,
    // Evaluate the redeem script of pay-to-script-hash outputs.
    SCRIPT_FLAG_P2SH = 1,
    // Signatures and public keys must pass IsCanonicalSignature and
    // IsCanonicalPubKey.
    SCRIPT_FLAG_STRICT_ENCODING = 2,
    // Do not add newly verified signatures to the signature cache.
    SCRIPT_FLAG_NO_CACHE_STORE = 4,
};

// False when every byte is zero, or when the only non-zero byte is a final
// 0x80 (negative zero).
bool IsTrueStackValue(const valtype& vch);

// The number in script-number form (little-endian magnitude, sign in the top
// bit of the last byte); non-minimal forms are accepted. More than 4 bytes
// throws std::runtime_error "CastToBigNum() : overflow".
CBigNum CastToBigNum(const valtype& vch);

// Removes the top value; an empty stack throws std::runtime_error
// "popstack() : stack empty".
void popstack(std::vector<valtype>& stack);

// Runs script on stack (top at the end). nHashType is handed to
// CheckScriptSignature: 0 lets each signature's last byte give its hash type.
// nFlags is a combination of ScriptVerifyFlags. On failure the stack holds
// whatever the evaluation had left on it.
bool EvaluateScript(std::vector<valtype>& stack, const CScript& script, const CTransaction& txTo,
                    unsigned int nIn, unsigned int nFlags, int nHashType);

// Whether input nIn of txTo, with scriptSig as its unlocking script, may spend
// an output locked by scriptPubKey.
bool VerifyScriptSig(const CScript& scriptSig, const CScript& scriptPubKey, const CTransaction& txTo,
                     unsigned int nIn, unsigned int nFlags, int nHashType);
