#include "rpc/keyimport.h"

#include "rpc/protocol.h"
#include "rpc/wallethelpers.h"

#include "chain/base/chainlock.h"
#include "chain/storage/blockindex.h"
#include "core/base58.h"
#include "core/key.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/walletsettings.h"

#include <stdexcept>
#include <utility>

namespace {

// The unlock dialog may have set the flag since the guard looked.
void RefuseStakingOnlyUnlock() {
    if (fUnlockedForStakingOnly)
        throw MakeRPCError(RPC_ERR_UNLOCK_NEEDED, "Wallet is unlocked for staking only.");
}

} // namespace

JSONValue DumpPrivKeyCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() != 1)
        throw std::runtime_error(
            "dumpprivkey <quorvelleaddress>\nReveals the private key corresponding to <quorvelleaddress>.");
    RequireUnlockedWallet();
    const std::string& strAddress = params[0].GetStr();
    CDastrelAddress address;
    if (!address.SetString(strAddress))
        throw MakeRPCError(RPC_ERR_INVALID_ADDRESS_OR_KEY, "Invalid Quorvelle address");
    RefuseStakingOnlyUnlock();
    CKeyID keyID;
    if (!address.GetKeyID(keyID)) throw MakeRPCError(RPC_ERR_TYPE, "Address does not refer to a key");
    CKey key;
    if (!pwalletMain->GetKey(keyID, key))
        throw MakeRPCError(RPC_ERR_WALLET, "Private key for address " + strAddress + " is not known");
    // Encoded in one buffer (the payload and the big numbers behind it are
    // wiped) that the result takes over, and wipes when the reply is written.
    std::string strSecret = CDastrelSecret(key).ToString();
    return JSONValue(std::move(strSecret));
}

JSONValue ImportPrivKeyCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.empty() || params.size() > 3)
        throw std::runtime_error(
            "importprivkey <quorvelleprivkey> [label] [rescan=true]\nAdds a private key (as "
            "returned by dumpprivkey) to your wallet.");
    RequireUnlockedWallet();
    const std::string& strSecret = params[0].GetStr();
    const std::string strLabel = params.size() > 1 ? params[1].GetStr() : std::string();
    const bool fRescan = params.size() > 2 ? params[2].GetBool() : true;

    CDastrelSecret secret;
    if (!secret.SetString(strSecret) || !secret.IsValid())
        throw MakeRPCError(RPC_ERR_INVALID_ADDRESS_OR_KEY, "Invalid private key encoding");
    RefuseStakingOnlyUnlock();
    const CKey key = secret.GetKey();
    if (!key.IsValid())
        throw MakeRPCError(RPC_ERR_INVALID_ADDRESS_OR_KEY, "Private key outside allowed range");
    const CPubKey pubkey = key.GetPubKey();
    const CKeyID keyID = pubkey.GetID();

    CWallet& wallet = *pwalletMain;
    LOCK2(cs_main, wallet.cs_wallet);
    wallet.MarkDirty();
    SetAddressLabel(keyID, strLabel);
    // A record is never replaced: a key stored already is refused by the
    // file, and is labelled and rescanned like a new one.
    if (!wallet.AddKeyPubKey(key, pubkey) && !CWalletDB(wallet.strWalletFile).HaveKeyRecord(pubkey))
        throw MakeRPCError(RPC_ERR_WALLET, "Error adding key to wallet");
    if (fRescan) {
        wallet.ScanForWalletTransactions(pindexGenesis, true);
        wallet.ReacceptWalletTransactions();
    }
    return JSONValue();
}
