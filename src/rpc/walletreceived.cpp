/*
 * Sums the wallet's transactions per address, per account and per group of linked addresses. The
 * two received listings share WriteReceivedList, which tallies payments over the whole wallet
 * first and then joins the tally to the address book, so an address without a book entry is never
 * shown. ListAccountsCommand instead keeps a running balance per account from transactions and
 * accounting entries, and ListAddressGroupingsCommand dresses the wallet's own groupings with
 * balances and labels. Nothing is cached: each call goes through the wallet again.
 */
#include "rpc/walletreceived.h"

#include "rpc/params.h"

#include "core/base58.h"
#include "core/script/standard.h"
#include "core/uint256.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <climits>
#include <list>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Running total for an address or an account. nConf starts at INT_MAX so that std::min takes over
// the first real depth, and an untouched tally stays recognisable as empty.
struct CReceivedTally {
    int64_t nAmount = 0;
    int nConf = INT_MAX;
    std::vector<uint256> txids;
};

// INT_MAX stands for "no payment counted".
int ReportedConfirmations(int nConf) {
    return nConf == INT_MAX ? 0 : nConf;
}

// What each of our destinations received in plain, final transactions at
// nMinDepth or deeper.
std::map<CDastrelAddress, CReceivedTally> TallyReceived(int nMinDepth) {
    std::map<CDastrelAddress, CReceivedTally> mapTally;
    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& wtx = item.second;
        // Generated coins are left out, so these totals can be lower than what the balance
        // commands count for the same address.
        if (wtx.IsCoinBaseTx() || wtx.IsCoinStakeTx() || !wtx.IsLockTimeFinal()) continue;
        const int nDepth = wtx.GetChainDepth();
        if (nDepth < nMinDepth) continue;
        for (const CTxOut& txout : wtx.vout) {
            CDestination dest;
            // Skips scripts that yield no destination as well as outputs paying others. Change
            // that returns to one of our own addresses does pass and is tallied.
            if (!DestinationFromScript(txout.scriptPubKey, dest) || !IsMine(*pwalletMain, dest)) continue;
            CReceivedTally& tally = mapTally[CDastrelAddress(dest)];
            tally.nAmount += txout.nValue;
            // Keeps the smallest depth, that of the most recent payment: depths 12 and 3 give 3.
            tally.nConf = std::min(tally.nConf, nDepth);
            // Runs once per matching output, so a transaction paying the same address twice is
            // recorded twice.
            tally.txids.push_back(item.first);
        }
    }
    return mapTally;
}

} // namespace

// In both modes params holds the optional minimum depth, default 1, and then the include-empty
// flag, default false. The callers have already limited the number of parameters.
JSONArray WriteReceivedList(const JSONArray& params, bool fByAccounts) {
    const int nMinDepth = !params.empty() ? params[0].GetInt() : 1;
    const bool fIncludeEmpty = params.size() > 1 && params[1].GetBool();
    const std::map<CDastrelAddress, CReceivedTally> mapTally = TallyReceived(nMinDepth);

    JSONArray ret;
    std::map<std::string, CReceivedTally> mapAccountTally;
    // The address book drives the listing and the tally is only looked up.
    for (const auto& item : pwalletMain->mapAddressBook) {
        const CDastrelAddress address(item.first);
        const std::string& strAccount = item.second;
        const auto it = mapTally.find(address);
        // Skipped before the account branch too, so an account whose addresses received nothing is
        // missing altogether unless empty ones are wanted.
        if (it == mapTally.end() && !fIncludeEmpty) continue;
        const int64_t nAmount = it != mapTally.end() ? it->second.nAmount : 0;
        // INT_MAX leaves the minimum of an account unchanged, so an unpaid address does not pull
        // its confirmations down to 0.
        const int nConf = it != mapTally.end() ? it->second.nConf : INT_MAX;

        // Addresses sharing a label are merged: 5 at depth 10 and 7 at depth 2 become 12 with 2
        // confirmations. Output has to wait until the whole book has been seen.
        if (fByAccounts) {
            CReceivedTally& tally = mapAccountTally[strAccount];
            tally.nAmount += nAmount;
            tally.nConf = std::min(tally.nConf, nConf);
            continue;
        }
        JSONArray txids;
        if (it != mapTally.end())
            for (const uint256& hash : it->second.txids)
                txids.push_back(hash.ToHex());
        JSONObject obj;
        obj.emplace_back("address", address.ToString());
        obj.emplace_back("account", strAccount);
        obj.emplace_back("amount", AmountToJSONValue(nAmount));
        obj.emplace_back("confirmations", ReportedConfirmations(nConf));
        obj.emplace_back("txids", std::move(txids));
        ret.push_back(std::move(obj));
    }

    // Empty in by-address mode, so the loop then adds nothing. By account, it is the sole source
    // of ret, and the map puts the names in sorted order.
    for (const auto& item : mapAccountTally) {
        JSONObject obj;
        obj.emplace_back("account", item.first);
        obj.emplace_back("amount", AmountToJSONValue(item.second.nAmount));
        obj.emplace_back("confirmations", ReportedConfirmations(item.second.nConf));
        ret.push_back(std::move(obj));
    }
    return ret;
}

JSONValue ListReceivedByAddressCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() > 2)
        throw std::runtime_error(
            "listreceivedbyaddress [minconf=1] [includeempty=false]\n"
            "[minconf] is the minimum number of confirmations before payments are included.\n"
            "[includeempty] whether to include addresses that haven't received any payments.\n"
            "Returns an array of objects containing:\n"
            "  \"address\" : receiving address\n"
            "  \"account\" : the account of the receiving address\n"
            "  \"amount\" : total amount received by the address\n"
            "  \"confirmations\" : number of confirmations of the most recent transaction included\n"
            "  \"txids\" : list of transactions with outputs to the address\n");
    return WriteReceivedList(params, false);
}

JSONValue ListReceivedByAccountCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() > 2)
        throw std::runtime_error(
            "listreceivedbyaccount [minconf=1] [includeempty=false]\n"
            "[minconf] is the minimum number of confirmations before payments are included.\n"
            "[includeempty] whether to include accounts that haven't received any payments.\n"
            "Returns an array of objects containing:\n"
            "  \"account\" : the account of the receiving addresses\n"
            "  \"amount\" : total amount received by addresses with this account\n"
            "  \"confirmations\" : number of confirmations of the most recent transaction included");
    return WriteReceivedList(params, true);
}

// Balances are kept as integers throughout and turned into JSON amounts only at the end. An
// account can come out negative, since debits count at any depth while credits must reach
// nMinDepth.
JSONValue ListAccountsCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() > 1)
        throw std::runtime_error(
            "listaccounts [minconf=1]\nReturns Object that has account names as keys, account balances as "
            "values.");
    const int nMinDepth = !params.empty() ? params[0].GetInt() : 1;
    CWallet& wallet = *pwalletMain;

    std::map<std::string, int64_t> mapAccountBalances;
    // Gives accounts that own an address a zero entry, so they are listed even without
    // transactions. This must run before the sums below, because the assignment would wipe them.
    for (const auto& item : wallet.mapAddressBook)
        if (IsMine(wallet, item.first)) mapAccountBalances[item.second] = 0;

    for (const auto& item : wallet.mapWallet) {
        const CWalletTx& wtx = item.second;
        std::list<std::pair<CDestination, int64_t>> listReceived, listSent;
        int64_t nFee = 0;
        std::string strSentAccount;
        wtx.GetAmounts(listReceived, listSent, nFee, strSentAccount);
        // Creates the account if it is new, even when the transaction debits nothing. The
        // reference stays valid while the received loop adds more accounts, because inserting into
        // a std::map does not move its elements.
        int64_t& nSentBalance = mapAccountBalances[strSentAccount];
        nSentBalance -= nFee;
        for (const auto& sent : listSent)
            nSentBalance -= sent.second;
        // Placed after the debits on purpose: with a minimum of 6, a payment of 10 with a fee of 1
        // lowers the account by 11 at depth 1 already, while a receipt at that depth is not yet
        // added.
        if (wtx.GetChainDepth() < nMinDepth) continue;
        for (const auto& received : listReceived) {
            // Received outputs are credited to the label of their address, which may differ from
            // the sending account; unlabelled ones go to "".
            const auto mi = wallet.mapAddressBook.find(received.first);
            mapAccountBalances[mi != wallet.mapAddressBook.end() ? mi->second : std::string()] +=
                received.second;
        }
    }

    std::list<CAccountEntry> acentries;
    CWalletDB walletdb(wallet.strWalletFile);
    // The "*" asks for the entries of all accounts, which live in the wallet's file and not in
    // mapWallet. Their amounts are signed, so adding them covers both directions.
    walletdb.ListAccountCreditDebit("*", acentries);
    for (const CAccountEntry& entry : acentries)
        mapAccountBalances[entry.strAccount] += entry.nAmount;

    JSONObject ret;
    for (const auto& item : mapAccountBalances)
        ret.emplace_back(item.first, AmountToJSONValue(item.second));
    return ret;
}

// The result is nested three deep: a list of groups, each a list of addresses, each an array of
// address, amount and possibly a label.
JSONValue ListAddressGroupingsCommand(const JSONArray&, bool fWantHelp) {
    if (fWantHelp)
        throw std::runtime_error(
            "listaddressgroupings\nLists groups of addresses which have had their common ownership\nmade "
            "public by common use as inputs or as the resulting change\nin past transactions");
    CWallet& wallet = *pwalletMain;
    // Fetched once before the loops, so each address costs a map lookup and not another pass over
    // the wallet.
    const std::map<CDestination, int64_t> balances = wallet.GetAddressBalances();
    JSONArray ret;
    for (const std::set<CDestination>& grouping : wallet.GetAddressGroupings()) {
        JSONArray group;
        for (const CDestination& dest : grouping) {
            JSONArray addressInfo;
            addressInfo.push_back(CDastrelAddress(dest).ToString());
            const auto itBalance = balances.find(dest);
            // An address missing from the balances is still part of its group and is shown with 0.
            addressInfo.push_back(AmountToJSONValue(itBalance != balances.end() ? itBalance->second : 0));
            {
                // Covers just the address book lookup. The command dispatcher holds this lock
                // already, so taking it here depends on the lock being recursive.
                LOCK(wallet.cs_wallet);
                const auto mi = wallet.mapAddressBook.find(dest);
                // The label is left out when there is none, so readers must expect arrays of two
                // or three elements.
                if (mi != wallet.mapAddressBook.end()) addressInfo.push_back(mi->second);
            }
            group.push_back(std::move(addressInfo));
        }
        ret.push_back(std::move(group));
    }
    return ret;
}
