/*
 * Runs one deferred input check, handing the stored transaction, input index, flags and hash type
 * to VerifyScriptSig.
 */
#include "chain/base/scriptcheck.h"

#include "core/util/logging.h"

bool CScriptCheck::operator()() const {
    const CTxIn& txin = ptxTo->vin[nIn];
    if (!VerifyScriptSig(txin.scriptSig, scriptPubKey, *ptxTo, nIn, nFlags, nHashType))
        return LogError("CScriptCheck() : %s VerifySignature failed", ptxTo->GetHash().ToHex().c_str());
    return true;
}
