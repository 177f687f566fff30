// Key export and import: "dumpprivkey" reveals the private key of a wallet
// address as a secret text, "importprivkey" adds one to the wallet and by
// default rescans the chain for it. Both need a fully unlocked wallet.
#pragma once

#include "rpc/json/value.h"

JSONValue DumpPrivKeyCommand(const JSONArray& params, bool fWantHelp);
JSONValue ImportPrivKeyCommand(const JSONArray& params, bool fWantHelp);
