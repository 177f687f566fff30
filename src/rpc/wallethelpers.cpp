/*
 * Holds what the wallet commands share: the lock check, parameter parsing, address labels, account
 * balances and each account's current receiving address, plus the general state report. The
 * parsers throw RPC errors, so a handler that gets a value back can go on without testing it.
 * Failed label and record writes are only logged. Balances combine a walk over the wallet's
 * transactions with entries stored in the wallet database.
 */
#include "rpc/wallethelpers.h"

#include "rpc/blockchain.h"
#include "rpc/params.h"
#include "rpc/protocol.h"

#include "chain/storage/blockindex.h"
#include "chain/syncstate.h"
#include "core/protocol.h"
#include "core/script/script.h"
#include "core/settings.h"
#include "core/util/logging.h"
#include "core/util/time.h"
#include "core/util/version.h"
#include "net/netbase.h"
#include "net/peer.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/walletsettings.h"

#include <stdexcept>

// The time reported as "unlocked_until"; read it under the mutex below.
int64_t nWalletRelockTime = 0;
CRecursiveMutex cs_nWalletRelockTime;

void RequireUnlockedWallet() {
    if (pwalletMain != nullptr && pwalletMain->IsLocked())
        throw MakeRPCError(RPC_ERR_UNLOCK_NEEDED,
                           "Error: Please enter the wallet passphrase with walletpassphrase first.");
    // A wallet opened for staking is not locked, so it passes the test above and needs this
    // refusal of its own. With no wallet, only this flag decides.
    if (fUnlockedForStakingOnly)
        throw MakeRPCError(RPC_ERR_STAKING_ONLY, "Error: Wallet is unlocked for staking only.");
}

std::string PassphraseHelpSuffix() {
    // Worked out at each call, so the help text follows the wallet's present state and mentions
    // the passphrase only for an encrypted wallet.
    if (pwalletMain != nullptr && pwalletMain->IsEncrypted())
        return "\nrequires wallet passphrase to be set with walletpassphrase first";
    return std::string();
}

std::string AccountFromParam(const JSONValue& value) {
    const std::string& strAccount = value.GetStr();
    // "*" stands for all accounts in "getbalance", so it cannot also name one. An empty name is
    // accepted.
    if (strAccount == "*") throw MakeRPCError(RPC_ERR_INVALID_ACCOUNT_NAME, "Invalid account name");
    return strAccount;
}

CDastrelAddress AddressFromParam(const JSONValue& value) {
    CDastrelAddress address(value.GetStr());
    if (!address.IsValid()) throw MakeRPCError(RPC_ERR_INVALID_ADDRESS_OR_KEY, "Invalid Quorvelle address");
    return address;
}

void SetAddressLabel(const CDestination& dest, const std::string& strLabel) {
    // Failure is logged, not thrown, so callers cannot tell and carry on with the address.
    if (!pwalletMain->SetAddressBookName(dest, strLabel))
        LogError("SetAddressBookName() : writing the label of %s failed",
                 CDastrelAddress(dest).ToString().c_str());
}

int64_t ComputeAccountBalance(CWalletDB& walletdb, const std::string& strAccount, int nMinDepth) {
    int64_t nBalance = 0;
    for (const auto& entry : pwalletMain->mapWallet) {
        const CWalletTx& wtx = entry.second;
        // Transactions whose lock time is not yet final count for nothing, neither receipts nor
        // sends.
        if (!wtx.IsLockTimeFinal()) continue;
        int64_t nReceived = 0, nSent = 0, nFee = 0;
        wtx.GetAccountAmounts(strAccount, nReceived, nSent, nFee);
        // Receipts wait for the required depth, while sends and fees are taken off at once. With a
        // minimum of 1, an unconfirmed transaction that received 5, sent 2 and paid 1 gives -3 for
        // now. The depth is not asked for when nothing was received.
        if (nReceived != 0 && wtx.GetChainDepth() >= nMinDepth) nBalance += nReceived;
        nBalance -= nSent + nFee;
    }
    // Adds the account's credits and debits kept in the wallet database, which the walk over the
    // transactions does not see.
    return nBalance + walletdb.GetAccountCreditDebit(strAccount);
}

int64_t ComputeAccountBalance(const std::string& strAccount, int nMinDepth) {
    // Opens a database handle for this one call; code that already has one open passes it to the
    // other overload.
    CWalletDB walletdb(pwalletMain->strWalletFile);
    return ComputeAccountBalance(walletdb, strAccount, nMinDepth);
}

namespace {

// Whether any output of any wallet transaction pays to the key.
bool IsKeyPaidTo(const CWallet& wallet, const CPubKey& pubkey) {
    // Outputs are compared with the script that pays the key's hash, so one paying the bare public
    // key in another script form does not count as a use.
    CScript scriptPubKey;
    scriptPubKey.SetDestination(pubkey.GetID());
    for (const auto& entry : wallet.mapWallet)
        for (const CTxOut& txout : entry.second.vout)
            if (txout.scriptPubKey == scriptPubKey) return true;
    return false;
}

} // namespace

CDastrelAddress GetAccountReceiveAddress(const std::string& strAccount, bool fForceNew) {
    CWallet& wallet = *pwalletMain;
    CWalletDB walletdb(wallet.strWalletFile);
    CAccountRecord account;
    // The result is not checked: an account without a record keeps its default key, which fails
    // the validity test below and so gets its first real one.
    walletdb.ReadAccount(strAccount, account);

    // The tests run from cheap to costly: the scan over all wallet transactions is reached only
    // for a valid key when no new one is forced. Replacing a paid key keeps each payment request
    // on a fresh address.
    if (!account.vchPubKey.IsValid() || fForceNew || IsKeyPaidTo(wallet, account.vchPubKey)) {
        // The new key replaces the old one in the local record. If the pool is empty the error
        // leaves here before the label or the stored record is touched.
        if (!wallet.GetKeyFromPool(account.vchPubKey, false))
            throw MakeRPCError(RPC_ERR_KEYPOOL_EMPTY,
                               "Error: Keypool ran out, please call keypoolrefill first");
        // The address is handed out all the same: the key is the wallet's,
        // only the account's bookkeeping would be missing.
        SetAddressLabel(account.vchPubKey.GetID(), strAccount);
        if (!walletdb.WriteAccount(strAccount, account))
            LogError("GetAccountReceiveAddress() : writing the account record failed");
    }
    return CDastrelAddress(account.vchPubKey.GetID());
}

JSONValue GetInfoCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || !params.empty())
        throw std::runtime_error("getinfo\nReturns an object containing various state info.");

    // One copy of the pointer serves all the tests below. Without a wallet its members are left
    // out, and the rest of the report is still given.
    CWallet* const pwallet = pwalletMain;
    JSONObject obj;
    obj.emplace_back("version", CLIENT_VERSION);
    obj.emplace_back("protocolversion", PEER_PROTOCOL_VERSION);
    if (pwallet != nullptr) {
        obj.emplace_back("walletversion", pwallet->GetVersion());
        obj.emplace_back("balance", AmountToJSONValue(pwallet->GetBalance()));
        obj.emplace_back("unconfirmedbalance", AmountToJSONValue(pwallet->GetUnconfirmedBalance()));
        obj.emplace_back("stake", AmountToJSONValue(pwallet->GetStake()));
        obj.emplace_back("locked", pwallet->IsLocked());
        obj.emplace_back("encrypted", pwallet->IsEncrypted());
    }
    obj.emplace_back("blocks", nBestHeight);
    obj.emplace_back("timeoffset", GetPeerTimeOffset());
    // Before any block is known there is no tip to read from, and the supply is reported as 0.
    obj.emplace_back("moneysupply",
                     AmountToJSONValue(pindexChainTip != nullptr ? pindexChainTip->nMoneySupply : 0));
    {
        // The peer list is shared with other threads, so it is counted under its lock, in a block
        // of its own to release the lock before the remaining members are gathered.
        LOCK(cs_vNodes);
        obj.emplace_back("connections", static_cast<int64_t>(vNodes.size()));
    }
    ProxyEntry proxy;
    // Both a configured entry and a valid address are needed; otherwise "proxy" is present but
    // empty.
    const bool fProxy = GetNetworkProxy(NET_IPV4, proxy) && proxy.addrProxy.IsValid();
    obj.emplace_back("proxy", fProxy ? proxy.addrProxy.ToHostPortString() : std::string());
    obj.emplace_back("difficulty", GetBlockDifficulty());
    obj.emplace_back("testnet", fTestNet);
    if (pwallet != nullptr) {
        // The reservation behind the oldest time tops the pool up first.
        obj.emplace_back("keypoololdest", pwallet->GetOldestKeyPoolTime());
        // Read after the time above, so the size reflects any keys that call has just added.
        obj.emplace_back("keypoolsize", static_cast<int64_t>(pwallet->setKeyPool.size()));
    }
    obj.emplace_back("paytxfee", AmountToJSONValue(nTransactionFee));
    obj.emplace_back("mininput", AmountToJSONValue(nMinInputValue));
    // An unencrypted wallet has no relock time, so the member is absent for it.
    if (pwallet != nullptr && pwallet->IsEncrypted()) {
        LOCK(cs_nWalletRelockTime);
        obj.emplace_back("unlocked_until", nWalletRelockTime);
    }
    obj.emplace_back("errors", GetWarnings("statusbar"));
    return obj;
}
