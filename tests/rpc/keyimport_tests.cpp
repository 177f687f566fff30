/*
 * Checks importprivkey and dumpprivkey against real wallets and their files. A key is dumped as
 * text, imported into a second wallet and looked up there in memory, in the address book and in
 * the file. The fixture does this by pointing the global pwalletMain at the other wallet for the
 * length of a callback, because the commands act on that global. Outcome gives one string for
 * either ending, the written result or the error code with its message, so the refusal tables can
 * pin both the text and the order of the checks.
 */
#include "walletrpc.h"

#include "rpc/json/writer.h"

#include "chain/rules/inputcheck.h"
#include "core/base58.h"
#include "core/hash.h"
#include "core/settings.h"
#include "core/util/encoding.h"
#include "wallet/walletdb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using walletrpc::CallStr;
using walletrpc::WalletRPCTest;

namespace {

// Base58 of the version, the payload and their 4-byte check.
std::string PayloadText(unsigned char nVersion, std::vector<unsigned char> vchPayload) {
    // The version goes in front before hashing, because the check covers it too. The first four
    // bytes of the double hash then follow, so a 32-byte secret becomes 37 bytes. The vector is
    // taken by value, which leaves the caller's payload as it was for the next row.
    vchPayload.insert(vchPayload.begin(), nVersion);
    const uint256 hash = DoubleSha256(vchPayload.data(), vchPayload.size());
    vchPayload.insert(vchPayload.end(), hash.begin(), hash.begin() + 4);
    return EncodeBase58(vchPayload);
}

std::string AddressOf(const CKey& key) {
    return CDastrelAddress(key.GetPubKey().GetID()).ToString();
}

} // namespace

class KeyImportTest : public WalletRPCTest {
protected:
    // A second wallet in the same environment, for the time of the call.
    template <typename Fn> void WithOtherWallet(Fn fn) {
        // The second wallet is made at the first use and kept, so a later call in the same test
        // still finds the keys imported earlier.
        if (!pwalletOther) pwalletOther = walletfixture::LoadedWallet("other.dat");
        pwalletMain = pwalletOther.get();
        fn(*pwalletOther);
        // A failed ASSERT inside fn returns only from fn, so this line still runs and the main
        // wallet is current again.
        pwalletMain = pwallet.get();
    }

    void TearDown() override {
        // The second wallet lives in the environment of the base fixture, so it has to go before
        // that is taken down.
        pwalletOther.reset();
        WalletRPCTest::TearDown();
    }

    std::unique_ptr<CWallet> pwalletOther;
};

TEST_F(KeyImportTest, ADumpedKeyImportsIntoAnotherWalletAsTheSameAddress) {
    // Both forms matter because one secret has two public keys, compressed and not, and so two
    // addresses. The dumped text has to carry which one was meant.
    for (const bool fCompressed : {true, false}) {
        SCOPED_TRACE(fCompressed);
        CKey key;
        key.GenerateNew(fCompressed);
        ASSERT_TRUE(pwallet->AddKey(key));
        const std::string strAddress = AddressOf(key);
        const std::string strSecret = CallStr("dumpprivkey", {strAddress});
        CDastrelSecret secret;
        ASSERT_TRUE(secret.SetString(strSecret));
        EXPECT_TRUE(secret.IsValid());
        EXPECT_TRUE(secret.GetKey() == key);

        WithOtherWallet([&](CWallet& wallet) {
            // A command without a result is written as null. The last parameter turns the rescan
            // off, which this test does not need.
            EXPECT_EQ(Outcome("importprivkey", {strSecret, "imported", false}), "null");
            CKey keyImported;
            ASSERT_TRUE(wallet.GetKey(key.GetPubKey().GetID(), keyImported));
            EXPECT_EQ(keyImported.IsCompressed(), fCompressed);
            EXPECT_EQ(Outcome("getaccount", {strAddress}), "\"imported\"");
            EXPECT_EQ(CallStr("dumpprivkey", {strAddress}), strSecret);
            // Opened by file name and not through the wallet object, so the key is seen to be in
            // the database as well as in memory.
            EXPECT_TRUE(CWalletDB("other.dat").HaveKeyRecord(key.GetPubKey()));
            // Imported again it is relabelled, not refused.
            EXPECT_EQ(Outcome("importprivkey", {strSecret, "again", false}), "null");
            EXPECT_EQ(Outcome("getaccount", {strAddress}), "\"again\"");
        });
    }

    // An encrypted wallet stores the imported key encrypted.
    CKey key;
    key.GenerateNew(true);
    Encrypt();
    // Encrypting leaves the wallet locked, and a locked wallet refuses the import with error -13,
    // so it is unlocked first, for 100 seconds.
    EXPECT_EQ(Outcome("walletpassphrase", {"pass", 100}), "null");
    EXPECT_EQ(Outcome("importprivkey", {CDastrelSecret(key).ToString(), "", false}), "null");
    CKey keyImported;
    EXPECT_TRUE(pwallet->GetKey(key.GetPubKey().GetID(), keyImported));
    EXPECT_TRUE(keyImported == key);
    EXPECT_TRUE(CWalletDB("wallet.dat").HaveKeyRecord(key.GetPubKey()));
}

TEST_F(KeyImportTest, DumpRefusesWhatIsNoKeyOfTheWallet) {
    CKey key;
    key.GenerateNew(true);
    const std::string strForeign = AddressOf(key);
    CScript script;
    script << OP_1;
    // A script hash makes a well-formed address that names no key, which gets an error of its own,
    // -3 instead of -5.
    const std::string strScript =
        CDastrelAddress(CScriptID(Sha256Ripemd160(script.begin(), script.end()))).ToString();
    // The address is made while the test network is switched on, from a key the wallet does hold.
    // Its refusal on the main network is therefore due to the network, not to an unknown key.
    fTestNet = true;
    const std::string strTestNet = CDastrelAddress(pwallet->GenerateNewKey().GetID()).ToString();
    fTestNet = false;
    std::string strBadCheck = strForeign;
    // The last character always changes: 'z' becomes 'y' and anything else becomes 'z'. It is the
    // lowest base58 digit, so the damage starts in the check bytes at the end.
    strBadCheck.back() = strBadCheck.back() == 'z' ? 'y' : 'z';
    const struct {
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        {{},
         "-1 dumpprivkey <quorvelleaddress>\nReveals the private key corresponding to <quorvelleaddress>."},
        {{strForeign, 1},
         "-1 dumpprivkey <quorvelleaddress>\nReveals the private key corresponding to <quorvelleaddress>."},
        {{strBadCheck}, "-5 Invalid Quorvelle address"},
        {{"not base58 0OIl"}, "-5 Invalid Quorvelle address"},
        {{strScript}, "-3 Address does not refer to a key"},
        {{strTestNet}, "-3 Address does not refer to a key"},
        {{strForeign}, "-4 Private key for address " + strForeign + " is not known"},
        {{5}, "-1 value is type int, expected str"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome("dumpprivkey", c.params), c.strOutcome) << WriteJSON(c.params);
}

TEST_F(KeyImportTest, ImportRefusesBadSecretsBeforeTouchingTheWallet) {
    CKey key;
    key.GenerateNew(true);
    // The bare 32 bytes of the secret, without the mark that tells a compressed key.
    const std::vector<unsigned char> vchSecret(key.begin(), key.end());
    fTestNet = true;
    const std::string strTestNet = CDastrelSecret(key).ToString();
    fTestNet = false;
    std::vector<unsigned char> vchMarked = vchSecret;
    // In the usual encoding a compressed key is marked by a trailing 1, so a 33rd byte of 2 is no
    // valid mark. The longer payload below begins its extra bytes with a correct 1 and is refused
    // for its length.
    vchMarked.push_back(0x02);
    std::vector<unsigned char> vchLong = vchSecret;
    vchLong.insert(vchLong.end(), {0x01, 0x01});
    // The group order: one past the largest secret.
    const std::vector<unsigned char> vchOrder =
        DecodeHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    std::string strBadCheck = CDastrelSecret(key).ToString();
    strBadCheck.back() = strBadCheck.back() == 'z' ? 'y' : 'z';
    const std::string strEncoding = "-5 Invalid private key encoding";
    const std::string strRange = "-5 Private key outside allowed range";
    // The payload rows go through PayloadText, so their check bytes are right and the refusal must
    // come from the version, the length, the mark or the number. A secret of zero is out of range
    // just like the group order.
    const struct {
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        {{strTestNet}, strEncoding},
        {{PayloadText(156, vchMarked)}, strEncoding},
        {{PayloadText(156, vchLong)}, strEncoding},
        {{PayloadText(156, std::vector<unsigned char>(vchSecret.begin(), vchSecret.end() - 1))}, strEncoding},
        {{PayloadText(28, vchSecret)}, strEncoding},
        {{strBadCheck}, strEncoding},
        {{""}, strEncoding},
        {{PayloadText(156, std::vector<unsigned char>(32, 0))}, strRange},
        {{PayloadText(156, vchOrder)}, strRange},
        // Every parameter is read before the secret is decoded.
        {{"nonsense", 5}, "-1 value is type int, expected str"},
        {{"nonsense", "label", "yes"}, "-1 value is type str, expected bool"},
        {{},
         "-1 importprivkey <quorvelleprivkey> [label] [rescan=true]\nAdds a private key (as returned by "
         "dumpprivkey) to your wallet."},
        {{"a", "b", true, 4},
         "-1 importprivkey <quorvelleprivkey> [label] [rescan=true]\nAdds a private key (as returned by "
         "dumpprivkey) to your wallet."},
    };
    // Importing sets the label before it adds the key, so an unchanged address book shows that
    // each refusal came before that step.
    const size_t nBook = pwallet->mapAddressBook.size();
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome("importprivkey", c.params), c.strOutcome) << WriteJSON(c.params);
    EXPECT_EQ(pwallet->mapAddressBook.size(), nBook);
    EXPECT_FALSE(pwallet->HaveKey(key.GetPubKey().GetID()));
    // The largest secret is still one.
    std::vector<unsigned char> vchLargest = vchOrder;
    // The last byte goes from 0x41 to 0x40, which is the group order less one.
    vchLargest.back()--;
    EXPECT_EQ(Outcome("importprivkey", {PayloadText(156, vchLargest), "", false}), "null");

    // A key the file cannot take is refused; its label was set before.
    CKey keyUnstored;
    keyUnstored.GenerateNew(true);
    RefuseWrites();
    EXPECT_EQ(Outcome("importprivkey", {CDastrelSecret(keyUnstored).ToString(), "unstored", false}),
              "-4 Error adding key to wallet");
    // Writing is allowed again before the file is looked at, and the record must still be absent.
    AcceptWrites();
    EXPECT_EQ(Outcome("getaccount", {AddressOf(keyUnstored)}), "\"unstored\"");
    EXPECT_FALSE(CWalletDB("wallet.dat").HaveKeyRecord(keyUnstored.GetPubKey()));

    // Locked: refused before the text is looked at.
    Encrypt();
    EXPECT_EQ(Outcome("importprivkey", {"nonsense"}),
              "-13 Error: Please enter the wallet passphrase with walletpassphrase first.");
    EXPECT_EQ(Outcome("dumpprivkey", {"nonsense"}),
              "-13 Error: Please enter the wallet passphrase with walletpassphrase first.");
}

TEST_F(KeyImportTest, TheRescanFindsWhatWasPaidToTheImportedKey) {
    const CBlock blockOther = Mine({others.vScripts[0]});
    // A coinbase can be spent only after COINBASE_MATURITY further blocks, so enough are mined on
    // top of the one used below.
    MineMany(COINBASE_MATURITY + 20, others.vScripts[0]);
    CKey key;
    key.GenerateNew(true);
    // Five coins go to the new key and all but six of the input go back, which leaves one coin as
    // the fee.
    const CTransaction txPay =
        Spend(others.keystore, {{blockOther.vtx[0], 0}},
              {CTxOut(5 * COIN, GetScriptForDestination(key.GetPubKey().GetID())),
               CTxOut(blockOther.vtx[0].vout[0].nValue - 6 * COIN, others.vScripts[0])});
    Mine({others.vScripts[0]}, {txPay});
    ASSERT_EQ(Find(txPay.GetHash()), nullptr);

    const std::string strSecret = CDastrelSecret(key).ToString();
    EXPECT_EQ(Outcome("importprivkey", {strSecret, "paid", false}), "null");
    EXPECT_EQ(Find(txPay.GetHash()), nullptr) << "no rescan";
    EXPECT_EQ(pwallet->GetBalance(), 0);
    // The same key again, now with both options left out: the label defaults to empty and the
    // rescan to on. A key already held still starts the scan, which is what finds the payment.
    EXPECT_EQ(Outcome("importprivkey", {strSecret}), "null");
    EXPECT_NE(Find(txPay.GetHash()), nullptr);
    EXPECT_EQ(pwallet->GetBalance(), 5 * COIN);
    // The omitted label replaced "paid" with the empty one.
    EXPECT_EQ(Outcome("getaccount", {AddressOf(key)}), "\"\"");
}
