// The wallet summarised by address and by account: "listreceivedbyaddress",
// "listreceivedbyaccount", "listaccounts" and "listaddressgroupings".
#pragma once

#include "rpc/json/value.h"

// Either received listing over the address book's entries: by address, or
// merged per label with fByAccounts.
JSONArray WriteReceivedList(const JSONArray& params, bool fByAccounts);

JSONValue ListReceivedByAddressCommand(const JSONArray& params, bool fWantHelp);
JSONValue ListReceivedByAccountCommand(const JSONArray& params, bool fWantHelp);
JSONValue ListAccountsCommand(const JSONArray& params, bool fWantHelp);
JSONValue ListAddressGroupingsCommand(const JSONArray& params, bool fWantHelp);
