/*
 * Encodes, decodes and edits scripts held as plain bytes. ParseOp is the single decoder: both
 * ReadOp overloads wrap it to work with iterators, while the minimal-push test and the pattern
 * removal call it on raw pointers. The text form, the signature counts and the push-only test are
 * loops over ReadOp that end at the first false result. In the other direction the appenders end
 * in PushOpcode or the pointer form of PushData, and the builders of standard output scripts are
 * made from those. No state is kept outside the script itself.
 */
#include "core/script/script.h"

#include "core/key.h"
#include "core/util/encoding.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Parses the operation at p (p < pend) without copying its data. On success
// p is past the operation and the data is [pData, pData + nData).
bool ParseOp(const unsigned char*& p, const unsigned char* pend, unsigned int& nOpcode,
             const unsigned char*& pData, size_t& nData) {
    if (p >= pend) return false;
    // Works on a copy so that a failure leaves p and the outputs untouched. ReadOp and
    // EraseAllOccurrences both rely on p staying at the start of the unreadable operation.
    const unsigned char* pc = p;
    const unsigned int op = *pc++;
    size_t n = 0;
    // Only opcodes up to OP_PUSHDATA4 carry data. Anything above keeps n at 0 and yields an empty
    // range just past the opcode byte.
    if (op <= OP_PUSHDATA4) {
        if (op < OP_PUSHDATA1) {
            n = op;
        } else {
            const size_t nLenBytes = op == OP_PUSHDATA1 ? 1 : op == OP_PUSHDATA2 ? 2 : 4;
            if (static_cast<size_t>(pend - pc) < nLenBytes) return false;
            // Lengths are little-endian: 4d 2c 01 gives 0x2c | 0x01 << 8 = 300.
            for (size_t i = 0; i < nLenBytes; i++)
                n |= static_cast<size_t>(pc[i]) << (8 * i);
            pc += nLenBytes;
        }
        // Compared with what remains: a 32-bit length must never be added to pc.
        if (n > static_cast<size_t>(pend - pc)) return false;
    }
    pData = pc;
    nData = n;
    nOpcode = op;
    p = pc + n;
    return true;
}

// Zero needs its own case because OP_0 is 0x00, not the byte below OP_1; the formula would give
// 0x50, OP_RESERVED. For 3 it gives 0x53, OP_3. The range is not checked here, so callers must
// keep n in 0..16: 17 would come out as 0x61, OP_NOP.
int SmallIntOpcode(int n) {
    return n == 0 ? static_cast<int>(OP_0) : OP_1 + n - 1;
}

} // namespace

// clang-format off
const char* GetOpcodeName(int nOpcode)
{
    // Direct pushes 0x01..0x4b have no case and read as unknown; ToString prints pushes itself
    // before it would come here. The results are string literals, so callers must not free them.
    switch (nOpcode) {
    // pushes
    case OP_0: return "0";
    case OP_PUSHDATA1: return "OP_PUSHDATA1";
    case OP_PUSHDATA2: return "OP_PUSHDATA2";
    case OP_PUSHDATA4: return "OP_PUSHDATA4";
    case OP_1NEGATE: return "-1";
    case OP_RESERVED: return "OP_RESERVED";
    case OP_1: return "1";
    case OP_2: return "2";
    case OP_3: return "3";
    case OP_4: return "4";
    case OP_5: return "5";
    case OP_6: return "6";
    case OP_7: return "7";
    case OP_8: return "8";
    case OP_9: return "9";
    case OP_10: return "10";
    case OP_11: return "11";
    case OP_12: return "12";
    case OP_13: return "13";
    case OP_14: return "14";
    case OP_15: return "15";
    case OP_16: return "16";

    // control
    case OP_NOP: return "OP_NOP";
    case OP_VER: return "OP_VER";
    case OP_IF: return "OP_IF";
    case OP_NOTIF: return "OP_NOTIF";
    case OP_VERIF: return "OP_VERIF";
    case OP_VERNOTIF: return "OP_VERNOTIF";
    case OP_ELSE: return "OP_ELSE";
    case OP_ENDIF: return "OP_ENDIF";
    case OP_VERIFY: return "OP_VERIFY";
    case OP_RETURN: return "OP_RETURN";

    // stack
    case OP_TOALTSTACK: return "OP_TOALTSTACK";
    case OP_FROMALTSTACK: return "OP_FROMALTSTACK";
    case OP_2DROP: return "OP_2DROP";
    case OP_2DUP: return "OP_2DUP";
    case OP_3DUP: return "OP_3DUP";
    case OP_2OVER: return "OP_2OVER";
    case OP_2ROT: return "OP_2ROT";
    case OP_2SWAP: return "OP_2SWAP";
    case OP_IFDUP: return "OP_IFDUP";
    case OP_DEPTH: return "OP_DEPTH";
    case OP_DROP: return "OP_DROP";
    case OP_DUP: return "OP_DUP";
    case OP_NIP: return "OP_NIP";
    case OP_OVER: return "OP_OVER";
    case OP_PICK: return "OP_PICK";
    case OP_ROLL: return "OP_ROLL";
    case OP_ROT: return "OP_ROT";
    case OP_SWAP: return "OP_SWAP";
    case OP_TUCK: return "OP_TUCK";

    // splice
    case OP_CAT: return "OP_CAT";
    case OP_SUBSTR: return "OP_SUBSTR";
    case OP_LEFT: return "OP_LEFT";
    case OP_RIGHT: return "OP_RIGHT";
    case OP_SIZE: return "OP_SIZE";

    // bit logic
    case OP_INVERT: return "OP_INVERT";
    case OP_AND: return "OP_AND";
    case OP_OR: return "OP_OR";
    case OP_XOR: return "OP_XOR";
    case OP_EQUAL: return "OP_EQUAL";
    case OP_EQUALVERIFY: return "OP_EQUALVERIFY";
    case OP_RESERVED1: return "OP_RESERVED1";
    case OP_RESERVED2: return "OP_RESERVED2";

    // arithmetic
    case OP_1ADD: return "OP_1ADD";
    case OP_1SUB: return "OP_1SUB";
    case OP_2MUL: return "OP_2MUL";
    case OP_2DIV: return "OP_2DIV";
    case OP_NEGATE: return "OP_NEGATE";
    case OP_ABS: return "OP_ABS";
    case OP_NOT: return "OP_NOT";
    case OP_0NOTEQUAL: return "OP_0NOTEQUAL";
    case OP_ADD: return "OP_ADD";
    case OP_SUB: return "OP_SUB";
    case OP_MUL: return "OP_MUL";
    case OP_DIV: return "OP_DIV";
    case OP_MOD: return "OP_MOD";
    case OP_LSHIFT: return "OP_LSHIFT";
    case OP_RSHIFT: return "OP_RSHIFT";
    case OP_BOOLAND: return "OP_BOOLAND";
    case OP_BOOLOR: return "OP_BOOLOR";
    case OP_NUMEQUAL: return "OP_NUMEQUAL";
    case OP_NUMEQUALVERIFY: return "OP_NUMEQUALVERIFY";
    case OP_NUMNOTEQUAL: return "OP_NUMNOTEQUAL";
    case OP_LESSTHAN: return "OP_LESSTHAN";
    case OP_GREATERTHAN: return "OP_GREATERTHAN";
    case OP_LESSTHANOREQUAL: return "OP_LESSTHANOREQUAL";
    case OP_GREATERTHANOREQUAL: return "OP_GREATERTHANOREQUAL";
    case OP_MIN: return "OP_MIN";
    case OP_MAX: return "OP_MAX";
    case OP_WITHIN: return "OP_WITHIN";

    // hashing and signatures
    case OP_RIPEMD160: return "OP_RIPEMD160";
    case OP_SHA1: return "OP_SHA1";
    case OP_SHA256: return "OP_SHA256";
    case OP_HASH160: return "OP_HASH160";
    case OP_HASH256: return "OP_HASH256";
    case OP_CODESEPARATOR: return "OP_CODESEPARATOR";
    case OP_CHECKSIG: return "OP_CHECKSIG";
    case OP_CHECKSIGVERIFY: return "OP_CHECKSIGVERIFY";
    case OP_CHECKMULTISIG: return "OP_CHECKMULTISIG";
    case OP_CHECKMULTISIGVERIFY: return "OP_CHECKMULTISIGVERIFY";

    // no-ops
    case OP_NOP1: return "OP_NOP1";
    case OP_NOP2: return "OP_NOP2";
    case OP_NOP3: return "OP_NOP3";
    case OP_NOP4: return "OP_NOP4";
    case OP_NOP5: return "OP_NOP5";
    case OP_NOP6: return "OP_NOP6";
    case OP_NOP7: return "OP_NOP7";
    case OP_NOP8: return "OP_NOP8";
    case OP_NOP9: return "OP_NOP9";
    case OP_NOP10: return "OP_NOP10";

    // template values with a name of their own (the other two read unknown)
    case OP_PUBKEYHASH: return "OP_PUBKEYHASH";
    case OP_PUBKEY: return "OP_PUBKEY";

    case OP_INVALIDOPCODE: return "OP_INVALIDOPCODE";
    default: return "OP_UNKNOWN";
    }
}
// clang-format on

CScript& CScript::PushOpcode(int nOpcode) {
    // Checked before the cast, which would otherwise wrap the value: 0x1ac would be appended as
    // 0xac, OP_CHECKSIG.
    if (nOpcode < 0 || nOpcode > 0xff) throw std::runtime_error("CScript::operator<<() : invalid opcode");
    push_back(static_cast<unsigned char>(nOpcode));
    return *this;
}

CScript& CScript::PushInt64(int64_t n) {
    // OP_1 - 1 is 0x50, so -1 maps to 0x4f (OP_1NEGATE), 1 to 0x51 and 16 to 0x60. Zero must stay
    // out of this branch, since it would map to OP_RESERVED.
    if (n == -1 || (n >= 1 && n <= 16)) return PushOpcode(static_cast<int>(n + (OP_1 - 1)));
    return PushData(CBigNum(n).ToByteVector());
}

CScript& CScript::PushBigNum(const CBigNum& bn) {
    return PushData(bn.ToByteVector());
}

CScript& CScript::PushData(const valtype& vch) {
    // An empty vector becomes the single byte 0x00, which is OP_0.
    return PushData(vch.data(), vch.data() + vch.size());
}

CScript& CScript::PushData(const unsigned char* pbegin, const unsigned char* pend) {
    const size_t n = static_cast<size_t>(pend - pbegin);
    // Below 76 the length byte is itself the opcode. The limit is exact: a length of 76 written
    // this way would be 0x4c and be read back as OP_PUSHDATA1.
    if (n < OP_PUSHDATA1) {
        push_back(static_cast<unsigned char>(n));
    } else if (n <= 0xff) {
        push_back(OP_PUSHDATA1);
        push_back(static_cast<unsigned char>(n));
    } else if (n <= 0xffff) {
        // The length goes out low byte first, as ParseOp reads it: 300 bytes get the prefix 4d 2c
        // 01.
        push_back(OP_PUSHDATA2);
        for (int i = 0; i < 2; i++)
            push_back(static_cast<unsigned char>(n >> (8 * i)));
    } else {
        push_back(OP_PUSHDATA4);
        for (int i = 0; i < 4; i++)
            push_back(static_cast<unsigned char>(n >> (8 * i)));
    }
    // The range must lie outside this script, because the prefix bytes appended above may have
    // reallocated the buffer and left pointers into it dangling.
    insert(end(), pbegin, pend);
    return *this;
}

CScript& CScript::PushPubKey(const CPubKey& key) {
    return PushData(key.begin(), key.end());
}

bool CScript::ReadOp(const_iterator& pc, ScriptOpcode& opcodeRet, valtype& vchRet) const {
    opcodeRet = OP_INVALIDOPCODE;
    vchRet.clear();
    const unsigned char* p = data() + (pc - begin());
    const unsigned char* pData = nullptr;
    size_t nData = 0;
    unsigned int nOpcode = 0;
    if (!ParseOp(p, data() + size(), nOpcode, pData, nData)) return false;
    vchRet.assign(pData, pData + nData);
    opcodeRet = static_cast<ScriptOpcode>(nOpcode);
    // Moved only on success. A loop of the form pc < end() therefore has to leave on false, or it
    // would read the same operation forever.
    pc = begin() + (p - data());
    return true;
}

// The same parse without copying the pushed bytes, for walkers that look only at opcodes.
bool CScript::ReadOp(const_iterator& pc, ScriptOpcode& opcodeRet) const {
    opcodeRet = OP_INVALIDOPCODE;
    const unsigned char* p = data() + (pc - begin());
    const unsigned char* pData = nullptr;
    size_t nData = 0;
    unsigned int nOpcode = 0;
    if (!ParseOp(p, data() + size(), nOpcode, pData, nData)) return false;
    opcodeRet = static_cast<ScriptOpcode>(nOpcode);
    pc = begin() + (p - data());
    return true;
}

std::string CScript::ToString() const {
    std::string str;
    bool fFirst = true;
    valtype vch;
    ScriptOpcode opcode;
    for (const_iterator pc = begin(); pc < end();) {
        if (!fFirst) str += ' ';
        fFirst = false;
        if (!ReadOp(pc, opcode, vch)) {
            str += "[error]";
            return str;
        }
        // OP_0 and all data pushes land here, while OP_1..OP_16 take their number from
        // GetOpcodeName. The push 01 05 and the opcode OP_5 both print as 5, so the text does not
        // tell encodings apart. Four bytes of script number fit an int; longer data is shown as
        // hex.
        if (opcode <= OP_PUSHDATA4) {
            if (vch.size() <= MAX_SCRIPT_NUM_SIZE)
                str += std::to_string(CBigNum(vch).ToInt());
            else
                str += HexEncode(vch);
        } else {
            str += GetOpcodeName(opcode);
        }
    }
    return str;
}

unsigned int CScript::CountSigOps(bool fAccurate) const {
    unsigned int n = 0;
    // Starts at a value outside OP_1..OP_16, so a multisig opcode that opens the script is charged
    // the maximum.
    ScriptOpcode lastOpcode = OP_INVALIDOPCODE;
    ScriptOpcode opcode;
    for (const_iterator pc = begin(); pc < end();) {
        // What was counted before the unreadable operation still stands.
        if (!ReadOp(pc, opcode)) break;
        if (opcode == OP_CHECKSIG || opcode == OP_CHECKSIGVERIFY) {
            n++;
        } else if (opcode == OP_CHECKMULTISIG || opcode == OP_CHECKMULTISIGVERIFY) {
            // The opcode just before the check holds the number of keys, not of required
            // signatures: a 2-of-3 script ends in OP_3, 0x53 - 0x50 = 3. A count given as OP_0 or
            // as a data push such as 01 03 falls through to the maximum.
            if (fAccurate && lastOpcode >= OP_1 && lastOpcode <= OP_16)
                n += lastOpcode - (OP_1 - 1);
            else
                n += MAX_PUBKEYS_PER_MULTISIG;
        }
        lastOpcode = opcode;
    }
    return n;
}

unsigned int CScript::CountScriptHashSigOps(const CScript& scriptSig) const {
    if (!IsScriptHash()) return CountSigOps(true);

    // The redeem script is the data of the unlocking script's last push.
    valtype vch;
    ScriptOpcode opcode;
    // Each read overwrites vch, so after the loop it holds the data of the last operation. An
    // empty unlocking script, or one ending in OP_1..OP_16, leaves it empty and the count is 0.
    for (const_iterator pc = scriptSig.begin(); pc < scriptSig.end();) {
        if (!scriptSig.ReadOp(pc, opcode, vch)) return 0;
        if (opcode > OP_16) return 0;
    }
    // Built from the pointer range on purpose: CScript(vch) would wrap the bytes in a push, and no
    // signature opcode inside would be counted.
    const CScript subscript(vch.data(), vch.data() + vch.size());
    return subscript.CountSigOps(true);
}

bool CScript::IsScriptHash() const {
    // The size test comes first and guards the indexing. The hash must be a direct push (0x14);
    // the same hash behind OP_PUSHDATA1 makes 24 bytes and does not match.
    return size() == 23 && (*this)[0] == OP_HASH160 && (*this)[1] == 0x14 && (*this)[22] == OP_EQUAL;
}

bool CScript::HasOnlyPushes() const {
    ScriptOpcode opcode;
    for (const_iterator pc = begin(); pc < end();) {
        if (!ReadOp(pc, opcode)) return false;
        // The bound lets OP_1NEGATE and OP_RESERVED through along with the number opcodes. An
        // empty script passes.
        if (opcode > OP_16) return false;
    }
    return true;
}

bool CScript::UsesMinimalPushes() const {
    const unsigned char* p = data();
    const unsigned char* const pend = data() + size();
    while (p < pend) {
        const unsigned char* pData = nullptr;
        size_t nData = 0;
        unsigned int nOpcode = 0;
        if (!ParseOp(p, pend, nOpcode, pData, nData)) return false;
        if (nOpcode > OP_0 && nOpcode < OP_PUSHDATA1) {
            // A single byte 0..16 has an opcode of its own.
            if (nData == 1 && pData[0] <= 16) return false;
        } else if (nOpcode == OP_PUSHDATA1) {
            // Up to 75 bytes fit a direct push, so 4c 4b with 75 bytes fails and 4c 4c with 76
            // passes.
            if (nData < OP_PUSHDATA1) return false;
        } else if (nOpcode == OP_PUSHDATA2) {
            // 255 bytes still fit the one-byte length, so the two-byte form starts at 256.
            if (nData <= 0xff) return false;
        } else if (nOpcode == OP_PUSHDATA4) {
            if (nData <= 0xffff) return false;
        }
    }
    return true;
}

int CScript::EraseAllOccurrences(const CScript& pattern) {
    const size_t nPattern = pattern.size();
    // An empty pattern would match everywhere without advancing pRead, and the inner loop below
    // would never end.
    if (nPattern == 0) return 0;

    // Compacts in place in one pass: bytes before pRead are final (kept ones
    // moved down to pWrite), so the script as erased so far continues with
    // exactly the bytes from pRead on.
    unsigned char* const pbegin = data();
    const unsigned char* const pend = pbegin + size();
    const unsigned char* pRead = pbegin;
    unsigned char* pWrite = pbegin;
    int nFound = 0;
    while (true) {
        // Tested only where an operation starts, so equal bytes inside pushed data survive.
        // Removing ab from 01 ab ab ac keeps the push 01 ab, drops the second ab and moves ac
        // down, giving 01 ab ac and a count of 1. After a removal the next byte counts as a
        // boundary, so adjacent occurrences go in the same loop.
        while (static_cast<size_t>(pend - pRead) >= nPattern &&
               std::memcmp(pRead, pattern.data(), nPattern) == 0) {
            pRead += nPattern;
            nFound++;
        }
        const unsigned char* pOp = pRead;
        const unsigned char* pData = nullptr;
        size_t nData = 0;
        unsigned int nOpcode = 0;
        if (!ParseOp(pRead, pend, nOpcode, pData, nData)) {
            // End of the script, or an operation that cannot be read: the
            // rest stays as it is.
            pRead = pend;
        }
        const size_t nKeep = static_cast<size_t>(pRead - pOp);
        // The write position never passes the read position, but the two ranges can overlap, hence
        // memmove. Until something has been removed they coincide and nothing is copied.
        if (pWrite != pOp && nKeep > 0) std::memmove(pWrite, pOp, nKeep);
        pWrite += nKeep;
        if (pRead == pend) break;
    }
    resize(static_cast<size_t>(pWrite - pbegin));
    return nFound;
}

void CScript::SetDestination(const CDestination& dest) {
    clear();
    // The pointer form of boost::get yields null for another type instead of throwing, so a
    // destination that is neither kind leaves the script empty.
    if (const CKeyID* pKeyID = boost::get<CKeyID>(&dest)) {
        *this << OP_DUP << OP_HASH160;
        PushData(pKeyID->begin(), pKeyID->end());
        *this << OP_EQUALVERIFY << OP_CHECKSIG;
    } else if (const CScriptID* pScriptID = boost::get<CScriptID>(&dest)) {
        *this << OP_HASH160;
        PushData(pScriptID->begin(), pScriptID->end());
        *this << OP_EQUAL;
    }
}

void CScript::SetMultisig(int nRequired, const std::vector<CPubKey>& keys) {
    clear();
    // For 2 of 3 keys the layout is OP_2, three key pushes, OP_3, OP_CHECKMULTISIG. With 33-byte
    // keys that is 1 + 3 * 34 + 1 + 1 = 105 bytes.
    PushOpcode(SmallIntOpcode(nRequired));
    for (const CPubKey& key : keys)
        PushPubKey(key);
    // Must directly precede the check opcode, because CountSigOps takes the key count from there.
    PushOpcode(SmallIntOpcode(static_cast<int>(keys.size())));
    PushOpcode(OP_CHECKMULTISIG);
}
