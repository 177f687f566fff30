// Message signing: "signmessage" signs a text with an address's key as a
// 65-byte recoverable signature in Base64; "verifymessage" recovers the
// public key from such a signature and compares it with the address.
#pragma once

#include "rpc/json/value.h"

JSONValue SignMessageCommand(const JSONArray& params, bool fWantHelp);
// Needs no wallet.
JSONValue VerifyMessageCommand(const JSONArray& params, bool fWantHelp);
