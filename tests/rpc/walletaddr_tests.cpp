/*
 * Runs the wallet's address and account commands through the RPC layer and compares their complete
 * answers as text, either the JSON result or an error code followed by its message. The fixture's
 * `pwallet` is the state behind every command, so the tests also change or read it directly: they
 * add keys, empty the pool, or put a payment into `mapWallet`. Within a test the steps build on
 * each other, since labels, pool size and encryption left by one call decide what the next one
 * answers. Addresses made from repeated-digit hashes stand for strangers, as the wallet holds no
 * key for them.
 */
#include "walletrpc.h"

#include "rpc/json/writer.h"

#include "core/base58.h"
#include "core/script/standard.h"
#include "core/settings.h"
#include "core/util/encoding.h"
#include "wallet/walletdb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using walletrpc::CallStr;
using walletrpc::WalletRPCTest;

class WalletAddressTest : public WalletRPCTest {
protected:
    // Pays one coin to the address from nowhere, held by the wallet.
    void PayTo(const std::string& strAddress) {
        // The input spends an invented transaction, which works because nothing here passes
        // through validation. Its output index is the current size of `mapWallet`, so a second
        // payment of the same coin to the same address would still get its own hash instead of
        // replacing the first map entry.
        CTransaction tx;
        tx.vin.emplace_back(uint256(std::string(64, '5')), static_cast<uint32_t>(pwallet->mapWallet.size()));
        tx.vout.emplace_back(COIN, GetScriptForDestination(CDastrelAddress(strAddress).Get()));
        pwallet->mapWallet[tx.GetHash()] = CWalletTx(pwallet.get(), tx);
    }
};

// A wrong parameter count answers with code -1 and the whole help text, while a bad value has its
// own code: -5 for an address, -11 for an account name. A wrong JSON type also gives -1, but with
// the type message.
TEST_F(WalletAddressTest, UsageAndParameterErrors) {
    // This has to be a well-formed address, so that `setaccount` with "*" gets past the address
    // check and fails on the account name.
    const std::string strForeign = CDastrelAddress(CKeyID(uint160(std::string(40, '1')))).ToString();
    const struct {
        std::string strMethod;
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        {"getnewaddress",
         {"a", "b"},
         "-1 getnewaddress [account]\nReturns a new Quorvelle address for receiving payments.  If [account] "
         "is specified (recommended), it is added to the address book so payments received with the address "
         "will be credited to [account]."},
        {"getnewaddress", {"*"}, "-11 Invalid account name"},
        {"getnewaddress", {1}, "-1 value is type int, expected str"},
        {"getaccountaddress",
         {},
         "-1 getaccountaddress <account>\nReturns the current Quorvelle address for receiving payments to "
         "this account."},
        {"getaccountaddress", {"*"}, "-11 Invalid account name"},
        {"setaccount",
         {},
         "-1 setaccount <quorvelleaddress> <account>\nSets the account associated with the given address."},
        {"setaccount",
         {"a", "b", "c"},
         "-1 setaccount <quorvelleaddress> <account>\nSets the account associated with the given address."},
        {"setaccount", {"nonsense", "b"}, "-5 Invalid Quorvelle address"},
        {"setaccount", {strForeign, "*"}, "-11 Invalid account name"},
        {"getaccount",
         {},
         "-1 getaccount <quorvelleaddress>\nReturns the account associated with the given address."},
        {"getaccount", {"nonsense"}, "-5 Invalid Quorvelle address"},
        {"getaddressesbyaccount",
         {},
         "-1 getaddressesbyaccount <account>\nReturns the list of addresses for the given account."},
        {"getaddressesbyaccount", {"*"}, "-11 Invalid account name"},
        {"validateaddress",
         {},
         "-1 validateaddress <quorvelleaddress>\nReturn information about <quorvelleaddress>."},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome(c.strMethod, c.params), c.strOutcome) << c.strMethod << " " << WriteJSON(c.params);
    // Nothing was labelled on the way.
    EXPECT_EQ(Outcome("getaccount", {strForeign}), "\"\"");
}

// A text far longer than any address or key is refused before it is
// decoded, which would take minutes under cs_main; each command answers with
// its own text, as for any other bad address or key.
TEST_F(WalletAddressTest, OverLongAddressesAndKeysGetEachCommandsOwnError) {
    // The letter z belongs to the base58 alphabet, so no character in this text is invalid by
    // itself and the length alone sets it apart.
    const std::string strLong(400000, 'z');
    const struct {
        std::string strMethod;
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        {"validateaddress", {strLong}, "{\"isvalid\":false}"},
        {"getaccount", {strLong}, "-5 Invalid Quorvelle address"},
        {"setaccount", {strLong, "a"}, "-5 Invalid Quorvelle address"},
        {"getreceivedbyaddress", {strLong}, "-5 Invalid Quorvelle address"},
        {"sendtoaddress", {strLong, 1.0}, "-5 Invalid Quorvelle address"},
        {"dumpprivkey", {strLong}, "-5 Invalid Quorvelle address"},
        {"importprivkey", {strLong}, "-5 Invalid private key encoding"},
        {"signmessage", {strLong, "m"}, "-3 Invalid address"},
        {"verifymessage", {strLong, "c2ln", "m"}, "-3 Invalid address"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome(c.strMethod, c.params), c.strOutcome) << c.strMethod;
}

TEST_F(WalletAddressTest, NewAddressesComeFromThePoolWithTheirAccount) {
    // Called without an account, the command labels the address with the empty name, which is the
    // default account.
    const std::string strDefault = CallStr("getnewaddress");
    const std::string strSaving = CallStr("getnewaddress", {"saving"});
    EXPECT_NE(strDefault, strSaving);
    EXPECT_EQ(Outcome("getaccount", {strDefault}), "\"\"");
    EXPECT_EQ(Outcome("getaccount", {strSaving}), "\"saving\"");
    // Turns the address text back into a key hash, to prove that the wallet can spend what is paid
    // to it.
    CKeyID keyID;
    ASSERT_TRUE(CDastrelAddress(strSaving).GetKeyID(keyID));
    EXPECT_TRUE(pwallet->HaveKey(keyID));
    // The pool was topped up before the key was taken.
    EXPECT_EQ(pwallet->setKeyPool.size(), 3u);

    // Locked, the wallet hands out what its pool holds, then refuses.
    Encrypt();
    // Read after `Encrypt()`, so the loop asks for exactly as many addresses as the pool holds at
    // that moment, whatever encryption did to it.
    const size_t nPool = pwallet->setKeyPool.size();
    // With an empty pool the loop would check nothing and the test would still pass.
    ASSERT_GT(nPool, 0u);
    for (size_t i = 0; i < nPool; i++)
        EXPECT_TRUE(CDastrelAddress(CallStr("getnewaddress")).IsValid());
    EXPECT_EQ(Outcome("getnewaddress"), "-12 Error: Keypool ran out, please call keypoolrefill first");
    // The account name is new, so there is no earlier address to give back and a pool key is
    // needed here too.
    EXPECT_EQ(Outcome("getaccountaddress", {"new account"}),
              "-12 Error: Keypool ran out, please call keypoolrefill first");
}

// Follows one account through three receiving addresses. Asking again does not use up an address;
// a payment to it, or a `setaccount` on it, does.
TEST_F(WalletAddressTest, AnAccountKeepsItsAddressUntilItIsPaidToOrMovedAway) {
    const std::string strFirst = CallStr("getaccountaddress", {"A"});
    EXPECT_EQ(CallStr("getaccountaddress", {"A"}), strFirst);
    EXPECT_EQ(Outcome("getaccount", {strFirst}), "\"A\"");
    CAccountRecord account;
    // The current key is stored in the wallet file under the account's name, so it is read from
    // there and must give the same address as the command.
    ASSERT_TRUE(CWalletDB(pwallet->strWalletFile).ReadAccount("A", account));
    EXPECT_EQ(CDastrelAddress(account.vchPubKey.GetID()).ToString(), strFirst);

    // A transaction in the wallet paying the address is enough to mark it as used; this one is in
    // no block.
    PayTo(strFirst);
    const std::string strSecond = CallStr("getaccountaddress", {"A"});
    EXPECT_NE(strSecond, strFirst);
    // The replacement is as stable as the first address was.
    EXPECT_EQ(CallStr("getaccountaddress", {"A"}), strSecond);

    // Moved to B, A's receiving address is replaced.
    EXPECT_EQ(Outcome("setaccount", {strSecond, "B"}), "null");
    // The second address has received nothing, so the change that follows can only come from its
    // move to B.
    EXPECT_EQ(Outcome("getaccount", {strSecond}), "\"B\"");
    const std::string strThird = CallStr("getaccountaddress", {"A"});
    EXPECT_NE(strThird, strSecond);
    EXPECT_NE(strThird, strFirst);
    // Relabelled with its own account, it is replaced all the same.
    EXPECT_EQ(Outcome("setaccount", {strThird, "A"}), "null");
    EXPECT_NE(CallStr("getaccountaddress", {"A"}), strThird);
    // The replaced address keeps its label: an account can own many addresses, though only one is
    // its current receiving address.
    EXPECT_EQ(Outcome("getaccount", {strThird}), "\"A\"");

    // Without the second parameter the address goes to the default account.
    EXPECT_EQ(Outcome("setaccount", {strThird}), "null");
    EXPECT_EQ(Outcome("getaccount", {strThird}), "\"\"");
}

// The foreign address is listed beside the owned one, because the command goes by label and not by
// who holds the key.
TEST_F(WalletAddressTest, AddressesByAccountListOwnedAndForeignInBookOrder) {
    const std::string strForeign = CDastrelAddress(CKeyID(uint160(std::string(40, '2')))).ToString();
    const std::string strOwn = CallStr("getnewaddress", {"shop"});
    EXPECT_EQ(Outcome("setaccount", {strForeign, "shop"}), "null");
    // A name that begins with "shop" must not be picked up by the query for "shop". The query for
    // "sho" at the end tests the opposite case.
    CallStr("getnewaddress", {"shop2"});

    // The address book is a map sorted by destination, and the new key is random, so the order
    // cannot be written down in advance. It is taken from the map itself.
    std::vector<std::string> vExpected;
    for (const auto& [dest, strLabel] : pwallet->mapAddressBook)
        if (strLabel == "shop") vExpected.push_back(CDastrelAddress(dest).ToString());
    ASSERT_EQ(vExpected.size(), 2u);
    const JSONValue list = Call("getaddressesbyaccount", {"shop"});
    ASSERT_EQ(list.GetArray().size(), 2u);
    EXPECT_EQ(list.GetArray()[0].GetStr(), vExpected[0]);
    EXPECT_EQ(list.GetArray()[1].GetStr(), vExpected[1]);
    EXPECT_EQ(Outcome("getaddressesbyaccount", {"nobody"}), "[]");
    EXPECT_EQ(Outcome("getaddressesbyaccount", {"sho"}), "[]");
}

// The answer grows with what is known: an invalid address gives one field, a stranger's adds the
// address and `ismine`, and an owned one adds key or script details. An `account` field appears
// only if the address book has an entry.
TEST_F(WalletAddressTest, ValidateAddressDescribesOwnForeignAndOtherNetworkAddresses) {
    CKey keyUncompressed;
    // Added straight to the wallet without a label, so the expected answer for this key has no
    // `account` field at all.
    keyUncompressed.GenerateNew(false);
    ASSERT_TRUE(pwallet->AddKey(keyUncompressed));
    const CPubKey pubUncompressed = keyUncompressed.GetPubKey();
    const std::string strUncompressed = CDastrelAddress(pubUncompressed.GetID()).ToString();
    CKey keyCompressed;
    keyCompressed.GenerateNew(true);
    ASSERT_TRUE(pwallet->AddKey(keyCompressed));
    const CPubKey pubCompressed = keyCompressed.GetPubKey();
    const std::string strCompressed = CDastrelAddress(pubCompressed.GetID()).ToString();
    CScript scriptMultisig;
    // One signature of two keys. The order of the keys in the script is the order in which
    // `addresses` must list them.
    scriptMultisig.SetMultisig(1, {pubCompressed, pubUncompressed});
    ASSERT_TRUE(pwallet->AddCScript(scriptMultisig));
    // The address of a script is built from the hash of its bytes, SHA-256 followed by RIPEMD-160,
    // the same double hash that key addresses use.
    const std::string strMultisig =
        CDastrelAddress(CScriptID(Sha256Ripemd160(scriptMultisig.begin(), scriptMultisig.end()))).ToString();
    const std::string strForeign = CDastrelAddress(CKeyID(uint160(std::string(40, '3')))).ToString();
    const std::string strLabelled = CDastrelAddress(CKeyID(uint160(std::string(40, '4')))).ToString();
    EXPECT_EQ(Outcome("setaccount", {strLabelled, "friend"}), "null");
    // An empty label is still an entry in the address book, so this address reports an empty
    // `account` where the unlabelled one reports none.
    EXPECT_EQ(Outcome("setaccount", {strCompressed, ""}), "null");
    // The flag selects the version byte used when an address is written. It must be false again
    // before the cases run, or the main network addresses would be judged by the wrong rules.
    fTestNet = true;
    const std::string strTestNet = CDastrelAddress(pubCompressed.GetID()).ToString();
    fTestNet = false;

    const struct {
        std::string strAddress;
        std::string strExpected;
    } vCases[] = {
        {strCompressed, "{\"isvalid\":true,\"address\":\"" + strCompressed +
                            "\",\"ismine\":true,\"isscript\":false,\"pubkey\":\"" +
                            HexEncode(pubCompressed.Raw()) + "\",\"iscompressed\":true,\"account\":\"\"}"},
        {strUncompressed, "{\"isvalid\":true,\"address\":\"" + strUncompressed +
                              "\",\"ismine\":true,\"isscript\":false,\"pubkey\":\"" +
                              HexEncode(pubUncompressed.Raw()) + "\",\"iscompressed\":false}"},
        {strMultisig, "{\"isvalid\":true,\"address\":\"" + strMultisig +
                          "\",\"ismine\":true,\"isscript\":true,\"script\":\"multisig\",\"addresses\":[\"" +
                          strCompressed + "\",\"" + strUncompressed + "\"],\"sigsrequired\":1}"},
        {strForeign, "{\"isvalid\":true,\"address\":\"" + strForeign + "\",\"ismine\":false}"},
        {strLabelled,
         "{\"isvalid\":true,\"address\":\"" + strLabelled + "\",\"ismine\":false,\"account\":\"friend\"}"},
        {strTestNet, "{\"isvalid\":false}"},
        {"", "{\"isvalid\":false}"},
        {strCompressed.substr(1), "{\"isvalid\":false}"},
    };
    // The last case drops the first character of a good address, which leaves valid base58 text
    // that no longer decodes to a valid address.
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome("validateaddress", {c.strAddress}), c.strExpected) << c.strAddress;

    // Without a wallet nothing is owned and nothing is labelled.
    pwalletMain = nullptr;
    // The same address reported the account "friend" in the cases above, so the label is read
    // through `pwalletMain` and not from the address itself.
    EXPECT_EQ(Outcome("validateaddress", {strLabelled}),
              "{\"isvalid\":true,\"address\":\"" + strLabelled + "\",\"ismine\":false}");
}
