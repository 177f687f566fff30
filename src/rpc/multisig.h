// Multisignature addresses: "createmultisig" reports an m-of-n redeem script
// and its pay-to-script-hash address, "addmultisigaddress" also keeps the
// script in the wallet under an account.
#pragma once

#include "rpc/json/value.h"

#include "core/script/script.h"

// The redeem script of params[0] required signatures over the keys of the
// array params[1], each a wallet address (with a wallet) or a hex public key,
// in the order given. A bad count or key throws std::runtime_error naming it;
// more than 16 keys are refused before any key is looked at.
CScript BuildMultisigRedeemScript(const JSONArray& params);

// Thread-safe: runs without cs_main and cs_wallet; the key store locks itself.
JSONValue CreateMultisigCommand(const JSONArray& params, bool fWantHelp);
JSONValue AddMultisigAddressCommand(const JSONArray& params, bool fWantHelp);
