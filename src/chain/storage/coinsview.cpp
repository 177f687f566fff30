/*
 * Answers lookups of coin records through a stack of views: the plain view finds nothing and
 * refuses updates, the backed view passes calls to its base, and the cache keeps the records it
 * has loaded or been given. Changes stay in a cache until Flush hands its map and best block to
 * the base in one ApplyCoinsBatch call. Fully spent records stay in the map until then, so the
 * base learns of the spends.
 */
#include "chain/storage/coinsview.h"

#include "core/random.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <utility>

std::unique_ptr<CCoinsViewCache> pcoinsChainTip;

bool CCoinsView::LookupCoins(const uint256&, CCoins&) {
    return false;
}
bool CCoinsView::SetCoins(const uint256&, const CCoins&) {
    return false;
}
bool CCoinsView::ContainsCoins(const uint256&) {
    return false;
}
CBlockIndexNode* CCoinsView::GetBestBlock() {
    return nullptr;
}
// The fallback for views without a bulk read of their own, doing one lookup per id. vFound lines
// up with vTxid by index, and an empty slot means not found.
void CCoinsView::LookupCoinsMany(const std::vector<uint256>& vTxid,
                                 std::vector<std::optional<CCoins>>& vFound) {
    vFound.assign(vTxid.size(), std::nullopt);
    for (size_t i = 0; i < vTxid.size(); i++) {
        CCoins coins;
        if (LookupCoins(vTxid[i], coins)) vFound[i] = std::move(coins);
    }
}
bool CCoinsView::SetBestBlock(CBlockIndexNode*) {
    return false;
}
bool CCoinsView::ApplyCoinsBatch(CCoinsMap&, CBlockIndexNode*) {
    return false;
}
bool CCoinsView::GetStats(CCoinsStats&) {
    return false;
}

bool CCoinsViewBacked::LookupCoins(const uint256& txid, CCoins& coins) {
    return base->LookupCoins(txid, coins);
}
bool CCoinsViewBacked::SetCoins(const uint256& txid, const CCoins& coins) {
    return base->SetCoins(txid, coins);
}
bool CCoinsViewBacked::ContainsCoins(const uint256& txid) {
    return base->ContainsCoins(txid);
}
CBlockIndexNode* CCoinsViewBacked::GetBestBlock() {
    return base->GetBestBlock();
}
bool CCoinsViewBacked::SetBestBlock(CBlockIndexNode* pindex) {
    return base->SetBestBlock(pindex);
}
bool CCoinsViewBacked::ApplyCoinsBatch(CCoinsMap& mapCoins, CBlockIndexNode* pindex) {
    return base->ApplyCoinsBatch(mapCoins, pindex);
}
bool CCoinsViewBacked::GetStats(CCoinsStats& stats) {
    return base->GetStats(stats);
}

// Fills the two keys from 16 random bytes, eight each, lowest byte first: key[0] = 1 with key[1]
// to key[7] zero gives k0 = 1.
CTxidHasher::CTxidHasher() {
    unsigned char key[16];
    GetRandomBytes(key, sizeof(key));
    k0 = k1 = 0;
    for (int i = 7; i >= 0; i--) {
        k0 = (k0 << 8) | key[i];
        k1 = (k1 << 8) | key[8 + i];
    }
}

// A hit costs no base call, and a record found in the base is kept for later. A miss is not
// remembered, so asking again for an unknown txid goes to the base again.
CCoinsMap::iterator CCoinsViewCache::FindOrLoadCoins(const uint256& txid) {
    const CCoinsMap::iterator it = cacheCoins.find(txid);
    if (it != cacheCoins.end()) return it;
    CCoins coins;
    if (!base->LookupCoins(txid, coins)) return cacheCoins.end();
    return cacheCoins.emplace(txid, std::move(coins)).first;
}

bool CCoinsViewCache::LookupCoins(const uint256& txid, CCoins& coins) {
    const CCoinsMap::iterator it = FindOrLoadCoins(txid);
    if (it == cacheCoins.end()) return false;
    coins = it->second;
    return true;
}

bool CCoinsViewCache::SetCoins(const uint256& txid, const CCoins& coins) {
    cacheCoins.insert_or_assign(txid, coins);
    return true;
}

bool CCoinsViewCache::SetCoins(const uint256& txid, CCoins&& coins) {
    cacheCoins.insert_or_assign(txid, std::move(coins));
    return true;
}

bool CCoinsViewCache::ContainsCoins(const uint256& txid) {
    return FindOrLoadCoins(txid) != cacheCoins.end();
}

void CCoinsViewCache::LookupCoinsMany(const std::vector<uint256>& vTxid,
                                      std::vector<std::optional<CCoins>>& vFound) {
    vFound.assign(vTxid.size(), std::nullopt);
    std::vector<uint256> vMissing;
    // Remembers where each missing id stood in vTxid, so that base results land in the right slot.
    // If ids 0 and 2 of three are cached, vMissing holds one id and vMissingAt holds 1.
    std::vector<size_t> vMissingAt;
    for (size_t i = 0; i < vTxid.size(); i++) {
        const CCoinsMap::const_iterator it = cacheCoins.find(vTxid[i]);
        if (it != cacheCoins.end()) {
            vFound[i] = it->second;
        } else {
            vMissing.push_back(vTxid[i]);
            vMissingAt.push_back(i);
        }
    }
    if (vMissing.empty()) return;
    std::vector<std::optional<CCoins>> vFromBase;
    base->LookupCoinsMany(vMissing, vFromBase);
    for (size_t j = 0; j < vMissing.size(); j++) {
        if (!vFromBase[j]) continue;
        // A transaction asked for twice is kept once.
        const auto inserted = cacheCoins.emplace(vMissing[j], std::move(*vFromBase[j]));
        // Copied from the cached entry because the record in vFromBase may have been moved from.
        vFound[vMissingAt[j]] = inserted.first->second;
    }
}

void CCoinsViewCache::FetchCoins(const std::vector<uint256>& vTxid, std::vector<bool>* pvUnspent) {
    std::vector<uint256> vMissing;
    for (const uint256& txid : vTxid)
        if (!cacheCoins.count(txid)) vMissing.push_back(txid);
    // Sorting brings repeated ids together, since std::unique drops only neighbouring duplicates.
    std::sort(vMissing.begin(), vMissing.end());
    vMissing.erase(std::unique(vMissing.begin(), vMissing.end()), vMissing.end());
    if (!vMissing.empty()) {
        std::vector<std::optional<CCoins>> vFromBase;
        base->LookupCoinsMany(vMissing, vFromBase);
        for (size_t j = 0; j < vMissing.size(); j++)
            if (vFromBase[j]) cacheCoins.emplace(vMissing[j], std::move(*vFromBase[j]));
    }
    if (!pvUnspent) return;
    // The cache now holds whatever the base returned for these ids, so no further base call is
    // needed. Absent and fully spent both give false.
    pvUnspent->assign(vTxid.size(), false);
    for (size_t i = 0; i < vTxid.size(); i++) {
        const CCoinsMap::const_iterator it = cacheCoins.find(vTxid[i]);
        (*pvUnspent)[i] = it != cacheCoins.end() && !it->second.IsFullySpent();
    }
}

// An empty result means only that this cache has no entry; the base is not asked and may still
// have one.
std::optional<bool> CCoinsViewCache::CachedUnspent(const uint256& txid) const {
    const CCoinsMap::const_iterator it = cacheCoins.find(txid);
    if (it == cacheCoins.end()) return std::nullopt;
    return !it->second.IsFullySpent();
}

// Asks the base directly and caches nothing, so changes held in this cache do not show in the
// answer.
bool CCoinsViewCache::BaseHasUnspent(const uint256& txid) {
    CCoins coins;
    return base->LookupCoins(txid, coins) && !coins.IsFullySpent();
}

CBlockIndexNode* CCoinsViewCache::GetBestBlock() {
    // Null stands for not yet known, so while the base reports no best block each call asks it
    // again.
    if (pindexBestCached == nullptr) pindexBestCached = base->GetBestBlock();
    return pindexBestCached;
}

bool CCoinsViewCache::SetBestBlock(CBlockIndexNode* pindex) {
    pindexBestCached = pindex;
    return true;
}

bool CCoinsViewCache::ApplyCoinsBatch(CCoinsMap& mapCoins, CBlockIndexNode* pindex) {
    if (cacheCoins.empty()) {
        // The common case of a child cache flushed into a freshly flushed
        // parent: take the whole map over.
        cacheCoins.swap(mapCoins);
    } else {
        // The map nodes themselves move over, so no entry is allocated again.
        while (!mapCoins.empty()) {
            CCoinsMap::insert_return_type inserted = cacheCoins.insert(mapCoins.extract(mapCoins.begin()));
            // A key already cached keeps its node, which takes the record.
            if (!inserted.inserted) inserted.position->second = std::move(inserted.node.mapped());
        }
    }
    pindexBestCached = pindex;
    return true;
}

// The pointer refers to the cached entry itself and must not be used after a successful Flush,
// which empties the map.
const CCoins* CCoinsViewCache::AccessCoins(const uint256& txid) {
    const CCoinsMap::iterator it = FindOrLoadCoins(txid);
    return it == cacheCoins.end() ? nullptr : &it->second;
}

// Gives the entry for changing in place, and such changes reach the base with the next Flush. The
// transaction must be known here or in the base, or the assert fails.
CCoins& CCoinsViewCache::CachedCoins(const uint256& txid) {
    const CCoinsMap::iterator it = FindOrLoadCoins(txid);
    assert(it != cacheCoins.end());
    return it->second;
}

const CTxOut& CCoinsViewCache::OutputSpentBy(const CTxIn& input) {
    const CCoins& coins = CachedCoins(input.prevout.hash);
    assert(coins.IsAvailable(input.prevout.n));
    return coins.vout[input.prevout.n];
}

bool CCoinsViewCache::Flush() {
    // A cache that never set its best block hands back the base's own.
    const bool fOk = base->ApplyCoinsBatch(cacheCoins, GetBestBlock());
    // A base that is itself a cache has already emptied the map; another kind of base need not, so
    // it is cleared here.
    if (fOk) cacheCoins.clear();
    return fOk;
}

size_t CCoinsViewCache::EstimateMemoryUsage() const {
    // A hash-table node: the link to the next node and the cached hash ahead
    // of the value; and a link per bucket.
    constexpr size_t nNodeBytes = 2 * sizeof(void*) + sizeof(CCoinsMap::value_type);
    size_t nBytes = cacheCoins.size() * nNodeBytes + cacheCoins.bucket_count() * sizeof(void*);
    // Adds the heap memory behind each record, so the cost of a call grows with the number of
    // cached entries.
    for (const auto& entry : cacheCoins)
        nBytes += entry.second.DynamicMemoryUsage();
    return nBytes;
}
