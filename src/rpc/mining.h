// The block-production commands: the staking and mining switch and reports
// ("getgenerate", "setgenerate", "gethashespersec", "getnetworkhashps",
// "getmininginfo", "getstakinginfo"), work for external proof-of-work miners
// ("getwork", "getworkex"), block templates and submission
// ("getblocktemplate", "submitblock"), and the wallet key that handed-out
// work pays to.
//
// The commands run under cs_main (and cs_wallet with a wallet), taken by the
// dispatcher, which also serializes the work caches.
#pragma once

#include "rpc/json/value.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CReserveKey;

// The key the blocks of "getwork" and "getworkex" pay to; null without a
// wallet and after shutdown released it.
extern std::unique_ptr<CReserveKey> pMiningReserveKey;
// For pwalletMain, when there is one; start-up calls it before the RPC server
// starts.
void CreateMiningReserveKey();
// Gives a reserved key back to the pool and drops the reservation; shutdown
// calls it once the RPC server has stopped.
void ReleaseMiningReserveKey();

// The chain work of the window of blocks ending at height (the tip when the
// height is negative or not below the tip's) divided by 60 seconds a block;
// a window of 0 or less reaches back to the last multiple of 120. Zero at
// height 0 and above the last proof-of-work height.
JSONValue EstimateNetworkHashRate(int nBlocks, int nHeight);

// Hand-outs a work cache keeps per tip; the oldest go first.
static constexpr size_t MAX_WORK_HANDOUTS = 10000;

JSONValue GetGenerateCommand(const JSONArray& params, bool fWantHelp);
// The restart of the block producers waits until the dispatcher has released
// cs_main and cs_wallet, which the producer threads may be waiting for.
JSONValue SetGenerateCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetHashesPerSecCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetNetworkHashPsCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetMiningInfoCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetStakingInfoCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetWorkCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetWorkExCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetBlockTemplateCommand(const JSONArray& params, bool fWantHelp);
JSONValue SubmitBlockCommand(const JSONArray& params, bool fWantHelp);
