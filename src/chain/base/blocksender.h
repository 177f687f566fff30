// What the chain asks of the peer that delivered a block: the network layer
// adapts its peer object to this, so the chain code never includes a network
// header.
#pragma once

#include "core/protocol.h"
#include "core/uint256.h"

class CBlockIndexNode;

class CBlockSender {
public:
    virtual ~CBlockSender() = default;
    // Asks the peer for the blocks from pindexBegin (null: from the genesis
    // block) up to hashEnd ("getblocks"). Called with cs_main held.
    virtual void RequestBlocksFrom(CBlockIndexNode* pindexBegin, const uint256& hashEnd) = 0;
    // Plans a direct request of one item from the peer. Called with cs_main
    // held.
    virtual void ScheduleRequest(const CInv& inv) = 0;
};
