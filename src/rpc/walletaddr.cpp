/*
 * Hands out receiving addresses and maintains the account labels attached to them. An account
 * exists here as a string in the wallet's address book, so listing or looking one up is a search
 * of that map, and changing one rewrites the label. Fresh keys come from the key pool, either
 * directly or through the shared helper that keeps one current address per account. Address
 * validation stands apart: it reports a bad address as a result instead of raising an error, and
 * adds wallet details through a visitor over the destination's kinds.
 */
#include "rpc/walletaddr.h"

#include "rpc/protocol.h"
#include "rpc/wallethelpers.h"

#include "core/base58.h"
#include "core/script/standard.h"
#include "core/util/encoding.h"
#include "wallet/wallet.h"

#include <stdexcept>

namespace {

// The fields "validateaddress" adds for an address the wallet holds.
class AddressDetailVisitor : public boost::static_visitor<JSONObject> {
public:
    explicit AddressDetailVisitor(const CWallet& walletIn) : wallet(walletIn) {}

    // No destination, nothing to add: the caller appends an empty set of members.
    JSONObject operator()(const CNoDestination&) const { return JSONObject(); }

    JSONObject operator()(const CKeyID& keyID) const {
        JSONObject obj;
        CPubKey pubkey;
        // The address holds only the key's hash, so the full public key must come from the wallet.
        // If it is not found, the members are still written, with an empty "pubkey" and
        // "iscompressed" false.
        const bool fPubKey = wallet.GetPubKey(keyID, pubkey);
        obj.emplace_back("isscript", false);
        obj.emplace_back("pubkey", fPubKey ? HexEncode(pubkey.begin(), pubkey.end()) : std::string());
        obj.emplace_back("iscompressed", fPubKey && pubkey.IsCompressed());
        return obj;
    }

    JSONObject operator()(const CScriptID& scriptID) const {
        JSONObject obj;
        obj.emplace_back("isscript", true);
        CScript redeemScript;
        // Without the redeem script the details are worked out from an empty script, so no
        // leftover bytes can be described.
        if (!wallet.GetCScript(scriptID, redeemScript)) redeemScript.clear();
        // The result of the call below is not checked, so the type and the count get defined
        // starting values first.
        TxOutputType type = TX_NONSTANDARD;
        std::vector<CDestination> vDestinations;
        int nRequired = 0;
        DestinationsFromScript(redeemScript, type, vDestinations, nRequired);
        obj.emplace_back("script", GetOutputTypeName(type));
        JSONArray arrAddresses;
        for (const CDestination& dest : vDestinations)
            arrAddresses.push_back(CDastrelAddress(dest).ToString());
        obj.emplace_back("addresses", std::move(arrAddresses));
        // The count is given only for multisig; for other types the member is absent, not zero.
        if (type == TX_MULTISIG) obj.emplace_back("sigsrequired", nRequired);
        return obj;
    }

private:
    // Held by reference, so the visitor must not outlive the wallet. It is used as a temporary
    // within one expression.
    const CWallet& wallet;
};

} // namespace

JSONValue GetNewAddressCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() > 1)
        throw std::runtime_error(
            "getnewaddress [account]\nReturns a new Quorvelle address for receiving payments.  If [account] "
            "is "
            "specified (recommended), it is added to the address book so payments received with the address "
            "will be credited to [account].");
    // The name is checked before a key is drawn, so a refused name such as "*" uses up nothing
    // from the pool.
    const std::string strAccount = params.empty() ? std::string() : AccountFromParam(params[0]);

    CWallet& wallet = *pwalletMain;
    // A locked wallet is not topped up and lives on the keys already in its pool; once those are
    // gone, the call below fails with the keypool error.
    if (!wallet.IsLocked()) wallet.TopUpKeyPool();
    CPubKey pubkey;
    if (!wallet.GetKeyFromPool(pubkey, false))
        throw MakeRPCError(RPC_ERR_KEYPOOL_EMPTY, "Error: Keypool ran out, please call keypoolrefill first");
    const CKeyID keyID = pubkey.GetID();
    // A label that cannot be written is only logged by the helper, so the new address is returned
    // in either case.
    SetAddressLabel(keyID, strAccount);
    return CDastrelAddress(keyID).ToString();
}

JSONValue GetAccountAddressCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() != 1)
        throw std::runtime_error("getaccountaddress <account>\nReturns the current Quorvelle address for "
                                 "receiving payments to this account.");
    // Not a pure lookup: the helper draws a new key when the account has none yet or when its
    // current one has already been paid to.
    return GetAccountReceiveAddress(AccountFromParam(params[0])).ToString();
}

JSONValue SetAccountCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "setaccount <quorvelleaddress> <account>\nSets the account associated with the given address.");
    const CDastrelAddress address = AddressFromParam(params[0]);
    // Leaving out the account sets an empty label; the address book entry itself is not removed.
    const std::string strAccount = params.size() > 1 ? AccountFromParam(params[1]) : std::string();

    CWallet& wallet = *pwalletMain;
    const CDestination dest = address.Get();
    const auto mi = wallet.mapAddressBook.find(dest);
    if (mi != wallet.mapAddressBook.end()) {
        // Moving an account's receiving address away gives that account a new one.
        const std::string strOldAccount = mi->second;
        // The first call may already replace the current key. If the address has been paid to,
        // that call returns a fresh address, the comparison fails and no second key is drawn. If
        // it is unpaid, the same address comes back and the forced call replaces it. This has to
        // happen before the label changes below, while the old account can still be read from the
        // entry.
        if (address == GetAccountReceiveAddress(strOldAccount)) GetAccountReceiveAddress(strOldAccount, true);
    }
    SetAddressLabel(dest, strAccount);
    return JSONValue();
}

JSONValue GetAccountCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() != 1)
        throw std::runtime_error(
            "getaccount <quorvelleaddress>\nReturns the account associated with the given address.");
    const CDastrelAddress address = AddressFromParam(params[0]);
    const auto mi = pwalletMain->mapAddressBook.find(address.Get());
    // An address missing from the book and one with an empty label give the same empty answer.
    return mi == pwalletMain->mapAddressBook.end() ? std::string() : mi->second;
}

JSONValue GetAddressesByAccountCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() != 1)
        throw std::runtime_error(
            "getaddressesbyaccount <account>\nReturns the list of addresses for the given account.");
    const std::string strAccount = AccountFromParam(params[0]);
    JSONArray arrAddresses;
    // Walks the whole address book, since it is keyed by destination and not by label. The match
    // is exact, including case.
    for (const auto& [dest, strLabel] : pwalletMain->mapAddressBook)
        if (strLabel == strAccount) arrAddresses.push_back(CDastrelAddress(dest).ToString());
    return arrAddresses;
}

JSONValue ValidateAddressCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() != 1)
        throw std::runtime_error(
            "validateaddress <quorvelleaddress>\nReturn information about <quorvelleaddress>.");
    // Built directly instead of through AddressFromParam, which would throw: here an invalid
    // address is a normal answer, with "isvalid" false as its single member.
    const CDastrelAddress address(params[0].GetStr());
    JSONObject obj;
    obj.emplace_back("isvalid", address.IsValid());
    if (!address.IsValid()) return obj;

    const CWallet* const pwallet = pwalletMain;
    const CDestination dest = address.Get();
    obj.emplace_back("address", address.ToString());
    const bool fMine = pwallet != nullptr && IsMine(*pwallet, dest);
    obj.emplace_back("ismine", fMine);
    // The visitor picks the members by the kind of destination and returns them in an object of
    // its own, so each pair can be moved out. They land after "ismine", before "account".
    if (fMine)
        for (JSONPair& pair : boost::apply_visitor(AddressDetailVisitor(*pwallet), dest))
            obj.push_back(std::move(pair));
    // Looked up even when the address is not the wallet's own, because the address book can also
    // label other people's addresses.
    if (pwallet != nullptr) {
        const auto mi = pwallet->mapAddressBook.find(dest);
        if (mi != pwallet->mapAddressBook.end()) obj.emplace_back("account", mi->second);
    }
    return obj;
}
