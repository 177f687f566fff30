/*
 * Answers chain, mempool and coin queries by reading the node's shared state and turning it into
 * JSON. Each command first checks the help flag and its parameter count and throws its usage text
 * if they do not fit, then reads globals such as pindexChainTip, mapBlockIndex and pcoinsChainTip.
 * The verbose block reply joins the block read from disk with its index entry and shares its
 * difficulty computation with the difficulty command. Apart from the checkpoint query, the
 * commands do not take cs_main themselves, so the caller must hold it. The fee command stores its
 * result in a global.
 */
#include "rpc/blockchain.h"

#include "chain/base/chainlock.h"
#include "chain/chaininit.h"
#include "chain/params/blockkind.h"
#include "chain/pool/mempool.h"
#include "chain/pool/merkletx.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "chain/syncpoint/synchooks.h"
#include "chain/syncpoint/syncpoint.h"
#include "core/primitives/block.h"
#include "core/serialize.h"
#include "core/streams.h"
#include "core/util/encoding.h"
#include "core/util/format.h"
#include "core/util/options.h"
#include "core/util/text.h"
#include "rpc/params.h"
#include "rpc/protocol.h"
#include "rpc/txjson.h"
#include "wallet/walletsettings.h"

#include <cinttypes>
#include <stdexcept>
#include <vector>

// Works on the compact form alone: the top byte of nBits is an exponent in bytes, the low 24 bits
// are the mantissa. For 0x1c00ffff the mantissa ratio is 1 and the exponent 28 needs one step up
// to 29, so the result is 256. For 0x1e00ffff one step down gives 1/256, about 0.0039.
double GetBlockDifficulty(const CBlockIndexNode* pindex) {
    if (pindex == nullptr) pindex = pindexChainTip;
    if (pindex == nullptr) return 1.0;
    int nShift = static_cast<int>((pindex->nBits >> 24) & 0xff);
    long double dDiff = 65535.0L / static_cast<long double>(pindex->nBits & 0x00ffffff);
    // 0x1d00ffff is difficulty 1: scale by whole bytes to that exponent.
    while (nShift < 29) {
        // A smaller exponent means a smaller target, so each byte below 29 makes the block 256
        // times harder.
        dDiff *= 256.0L;
        nShift++;
    }
    while (nShift > 29) {
        dDiff /= 256.0L;
        nShift--;
    }
    return static_cast<double>(dDiff);
}

double GetNetworkStakeWeight() {
    const CBlockIndexNode* pindex = pindexChainTip;
    // The height is tested as well as the kind of block, so a proof-of-stake tip at or below the
    // last proof-of-work height still gives 0.
    if (pindex == nullptr || pindex->nHeight <= LastProofOfWorkHeight() || !pindex->IsProofOfStake())
        return 0;
    // At difficulty 1 this is 4294967296 / 60, about 71.6 million. The constant is a double, so
    // the division keeps its fraction.
    return GetBlockDifficulty(pindex) * 4294967296.0 / 60;
}

namespace {

// Confirmations of a block as its coinbase has them: -1 off the main chain.
int BlockDepth(const CBlock& block) {
    // Without a coinbase there is nothing to look up, so an empty block counts as off the main
    // chain.
    if (block.vtx.empty()) return -1;
    CMerkleBranchTx txFirst(block.vtx[0]);
    // The branch ties the coinbase to this block, so it has to be set before the depth is asked
    // for.
    txFirst.SetMerkleBranch(&block);
    return txFirst.GetChainDepth();
}

} // namespace

// The block supplies the header fields, transactions and signature; pindex supplies the chain
// position and the values kept in the index. Both must describe the same block, and pindex must
// not be null, since it is read without a test.
JSONObject WriteBlockJSON(const CBlock& block, const CBlockIndexNode* pindex) {
    // The tree gives the transaction ids and the coinbase's branch in one pass.
    block.ComputeMerkleTree();
    JSONObject result;
    // Room for the largest reply, a proof-of-stake block with both neighbours: 16 general fields,
    // the two links among them, and 5 stake fields.
    result.reserve(21);
    result.emplace_back("hash", block.GetHash().ToHex());
    result.emplace_back("confirmations", BlockDepth(block));
    result.emplace_back("size",
                        static_cast<int64_t>(SerializedSize(block, SERIALIZE_NETWORK, STREAM_VERSION)));
    result.emplace_back("height", pindex->nHeight);
    result.emplace_back("version", block.nVersion);
    result.emplace_back("merkleroot", block.hashMerkleRoot.ToHex());
    JSONArray txids;
    txids.reserve(block.vtx.size());
    for (size_t i = 0; i < block.vtx.size(); i++)
        txids.emplace_back(block.MerkleLeafAt(i).ToHex());
    result.emplace_back("tx", std::move(txids));
    result.emplace_back("time", block.nTime);
    result.emplace_back("nonce", block.nNonce);
    result.emplace_back("bits", CompactBitsToHex(block.nBits));
    result.emplace_back("difficulty", GetBlockDifficulty(pindex));
    // A missing neighbour leaves its field out, so readers must test for the field instead of
    // expecting null.
    if (pindex->pprev) result.emplace_back("previousblockhash", pindex->pprev->GetBlockHash().ToHex());
    if (pindex->pnext) result.emplace_back("nextblockhash", pindex->pnext->GetBlockHash().ToHex());
    result.emplace_back("flags", pindex->IsProofOfStake() ? "proof-of-stake" : "proof-of-work");
    result.emplace_back("proofhash", pindex->hashProof.ToHex());
    result.emplace_back("moneysupply", AmountToJSONValue(pindex->nMoneySupply));
    if (block.IsProofOfStakeBlock()) {
        result.emplace_back("mint", AmountToJSONValue(pindex->nMint));
        // Takes bit 1 of the flags: nFlags 6 (binary 110) gives 1, nFlags 5 (binary 101) gives 0.
        result.emplace_back("entropybit", static_cast<int>((pindex->nFlags >> 1) & 1));
        // Sent as text because a JSON reader that keeps numbers as doubles would lose bits of a
        // 64-bit value. The padding fixes the width at 16 digits: 0x1f becomes 000000000000001f.
        result.emplace_back("modifier", FormatString("%016" PRIx64, pindex->nStakeModifier));
        result.emplace_back("modifierchecksum", FormatString("%08x", pindex->nStakeModifierChecksum));
        result.emplace_back("signature", HexEncode(block.vchBlockSig));
    }
    return result;
}

JSONValue GetBlockCountCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || !params.empty())
        throw std::runtime_error("getblockcount\nReturns the number of blocks in the longest block chain.");
    return nBestHeight;
}

JSONValue GetBestBlockHashCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || !params.empty())
        throw std::runtime_error(
            "getbestblockhash\nReturns the hash of the best (tip) block in the longest block chain.");
    return hashBestChain.ToHex();
}

JSONValue GetDifficultyCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || !params.empty())
        throw std::runtime_error(
            "getdifficulty\nReturns the difficulty as a multiple of the minimum difficulty.");
    // Called without an entry, so the tip is used, or 1.0 is returned while there is no tip.
    return GetBlockDifficulty();
}

JSONValue GetBlockHashCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() != 1)
        throw std::runtime_error(
            "getblockhash <index>\nReturns hash of block in best-block-chain at <index>.");
    // The bounds are tested before the lookup, so the chain is searched only for heights from 0 to
    // nBestHeight. With the tip at 100, height 100 is looked up, while 101 and -1 get the range
    // error.
    const int nHeight = params[0].GetInt();
    const CBlockIndexNode* pindex =
        nHeight < 0 || nHeight > nBestHeight ? nullptr : GetBlockIndexAtHeight(nHeight);
    if (pindex == nullptr) throw std::runtime_error("Block number out of range.");
    return pindex->GetBlockHash().ToHex();
}

JSONValue GetBlockCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.empty() || params.size() > 2)
        throw std::runtime_error(
            "getblock <hash> [verbose=true]\n"
            "If verbose is false, returns a string that is serialized, hex-encoded data for block <hash>.\n"
            "If verbose is true, returns an Object with information about block <hash>.");
    uint256 hash;
    hash.FromHex(params[0].GetStr());
    const bool fVerbose = params.size() > 1 ? params[1].GetBool() : true;

    // A search with find leaves the index untouched for an unknown hash, where operator[] would
    // insert an empty entry.
    const auto mi = mapBlockIndex.find(hash);
    if (mi == mapBlockIndex.end()) throw MakeRPCError(RPC_ERR_INVALID_ADDRESS_OR_KEY, "Block not found");
    const CBlockIndexNode* pindex = mi->second;
    CBlock block;
    // The index entry only locates the block; its transactions have to be read back. A failed read
    // gets its own error, so it can be told from an unknown hash.
    if (!ReadBlockFromDisk(block, pindex))
        throw MakeRPCError(RPC_ERR_MISC, "Block could not be read from disk");
    if (fVerbose) return WriteBlockJSON(block, pindex);

    // Sized once: a block may take a megabyte.
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    // The size must be taken with the same type and version as the stream, or the reservation
    // would not match what is written.
    ss.reserve(SerializedSize(block, SERIALIZE_NETWORK, STREAM_VERSION));
    ss << block;
    return HexEncode(ss.begin(), ss.end());
}

JSONValue VerifyChainCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() > 2)
        throw std::runtime_error("verifychain [check level] [num blocks]\nVerifies blockchain database.");
    // Parameters win over options, and options over the defaults 3 and 288. With neither option
    // set, "verifychain 1" runs level 1 with depth 288.
    int nCheckLevel = static_cast<int>(GetOptionInt64("-checklevel", 3));
    int nCheckDepth = static_cast<int>(GetOptionInt64("-checkblocks", 288));
    if (params.size() > 0) nCheckLevel = params[0].GetInt();
    if (params.size() > 1) nCheckDepth = params[1].GetInt();
    return VerifyDB(nCheckLevel, nCheckDepth);
}

JSONValue GetRawMempoolCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || !params.empty())
        throw std::runtime_error("getrawmempool\nReturns all transaction ids in memory pool.");
    std::vector<uint256> vtxid;
    // The ids are copied into a local list first, so the JSON is built from that copy and not from
    // the pool itself.
    mempool.ListTxHashes(vtxid);
    JSONArray result;
    result.reserve(vtxid.size());
    for (const uint256& hash : vtxid)
        result.emplace_back(hash.ToHex());
    return result;
}

JSONValue GetTxOutSetInfoCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || !params.empty())
        throw std::runtime_error(
            "gettxoutsetinfo\nReturns statistics about the unspent transaction output set.");
    // The figures are those of the coin database: the set as last written.
    CCoinsStats stats;
    // A missing coin view and failed statistics both give an empty object instead of an error, so
    // callers must check that the fields are there.
    if (!pcoinsChainTip || !pcoinsChainTip->GetStats(stats)) return JSONObject();
    return JSONObject{{"height", stats.nHeight},
                      {"bestblock", stats.hashBestBlock.ToHex()},
                      {"transactions", stats.nTransactions},
                      {"txouts", stats.nTxOuts},
                      {"bytes_serialized", stats.nBytesSerialized},
                      {"hash_serialized", stats.hashSerialized.ToHex()},
                      {"total_amount", AmountToJSONValue(stats.nTotalAmount)}};
}

// A transaction that is not found and an output that is not available both give null, not an
// error. With the pool included, its transactions count as well as the coin view's; without it the
// coin view alone decides.
JSONValue GetTxOutCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() < 2 || params.size() > 3)
        throw std::runtime_error("gettxout <txid> <n> [includemempool=true]\nReturns details about an "
                                 "unspent transaction output.");
    uint256 hash;
    hash.FromHex(params[0].GetStr());
    const int n = params[1].GetInt();
    const bool fMempool = params.size() > 2 ? params[2].GetBool() : true;
    if (!pcoinsChainTip) return JSONValue();

    CCoins coins;
    if (fMempool) {
        // One hold of the pool's lock spans the lookup and the pruning, so both see the same pool.
        LOCK(mempool.cs);
        CCoinsViewMemPool view(*pcoinsChainTip, mempool);
        if (!view.LookupCoins(hash, coins)) return JSONValue();
        mempool.PruneSpentOutputs(hash, coins);
    } else if (!pcoinsChainTip->LookupCoins(hash, coins)) {
        return JSONValue();
    }
    // The sign is tested before the cast, which would turn -1 into 4294967295. This test also has
    // to come before vout[n] is read below.
    if (n < 0 || !coins.IsAvailable(static_cast<unsigned int>(n))) return JSONValue();

    const CBlockIndexNode* pindexBest = pcoinsChainTip->GetBestBlock();
    const int nViewHeight = pindexBest ? pindexBest->nHeight : -1;
    JSONObject scriptPubKey;
    WriteOutputScriptJSON(coins.vout[n].scriptPubKey, scriptPubKey);
    // Confirmations count the block that holds the output: with the view at height 100, an output
    // from height 98 has 100 - 98 + 1 = 3 and one from height 100 has 1. Pool outputs carry a
    // marker height instead of a real one, so they are given 0 directly.
    return JSONObject{
        {"bestblock", (pindexBest ? pindexBest->GetBlockHash() : uint256()).ToHex()},
        {"confirmations", coins.nHeight == MEMPOOL_COINS_HEIGHT ? 0 : nViewHeight - coins.nHeight + 1},
        {"value", AmountToJSONValue(coins.vout[n].nValue)},
        {"scriptPubKey", std::move(scriptPubKey)},
        {"version", coins.nVersion},
        {"coinbase", coins.fCoinBase}};
}

JSONValue GetCheckpointCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || !params.empty())
        throw std::runtime_error("getcheckpoint\nShow info of synchronized checkpoint.\n");
    // cs_main comes before the checkpoint lock, so the two are taken in turn.
    uint256 hashCheckpoint;
    {
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        hashCheckpoint = Checkpoints::hashSyncCheckpoint;
    }
    int nHeight;
    int64_t nTime;
    {
        LOCK(cs_main);
        // The checkpoint may change between the two locks. Height and time are looked up by the
        // copied hash, so the reply still describes a single checkpoint.
        const auto mi = mapBlockIndex.find(hashCheckpoint);
        if (mi == mapBlockIndex.end())
            throw MakeRPCError(RPC_ERR_MISC, "Sync checkpoint not in the block index");
        nHeight = mi->second->nHeight;
        nTime = mi->second->GetBlockTime();
    }

    // Built from local copies, after both locks have been released.
    JSONObject result{{"synccheckpoint", hashCheckpoint.ToHex()},
                      {"height", nHeight},
                      {"timestamp", FormatDateTime("%Y-%m-%d %H:%M:%S UTC", nTime)}};
    switch (syncCheckpointPolicy) {
    case POLICY_STRICT:
        result.emplace_back("policy", "strict");
        break;
    case POLICY_ADVISORY:
        result.emplace_back("policy", "advisory");
        break;
    case POLICY_PERMISSIVE:
        result.emplace_back("policy", "permissive");
        break;
    // A value outside the three known policies leaves the field out; the rest of the reply is
    // still sent.
    default:
        break;
    }
    // Start-up takes the key out of the options once it holds it, so the key
    // itself tells whether this node signs checkpoints.
    if (Checkpoints::HasCheckpointMasterPrivKey()) result.emplace_back("checkpointmaster", true);
    return result;
}

JSONValue SetTxFeeCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() != 1)
        throw std::runtime_error("settxfee <amount QVL/kb>\n"
                                 "<amount> is a real and is rounded to the nearest 0.00000001 QVL per kb");
    // 0 switches the fee off; anything else must be a valid amount.
    const int64_t nAmount = params[0].GetReal() == 0.0 ? 0 : AmountFromJSONValue(params[0]);
    // Assigned after the conversion, so an amount that makes it throw leaves the former fee in
    // force. Only the global changes here; nothing is written to the settings.
    nTransactionFee = nAmount;
    return true;
}
