/*
 * Adds up wallet amounts for the balance and received-by commands. The total balance is taken from
 * the wallet, a single account's from the shared helper, and the "*" form from a walk over the
 * trusted transactions here. The received-by commands instead look at individual outputs and
 * ignore spending, so their totals do not fall when coins are sent. Sums stay in integer units and
 * become JSON amounts only on return.
 */
#include "rpc/walletbalance.h"

#include "rpc/params.h"
#include "rpc/wallethelpers.h"

#include "core/script/standard.h"
#include "wallet/wallet.h"

#include <list>
#include <stdexcept>
#include <utility>

void CollectAccountDestinations(const std::string& strAccount, std::set<CDestination>& setAddress) {
    // The set is not cleared first, so what it already holds stays in it; a caller wanting one
    // account alone passes an empty set.
    for (const auto& item : pwalletMain->mapAddressBook)
        if (item.second == strAccount) setAddress.insert(item.first);
}

namespace {

// Payments to an address or account count only from plain transactions that
// are final now: generated coins are never "received".
bool CountsAsReceived(const CWalletTx& wtx) {
    return !wtx.IsCoinBaseTx() && !wtx.IsCoinStakeTx() && wtx.IsLockTimeFinal();
}

int MinConfParam(const JSONArray& params, size_t nPos) {
    // The default of 1 leaves out unconfirmed transactions. The given number is not range-checked:
    // 0 lets in transactions at depth 0.
    return params.size() > nPos ? params[nPos].GetInt() : 1;
}

// Received minus sent minus fee over the trusted transactions, immature ones
// included; sends and fees count at any depth.
int64_t AllAccountsBalance(int nMinDepth) {
    int64_t nBalance = 0;
    for (const auto& entry : pwalletMain->mapWallet) {
        const CWalletTx& wtx = entry.second;
        // Skips the whole transaction, its sends and fee as well as its receipts.
        if (!wtx.IsTrusted()) continue;
        std::list<std::pair<CDestination, int64_t>> listReceived, listSent;
        int64_t nFee = 0;
        std::string strSentAccount;
        wtx.GetAmounts(listReceived, listSent, nFee, strSentAccount);
        // The depth limit guards receipts alone. With a minimum of 6, a transaction at depth 2
        // that received 10, sent 3 and paid a fee of 1 changes the balance by -4, and by +6 once
        // it is deep enough.
        if (wtx.GetChainDepth() >= nMinDepth)
            for (const auto& received : listReceived)
                nBalance += received.second;
        for (const auto& sent : listSent)
            nBalance -= sent.second;
        nBalance -= nFee;
    }
    return nBalance;
}

} // namespace

JSONValue GetBalanceCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() > 2)
        throw std::runtime_error(
            "getbalance [account] [minconf=1]\nIf [account] is not specified, returns the server's total "
            "available balance.\nIf [account] is specified, returns the balance in the account.");
    // Uses the wallet's own notion of balance, which is computed separately from the "*" walk, so
    // the two figures need not agree.
    if (params.empty()) return AmountToJSONValue(pwalletMain->GetBalance());

    const int nMinDepth = MinConfParam(params, 1);
    // Must be tested before AccountFromParam, which rejects "*" as an account name.
    if (params[0].GetStr() == "*") return AmountToJSONValue(AllAccountsBalance(nMinDepth));
    return AmountToJSONValue(ComputeAccountBalance(AccountFromParam(params[0]), nMinDepth));
}

JSONValue GetUnconfirmedBalanceCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || !params.empty())
        throw std::runtime_error("getunconfirmedbalance\nReturns the server's total unconfirmed balance\n");
    return AmountToJSONValue(pwalletMain->GetUnconfirmedBalance());
}

JSONValue GetReceivedByAddressCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "getreceivedbyaddress <quorvelleaddress> [minconf=1]\nReturns the total amount received by "
            "<quorvelleaddress> in transactions with at least [minconf] confirmations.");
    const CDastrelAddress address = AddressFromParam(params[0]);
    // Outputs are matched by their exact script, so the address is turned into the script that
    // pays it once, ahead of the loop.
    const CScript scriptPubKey = GetScriptForDestination(address.Get());
    // An address that is not the wallet's own gives zero, not an error.
    if (!IsMine(*pwalletMain, scriptPubKey)) return 0.0;

    const int nMinDepth = MinConfParam(params, 1);
    int64_t nAmount = 0;
    for (const auto& entry : pwalletMain->mapWallet) {
        const CWalletTx& wtx = entry.second;
        if (!CountsAsReceived(wtx)) continue;
        // Each matching output counts: two outputs of 2 and 3 to the same address in one
        // transaction add 5. The depth is asked for only after the script matches.
        for (const CTxOut& txout : wtx.vout)
            if (txout.scriptPubKey == scriptPubKey && wtx.GetChainDepth() >= nMinDepth)
                nAmount += txout.nValue;
    }
    return AmountToJSONValue(nAmount);
}

JSONValue GetReceivedByAccountCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "getreceivedbyaccount <account> [minconf=1]\nReturns the total amount received by addresses "
            "with <account> in transactions with at least [minconf] confirmations.");
    const int nMinDepth = MinConfParam(params, 1);
    const std::string strAccount = AccountFromParam(params[0]);
    std::set<CDestination> setAddress;
    // Gathered once before the walk, so each output needs only a set lookup instead of a search
    // through the address book.
    CollectAccountDestinations(strAccount, setAddress);

    int64_t nAmount = 0;
    for (const auto& entry : pwalletMain->mapWallet) {
        const CWalletTx& wtx = entry.second;
        if (!CountsAsReceived(wtx)) continue;
        for (const CTxOut& txout : wtx.vout) {
            CDestination dest;
            // The label alone is not enough, since the address book may hold addresses of others:
            // the destination must also belong to the wallet. Outputs whose script yields no
            // single destination are passed over.
            if (DestinationFromScript(txout.scriptPubKey, dest) && IsMine(*pwalletMain, dest) &&
                setAddress.count(dest) != 0 && wtx.GetChainDepth() >= nMinDepth)
                nAmount += txout.nValue;
        }
    }
    return AmountToJSONValue(nAmount);
}
