// The JSON descriptions of chain data that the block-chain and raw-transaction
// commands share: an output script, and a whole transaction with its inputs,
// its outputs and, when the caller names its block, the block's place in the
// chain.
//
// Both append their members to an object the caller owns; neither fails. The
// transaction builder reads the block index, so callers hold cs_main.
#pragma once

#include "rpc/json/value.h"

class CScript;
class CTransaction;
class uint256;

// "asm", "hex", then for a standard script "reqSigs", "type" and
// "addresses", else "type": "nonstandard" alone.
void WriteOutputScriptJSON(const CScript& scriptPubKey, JSONObject& out);

// "txid", "version", "locktime", "time", "vin", "vout"; with a non-zero
// hashBlock also "blockhash" and, when the index knows the block,
// "confirmations" (0 off the main chain) and on the main chain the block's
// "time" (a second member of that name) and "blocktime".
void WriteTransactionJSON(const CTransaction& tx, const uint256& hashBlock, JSONObject& out);
