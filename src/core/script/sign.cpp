/*
 * Builds the unlocking script of a transaction input from a key store and joins two partly signed
 * ones. SignTxInput hashes the transaction for the output script, lets BuildScriptSig fill the
 * input's scriptSig in place by output shape, and for pay to script hash runs it again on the
 * redeem script before the interpreter checks the result. For merging, MergeScriptSigs runs both
 * scripts to get their stack values, and MergeSigsForTemplate picks or combines them by shape,
 * calling itself for a redeem script. Both paths rely on the layout of MatchScriptTemplate's
 * solutions.
 */
#include "core/script/sign.h"

#include "core/key.h"
#include "core/keystore.h"
#include "core/primitives/transaction.h"
#include "core/script/interpreter.h"

#include <cstring>
#include <set>

namespace {

// A 20-byte id solution (pay to key id, pay to script id) as its number.
uint160 IdFromSolution(const valtype& vch) {
    uint160 id;
    if (vch.size() == uint160::size()) std::memcpy(id.begin(), vch.data(), uint160::size());
    return id;
}

} // namespace

bool SignWithKey(const CKeyID& keyID, const CKeyStore& keystore, const uint256& hash, int nHashType,
                 CScript& scriptSigRet) {
    // The key's secret lives in locked memory and is wiped with the key.
    CKey key;
    if (!keystore.GetKey(keyID, key)) return false;
    valtype vchSig;
    if (!key.Sign(hash, vchSig)) return false;
    // The hash type travels as the last byte of the signature push, so it must be the one that
    // hash was computed with.
    vchSig.push_back(static_cast<unsigned char>(nHashType));
    scriptSigRet.PushData(vchSig);
    return true;
}

bool SignMultisig(const std::vector<valtype>& vSolutions, const CKeyStore& keystore, const uint256& hash,
                  int nHashType, CScript& scriptSigRet) {
    if (vSolutions.size() < 2 || vSolutions.front().empty()) return false;
    const int nRequired = vSolutions.front()[0];
    int nSigned = 0;
    // The first and last solutions are m and n, so the keys are 1 to size - 2. For 2-of-3 with
    // keys 1 and 3 held, key 2 is skipped and two signatures result. The loop stops at m because
    // OP_CHECKMULTISIG takes exactly m, in key order.
    for (size_t i = 1; i + 1 < vSolutions.size() && nSigned < nRequired; i++) {
        const CKeyID keyID = CPubKey(vSolutions[i]).GetID();
        if (SignWithKey(keyID, keystore, hash, nHashType, scriptSigRet)) nSigned++;
    }
    return nSigned == nRequired;
}

bool BuildScriptSig(const CKeyStore& keystore, const CScript& scriptPubKey, const uint256& hash,
                    int nHashType, CScript& scriptSigRet, TxOutputType& typeRet) {
    scriptSigRet.clear();

    std::vector<valtype> vSolutions;
    if (!MatchScriptTemplate(scriptPubKey, typeRet, vSolutions)) return false;

    switch (typeRet) {
    case TX_NONSTANDARD:
        return false;
    case TX_PUBKEY:
        return SignWithKey(CPubKey(vSolutions[0]).GetID(), keystore, hash, nHashType, scriptSigRet);
    case TX_PUBKEYHASH: {
        const CKeyID keyID(IdFromSolution(vSolutions[0]));
        if (!SignWithKey(keyID, keystore, hash, nHashType, scriptSigRet)) return false;
        // An unavailable key pushes the invalid key (the byte 0x00).
        CPubKey pubkey;
        keystore.GetPubKey(keyID, pubkey);
        scriptSigRet.PushPubKey(pubkey);
        return true;
    }
    case TX_SCRIPTHASH:
        // Nothing is signed here and hash goes unused: the signatures must cover the redeem
        // script, which the caller learns only from this result.
        return keystore.GetCScript(CScriptID(IdFromSolution(vSolutions[0])), scriptSigRet);
    case TX_MULTISIG:
        // The extra value OP_CHECKMULTISIG consumes.
        scriptSigRet.PushOpcode(OP_0);
        return SignMultisig(vSolutions, keystore, hash, nHashType, scriptSigRet);
    }
    return false;
}

bool SignTxInput(const CKeyStore& keystore, const CScript& scriptPubKey, CTransaction& txTo, unsigned int nIn,
                 int nHashType) {
    if (nIn >= txTo.vin.size()) return false;
    CTxIn& txin = txTo.vin[nIn];

    const uint256 hash = SignatureHash(scriptPubKey, txTo, nIn, nHashType);
    TxOutputType type;
    if (!BuildScriptSig(keystore, scriptPubKey, hash, nHashType, txin.scriptSig, type)) return false;

    if (type == TX_SCRIPTHASH) {
        // The unlocking script holds the redeem script: sign for it, then
        // append it as the last push.
        const CScript redeemScript = txin.scriptSig;
        const uint256 hashRedeem = SignatureHash(redeemScript, txTo, nIn, nHashType);
        TxOutputType typeRedeem;
        // The order matters: typeRedeem is set by the call on its left. A script hash inside a
        // script hash counts as unsolved.
        const bool fSolved =
            BuildScriptSig(keystore, redeemScript, hashRedeem, nHashType, txin.scriptSig, typeRedeem) &&
            typeRedeem != TX_SCRIPTHASH;
        // Pushed even when signing fell short, so that a partly signed multisig input (OP_0, one
        // signature, redeem script) can still go through MergeScriptSigs later.
        txin.scriptSig.PushData(redeemScript);
        if (!fSolved) return false;
    }

    return VerifyScriptSig(txin.scriptSig, scriptPubKey, txTo, nIn,
                           SCRIPT_FLAG_P2SH | SCRIPT_FLAG_STRICT_ENCODING, 0);
}

bool SignTxInput(const CKeyStore& keystore, const CTransaction& txFrom, CTransaction& txTo, unsigned int nIn,
                 int nHashType) {
    if (nIn >= txTo.vin.size()) return false;
    const uint32_t nOut = txTo.vin[nIn].prevout.n;
    if (nOut >= txFrom.vout.size()) return false;
    return SignTxInput(keystore, txFrom.vout[nOut].scriptPubKey, txTo, nIn, nHashType);
}

CScript ScriptOfPushes(const std::vector<valtype>& values) {
    CScript script;
    for (const valtype& vch : values)
        script.PushData(vch);
    return script;
}

namespace {

// The multisig merge: every distinct signature of either script is matched
// to the first key, in script order, that it verifies for and that has none
// yet; the result lists them in key order, padded with OP_0 up to m.
CScript MergeMultisig(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                      const std::vector<valtype>& vSolutions, const std::vector<valtype>& vStack1,
                      const std::vector<valtype>& vStack2) {
    // Ensures that m can be read and that the subtraction of the m and n entries below cannot wrap
    // around.
    if (vSolutions.size() < 2 || vSolutions.front().empty()) return CScript();
    const size_t nRequired = vSolutions.front()[0];
    const size_t nKeys = vSolutions.size() - 2;

    std::set<valtype> setSigs;
    for (const valtype& vch : vStack1)
        if (!vch.empty()) setSigs.insert(vch);
    for (const valtype& vch : vStack2)
        if (!vch.empty()) setSigs.insert(vch);

    // One slot per key, pointing into setSigs; set elements do not move, so the pointers hold as
    // long as the set is left alone.
    std::vector<const valtype*> vKeySig(nKeys, nullptr);
    for (const valtype& vchSig : setSigs) {
        for (size_t i = 0; i < nKeys; i++) {
            // A taken key is passed over, so when a key is listed twice a second signature by it
            // can still fill the other slot.
            if (vKeySig[i]) continue;
            if (CheckScriptSignature(vchSig, vSolutions[i + 1], scriptPubKey, txTo, nIn, 0, 0)) {
                vKeySig[i] = &vchSig;
                break;
            }
        }
    }

    CScript result;
    result.PushOpcode(OP_0);
    size_t nSigs = 0;
    // Key order is what OP_CHECKMULTISIG needs. For 2-of-3 with signatures by keys 3 and 1 the
    // result is OP_0, sig1, sig3; with only sig3 it is OP_0, sig3, OP_0.
    for (size_t i = 0; i < nKeys && nSigs < nRequired; i++) {
        if (vKeySig[i]) {
            result.PushData(*vKeySig[i]);
            nSigs++;
        }
    }
    for (; nSigs < nRequired; nSigs++)
        result.PushOpcode(OP_0);
    return result;
}

} // namespace

CScript MergeSigsForTemplate(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                             TxOutputType type, const std::vector<valtype>& vSolutions,
                             std::vector<valtype> vStack1, std::vector<valtype> vStack2) {
    switch (type) {
    case TX_NONSTANDARD:
        // An unknown shape gives no way to combine values, so the longer stack is kept whole; a
        // tie goes to the first.
        return ScriptOfPushes(vStack1.size() >= vStack2.size() ? vStack1 : vStack2);
    case TX_PUBKEY:
    case TX_PUBKEYHASH:
        // One signature is enough for these shapes and it lies at the bottom of the stack, so the
        // first script wins unless that value is missing or empty.
        if (vStack1.empty() || vStack1.front().empty()) return ScriptOfPushes(vStack2);
        return ScriptOfPushes(vStack1);
    case TX_SCRIPTHASH: {
        // The redeem script is the last push and thus the top value; a side without one has
        // nothing to add.
        if (vStack1.empty() || vStack1.back().empty()) return ScriptOfPushes(vStack2);
        if (vStack2.empty() || vStack2.back().empty()) return ScriptOfPushes(vStack1);
        // Both carry a redeem script: merge what comes before it for the
        // redeem script's own shape, which is also what its signatures cover.
        const valtype vchRedeem = vStack1.back();
        const CScript redeemScript(vchRedeem.begin(), vchRedeem.end());
        TxOutputType typeRedeem;
        std::vector<valtype> vSolutionsRedeem;
        MatchScriptTemplate(redeemScript, typeRedeem, vSolutionsRedeem);
        // With the redeem script gone, each stack looks like that of a plain output locked by it.
        // Each level of recursion shortens both stacks, and an empty one ends it.
        vStack1.pop_back();
        vStack2.pop_back();
        CScript result = MergeSigsForTemplate(redeemScript, txTo, nIn, typeRedeem, vSolutionsRedeem,
                                              std::move(vStack1), std::move(vStack2));
        result.PushData(vchRedeem);
        return result;
    }
    case TX_MULTISIG:
        return MergeMultisig(scriptPubKey, txTo, nIn, vSolutions, vStack1, vStack2);
    }
    return CScript();
}

CScript MergeScriptSigs(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                        const CScript& scriptSig1, const CScript& scriptSig2) {
    TxOutputType type;
    std::vector<valtype> vSolutions;
    // The result is not checked because the type is set even on a miss, and TX_NONSTANDARD has its
    // own merge rule.
    MatchScriptTemplate(scriptPubKey, type, vSolutions);

    // Only the values left on the stacks matter, whether or not the
    // evaluations succeed.
    const CTransaction txEmpty;
    std::vector<valtype> vStack1;
    EvaluateScript(vStack1, scriptSig1, txEmpty, 0, SCRIPT_FLAG_STRICT_ENCODING, 0);
    std::vector<valtype> vStack2;
    EvaluateScript(vStack2, scriptSig2, txEmpty, 0, SCRIPT_FLAG_STRICT_ENCODING, 0);

    return MergeSigsForTemplate(scriptPubKey, txTo, nIn, type, vSolutions, std::move(vStack1),
                                std::move(vStack2));
}
