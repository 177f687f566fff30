/*
 * Signs texts with wallet keys and checks such signatures. Both commands reduce the address to a
 * key id and hash the text with the same function. Signing then fetches the private key from the
 * wallet, while checking rebuilds the public key from the signature alone and compares ids.
 */
#include "rpc/signmessage.h"

#include "rpc/protocol.h"
#include "rpc/wallethelpers.h"

#include "chain/rules/signedmessage.h"
#include "core/base58.h"
#include "core/key.h"
#include "core/util/encoding.h"
#include "wallet/wallet.h"

#include <stdexcept>
#include <vector>

namespace {

// The key id of an address text; RPC_ERR_TYPE when it is not a valid key
// address.
CKeyID KeyIDFromAddress(const std::string& strAddress) {
    const CDastrelAddress address(strAddress);
    if (!address.IsValid()) throw MakeRPCError(RPC_ERR_TYPE, "Invalid address");
    CKeyID keyID;
    // A well-formed address can still name a script, which has no single key to sign with or
    // compare against.
    if (!address.GetKeyID(keyID)) throw MakeRPCError(RPC_ERR_TYPE, "Address does not refer to key");
    return keyID;
}

} // namespace

JSONValue SignMessageCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() != 2)
        throw std::runtime_error(
            "signmessage <quorvelleaddress> <message>\nSign a message with the private key of an address");
    // Comes before the parameters are read, so a locked wallet reports the unlock error even when
    // the address is bad too.
    RequireUnlockedWallet();
    const std::string& strAddress = params[0].GetStr();
    const std::string& strMessage = params[1].GetStr();
    const CKeyID keyID = KeyIDFromAddress(strAddress);

    CKey key;
    if (!pwalletMain->GetKey(keyID, key)) throw MakeRPCError(RPC_ERR_WALLET, "Private key not available");
    std::vector<unsigned char> vchSig;
    if (!key.SignRecoverable(SignedMessageHash(strMessage), vchSig))
        throw MakeRPCError(RPC_ERR_INVALID_ADDRESS_OR_KEY, "Sign failed");
    return Base64Encode(vchSig);
}

JSONValue VerifyMessageCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() != 3)
        throw std::runtime_error(
            "verifymessage <quorvelleaddress> <signature> <message>\nVerify a signed message");
    const std::string& strAddress = params[0].GetStr();
    const std::string& strSign = params[1].GetStr();
    const std::string& strMessage = params[2].GetStr();
    const CKeyID keyID = KeyIDFromAddress(strAddress);

    bool fInvalid = false;
    const std::vector<unsigned char> vchSig = Base64Decode(strSign, &fInvalid);
    // Text that is not Base64 is an error, whereas a decodable signature that does not match gives
    // a plain false.
    if (fInvalid) throw MakeRPCError(RPC_ERR_INVALID_ADDRESS_OR_KEY, "Malformed base64 encoding");
    CPubKey pubkey;
    // Recovery can succeed with some other key, for instance when the message was changed, so
    // success here proves nothing until the ids are compared.
    if (!pubkey.RecoverFromSignature(SignedMessageHash(strMessage), vchSig)) return false;
    return pubkey.GetID() == keyID;
}
