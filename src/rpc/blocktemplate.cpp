// "getblocktemplate" and "submitblock": block templates for miners that
// assemble their own blocks, and the blocks they send back.

#include "rpc/mining.h"

#include "rpc/miningchecks.h"
#include "rpc/params.h"
#include "rpc/protocol.h"
#include "rpc/rawtransaction.h"

#include "chain/blockprocess.h"
#include "chain/chaininit.h"
#include "chain/mining/blockcreate.h"
#include "chain/mining/miner.h"
#include "chain/params/blockkind.h"
#include "chain/pool/mempool.h"
#include "chain/rules/pow.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockindex.h"
#include "chain/syncstate.h"
#include "core/bignum.h"
#include "core/primitives/block.h"
#include "core/serialize.h"
#include "core/streams.h"
#include "core/util/encoding.h"
#include "core/util/time.h"

#include <exception>
#include <map>
#include <stdexcept>

// Throws the error for the first condition that fails and returns quietly when mining work may be
// handed out. The order decides which error a node sees when several apply: one without peers
// hears about the connection first, even if it is also still syncing.
void CheckMiningWorkAllowed() {
    if (GetConnectedPeerCount() == 0)
        throw MakeRPCError(RPC_ERR_NOT_CONNECTED, "Quorvelle is not connected!");
    if (IsInitialBlockSync())
        throw MakeRPCError(RPC_ERR_INITIAL_DOWNLOAD, "Quorvelle is downloading blocks...");
    // The block to be mined would sit at nBestHeight + 1. If the last proof-of-work height is
    // 1000, a tip at 999 still gets work for block 1000, and a tip at 1000 is refused.
    if (nBestHeight >= LastProofOfWorkHeight()) throw MakeRPCError(RPC_ERR_MISC, "No more PoW blocks");
}

// A null pindexPrev never matches, not even while there is no tip, which lets the template cache
// use null to mean that it holds nothing usable.
bool IsForTip(const CBlockIndexNode* pindexPrev, const uint256& hashPrev) {
    return pindexPrev != nullptr && pindexPrev == pindexChainTip && hashPrev == hashBestChain;
}

namespace {

// The "transactions" entries of a template: every transaction but the
// coinbase, with the positions of the block's transactions it spends.
JSONArray DescribeTemplateTransactions(const CNewBlockTemplate& blockTemplate) {
    const CBlock& block = blockTemplate.block;
    std::map<uint256, int64_t> mapTxIndex;
    JSONArray transactions;
    transactions.reserve(block.vtx.size());
    for (size_t i = 0; i < block.vtx.size(); i++) {
        const CTransaction& tx = block.vtx[i];
        const uint256 hashTx = tx.GetHash();
        // Entered before the coinbase is skipped, so the coinbase takes position 0 and the
        // reported transactions count from 1, the numbering BIP 22 uses. A transaction at position
        // 2 that spends the one at position 1 gets depends [1].
        mapTxIndex[hashTx] = static_cast<int64_t>(i);
        if (tx.IsCoinBaseTx()) continue;

        // Repeated spends of one parent list it each time.
        JSONArray depends;
        for (const CTxIn& txin : tx.vin) {
            const auto it = mapTxIndex.find(txin.prevout.hash);
            // Parents outside the block are not in the map and are left out. The map holds just
            // the transactions visited so far, so a parent is found when it stands before its
            // child.
            if (it != mapTxIndex.end()) depends.emplace_back(it->second);
        }
        // The fee and sigop lists are indexed by position in the block, coinbase included, so i is
        // used without an offset.
        transactions.emplace_back(JSONObject{{"data", EncodeTransactionHex(tx)},
                                             {"hash", hashTx.ToHex()},
                                             {"depends", std::move(depends)},
                                             {"fee", blockTemplate.vFees[i]},
                                             {"sigops", blockTemplate.vSigOpCounts[i]}});
    }
    return transactions;
}

// The template the polling miners share, rebuilt on a tip change or once
// the pool has changed and more than 5 seconds have passed.
struct CTemplateCache {
    // The tip this template builds on, together with hashPrev; null while there is no usable
    // template.
    const CBlockIndexNode* pindexPrev = nullptr;
    uint256 hashPrev;
    // The pool's update counter as it stood when the build began.
    uint32_t nLastUpdateCount = 0;
    int64_t nBuildTime = 0;
    std::unique_ptr<CNewBlockTemplate> ptemplate;
    // Its transactions as reported; they never change, so they are described
    // once.
    JSONArray transactions;

    // Returns the cached template or builds a new one. The reference holds until the next rebuild,
    // which destroys the old template, so callers must not keep it across calls.
    CNewBlockTemplate& Current() {
        // On an unchanged tip, an unchanged pool counter keeps the template however old it is.
        // Once the counter has moved, a template 5 seconds old is still served and one 6 seconds
        // old is rebuilt.
        if (IsForTip(pindexPrev, hashPrev) &&
            (static_cast<uint32_t>(nMempoolUpdateCount.load()) == nLastUpdateCount ||
             GetTimeSeconds() - nBuildTime <= 5))
            return *ptemplate;
        // Cleared before the build, so if the build throws or yields nothing, the next call builds
        // again instead of returning an empty pointer.
        pindexPrev = nullptr;
        // Read before the block is assembled: a pool change during the build then leaves the
        // counters different and leads to a later rebuild.
        nLastUpdateCount = static_cast<uint32_t>(nMempoolUpdateCount.load());
        nBuildTime = GetTimeSeconds();
        ptemplate.reset();
        transactions.clear();
        // Miners write their own coinbase: the template's pays to OP_TRUE.
        ptemplate = CreateNewBlock(CScript() << OP_TRUE);
        if (!ptemplate) throw MakeRPCError(RPC_ERR_OUT_OF_MEMORY, "Out of memory");
        transactions = DescribeTemplateTransactions(*ptemplate);
        // Set last, once the template and its description are both complete, because this is what
        // marks the cache as usable.
        pindexPrev = pindexChainTip;
        hashPrev = hashBestChain;
        return *ptemplate;
    }
};

// Shared by all calls and without a lock of its own, so callers must not use it concurrently.
CTemplateCache templateCache;

// Returns a reference, either into params or to the static default, so params must outlive its
// use. A missing parameter and a missing or null mode all mean "template"; a mode of another type
// than text is an error.
const std::string& TemplateMode(const JSONArray& params) {
    static const std::string strTemplate = "template";
    if (params.empty()) return strTemplate;
    const JSONValue& mode = params[0].GetObj()["mode"];
    if (mode.IsNull()) return strTemplate;
    if (mode.type() != JSON_STR) throw MakeRPCError(RPC_ERR_INVALID_PARAMETER, "Invalid mode");
    return mode.GetStr();
}

} // namespace

JSONValue GetBlockTemplateCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() > 1)
        throw std::runtime_error(
            "getblocktemplate [params]\n"
            "Returns data needed to construct a block to work on:\n"
            "  \"version\" : block version\n"
            "  \"previousblockhash\" : hash of current highest block\n"
            "  \"transactions\" : contents of non-coinbase transactions that should be included in the next "
            "block\n"
            "  \"coinbaseaux\" : data that should be included in coinbase\n"
            "  \"coinbasevalue\" : maximum allowable input to coinbase transaction, including the generation "
            "award and transaction fees\n"
            "  \"target\" : hash target\n"
            "  \"mintime\" : minimum timestamp appropriate for next block\n"
            "  \"curtime\" : current timestamp\n"
            "  \"mutable\" : list of ways the block template may be changed\n"
            "  \"noncerange\" : range of valid nonces\n"
            "  \"sigoplimit\" : limit of sigops in blocks\n"
            "  \"sizelimit\" : limit of block size\n"
            "  \"bits\" : compressed target of next block\n"
            "  \"height\" : height of the next block\n"
            "See BIP 22 for the full template protocol.");
    if (TemplateMode(params) != "template") throw MakeRPCError(RPC_ERR_INVALID_PARAMETER, "Invalid mode");
    CheckMiningWorkAllowed();

    // This is the cached block itself, not a copy, so the time and nonce set below stay in the
    // cache for the next caller.
    CNewBlockTemplate& blockTemplate = templateCache.Current();
    CBlock& block = blockTemplate.block;
    const CBlockIndexNode* pindexPrev = templateCache.pindexPrev;
    // A reused template may be old, so its time is refreshed on each call, before any header field
    // is copied into the reply.
    UpdateBlockTime(block, pindexPrev);
    block.nNonce = 0;

    static const JSONArray mutableList{"time", "transactions", "prevblock"};
    JSONObject result;
    result.reserve(14);
    result.emplace_back("version", block.nVersion);
    result.emplace_back("previousblockhash", block.hashPrevBlock.ToHex());
    result.emplace_back("transactions", templateCache.transactions);
    result.emplace_back("coinbaseaux", JSONObject{{"flags", HexEncode(scriptCoinbaseFlags.begin(),
                                                                      scriptCoinbaseFlags.end())}});
    result.emplace_back("coinbasevalue", block.vtx[0].vout[0].nValue);
    // The same limit as "bits", expanded from the compact form to the full 256-bit number.
    result.emplace_back("target", CBigNum().FromCompactBits(block.nBits).ToUint256().ToHex());
    // A block's time must be later than the median of the blocks before it, so the earliest valid
    // second is the median plus one.
    result.emplace_back("mintime", GetMedianTimePast(*pindexPrev) + 1);
    result.emplace_back("mutable", mutableList);
    result.emplace_back("noncerange", "00000000ffffffff");
    result.emplace_back("sigoplimit", 20000);
    result.emplace_back("sizelimit", 1000000);
    result.emplace_back("curtime", block.nTime);
    result.emplace_back("bits", CompactBitsToHex(block.nBits));
    result.emplace_back("height", pindexPrev->nHeight + 1);
    return result;
}

JSONValue SubmitBlockCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.empty() || params.size() > 2)
        throw std::runtime_error("submitblock <hex data> [optional-params-obj]\n"
                                 "[optional-params-obj] parameter is currently ignored.\n"
                                 "Attempts to submit new block to network.\n"
                                 "See BIP 22 for the full template protocol.");
    CDataStream ss(DecodeHex(params[0].GetStr()), SERIALIZE_NETWORK, STREAM_VERSION);
    CBlock block;
    // Any failure while reading the bytes becomes one decoding error, and the block never reaches
    // processing.
    try {
        ss >> block;
    } catch (const std::exception&) {
        throw MakeRPCError(RPC_ERR_DESERIALIZATION, "Block decode failed");
    }
    CValidationResult state;
    // Following BIP 22, a refusal is an ordinary text result and acceptance is null; neither is an
    // RPC error.
    if (!ProcessBlock(state, nullptr, block)) return "rejected";
    return JSONValue();
}
