// The wallet's history as JSON: the fields of a wallet transaction, its list
// entries ("send", "receive", "generate", "immature", "orphan", "stake"), an
// accounting entry as a "move", and the commands built on them:
// "listtransactions", "listsinceblock" and "gettransaction".
//
// Callers hold cs_main, then cs_wallet.
#pragma once

#include "rpc/json/value.h"

#include "core/destination.h"

#include <string>

class CAccountEntry;
class CWalletTx;

// Appends "confirmations", "generated" (generated coins only), "blockhash",
// "blockindex", "blocktime" (confirmed only), "txid", "normtxid", "time",
// "timereceived" and the transaction's string values in key order.
void WriteWalletTxJSON(const CWalletTx& wtx, JSONObject& entry);
// Appends "address" for a key or script destination; nothing otherwise.
void WriteAddressField(JSONObject& entry, const CDestination& dest);
// Appends the transaction's entries for strAccount ("*": every account):
// its sent entries (never for a coinstake), then, at nMinDepth or deeper, its
// received ones; a coinstake gives at most one, carrying its gain. fLong adds
// the wallet-transaction fields to each entry.
void WriteTxListEntries(const CWalletTx& wtx, const std::string& strAccount, int nMinDepth, bool fLong,
                        JSONArray& ret);
// Appends the entry as a "move" when strAccount is "*" or its account.
void WriteAccountEntryJSON(const CAccountEntry& acentry, const std::string& strAccount, JSONArray& ret);

JSONValue ListTransactionsCommand(const JSONArray& params, bool fWantHelp);
JSONValue ListSinceBlockCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetTransactionCommand(const JSONArray& params, bool fWantHelp);
