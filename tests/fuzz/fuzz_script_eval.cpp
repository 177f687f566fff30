// Script evaluation on outside bytes. Byte 0 holds the verification flags
// (low three bits), byte 1 the hash-type argument, bytes 2 and 3 the length
// of the unlocking script (little-endian, taken modulo what remains); the
// rest is the unlocking script followed by the locking script. Every input
// must give a plain true or false: no crash, no exception, no unbounded
// memory.
#include "core/primitives/transaction.h"
#include "core/script/interpreter.h"
#include "core/script/sign.h"
#include "droplog.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

const CTransaction& SpendingTransaction() {
    static const CTransaction tx = [] {
        CTransaction t;
        t.vin.emplace_back(uint256(static_cast<uint64_t>(1)), 0);
        t.vout.emplace_back(1, CScript());
        return t;
    }();
    return tx;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The strict-encoding checks log.
    DropLogLines();

    if (size < 4) return 0;
    const unsigned int nFlags = data[0] & 7;
    const int nHashType = data[1];
    const size_t nRest = size - 4;
    const size_t nSigLen = (static_cast<size_t>(data[2]) | (static_cast<size_t>(data[3]) << 8)) % (nRest + 1);
    const CScript scriptSig(data + 4, data + 4 + nSigLen);
    const CScript scriptPubKey(data + 4 + nSigLen, data + size);
    const CTransaction& tx = SpendingTransaction();

    (void)VerifyScriptSig(scriptSig, scriptPubKey, tx, 0, nFlags, nHashType);

    std::vector<valtype> stack;
    (void)EvaluateScript(stack, scriptPubKey, tx, 0, nFlags, nHashType);

    // Merging takes unlocking scripts from outside too (partly signed
    // transactions).
    (void)MergeScriptSigs(scriptPubKey, tx, 0, scriptSig, scriptPubKey);
    return 0;
}
