// Coin views: uniform access to the coin records (CCoins, chain/storage/coins.h)
// wherever they are kept.
//
//  - CCoinsView: the interface; the base answers false (no block) to all;
//  - CCoinsViewBacked: forwards everything to a base view, which can be
//    replaced;
//  - CCoinsViewCache: an in-memory layer over any view. Reads load records
//    from the base once and keep them; writes stay in the cache until Flush
//    hands the whole map to the base in one batch. Chain state connects
//    blocks through a cache over the chain-tip cache so that a failed block
//    leaves the real state untouched.
//
// Views take no locks; the chain code uses them under cs_main.
#pragma once

#include "chain/storage/coins.h"
#include "core/hash.h"
#include "core/uint256.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

class CBlockIndexNode;

// Statistics of a whole coin set ("gettxoutsetinfo").
struct CCoinsStats {
    int32_t nHeight = 0;
    uint256 hashBestBlock;
    uint64_t nTransactions = 0;
    uint64_t nTxOuts = 0;
    uint64_t nBytesSerialized = 0;
    uint256 hashSerialized;
    int64_t nTotalAmount = 0;
};

// Hashes transaction ids with a key of its own, drawn at random when it is
// made (SipHashUint256): the ids in a cache come from outsiders, who must not
// be able to make them share a bucket.
class CTxidHasher {
public:
    CTxidHasher();
    size_t operator()(const uint256& txid) const { return static_cast<size_t>(SipHashUint256(k0, k1, txid)); }

private:
    uint64_t k0;
    uint64_t k1;
};

// Records by transaction id, in no order: the database flush puts them in
// transaction-id order itself.
typedef std::unordered_map<uint256, CCoins, CTxidHasher> CCoinsMap;

class CCoinsView {
public:
    virtual ~CCoinsView() = default;

    // The record of a transaction; false when the view knows nothing of it.
    virtual bool LookupCoins(const uint256& txid, CCoins& coins);
    // Stores a record.
    virtual bool SetCoins(const uint256& txid, const CCoins& coins);
    // Whether a record exists.
    virtual bool ContainsCoins(const uint256& txid);
    // The records of many transactions at once: vFound[i] receives the
    // record of vTxid[i], or stays empty when the view has none. The base
    // asks LookupCoins for each in turn.
    virtual void LookupCoinsMany(const std::vector<uint256>& vTxid,
                                 std::vector<std::optional<CCoins>>& vFound);
    // The block up to which the view is valid (none: null).
    virtual CBlockIndexNode* GetBestBlock();
    virtual bool SetBestBlock(CBlockIndexNode* pindex);
    // Stores every record of the map and the new best block in one step. A
    // view that succeeds may move the records out of the map (the caller
    // discards it then); one that fails must leave the map as it was.
    virtual bool ApplyCoinsBatch(CCoinsMap& mapCoins, CBlockIndexNode* pindex);
    // Statistics of the whole set.
    virtual bool GetStats(CCoinsStats& stats);
};

class CCoinsViewBacked : public CCoinsView {
public:
    // Any view, a cache included. (A plain CCoinsView& parameter would lose
    // to the copy constructor when the base is itself a backed view.)
    template <typename View, typename = std::enable_if_t<std::is_base_of_v<CCoinsView, View>>>
    explicit CCoinsViewBacked(View& viewIn) : base(&viewIn) {}
    // Views are not copied: a copy would silently share or duplicate state.
    CCoinsViewBacked(const CCoinsViewBacked&) = delete;
    CCoinsViewBacked& operator=(const CCoinsViewBacked&) = delete;

    bool LookupCoins(const uint256& txid, CCoins& coins) override;
    bool SetCoins(const uint256& txid, const CCoins& coins) override;
    bool ContainsCoins(const uint256& txid) override;
    // LookupCoinsMany is not forwarded as a whole: a backed view that adds
    // records of its own (the memory pool's) answers through LookupCoins.
    CBlockIndexNode* GetBestBlock() override;
    bool SetBestBlock(CBlockIndexNode* pindex) override;
    bool ApplyCoinsBatch(CCoinsMap& mapCoins, CBlockIndexNode* pindex) override;
    bool GetStats(CCoinsStats& stats) override;

    // Puts another view underneath (the raw-transaction signing command puts
    // a cache over a memory-pool view and takes it away again).
    void SetBaseView(CCoinsView& viewIn) { base = &viewIn; }

protected:
    CCoinsView* base;
};

class CCoinsViewCache : public CCoinsViewBacked {
public:
    // Empty, with no cached best block. Destruction discards the cache
    // without writing anything to the base.
    template <typename View, typename = std::enable_if_t<std::is_base_of_v<CCoinsView, View>>>
    explicit CCoinsViewCache(View& baseIn) : CCoinsViewBacked(baseIn) {}

    // A copy of the record, loading it from the base when not cached (a fully
    // spent cached record counts as known).
    bool LookupCoins(const uint256& txid, CCoins& coins) override;
    bool SetCoins(const uint256& txid, const CCoins& coins) override;
    // The same, taking the record over instead of copying it.
    bool SetCoins(const uint256& txid, CCoins&& coins);
    // Loads the record into the cache when the base has it.
    bool ContainsCoins(const uint256& txid) override;
    // Answers from the cache where it can and asks the base for the rest in
    // one call, keeping what it returns.
    void LookupCoinsMany(const std::vector<uint256>& vTxid,
                         std::vector<std::optional<CCoins>>& vFound) override;
    // Brings the records of vTxid into the cache, those it lacks fetched
    // from the base in one call; when asked, (*pvUnspent)[i] tells whether
    // the record of vTxid[i] has an unspent output (false when there is none).
    void FetchCoins(const std::vector<uint256>& vTxid, std::vector<bool>* pvUnspent = nullptr);
    // Whether the cache itself holds txid's record (the base is not asked)
    // and, when it does, whether the record has an unspent output.
    std::optional<bool> CachedUnspent(const uint256& txid) const;
    // Whether the base has an unspent record for txid, whatever the cache
    // holds: what the cache would have found before it took changes.
    bool BaseHasUnspent(const uint256& txid);
    // The cached best block, fetched from the base when none is cached.
    CBlockIndexNode* GetBestBlock() override;
    bool SetBestBlock(CBlockIndexNode* pindex) override;
    // Takes over every record of the map (moving them out) and the best block.
    bool ApplyCoinsBatch(CCoinsMap& mapCoins, CBlockIndexNode* pindex) override;

    // The cached record, or the one loaded from the base and now cached, or
    // end() when the base has none.
    CCoinsMap::iterator FindOrLoadCoins(const uint256& txid);
    // The cached record to read in place, without copying it; null when
    // neither the cache nor the base has one. Valid until the record is
    // replaced or the cache flushed.
    const CCoins* AccessCoins(const uint256& txid);
    // The cached record to modify in place, loading it first. The caller
    // knows that it exists (ContainsCoins, or it was just stored); a missing
    // record stops the program ("it != cacheCoins.end()").
    CCoins& CachedCoins(const uint256& txid);
    // The output the input's prevout names. The caller knows it is
    // available; otherwise the program stops
    // ("coins.IsAvailable(input.prevout.n)").
    const CTxOut& OutputSpentBy(const CTxIn& input);

    // Hands the whole cache and the best block to the base in one batch and,
    // when the base accepts it, empties the cache. On failure the cache
    // keeps its contents. Returns the base's answer.
    bool Flush();

    // Cached records (what the coin-cache limit counts).
    size_t GetCacheSize() const { return cacheCoins.size(); }
    // Estimated heap bytes of the cache: map nodes, records, outputs and
    // scripts. Walks the cache, so it costs a pass over the entries.
    size_t EstimateMemoryUsage() const;

protected:
    CBlockIndexNode* pindexBestCached = nullptr;
    CCoinsMap cacheCoins;
};

// The chain-tip cache over the coin database, created at start-up and
// flushed and destroyed at shutdown; used under cs_main.
extern std::unique_ptr<CCoinsViewCache> pcoinsChainTip;
