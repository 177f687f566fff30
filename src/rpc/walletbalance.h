// The read-only amount commands: "getbalance", "getunconfirmedbalance",
// "getreceivedbyaddress" and "getreceivedbyaccount".
#pragma once

#include "rpc/json/value.h"

#include "core/destination.h"

#include <set>
#include <string>

// Adds every address-book destination labelled exactly strAccount.
void CollectAccountDestinations(const std::string& strAccount, std::set<CDestination>& setAddress);

JSONValue GetBalanceCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetUnconfirmedBalanceCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetReceivedByAddressCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetReceivedByAccountCommand(const JSONArray& params, bool fWantHelp);
