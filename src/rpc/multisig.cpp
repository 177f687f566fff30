/*
 * Turns a required count and a list of keys into a redeem script and the address that stands for
 * its hash. Both commands go through BuildMultisigRedeemScript, which checks the counts, then
 * resolves the keys one by one with PublicKeyFromParam; ScriptIdOf then hashes the finished
 * script. One command only reports the script and address, while the other stores the script in
 * the wallet before it labels the address. A bad key throws out of the build, so the wallet is
 * given a script only once the whole list has passed.
 */
#include "rpc/multisig.h"

#include "rpc/protocol.h"
#include "rpc/wallethelpers.h"

#include "core/base58.h"
#include "core/hash.h"
#include "core/util/encoding.h"
#include "core/util/format.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <stdexcept>
#include <vector>

namespace {

// The script format encodes both counts as small-number opcodes.
constexpr size_t MAX_MULTISIG_KEYS = 16;

[[noreturn]] void ThrowInvalidPublicKey(const std::string& strKey) {
    throw std::runtime_error(" Invalid public key: " + strKey);
}

// One key of the list: a wallet address whose public key the wallet holds,
// else a hex public key on the curve.
CPubKey PublicKeyFromParam(const std::string& strKey) {
    CWallet* const pwallet = pwalletMain;
    CPubKey pubkey;
    // Text that parses as an address is settled in the wallet branch: a failure there throws and
    // never falls through to the hex reading. Without a wallet an address gets no lookup, so it is
    // accepted only if it also reads as a hex key.
    const CDastrelAddress address(strKey);
    if (pwallet != nullptr && address.IsValid()) {
        CKeyID keyID;
        if (!address.GetKeyID(keyID))
            throw std::runtime_error(FormatString("%s does not refer to a key", strKey.c_str()));
        if (!pwallet->GetPubKey(keyID, pubkey))
            throw std::runtime_error(FormatString("no full public key for address %s", strKey.c_str()));
    } else if (IsHexString(strKey)) {
        pubkey = CPubKey(DecodeHex(strKey));
    }
    // Text that is neither an address nor hex leaves pubkey as default-constructed, so it is
    // refused here too. The second test is needed because a key can have the right form and still
    // not be a point on the curve.
    if (!pubkey.IsValid() || !pubkey.IsValidPoint()) ThrowInvalidPublicKey(strKey);
    return pubkey;
}

CScriptID ScriptIdOf(const CScript& redeemScript) {
    return CScriptID(Sha256Ripemd160(redeemScript.begin(), redeemScript.end()));
}

} // namespace

CScript BuildMultisigRedeemScript(const JSONArray& params) {
    const int nRequired = params[0].GetInt();
    const JSONArray& arrKeys = params[1].GetArray();
    if (nRequired < 1)
        throw std::runtime_error("a multisignature address must require at least one key to redeem");
    // The cast is sound only because a count below 1 has already been refused; a negative one
    // would turn into a huge size. With a count of 2, one key fails here, while two or three pass.
    if (arrKeys.size() < static_cast<size_t>(nRequired))
        throw std::runtime_error(
            FormatString("not enough keys supplied (got %zu keys, but need at least %d to redeem)",
                         arrKeys.size(), nRequired));
    if (arrKeys.size() > MAX_MULTISIG_KEYS)
        throw std::runtime_error(
            FormatString("too many keys supplied (got %zu keys, at most %zu can be used)", arrKeys.size(),
                         MAX_MULTISIG_KEYS));

    std::vector<CPubKey> vPubKeys;
    vPubKeys.reserve(arrKeys.size());
    for (const JSONValue& key : arrKeys)
        vPubKeys.push_back(PublicKeyFromParam(key.GetStr()));
    CScript redeemScript;
    // Keys go in as listed, neither sorted nor stripped of duplicates. The same keys in another
    // order give another script, and so another hash and address.
    redeemScript.SetMultisig(nRequired, vPubKeys);
    return redeemScript;
}

JSONValue CreateMultisigCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() != 2)
        throw std::runtime_error(
            "createmultisig <nrequired> <'[\"key\",\"key\"]'>\nCreates a multi-signature "
            "address and returns a json object\nwith keys:\naddress : quorvelle "
            "address\nredeemScript : hex-encoded redemption script");
    const CScript redeemScript = BuildMultisigRedeemScript(params);
    JSONObject obj;
    obj.emplace_back("address", CDastrelAddress(ScriptIdOf(redeemScript)).ToString());
    obj.emplace_back("redeemScript", HexEncode(redeemScript.begin(), redeemScript.end()));
    return obj;
}

JSONValue AddMultisigAddressCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() < 2 || params.size() > 3)
        throw std::runtime_error(
            "addmultisigaddress <nrequired> <'[\"key\",\"key\"]'> [account]\nAdd a nrequired-to-sign "
            "multisignature address to the wallet\"\neach key is a Quorvelle address or hex-encoded public "
            "key\nIf [account] is specified, assign address to [account].");
    const std::string strAccount = params.size() > 2 ? AccountFromParam(params[2]) : std::string();
    const CScript redeemScript = BuildMultisigRedeemScript(params);

    CWallet& wallet = *pwalletMain;
    const CScriptID scriptID = ScriptIdOf(redeemScript);
    // A record is never replaced: adding a stored script again is refused by
    // the file, and only relabels the address.
    if (!wallet.AddCScript(redeemScript) && !CWalletDB(wallet.strWalletFile).HaveCScriptRecord(scriptID))
        throw MakeRPCError(RPC_ERR_WALLET, "Error adding script to wallet");
    // Reached for a new script and for one already on file; with no third parameter the label is
    // the empty account name.
    SetAddressLabel(scriptID, strAccount);
    return CDastrelAddress(scriptID).ToString();
}
