/*
 * Turns scripts and transactions into JSON members appended to the caller's object, in the order
 * they are written here. A transaction is described from its own data first, then its inputs and
 * outputs, with the output script writer called once per output. Block details come last and stop
 * early at the point where nothing more is known, so the members present tell how far the lookup
 * got.
 */
#include "rpc/txjson.h"

#include "chain/storage/blockindex.h"
#include "core/base58.h"
#include "core/primitives/transaction.h"
#include "core/script/standard.h"
#include "core/uint256.h"
#include "core/util/encoding.h"
#include "rpc/params.h"

#include <vector>

namespace {

JSONObject ScriptSigJSON(const CScript& scriptSig) {
    return JSONObject{{"asm", scriptSig.ToString()}, {"hex", HexEncode(scriptSig.begin(), scriptSig.end())}};
}

JSONObject InputJSON(const CTxIn& txin, bool fCoinBase) {
    // A coinbase input spends no earlier output, so its prevout has no meaning. The script bytes
    // are shown as raw hex under another name, without "txid", "vout" or "asm".
    if (fCoinBase)
        return JSONObject{{"coinbase", HexEncode(txin.scriptSig.begin(), txin.scriptSig.end())},
                          {"sequence", txin.nSequence}};
    return JSONObject{{"txid", txin.prevout.hash.ToHex()},
                      {"vout", txin.prevout.n},
                      {"scriptSig", ScriptSigJSON(txin.scriptSig)},
                      {"sequence", txin.nSequence}};
}

} // namespace

void WriteOutputScriptJSON(const CScript& scriptPubKey, JSONObject& out) {
    out.emplace_back("asm", scriptPubKey.ToString());
    out.emplace_back("hex", HexEncode(scriptPubKey.begin(), scriptPubKey.end()));

    TxOutputType type;
    std::vector<CDestination> vDestinations;
    int nRequired = 0;
    // On failure the type is named by the constant instead of the local variable, which has no
    // initial value. "asm" and "hex" are already written by then, so even an unrecognised script
    // can be inspected.
    if (!DestinationsFromScript(scriptPubKey, type, vDestinations, nRequired)) {
        out.emplace_back("type", GetOutputTypeName(TX_NONSTANDARD));
        return;
    }
    out.emplace_back("reqSigs", nRequired);
    out.emplace_back("type", GetOutputTypeName(type));
    JSONArray addresses;
    // One address is written per destination, so a script that names several keys lists them all,
    // while "reqSigs" tells how many must sign.
    addresses.reserve(vDestinations.size());
    for (const CDestination& dest : vDestinations)
        addresses.emplace_back(CDastrelAddress(dest).ToString());
    out.emplace_back("addresses", std::move(addresses));
}

void WriteTransactionJSON(const CTransaction& tx, const uint256& hashBlock, JSONObject& out) {
    out.emplace_back("txid", tx.GetHash().ToHex());
    out.emplace_back("version", tx.nVersion);
    out.emplace_back("locktime", tx.nLockTime);
    out.emplace_back("time", tx.nTime);

    // Asked once for the whole transaction, because being a coinbase is a property of the
    // transaction and not of a single input.
    const bool fCoinBase = tx.IsCoinBaseTx();
    JSONArray vin;
    vin.reserve(tx.vin.size());
    for (const CTxIn& txin : tx.vin)
        vin.emplace_back(InputJSON(txin, fCoinBase));
    out.emplace_back("vin", std::move(vin));

    JSONArray vout;
    vout.reserve(tx.vout.size());
    for (size_t i = 0; i < tx.vout.size(); i++) {
        // A fresh object for each output: the script writer only appends, and the finished object
        // is moved into the output's entry below.
        JSONObject scriptPubKey;
        WriteOutputScriptJSON(tx.vout[i].scriptPubKey, scriptPubKey);
        vout.emplace_back(JSONObject{{"value", AmountToJSONValue(tx.vout[i].nValue)},
                                     {"n", static_cast<int64_t>(i)},
                                     {"scriptPubKey", std::move(scriptPubKey)}});
    }
    out.emplace_back("vout", std::move(vout));

    // A zero hash means the caller has no block to name, so the description ends with the outputs.
    if (hashBlock.IsNull()) return;
    out.emplace_back("blockhash", hashBlock.ToHex());
    const auto mi = mapBlockIndex.find(hashBlock);
    // "blockhash" is already written, so a block the index does not know still shows its hash but
    // no confirmations.
    if (mi == mapBlockIndex.end() || mi->second == nullptr) return;
    const CBlockIndexNode& entry = *mi->second;
    if (!entry.IsInMainChain()) {
        out.emplace_back("confirmations", 0);
        return;
    }
    // The block itself counts as one confirmation: with the best height at 100, a block at height
    // 98 gives 100 - 98 + 1 = 3, and the tip gives 1.
    out.emplace_back("confirmations", nBestHeight - entry.nHeight + 1);
    // The block's time follows the transaction's own under the same name.
    out.emplace_back("time", entry.GetBlockTime());
    out.emplace_back("blocktime", entry.GetBlockTime());
}
