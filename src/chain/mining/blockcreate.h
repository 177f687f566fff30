// Block templates for the node's own miners and stakers and for the mining
// RPC commands:
//
//  - CreateNewBlock: a coinbase, then memory-pool transactions chosen first
//    by priority (value times age) and then by fee per kilobyte within the
//    size and signature-operation limits, and a header ready to be hashed
//    (below the switch height: a proof-of-work template whose coinbase pays
//    the reward) or signed (from the switch height on: a proof-of-stake
//    template with a blank coinbase output, which SignBlock completes);
//  - CreateNewBlockForReservedKey: the same, paying to a key reserved from
//    the wallet's key pool;
//  - BumpExtraNonce: the proof-of-work miner's fresh coinbase script;
//  - GetBlockAssemblyLimits: the size options as the assembly applies them;
//  - scriptCoinbaseFlags, nLastTemplateTx, nLastTemplateSize.
#pragma once

#include "core/primitives/block.h"
#include "core/script/script.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CBlockIndexNode;
class CReserveKey;

// Room for the header and the coinbase, where the size count starts.
static constexpr int64_t BLOCK_ASSEMBLY_BASE_SIZE = 1000;
// Signature operations counted for the coinbase before selection.
static constexpr int64_t BLOCK_ASSEMBLY_BASE_SIGOPS = 100;
// Priority above which a transaction is still chosen for its priority.
static constexpr double BLOCK_ASSEMBLY_FREE_PRIORITY = 576000000.0;
// The coinbase input script BumpExtraNonce writes may not be longer.
static constexpr size_t MAX_COINBASE_SCRIPT_SIZE = 100;

struct CNewBlockTemplate {
    CBlock block;
    // Fee of each transaction in block order; the coinbase's entry is minus
    // the total fees.
    std::vector<int64_t> vFees;
    // Signature operations of each transaction; the coinbase's entry is its
    // legacy count.
    std::vector<int64_t> vSigOpCounts;
};

// "-blockmaxsize" (default 250000) clamped to 1000..999000, then
// "-blockprioritysize" (17000) and "-blockminsize" (0), each at most the
// maximum size. Read at every assembly.
struct CBlockAssemblyLimits {
    int64_t nMaxSize;
    int64_t nPrioritySize;
    int64_t nMinSize;
};
CBlockAssemblyLimits GetBlockAssemblyLimits();

// Appended to the coinbase input script by BumpExtraNonce; start-up adds the
// push of "/P2SH/". Written only before the miners start.
extern CScript scriptCoinbaseFlags;
// The last template's transaction count (coinbase excluded) and estimated
// size, for the mining RPC commands.
extern std::atomic<uint64_t> nLastTemplateTx;
extern std::atomic<uint64_t> nLastTemplateSize;

// A new template on the chain tip. Takes cs_main and then mempool.cs. Raises
// std::runtime_error "CreateNewBlock() : ConnectBlock failed" when the
// assembled block does not connect, and "CreateNewBlock() : no chain tip"
// before the chain is loaded.
std::unique_ptr<CNewBlockTemplate> CreateNewBlock(const CScript& scriptPubKey);

// CreateNewBlock paying to a pay-to-public-key script of the key reserved in
// reservekey; null when the wallet has no key to give.
std::unique_ptr<CNewBlockTemplate> CreateNewBlockForReservedKey(CReserveKey& reservekey);

// Counts nExtraNonce on (from 1 again when the block's predecessor changed
// since the last call) and writes the coinbase input script: the height
// pindexPrev->nHeight + 1 as a script number, nExtraNonce as a big-number
// push, then scriptCoinbaseFlags; then rebuilds the merkle root. The
// remembered predecessor is shared by all callers, who hold cs_main.
void BumpExtraNonce(CBlock& block, const CBlockIndexNode* pindexPrev, uint32_t& nExtraNonce);
