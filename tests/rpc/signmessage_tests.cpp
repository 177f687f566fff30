/*
 * Signs and verifies messages through the RPC commands and pins the hash that is signed. The
 * fixture adds one secret to the wallet twice, as a compressed and an uncompressed key, and the
 * tests pass the two addresses to signmessage and verifymessage, with Outcome turning a result or
 * an error into comparable text. Signing needs the address's key present and unlocked in the
 * wallet; verifying works from the address, signature and message alone.
 */
#include "walletrpc.h"

#include "chain/rules/signedmessage.h"
#include "core/base58.h"
#include "core/hash.h"
#include "core/util/encoding.h"
#include "rpc/json/writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using walletrpc::CallStr;
using walletrpc::WalletRPCTest;

TEST(SignedMessageHashTest, PrefixAndMessageAreLengthPrefixedStrings) {
    EXPECT_EQ(strSignedMessagePrefix, "Quorvelle Signed Message:\n");
    EXPECT_EQ(strSignedMessagePrefix.size(), 26u);
    // The length field grows to three bytes at 253.
    const struct {
        size_t nLength;
        // 252 is the last length that fits one byte; 1000, which is 0x03e8, becomes fd e8 03, low
        // byte first.
        std::vector<unsigned char> vchLength;
    } vCases[] = {{0, {0}}, {1, {1}}, {252, {252}}, {253, {0xfd, 253, 0}}, {1000, {0xfd, 0xe8, 0x03}}};
    for (const auto& c : vCases) {
        const std::string strMessage(c.nLength, 'm');
        std::vector<unsigned char> vch = {26};
        vch.insert(vch.end(), strSignedMessagePrefix.begin(), strSignedMessagePrefix.end());
        vch.insert(vch.end(), c.vchLength.begin(), c.vchLength.end());
        vch.insert(vch.end(), strMessage.begin(), strMessage.end());
        EXPECT_EQ(SignedMessageHash(strMessage), DoubleSha256(vch.data(), vch.size())) << c.nLength;
    }
}

class SignMessageTest : public WalletRPCTest {
protected:
    void SetUp() override {
        WalletRPCTest::SetUp();
        // One secret in both forms: two keys, two addresses.
        keyCompressed.GenerateNew(true);
        // The same secret bytes with the flag false give the uncompressed public key. Its hash
        // differs, and with it the address.
        keyUncompressed.SetSecret(keyCompressed.begin(), keyCompressed.end(), false);
        ASSERT_TRUE(pwallet->AddKey(keyCompressed));
        ASSERT_TRUE(pwallet->AddKey(keyUncompressed));
        strCompressed = CDastrelAddress(keyCompressed.GetPubKey().GetID()).ToString();
        strUncompressed = CDastrelAddress(keyUncompressed.GetPubKey().GetID()).ToString();
    }

    CKey keyCompressed, keyUncompressed;
    std::string strCompressed, strUncompressed;
};

TEST_F(SignMessageTest, ASignatureVerifiesOnlyForItsMessageAndItsKeysForm) {
    // 253 is where the hashed length field grows to three bytes. All four messages differ in
    // length, so the traced size identifies the failing one.
    const std::string vMessages[] = {"", "hello", std::string(253, 'x'), "line\nbreak\ttab \xc3\xa9"};
    for (const std::string& strMessage : vMessages) {
        SCOPED_TRACE(strMessage.size());
        const std::string strSigCompressed = CallStr("signmessage", {strCompressed, strMessage});
        const std::string strSigUncompressed = CallStr("signmessage", {strUncompressed, strMessage});
        const std::vector<unsigned char> vchSig = Base64Decode(strSigCompressed);
        // A compact signature is one header byte and two 32-byte numbers. The header is 27 to 30
        // for an uncompressed key and 4 more for a compressed one, hence 31 to 34 below. The size
        // is asserted before that byte is read.
        ASSERT_EQ(vchSig.size(), 65u);
        EXPECT_GE(vchSig[0], 31);
        EXPECT_LE(vchSig[0], 34);
        EXPECT_LE(Base64Decode(strSigUncompressed)[0], 30);

        EXPECT_EQ(Outcome("verifymessage", {strCompressed, strSigCompressed, strMessage}), "true");
        EXPECT_EQ(Outcome("verifymessage", {strUncompressed, strSigUncompressed, strMessage}), "true");
        // Both signatures come from one secret, but each is tied to the address of its own key
        // form, so crossing them gives false and not an error.
        EXPECT_EQ(Outcome("verifymessage", {strUncompressed, strSigCompressed, strMessage}), "false");
        EXPECT_EQ(Outcome("verifymessage", {strCompressed, strSigUncompressed, strMessage}), "false");
        EXPECT_EQ(Outcome("verifymessage", {strCompressed, strSigCompressed, strMessage + " "}), "false");
    }
    // Verifying needs no wallet.
    const std::string strSig = CallStr("signmessage", {strCompressed, "text"});
    // The signature is made before the wallet goes, because signmessage needs the key in it.
    pwalletMain = nullptr;
    EXPECT_EQ(Outcome("verifymessage", {strCompressed, strSig, "text"}), "true");
}

TEST_F(SignMessageTest, RefusalsComeBeforeAnythingIsSigned) {
    CScript script;
    // A script address decodes correctly but names no key, which sets it apart from "nonsense".
    script << OP_1;
    const std::string strScript =
        CDastrelAddress(CScriptID(Sha256Ripemd160(script.begin(), script.end()))).ToString();
    CKey keyForeign;
    // This key is never added to the wallet, so its address is well-formed but cannot sign.
    keyForeign.GenerateNew(true);
    const std::string strForeign = CDastrelAddress(keyForeign.GetPubKey().GetID()).ToString();
    const std::string strSig = CallStr("signmessage", {strCompressed, "text"});
    // Param types are judged before the address, so "nonsense" with 5 reports the type. Once the
    // encoding is accepted, a bad signature is a plain false: "AAAA" decodes to 3 bytes, the 84
    // characters kept of strSig hold 63, and the 65 zero bytes have the right length but a header
    // outside 27 to 34.
    const struct {
        std::string strMethod;
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        {"signmessage",
         {strCompressed},
         "-1 signmessage <quorvelleaddress> <message>\nSign a message with the private key of an address"},
        {"signmessage", {"nonsense", "text"}, "-3 Invalid address"},
        {"signmessage", {strScript, "text"}, "-3 Address does not refer to key"},
        {"signmessage", {strForeign, "text"}, "-4 Private key not available"},
        {"signmessage", {"nonsense", 5}, "-1 value is type int, expected str"},
        {"verifymessage",
         {strCompressed, strSig},
         "-1 verifymessage <quorvelleaddress> <signature> <message>\nVerify a signed message"},
        {"verifymessage", {"nonsense", strSig, "text"}, "-3 Invalid address"},
        // The address is judged before the signature.
        {"verifymessage", {strScript, "not base64!", "text"}, "-3 Address does not refer to key"},
        {"verifymessage", {strCompressed, "not base64!", "text"}, "-5 Malformed base64 encoding"},
        {"verifymessage", {strCompressed, "AAA", "text"}, "-5 Malformed base64 encoding"},
        // Well-formed but of the wrong length or header: just not valid.
        {"verifymessage", {strCompressed, "AAAA", "text"}, "false"},
        {"verifymessage", {strCompressed, Base64Encode(std::vector<unsigned char>(65, 0)), "text"}, "false"},
        {"verifymessage", {strCompressed, strSig.substr(0, 84) + "==", "text"}, "false"},
        {"verifymessage", {strForeign, strSig, "text"}, "false"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome(c.strMethod, c.params), c.strOutcome) << c.strMethod << " " << WriteJSON(c.params);

    Encrypt();
    EXPECT_EQ(Outcome("signmessage", {strCompressed, "text"}),
              "-13 Error: Please enter the wallet passphrase with walletpassphrase first.");
    // Keys are decrypted for signing once the wallet is open.
    EXPECT_EQ(Outcome("walletpassphrase", {"pass", 100}), "null");
    // Using the uncompressed key shows that its form survives encryption: a signature in
    // compressed form would give false for this address.
    const std::string strSigEncrypted = CallStr("signmessage", {strUncompressed, "text"});
    EXPECT_EQ(Outcome("verifymessage", {strUncompressed, strSigEncrypted, "text"}), "true");
}
