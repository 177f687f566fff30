// "getwork" and "getworkex": block headers for external proof-of-work
// miners, remembered by merkle root until a solution comes back or the tip
// moves on.

#include "rpc/mining.h"

#include "rpc/miningchecks.h"
#include "rpc/protocol.h"
#include "rpc/rawtransaction.h"

#include "chain/chaininit.h"
#include "chain/mining/blockcreate.h"
#include "chain/mining/blockcreate_getwork.h"
#include "chain/mining/miner.h"
#include "chain/pool/mempool.h"
#include "chain/pool/walletiface.h"
#include "chain/rules/pow.h"
#include "chain/storage/blockindex.h"
#include "core/bignum.h"
#include "core/primitives/block.h"
#include "core/serialize.h"
#include "core/streams.h"
#include "core/util/encoding.h"
#include "core/util/logging.h"
#include "core/util/time.h"
#include "wallet/wallet.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>
#include <utility>

namespace {

// One command's hand-outs for the current tip. Each hand-out shares the
// template whose block it came from, so a template lives exactly as long as
// a hand-out of it can still be redeemed, or while it is the current one.
class CWorkCache {
public:
    struct CHandout {
        std::shared_ptr<CNewBlockTemplate> ptemplate;
        // The coinbase input script the header was handed out with.
        CScript scriptSig;
    };

    // The block of the next hand-out: the current template, rebuilt on a tip
    // change or after 60 seconds of pool changes, with a fresh time, nonce 0
    // and a new extra nonce. RPC_ERR_OUT_OF_MEMORY when no template can be
    // built.
    CBlock& HandOut() {
        if (!IsForTip(pindexPrev, hashPrev)) {
            mapHandouts.clear();
            dequeOrder.clear();
            Build();
        } else if (static_cast<uint32_t>(nMempoolUpdateCount.load()) != nLastUpdateCount &&
                   GetTimeSeconds() - nBuildTime > 60) {
            Build();
        }
        CBlock& block = pcurrent->block;
        UpdateBlockTime(block, pindexPrev);
        block.nNonce = 0;
        BumpExtraNonce(block, pindexPrev, nExtraNonce);
        Remember(block.hashMerkleRoot, CHandout{pcurrent, block.vtx[0].vin[0].scriptSig});
        return block;
    }

    // The hand-out with that merkle root; null when unknown or dropped.
    const CHandout* Find(const uint256& hashMerkleRoot) const {
        const auto it = mapHandouts.find(hashMerkleRoot);
        return it == mapHandouts.end() ? nullptr : &it->second;
    }

private:
    void Build() {
        pindexPrev = nullptr;
        nLastUpdateCount = static_cast<uint32_t>(nMempoolUpdateCount.load());
        nBuildTime = GetTimeSeconds();
        std::unique_ptr<CNewBlockTemplate> ptemplate;
        if (pMiningReserveKey) ptemplate = CreateNewBlockForReservedKey(*pMiningReserveKey);
        if (!ptemplate) throw MakeRPCError(RPC_ERR_OUT_OF_MEMORY, "Out of memory");
        pcurrent = std::move(ptemplate);
        pindexPrev = pindexChainTip;
        hashPrev = pindexPrev->GetBlockHash();
    }

    // A polling caller that never submits cannot grow the cache without end.
    void Remember(const uint256& hashMerkleRoot, CHandout handout) {
        const auto [it, fNew] = mapHandouts.insert_or_assign(hashMerkleRoot, std::move(handout));
        if (!fNew) return;
        dequeOrder.push_back(it->first);
        while (dequeOrder.size() > MAX_WORK_HANDOUTS) {
            mapHandouts.erase(dequeOrder.front());
            dequeOrder.pop_front();
        }
    }

    std::map<uint256, CHandout> mapHandouts;
    std::deque<uint256> dequeOrder;
    const CBlockIndexNode* pindexPrev = nullptr;
    uint256 hashPrev;
    uint32_t nLastUpdateCount = 0;
    int64_t nBuildTime = 0;
    std::shared_ptr<CNewBlockTemplate> pcurrent;
    uint32_t nExtraNonce = 0;
};

CWorkCache& GetWorkCache() {
    static CWorkCache cache;
    return cache;
}

CWorkCache& GetWorkExCache() {
    static CWorkCache cache;
    return cache;
}

// The header of submitted work: 128 bytes with every 32-bit word reversed,
// else RPC_ERR_INVALID_PARAMETER.
CBlockHead ReadSubmittedHeader(const std::vector<unsigned char>& vchData) {
    if (vchData.size() != WORK_DATA_SIZE) throw MakeRPCError(RPC_ERR_INVALID_PARAMETER, "Invalid parameter");
    std::vector<unsigned char> vch(vchData);
    for (size_t i = 0; i < vch.size(); i += 4)
        std::reverse(vch.begin() + i, vch.begin() + i + 4);
    CDataStream ss(vch.begin(), vch.begin() + 80, SERIALIZE_NETWORK, STREAM_VERSION);
    CBlockHead header;
    ss >> header;
    return header;
}

std::string TargetHexLittleEndian(uint32_t nBits) {
    const uint256 target = CBigNum().FromCompactBits(nBits).ToUint256();
    return HexEncode(target.begin(), target.end());
}

void LogHeader(const char* pszStage, const CBlockHead& header) {
    DebugLogPrintf("getwork : %s ver=%d, nTime=%u, nNonce=%u\n", pszStage, header.nVersion, header.nTime,
                   header.nNonce);
    DebugLogPrintf("getwork : %s hashPrevBlock =%s\n", pszStage, header.hashPrevBlock.ToHex().c_str());
    DebugLogPrintf("getwork : %s hashMerkleRoot=%s\n", pszStage, header.hashMerkleRoot.ToHex().c_str());
}

bool SubmitSolvedBlock(CBlock& block) {
    if (!pMiningReserveKey || pwalletMain == nullptr) return false;
    return CheckWork(&block, *pwalletMain, *pMiningReserveKey);
}

} // namespace

JSONValue GetWorkCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() > 1)
        throw std::runtime_error(
            "getwork [data]\n"
            "If [data] is not specified, returns formatted hash data to work on:\n"
            "  \"midstate\" : precomputed hash state after hashing the first half of the data (DEPRECATED)\n"
            "  \"data\" : block data\n"
            "  \"hash1\" : formatted hash buffer for second hash (DEPRECATED)\n"
            "  \"target\" : little endian hash target\n"
            "If [data] is specified, tries to solve the block and returns true if it was successful.");
    CheckMiningWorkAllowed();
    CWorkCache& cache = GetWorkCache();

    if (params.empty()) {
        const CBlock& block = cache.HandOut();
        LogHeader("sent    ", block);
        unsigned char midstate[WORK_MIDSTATE_SIZE];
        unsigned char data[WORK_DATA_SIZE];
        unsigned char hash1[WORK_HASH1_SIZE];
        FormatWorkBuffers(block, midstate, data, hash1);
        return JSONObject{{"midstate", HexEncode(midstate, midstate + sizeof(midstate))},
                          {"data", HexEncode(data, data + sizeof(data))},
                          {"hash1", HexEncode(hash1, hash1 + sizeof(hash1))},
                          {"target", TargetHexLittleEndian(block.nBits)}};
    }

    const CBlockHead header = ReadSubmittedHeader(DecodeHex(params[0].GetStr()));
    LogHeader("received", header);
    const CWorkCache::CHandout* phandout = cache.Find(header.hashMerkleRoot);
    if (phandout == nullptr) return false;

    CBlock& block = phandout->ptemplate->block;
    block.nTime = header.nTime;
    block.nNonce = header.nNonce;
    block.vtx[0].vin[0].scriptSig = phandout->scriptSig;
    block.hashMerkleRoot = block.ComputeMerkleTree();
    LogHeader("check   ", block);
    DebugLogPrintf("getwork: about to call CheckWork()\n");
    return SubmitSolvedBlock(block);
}

JSONValue GetWorkExCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() > 2)
        throw std::runtime_error("getworkex [data, coinbase]\nIf [data, coinbase] is not specified, returns "
                                 "extended work data.\n");
    CheckMiningWorkAllowed();
    CWorkCache& cache = GetWorkExCache();

    if (params.empty()) {
        const CBlock& block = cache.HandOut();
        unsigned char midstate[WORK_MIDSTATE_SIZE];
        unsigned char data[WORK_DATA_SIZE];
        unsigned char hash1[WORK_HASH1_SIZE];
        FormatWorkBuffers(block, midstate, data, hash1);

        // The coinbase's branch: its sibling on every level of the tree.
        if (block.vMerkleTree.empty()) block.ComputeMerkleTree();
        JSONArray merkle;
        size_t j = 0;
        for (size_t n = block.vtx.size(); n > 1; n = (n + 1) / 2) {
            const uint256& hash = block.vMerkleTree[j + 1];
            DebugLogPrintf("%s\n", hash.ToHex().c_str());
            merkle.emplace_back(HexEncode(hash.begin(), hash.end()));
            j += n;
        }
        return JSONObject{{"data", HexEncode(data, data + sizeof(data))},
                          {"target", TargetHexLittleEndian(block.nBits)},
                          {"coinbase", EncodeTransactionHex(block.vtx[0])},
                          {"merkle", std::move(merkle)}};
    }

    const std::vector<unsigned char> vchData = DecodeHex(params[0].GetStr());
    const bool fCoinbase = params.size() > 1;
    const std::vector<unsigned char> vchCoinbase =
        fCoinbase ? DecodeHex(params[1].GetStr()) : std::vector<unsigned char>();
    const CBlockHead header = ReadSubmittedHeader(vchData);
    const CWorkCache::CHandout* phandout = cache.Find(header.hashMerkleRoot);
    if (phandout == nullptr) return false;

    // A replacement is read aside first: the cached block must keep a first
    // transaction that later hand-outs can write their coinbase script into.
    CTransaction txCoinbase;
    if (fCoinbase) {
        CDataStream ss(vchCoinbase, SERIALIZE_NETWORK, STREAM_VERSION);
        ss >> txCoinbase; // unreadable bytes: the stream's own failure
        if (!txCoinbase.IsCoinBaseTx()) throw MakeRPCError(RPC_ERR_INVALID_PARAMETER, "Invalid parameter");
    }

    CBlock& block = phandout->ptemplate->block;
    block.nTime = header.nTime;
    block.nNonce = header.nNonce;
    if (fCoinbase)
        block.vtx[0] = std::move(txCoinbase);
    else
        block.vtx[0].vin[0].scriptSig = phandout->scriptSig;
    block.hashMerkleRoot = block.ComputeMerkleTree();
    // Its blocks pay to the mining key, which a success keeps.
    return SubmitSolvedBlock(block);
}
