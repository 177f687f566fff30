// Locking outputs against coin selection: "lockunspent" and
// "listlockunspent". The locks live in the wallet's memory only.
#pragma once

#include "rpc/json/value.h"

JSONValue LockUnspentCommand(const JSONArray& params, bool fWantHelp);
JSONValue ListLockUnspentCommand(const JSONArray& params, bool fWantHelp);
