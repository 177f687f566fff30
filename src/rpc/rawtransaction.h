// The raw-transaction commands: fetch a transaction as hex
// ("getrawtransaction"), build an unsigned one ("createrawtransaction"),
// decode one ("decoderawtransaction"), submit one ("sendrawtransaction"),
// its id without signatures ("getnormalizedtxid"), and sign and merge copies
// of one ("signrawtransaction"), and list the wallet's unspent outputs
// ("listunspent"); with the strict hex and hash parsers the
// commands share.
//
// All but "getnormalizedtxid" run under cs_main (and cs_wallet with a
// wallet), taken by the dispatcher.
#pragma once

#include "rpc/json/value.h"

#include "core/uint256.h"

#include <string>
#include <string_view>
#include <vector>

class CTransaction;

// The hash of a string parameter. The text must be non-empty, of even length
// and hex digits only, else RPC_ERR_INVALID_PARAMETER "<name> must be
// hexadecimal string (not '<text>')"; a value of another type counts as the
// empty text.
uint256 ParseHashValue(const JSONValue& value, std::string_view strName);
// The same for the member strKey of obj, named by the key; a missing member
// counts as the empty text.
uint256 ParseHashField(const JSONObject& obj, const std::string& strKey);
// The same check, then the bytes of the text.
std::vector<unsigned char> ParseHexValue(const JSONValue& value, std::string_view strName);
std::vector<unsigned char> ParseHexField(const JSONObject& obj, const std::string& strKey);

// One transaction read from the front of the bytes (what follows is
// ignored); RPC_ERR_DESERIALIZATION "TX decode failed" when they hold none.
CTransaction DecodeTransactionBytes(const std::vector<unsigned char>& vch);
// The network form of the transaction as lower-case hex.
std::string EncodeTransactionHex(const CTransaction& tx);

JSONValue GetRawTransactionCommand(const JSONArray& params, bool fWantHelp);
JSONValue CreateRawTransactionCommand(const JSONArray& params, bool fWantHelp);
JSONValue DecodeRawTransactionCommand(const JSONArray& params, bool fWantHelp);
JSONValue SendRawTransactionCommand(const JSONArray& params, bool fWantHelp);
// Thread-safe: touches no shared state.
JSONValue GetNormalizedTxIdCommand(const JSONArray& params, bool fWantHelp);
JSONValue SignRawTransactionCommand(const JSONArray& params, bool fWantHelp);
// The wallet's spendable outputs between two depths, optionally only those
// paying one of the given addresses.
JSONValue ListUnspentCommand(const JSONArray& params, bool fWantHelp);
