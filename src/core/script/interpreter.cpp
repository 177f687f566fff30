/*
 * Runs scripts as a stack machine and judges a spend by the value left on top. VerifyScriptSig
 * feeds the unlocking script, the locking script and, where it applies, the redeem script through
 * EvaluateScript, which checks the script size and turns exceptions into a false result around
 * RunScript. The stack is handed from the first script to the second, while branch state,
 * alternate stack, operation count and code separator position start afresh in each run. Numbers
 * pass through CastToScriptInt and SetScriptInt, and signature opcodes hand the script code they
 * build to CheckSignatureEncodedAndValid.
 */
#include "core/script/interpreter.h"

#include "core/hash.h"
#include "core/primitives/transaction.h"
#include "core/script/sighash.h"
#include "core/script/standard.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

// False is the empty value, the same bytes SetScriptInt gives for 0, and true is the single byte
// 1, the same as SetScriptInt gives for 1. Boolean results can therefore be used as numbers by
// later opcodes.
const valtype vchFalse;
const valtype vchTrue(1, 1);

// Script numbers are kept as int64_t inside the loop. Operands have at most 4
// bytes (magnitude below 2^31) and every result is one operation on at most
// three operands, so the value range of CBigNum is never needed and each
// result is exactly what the big-number form would give.
int64_t CastToScriptInt(const valtype& vch) {
    // The limit applies to operands, not to results: 2147483647 + 2147483647 is stored in 5 bytes
    // and may stay on the stack, but using it as a number again throws here, and EvaluateScript
    // turns that into false.
    if (vch.size() > MAX_SCRIPT_NUM_SIZE) throw std::runtime_error("CastToBigNum() : overflow");
    // Must come before the sign bit is computed, because vch.size() - 1 would wrap around for an
    // empty value.
    if (vch.empty()) return 0;
    uint64_t nMagnitude = 0;
    for (size_t i = 0; i < vch.size(); i++)
        nMagnitude |= static_cast<uint64_t>(vch[i]) << (8 * i);
    // The sign is the top bit of the last byte present, so its position depends on the length. For
    // ff 80 the magnitude is 0x80ff and the sign bit 0x8000, which gives -255; for ff 00 the bit
    // is clear and the result is 255.
    const uint64_t nSignBit = static_cast<uint64_t>(0x80) << (8 * (vch.size() - 1));
    if (nMagnitude & nSignBit) return -static_cast<int64_t>(nMagnitude & ~nSignBit);
    return static_cast<int64_t>(nMagnitude);
}

// The minimal script-number form of n, written into vch (reusing its storage).
void SetScriptInt(valtype& vch, int64_t n) {
    // n is passed by value, so vch may be the very operand n was decoded from. Zero leaves it
    // empty.
    vch.clear();
    if (n == 0) return;
    const bool fNegative = n < 0;
    // Negating in unsigned arithmetic is defined for every int64_t, including the smallest, whose
    // positive counterpart does not fit the type.
    uint64_t nMagnitude = fNegative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    while (nMagnitude) {
        vch.push_back(static_cast<unsigned char>(nMagnitude & 0xff));
        nMagnitude >>= 8;
    }
    // The top bit of the last byte is reserved for the sign. If the magnitude already uses it, an
    // extra byte carries the sign: 255 becomes ff 00 and -255 becomes ff 80. Otherwise the sign is
    // merged into the last byte, so -127 is the single byte ff.
    if (vch.back() & 0x80)
        vch.push_back(fNegative ? 0x80 : 0x00);
    else if (fNegative)
        vch.back() |= 0x80;
}

// A count taken from a number (OP_PICK, OP_ROLL, OP_CHECKMULTISIG). Operands
// lie within the int range, so the clamping of CBigNum::ToInt never applies.
int CastToCount(const valtype& vch) {
    // Four bytes with one bit for the sign give at most 2147483647 in magnitude, so the narrowing
    // loses nothing. The result can be negative, and callers must test for that before using it as
    // an index.
    return static_cast<int>(CastToScriptInt(vch));
}

// RunScript asks this for each opcode it reads, before looking at the branch state, so one of
// these fails the script even inside a branch that is not taken.
bool IsDisabledOpcode(ScriptOpcode opcode) {
    switch (opcode) {
    case OP_CAT:
    case OP_SUBSTR:
    case OP_LEFT:
    case OP_RIGHT:
    case OP_INVERT:
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_2MUL:
    case OP_2DIV:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
    case OP_LSHIFT:
    case OP_RSHIFT:
        return true;
    default:
        return false;
    }
}

// The digest of vch by an OpenSSL message digest, written over vch.
void ReplaceByDigest(valtype& vch, const EVP_MD* md) {
    // The digest goes to a separate buffer because vch is the input and is resized to the digest
    // length afterwards.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int nLen = 0;
    if (!md || !EVP_Digest(vch.data(), vch.size(), digest, &nLen, md, nullptr))
        throw std::runtime_error("EvaluateScript() : digest failed");
    vch.assign(digest, digest + nLen);
}

// The code a signature commits to: the script from the last code separator
// on, without any push of the signatures being checked.
void EraseSignaturePush(CScript& scriptCode, const valtype& vchSig) {
    // A signature cannot cover itself, so its own push has to be gone from the code before the
    // hash to be signed is computed.
    scriptCode.EraseAllOccurrences(CScript(vchSig));
}

// One signature against one key, with the strict encodings first when the
// flag asks for them (the key is tested only when the signature passes).
bool CheckSignatureEncodedAndValid(const valtype& vchSig, const valtype& vchPubKey, const CScript& scriptCode,
                                   const CTransaction& txTo, unsigned int nIn, unsigned int nFlags,
                                   int nHashType) {
    // Without the flag the encoding tests are skipped altogether. With it, a badly encoded
    // signature or key counts as a failed check and not as a script error, so OP_CHECKSIG pushes
    // false and OP_CHECKMULTISIG moves on to the next key.
    if ((nFlags & SCRIPT_FLAG_STRICT_ENCODING) &&
        (!IsCanonicalSignature(vchSig) || !IsCanonicalPubKey(vchPubKey)))
        return false;
    return CheckScriptSignature(vchSig, vchPubKey, scriptCode, txTo, nIn, nHashType, nFlags);
}

// The loop of EvaluateScript; exceptions are left to the caller.
bool RunScript(std::vector<valtype>& stack, const CScript& script, const CTransaction& txTo, unsigned int nIn,
               unsigned int nFlags, int nHashType) {
    // pc is the read position. pbegincodehash marks where the code covered by signatures starts:
    // the beginning of the script until an OP_CODESEPARATOR is executed.
    CScript::const_iterator pc = script.begin();
    const CScript::const_iterator pend = script.end();
    CScript::const_iterator pbegincodehash = script.begin();
    ScriptOpcode opcode;
    valtype vchPushValue;
    // One entry for each open OP_IF or OP_NOTIF, innermost last, telling whether its current
    // branch is taken. nExecFalse must change together with it at each push, flip and pop, since
    // it replaces a scan of the whole vector for every opcode.
    std::vector<bool> vfExec;
    // How many entries of vfExec are false: executing means none.
    size_t nExecFalse = 0;
    // Local to this run, so values left here at the end are dropped and never reach the next
    // script.
    std::vector<valtype> altstack;
    int nOpCount = 0;

    // The value i places from the top (i = -1 is the top).
    auto stacktop = [&stack](int i) -> valtype& { return stack[stack.size() + i]; };
    // Each opcode that touches existing entries must ask this first, because stacktop does no
    // bounds check of its own.
    auto needs = [&stack](size_t n) { return stack.size() >= n; };
    auto pushBool = [&stack](bool f) { stack.push_back(f ? vchTrue : vchFalse); };

    while (pc < pend) {
        // Taken before the opcode is handled, so OP_IF, OP_ELSE and OP_ENDIF act on the state that
        // held when they were reached.
        const bool fExec = nExecFalse == 0;

        // This check and the next three come before the branch state is used, so a malformed read,
        // an oversized push, too many operations or a disabled opcode fails the script in skipped
        // code too.
        if (!script.ReadOp(pc, opcode, vchPushValue)) return false;
        if (vchPushValue.size() > MAX_SCRIPT_ELEMENT_SIZE) return false;
        // Opcodes up to OP_16 only push values and are free. The rest count even when skipped, and
        // a script with exactly MAX_OPS_PER_SCRIPT of them still passes.
        if (opcode > OP_16 && ++nOpCount > MAX_OPS_PER_SCRIPT) return false;
        if (IsDisabledOpcode(opcode)) return false;

        if (fExec && opcode <= OP_PUSHDATA4) {
            stack.push_back(vchPushValue);
        } else if (fExec || (opcode >= OP_IF && opcode <= OP_ENDIF)) {
            // In a skipped branch only the range OP_IF to OP_ENDIF gets here, so that nesting is
            // followed and each OP_ENDIF closes the right OP_IF.
            switch (opcode) {
            // pushes of numbers
            case OP_1NEGATE:
            case OP_1:
            case OP_2:
            case OP_3:
            case OP_4:
            case OP_5:
            case OP_6:
            case OP_7:
            case OP_8:
            case OP_9:
            case OP_10:
            case OP_11:
            case OP_12:
            case OP_13:
            case OP_14:
            case OP_15:
            case OP_16: {
                stack.emplace_back();
                // Relies on the opcode numbering: OP_1 to OP_16 are consecutive and give 1 to 16,
                // while OP_1NEGATE lies two below OP_1 and gives -1.
                SetScriptInt(stack.back(), static_cast<int>(opcode) - (OP_1 - 1));
                break;
            }

            // control
            case OP_NOP:
            case OP_NOP1:
            case OP_NOP2:
            case OP_NOP3:
            case OP_NOP4:
            case OP_NOP5:
            case OP_NOP6:
            case OP_NOP7:
            case OP_NOP8:
            case OP_NOP9:
            case OP_NOP10:
                break;

            case OP_IF:
            case OP_NOTIF: {
                bool fValue = false;
                // Inside a skipped branch no condition is read or popped, because the code that
                // would have pushed it did not run. The entry is then false for both opcodes.
                if (fExec) {
                    if (!needs(1)) return false;
                    fValue = IsTrueStackValue(stacktop(-1));
                    if (opcode == OP_NOTIF) fValue = !fValue;
                    stack.pop_back();
                }
                vfExec.push_back(fValue);
                if (!fValue) nExecFalse++;
                break;
            }
            case OP_ELSE: {
                if (vfExec.empty()) return false;
                // Flips the innermost entry alone. If an outer branch is not taken, its own false
                // entry keeps nExecFalse above zero, so flipping an inner one to true does not
                // start execution. A second OP_ELSE for the same OP_IF simply flips back.
                const bool fNew = !vfExec.back();
                vfExec.back() = fNew;
                if (fNew)
                    nExecFalse--;
                else
                    nExecFalse++;
                break;
            }
            case OP_ENDIF: {
                // OP_ELSE and OP_ENDIF are handled even in skipped code, so one without an open
                // OP_IF fails the script wherever it stands.
                if (vfExec.empty()) return false;
                if (!vfExec.back()) nExecFalse--;
                vfExec.pop_back();
                break;
            }
            case OP_VERIFY: {
                if (!needs(1)) return false;
                if (!IsTrueStackValue(stacktop(-1))) return false;
                stack.pop_back();
                break;
            }

            // stack
            case OP_TOALTSTACK: {
                if (!needs(1)) return false;
                // The move leaves an unspecified value on top, which the pop removes at once.
                altstack.push_back(std::move(stacktop(-1)));
                stack.pop_back();
                break;
            }
            case OP_FROMALTSTACK: {
                if (altstack.empty()) return false;
                stack.push_back(std::move(altstack.back()));
                altstack.pop_back();
                break;
            }
            case OP_2DROP: {
                if (!needs(2)) return false;
                stack.pop_back();
                stack.pop_back();
                break;
            }
            case OP_2DUP: {
                if (!needs(2)) return false;
                // Both copies are made before the first push, since a push shifts what
                // stacktop(-1) and stacktop(-2) refer to and may reallocate the stack.
                valtype vch1 = stacktop(-2);
                valtype vch2 = stacktop(-1);
                stack.push_back(std::move(vch1));
                stack.push_back(std::move(vch2));
                break;
            }
            case OP_3DUP: {
                if (!needs(3)) return false;
                valtype vch1 = stacktop(-3);
                valtype vch2 = stacktop(-2);
                valtype vch3 = stacktop(-1);
                stack.push_back(std::move(vch1));
                stack.push_back(std::move(vch2));
                stack.push_back(std::move(vch3));
                break;
            }
            case OP_2OVER: {
                if (!needs(4)) return false;
                valtype vch1 = stacktop(-4);
                valtype vch2 = stacktop(-3);
                stack.push_back(std::move(vch1));
                stack.push_back(std::move(vch2));
                break;
            }
            case OP_2ROT: {
                if (!needs(6)) return false;
                // x1 x2 x3 x4 x5 x6 -> x3 x4 x5 x6 x1 x2
                std::rotate(stack.end() - 6, stack.end() - 4, stack.end());
                break;
            }
            case OP_2SWAP: {
                if (!needs(4)) return false;
                // Turns x1 x2 x3 x4 into x3 x4 x1 x2 by swapping the pairs position by position.
                std::swap(stacktop(-4), stacktop(-2));
                std::swap(stacktop(-3), stacktop(-1));
                break;
            }
            case OP_IFDUP: {
                if (!needs(1)) return false;
                if (IsTrueStackValue(stacktop(-1))) {
                    valtype vch = stacktop(-1);
                    stack.push_back(std::move(vch));
                }
                break;
            }
            case OP_DEPTH: {
                // Read before the new entry is added, so the depth does not count the result
                // itself.
                const int64_t nDepth = static_cast<int64_t>(stack.size());
                stack.emplace_back();
                SetScriptInt(stack.back(), nDepth);
                break;
            }
            case OP_DROP: {
                if (!needs(1)) return false;
                stack.pop_back();
                break;
            }
            case OP_DUP: {
                if (!needs(1)) return false;
                valtype vch = stacktop(-1);
                stack.push_back(std::move(vch));
                break;
            }
            case OP_NIP: {
                if (!needs(2)) return false;
                stack.erase(stack.end() - 2);
                break;
            }
            case OP_OVER: {
                if (!needs(2)) return false;
                valtype vch = stacktop(-2);
                stack.push_back(std::move(vch));
                break;
            }
            case OP_PICK:
            case OP_ROLL: {
                // Two entries are the minimum: the count and at least one value to pick from.
                if (!needs(2)) return false;
                const int n = CastToCount(stacktop(-1));
                stack.pop_back();
                // Checked against the stack without the count. With three values left, n may be 0
                // (the top) to 2 (the bottom).
                if (n < 0 || static_cast<size_t>(n) >= stack.size()) return false;
                // Computed after the pop, which would invalidate an iterator to the old end.
                const auto it = stack.end() - n - 1;
                if (opcode == OP_ROLL) {
                    // The value is moved out before the erase, which shifts the entries above it
                    // down by one.
                    valtype vch = std::move(*it);
                    stack.erase(it);
                    stack.push_back(std::move(vch));
                } else {
                    valtype vch = *it;
                    stack.push_back(std::move(vch));
                }
                break;
            }
            case OP_ROT: {
                if (!needs(3)) return false;
                // Turns x1 x2 x3 into x2 x1 x3, and the second swap into x2 x3 x1.
                std::swap(stacktop(-3), stacktop(-2));
                std::swap(stacktop(-2), stacktop(-1));
                break;
            }
            case OP_SWAP: {
                if (!needs(2)) return false;
                std::swap(stacktop(-2), stacktop(-1));
                break;
            }
            case OP_TUCK: {
                if (!needs(2)) return false;
                valtype vch = stacktop(-1);
                // Places a copy of the top below the top two: x1 x2 becomes x2 x1 x2.
                stack.insert(stack.end() - 2, std::move(vch));
                break;
            }

            // splice
            case OP_SIZE: {
                if (!needs(1)) return false;
                // The measured value stays where it is and its length in bytes is pushed above it.
                const int64_t nSize = static_cast<int64_t>(stacktop(-1).size());
                stack.emplace_back();
                SetScriptInt(stack.back(), nSize);
                break;
            }

            // bit logic
            case OP_EQUAL:
            case OP_EQUALVERIFY: {
                if (!needs(2)) return false;
                const bool fEqual = stacktop(-2) == stacktop(-1);
                stack.pop_back();
                stack.pop_back();
                pushBool(fEqual);
                // The VERIFY forms run the plain operation first, then either fail or remove the
                // true result, so on success they leave nothing behind.
                if (opcode == OP_EQUALVERIFY) {
                    if (!fEqual) return false;
                    stack.pop_back();
                }
                break;
            }

            // arithmetic, one operand: the result replaces it in place
            case OP_1ADD:
            case OP_1SUB:
            case OP_NEGATE:
            case OP_ABS:
            case OP_NOT:
            case OP_0NOTEQUAL: {
                if (!needs(1)) return false;
                // The reference stays valid because nothing is pushed or popped before
                // SetScriptInt writes the result through it.
                valtype& vch = stacktop(-1);
                int64_t n = CastToScriptInt(vch);
                switch (opcode) {
                case OP_1ADD:
                    n += 1;
                    break;
                case OP_1SUB:
                    n -= 1;
                    break;
                case OP_NEGATE:
                    n = -n;
                    break;
                case OP_ABS:
                    n = n < 0 ? -n : n;
                    break;
                case OP_NOT:
                    n = n == 0;
                    break;
                case OP_0NOTEQUAL:
                    n = n != 0;
                    break;
                default:
                    break;
                }
                SetScriptInt(vch, n);
                break;
            }

            // arithmetic, two operands: x1 below x2
            case OP_ADD:
            case OP_SUB:
            case OP_BOOLAND:
            case OP_BOOLOR:
            case OP_NUMEQUAL:
            case OP_NUMEQUALVERIFY:
            case OP_NUMNOTEQUAL:
            case OP_LESSTHAN:
            case OP_GREATERTHAN:
            case OP_LESSTHANOREQUAL:
            case OP_GREATERTHANOREQUAL:
            case OP_MIN:
            case OP_MAX: {
                if (!needs(2)) return false;
                // Both operands are decoded before the stack changes. An operand that is too long
                // throws even where the other alone would settle the result, as with OP_BOOLOR.
                const int64_t n1 = CastToScriptInt(stacktop(-2));
                const int64_t n2 = CastToScriptInt(stacktop(-1));
                int64_t n = 0;
                switch (opcode) {
                case OP_ADD:
                    n = n1 + n2;
                    break;
                case OP_SUB:
                    n = n1 - n2;
                    break;
                case OP_BOOLAND:
                    n = n1 != 0 && n2 != 0;
                    break;
                case OP_BOOLOR:
                    n = n1 != 0 || n2 != 0;
                    break;
                case OP_NUMEQUAL:
                    n = n1 == n2;
                    break;
                case OP_NUMEQUALVERIFY:
                    n = n1 == n2;
                    break;
                case OP_NUMNOTEQUAL:
                    n = n1 != n2;
                    break;
                case OP_LESSTHAN:
                    n = n1 < n2;
                    break;
                case OP_GREATERTHAN:
                    n = n1 > n2;
                    break;
                case OP_LESSTHANOREQUAL:
                    n = n1 <= n2;
                    break;
                case OP_GREATERTHANOREQUAL:
                    n = n1 >= n2;
                    break;
                case OP_MIN:
                    n = n1 < n2 ? n1 : n2;
                    break;
                case OP_MAX:
                    n = n1 > n2 ? n1 : n2;
                    break;
                default:
                    break;
                }
                // x2 is dropped and the result overwrites x1, whose storage is reused.
                stack.pop_back();
                SetScriptInt(stacktop(-1), n);
                if (opcode == OP_NUMEQUALVERIFY) {
                    if (!IsTrueStackValue(stacktop(-1))) return false;
                    stack.pop_back();
                }
                break;
            }
            case OP_WITHIN: {
                if (!needs(3)) return false;
                const int64_t nX = CastToScriptInt(stacktop(-3));
                const int64_t nMin = CastToScriptInt(stacktop(-2));
                const int64_t nMax = CastToScriptInt(stacktop(-1));
                // The lower bound is included and the upper one is not: with bounds 5 and 10, 5 is
                // within and 10 is not.
                const bool fWithin = nMin <= nX && nX < nMax;
                stack.pop_back();
                stack.pop_back();
                stack.pop_back();
                pushBool(fWithin);
                break;
            }

            // hashes: the digest replaces the value
            case OP_RIPEMD160: {
                if (!needs(1)) return false;
                ReplaceByDigest(stacktop(-1), EVP_ripemd160());
                break;
            }
            case OP_SHA1: {
                if (!needs(1)) return false;
                ReplaceByDigest(stacktop(-1), EVP_sha1());
                break;
            }
            case OP_SHA256: {
                if (!needs(1)) return false;
                valtype& vch = stacktop(-1);
                unsigned char digest[CSha256::OUTPUT_SIZE];
                Sha256(vch.data(), vch.size(), digest);
                vch.assign(digest, digest + sizeof(digest));
                break;
            }
            case OP_HASH160: {
                if (!needs(1)) return false;
                valtype& vch = stacktop(-1);
                const uint160 hash = Sha256Ripemd160(vch.data(), vch.size());
                vch.assign(hash.begin(), hash.end());
                break;
            }
            case OP_HASH256: {
                if (!needs(1)) return false;
                valtype& vch = stacktop(-1);
                const uint256 hash = DoubleSha256(vch.data(), vch.size());
                vch.assign(hash.begin(), hash.end());
                break;
            }

            case OP_CODESEPARATOR:
                // ReadOp has already moved pc past this opcode, so the signed code starts right
                // after the separator. A separator in a skipped branch does not get here and
                // changes nothing.
                pbegincodehash = pc;
                break;

            case OP_CHECKSIG:
            case OP_CHECKSIGVERIFY: {
                if (!needs(2)) return false;
                const valtype& vchSig = stacktop(-2);
                const valtype& vchPubKey = stacktop(-1);
                // A fresh copy for each check, as erasing the signature must not alter the script
                // being run.
                CScript scriptCode(pbegincodehash, pend);
                EraseSignaturePush(scriptCode, vchSig);
                const bool fSuccess = CheckSignatureEncodedAndValid(vchSig, vchPubKey, scriptCode, txTo, nIn,
                                                                    nFlags, nHashType);
                // vchSig and vchPubKey refer into the stack and are dead after these pops, so the
                // check has to be finished first.
                stack.pop_back();
                stack.pop_back();
                pushBool(fSuccess);
                if (opcode == OP_CHECKSIGVERIFY) {
                    if (!fSuccess) return false;
                    stack.pop_back();
                }
                break;
            }

            case OP_CHECKMULTISIG:
            case OP_CHECKMULTISIGVERIFY: {
                // From the top: n, n keys, m, m signatures, one extra value.
                if (!needs(1)) return false;
                // For 2 of 3, counted from the top: the key count is at 1, the keys at 2 to 4, the
                // signature count at 5, the signatures at 6 and 7 and the extra value at 8, so 8
                // entries are needed.
                const int nKeys = CastToCount(stacktop(-1));
                if (nKeys < 0 || nKeys > MAX_PUBKEYS_PER_MULTISIG) return false;
                // Each key counts as one operation on top of the opcode itself. The range test
                // above has to come first, or a negative count would lower the total.
                nOpCount += nKeys;
                if (nOpCount > MAX_OPS_PER_SCRIPT) return false;
                // Covers the key count, the keys and the signature count, which must be known to
                // exist before the next line reads it.
                if (!needs(static_cast<size_t>(nKeys) + 2)) return false;
                const int nSigs = CastToCount(stacktop(-nKeys - 2));
                if (nSigs < 0 || nSigs > nKeys) return false;
                if (!needs(static_cast<size_t>(nKeys) + nSigs + 3)) return false;

                // Positions from the top of the last key and the last signature.
                int iKey = 2;
                int iSig = nKeys + 3;

                // All signatures are erased from one copy before the first check, so each of them
                // is tested against the same code.
                CScript scriptCode(pbegincodehash, pend);
                for (int k = 0; k < nSigs; k++)
                    EraseSignaturePush(scriptCode, stacktop(-iSig - k));

                bool fSuccess = true;
                int nKeysLeft = nKeys;
                int nSigsLeft = nSigs;
                // Walks down from the last key and last signature. A match uses up both, a
                // mismatch only the key. For 2 of 3 signed by the first and third key, the third
                // key matches, the second does not, and the first matches the remaining signature.
                // Once fewer keys than signatures remain, success is impossible and the loop ends.
                // With zero signatures it does not run and the result is true.
                while (fSuccess && nSigsLeft > 0) {
                    const valtype& vchSig = stacktop(-iSig);
                    const valtype& vchPubKey = stacktop(-iKey);
                    if (CheckSignatureEncodedAndValid(vchSig, vchPubKey, scriptCode, txTo, nIn, nFlags,
                                                      nHashType)) {
                        iSig++;
                        nSigsLeft--;
                    }
                    iKey++;
                    nKeysLeft--;
                    // Signatures must come in the order of their keys.
                    if (nSigsLeft > nKeysLeft) fSuccess = false;
                }

                // Removes everything counted above, including the extra value, which is required
                // to be present but is not examined.
                stack.resize(stack.size() - (static_cast<size_t>(nKeys) + nSigs + 3));
                pushBool(fSuccess);
                if (opcode == OP_CHECKMULTISIGVERIFY) {
                    if (!fSuccess) return false;
                    stack.pop_back();
                }
                break;
            }

            default:
                // OP_VERIF, OP_VERNOTIF (even unexecuted), OP_RESERVED, OP_VER,
                // OP_RETURN, OP_RESERVED1, OP_RESERVED2 and every unnamed or
                // template value.
                return false;
            }
        }

        // Checked after each opcode, over both stacks together, so moving values to the alternate
        // stack gains no room.
        if (stack.size() + altstack.size() > MAX_STACK_SIZE) return false;
    }

    // An OP_IF still open at the end fails the script, whatever is on the stack.
    return vfExec.empty();
}

} // namespace

// Zero of any length is false, and so is negative zero: 00 80 gives false. The byte 0x80 counts as
// a sign only in last place, so 80 00, which is the number 128, gives true.
bool IsTrueStackValue(const valtype& vch) {
    for (size_t i = 0; i < vch.size(); i++) {
        if (vch[i] != 0) {
            // Negative zero.
            if (i == vch.size() - 1 && vch[i] == 0x80) return false;
            return true;
        }
    }
    return false;
}

// Has the same length limit and error text as CastToScriptInt, which the interpreter loop uses
// instead; the two must keep accepting the same values.
CBigNum CastToBigNum(const valtype& vch) {
    if (vch.size() > MAX_SCRIPT_NUM_SIZE) throw std::runtime_error("CastToBigNum() : overflow");
    // Decoded once from the possibly non-minimal form.
    return CBigNum(vch);
}

void popstack(std::vector<valtype>& stack) {
    if (stack.empty()) throw std::runtime_error("popstack() : stack empty");
    stack.pop_back();
}

// A true result means that the script ran to its end, not that it left a true value; an empty
// script succeeds and leaves the stack as it was. Callers have to inspect the stack themselves.
bool EvaluateScript(std::vector<valtype>& stack, const CScript& script, const CTransaction& txTo,
                    unsigned int nIn, unsigned int nFlags, int nHashType) {
    if (script.size() > MAX_SCRIPT_SIZE) return false;
    try {
        return RunScript(stack, script, txTo, nIn, nFlags, nHashType);
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the script: judging it
        // invalid would reject a valid transaction or block for good.
        throw;
    } catch (...) {
        // Script errors raised as exceptions, such as a number operand of more than 4 bytes, end
        // here as an ordinary failure.
        return false;
    }
}

// The scripts are run one after the other and not joined, so an open OP_IF or a pending push in
// the unlocking script cannot swallow part of the locking script.
bool VerifyScriptSig(const CScript& scriptSig, const CScript& scriptPubKey, const CTransaction& txTo,
                     unsigned int nIn, unsigned int nFlags, int nHashType) {
    std::vector<valtype> stack;
    std::vector<valtype> stackCopy;
    if (!EvaluateScript(stack, scriptSig, txTo, nIn, nFlags, nHashType)) return false;
    // Has to be saved between the two runs, because the locking script consumes the serialized
    // redeem script that the third run needs.
    if (nFlags & SCRIPT_FLAG_P2SH) stackCopy = stack;
    if (!EvaluateScript(stack, scriptPubKey, txTo, nIn, nFlags, nHashType)) return false;
    if (stack.empty() || !IsTrueStackValue(stack.back())) return false;

    // Without the flag, such an output is spent by satisfying the hash comparison alone, and the
    // redeem script is not run.
    if ((nFlags & SCRIPT_FLAG_P2SH) && scriptPubKey.IsScriptHash()) {
        // An unlocking script that does more than push values is refused here even though it has
        // already run successfully.
        if (!scriptSig.HasOnlyPushes()) return false;
        // Not empty: the hash check of the locking script consumed a value.
        if (stackCopy.empty()) return false;
        // The top value is the redeem script itself. It is copied and removed, so that the script
        // starts with just the values pushed before it as its arguments.
        const valtype vchRedeem = stackCopy.back();
        const CScript redeemScript(vchRedeem.begin(), vchRedeem.end());
        stackCopy.pop_back();
        if (!EvaluateScript(stackCopy, redeemScript, txTo, nIn, nFlags, nHashType)) return false;
        // The redeem script may succeed and still leave nothing, so the emptiness test has to
        // precede the access to the top.
        return !stackCopy.empty() && IsTrueStackValue(stackCopy.back());
    }
    return true;
}
