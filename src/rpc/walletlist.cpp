/*
 * Turns wallet transactions and accounting entries into JSON and serves three history commands
 * from them. WriteTxListEntries does the central work: it splits one transaction into sent and
 * received entries, filters them by account, and lets WriteWalletTxJSON add the transaction-wide
 * fields when asked. ListTransactionsCommand feeds it items from the newest backwards until a page
 * is full, ListSinceBlockCommand feeds it whatever lies above a reference block, and
 * GetTransactionCommand uses it for the details of a single transaction. They read pwalletMain and
 * the chain's globals in place, so the locks must stay held for the whole call.
 */
#include "rpc/walletlist.h"

#include "rpc/params.h"
#include "rpc/protocol.h"

#include "chain/storage/blockindex.h"
#include "core/base58.h"
#include "core/script/sighash.h"
#include "wallet/wallet.h"

#include <algorithm>
#include <list>
#include <stdexcept>
#include <utility>

// Appends to whatever entry already holds, so a caller decides which fields come first.
// GetChainDepth also fills pindex, which supplies the block time below.
void WriteWalletTxJSON(const CWalletTx& wtx, JSONObject& entry) {
    CBlockIndexNode* pindex = nullptr;
    const int nConfirmations = wtx.GetChainDepth(pindex);
    entry.emplace_back("confirmations", nConfirmations);
    if (wtx.IsCoinBaseTx() || wtx.IsCoinStakeTx()) entry.emplace_back("generated", true);
    if (nConfirmations > 0) {
        entry.emplace_back("blockhash", wtx.hashBlock.ToHex());
        entry.emplace_back("blockindex", wtx.nIndex);
        // pindex may still be null here, in which case the time is reported as 0 instead of being
        // read through the pointer.
        entry.emplace_back("blocktime", pindex != nullptr ? pindex->GetBlockTime() : int64_t(0));
    }
    entry.emplace_back("txid", wtx.GetHash().ToHex());
    // Independent of every input's signature script.
    entry.emplace_back("normtxid", SignatureHash(CScript(), wtx, 0, SIGHASH_ALL).ToHex());
    entry.emplace_back("time", wtx.GetTxTime());
    entry.emplace_back("timereceived", static_cast<int64_t>(wtx.nTimeReceived));
    for (const auto& item : wtx.mapValue)
        entry.emplace_back(item.first, item.second);
}

void WriteAddressField(JSONObject& entry, const CDestination& dest) {
    CDastrelAddress address;
    if (address.Set(dest)) entry.emplace_back("address", address.ToString());
}

namespace {

// The order of the tests matters: depth is checked before maturity, so a generated transaction at
// depth 0 is "orphan" even if it also has blocks left until mature. Only one that is both in the
// chain and mature gets "stake" or "generate".
const char* ReceivedCategory(const CWalletTx& wtx) {
    if (!wtx.IsCoinBaseTx() && !wtx.IsCoinStakeTx()) return "receive";
    if (wtx.GetChainDepth() <= 0) return "orphan";
    if (wtx.GetBlocksUntilMature() > 0) return "immature";
    if (wtx.IsCoinStakeTx()) return "stake";
    return "generate";
}

} // namespace

void WriteTxListEntries(const CWalletTx& wtx, const std::string& strAccount, int nMinDepth, bool fLong,
                        JSONArray& ret) {
    std::list<std::pair<CDestination, int64_t>> listReceived, listSent;
    int64_t nFee = 0;
    std::string strSentAccount;
    wtx.GetAmounts(listReceived, listSent, nFee, strSentAccount);

    const bool fAllAccounts = strAccount == "*";
    const bool fCoinStake = wtx.IsCoinStakeTx();

    // Sent entries are written before the depth test further down, so nMinDepth never hides a
    // spend. They belong to the one account GetAmounts names as the sender.
    if (!fCoinStake && (fAllAccounts || strAccount == strSentAccount)) {
        for (const auto& sent : listSent) {
            JSONObject entry;
            entry.emplace_back("account", strSentAccount);
            WriteAddressField(entry, sent.first);
            entry.emplace_back("category", "send");
            entry.emplace_back("amount", AmountToJSONValue(-sent.second));
            // This is the fee of the whole transaction, repeated on each sent entry. With two
            // outputs and a fee of 10, both entries show -10, so adding up the fees of the entries
            // would count it twice.
            entry.emplace_back("fee", AmountToJSONValue(-nFee));
            if (fLong) WriteWalletTxJSON(wtx, entry);
            ret.push_back(std::move(entry));
        }
    }

    // Limits received entries only. With the nMinDepth of 0 that the commands here pass, just a
    // negative depth is cut off, and unconfirmed payments still appear.
    if (listReceived.empty() || wtx.GetChainDepth() < nMinDepth) return;
    const char* const pszCategory = ReceivedCategory(wtx);
    for (const auto& received : listReceived) {
        const auto mi = wtx.pwallet->mapAddressBook.find(received.first);
        // Uses find, not operator[], so that listing never adds a label to the address book. A
        // destination without a label counts for the account "".
        const std::string strReceivedAccount =
            mi != wtx.pwallet->mapAddressBook.end() ? mi->second : std::string();
        if (!fAllAccounts && strAccount != strReceivedAccount) continue;
        JSONObject entry;
        entry.emplace_back("account", strReceivedAccount);
        WriteAddressField(entry, received.first);
        entry.emplace_back("category", pszCategory);
        // A coinstake's one entry carries its gain, the negated fee.
        entry.emplace_back("amount", AmountToJSONValue(fCoinStake ? -nFee : received.second));
        if (fLong) WriteWalletTxJSON(wtx, entry);
        ret.push_back(std::move(entry));
        // The gain belongs to the whole coinstake, so a second output would report it again. The
        // break comes after the account filter, so the entry written is the first output that
        // matches strAccount.
        if (fCoinStake) break;
    }
}

void WriteAccountEntryJSON(const CAccountEntry& acentry, const std::string& strAccount, JSONArray& ret) {
    if (strAccount != "*" && strAccount != acentry.strAccount) return;
    JSONObject entry;
    entry.emplace_back("account", acentry.strAccount);
    entry.emplace_back("category", "move");
    entry.emplace_back("time", acentry.nTime);
    entry.emplace_back("amount", AmountToJSONValue(acentry.nAmount));
    entry.emplace_back("otheraccount", acentry.strOtherAccount);
    entry.emplace_back("comment", acentry.strComment);
    ret.push_back(std::move(entry));
}

JSONValue ListTransactionsCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() > 3)
        throw std::runtime_error(
            "listtransactions [account] [count=10] [from=0]\nReturns up to [count] most recent transactions "
            "skipping the first [from] transactions for account [account].");
    const std::string strAccount = params.empty() ? std::string("*") : params[0].GetStr();
    const int nCount = params.size() > 1 ? params[1].GetInt() : 10;
    const int nFrom = params.size() > 2 ? params[2].GetInt() : 0;
    // Both values must be rejected while still signed: cast to size_t below, a negative one would
    // turn into a huge count.
    if (nCount < 0) throw MakeRPCError(RPC_ERR_INVALID_PARAMETER, "Negative count");
    if (nFrom < 0) throw MakeRPCError(RPC_ERR_INVALID_PARAMETER, "Negative from");

    std::list<CAccountEntry> acentries;
    // acentries has to stay in scope while txOrdered is read, as the items refer to accounting
    // entries by raw pointer.
    const TxItems txOrdered = pwalletMain->GetOrderedTxItems(acentries, strAccount);

    // Newest first, only as far as the page reaches.
    const size_t nWanted = static_cast<size_t>(nCount) + static_cast<size_t>(nFrom);
    JSONArray ret;
    // The limit counts entries, not transactions. One transaction can add several, so ret may end
    // up longer than nWanted and is cut to size afterwards.
    for (auto it = txOrdered.rbegin(); it != txOrdered.rend() && ret.size() < nWanted; ++it) {
        if (it->second.first != nullptr) WriteTxListEntries(*it->second.first, strAccount, 0, true, ret);
        if (it->second.second != nullptr) WriteAccountEntryJSON(*it->second.second, strAccount, ret);
    }

    // Both values are clamped to what was collected. With 7 entries, from 5 and count 10, nSkip is
    // 5 and nKeep is 2; a from beyond the end gives nSkip equal to the size, nKeep 0 and an empty
    // page.
    const size_t nSkip = std::min(static_cast<size_t>(nFrom), ret.size());
    const size_t nKeep = std::min(static_cast<size_t>(nCount), ret.size() - nSkip);
    JSONArray page(std::make_move_iterator(ret.begin() + nSkip),
                   std::make_move_iterator(ret.begin() + nSkip + nKeep));
    // Oldest first; one transaction's own entries come out reversed too.
    std::reverse(page.begin(), page.end());
    return page;
}

JSONValue ListSinceBlockCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp)
        throw std::runtime_error(
            "listsinceblock [blockhash] [target-confirmations]\nGet all transactions in blocks since block "
            "[blockhash], or all transactions if omitted");

    const CBlockIndexNode* pindexReference = nullptr;
    if (!params.empty()) {
        uint256 hashBlock;
        hashBlock.FromHex(params[0].GetStr());
        const auto mi = mapBlockIndex.find(hashBlock);
        // A block off the best chain is replaced by the point where its branch left that chain, so
        // transactions confirmed after the fork are listed. An unknown hash is no error: it counts
        // as the genesis block.
        pindexReference =
            mi != mapBlockIndex.end() ? CChainLocator(mi->second).FindForkIndex() : pindexGenesis;
    }
    const int nTargetConfirmations = params.size() > 1 ? params[1].GetInt() : 1;
    if (nTargetConfirmations < 1) throw MakeRPCError(RPC_ERR_INVALID_PARAMETER, "Invalid parameter");

    // A transaction in the reference block itself has exactly this depth, hence the strict
    // comparison below. With the best height at 100 and the reference at 90 the limit is 11: block
    // 91 has depth 10 and is listed, block 90 has depth 11 and is not. Unconfirmed ones at depth 0
    // are listed even when the reference is the tip.
    const int nDepthLimit = pindexReference != nullptr ? 1 + nBestHeight - pindexReference->nHeight : -1;
    JSONArray transactions;
    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& wtx = item.second;
        if (pindexReference == nullptr || wtx.GetChainDepth() < nDepthLimit)
            WriteTxListEntries(wtx, "*", 0, true, transactions);
    }

    uint256 hashLastBlock;
    if (nTargetConfirmations == 1) {
        hashLastBlock = hashBestChain;
    } else {
        // Height of the block that has exactly nTargetConfirmations: tip 100 and target 6 give 95.
        // Passing that block back later lists again what had fewer than 6 confirmations at this
        // call.
        const int nTargetHeight = pindexChainTip->nHeight + 1 - nTargetConfirmations;
        const CBlockIndexNode* pindex = pindexChainTip;
        // A target deeper than the chain makes nTargetHeight negative; the walk then runs past the
        // first block to null, and hashLastBlock is left unset.
        while (pindex != nullptr && pindex->nHeight > nTargetHeight)
            pindex = pindex->pprev;
        if (pindex != nullptr) hashLastBlock = pindex->GetBlockHash();
    }

    JSONObject ret;
    ret.emplace_back("transactions", std::move(transactions));
    ret.emplace_back("lastblock", hashLastBlock.ToHex());
    return ret;
}

JSONValue GetTransactionCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() != 1)
        throw std::runtime_error(
            "gettransaction <txid>\nGet detailed information about in-wallet transaction <txid>");
    uint256 hash;
    hash.FromHex(params[0].GetStr());
    const auto mi = pwalletMain->mapWallet.find(hash);
    if (mi == pwalletMain->mapWallet.end())
        throw MakeRPCError(RPC_ERR_INVALID_ADDRESS_OR_KEY, "Invalid or non-wallet transaction id");
    const CWalletTx& wtx = mi->second;

    const int64_t nCredit = wtx.GetCredit();
    const int64_t nDebit = wtx.GetDebit();
    // Zero or below for an ordinary spend, and taken out of the amount so that the two are
    // reported apart. Spending 100 with outputs of 99, of which 40 come back, gives a fee of -1
    // and an amount of 40 - 100 + 1 = -59. Without a debit the fee is 0 and the amount is the
    // plain credit.
    const int64_t nFee = nDebit > 0 ? wtx.GetValueOut() - nDebit : 0;
    JSONObject entry;
    entry.emplace_back("amount", AmountToJSONValue(nCredit - nDebit - nFee));
    if (nDebit > 0) entry.emplace_back("fee", AmountToJSONValue(nFee));
    WriteWalletTxJSON(wtx, entry);
    JSONArray details;
    // fLong is false because the transaction's own fields already stand once at the top level of
    // entry.
    WriteTxListEntries(wtx, "*", 0, false, details);
    entry.emplace_back("details", std::move(details));
    return entry;
}
