// Producing unlocking scripts from the keys of a key store, and merging two
// partly signed unlocking scripts of one input.
//
//  - SignTxInput: signs one input of a transaction for the output it spends
//    (pay to key, key id, multisig, and pay to script hash over those) and
//    checks the result with the interpreter;
//  - BuildScriptSig, SignWithKey, SignMultisig: its steps;
//  - MergeScriptSigs: combines the signatures of two unlocking scripts of the
//    same input (multisig signatures are matched to their keys again);
//    MergeSigsForTemplate does it per output shape; ScriptOfPushes.
//
// Signing runs under the caller's locks (the wallet's lock for its store).
#pragma once

#include "core/script/script.h"
#include "core/script/sighash.h"
#include "core/script/standard.h"
#include "core/uint256.h"

#include <vector>

class CKeyID;
class CKeyStore;
class CTransaction;

// Writes the unlocking script of input nIn of txTo for an output locked by
// scriptPubKey; true when it is complete and verifies (pay-to-script-hash and
// strict encoding). The script is left as built even on failure. False when
// nIn is not an input of txTo.
bool SignTxInput(const CKeyStore& keystore, const CScript& scriptPubKey, CTransaction& txTo, unsigned int nIn,
                 int nHashType = SIGHASH_ALL);
// The same for the output of txFrom that input nIn spends; nIn must be an
// input of txTo and its prevout index an output of txFrom (callers guarantee
// both; otherwise false).
bool SignTxInput(const CKeyStore& keystore, const CTransaction& txFrom, CTransaction& txTo, unsigned int nIn,
                 int nHashType = SIGHASH_ALL);

// Clears scriptSigRet and fills it with the signatures (and key, or redeem
// script) that scriptPubKey needs, signing hash; typeRet is the output's
// shape. For pay to script hash the result is the stored redeem script only.
bool BuildScriptSig(const CKeyStore& keystore, const CScript& scriptPubKey, const uint256& hash,
                    int nHashType, CScript& scriptSigRet, TxOutputType& typeRet);

// Appends a push of the key's signature of hash followed by the hash-type
// byte; false when the store cannot give the key (missing, locked) or signing
// fails.
bool SignWithKey(const CKeyID& keyID, const CKeyStore& keystore, const uint256& hash, int nHashType,
                 CScript& scriptSigRet);

// Appends signatures by the keys of a multisig solution (m, keys, n) in
// script order until m are made; true when exactly m were made.
bool SignMultisig(const std::vector<valtype>& vSolutions, const CKeyStore& keystore, const uint256& hash,
                  int nHashType, CScript& scriptSigRet);

// One unlocking script with the signatures of both for input nIn of txTo.
CScript MergeScriptSigs(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                        const CScript& scriptSig1, const CScript& scriptSig2);

// The merge for one output shape, over the values the two unlocking scripts
// leave on the stack.
CScript MergeSigsForTemplate(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                             TxOutputType type, const std::vector<valtype>& vSolutions,
                             std::vector<valtype> vStack1, std::vector<valtype> vStack2);

// A push of each value in turn.
CScript ScriptOfPushes(const std::vector<valtype>& values);
