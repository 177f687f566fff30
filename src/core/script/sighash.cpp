#include "core/script/sighash.h"

#include "core/key.h"
#include "core/primitives/transaction.h"
#include "core/script/interpreter.h"
#include "core/script/sigcache.h"
#include "core/serialize.h"
#include "core/streams.h"
#include "core/util/logging.h"

#include <cstdint>

namespace {

// The value a signature commits to when its input or its single output is out
// of range.
uint256 OneHash() {
    return uint256(static_cast<uint64_t>(1));
}

// Streams the transaction as SignatureHash has it changed (scripts blanked,
// outputs and sequences dropped per hash type), byte for byte the layout a
// changed copy would serialize to, without making that copy.
class CSignedTransactionWriter {
public:
    CSignedTransactionWriter(const CTransaction& txToIn, const CScript& scriptCodeIn, unsigned int nInIn,
                             int nHashTypeIn)
        : txTo(txToIn), scriptCode(scriptCodeIn), nIn(nInIn),
          fAnyoneCanPay((nHashTypeIn & SIGHASH_ANYONECANPAY) != 0),
          fHashNone((nHashTypeIn & 0x1f) == SIGHASH_NONE),
          fHashSingle((nHashTypeIn & 0x1f) == SIGHASH_SINGLE) {}

    template <typename Stream> void Serialize(Stream& s) const {
        s << txTo.nVersion;

        const size_t nInputs = fAnyoneCanPay ? 1 : txTo.vin.size();
        WriteCompactSize(s, nInputs);
        for (size_t i = 0; i < nInputs; i++)
            WriteInput(s, fAnyoneCanPay ? nIn : i);

        const size_t nOutputs = fHashNone ? 0 : fHashSingle ? nIn + 1 : txTo.vout.size();
        WriteCompactSize(s, nOutputs);
        for (size_t i = 0; i < nOutputs; i++) {
            if (fHashSingle && i != nIn)
                s << CTxOut();
            else
                s << txTo.vout[i];
        }

        s << txTo.nLockTime;
    }

private:
    template <typename Stream> void WriteInput(Stream& s, size_t nInput) const {
        const CTxIn& txin = txTo.vin[nInput];
        s << txin.prevout;
        if (nInput == nIn)
            s << scriptCode;
        else
            WriteCompactSize(s, 0);
        // None and single let the other inputs be replaced by newer versions.
        if (nInput != nIn && (fHashNone || fHashSingle))
            s << static_cast<uint32_t>(0);
        else
            s << txin.nSequence;
    }

    const CTransaction& txTo;
    const CScript& scriptCode;
    const size_t nIn;
    const bool fAnyoneCanPay;
    const bool fHashNone;
    const bool fHashSingle;
};

} // namespace

uint256 SignatureHash(CScript scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType) {
    if (nIn >= txTo.vin.size()) {
        DebugLogPrintf("ERROR: SignatureHash() : nIn=%d out of range\n", static_cast<int>(nIn));
        return OneHash();
    }

    CScript codeSeparator;
    codeSeparator << OP_CODESEPARATOR;
    scriptCode.EraseAllOccurrences(codeSeparator);

    if ((nHashType & 0x1f) == SIGHASH_SINGLE && nIn >= txTo.vout.size()) {
        DebugLogPrintf("ERROR: SignatureHash() : nOut=%d out of range\n", static_cast<int>(nIn));
        return OneHash();
    }

    // Stream version 0: the transaction time is not part of the hash.
    CHashWriteStream ss(SERIALIZE_HASH, 0);
    ss << CSignedTransactionWriter(txTo, scriptCode, nIn, nHashType) << static_cast<int32_t>(nHashType);
    return ss.GetHash();
}

bool CheckScriptSignature(const valtype& vchSig, const valtype& vchPubKey, const CScript& scriptCode,
                          const CTransaction& txTo, unsigned int nIn, int nHashType, unsigned int nFlags) {
    const CPubKey pubkey(vchPubKey);
    if (!pubkey.IsValid()) return false;

    if (vchSig.empty()) return false;
    if (nHashType == 0)
        nHashType = vchSig.back();
    else if (nHashType != vchSig.back())
        return false;
    const valtype vchDer(vchSig.begin(), vchSig.end() - 1);

    const uint256 hash = SignatureHash(scriptCode, txTo, nIn, nHashType);

    CSigVerifyCache& cache = CSigVerifyCache::Global();
    if (cache.Get(hash, vchDer, pubkey)) return true;

    if (!pubkey.Verify(hash, vchDer)) return false;

    if (!(nFlags & SCRIPT_FLAG_NO_CACHE_STORE)) cache.Set(hash, vchDer, pubkey);
    return true;
}
