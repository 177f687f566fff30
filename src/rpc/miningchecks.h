// What the work and template commands check before anything else, and how
// their caches tell that the tip has moved.
#pragma once

#include "core/uint256.h"

class CBlockIndexNode;

// RPC_ERR_NOT_CONNECTED "Quorvelle is not connected!" without peers,
// RPC_ERR_INITIAL_DOWNLOAD "Quorvelle is downloading blocks..." while the
// chain catches up, and RPC_ERR_MISC "No more PoW blocks" once the tip has
// reached the last proof-of-work height. Under cs_main.
void CheckMiningWorkAllowed();

// Whether a cache built on pindexPrev (whose hash was hashPrev) still serves
// the tip. The hash is compared too, so an entry that took the place of a
// forgotten one is not taken for it.
bool IsForTip(const CBlockIndexNode* pindexPrev, const uint256& hashPrev);
