// The address and account commands: "getnewaddress", "getaccountaddress",
// "setaccount", "getaccount", "getaddressesbyaccount" and "validateaddress".
// An account is an address-book label; its current receiving key is kept in
// the wallet's "acc" record.
#pragma once

#include "rpc/json/value.h"

JSONValue GetNewAddressCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetAccountAddressCommand(const JSONArray& params, bool fWantHelp);
JSONValue SetAccountCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetAccountCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetAddressesByAccountCommand(const JSONArray& params, bool fWantHelp);
// Needs no wallet: without one every address is foreign.
JSONValue ValidateAddressCommand(const JSONArray& params, bool fWantHelp);
