/*
 * Turns RPC parameters into payments, or into transfers between the wallet's accounts. The payment
 * commands parse their parameters, then require an unlocked wallet, and those that name an account
 * compare its balance with the amount before a transaction is built through pwalletMain. The
 * CWalletTx filled along the way carries the comments and the source account into the payment, and
 * its hash is the result. A move creates no transaction: it writes two accounting entries through
 * one database handle. Wrong usage throws std::runtime_error with the help text, other failures an
 * RPC error with a code.
 */
#include "rpc/walletsend.h"

#include "rpc/params.h"
#include "rpc/protocol.h"
#include "rpc/wallethelpers.h"

#include "core/base58.h"
#include "core/script/standard.h"
#include "core/util/time.h"
#include "wallet/coinselect.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// A comment parameter that is present, not null and not empty goes into the
// transaction's values under strKey.
void SetCommentValue(CWalletTx& wtx, const JSONArray& params, size_t nPos, const char* pszKey) {
    // The size test must come first, because params[nPos] may not be read for a position the
    // caller left off. Passing null skips a place: sendtoaddress with a null comment and "bob" as
    // comment-to stores only "to".
    if (params.size() > nPos && !params[nPos].IsNull() && !params[nPos].GetStr().empty())
        wtx.mapValue[pszKey] = params[nPos].GetStr();
}

// Pays one address from the whole wallet; the wallet's own text is -4.
std::string SendToDestination(const CDastrelAddress& address, int64_t nAmount, CWalletTx& wtx) {
    // An empty text means success, so the hash is read from wtx only once the payment has gone
    // through.
    const std::string strError = pwalletMain->SendMoneyToDestination(address.Get(), nAmount, wtx);
    if (!strError.empty()) throw MakeRPCError(RPC_ERR_WALLET, strError);
    return wtx.GetHash().ToHex();
}

// An amount equal to the balance passes: with 500000000 in the account, 500000000 is accepted and
// 500000001 refused. The fee is not part of the comparison. nMinDepth is handed on to the balance
// computation.
void RequireAccountFunds(const std::string& strAccount, int nMinDepth, int64_t nAmount) {
    if (nAmount > ComputeAccountBalance(strAccount, nMinDepth))
        throw MakeRPCError(RPC_ERR_INSUFFICIENT_FUNDS, "Account has insufficient funds");
}

} // namespace

// Names no account, so strFromAccount is left alone and no account balance is compared; the whole
// wallet is what the payment can draw on.
JSONValue SendToAddressCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() < 2 || params.size() > 4)
        throw std::runtime_error("sendtoaddress <quorvelleaddress> <amount> [comment] [comment-to]\n<amount> "
                                 "is a real and is rounded to the nearest 0.00000001" +
                                 PassphraseHelpSuffix());
    const CDastrelAddress address = AddressFromParam(params[0]);
    const int64_t nAmount = AmountFromJSONValue(params[1]);
    CWalletTx wtx;
    SetCommentValue(wtx, params, 2, "comment");
    SetCommentValue(wtx, params, 3, "to");
    // Comes after the parsing, so a malformed address or amount is reported as such even while the
    // wallet is locked.
    RequireUnlockedWallet();
    return SendToDestination(address, nAmount, wtx);
}

// The account serves as a label and a spending limit and does not choose the coins: the payment
// takes the same path as sendtoaddress.
JSONValue SendFromCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() < 3 || params.size() > 6)
        throw std::runtime_error("sendfrom <fromaccount> <toquorvelleaddress> <amount> [minconf=1] [comment] "
                                 "[comment-to]\n<amount> is a real and is rounded to the nearest 0.00000001" +
                                 PassphraseHelpSuffix());
    const std::string strAccount = AccountFromParam(params[0]);
    const CDastrelAddress address = AddressFromParam(params[1]);
    const int64_t nAmount = AmountFromJSONValue(params[2]);
    const int nMinDepth = params.size() > 3 ? params[3].GetInt() : 1;
    CWalletTx wtx;
    // Set before the payment is made, so that the transaction already names its account when the
    // wallet receives it.
    wtx.strFromAccount = strAccount;
    SetCommentValue(wtx, params, 4, "comment");
    SetCommentValue(wtx, params, 5, "to");
    RequireUnlockedWallet();
    RequireAccountFunds(strAccount, nMinDepth, nAmount);
    return SendToDestination(address, nAmount, wtx);
}

// Pays all the addresses with one transaction. The whole list is checked before the wallet is
// asked for anything, so one bad member stops the command with nothing paid.
JSONValue SendManyCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() < 2 || params.size() > 4)
        throw std::runtime_error("sendmany <fromaccount> {address:amount,...} [minconf=1] [comment]\namounts "
                                 "are double-precision floating point numbers" +
                                 PassphraseHelpSuffix());
    const std::string strAccount = AccountFromParam(params[0]);
    const JSONObject& sendTo = params[1].GetObj();
    const int nMinDepth = params.size() > 2 ? params[2].GetInt() : 1;
    CWalletTx wtx;
    wtx.strFromAccount = strAccount;
    SetCommentValue(wtx, params, 3, "comment");

    // Our JSON objects keep repeated names, so a repeated address is seen here.
    std::set<CDastrelAddress> setAddress;
    // One output per member, in the order the caller gave them.
    std::vector<std::pair<CScript, int64_t>> vecSend;
    int64_t nTotalAmount = 0;
    for (const JSONPair& member : sendTo) {
        const CDastrelAddress address(member.first);
        if (!address.IsValid())
            throw MakeRPCError(RPC_ERR_INVALID_ADDRESS_OR_KEY, "Invalid Quorvelle address: " + member.first);
        // insert reports false in second when the address is already in the set. Without this test
        // a repeated address would get two outputs.
        if (!setAddress.insert(address).second)
            throw MakeRPCError(RPC_ERR_INVALID_PARAMETER,
                               "Invalid parameter, duplicated address: " + member.first);
        const int64_t nAmount = AmountFromJSONValue(member.second);
        // Guards the sum as well as the single amount. For 1.5 and 2 coins the total goes from 0
        // to 150000000 and then 350000000, and that last figure is what the account must cover.
        if (!AddInMoneyRange(nTotalAmount, nAmount)) throw MakeRPCError(RPC_ERR_TYPE, "Invalid amount");
        vecSend.emplace_back(GetScriptForDestination(address.Get()), nAmount);
    }

    RequireUnlockedWallet();
    RequireAccountFunds(strAccount, nMinDepth, nTotalAmount);

    // An unkept change key goes back to the pool when the reservation ends.
    CReserveKey keyChange(*pwalletMain);
    int64_t nFeeRequired = 0;
    std::string strFailReason;
    // Every failure to create the transaction is sent under this one code; strFailReason carries
    // the detail.
    if (!pwalletMain->CreateTransaction(vecSend, wtx, keyChange, nFeeRequired, strFailReason))
        throw MakeRPCError(RPC_ERR_INSUFFICIENT_FUNDS, strFailReason);
    // Must get the same wtx and keyChange that the creation worked on, since the change key is
    // still only reserved at this point.
    if (!pwalletMain->CommitTransaction(wtx, keyChange))
        throw MakeRPCError(RPC_ERR_WALLET, "Transaction commit failed");
    return wtx.GetHash().ToHex();
}

// Moving 2 coins from "a" to "b" writes -200000000 for "a" and 200000000 for "b", so the accounts'
// sum stays the same. The source may go below zero. Nothing is signed, so a locked wallet will do.
JSONValue MoveCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() < 3 || params.size() > 5)
        throw std::runtime_error(
            "move <fromaccount> <toaccount> <amount> [minconf=1] [comment]\nMove from one "
            "account in your wallet to another.");
    const std::string strFrom = AccountFromParam(params[0]);
    const std::string strTo = AccountFromParam(params[1]);
    const int64_t nAmount = AmountFromJSONValue(params[2]);
    // Accepted for symmetry with the send commands; a move checks no balance.
    if (params.size() > 3) static_cast<void>(params[3].GetInt());
    const std::string strComment = params.size() > 4 ? params[4].GetStr() : std::string();

    CWallet& wallet = *pwalletMain;
    // Both entries and the order counter go in one database transaction: a
    // handle closed with it still open aborts it, so a failure leaves none.
    CWalletDB walletdb(wallet.strWalletFile);
    if (!walletdb.TxnBegin()) throw MakeRPCError(RPC_ERR_DATABASE, "database error");

    // Taken once, so both entries carry the same time.
    const int64_t nNow = GetNetworkAdjustedTime();
    auto WriteEntry = [&](const std::string& strAccount, int64_t nEntryAmount, const std::string& strOther) {
        CAccountEntry entry;
        entry.strAccount = strAccount;
        entry.nAmount = nEntryAmount;
        entry.nTime = nNow;
        entry.strOtherAccount = strOther;
        entry.strComment = strComment;
        // Called once per entry, so each gets a position of its own, the source's first.
        entry.nOrderPos = wallet.IncOrderPosNext(&walletdb);
        if (!walletdb.WriteAccountingEntry(entry)) throw MakeRPCError(RPC_ERR_DATABASE, "database error");
    };
    WriteEntry(strFrom, -nAmount, strTo);
    WriteEntry(strTo, nAmount, strFrom);
    if (!walletdb.TxnCommit()) throw MakeRPCError(RPC_ERR_DATABASE, "database error");
    return true;
}
