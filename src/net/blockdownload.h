// Inventory and data requests: whether an announced item is worth asking
// for, and the answering of a peer's queued "getdata" items with send-buffer
// pacing (at most one block per call, and no further item until the last
// block has left the send queue). The "inv", "getdata", "getblocks",
// "getheaders", "tx", "block" and "mempool" handlers that use them are
// reached through ProcessMessage (net/msgprocess.h).
//
// Everything here runs with cs_main held.
#pragma once

#include "chain/base/blocksender.h"
#include "core/protocol.h"
#include "core/uint256.h"

class CPeerNode;

// Items in one "inv" or "getdata" a peer may send; more scores 20.
constexpr size_t MAX_INV_ITEMS = 50000;
// Blocks announced in one "getblocks" answer.
constexpr int GETBLOCKS_ANSWER_LIMIT = 500;
// Headers in one "headers" answer.
constexpr int GETHEADERS_ANSWER_LIMIT = 2000;
// Bytes that must have gone out per block item taken before the next
// request of the peer is served.
constexpr uint64_t BYTES_PER_BLOCK_REQUEST = 80;

// Transactions: in the memory pool, among the orphans or with unspent
// outputs in the chain-tip coins. Blocks: indexed or held as orphans. Any
// other type counts as had, so it is never asked for.
bool AlreadyHaveItem(const CInv& inv);

// Answers items from the front of the peer's vGetDataQueue and removes those
// it took; unknown transactions are reported in one "notfound".
void ProcessGetData(CPeerNode* pfrom);

// The earliest orphan block on the orphan chain that hashOrphan (an orphan
// block's hash) belongs to.
uint256 OrphanChainRootOf(const uint256& hashOrphan);

// The peer as the block processing sees its sender. Lives no longer than
// the peer.
class CPeerBlockSender : public CBlockSender {
public:
    explicit CPeerBlockSender(CPeerNode* pnodeIn) : pnode(pnodeIn) {}
    void RequestBlocksFrom(CBlockIndexNode* pindexBegin, const uint256& hashEnd) override;
    void ScheduleRequest(const CInv& inv) override;

private:
    CPeerNode* pnode;
};
