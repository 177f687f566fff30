/*
 * Runs the script interpreter on small hand-built scripts and compares the verdict, the remaining
 * stack or the error text with what is expected. Asm and the builders beside it turn text, keys
 * and signatures into scripts. Tables of unlocking and locking scripts go through CheckCases to
 * VerifyScriptSig, while the stack and arithmetic tests call EvaluateScript directly and inspect
 * what it leaves. Scripts that check no real signature use a dummy transaction. The fixture for
 * signature tests makes new keys and one spending transaction, and its signatures cover a
 * particular script, so a change to a locking script there also means a change to what is signed.
 */
#include "core/bignum.h"
#include "core/hash.h"
#include "core/key.h"
#include "core/primitives/transaction.h"
#include "core/script/interpreter.h"
#include "core/script/sighash.h"
#include "core/util/encoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Scripts written as text: opcode names ("OP_DUP"), decimal numbers (pushed
// as CScript::PushInt64 does), "[hex]" for a data push of those bytes, and
// "0xhex" for raw bytes.
CScript Asm(const std::string& str) {
    // Built once, on the first call, by asking GetOpcodeName about all 256 byte values. Names
    // without the OP_ prefix and OP_UNKNOWN are left out, so a byte that has no name of its own
    // must be written in the 0x form.
    static const std::map<std::string, int> mapOpcodes = [] {
        std::map<std::string, int> m;
        for (int op = 0; op < 256; op++) {
            const std::string name = GetOpcodeName(op);
            if (name.compare(0, 3, "OP_") == 0 && name != "OP_UNKNOWN") m[name] = op;
        }
        return m;
    }();
    CScript script;
    std::istringstream ss(str);
    std::string tok;
    // The order of the tests matters: "0x4c" must be caught before the number branch, where base
    // 10 parsing would read 0 and stop at the x.
    while (ss >> tok) {
        if (tok.front() == '[') {
            // Strips the two brackets: "[ffff]" has 6 characters, so 4 digits remain. "[]" leaves
            // none and pushes an empty value.
            script.PushData(DecodeHex(tok.substr(1, tok.size() - 2)));
        } else if (tok.compare(0, 2, "0x") == 0) {
            // These bytes go in without a push prefix, which is how the tables build scripts that
            // the normal builders would not produce. "0x4d01", for instance, is a PUSHDATA2 opcode
            // with only one of its two length bytes.
            const valtype vch = DecodeHex(tok.substr(2));
            script.insert(script.end(), vch.begin(), vch.end());
        } else if (mapOpcodes.count(tok)) {
            script.PushOpcode(mapOpcodes.at(tok));
        } else {
            char* pEnd = nullptr;
            // A misspelled opcode name also ends up here. strtoll then stops before the end of the
            // token, and the test is marked as failed, though the script is still built with the
            // number read so far.
            const long long n = std::strtoll(tok.c_str(), &pEnd, 10);
            if (*pEnd != '\0') ADD_FAILURE() << "bad token " << tok;
            script.PushInt64(n);
        }
    }
    return script;
}

// With n = 0 the result is an empty script, which StackUnderflow relies on for opcodes that need a
// single value.
CScript Repeat(const CScript& part, int n) {
    CScript script;
    for (int i = 0; i < n; i++)
        script += part;
    return script;
}

// The script is longer than nBytes by the push prefix: 42 bytes of data take 43, and 520 take 523,
// because the length then needs PUSHDATA2 and two length bytes.
CScript PushOfSize(size_t nBytes, unsigned char ch = 0x01) {
    CScript script;
    script.PushData(valtype(nBytes, ch));
    return script;
}

// A transaction with one input, for scripts that check no signature.
CTransaction DummySpend() {
    CTransaction tx;
    // The tests name input 0 when they call the interpreter, so this entry has to exist; its hash
    // and the output's amount carry no meaning.
    tx.vin.emplace_back(uint256(static_cast<uint64_t>(7)), 0);
    tx.vout.emplace_back(1000, CScript());
    return tx;
}

// Hashes the bare script bytes, without a push prefix, since OP_HASH160 sees the popped value and
// not the push that carried it. The result is 23 bytes: OP_HASH160, a length byte, 20 hash bytes
// and OP_EQUAL.
CScript PayToScriptHash(const CScript& redeem) {
    const uint160 id = Sha256Ripemd160(redeem.data(), redeem.size());
    CScript script;
    script << OP_HASH160;
    script.PushData(id.begin(), id.end());
    script << OP_EQUAL;
    return script;
}

// Puts the whole script on the stack as one value. In a script-hash spend this push must come last
// in the unlocking script, because the locking script hashes the top value.
CScript PushOf(const CScript& script) {
    CScript push;
    push.PushData(script.data(), script.data() + script.size());
    return push;
}

// One table row. Rows are filled by position, so a new field or another order of fields affects
// every table; strWhy serves only to identify a failing row.
struct ScriptCase {
    CScript scriptSig;
    CScript scriptPubKey;
    unsigned int nFlags;
    bool fExpected;
    std::string strWhy;
};

// EXPECT lets the remaining rows run after a failure. The script is checked for input 0, and the
// last argument, 0, accepts whatever hash type a signature carries; HashTypeArgument covers the
// other values.
void CheckCases(const std::vector<ScriptCase>& cases, const CTransaction& tx) {
    for (const ScriptCase& c : cases) {
        EXPECT_EQ(VerifyScriptSig(c.scriptSig, c.scriptPubKey, tx, 0, c.nFlags, 0), c.fExpected)
            << c.strWhy << "\n  sig: " << c.scriptSig.ToString()
            << "\n  pubkey: " << c.scriptPubKey.ToString() << "\n  flags: " << c.nFlags;
    }
}

// Rows combine these two with |, while 0 leaves both rules off. Several scripts appear with and
// without a flag to show that the flag alone changes the verdict.
const unsigned int P2SH = SCRIPT_FLAG_P2SH;
const unsigned int STRICT = SCRIPT_FLAG_STRICT_ENCODING;

// In each row the locking script runs on the stack left by the unlocking one, and the spend counts
// as valid only if both run without error and the top value is true. Open conditions, the
// alternate stack and the opcode count do not pass from one script to the other.
TEST(InterpreterTest, ScriptTable) {
    // A script of exactly 10000 bytes that leaves a true value: 19 drops of
    // 520-byte pushes (524 bytes each) and a final 42-byte push.
    const CScript scriptMax = Asm("1") + Repeat(PushOfSize(520) + Asm("OP_DROP"), 19) + PushOfSize(42);
    ASSERT_EQ(scriptMax.size(), 10000u);
    // One more data byte in the last push makes 10001, and nothing else differs from scriptMax.
    const CScript scriptOver = Asm("1") + Repeat(PushOfSize(520) + Asm("OP_DROP"), 19) + PushOfSize(43);

    // Redeem scripts for the script-hash rows. redeemFalse leaves a false value and redeemDrop,
    // given one argument, leaves nothing, so both pass only when the P2SH flag is off and the hash
    // comparison alone decides.
    const CScript redeemTrue = Asm("1");
    const CScript redeemFalse = Asm("0");
    const CScript redeemEq2 = Asm("2 OP_EQUAL");
    const CScript redeemDrop = Asm("OP_DROP");
    // Has 202 counted opcodes but only 203 bytes, well under the 520-byte push limit, so the
    // opcode limit is what makes it fail.
    const CScript redeemManyOps = Repeat(Asm("OP_NOP"), 202) + Asm("1");

    // OP_CHECKMULTISIG takes from the top n, the n keys, m, the m signatures and one extra value.
    // Here n and m are both 0, so the unlocking script has to supply only the extra value.
    const CScript multisig00 = Asm("0 0 OP_CHECKMULTISIG");
    // From the bottom: the extra value, m = 0, twenty empty keys and n = 20. With no signature to
    // match, the keys are not used, but the 20 still counts toward the opcode limit on top of the
    // opcode itself.
    const CScript keys20 = Asm("0 0") + Repeat(Asm("0"), 20) + Asm("20 OP_CHECKMULTISIG");

    // Limits are tested in pairs that differ by one step, such as 520 and 521 bytes, 201 and 202
    // opcodes, or 1000 and 1001 values. Keep both rows when changing one: the passing row shows
    // that the failing one breaks that limit and no other rule.
    const std::vector<ScriptCase> cases = {
        // stack outcome
        {Asm(""), Asm(""), 0, false, "nothing on the stack"},
        {Asm("1"), Asm(""), 0, true, "empty locking script after a true value"},
        {Asm(""), Asm("1"), 0, true, "locking script alone"},
        {Asm("1"), Asm("0"), 0, false, "false top"},
        {Asm("[00]"), Asm(""), 0, false, "0x00 is false"},
        {Asm("[80]"), Asm(""), 0, false, "negative zero is false"},
        {Asm("[0080]"), Asm(""), 0, false, "00 80 is false"},
        {Asm("[000080]"), Asm(""), 0, false, "longer negative zero is false"},
        {Asm("[01]"), Asm(""), 0, true, "01 is true"},
        {Asm("[8000]"), Asm(""), 0, true, "80 00 is true"},
        {Asm("[0001]"), Asm(""), 0, true, "00 01 is true"},

        // conditionals
        {Asm("1"), Asm("OP_IF 1 OP_ELSE 0 OP_ENDIF"), 0, true, "if branch"},
        {Asm("0"), Asm("OP_IF 0 OP_ELSE 1 OP_ENDIF"), 0, true, "else branch"},
        {Asm("0"), Asm("OP_NOTIF 1 OP_ELSE 0 OP_ENDIF"), 0, true, "notif"},
        {Asm("1"), Asm("OP_IF 0 OP_ELSE 0 OP_ELSE OP_DROP 1 OP_ENDIF"), 0, true, "else toggles every time"},
        {Asm("1 0"), Asm("OP_IF 0 OP_ELSE OP_IF 1 OP_ELSE 0 OP_ENDIF OP_ENDIF"), 0, true, "nested"},
        {Asm("0"), Asm("OP_IF 1 OP_IF OP_ELSE OP_RETURN OP_ENDIF OP_ENDIF 1"), 0, true,
         "inner else under a false branch does not execute"},
        {Asm("0"), Asm("OP_IF OP_IF OP_ENDIF OP_ENDIF 1"), 0, true, "unexecuted if takes no value"},
        {Asm(""), Asm("OP_IF 1 OP_ENDIF"), 0, false, "executed if on an empty stack"},
        {Asm("1"), Asm("OP_IF 1"), 0, false, "if without endif"},
        {Asm("1"), Asm("OP_ENDIF 1"), 0, false, "endif without if"},
        {Asm("1"), Asm("OP_ELSE 1"), 0, false, "else without if"},
        {Asm("1"), Asm("OP_IF"), 0, false, "conditions do not carry over: unbalanced unlocking script"},
        {Asm("1 OP_IF"), Asm("OP_ENDIF 1"), 0, false, "if and endif in different scripts"},
        {Asm("1"), Asm("OP_IF OP_VERIF OP_ENDIF 1"), 0, false, "verif executed"},
        {Asm("0"), Asm("OP_IF OP_VERIF OP_ENDIF 1"), 0, false, "verif fails unexecuted"},
        {Asm("0"), Asm("OP_IF OP_VERNOTIF OP_ENDIF 1"), 0, false, "vernotif fails unexecuted"},
        {Asm("0"), Asm("OP_IF OP_RETURN OP_ENDIF 1"), 0, true, "unexecuted return"},
        {Asm("1"), Asm("OP_RETURN"), 0, false, "return"},
        {Asm("1"), Asm("OP_VERIFY 1"), 0, true, "verify true"},
        {Asm("0"), Asm("OP_VERIFY 1"), 0, false, "verify false"},
        {Asm(""), Asm("OP_VERIFY 1"), 0, false, "verify on an empty stack"},

        // opcodes that fail when executed, and only then
        {Asm("1"), Asm("OP_RESERVED"), 0, false, "reserved"},
        {Asm("0"), Asm("OP_IF OP_RESERVED OP_VER OP_RESERVED1 OP_RESERVED2 0xba 0xfa 0xfd 0xff OP_ENDIF 1"),
         0, true, "failing opcodes in an unexecuted branch"},
        {Asm("1"), Asm("OP_VER"), 0, false, "ver"},
        {Asm("1"), Asm("OP_RESERVED1"), 0, false, "reserved1"},
        {Asm("1"), Asm("OP_RESERVED2"), 0, false, "reserved2"},
        {Asm("1"), Asm("0xba"), 0, false, "first unnamed opcode"},
        {Asm("1"), Asm("0xf9"), 0, false, "last unnamed opcode"},
        {Asm("1"), Asm("0xfa"), 0, false, "template small integer"},
        {Asm("1"), Asm("0xfe"), 0, false, "template public key"},
        {Asm("1"), Asm("0xff"), 0, false, "invalid opcode"},
        {Asm("1"), Asm("OP_NOP OP_NOP1 OP_NOP5 OP_NOP10"), 0, true, "no-ops"},

        // reading
        {Asm("1"), Asm("0x4c"), 0, false, "cut-off PUSHDATA1 length"},
        {Asm("1"), Asm("0x4d01"), 0, false, "cut-off PUSHDATA2 length"},
        {Asm("1"), Asm("0x4e010000"), 0, false, "cut-off PUSHDATA4 length"},
        {Asm("1"), Asm("0x0201"), 0, false, "push longer than the script"},
        {Asm("1"), Asm("0x4effffffff01"), 0, false, "huge PUSHDATA4 length"},
        {Asm(""), Asm("0x4c0101"), 0, true, "non-minimal PUSHDATA1 is fine"},
        {Asm(""), Asm("0x4e0100000001"), 0, true, "non-minimal PUSHDATA4 is fine"},

        // limits: element size
        {Asm(""), PushOfSize(520), 0, true, "520-byte push"},
        {Asm(""), PushOfSize(521), 0, false, "521-byte push"},
        {Asm("0"), Asm("OP_IF") + PushOfSize(521) + Asm("OP_ENDIF 1"), 0, false, "521-byte push unexecuted"},
        // limits: script size
        {Asm(""), scriptMax, 0, true, "10000-byte script"},
        {Asm(""), scriptOver, 0, false, "10001-byte script"},
        {scriptOver, Asm("OP_DEPTH"), 0, false, "10001-byte unlocking script"},
        // limits: opcode count
        {Asm("1"), Repeat(Asm("OP_NOP"), 201), 0, true, "201 counted opcodes"},
        {Asm("1"), Repeat(Asm("OP_NOP"), 202), 0, false, "202 counted opcodes"},
        {Repeat(Asm("OP_NOP"), 201) + Asm("1"), Repeat(Asm("OP_NOP"), 201), 0, true,
         "the count is per script"},
        {Asm("1"), Repeat(Asm("OP_NOP"), 201) + Repeat(Asm("16 -1 0 [05]"), 50), 0, true,
         "pushes and small numbers are not counted"},
        {Asm("0"), Asm("OP_IF") + Repeat(Asm("OP_NOP"), 199) + Asm("OP_RESERVED OP_ENDIF 1"), 0, true,
         "if, endif and 199 no-ops in a dead branch make 201; reserved is not counted"},
        {Asm("0"), Asm("OP_IF") + Repeat(Asm("OP_NOP"), 200) + Asm("OP_ENDIF 1"), 0, false,
         "unexecuted opcodes are counted"},
        {Asm(""), keys20 + Repeat(Asm("OP_NOP"), 180), 0, true, "multisig key count: 1 + 20 + 180 = 201"},
        {Asm(""), keys20 + Repeat(Asm("OP_NOP"), 181), 0, false, "multisig key count: 202"},
        {Asm("0"), Asm("OP_IF 20 OP_CHECKMULTISIG OP_ENDIF") + Repeat(Asm("OP_NOP"), 198) + Asm("1"), 0, true,
         "an unexecuted multisig adds no key count"},
        // limits: stack size (main plus alternate)
        {Asm("1"), Repeat(Asm("1"), 999), 0, true, "1000 values"},
        {Asm("1"), Repeat(Asm("1"), 1000), 0, false, "1001 values"},
        {Asm(""), Asm("1 OP_TOALTSTACK") + Repeat(Asm("1"), 999), 0, true,
         "1000 values with the alternate stack"},
        {Asm(""), Asm("1 OP_TOALTSTACK") + Repeat(Asm("1"), 1000), 0, false, "1001 with the alternate stack"},
        // limits: numeric operands
        {Asm("[ffffff7f]"), Asm("OP_1ADD OP_DROP 1"), 0, true, "4-byte operand"},
        {Asm("[ffffff7f00]"), Asm("OP_1ADD OP_DROP 1"), 0, false, "5-byte operand"},
        {Asm("[0000008000]"), Asm("OP_NOT"), 0, false, "5-byte operand, even zero-valued bytes"},
        {Asm("[0000008000]"), Asm("OP_DROP 1"), 0, true, "5-byte value that is not used as a number"},
        {Asm("2147483647"), Asm("OP_1ADD OP_1ADD OP_DROP 1"), 0, false, "a 5-byte result is no operand"},
        {Asm("2147483647 1"), Asm("OP_ADD OP_SIZE 5 OP_EQUAL"), 0, true, "a 5-byte result"},
        {Asm("[0100]"), Asm("1 OP_NUMEQUAL"), 0, true, "non-minimal operand"},
        {Asm("[0100]"), Asm("1 OP_EQUAL"), 0, false, "byte equality is not numeric"},
        {Asm("0 OP_PICK"), Asm("1"), 0, false, "pick of the count itself"},
        {Asm("1 2 3"), Asm("3 OP_PICK"), 0, false, "pick past the bottom"},
        {Asm("1 2 3"), Asm("-1 OP_PICK"), 0, false, "negative pick"},
        {Asm("1 2 3"), Asm("3 OP_ROLL"), 0, false, "roll past the bottom"},
        {Asm("1 2 3"), Asm("[0000000000] OP_PICK"), 0, false, "5-byte pick count"},
        {Asm("0 0"), Asm("[0000000000] OP_CHECKMULTISIG"), 0, false, "5-byte key count"},
        {Asm("1"), Asm("OP_FROMALTSTACK"), 0, false, "empty alternate stack"},
        {Asm("1 OP_TOALTSTACK"), Asm("OP_FROMALTSTACK"), 0, false, "the alternate stack does not carry over"},
        {Asm("2"), Asm("OP_DUP OP_NUMEQUALVERIFY 1"), 0, true, "numequalverify true"},
        {Asm("2 3"), Asm("OP_NUMEQUALVERIFY 1"), 0, false, "numequalverify false"},
        {Asm("2 3"), Asm("OP_EQUALVERIFY 1"), 0, false, "equalverify false"},

        // multisig arguments (no signature is checked)
        {Asm("0"), multisig00, 0, true, "0-of-0 takes three values and pushes true"},
        {Asm("[ffff]"), multisig00, 0, true, "the extra value is never examined"},
        {Asm(""), multisig00, 0, false, "0-of-0 without the extra value"},
        {Asm("0 0"), Asm("[02] [03] 2 OP_CHECKMULTISIG"), 0, true, "0-of-2 with any key bytes"},
        {Asm("0 1"), Asm("[02] [03] 2 OP_CHECKMULTISIG"), 0, false, "m = 1 without a signature value"},
        {Asm("0 3"), Asm("[02] [03] 2 OP_CHECKMULTISIG"), 0, false, "m > n"},
        {Asm("0 -1"), Asm("0 OP_CHECKMULTISIG"), 0, false, "m < 0"},
        {Asm("0 0"), Asm("-1 OP_CHECKMULTISIG"), 0, false, "n < 0"},
        {Asm("0 0") + Repeat(Asm("0"), 21), Asm("21 OP_CHECKMULTISIG"), 0, false, "n > 20"},
        {Asm("0 0"), Asm("[02] 2 OP_CHECKMULTISIG"), 0, false, "fewer values than n keys need"},
        {Asm("0"), Asm("0 0 OP_CHECKMULTISIGVERIFY 1"), 0, true, "multisigverify"},

        // pay to script hash
        {PushOf(redeemTrue), PayToScriptHash(redeemTrue), P2SH, true, "true redeem script"},
        {PushOf(redeemFalse), PayToScriptHash(redeemFalse), P2SH, false, "false redeem script"},
        {PushOf(redeemFalse), PayToScriptHash(redeemFalse), 0, true, "without the flag only the hash counts"},
        {Asm("2") + PushOf(redeemEq2), PayToScriptHash(redeemEq2), P2SH, true,
         "redeem script uses the arguments"},
        {Asm("3") + PushOf(redeemEq2), PayToScriptHash(redeemEq2), P2SH, false,
         "redeem script argument wrong"},
        {Asm("3") + PushOf(redeemEq2), PayToScriptHash(redeemEq2), 0, true,
         "argument not checked without the flag"},
        {Asm("OP_NOP") + PushOf(redeemTrue), PayToScriptHash(redeemTrue), P2SH, false,
         "unlocking script not push-only"},
        {Asm("OP_NOP") + PushOf(redeemTrue), PayToScriptHash(redeemTrue), 0, true,
         "judged by the hash alone"},
        {PushOf(redeemManyOps), PayToScriptHash(redeemManyOps), P2SH, false,
         "redeem script over the opcode limit"},
        {PushOf(redeemFalse), PayToScriptHash(redeemTrue), P2SH, false, "hash mismatch"},
        {Asm("1") + PushOf(redeemDrop), PayToScriptHash(redeemDrop), P2SH, false,
         "redeem script leaves an empty stack"},
        {Asm("1") + PushOf(redeemDrop), PayToScriptHash(redeemDrop), 0, true,
         "empty redeem result not seen without the flag"},
        {PushOf(redeemTrue) + Asm("OP_RESERVED"), PayToScriptHash(redeemTrue), P2SH, false,
         "reserved is push-only but fails when executed"},
        {PushOf(redeemTrue), PayToScriptHash(redeemTrue) + Asm("OP_NOP"), P2SH, true,
         "not exactly the script-hash form: no redeem script"},
    };
    CheckCases(cases, DummySpend());
}

// Differs from the reserved opcodes in ScriptTable, which may stand in a branch that is not taken.
TEST(InterpreterTest, DisabledOpcodesFailEvenUnexecuted) {
    const ScriptOpcode disabled[] = {OP_CAT, OP_SUBSTR, OP_LEFT, OP_RIGHT,  OP_INVERT,
                                     OP_AND, OP_OR,     OP_XOR,  OP_2MUL,   OP_2DIV,
                                     OP_MUL, OP_DIV,    OP_MOD,  OP_LSHIFT, OP_RSHIFT};
    std::vector<ScriptCase> cases;
    for (ScriptOpcode op : disabled) {
        // The 0 makes OP_IF skip the opcode, and the script would end with a true 1 if skipping
        // were enough. A false verdict therefore shows that the opcode is refused even where it is
        // not executed.
        CScript dead = Asm("0 OP_IF");
        dead << op;
        dead += Asm("OP_ENDIF 1");
        cases.push_back({Asm(""), dead, 0, false, GetOpcodeName(op)});
    }
    CheckCases(cases, DummySpend());
}

// The stack each script leaves, written as the pushes that build it.
TEST(InterpreterTest, StackEffects) {
    // Values are compared byte for byte, so these rows also fix the form of results:
    // little-endian, as short as possible, with the sign in the top bit of the last byte. 127 + 1
    // = 128 is 80 00, because 80 alone would be negative zero, and 2147483647 + 1 needs a fifth
    // byte for the same reason. Operands may use longer forms, as in "[0100] OP_1ADD", which gives
    // the one-byte 02.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1 2 OP_TOALTSTACK 3 OP_FROMALTSTACK", "1 3 2"},
        {"1 2 OP_2DROP", ""},
        {"1 2 OP_2DUP", "1 2 1 2"},
        {"1 2 3 OP_3DUP", "1 2 3 1 2 3"},
        {"1 2 3 4 OP_2OVER", "1 2 3 4 1 2"},
        {"1 2 3 4 5 6 OP_2ROT", "3 4 5 6 1 2"},
        {"1 2 3 4 OP_2SWAP", "3 4 1 2"},
        {"1 OP_IFDUP", "1 1"},
        {"0 OP_IFDUP", "0"},
        {"[80] OP_IFDUP", "[80]"},
        {"OP_DEPTH", "0"},
        {"1 2 OP_DEPTH", "1 2 2"},
        {"1 2 OP_DROP", "1"},
        {"1 2 OP_DUP", "1 2 2"},
        {"1 2 OP_NIP", "2"},
        {"1 2 OP_OVER", "1 2 1"},
        {"1 2 3 0 OP_PICK", "1 2 3 3"},
        {"1 2 3 2 OP_PICK", "1 2 3 1"},
        {"1 2 3 [0200] OP_PICK", "1 2 3 1"},
        {"1 2 3 0 OP_ROLL", "1 2 3"},
        {"1 2 3 2 OP_ROLL", "2 3 1"},
        {"1 2 3 OP_ROT", "2 3 1"},
        {"1 2 OP_SWAP", "2 1"},
        {"1 2 OP_TUCK", "2 1 2"},
        {"[0102] OP_SIZE", "[0102] 2"},
        {"0 OP_SIZE", "0 0"},
        {"[01] [01] OP_EQUAL", "1"},
        {"[01] [0100] OP_EQUAL", "0"},
        {"[01] [0100] OP_NUMEQUAL", "1"},
        {"[] [80] OP_NUMEQUAL", "1"},
        {"5 OP_1ADD", "6"},
        {"5 OP_1SUB", "4"},
        {"0 OP_1SUB", "-1"},
        {"5 OP_NEGATE", "-5"},
        {"0 OP_NEGATE", "0"},
        {"-5 OP_ABS", "5"},
        {"0 OP_NOT", "1"},
        {"5 OP_NOT", "0"},
        {"[80] OP_NOT", "1"},
        {"-3 OP_0NOTEQUAL", "1"},
        {"0 OP_0NOTEQUAL", "0"},
        {"2 3 OP_ADD", "5"},
        {"2 3 OP_SUB", "-1"},
        {"1 0 OP_BOOLAND", "0"},
        {"-1 2 OP_BOOLAND", "1"},
        {"1 0 OP_BOOLOR", "1"},
        {"0 [80] OP_BOOLOR", "0"},
        {"3 3 OP_NUMNOTEQUAL", "0"},
        {"2 3 OP_LESSTHAN", "1"},
        {"-2 -3 OP_LESSTHAN", "0"},
        {"2 3 OP_GREATERTHAN", "0"},
        {"3 3 OP_LESSTHANOREQUAL", "1"},
        {"2 3 OP_GREATERTHANOREQUAL", "0"},
        {"2 -3 OP_MIN", "-3"},
        {"2 3 OP_MAX", "3"},
        {"2 2 3 OP_WITHIN", "1"},
        {"3 2 3 OP_WITHIN", "0"},
        {"1 2 3 OP_WITHIN", "0"},
        {"[0100] OP_1ADD", "[02]"},
        {"127 OP_1ADD", "[8000]"},
        {"-127 OP_1SUB", "[8080]"},
        {"2147483647 OP_1ADD", "[0000008000]"},
        {"-2147483647 OP_1SUB", "[0000008080]"},
        {"2147483647 2147483647 OP_ADD", "[feffffff00]"},
        {"-2147483647 2147483647 OP_SUB", "[feffffff80]"},
        {"[00000080] OP_1ADD", "1"},
        {"[ffffffff] OP_1ADD", "[feffffff]"},
        {"0 OP_RIPEMD160", "[9c1185a5c5e9fc54612808977ee8f548b2258d31]"},
        {"0 OP_SHA1", "[da39a3ee5e6b4b0d3255bfef95601890afd80709]"},
        {"0 OP_SHA256", "[e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855]"},
        {"0 OP_HASH160", "[b472a266d0bd89c13706a4132ccfb16f7c3b9fcb]"},
        {"0 OP_HASH256", "[5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456]"},
        {"1 OP_CODESEPARATOR 2", "1 2"},
        {"-1 1 16", "[81] [01] [10]"},
        {"0 OP_IF 1 OP_ENDIF", ""},
        {"7 0 0 OP_CHECKSIG", "7 0"},
        {"7 [05] 0 0 OP_CHECKMULTISIG", "7 1"},
        {"7 [05] 0 [02] [03] 2 OP_CHECKMULTISIG", "7 1"},
        {"7 [05] 0 [02] 1 OP_CHECKMULTISIGVERIFY", "7"},
    };
    const CTransaction tx = DummySpend();
    for (const auto& c : cases) {
        std::vector<valtype> stack, expected;
        // The return value only says that the script ran without error. An empty stack or a false
        // top value is fine here, unlike in VerifyScriptSig, so rows such as "1 2 OP_2DROP" can
        // pass.
        ASSERT_TRUE(EvaluateScript(stack, Asm(c.first), tx, 0, 0, 0)) << c.first;
        ASSERT_TRUE(EvaluateScript(expected, Asm(c.second), tx, 0, 0, 0)) << c.second;
        EXPECT_EQ(stack, expected) << c.first;
    }
}

// Each operation with one value fewer than it needs fails (with enough it
// succeeds in StackEffects or ScriptTable).
TEST(InterpreterTest, StackUnderflow) {
    // The number is how many values the opcode needs at the least. OP_PICK and OP_ROLL need 2, the
    // position and one value below it. The multisig opcodes are listed with 1, which tests a
    // missing key count; shortages further down are in ScriptTable.
    const std::vector<std::pair<ScriptOpcode, int>> needs = {
        {OP_VERIFY, 1},
        {OP_TOALTSTACK, 1},
        {OP_2DROP, 2},
        {OP_2DUP, 2},
        {OP_3DUP, 3},
        {OP_2OVER, 4},
        {OP_2ROT, 6},
        {OP_2SWAP, 4},
        {OP_IFDUP, 1},
        {OP_DROP, 1},
        {OP_DUP, 1},
        {OP_NIP, 2},
        {OP_OVER, 2},
        {OP_PICK, 2},
        {OP_ROLL, 2},
        {OP_ROT, 3},
        {OP_SWAP, 2},
        {OP_TUCK, 2},
        {OP_SIZE, 1},
        {OP_EQUAL, 2},
        {OP_EQUALVERIFY, 2},
        {OP_1ADD, 1},
        {OP_1SUB, 1},
        {OP_NEGATE, 1},
        {OP_ABS, 1},
        {OP_NOT, 1},
        {OP_0NOTEQUAL, 1},
        {OP_ADD, 2},
        {OP_SUB, 2},
        {OP_BOOLAND, 2},
        {OP_BOOLOR, 2},
        {OP_NUMEQUAL, 2},
        {OP_NUMEQUALVERIFY, 2},
        {OP_NUMNOTEQUAL, 2},
        {OP_LESSTHAN, 2},
        {OP_GREATERTHAN, 2},
        {OP_LESSTHANOREQUAL, 2},
        {OP_GREATERTHANOREQUAL, 2},
        {OP_MIN, 2},
        {OP_MAX, 2},
        {OP_WITHIN, 3},
        {OP_RIPEMD160, 1},
        {OP_SHA1, 1},
        {OP_SHA256, 1},
        {OP_HASH160, 1},
        {OP_HASH256, 1},
        {OP_CHECKSIG, 2},
        {OP_CHECKSIGVERIFY, 2},
        {OP_CHECKMULTISIG, 1},
        {OP_CHECKMULTISIGVERIFY, 1},
    };
    const CTransaction tx = DummySpend();
    for (const auto& n : needs) {
        // Fills the stack with zeros, which are valid numbers, so an operand's form cannot be the
        // cause of the failure. For an opcode that needs 1 value the stack is empty.
        CScript script = Repeat(Asm("0"), n.second - 1);
        script << n.first;
        std::vector<valtype> stack;
        EXPECT_FALSE(EvaluateScript(stack, script, tx, 0, 0, 0)) << GetOpcodeName(n.first);
    }
}

// Calls the helpers behind the interpreter directly, to fix their rules for truth, number
// conversion and errors.
TEST(InterpreterTest, ValueRules) {
    EXPECT_FALSE(IsTrueStackValue(valtype()));
    // 0x80 counts as a sign only in the last byte. After zeros it makes negative zero, which is
    // false; followed by another byte, as in the next two checks, it is part of the value and
    // makes it true.
    EXPECT_FALSE(IsTrueStackValue(valtype{0x00, 0x00, 0x80}));
    EXPECT_TRUE(IsTrueStackValue(valtype{0x80, 0x00}));
    EXPECT_TRUE(IsTrueStackValue(valtype{0x00, 0x80, 0x00}));

    EXPECT_EQ(CastToBigNum(valtype{0x01, 0x00}), CBigNum(1));
    // The top bit of the last byte is the sign, which leaves 0x7fffffff as the magnitude, hence
    // -2147483647 and not -1 as in two's complement.
    EXPECT_EQ(CastToBigNum(valtype{0xff, 0xff, 0xff, 0xff}), CBigNum(-2147483647));
    EXPECT_EQ(CastToBigNum(valtype{0x80}), CBigNum(0));
    try {
        // Five zero bytes would be the number 0, but the limit of 4 applies to the length and not
        // to the value, so this must throw.
        CastToBigNum(valtype(5, 0));
        ADD_FAILURE() << "no overflow";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CastToBigNum() : overflow");
    }

    std::vector<valtype> stack;
    try {
        // Taking from an empty stack has to throw, and the exact text is part of the check.
        popstack(stack);
        ADD_FAILURE() << "no underflow";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "popstack() : stack empty");
    }

    // An empty script leaves the stack as it was.
    stack = {valtype{1}, valtype{}};
    // The top value here is empty and so false, yet the call succeeds: judging the top value is
    // not the job of EvaluateScript.
    EXPECT_TRUE(EvaluateScript(stack, CScript(), DummySpend(), 0, 0, 0));
    EXPECT_EQ(stack.size(), 2u);
}

// The arithmetic results agree with CBigNum over operands of 0 to 4 bytes,
// non-minimal and negative-zero forms included.
TEST(InterpreterTest, ArithmeticMatchesBigNum) {
    // No operand is longer than 4 bytes, since CastToBigNum and the interpreter both refuse more.
    // The 16 forms are paired with each other both ways, 256 pairs in all, so the order of
    // operands is tested too.
    std::vector<valtype> operands = {{},
                                     {0x00},
                                     {0x80},
                                     {0x01},
                                     {0x81},
                                     {0x7f},
                                     {0xff},
                                     {0x00, 0x80},
                                     {0x80, 0x00},
                                     {0xff, 0x7f},
                                     {0x01, 0x00, 0x00},
                                     {0xff, 0xff, 0xff, 0x7f},
                                     {0xff, 0xff, 0xff, 0xff},
                                     {0x00, 0x00, 0x00, 0x80},
                                     {0x01, 0x00, 0x00, 0x80},
                                     {0x12, 0x34, 0x56, 0x78}};
    const CTransaction tx = DummySpend();
    // Runs one two-operand opcode and returns the top value. If the stack is empty, the single
    // byte 0xee comes back, which avoids calling back() on an empty vector and shows up as a
    // mismatch.
    auto run = [&](const valtype& a, const valtype& b, ScriptOpcode op) {
        CScript script;
        script.PushData(a);
        script.PushData(b);
        script << op;
        std::vector<valtype> stack;
        EXPECT_TRUE(EvaluateScript(stack, script, tx, 0, 0, 0));
        return stack.empty() ? valtype{0xee} : stack.back();
    };
    for (const valtype& a : operands) {
        const CBigNum bnA = CastToBigNum(a);
        for (const valtype& b : operands) {
            const CBigNum bnB = CastToBigNum(b);
            EXPECT_EQ(run(a, b, OP_ADD), (bnA + bnB).ToByteVector());
            // a is pushed first and so lies below b; the result must be the lower value minus the
            // top one.
            EXPECT_EQ(run(a, b, OP_SUB), (bnA - bnB).ToByteVector());
            // The smaller number is encoded anew and not copied from the operand: if 01 00 00 is
            // the smaller one, the result is the single byte 01.
            EXPECT_EQ(run(a, b, OP_MIN), (bnA < bnB ? bnA : bnB).ToByteVector());
            EXPECT_EQ(run(a, b, OP_LESSTHAN), CBigNum(bnA < bnB ? 1 : 0).ToByteVector());
        }
        // OP_NEGATE takes one operand, so it is run once for each a, outside the inner loop.
        CScript script;
        script.PushData(a);
        script << OP_NEGATE;
        std::vector<valtype> stack;
        ASSERT_TRUE(EvaluateScript(stack, script, tx, 0, 0, 0));
        EXPECT_EQ(stack.back(), (-bnA).ToByteVector());
    }
}

// Scripts that check signatures of a real spend.
class InterpreterSigTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so keys and signatures differ from run to run, and no
    // test may depend on their exact bytes. Key 1 is made uncompressed, the other two compressed;
    // the hybrid-key rows need the 65-byte form. The transaction must be complete before the first
    // Sign call, because the signature hash covers it.
    void SetUp() override {
        for (int i = 0; i < 3; i++) {
            keys[i].GenerateNew(i != 1);
            pubkeys[i] = keys[i].GetPubKey();
        }
        txSpend.vin.emplace_back(uint256(static_cast<uint64_t>(42)), 1);
        txSpend.vout.emplace_back(5000, Asm("1"));
    }

    // Builds a signature as the interpreter expects it: the encoded signature followed by one
    // hash-type byte. The type also goes into the hash, so changing that byte later would break
    // the signature. scriptCode has to be the script that the interpreter hashes, which is not
    // always the full locking script: it is the redeem script for a script-hash spend, or the part
    // after the last code separator.
    valtype Sign(int nKey, const CScript& scriptCode, int nHashType = SIGHASH_ALL) const {
        const uint256 hash = SignatureHash(scriptCode, txSpend, 0, nHashType);
        valtype vchSig;
        EXPECT_TRUE(keys[nKey].Sign(hash, vchSig));
        vchSig.push_back(static_cast<unsigned char>(nHashType));
        return vchSig;
    }

    CScript Push(const valtype& vch) const {
        CScript script;
        script.PushData(vch);
        return script;
    }
    // Gives a script of its own for a key, so that rows can join pieces with +, as with the data
    // version above.
    CScript Push(const CPubKey& key) const {
        CScript script;
        script << key;
        return script;
    }

    // keys[i] belongs to pubkeys[i]. The row texts for 2-of-3 count from 1, so "keys 1 and 2"
    // there means keys[0] and keys[1].
    CKey keys[3];
    CPubKey pubkeys[3];
    CTransaction txSpend;
};

// Signatures are made in advance with Sign, each for one script, and then combined into rows. A
// signature fits only the script it was made for, which is why scripts that look alike have their
// own.
TEST_F(InterpreterSigTest, SignatureTable) {
    const CScript p2pk = Push(pubkeys[0]) + Asm("OP_CHECKSIG");
    const valtype sig0 = Sign(0, p2pk);
    valtype sig0Bad = sig0;
    // Flips one bit inside the encoded signature, far from the hash-type byte at the end, so the
    // row fails because of the signature and not its type.
    sig0Bad[10] ^= 1;

    // The identifier must equal what OP_HASH160 computes from the pushed key. This uses the
    // uncompressed key 1, so the row also shows that the strict flag accepts the 65-byte form.
    const CKeyID id1 = pubkeys[1].GetID();
    const CScript p2pkh =
        Asm("OP_DUP OP_HASH160") + Push(valtype(id1.begin(), id1.end())) + Asm("OP_EQUALVERIFY OP_CHECKSIG");
    const valtype sig1 = Sign(1, p2pkh);

    // An unknown hash-type byte: verifies, but is not a strict encoding.
    const valtype sig0Type5 = Sign(0, p2pk, 5);

    // The hybrid form (6 or 7) of the uncompressed key 1.
    valtype vchHybrid = pubkeys[1].Raw();
    // The hybrid form keeps both coordinates and also states in the first byte whether y is odd.
    // Byte 64 is the lowest byte of y: if it is 0x35, then 0x06 | 1 gives 7; for an even y the
    // byte stays 6.
    vchHybrid[0] = 0x06 | (vchHybrid[64] & 1);
    const CScript p2pkHybrid = Push(vchHybrid) + Asm("OP_CHECKSIG");
    // Signed separately, since the key bytes are part of the script being hashed and the hybrid
    // key changes its first byte.
    const valtype sig1Hybrid = Sign(1, p2pkHybrid);

    const CScript ms23 =
        Asm("2") + Push(pubkeys[0]) + Push(pubkeys[1]) + Push(pubkeys[2]) + Asm("3 OP_CHECKMULTISIG");
    const valtype ms0 = Sign(0, ms23), ms1 = Sign(1, ms23), ms2 = Sign(2, ms23);
    // Type 5 serves in two rows: without the strict flag it completes a valid pair, with the flag
    // this signature matches no key and the pair is one short.
    const valtype ms1Type5 = Sign(1, ms23, 5);
    const CScript ms23Verify =
        Asm("2") + Push(pubkeys[0]) + Push(pubkeys[1]) + Push(pubkeys[2]) + Asm("3 OP_CHECKMULTISIGVERIFY 1");
    // The VERIFY variant ends in different opcodes, so the signatures made for ms23 would not
    // verify against it.
    const valtype ms0v = Sign(0, ms23Verify), ms2v = Sign(2, ms23Verify);

    // Code separator: only what follows the last one is signed.
    const CScript afterSep = Push(pubkeys[2]) + Asm("OP_CHECKSIG");
    // The push and OP_DROP before the separator leave the stack as it was; they only put bytes in
    // front that must stay out of the hash. sigSep leaves them out and verifies, while sigWhole
    // covers them and fails.
    const CScript withSep = Asm("[abcdef] OP_DROP OP_CODESEPARATOR") + afterSep;
    const valtype sigSep = Sign(2, afterSep);
    const valtype sigWhole = Sign(2, withSep);

    // A push of the signature inside the locking script is not signed.
    const CScript tail = Asm("OP_DROP") + Push(pubkeys[0]) + Asm("OP_CHECKSIG");
    // Signs the script without the signature, as a signature cannot cover itself. The interpreter
    // removes the signature's push from withOwnSig before hashing, which leaves exactly tail. At
    // run time OP_DROP discards the embedded copy, and the one from the unlocking script is
    // checked.
    const valtype sigTail = Sign(0, tail);
    const CScript withOwnSig = Push(sigTail) + tail;

    const CScript redeem = ms23;
    // In a script-hash spend the redeem script is what gets signed, not the 23-byte locking script
    // that holds its hash.
    const valtype p2sh0 = Sign(0, redeem), p2sh2 = Sign(2, redeem);

    // Signatures are matched against the keys in one pass in key order, so a swapped pair or the
    // same signature twice fails although each one is valid. A signature that does not verify only
    // gives a false result, which the rows with OP_NOT turn into success; the VERIFY opcodes
    // instead end the script.
    const std::vector<ScriptCase> cases = {
        {Push(sig0), p2pk, 0, true, "pay to key"},
        {Push(sig0), p2pk, STRICT, true, "pay to key, strict"},
        {Push(sig0Bad), p2pk, 0, false, "damaged signature"},
        {Push(sig0Bad), p2pk + Asm("OP_NOT"), 0, true, "a failed checksig does not fail the script"},
        {Push(sig0Bad), Push(pubkeys[0]) + Asm("OP_CHECKSIGVERIFY 1"), 0, false, "checksigverify fails"},
        {Push(sig0), Push(pubkeys[1]) + Asm("OP_CHECKSIG"), 0, false, "other key"},
        {Asm("0"), p2pk, 0, false, "empty signature"},
        {Push(sig0), Asm("[] OP_CHECKSIG"), 0, false, "empty key"},
        {Push(sig1) + Push(pubkeys[1]), p2pkh, STRICT | P2SH, true, "pay to key id"},
        {Push(sig1) + Push(pubkeys[0]), p2pkh, 0, false, "pay to key id, other key"},
        {Push(sig0Type5), p2pk, 0, true, "unknown hash type without the strict flag"},
        {Push(sig0Type5), p2pk, STRICT, false, "unknown hash type is not strict"},
        {Push(sig0Type5), p2pk + Asm("OP_NOT"), STRICT, true,
         "a strict-encoding failure is only a false result"},
        {Push(sig1Hybrid), p2pkHybrid, 0, true, "hybrid key without the strict flag"},
        {Push(sig1Hybrid), p2pkHybrid, STRICT, false, "hybrid key is not strict"},
        {Asm("0") + Push(ms0) + Push(ms1), ms23, STRICT, true, "2-of-3, keys 1 and 2"},
        {Asm("0") + Push(ms0) + Push(ms2), ms23, 0, true, "2-of-3, keys 1 and 3"},
        {Asm("0") + Push(ms1) + Push(ms2), ms23, 0, true, "2-of-3, keys 2 and 3"},
        {Asm("0") + Push(ms2) + Push(ms0), ms23, 0, false, "signatures out of key order"},
        {Asm("0") + Push(ms0) + Push(ms0), ms23, 0, false, "one signature twice"},
        {Push(ms0) + Push(ms1), ms23, 0, false, "no extra value"},
        {Asm("[ff]") + Push(ms0) + Push(ms1), ms23, 0, true, "extra value with content"},
        {Asm("0") + Push(ms0) + Push(ms1Type5), ms23, 0, true, "2-of-3 with an unknown hash type"},
        {Asm("0") + Push(ms0) + Push(ms1Type5), ms23, STRICT, false, "strict failure counts as a mismatch"},
        {Asm("0") + Push(ms0v) + Push(ms2v), ms23Verify, 0, true, "multisigverify"},
        {Asm("0") + Push(ms2v) + Push(ms0v), ms23Verify, 0, false, "multisigverify fails"},
        {Push(sigSep), withSep, 0, true, "code separator"},
        {Push(sigWhole), withSep, 0, false, "signed across the code separator"},
        {Push(sigTail), withOwnSig, 0, true, "the signature's own push is not signed"},
        {Asm("0") + Push(p2sh0) + Push(p2sh2) + PushOf(redeem), PayToScriptHash(redeem), P2SH | STRICT, true,
         "pay to script hash, 2-of-3"},
        {Asm("0") + Push(p2sh0) + PushOf(redeem), PayToScriptHash(redeem), P2SH, false,
         "pay to script hash, one signature short"},
        {Asm("0") + Push(p2sh0) + PushOf(redeem), PayToScriptHash(redeem), 0, true,
         "pay to script hash, no signature checked without the flag"},
    };
    // Must be the same transaction that Sign hashed, since any other one would make the valid
    // signatures fail.
    CheckCases(cases, txSpend);
}

// The last argument of VerifyScriptSig, when not 0, must equal the type byte of the signature.
TEST_F(InterpreterSigTest, HashTypeArgument) {
    const CScript p2pk = Push(pubkeys[0]) + Asm("OP_CHECKSIG");
    const CScript scriptSig = Push(Sign(0, p2pk, SIGHASH_ALL));
    EXPECT_TRUE(VerifyScriptSig(scriptSig, p2pk, txSpend, 0, 0, SIGHASH_ALL));
    // The signature itself is still good; only the demanded type differs from the SIGHASH_ALL byte
    // at its end.
    EXPECT_FALSE(VerifyScriptSig(scriptSig, p2pk, txSpend, 0, 0, SIGHASH_NONE));

    // Signed for input 0: another input index signs another hash.
    CTransaction tx2 = txSpend;
    // Repeats the input so that index 1 exists in tx2. With SIGHASH_ALL the hash covers the whole
    // list of inputs, so the added entry changes the signed hash as well as the index does.
    tx2.vin.push_back(tx2.vin[0]);
    EXPECT_FALSE(VerifyScriptSig(scriptSig, p2pk, tx2, 1, 0, 0));
}

} // namespace
