/*
 * Marks wallet outputs as unspendable or spendable again, and reports the marked ones as JSON
 * objects of "txid" and "vout". Both handlers work straight on the open wallet and take no lock
 * themselves: their rows in the command table ask for a wallet and are not thread-safe, so the
 * dispatcher has checked the wallet and holds cs_main and cs_wallet. The pairs that the listing
 * returns have the shape that the locking command accepts, so its output can be passed back to
 * unlock the same outputs.
 */
#include "rpc/coinlock.h"

#include "rpc/params.h"
#include "rpc/protocol.h"

#include "core/util/encoding.h"
#include "wallet/wallet.h"

#include <stdexcept>
#include <vector>

JSONValue LockUnspentCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "lockunspent unlock? [array-of-Objects]\nUpdates list of temporarily unspendable outputs.");
    // The type list has to match the count of parameters, so the one-parameter form is checked
    // against a shorter list.
    if (params.size() == 1)
        CheckArrayParamTypes(params, {JSON_BOOL});
    else
        CheckArrayParamTypes(params, {JSON_BOOL, JSON_ARRAY});

    CWallet& wallet = *pwalletMain;
    const bool fUnlock = params[0].GetBool();
    // Without a list, true releases every lock, while false changes nothing and still answers
    // true.
    if (params.size() == 1) {
        if (fUnlock) wallet.UnlockAllCoins();
        return true;
    }

    // Element by element: one that fails leaves those before it applied.
    for (const JSONValue& output : params[1].GetArray()) {
        if (output.type() != JSON_OBJ)
            throw MakeRPCError(RPC_ERR_INVALID_PARAMETER, "Invalid parameter, expected object");
        const JSONObject& obj = output.GetObj();
        CheckObjectParamTypes(obj, {{"txid", JSON_STR}, {"vout", JSON_INT}});
        // The reference points into the parameters, which outlive the loop, so no copy of the text
        // is needed.
        const std::string& strTxid = obj["txid"].GetStr();
        if (!IsHexString(strTxid))
            throw MakeRPCError(RPC_ERR_INVALID_PARAMETER, "Invalid parameter, expected hex txid");
        const int nOutput = obj["vout"].GetInt();
        // Zero passes, being the first output of a transaction; the check also keeps the cast to
        // unsigned below from turning -1 into 4294967295.
        if (nOutput < 0)
            throw MakeRPCError(RPC_ERR_INVALID_PARAMETER, "Invalid parameter, vout must be positive");
        uint256 hash;
        hash.FromHex(strTxid);
        const COutPoint outpt(hash, static_cast<unsigned int>(nOutput));
        if (fUnlock)
            wallet.UnlockCoin(outpt);
        else
            wallet.LockCoin(outpt);
    }
    return true;
}

JSONValue ListLockUnspentCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || !params.empty())
        throw std::runtime_error("listlockunspent\nReturns list of temporarily unspendable outputs.");
    std::vector<COutPoint> vOutpts;
    pwalletMain->ListLockedCoins(vOutpts);
    JSONArray ret;
    for (const COutPoint& outpt : vOutpts) {
        JSONObject obj;
        obj.emplace_back("txid", outpt.hash.ToHex());
        // The index is unsigned, so it is widened to 64 bits to stay positive above 2147483647.
        obj.emplace_back("vout", static_cast<int64_t>(outpt.n));
        ret.push_back(std::move(obj));
    }
    return ret;
}
