// The block-chain commands ("getblockcount", "getbestblockhash",
// "getdifficulty", "getblockhash", "getblock", "verifychain",
// "getrawmempool", "gettxoutsetinfo", "gettxout", "getcheckpoint") and the
// wallet fee setting "settxfee", with the block computations other commands
// and the GUI share: the difficulty of a block, the network's stake weight
// and the JSON description of a block.
//
// The computations take no lock; callers hold cs_main.
#pragma once

#include "rpc/json/value.h"

class CBlock;
class CBlockIndexNode;

// How many times harder the entry's target is than the compact 0x1d00ffff;
// the tip's without an entry, 1.0 without a tip either. Computed in long
// double.
double GetBlockDifficulty(const CBlockIndexNode* pindex = nullptr);

// The estimated stake weight of the whole network: the tip's difficulty times
// 2^32 / 60 when the tip is a proof-of-stake block above the last
// proof-of-work height, else 0.
double GetNetworkStakeWeight();

// The verbose "getblock" object of block, whose index entry is pindex.
JSONObject WriteBlockJSON(const CBlock& block, const CBlockIndexNode* pindex);

JSONValue GetBlockCountCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetBestBlockHashCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetDifficultyCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetBlockHashCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetBlockCommand(const JSONArray& params, bool fWantHelp);
JSONValue VerifyChainCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetRawMempoolCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetTxOutSetInfoCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetTxOutCommand(const JSONArray& params, bool fWantHelp);
// Thread-safe: takes the checkpoint lock, then cs_main, one after the other.
JSONValue GetCheckpointCommand(const JSONArray& params, bool fWantHelp);
JSONValue SetTxFeeCommand(const JSONArray& params, bool fWantHelp);
