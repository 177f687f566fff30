// The single entry for a new block, whoever delivers it (a peer, the local
// miner or staker, the submission command, the block-file importer):
//
//  - ProcessBlock: refuses known blocks and duplicate stakes, runs
//    CheckBlock, refuses targets impossibly easy for the time since the last
//    checkpoint, holds blocks whose predecessor is missing as orphans (asking
//    the sender for the gap), accepts the block and then every orphan that
//    waited for it;
//  - GetOrphanChainRootHash / GetOrphanChainWantedHash: the two walks over
//    the orphan chains (orphanblocks.h holds the store itself).
//
// Everything runs with cs_main held by the caller.
#pragma once

#include "core/primitives/block.h"
#include "core/uint256.h"

class CBlockSender;
class CDiskBlockPos;
class CValidationResult;

// True also for a block held as an orphan, and for an orphan without a
// sender, which is dropped. With pposKnown the block is already stored there.
bool ProcessBlock(CValidationResult& state, CBlockSender* pfrom, const CBlock& block,
                  const CDiskBlockPos* pposKnown = nullptr);

// The earliest orphan on block's orphan chain (block itself when its
// predecessor is not an orphan).
uint256 GetOrphanChainRootHash(const CBlock& block);
// The missing block that chain waits for: the earliest orphan's predecessor.
uint256 GetOrphanChainWantedHash(const CBlock& block);
