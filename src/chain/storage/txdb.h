// The two LevelDB databases of the persistent chain state.
//
//  - CBlockTreeDB ("blocks/index"): one CBlockIndexRecord per block-index
//    entry, the statistics of every block file, the number of the current
//    block file, the reindex marker, the transaction index, named flags and
//    the work of the best invalid chain;
//  - CCoinsViewDB ("chainstate"): the unspent-output set, one CCoins record
//    per transaction, and the block up to which it is valid; the bottom of
//    the coin-view stack.
//
// Keys are a record-type byte, for most types followed by a second part:
//   block tree: 'b' block hash, 'f' int32 file number, 'l', 'R', 't' txid,
//               'F' name string, 'I';
//   coins:      'c' txid, 'B'.
// Writes are committed without sync. A missing or undecodable record reads as
// false (an undecodable one with an "ERROR:" log line naming the record);
// every other failure raises leveldb_error.
//
// Neither class locks anything: the chain code calls in under cs_main.
#pragma once

#include "chain/storage/coinsview.h"
#include "chain/storage/leveldb.h"
#include "core/bignum.h"
#include "core/primitives/transaction.h"
#include "core/uint256.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CBlockFileInfo; // chain/storage/diskpos.h
class CBlockIndexRecord;
class CTxDiskPos; // chain/storage/diskpos.h

class CBlockTreeDB : public CLevelDB {
public:
    // GetDataDirectory() / "blocks" / "index" with a cache of nCacheSize
    // bytes; fWipe deletes the database first (reindexing).
    explicit CBlockTreeDB(size_t nCacheSize, bool fMemory = false, bool fWipe = false);

    bool StoreIndexEntry(const CBlockIndexRecord& record);
    // The same record put into a batch the caller commits (with the other
    // records of one block, in one write).
    void AddIndexEntryToBatch(CLevelDBWriteBatch& batch, const CBlockIndexRecord& record);

    bool StoreFileInfo(int32_t nFile, const CBlockFileInfo& info);
    void AddFileInfoToBatch(CLevelDBWriteBatch& batch, int32_t nFile, const CBlockFileInfo& info);
    bool LoadFileInfo(int32_t nFile, CBlockFileInfo& info);

    bool StoreLastFile(int32_t nFile);
    // False (logged) for a negative stored number, which no writer stores.
    bool LoadLastFile(int32_t& nFile);

    // The 'R' record exists exactly while a reindex runs.
    bool SetReindexFlag(bool fReindex);
    // Always true; fReindex tells whether the record exists.
    bool GetReindexFlag(bool& fReindex);

    // All positions in one batch.
    bool StoreTxPositions(const std::vector<std::pair<uint256, CTxDiskPos>>& vPos);
    void AddTxPositionsToBatch(CLevelDBWriteBatch& batch,
                               const std::vector<std::pair<uint256, CTxDiskPos>>& vPos);
    bool ReadTxPosition(const uint256& txid, CTxDiskPos& pos);

    bool StoreFlag(const std::string& strName, bool fValue);
    // False, leaving fValue as it was, when the flag is missing or unreadable.
    bool LoadFlag(const std::string& strName, bool& fValue);

    bool StoreBestInvalidWork(const CBigNum& bnWork);
    bool LoadBestInvalidWork(CBigNum& bnWork);

    // Creates an index entry (InsertBlockIndex) for every stored record, with
    // its stored fields and its predecessor link, sets pindexGenesis when the
    // genesis record is met, and adds the (staked outpoint, stake time) of
    // every proof-of-stake entry to setStakeKernels (the caller passes the
    // chain state's set of seen stakes). False (logged) when a record does
    // not decode or describes another block than its key names;
    // leveldb_error when the walk fails.
    bool LoadBlockIndexGuts(std::set<std::pair<COutPoint, uint32_t>>& setStakeKernels);
};

class CCoinsViewDB : public CCoinsView {
public:
    // GetDataDirectory() / "chainstate" with a cache of nCacheSize bytes;
    // fWipe deletes the database first (reindexing).
    explicit CCoinsViewDB(size_t nCacheSize, bool fMemory = false, bool fWipe = false);

    bool LookupCoins(const uint256& txid, CCoins& coins) override;
    // A fully spent record erases the transaction's key.
    bool SetCoins(const uint256& txid, const CCoins& coins) override;
    bool ContainsCoins(const uint256& txid) override;
    // Reads them on the script-check workers (the queue must be idle).
    void LookupCoinsMany(const std::vector<uint256>& vTxid,
                         std::vector<std::optional<CCoins>>& vFound) override;
    // The index entry of the stored best-block hash; null when there is no
    // record or the hash has no entry in mapBlockIndex.
    CBlockIndexNode* GetBestBlock() override;
    // Nothing is written for a null entry.
    bool SetBestBlock(CBlockIndexNode* pindex) override;
    // Every record of the map, in transaction-id order, and the best block
    // when one is given, in one batch. The map is left as it was.
    bool ApplyCoinsBatch(CCoinsMap& mapCoins, CBlockIndexNode* pindex) override;
    // Over the records on disk only (not what a cache above still holds).
    // Without a best-block entry in the index the statistics name the stored
    // best-block hash (zero when none) and height -1.
    bool GetStats(CCoinsStats& stats) override;

    // Erases the key of a fully spent record, else stores the record.
    static void AddCoinsToBatch(CLevelDBWriteBatch& batch, const uint256& txid, const CCoins& coins);
    // Puts the entry's hash as the best block; nothing for a null entry.
    static void AddBestBlockToBatch(CLevelDBWriteBatch& batch, const CBlockIndexNode* pindex);

    // The database underneath, for syncing it to disk.
    CLevelDB& GetDatabase() { return db; }

private:
    CLevelDB db;
};

// Created by the start-up sequence, deleted by the shutdown sequence after
// the chain-tip cache was flushed into pcoinsDBView.
extern std::unique_ptr<CBlockTreeDB> pblockTreeDB;
extern std::unique_ptr<CCoinsViewDB> pcoinsDBView;
