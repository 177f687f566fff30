/*
 * Checks how scripts are built, parsed, printed, measured and edited, mostly through tables of hex
 * text. FromHex puts a row's bytes into a script unchanged, which lets malformed and non-minimal
 * scripts in, while operator<< and the Set methods encode their arguments themselves. ReadOp is
 * tested directly for its cursor and failure rules, and the other tests show how counting,
 * printing and erasing behave where an operation is cut off. Rows print their input on failure, so
 * a broken case can be found without a debugger.
 */
#include "core/key.h"
#include "core/script/script.h"
#include "core/streams.h"
#include "core/util/encoding.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Takes the bytes as a finished script. Passing the vector itself to the constructor would instead
// push it as one datum with a length prefix.
CScript FromHex(const std::string& strHex) {
    const std::vector<unsigned char> vch = DecodeHex(strHex);
    return CScript(vch.data(), vch.data() + vch.size());
}

std::string ToHex(const CScript& script) {
    return HexEncode(script.begin(), script.end());
}

} // namespace

TEST(ScriptPushTest, PushDataUsesShortestPrefix) {
    // The lengths sit on both sides of each change of form: up to 75 the length is the opcode,
    // then come 4c with one length byte, 4d with two and 4e with four. The length is
    // little-endian, so 256 is 00 01.
    const struct {
        size_t nLen;
        std::string strPrefix;
    } cases[] = {
        {0, "00"},     {1, "01"},       {75, "4b"},        {76, "4c4c"},
        {255, "4cff"}, {256, "4d0001"}, {65535, "4dffff"}, {65536, "4e00000100"},
    };
    for (const auto& c : cases) {
        // The filler 0x5a also matters for length 1: a single byte with a value from 0 to 16 would
        // fail the minimal-push check below.
        const valtype vch(c.nLen, 0x5a);
        CScript script;
        script << vch;
        const std::string strHex = ToHex(script);
        EXPECT_EQ(strHex.substr(0, c.strPrefix.size()), c.strPrefix) << c.nLen;
        // Two hex digits make one byte, so length 76 gives 2 + 76 = 78 bytes.
        EXPECT_EQ(script.size(), c.strPrefix.size() / 2 + c.nLen) << c.nLen;
        EXPECT_EQ(CScript(vch), script) << c.nLen;

        // The parser reads back the same datum and nothing else.
        CScript::const_iterator pc = script.begin();
        ScriptOpcode opcode;
        valtype vchRead;
        ASSERT_TRUE(script.ReadOp(pc, opcode, vchRead)) << c.nLen;
        EXPECT_EQ(vchRead, vch);
        EXPECT_TRUE(pc == script.end());
        EXPECT_TRUE(script.UsesMinimalPushes()) << c.nLen;
    }
}

TEST(ScriptPushTest, PushInt64Encodings) {
    // -1 and 1 to 16 have opcodes of their own, and 0 is the empty push. Other values are pushed
    // as a little-endian magnitude with the sign in the top bit of the last byte. 128 is 0x80,
    // which already uses that bit, so a further byte follows: 80 00 for 128 and 80 80 for -128.
    // INT64_MIN needs all 64 bits for its magnitude and so takes nine bytes.
    const struct {
        int64_t n;
        std::string strHex;
    } cases[] = {
        {0, "00"},
        {-1, "4f"},
        {1, "51"},
        {16, "60"},
        {17, "0111"},
        {-2, "0182"},
        {128, "028000"},
        {-128, "028080"},
        {255, "02ff00"},
        {0x7fffffff, "04ffffff7f"},
        {-0x7fffffffLL, "04ffffffff"},
        {INT64_MAX, "08ffffffffffffff7f"},
        {INT64_MIN, "09000000000000008080"},
    };
    for (const auto& c : cases) {
        CScript script;
        script << c.n;
        EXPECT_EQ(ToHex(script), c.strHex) << c.n;
    }
    CScript script;
    // -5 is one byte, 5 with the sign bit 0x80 set, and zero is the empty push.
    script << CBigNum(-5) << CBigNum(0);
    EXPECT_EQ(ToHex(script), "018500");
}

TEST(ScriptPushTest, OpcodesKeysAndConcatenation) {
    CScript script;
    script << OP_DUP << OP_HASH160;
    EXPECT_EQ(ToHex(script), "76a9");
    EXPECT_NO_THROW(script.PushOpcode(0xff));
    // The accepted range is 0 to 255. Each value here must be refused before anything is appended,
    // as the unchanged script after the loop confirms.
    for (int n : {-1, 256, 0x1000}) {
        try {
            script.PushOpcode(n);
            ADD_FAILURE() << n;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "CScript::operator<<() : invalid opcode");
        }
    }
    EXPECT_EQ(ToHex(script), "76a9ff");

    // An invalid key is the empty push; a 33-byte key a 0x21 push.
    CScript scriptKeys;
    scriptKeys << CPubKey();
    std::vector<unsigned char> vchKey(33, 0x11);
    // 0x02 is the leading byte of a compressed public key, the form that is 33 bytes long.
    vchKey[0] = 0x02;
    scriptKeys << CPubKey(vchKey);
    EXPECT_EQ(ToHex(scriptKeys), "0021" + HexEncode(vchKey));

    const CScript a = FromHex("5152"), b = FromHex("93");
    EXPECT_EQ(ToHex(a + b), "515293");
    EXPECT_EQ(ToHex(a), "5152");
    // Scripts compare byte by byte, so 51 52 comes before 93, and a script that is a prefix of
    // another comes first.
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(FromHex("51") < a);
}

// A failed read returns false, sets OP_INVALIDOPCODE, empties the data and leaves the cursor where
// it was. The lengths 0xffffffff and 0x80000000 are there because adding them to a position, or
// holding them in a signed 32-bit integer, could go wrong. They have to be compared with the bytes
// that remain.
TEST(ScriptReadOpTest, RefusesCutOffOperations) {
    // Each script ends inside its first operation.
    for (const char* pszHex :
         {"", "4c", "4d01", "4e010000", "02aa", "4b", "4c02aa", "4d0100", "4effffffff0102", "4e00000080"}) {
        const CScript script = FromHex(pszHex);
        CScript::const_iterator pc = script.begin();
        // Both outputs start with other values, so the checks below prove that the failed read
        // overwrote them.
        ScriptOpcode opcode = OP_NOP;
        valtype vch(3, 0x01);
        EXPECT_FALSE(script.ReadOp(pc, opcode, vch)) << pszHex;
        EXPECT_EQ(opcode, OP_INVALIDOPCODE) << pszHex;
        EXPECT_TRUE(vch.empty()) << pszHex;
        EXPECT_TRUE(pc == script.begin()) << pszHex;
        EXPECT_FALSE(script.ReadOp(pc, opcode)) << pszHex;
    }
}

TEST(ScriptReadOpTest, WalksOperations) {
    // OP_DUP, OP_PUSHDATA2 of 2 bytes (non-minimal but readable), OP_0, OP_CHECKSIG.
    const CScript script = FromHex("764d0200abcd00ac");
    CScript::const_iterator pc = script.begin();
    ScriptOpcode opcode;
    valtype vch;
    ASSERT_TRUE(script.ReadOp(pc, opcode, vch));
    EXPECT_EQ(opcode, OP_DUP);
    // An operation without data empties the vector, so nothing is left over from an earlier push.
    EXPECT_TRUE(vch.empty());
    ASSERT_TRUE(script.ReadOp(pc, opcode, vch));
    // The opcode reported for a push is the one in the script, even when a shorter form would have
    // done.
    EXPECT_EQ(opcode, OP_PUSHDATA2);
    EXPECT_EQ(vch, (valtype{0xab, 0xcd}));
    ASSERT_TRUE(script.ReadOp(pc, opcode, vch));
    EXPECT_EQ(opcode, OP_0);
    EXPECT_TRUE(vch.empty());
    ASSERT_TRUE(script.ReadOp(pc, opcode));
    EXPECT_EQ(opcode, OP_CHECKSIG);
    EXPECT_TRUE(pc == script.end());
    // The end of the script also returns false. A caller has to compare the cursor with end() to
    // tell a finished walk from a broken operation.
    EXPECT_FALSE(script.ReadOp(pc, opcode, vch));
}

TEST(ScriptTextTest, ToString) {
    // Data of up to four bytes is printed as a signed number, and the five-byte row is printed as
    // hex. The number needn't be in its shortest form: 0a 00 00 prints as 10. An operation that
    // can't be read prints [error] and ends the text, after whatever came before it.
    const struct {
        const char* pszHex;
        const char* pszText;
    } cases[] = {
        {"", ""},
        {"00514f", "0 1 -1"},
        {"050102030405", "0102030405"},
        {"764c", "OP_DUP [error]"},
        {"4c", "[error]"},
        {"04ffffff7f", "2147483647"},
        {"04ffffffff", "-2147483647"},
        {"0181", "-1"},
        {"0100", "0"},
        {"4c00", "0"},
        {"4d03000a0000", "10"},
        {"76a988ac", "OP_DUP OP_HASH160 OP_EQUALVERIFY OP_CHECKSIG"},
        {"50b9fafbfcfdfeff", "OP_RESERVED OP_NOP10 OP_UNKNOWN OP_UNKNOWN OP_UNKNOWN OP_PUBKEYHASH OP_PUBKEY "
                             "OP_INVALIDOPCODE"},
        {"6a0301", "OP_RETURN [error]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FromHex(c.pszHex).ToString(), c.pszText) << c.pszHex;
}

TEST(ScriptTextTest, OpcodeNames) {
    int nNamed = 0;
    for (int op = 0; op < 256; op++)
        if (std::string(GetOpcodeName(op)) != "OP_UNKNOWN") nNamed++;
    // OP_0 gives 1, the range 0x4c to 0xb9 gives 110 and the last three byte values give 3. Naming
    // another opcode changes this total.
    EXPECT_EQ(nNamed, 114);

    // 0x01 to 0x4b are push lengths and have no name. Numbers outside one byte, such as 256 and
    // -1, get the unknown name too, so the lookup needs no range check by its caller.
    const struct {
        int nOpcode;
        const char* pszName;
    } cases[] = {
        {OP_0, "0"},
        {0x01, "OP_UNKNOWN"},
        {0x4b, "OP_UNKNOWN"},
        {OP_PUSHDATA4, "OP_PUSHDATA4"},
        {OP_1NEGATE, "-1"},
        {OP_1, "1"},
        {OP_16, "16"},
        {OP_NOP, "OP_NOP"},
        {OP_TUCK, "OP_TUCK"},
        {OP_WITHIN, "OP_WITHIN"},
        {OP_CHECKMULTISIGVERIFY, "OP_CHECKMULTISIGVERIFY"},
        {OP_NOP1, "OP_NOP1"},
        {0xba, "OP_UNKNOWN"},
        {OP_TEMPLATE_SMALLINT, "OP_UNKNOWN"},
        {OP_TEMPLATE_PUBKEYS, "OP_UNKNOWN"},
        {0xfc, "OP_UNKNOWN"},
        {OP_PUBKEYHASH, "OP_PUBKEYHASH"},
        {OP_PUBKEY, "OP_PUBKEY"},
        {OP_INVALIDOPCODE, "OP_INVALIDOPCODE"},
        {256, "OP_UNKNOWN"},
        {-1, "OP_UNKNOWN"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(GetOpcodeName(c.nOpcode), c.pszName) << c.nOpcode;
}

TEST(ScriptSigOpsTest, CountSigOps) {
    // The accurate count takes the number of keys from an OP_1 to OP_16 directly before a multisig
    // opcode and falls back to 20, while the legacy count uses 20 regardless. In 52ac53ae the
    // single check adds 1, giving 1 + 3 = 4 and 1 + 20 = 21. An unreadable operation ends the
    // count but keeps what was found before it.
    const struct {
        const char* pszHex;
        unsigned int nAccurate;
        unsigned int nLegacy;
    } cases[] = {
        {"", 0, 0},          {"53ae", 3, 20}, // OP_3 OP_CHECKMULTISIG
        {"60af", 16, 20},                     // OP_16 OP_CHECKMULTISIGVERIFY
        {"ae", 20, 20},                       // nothing before it
        {"0103ae", 20, 20},                   // a data push of 3 is not a small-integer opcode
        {"00ae", 20, 20},                     // OP_0
        {"acad", 2, 2},                       // OP_CHECKSIG OP_CHECKSIGVERIFY
        {"ac4c05ac", 1, 1},                   // breaks off in a push after one OP_CHECKSIG
        {"01ac", 0, 0},                       // 0xac inside push data
        {"52ac53ae", 4, 21},
    };
    for (const auto& c : cases) {
        const CScript script = FromHex(c.pszHex);
        EXPECT_EQ(script.CountSigOps(true), c.nAccurate) << c.pszHex;
        EXPECT_EQ(script.CountSigOps(false), c.nLegacy) << c.pszHex;
    }
}

TEST(ScriptSigOpsTest, CountScriptHashSigOps) {
    // A 2-of-2 multisig script: OP_2, two 33-byte keys each behind 0x21, OP_2, OP_CHECKMULTISIG.
    const CScript redeem = FromHex("52"
                                   "21"
                                   "02" +
                                   std::string(64, '1') +
                                   "21"
                                   "03" +
                                   std::string(64, '2') + "52ae");
    ASSERT_EQ(redeem.CountSigOps(true), 2u);
    // This isn't the hash of the redeem script. Counting depends only on the shape of the output
    // and doesn't compare hashes.
    valtype vchHash(20, 0x77);
    CScript p2sh;
    p2sh << OP_HASH160 << vchHash << OP_EQUAL;
    ASSERT_TRUE(p2sh.IsScriptHash());

    const valtype vchRedeem(redeem.begin(), redeem.end());
    CScript scriptSig;
    // Only the last push is read as the redeem script; the two items before it don't affect the
    // count.
    scriptSig << OP_0 << valtype(71, 0x30) << vchRedeem;
    EXPECT_EQ(p2sh.CountScriptHashSigOps(scriptSig), 2u);

    CScript scriptDup;
    // One operation that isn't a push makes the result 0, although the redeem script still comes
    // last.
    scriptDup << OP_DUP << vchRedeem;
    EXPECT_EQ(p2sh.CountScriptHashSigOps(scriptDup), 0u);
    CScript scriptCut = scriptSig;
    // OP_PUSHDATA1 without its length byte can't be read, and that discards the redeem script
    // found before it.
    scriptCut.push_back(OP_PUSHDATA1);
    EXPECT_EQ(p2sh.CountScriptHashSigOps(scriptCut), 0u);
    // Empty, or ending in a small-integer opcode: an empty redeem script.
    EXPECT_EQ(p2sh.CountScriptHashSigOps(CScript()), 0u);
    CScript scriptSmall;
    scriptSmall << vchRedeem << OP_16;
    EXPECT_EQ(p2sh.CountScriptHashSigOps(scriptSmall), 0u);

    // Not a script hash: the output's own accurate count, whatever the input.
    EXPECT_EQ(redeem.CountScriptHashSigOps(scriptDup), 2u);
}

TEST(ScriptShapeTest, IsScriptHash) {
    // 40 hex digits are the 20 bytes that the length 0x14 announces. The match is on exactly 23
    // bytes, so an added byte, another opcode at either end or a longer push form is refused.
    const std::string strId(40, 'e');
    EXPECT_TRUE(FromHex("a914" + strId + "87").IsScriptHash());
    EXPECT_FALSE(FromHex("a914" + strId + "8700").IsScriptHash());
    EXPECT_FALSE(FromHex("a914" + strId + "88").IsScriptHash());
    EXPECT_FALSE(FromHex("aa14" + strId + "87").IsScriptHash());
    EXPECT_FALSE(FromHex("a94c14" + strId + "87").IsScriptHash()); // non-minimal push of the id
    EXPECT_FALSE(CScript().IsScriptHash());
}

TEST(ScriptShapeTest, PushOnlyAndMinimalPushes) {
    // The two checks are independent, except that an unreadable operation fails both. Minimality
    // is about the push form and not the numeric value: the single byte 00 must be OP_0, yet two
    // zero bytes pass, although as a number they are also zero.
    const struct {
        const char* pszHex;
        bool fPushOnly;
        bool fMinimal;
    } cases[] = {
        {"", true, true},          {"00", true, true},
        {"50", true, true},     // OP_RESERVED counts as a push
        {"4f5160", true, true}, // OP_1NEGATE OP_1 OP_16
        {"0105", true, false},  // the shortest form is OP_5
        {"0100", true, false},  // value 0 in a direct one-byte push
        {"0110", true, false},  // 16
        {"0111", true, true},   // 17
        {"0181", true, true},   // -1 as data
        {"020000", true, true},    {"4c0105", true, false},
        {"4d0100ff", true, false}, {"4e01000000ff", true, false},
        {"61", false, true},                             // OP_NOP: not a push, not examined for minimality
        {"0111ac", false, true},   {"4c", false, false}, // unreadable
        {"ac4c", false, false},
    };
    for (const auto& c : cases) {
        const CScript script = FromHex(c.pszHex);
        EXPECT_EQ(script.HasOnlyPushes(), c.fPushOnly) << c.pszHex;
        EXPECT_EQ(script.UsesMinimalPushes(), c.fMinimal) << c.pszHex;
    }

    // Long pushes in their shortest forms are minimal; one size class up is not.
    for (size_t nLen : {76u, 255u, 256u, 65535u, 65536u}) {
        CScript script;
        script << valtype(nLen, 0x01);
        EXPECT_TRUE(script.UsesMinimalPushes()) << nLen;
    }
    // OP_PUSHDATA1 of 75 bytes and OP_PUSHDATA4 of 65535 bytes.
    CScript scriptWide = FromHex("4c4b");
    // Supplies the bytes that the prefix announces; without them the script would fail as
    // unreadable and not as too wide.
    scriptWide.insert(scriptWide.end(), 75, 0x01);
    EXPECT_TRUE(scriptWide.HasOnlyPushes());
    EXPECT_FALSE(scriptWide.UsesMinimalPushes());
    scriptWide = FromHex("4effff0000");
    scriptWide.insert(scriptWide.end(), 65535, 0x01);
    EXPECT_TRUE(scriptWide.HasOnlyPushes());
    EXPECT_FALSE(scriptWide.UsesMinimalPushes());
    // The counterpart to the 75-byte case: 76 is the first length that needs OP_PUSHDATA1.
    scriptWide = FromHex("4c4c");
    scriptWide.insert(scriptWide.end(), 76, 0x01);
    EXPECT_TRUE(scriptWide.UsesMinimalPushes());
}

TEST(ScriptEraseTest, EraseAllOccurrences) {
    // A match is tried only where an operation starts, and the search goes on behind the removed
    // bytes. In 0302ab05ab the pattern 02ab05 lies inside a three-byte push and stays. In
    // 5151515151 the pattern 5151 is removed twice without overlap and leaves one 51. Bytes from
    // an unreadable operation onward are kept as they are.
    const struct {
        const char* pszScript;
        const char* pszPattern;
        const char* pszResult;
        int nRemoved;
    } cases[] = {
        {"abab01abab", "ab", "01ab", 3}, // the byte inside the push stays
        {"", "ab", "", 0},
        {"ab", "", "ab", 0}, // an empty pattern removes nothing
        {"ababab", "ab", "", 3},
        {"76ab76ab", "ab", "7676", 2},
        {"76a9", "76a9", "", 1},             // a match may span operations
        {"0276a976a9", "76a9", "0276a9", 1}, // bytes matching inside data are left
        {"0302ab05ab", "02ab05", "0302ab05ab", 0},
        {"02ab05ab02ab05", "02ab05", "ab", 2},
        {"ab4cab", "ab", "4cab", 1},         // stops at the unreadable operation
        {"ab4c02abab", "ab", "4c02abab", 1}, // the bytes inside the OP_PUSHDATA1 stay
        {"51515151", "5151", "", 2},
        {"5151515151", "5151", "51", 2},
    };
    for (const auto& c : cases) {
        CScript script = FromHex(c.pszScript);
        EXPECT_EQ(script.EraseAllOccurrences(FromHex(c.pszPattern)), c.nRemoved) << c.pszScript;
        EXPECT_EQ(ToHex(script), c.pszResult) << c.pszScript << " / " << c.pszPattern;
    }
}

TEST(ScriptStandardTest, SetDestinationAndMultisig) {
    uint160 id;
    for (unsigned int i = 0; i < 20; i++)
        id.begin()[i] = static_cast<unsigned char>(i + 1);
    const std::string strId = HexEncode(id.begin(), id.end());

    // Starts with content, so the next check also shows that SetDestination replaces the script
    // and doesn't append to it.
    CScript script = FromHex("51");
    script.SetDestination(CDestination(CKeyID(id)));
    EXPECT_EQ(ToHex(script), "76a914" + strId + "88ac");
    script.SetDestination(CDestination(CScriptID(id)));
    EXPECT_EQ(ToHex(script), "a914" + strId + "87");
    EXPECT_TRUE(script.IsScriptHash());
    // Having no destination is not an error: the script just becomes empty.
    script.SetDestination(CDestination(CNoDestination()));
    EXPECT_TRUE(script.empty());

    std::vector<unsigned char> vchKey(33, 0x44);
    vchKey[0] = 0x03;
    // The same key twice is accepted and written twice.
    const std::vector<CPubKey> keys{CPubKey(vchKey), CPubKey(vchKey)};
    script.SetMultisig(1, keys);
    EXPECT_EQ(ToHex(script), "5121" + HexEncode(vchKey) + "21" + HexEncode(vchKey) + "52ae");
    // Zero of zero keys is written without complaint, so a caller that needs sensible counts has
    // to check them first.
    script.SetMultisig(0, {});
    EXPECT_EQ(ToHex(script), "0000ae");
    EXPECT_EQ(script.CountSigOps(true), 20u); // OP_0 is not OP_1..OP_16
}

TEST(ScriptSerializeTest, CompactSizeThenBytes) {
    CScript script;
    // The push takes 3 + 300 bytes and the opcode 1, so the script has 304 bytes, or 0x0130. That
    // is too long for a one-byte compact size, so the prefix is fd followed by 30 01.
    script << valtype(300, 0x42) << OP_CHECKSIG;
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << script;
    // Returns a copy and leaves the stream unread, so the script can still be read from it below.
    const std::string strData = ss.GetUnreadString();
    ASSERT_EQ(strData.size(), 3 + script.size());
    EXPECT_EQ(HexEncode(strData.begin(), strData.begin() + 3), "fd3001");

    // Starts with a byte of its own, which the read must replace.
    CScript scriptRead = FromHex("ff");
    ss >> scriptRead;
    EXPECT_EQ(scriptRead, script);

    // A length that promises more than the stream holds is a stream failure.
    CDataStream ssShort(SERIALIZE_DISK, STREAM_VERSION);
    ssShort << valtype(2, 0x01);
    std::string strShort = ssShort.GetUnreadString();
    // The stream held 02 01 01. Its length now claims five bytes where two follow.
    strShort[0] = '\x05';
    CDataStream ssBad(strShort.begin(), strShort.end(), SERIALIZE_DISK, STREAM_VERSION);
    EXPECT_THROW(ssBad >> scriptRead, std::ios_base::failure);
}
