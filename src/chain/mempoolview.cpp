#include "chain/mempoolview.h"

#include "chain/mempool.h"

bool CCoinsViewMemPool::LookupCoins(const uint256& txid, CCoins& coins) {
    if (base->LookupCoins(txid, coins)) return true;
    const auto it = pool.mapTransactions.find(txid);
    if (it == pool.mapTransactions.end()) return false;
    coins = CCoins(it->second, MEMPOOL_COINS_HEIGHT);
    return true;
}

bool CCoinsViewMemPool::ContainsCoins(const uint256& txid) {
    return pool.mapTransactions.count(txid) != 0 || base->ContainsCoins(txid);
}
