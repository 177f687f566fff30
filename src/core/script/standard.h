// Standard output scripts: the four fixed shapes the node relays and mines,
// the wallet recognises as its own, and addresses and signatures are made
// for.
//
//  - TxOutputType, GetOutputTypeName;
//  - MatchScriptTemplate: classifies an output script and extracts its
//    variable parts; IsStandardOutputScript;
//  - DestinationFromScript, DestinationsFromScript: script to CDestination;
//    GetScriptForDestination the other way (CScript::SetDestination as a
//    value; CScript::SetMultisig builds multisig scripts);
//  - CountExpectedSigArgs: unlocking-script arguments a shape needs;
//  - IsMine, CountKeysHeld: ownership against a key store;
//  - IsCanonicalPubKey, IsCanonicalSignature: the strict encodings the
//    interpreter demands under its strict-encoding flag.
//
// None of these throws on any input script or byte string.
#pragma once

#include "core/destination.h"
#include "core/script/script.h"

#include <vector>

class CKeyStore;

enum TxOutputType {
    TX_NONSTANDARD = 0,
    // pay to a public key: <key> OP_CHECKSIG
    TX_PUBKEY = 1,
    // pay to a key id: OP_DUP OP_HASH160 <20 bytes> OP_EQUALVERIFY OP_CHECKSIG
    TX_PUBKEYHASH = 2,
    // pay to a script id: OP_HASH160 <20 bytes> OP_EQUAL
    TX_SCRIPTHASH = 3,
    // m-of-n: OP_m <key>... OP_n OP_CHECKMULTISIG
    TX_MULTISIG = 4,
};

// "nonstandard", "pubkey", "pubkeyhash", "scripthash", "multisig"; null for
// any other value.
const char* GetOutputTypeName(TxOutputType type);

// Classifies an output script. The solutions are the public key (pubkey),
// the 20-byte key id (pubkeyhash), the 20-byte script id (scripthash), or m
// as one byte, each key, and n as one byte (multisig: n + 2 entries). A key
// push is any 33 to 120 bytes, not necessarily a valid point. On a miss the
// solutions are empty, the type TX_NONSTANDARD and the result false; a
// multisig shape with bad counts is false with the type left TX_MULTISIG.
bool MatchScriptTemplate(const CScript& scriptPubKey, TxOutputType& typeRet,
                         std::vector<valtype>& vSolutionsRet);

// A matched shape, and for multisig 1 <= m <= n <= 3.
bool IsStandardOutputScript(const CScript& scriptPubKey);

// The single destination of a pubkey (its key id), pubkeyhash or scripthash
// script; false, destRet unchanged, for any other script.
bool DestinationFromScript(const CScript& scriptPubKey, CDestination& destRet);

// Every destination of a matched script and the signatures required: for
// multisig a key id per listed key (in script order) and m, else the single
// destination and 1. False when nothing matches or no destination results.
bool DestinationsFromScript(const CScript& scriptPubKey, TxOutputType& typeRet,
                            std::vector<CDestination>& vDestinationsRet, int& nRequiredRet);

// The standard output script of a destination (empty for CNoDestination).
CScript GetScriptForDestination(const CDestination& dest);

// Items an unlocking script supplies for the shape: pubkey 1, pubkeyhash 2,
// scripthash 1, multisig m + 1 (OP_CHECKMULTISIG consumes one extra); -1 for
// nonstandard, unknown types or multisig without solutions.
int CountExpectedSigArgs(TxOutputType type, const std::vector<valtype>& vSolutions);

// How many of the listed keys' ids the store holds (a key listed twice
// counts twice).
int CountKeysHeld(const std::vector<valtype>& vPubKeys, const CKeyStore& keystore);

// The store holds the key of a CKeyID or the redeem script of a CScriptID.
bool IsMine(const CKeyStore& keystore, const CDestination& dest);
// The store can spend the script: its key (pubkey, pubkeyhash), a redeem
// script it can spend (scripthash, checked recursively), every key
// (multisig).
bool IsMine(const CKeyStore& keystore, const CScript& scriptPubKey);

// Strict encodings. Each failure is logged through LogError with its reason.
// A key: 33 bytes starting 2 or 3, or 65 bytes starting 4.
bool IsCanonicalPubKey(const valtype& vchPubKey);
// A strict DER signature (minimal, non-negative R and S) followed by one
// hash-type byte (1, 2 or 3, optionally with 0x80). S is not tested for
// being low.
bool IsCanonicalSignature(const valtype& vchSig);
