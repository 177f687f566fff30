/*
 * Tests how output scripts are recognised, turned into destinations and judged as owned, and how
 * public keys and signatures are checked for canonical encoding. Helpers assemble scripts and
 * signatures piece by piece, so malformed variants can stand beside well-formed ones in tables
 * that carry the expected outcome. The script tests start from the type and solutions that
 * MatchScriptTemplate reports and go on to standardness, argument counts, destinations and a key
 * store. The encoding tests capture standard output, because the logged reason is what tells one
 * refusal from another.
 */
#include "core/hash.h"
#include "core/key.h"
#include "core/keystore.h"
#include "core/script/standard.h"
#include "core/util/encoding.h"
#include "core/util/logging.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Generates a new key on each call, so two calls give unrelated public keys.
CPubKey NewPubKey(bool fCompressed = true) {
    CKey key;
    key.GenerateNew(fCompressed);
    return key.GetPubKey();
}

valtype Bytes(size_t n, unsigned char ch) {
    return valtype(n, ch);
}

// Writes m, the keys and n as given without checking that they agree, which lets the tables build
// scripts such as 2-of-1 or a count of 3 over two keys.
CScript Multisig(int m, const std::vector<valtype>& keys, int n) {
    CScript script;
    script << static_cast<int64_t>(m); // 0 becomes an empty push, the byte OP_0
    for (const valtype& key : keys)
        script << key;
    script << static_cast<int64_t>(n) << OP_CHECKMULTISIG;
    return script;
}

// Takes the bytes as the script itself, adding no push opcode, so a script can end in the middle
// of a push.
CScript FromBytes(const valtype& v) {
    return CScript(v.data(), v.data() + v.size());
}

// One script with the outcome expected for it. The result and the type are separate because a
// multisig script with impossible counts fails to match and yet reports TX_MULTISIG.
struct MatchCase {
    const char* pszName;
    CScript script;
    bool fResult;
    TxOutputType type;
    size_t nSolutions; // SKIP: what is left in the solutions is not part of the result
};

// The largest size_t, which no real solution count reaches. The loop tests for it before it
// compares sizes.
constexpr size_t SKIP = SIZE_MAX;

} // namespace

TEST(StandardTest, OutputTypeNames) {
    EXPECT_STREQ(GetOutputTypeName(TX_NONSTANDARD), "nonstandard");
    EXPECT_STREQ(GetOutputTypeName(TX_PUBKEY), "pubkey");
    EXPECT_STREQ(GetOutputTypeName(TX_PUBKEYHASH), "pubkeyhash");
    EXPECT_STREQ(GetOutputTypeName(TX_SCRIPTHASH), "scripthash");
    EXPECT_STREQ(GetOutputTypeName(TX_MULTISIG), "multisig");
    // A value outside the named types gives null and no fallback text, so code that prints the
    // name has to allow for that.
    EXPECT_EQ(GetOutputTypeName(static_cast<TxOutputType>(5)), nullptr);
}

TEST(StandardTest, TemplateMatching) {
    const valtype k1 = NewPubKey().Raw();
    const valtype k2 = NewPubKey(false).Raw();
    const valtype hash20 = Bytes(20, 0x5a);

    // Spelled out in bytes: 0xa9 is OP_HASH160, 0x14 pushes 20 bytes and the closing 0x87 is
    // OP_EQUAL, 23 bytes in all.
    valtype p2sh = {0xa9, 0x14};
    p2sh.insert(p2sh.end(), hash20.begin(), hash20.end());
    p2sh.push_back(0x87);
    // The prefix is still a complete pay-to-script-hash, so this row shows that the match must
    // cover the whole script.
    valtype p2shLong = p2sh;
    p2shLong.push_back(0x87);

    CScript pushdata1Key; // a non-minimal push still counts as a key push
    pushdata1Key << OP_PUSHDATA1;
    // The length byte and the key are appended raw, because << would put a push opcode of its own
    // in front of them.
    pushdata1Key.push_back(33);
    pushdata1Key.insert(pushdata1Key.end(), k1.begin(), k1.end());
    pushdata1Key << OP_CHECKSIG;

    // Key pushes are judged by length alone: 33 and 120 bytes match, 32 and 121 do not. Multisig
    // solutions are m, the keys and n, so 1-of-2 gives 4 and 16-of-16 gives 18. Bad counts keep
    // TX_MULTISIG, while a 17 or a short key does not fit the template at all. In the cut-off
    // rows, 0x21 announces 33 bytes but two follow, and 0x4c (OP_PUSHDATA1) lacks its length byte.
    const std::vector<MatchCase> cases = {
        {"p2sh", FromBytes(p2sh), true, TX_SCRIPTHASH, 1},
        {"p2sh plus a byte", FromBytes(p2shLong), false, TX_NONSTANDARD, 0},
        {"pubkey compressed", CScript() << k1 << OP_CHECKSIG, true, TX_PUBKEY, 1},
        {"pubkey uncompressed", CScript() << k2 << OP_CHECKSIG, true, TX_PUBKEY, 1},
        {"pubkey 120 bytes", CScript() << Bytes(120, 0x04) << OP_CHECKSIG, true, TX_PUBKEY, 1},
        {"pubkey 32 bytes", CScript() << Bytes(32, 0x02) << OP_CHECKSIG, false, TX_NONSTANDARD, 0},
        {"pubkey 121 bytes", CScript() << Bytes(121, 0x04) << OP_CHECKSIG, false, TX_NONSTANDARD, 0},
        {"pubkey pushdata1", pushdata1Key, true, TX_PUBKEY, 1},
        {"pubkey no checksig", CScript() << k1, false, TX_NONSTANDARD, 0},
        {"pubkey trailing op", CScript() << k1 << OP_CHECKSIG << OP_NOP, false, TX_NONSTANDARD, 0},
        {"pubkeyhash", CScript() << OP_DUP << OP_HASH160 << hash20 << OP_EQUALVERIFY << OP_CHECKSIG, true,
         TX_PUBKEYHASH, 1},
        {"pubkeyhash 19 bytes",
         CScript() << OP_DUP << OP_HASH160 << Bytes(19, 1) << OP_EQUALVERIFY << OP_CHECKSIG, false,
         TX_NONSTANDARD, 0},
        {"pubkeyhash equal", CScript() << OP_DUP << OP_HASH160 << hash20 << OP_EQUAL << OP_CHECKSIG, false,
         TX_NONSTANDARD, 0},
        {"multisig 1-of-2", Multisig(1, {k1, k2}, 2), true, TX_MULTISIG, 4},
        {"multisig 16-of-16", Multisig(16, std::vector<valtype>(16, k1), 16), true, TX_MULTISIG, 18},
        {"multisig m > n", Multisig(2, {k1}, 1), false, TX_MULTISIG, SKIP},
        {"multisig m = 0", Multisig(0, {k1}, 1), false, TX_MULTISIG, SKIP},
        {"multisig n not the key count", Multisig(1, {k1, k2}, 3), false, TX_MULTISIG, SKIP},
        {"multisig no keys", Multisig(1, {}, 1), false, TX_MULTISIG, SKIP},
        {"multisig 17 as a number push", Multisig(1, {k1}, 17), false, TX_NONSTANDARD, 0},
        {"multisig short key", Multisig(1, {Bytes(32, 2)}, 1), false, TX_NONSTANDARD, 0},
        {"empty", CScript(), false, TX_NONSTANDARD, 0},
        {"cut-off push", FromBytes({0x21, 0x02, 0x03}), false, TX_NONSTANDARD, 0},
        {"cut-off length field", FromBytes(valtype{0x4c}), false, TX_NONSTANDARD, 0},
    };

    for (const MatchCase& c : cases) {
        // Starts from a real type, so a failed match that left it alone would show up as a
        // mismatch with TX_NONSTANDARD.
        TxOutputType type = TX_PUBKEY;
        std::vector<valtype> vSolutions(3, Bytes(1, 9)); // replaced whatever happens
        EXPECT_EQ(MatchScriptTemplate(c.script, type, vSolutions), c.fResult) << c.pszName;
        EXPECT_EQ(type, c.type) << c.pszName;
        if (c.nSolutions != SKIP) {
            EXPECT_EQ(vSolutions.size(), c.nSolutions) << c.pszName;
        }
    }

    // What the solutions hold.
    TxOutputType type;
    std::vector<valtype> vSolutions;
    ASSERT_TRUE(MatchScriptTemplate(FromBytes(p2sh), type, vSolutions));
    EXPECT_EQ(vSolutions[0], hash20);
    ASSERT_TRUE(MatchScriptTemplate(Multisig(1, {k1, k2}, 2), type, vSolutions));
    // The counts come back as one-byte values around the keys, which keep their script order.
    EXPECT_EQ(vSolutions, (std::vector<valtype>{valtype{1}, k1, k2, valtype{2}}));
    ASSERT_TRUE(MatchScriptTemplate(CScript() << k2 << OP_CHECKSIG, type, vSolutions));
    EXPECT_EQ(vSolutions, std::vector<valtype>{k2});
}

TEST(StandardTest, StandardnessAndExpectedArgs) {
    const valtype k = NewPubKey().Raw();
    EXPECT_TRUE(IsStandardOutputScript(Multisig(1, {k, k, k}, 3)));
    EXPECT_TRUE(IsStandardOutputScript(Multisig(3, {k, k, k}, 3)));
    // Three keys is accepted and four is not, even when a single signature would do.
    EXPECT_FALSE(IsStandardOutputScript(Multisig(1, {k, k, k, k}, 4)));
    TxOutputType type;
    std::vector<valtype> vSolutions;
    // The same 4-of-4 script matches the template, so its refusal below comes from the
    // standardness rule and not from the matching.
    EXPECT_TRUE(MatchScriptTemplate(Multisig(4, {k, k, k, k}, 4), type, vSolutions));
    EXPECT_FALSE(IsStandardOutputScript(Multisig(4, {k, k, k, k}, 4)));
    EXPECT_TRUE(IsStandardOutputScript(CScript() << k << OP_CHECKSIG));
    EXPECT_TRUE(IsStandardOutputScript(GetScriptForDestination(CScriptID())));
    EXPECT_FALSE(IsStandardOutputScript(CScript() << OP_RETURN));

    ASSERT_TRUE(MatchScriptTemplate(Multisig(2, {k, k, k}, 3), type, vSolutions));
    // A 2-of-3 needs its two signatures plus the extra stack item that OP_CHECKMULTISIG consumes,
    // hence 3.
    EXPECT_EQ(CountExpectedSigArgs(type, vSolutions), 3);
    EXPECT_EQ(CountExpectedSigArgs(TX_PUBKEY, {}), 1);
    EXPECT_EQ(CountExpectedSigArgs(TX_PUBKEYHASH, {}), 2);
    EXPECT_EQ(CountExpectedSigArgs(TX_SCRIPTHASH, {}), 1);
    // For multisig the count depends on m, the first solution, so a missing or empty one gives -1.
    // The single-key and script-hash types above need no solutions.
    EXPECT_EQ(CountExpectedSigArgs(TX_MULTISIG, {}), -1);
    EXPECT_EQ(CountExpectedSigArgs(TX_MULTISIG, {valtype()}), -1);
    EXPECT_EQ(CountExpectedSigArgs(TX_NONSTANDARD, {valtype{1}}), -1);
    EXPECT_EQ(CountExpectedSigArgs(static_cast<TxOutputType>(7), {valtype{1}}), -1);
}

TEST(StandardTest, DestinationsRoundTrip) {
    const CPubKey pubkey = NewPubKey();
    const CKeyID keyID = pubkey.GetID();
    // No script stands behind this id; the round trip needs just some 20-byte hash.
    const CScriptID scriptID(Sha256Ripemd160(pubkey.begin(), pubkey.end()));

    const CScript p2pkh = GetScriptForDestination(keyID);
    // Three leading bytes, the 20-byte hash and two closing opcodes make 25; the script-hash form
    // below has 2 + 20 + 1 = 23.
    ASSERT_EQ(p2pkh.size(), 25u);
    EXPECT_EQ(valtype(p2pkh.begin(), p2pkh.begin() + 3), (valtype{0x76, 0xa9, 0x14}));
    EXPECT_EQ(valtype(p2pkh.end() - 2, p2pkh.end()), (valtype{0x88, 0xac}));
    const CScript p2sh = GetScriptForDestination(scriptID);
    ASSERT_EQ(p2sh.size(), 23u);
    EXPECT_TRUE(p2sh.IsScriptHash());
    EXPECT_TRUE(GetScriptForDestination(CNoDestination()).empty());

    // Takes both kinds of destination to a script and back through the single and the list lookup,
    // which must agree.
    for (const CDestination& dest : {CDestination(keyID), CDestination(scriptID)}) {
        CDestination destOut;
        ASSERT_TRUE(DestinationFromScript(GetScriptForDestination(dest), destOut));
        EXPECT_TRUE(destOut == dest);
        TxOutputType type;
        std::vector<CDestination> vDest;
        int nRequired = 0;
        ASSERT_TRUE(DestinationsFromScript(GetScriptForDestination(dest), type, vDest, nRequired));
        EXPECT_EQ(nRequired, 1);
        ASSERT_EQ(vDest.size(), 1u);
        EXPECT_TRUE(vDest[0] == dest);
    }

    // Pay to key gives the key's id; a key that is no valid key, the id of no bytes.
    CDestination dest;
    ASSERT_TRUE(DestinationFromScript(CScript() << pubkey << OP_CHECKSIG, dest));
    EXPECT_TRUE(dest == CDestination(keyID));
    const CKeyID idOfNothing(Sha256Ripemd160(static_cast<const void*>(nullptr), 0));
    // The 120-byte push passes the template on length alone, so the lookup succeeds even though no
    // valid key is in it.
    ASSERT_TRUE(DestinationFromScript(CScript() << Bytes(120, 0x04) << OP_CHECKSIG, dest));
    EXPECT_TRUE(dest == CDestination(idOfNothing));

    // Multisig has no single destination; its list is one key id per key.
    const CPubKey pubkey2 = NewPubKey(false);
    CScript multisig;
    multisig.SetMultisig(2, {pubkey, pubkey2});
    // Preset to a known value so that a failed lookup can be seen to leave it alone.
    dest = scriptID;
    EXPECT_FALSE(DestinationFromScript(multisig, dest));
    EXPECT_TRUE(dest == CDestination(scriptID)); // untouched
    TxOutputType type;
    // Begins with five entries to show that the list is replaced, not appended to.
    std::vector<CDestination> vDest(5);
    int nRequired = 0;
    ASSERT_TRUE(DestinationsFromScript(multisig, type, vDest, nRequired));
    EXPECT_EQ(type, TX_MULTISIG);
    EXPECT_EQ(nRequired, 2);
    EXPECT_EQ(vDest, (std::vector<CDestination>{keyID, pubkey2.GetID()}));
    // The length is right for a compressed key but 0x05 is no valid first byte, so the id is again
    // that of no bytes.
    ASSERT_TRUE(DestinationsFromScript(Multisig(1, {Bytes(33, 0x05)}, 1), type, vDest, nRequired));
    EXPECT_EQ(vDest, std::vector<CDestination>{idOfNothing});

    // The list still holds an entry from the call before, so finding it empty proves that a
    // failure clears it.
    EXPECT_FALSE(DestinationsFromScript(CScript() << OP_RETURN, type, vDest, nRequired));
    EXPECT_TRUE(vDest.empty());
    EXPECT_EQ(type, TX_NONSTANDARD);
}

TEST(StandardTest, OwnershipAgainstAKeyStore) {
    // The store gets key1 and key2 but never key3, so anything that depends on key3 stands for a
    // foreign output.
    CBasicKeyStore store;
    CKey key1, key2, key3;
    key1.GenerateNew(true);
    key2.GenerateNew(false);
    key3.GenerateNew(true);
    ASSERT_TRUE(store.AddKey(key1));
    ASSERT_TRUE(store.AddKey(key2));
    const CPubKey pub1 = key1.GetPubKey(), pub2 = key2.GetPubKey(), pub3 = key3.GetPubKey();

    EXPECT_TRUE(IsMine(store, CScript() << pub1 << OP_CHECKSIG));
    EXPECT_FALSE(IsMine(store, CScript() << pub3 << OP_CHECKSIG));
    EXPECT_TRUE(IsMine(store, GetScriptForDestination(pub2.GetID())));
    EXPECT_FALSE(IsMine(store, GetScriptForDestination(pub3.GetID())));
    EXPECT_FALSE(IsMine(store, CScript() << OP_RETURN));
    EXPECT_FALSE(IsMine(store, CScript()));

    CScript multiHeld, multiPartial;
    multiHeld.SetMultisig(1, {pub1, pub2});
    // Two held keys would be enough to sign this 2-of-3, yet ownership asks for every listed key,
    // so that an output someone else could also spend does not count as mine.
    multiPartial.SetMultisig(2, {pub1, pub2, pub3});
    EXPECT_TRUE(IsMine(store, multiHeld));
    EXPECT_FALSE(IsMine(store, multiPartial)); // two of three keys held

    // Pay to script: mine only with the redeem script and what it needs.
    const CScriptID idHeld(Sha256Ripemd160(multiHeld.begin(), multiHeld.end()));
    const CScriptID idPartial(Sha256Ripemd160(multiPartial.begin(), multiPartial.end()));
    // Both keys are held at this point, but without the redeem script the hash cannot be tied to
    // them.
    EXPECT_FALSE(IsMine(store, GetScriptForDestination(idHeld)));
    EXPECT_FALSE(IsMine(store, CDestination(idHeld)));
    ASSERT_TRUE(store.AddCScript(multiHeld));
    ASSERT_TRUE(store.AddCScript(multiPartial));
    EXPECT_TRUE(IsMine(store, GetScriptForDestination(idHeld)));
    // The redeem script is now known, but the ownership rule applies to it in turn and pub3 is
    // still not held.
    EXPECT_FALSE(IsMine(store, GetScriptForDestination(idPartial)));

    // The destination form asks only whether the key or script is held.
    EXPECT_TRUE(IsMine(store, CDestination(idPartial)));
    EXPECT_TRUE(IsMine(store, CDestination(pub1.GetID())));
    EXPECT_FALSE(IsMine(store, CDestination(pub3.GetID())));
    EXPECT_FALSE(IsMine(store, CDestination(CNoDestination())));

    const std::vector<valtype> vKeys = {pub1.Raw(), pub1.Raw(), pub3.Raw(), pub2.Raw()};
    EXPECT_EQ(CountKeysHeld(vKeys, store), 3); // a key listed twice counts twice
}

namespace {

// Captures the log so each refusal can be checked for its reason.
class CanonicalEncodingTest : public ::testing::Test {
protected:
    // Sends the log to standard output, where it can be captured. The flag is shared by the whole
    // program, so its old value is kept and put back in TearDown.
    void SetUp() override {
        fWasConsole = logToConsole;
        logToConsole = true;
    }
    void TearDown() override { logToConsole = fWasConsole; }

    // Runs one check with standard output captured, returns the text it printed and passes the
    // verdict out through fResult. Anything else printed during the check would end up in the text
    // and break the exact comparisons.
    template <typename F> std::string Reason(F check, const valtype& vch, bool& fResult) {
        ::testing::internal::CaptureStdout();
        fResult = check(vch);
        return ::testing::internal::GetCapturedStdout();
    }

    bool fWasConsole = false;
};

// 0x30 len 0x02 lenR R 0x02 lenS S hashtype
valtype MakeSig(const valtype& r, const valtype& s, unsigned char nHashType = 0x01) {
    // The second byte counts all that follows it except the hash type: two type bytes, two length
    // bytes and both values. One-byte R and S give 4 + 1 + 1 = 6, in a signature of 9 bytes.
    valtype sig = {0x30, static_cast<unsigned char>(4 + r.size() + s.size()), 0x02,
                   static_cast<unsigned char>(r.size())};
    sig.insert(sig.end(), r.begin(), r.end());
    sig.push_back(0x02);
    sig.push_back(static_cast<unsigned char>(s.size()));
    sig.insert(sig.end(), s.begin(), s.end());
    sig.push_back(nHashType);
    return sig;
}

} // namespace

TEST_F(CanonicalEncodingTest, PublicKeys) {
    const CPubKey compressed = NewPubKey(true), uncompressed = NewPubKey(false);
    // Keeps the uncompressed length and changes just the first byte, so the refusal must come from
    // the prefix.
    valtype hybrid = uncompressed.Raw();
    hybrid[0] = 0x06;
    // 33 bytes get past the minimum length, but a first byte of 0x04 calls for the longer
    // uncompressed form.
    valtype wrongLen = Bytes(33, 0);
    wrongLen[0] = 0x04;
    valtype longCompressed = compressed.Raw();
    longCompressed.push_back(0);

    const struct {
        valtype vch;
        const char* pszReason; // null: canonical
    } cases[] = {
        {compressed.Raw(), nullptr},
        {uncompressed.Raw(), nullptr},
        {Bytes(32, 0x02), "too short"},
        {valtype(), "too short"},
        {wrongLen, "invalid length for uncompressed key"},
        {longCompressed, "invalid length for compressed key"},
        {hybrid, "compressed nor uncompressed"},
    };
    for (const auto& c : cases) {
        bool fResult = false;
        const std::string strLog = Reason(IsCanonicalPubKey, c.vch, fResult);
        if (!c.pszReason) {
            EXPECT_TRUE(fResult) << HexEncode(c.vch);
            EXPECT_EQ(strLog, "");
        } else {
            EXPECT_FALSE(fResult) << c.pszReason;
            // The whole line is compared, prefix and newline included, so a refusal must log
            // exactly one reason.
            EXPECT_EQ(strLog, std::string("ERROR: Non-canonical public key: ") + c.pszReason + "\n");
        }
    }
}

TEST_F(CanonicalEncodingTest, Signatures) {
    CKey key;
    key.GenerateNew(true);
    valtype sigReal;
    ASSERT_TRUE(key.Sign(uint256(42), sigReal));
    // Sign leaves out the hash type byte, which the check expects at the end.
    sigReal.push_back(0x81);

    const valtype r1 = {0x01}, s1 = {0x01};
    // Works on its own copy. In the 9-byte signature the positions are 0 type, 1 length, 2 and 3
    // R's type and length, 4 R, 5 and 6 S's type and length, 7 S, 8 hash type.
    auto withByte = [](valtype v, size_t pos, unsigned char ch) {
        v[pos] = ch;
        return v;
    };
    // Two 33-byte values give 4 + 33 + 2 + 33 + 1 = 73 bytes, the longest accepted, and the
    // insertion takes it one past that.
    valtype tooLong = MakeSig(Bytes(33, 0x01), Bytes(33, 0x01));
    tooLong.insert(tooLong.begin() + 4, 0x01); // 74 bytes

    // Most bad rows break one rule in a signature that otherwise holds together. An R length of 4
    // puts S's length at index 5 + 4 = 9, just past the end; an S length of 2 adds up to 1 + 2 + 7
    // = 10 bytes, not 9. A set top bit makes a value negative, so {0x00, 0x80} needs its zero and
    // {0x00, 0x7f} does not. Where R or S is empty the other has two bytes, which keeps the total
    // at 9 and avoids "too short".
    const struct {
        valtype vch;
        const char* pszReason; // null: canonical
    } cases[] = {
        {sigReal, nullptr},
        {MakeSig(r1, s1), nullptr}, // 9 bytes, the shortest
        {MakeSig({0x00, 0x80}, {0x00, 0xff}), nullptr},
        {MakeSig(r1, s1, 0x02), nullptr},
        {MakeSig(r1, s1, 0x03), nullptr},
        {MakeSig(r1, s1, 0x81), nullptr},
        {MakeSig(r1, s1, 0x82), nullptr},
        {MakeSig(r1, s1, 0x83), nullptr},
        {MakeSig(Bytes(33, 0x01), Bytes(33, 0x01)), nullptr}, // 73 bytes, the longest
        {valtype(8, 0x30), "too short"},
        {tooLong, "too long"},
        {MakeSig(r1, s1, 0x00), "unknown hashtype byte"},
        {MakeSig(r1, s1, 0x04), "unknown hashtype byte"},
        {MakeSig(r1, s1, 0x80), "unknown hashtype byte"},
        {MakeSig(r1, s1, 0x84), "unknown hashtype byte"},
        {withByte(MakeSig(r1, s1), 0, 0x31), "wrong type"},
        {withByte(MakeSig(r1, s1), 1, 0x07), "wrong length marker"},
        {withByte(MakeSig(r1, s1), 3, 0x04), "S length misplaced"},
        {withByte(MakeSig(r1, s1), 6, 0x02), "R+S length mismatch"},
        {withByte(MakeSig(r1, s1), 2, 0x03), "R value type mismatch"},
        {MakeSig({}, {0x01, 0x01}), "R length is zero"},
        {MakeSig({0x80}, s1), "R value negative"},
        {MakeSig({0x00, 0x7f}, s1), "R value excessively padded"},
        {withByte(MakeSig(r1, s1), 5, 0x03), "S value type mismatch"},
        {MakeSig({0x01, 0x01}, {}), "S length is zero"},
        {MakeSig(r1, {0xff}), "S value negative"},
        {MakeSig(r1, {0x00, 0x01}), "S value excessively padded"},
    };
    for (const auto& c : cases) {
        bool fResult = false;
        const std::string strLog = Reason(IsCanonicalSignature, c.vch, fResult);
        // Accepted rows have no reason text to name them, so a failure prints their bytes in hex.
        if (!c.pszReason) {
            EXPECT_TRUE(fResult) << HexEncode(c.vch);
            EXPECT_EQ(strLog, "");
        } else {
            EXPECT_FALSE(fResult) << c.pszReason;
            EXPECT_EQ(strLog, std::string("ERROR: Non-canonical signature: ") + c.pszReason + "\n")
                << HexEncode(c.vch);
        }
    }
}
