// CCoinsViewMemPool: a coin view that also sees the memory pool, so that a
// transaction spending outputs of unconfirmed pool transactions finds them.
//
// A record the base view holds wins unless it is fully spent; otherwise a
// pool transaction with the identifier is presented as coins at
// MEMPOOL_COINS_HEIGHT. The view reads
// the pool's transaction map directly: the caller holds the pool's lock (or
// cs_main, under which every admission and removal runs) while it is in use.
// It lives only for one operation, with a CCoinsViewCache on top.
#pragma once

#include "chain/coinsview.h"
#include "core/uint256.h"

class CTxMemPool;

class CCoinsViewMemPool : public CCoinsViewBacked {
public:
    CCoinsViewMemPool(CCoinsView& baseIn, const CTxMemPool& poolIn)
        : CCoinsViewBacked(baseIn), pool(poolIn) {}

    // The base first, then the pool when the base has nothing unspent.
    bool LookupCoins(const uint256& txid, CCoins& coins) override;
    // The pool first, then the base.
    bool ContainsCoins(const uint256& txid) override;

private:
    const CTxMemPool& pool;
};
