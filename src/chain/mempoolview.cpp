#include "chain/mempoolview.h"

#include "chain/mempool.h"

bool CCoinsViewMemPool::LookupCoins(const uint256& txid, CCoins& coins) {
    const bool fBase = base->LookupCoins(txid, coins);
    // A fully spent base record may be that of a disconnected transaction
    // that is back in the pool; the pool's copy is then the live one.
    if (fBase && !coins.IsFullySpent()) return true;
    const auto it = pool.mapTransactions.find(txid);
    if (it == pool.mapTransactions.end()) return fBase;
    coins = CCoins(it->second, MEMPOOL_COINS_HEIGHT);
    return true;
}

bool CCoinsViewMemPool::ContainsCoins(const uint256& txid) {
    return pool.mapTransactions.count(txid) != 0 || base->ContainsCoins(txid);
}
