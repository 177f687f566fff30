// Scripts: the byte strings that lock transaction outputs and unlock inputs.
//
//  - ScriptOpcode: the one-byte opcodes (OP_0 ... OP_INVALIDOPCODE) and
//    GetOpcodeName, their text form;
//  - the limits of the script language (MAX_SCRIPT_SIZE ...);
//  - valtype: a stack value or pushed datum, a plain byte vector;
//  - CScript: a byte vector with value semantics (compared, hashed and stored
//    as its bytes) plus the appenders of opcodes, numbers, data and keys in
//    their canonical encodings, the operation parser ReadOp, the text form,
//    signature-operation counts, the push-only and minimal-push tests and
//    pattern removal.
//
// Parsing never throws: an unreadable operation makes ReadOp return false and
// every walker over a script stops there.
#pragma once

#include "core/bignum.h"
#include "core/destination.h"
#include "core/serialize.h"

#include <cstdint>
#include <string>
#include <vector>

class CPubKey;

// A stack value or pushed datum.
typedef std::vector<unsigned char> valtype;

// Limits of the script language, enforced by the interpreter.
static constexpr unsigned int MAX_SCRIPT_SIZE = 10000;       // bytes of a script evaluated
static constexpr unsigned int MAX_SCRIPT_ELEMENT_SIZE = 520; // bytes of one pushed value
static constexpr int MAX_OPS_PER_SCRIPT = 201;               // opcodes above OP_16 (plus multisig keys)
static constexpr unsigned int MAX_STACK_SIZE = 1000;         // main plus alternate stack values
static constexpr int MAX_PUBKEYS_PER_MULTISIG = 20;          // keys of one OP_CHECKMULTISIG
static constexpr unsigned int MAX_SCRIPT_NUM_SIZE = 4;       // bytes of a numeric operand

enum ScriptOpcode : unsigned char {
    // pushes
    OP_0 = 0x00,
    OP_FALSE = OP_0,
    OP_PUSHDATA1 = 0x4c,
    OP_PUSHDATA2 = 0x4d,
    OP_PUSHDATA4 = 0x4e,
    OP_1NEGATE = 0x4f,
    OP_RESERVED = 0x50,
    OP_1 = 0x51,
    OP_TRUE = OP_1,
    OP_2 = 0x52,
    OP_3 = 0x53,
    OP_4 = 0x54,
    OP_5 = 0x55,
    OP_6 = 0x56,
    OP_7 = 0x57,
    OP_8 = 0x58,
    OP_9 = 0x59,
    OP_10 = 0x5a,
    OP_11 = 0x5b,
    OP_12 = 0x5c,
    OP_13 = 0x5d,
    OP_14 = 0x5e,
    OP_15 = 0x5f,
    OP_16 = 0x60,

    // control
    OP_NOP = 0x61,
    OP_VER = 0x62,
    OP_IF = 0x63,
    OP_NOTIF = 0x64,
    OP_VERIF = 0x65,
    OP_VERNOTIF = 0x66,
    OP_ELSE = 0x67,
    OP_ENDIF = 0x68,
    OP_VERIFY = 0x69,
    OP_RETURN = 0x6a,

    // stack
    OP_TOALTSTACK = 0x6b,
    OP_FROMALTSTACK = 0x6c,
    OP_2DROP = 0x6d,
    OP_2DUP = 0x6e,
    OP_3DUP = 0x6f,
    OP_2OVER = 0x70,
    OP_2ROT = 0x71,
    OP_2SWAP = 0x72,
    OP_IFDUP = 0x73,
    OP_DEPTH = 0x74,
    OP_DROP = 0x75,
    OP_DUP = 0x76,
    OP_NIP = 0x77,
    OP_OVER = 0x78,
    OP_PICK = 0x79,
    OP_ROLL = 0x7a,
    OP_ROT = 0x7b,
    OP_SWAP = 0x7c,
    OP_TUCK = 0x7d,

    // splice
    OP_CAT = 0x7e,
    OP_SUBSTR = 0x7f,
    OP_LEFT = 0x80,
    OP_RIGHT = 0x81,
    OP_SIZE = 0x82,

    // bit logic
    OP_INVERT = 0x83,
    OP_AND = 0x84,
    OP_OR = 0x85,
    OP_XOR = 0x86,
    OP_EQUAL = 0x87,
    OP_EQUALVERIFY = 0x88,
    OP_RESERVED1 = 0x89,
    OP_RESERVED2 = 0x8a,

    // arithmetic
    OP_1ADD = 0x8b,
    OP_1SUB = 0x8c,
    OP_2MUL = 0x8d,
    OP_2DIV = 0x8e,
    OP_NEGATE = 0x8f,
    OP_ABS = 0x90,
    OP_NOT = 0x91,
    OP_0NOTEQUAL = 0x92,
    OP_ADD = 0x93,
    OP_SUB = 0x94,
    OP_MUL = 0x95,
    OP_DIV = 0x96,
    OP_MOD = 0x97,
    OP_LSHIFT = 0x98,
    OP_RSHIFT = 0x99,
    OP_BOOLAND = 0x9a,
    OP_BOOLOR = 0x9b,
    OP_NUMEQUAL = 0x9c,
    OP_NUMEQUALVERIFY = 0x9d,
    OP_NUMNOTEQUAL = 0x9e,
    OP_LESSTHAN = 0x9f,
    OP_GREATERTHAN = 0xa0,
    OP_LESSTHANOREQUAL = 0xa1,
    OP_GREATERTHANOREQUAL = 0xa2,
    OP_MIN = 0xa3,
    OP_MAX = 0xa4,
    OP_WITHIN = 0xa5,

    // hashing and signatures
    OP_RIPEMD160 = 0xa6,
    OP_SHA1 = 0xa7,
    OP_SHA256 = 0xa8,
    OP_HASH160 = 0xa9,
    OP_HASH256 = 0xaa,
    OP_CODESEPARATOR = 0xab,
    OP_CHECKSIG = 0xac,
    OP_CHECKSIGVERIFY = 0xad,
    OP_CHECKMULTISIG = 0xae,
    OP_CHECKMULTISIGVERIFY = 0xaf,

    // no-ops
    OP_NOP1 = 0xb0,
    OP_NOP2 = 0xb1,
    OP_NOP3 = 0xb2,
    OP_NOP4 = 0xb3,
    OP_NOP5 = 0xb4,
    OP_NOP6 = 0xb5,
    OP_NOP7 = 0xb6,
    OP_NOP8 = 0xb7,
    OP_NOP9 = 0xb8,
    OP_NOP10 = 0xb9,

    // template matching only; fail when executed
    OP_TEMPLATE_SMALLINT = 0xfa,
    OP_TEMPLATE_PUBKEYS = 0xfb,
    OP_PUBKEYHASH = 0xfd,
    OP_PUBKEY = 0xfe,

    OP_INVALIDOPCODE = 0xff,
};

// The text of an opcode: its name, "0", "-1" and "1" ... "16" for the number
// pushes, "OP_UNKNOWN" for unnamed values and anything outside 0..255.
const char* GetOpcodeName(int nOpcode);

class CScript : public std::vector<unsigned char> {
    typedef std::vector<unsigned char> base_type;

public:
    CScript() = default;
    // The raw bytes of a script (not a push of them).
    CScript(const_iterator pbegin, const_iterator pend) : base_type(pbegin, pend) {}
    CScript(const unsigned char* pbegin, const unsigned char* pend) : base_type(pbegin, pend) {}
    // A script that is exactly one data push of vch (see PushData).
    explicit CScript(const valtype& vch) { PushData(vch); }

    // Appends one opcode byte; a value outside 0..255 throws
    // std::runtime_error "CScript::operator<<() : invalid opcode".
    CScript& PushOpcode(int nOpcode);
    // -1 and 1..16 as OP_1NEGATE and OP_1..OP_16; everything else, 0
    // included, as a data push of its script-number form.
    CScript& PushInt64(int64_t n);
    // A data push of the number's script-number form.
    CScript& PushBigNum(const CBigNum& bn);
    // A data push with the shortest length prefix (direct below 76 bytes,
    // then OP_PUSHDATA1, OP_PUSHDATA2, OP_PUSHDATA4).
    CScript& PushData(const valtype& vch);
    CScript& PushData(const unsigned char* pbegin, const unsigned char* pend);
    // A data push of the key's 33 or 65 bytes; an invalid key gives the
    // empty push (the byte 0x00).
    CScript& PushPubKey(const CPubKey& key);

    CScript& operator<<(ScriptOpcode opcode) { return PushOpcode(opcode); }
    CScript& operator<<(int64_t n) { return PushInt64(n); }
    CScript& operator<<(const CBigNum& bn) { return PushBigNum(bn); }
    CScript& operator<<(const valtype& vch) { return PushData(vch); }
    CScript& operator<<(const CPubKey& key) { return PushPubKey(key); }
    // Would silently push the other script as data; append with += or +.
    CScript& operator<<(const CScript&) = delete;

    CScript& operator+=(const CScript& other) {
        insert(end(), other.begin(), other.end());
        return *this;
    }
    friend CScript operator+(const CScript& a, const CScript& b) {
        CScript ret = a;
        ret += b;
        return ret;
    }

    // Reads the operation at pc and advances pc past it. Sets opcodeRet to
    // OP_INVALIDOPCODE and clears vchRet first; returns false, pc unchanged,
    // at the end of the script or when a length field or the pushed data is
    // cut short. On success vchRet holds the pushed bytes (empty for a
    // non-push opcode). pc must lie in begin()..end().
    bool ReadOp(const_iterator& pc, ScriptOpcode& opcodeRet, valtype& vchRet) const;
    bool ReadOp(const_iterator& pc, ScriptOpcode& opcodeRet) const;

    // One item per operation, separated by spaces: pushes of up to 4 bytes as
    // decimal numbers, longer pushes as lower-case hex, other opcodes by
    // name; "[error]" ends the text at an unreadable operation.
    std::string ToString() const;

    // Signature operations: 1 per OP_CHECKSIG(VERIFY); per
    // OP_CHECKMULTISIG(VERIFY) the key count when fAccurate and an OP_1..OP_16
    // precedes it, else 20. Stops at the first unreadable operation.
    unsigned int CountSigOps(bool fAccurate) const;
    // On an output script: the accurate count of the redeem script that the
    // unlocking script pushes last when this is pay-to-script-hash, else this
    // script's accurate count. 0 when the unlocking script is unreadable or
    // not push-only.
    unsigned int CountScriptHashSigOps(const CScript& scriptSig) const;
    // Exactly OP_HASH160, a 20-byte push, OP_EQUAL (23 bytes).
    bool IsScriptHash() const;
    // Every operation is readable and at most OP_16.
    bool HasOnlyPushes() const;
    // Every operation is readable and every data push uses its shortest form.
    bool UsesMinimalPushes() const;
    // Removes each occurrence of pattern's bytes that starts on an operation
    // boundary; returns how many were removed.
    int EraseAllOccurrences(const CScript& pattern);

    // Replaces the contents by the standard output script of the
    // destination: nothing for CNoDestination, pay to key id (25 bytes) for
    // CKeyID, pay to script id (23 bytes) for CScriptID.
    void SetDestination(const CDestination& dest);
    // Replaces the contents by an nRequired-of-keys.size()
    // OP_CHECKMULTISIG script; both counts must lie in 0..16.
    void SetMultisig(int nRequired, const std::vector<CPubKey>& keys);

    // Stored as a compact-size length and the bytes.
    template <typename Stream> void Serialize(Stream& s) const {
        ::Serialize(s, static_cast<const base_type&>(*this));
    }
    template <typename Stream> void Unserialize(Stream& s) {
        ::Unserialize(s, static_cast<base_type&>(*this));
    }
};
