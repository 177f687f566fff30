// The staker's settings and report: "reservebalance" (held back from
// staking), "setmininput" (the smallest output spent or staked) and
// "getinterest" (what mature coinstakes earned within a time window).
#pragma once

#include "rpc/json/value.h"

JSONValue ReserveBalanceCommand(const JSONArray& params, bool fWantHelp);
JSONValue SetMinInputCommand(const JSONArray& params, bool fWantHelp);
JSONValue GetInterestCommand(const JSONArray& params, bool fWantHelp);
