/*
 * Keeps the block index and the coin set in two LevelDB databases. Single records are read through
 * ReadChecked, while LoadBlockIndexGuts and GetStats walk a cursor and stop at the first record
 * that does not decode. Most writes go through an Add...ToBatch method, so a caller can join
 * several records in one commit, and the Store and Set methods built on these commit a batch of
 * their own. CCoinsViewDB reaches its database through a member, CBlockTreeDB by inheritance. The
 * bulk coin paths share the script-check workers and sort their keys into database order first.
 */
#include "chain/storage/txdb.h"

#include "chain/base/checkqueue.h"
#include "chain/params/genesis.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/diskpos.h"
#include "core/serialize.h"
#include "core/streams.h"
#include "core/util/logging.h"
#include "core/util/options.h"

#include <boost/thread/thread.hpp>

#include <numeric>
#include <string>
#include <utility>

std::unique_ptr<CBlockTreeDB> pblockTreeDB;
std::unique_ptr<CCoinsViewDB> pcoinsDBView;

namespace {

// Record-type bytes of the keys.
constexpr char DB_BLOCK_INDEX = 'b';
constexpr char DB_BLOCK_FILES = 'f';
constexpr char DB_LAST_BLOCK = 'l';
constexpr char DB_REINDEX_FLAG = 'R';
constexpr char DB_TXINDEX = 't';
constexpr char DB_FLAG = 'F';
constexpr char DB_BEST_INVALID_WORK = 'I';
constexpr char DB_COINS = 'c';
constexpr char DB_BEST_BLOCK = 'B';

// The bytes of one stored value, taken whole so that a value that is there
// but does not decode can be told from a missing one.
struct CStoredBytes {
    std::string strBytes;
    // Takes the rest of the stream as it is, without reading a length first, so it accepts a value
    // of any content.
    template <typename Stream> void Unserialize(Stream& s) { strBytes = s.GetUnreadString(); }
};

// ReadRecord that names a damaged value in the log: false both when the key
// is absent and when its value does not decode as V (value is then left as
// it was); other failures raise leveldb_error.
template <typename K, typename V>
bool ReadChecked(const CLevelDB& db, const K& key, V& value, const char* pszRecord) {
    // Two steps keep the two failures apart: a false ReadRecord means there is no such key, while
    // a failed DecodeRecord on the bytes means damage and is logged.
    CStoredBytes stored;
    if (!db.ReadRecord(key, stored)) return false;
    // Decoding goes into a local object, so a value that fails halfway never reaches the caller's
    // variable.
    V decoded{};
    if (!leveldb_detail::DecodeRecord(stored.strBytes.data(), stored.strBytes.size(), decoded))
        return LogError("%s record of %u bytes does not decode: database damaged", pszRecord,
                        static_cast<unsigned int>(stored.strBytes.size()));
    value = std::move(decoded);
    return true;
}

} // namespace

CBlockTreeDB::CBlockTreeDB(size_t nCacheSize, bool fMemory, bool fWipe)
    : CLevelDB(GetDataDirectory() / "blocks" / "index", nCacheSize, fMemory, fWipe) {}

bool CBlockTreeDB::StoreIndexEntry(const CBlockIndexRecord& record) {
    CLevelDBWriteBatch batch;
    AddIndexEntryToBatch(batch, record);
    return CommitBatch(batch);
}

// The key is the type byte followed by the block hash, so all index records lie next to each
// other. LoadBlockIndexGuts depends on that to find them with one seek.
void CBlockTreeDB::AddIndexEntryToBatch(CLevelDBWriteBatch& batch, const CBlockIndexRecord& record) {
    batch.PutRecord(std::make_pair(DB_BLOCK_INDEX, record.GetBlockHash()), record);
}

bool CBlockTreeDB::StoreFileInfo(int32_t nFile, const CBlockFileInfo& info) {
    CLevelDBWriteBatch batch;
    AddFileInfoToBatch(batch, nFile, info);
    return CommitBatch(batch);
}

void CBlockTreeDB::AddFileInfoToBatch(CLevelDBWriteBatch& batch, int32_t nFile, const CBlockFileInfo& info) {
    batch.PutRecord(std::make_pair(DB_BLOCK_FILES, nFile), info);
}

bool CBlockTreeDB::LoadFileInfo(int32_t nFile, CBlockFileInfo& info) {
    return ReadChecked(*this, std::make_pair(DB_BLOCK_FILES, nFile), info, "Block file info");
}

bool CBlockTreeDB::StoreLastFile(int32_t nFile) {
    return WriteRecord(DB_LAST_BLOCK, nFile);
}

bool CBlockTreeDB::LoadLastFile(int32_t& nFile) {
    // Read into a local first, so nFile keeps its value when the record is missing, damaged or
    // negative.
    int32_t nRead = 0;
    if (!ReadChecked(*this, DB_LAST_BLOCK, nRead, "Last block file")) return false;
    // New blocks would be written to, and indexed under, a file that cannot
    // exist.
    if (nRead < 0) return LogError("Last block file record holds %d: database damaged", nRead);
    nFile = nRead;
    return true;
}

bool CBlockTreeDB::SetReindexFlag(bool fReindex) {
    // Only the presence of the record counts: clearing the flag erases the key instead of storing
    // a '0', because GetReindexFlag never looks at the value.
    if (fReindex) return WriteRecord(DB_REINDEX_FLAG, '1');
    return EraseRecord(DB_REINDEX_FLAG);
}

bool CBlockTreeDB::GetReindexFlag(bool& fReindex) {
    fReindex = HasRecord(DB_REINDEX_FLAG);
    return true;
}

bool CBlockTreeDB::StoreTxPositions(const std::vector<std::pair<uint256, CTxDiskPos>>& vPos) {
    CLevelDBWriteBatch batch;
    AddTxPositionsToBatch(batch, vPos);
    return CommitBatch(batch);
}

// Sorts pointers, so the pairs themselves are not copied, and then puts the records in the order
// of their stored keys. The pointers refer into vPos, which must not change until the loop has
// ended.
void CBlockTreeDB::AddTxPositionsToBatch(CLevelDBWriteBatch& batch,
                                         const std::vector<std::pair<uint256, CTxDiskPos>>& vPos) {
    std::vector<const std::pair<uint256, CTxDiskPos>*> vSorted;
    vSorted.reserve(vPos.size());
    for (const std::pair<uint256, CTxDiskPos>& entry : vPos)
        vSorted.push_back(&entry);
    SortByStoredKey(vSorted,
                    [](const std::pair<uint256, CTxDiskPos>* p) -> const uint256& { return p->first; });
    for (const std::pair<uint256, CTxDiskPos>* entry : vSorted)
        batch.PutRecord(std::make_pair(DB_TXINDEX, entry->first), entry->second);
}

bool CBlockTreeDB::ReadTxPosition(const uint256& txid, CTxDiskPos& pos) {
    return ReadChecked(*this, std::make_pair(DB_TXINDEX, txid), pos, "Transaction position");
}

bool CBlockTreeDB::StoreFlag(const std::string& strName, bool fValue) {
    return WriteRecord(std::make_pair(DB_FLAG, strName), fValue ? '1' : '0');
}

bool CBlockTreeDB::LoadFlag(const std::string& strName, bool& fValue) {
    char ch = 0;
    if (!ReadChecked(*this, std::make_pair(DB_FLAG, strName), ch, "Flag")) return false;
    // Any stored byte other than '1' counts as false, not only the '0' that StoreFlag writes.
    fValue = ch == '1';
    return true;
}

bool CBlockTreeDB::StoreBestInvalidWork(const CBigNum& bnWork) {
    return WriteRecord(DB_BEST_INVALID_WORK, bnWork);
}

bool CBlockTreeDB::LoadBestInvalidWork(CBigNum& bnWork) {
    return ReadChecked(*this, DB_BEST_INVALID_WORK, bnWork, "Best invalid work");
}

// Rebuilds the in-memory index from one ordered walk over the 'b' records. Entries and stake
// kernels added before a failure are not taken back, so after false or an exception the caller
// holds a partial index.
bool CBlockTreeDB::LoadBlockIndexGuts(std::set<std::pair<COutPoint, uint32_t>>& setStakeKernels) {
    std::unique_ptr<CLevelDBCursor> pcursor = NewCursor();
    // The zero hash gives the lowest key of this record type, so the walk starts at the first
    // index record whatever its hash is.
    pcursor->Seek(std::make_pair(DB_BLOCK_INDEX, uint256()));
    for (; pcursor->Valid(); pcursor->Next()) {
        // Lets a shutdown end a long walk: when the thread has been interrupted, Boost throws from
        // here.
        boost::this_thread::interruption_point();
        const std::string strKey = pcursor->GetKeyBytes();
        // Keys are sorted, so the first one with another type byte ends the index records. The
        // test for an empty key comes first to keep strKey[0] meaningful.
        if (strKey.empty() || strKey[0] != DB_BLOCK_INDEX) break;
        std::pair<char, uint256> key;
        CBlockIndexRecord record;
        if (!pcursor->GetKey(key) || !pcursor->GetValue(record))
            return LogError("%s() : deserialize error", "bool CBlockTreeDB::LoadBlockIndexGuts()");
        // A damaged value that still decodes describes some other header;
        // taking it would drop the real block and invent a stray one.
        const uint256 hashBlock = record.GetBlockHash();
        if (hashBlock != key.second)
            return LogError("%s() : record stored under %s describes block %s",
                            "bool CBlockTreeDB::LoadBlockIndexGuts()", key.second.ToHex().c_str(),
                            hashBlock.ToHex().c_str());

        CBlockIndexNode* pindexNew = InsertBlockIndex(hashBlock);
        // The walk follows hash order, not chain order, so a block can come up before its
        // predecessor. The link therefore relies on InsertBlockIndex giving the same entry for the
        // same hash: the predecessor's fields are filled in when its own record is reached.
        pindexNew->pprev = InsertBlockIndex(record.hashPrev);
        pindexNew->nHeight = record.nHeight;
        pindexNew->nFile = record.nFile;
        pindexNew->nDataPos = record.nDataPos;
        pindexNew->nUndoPos = record.nUndoPos;
        pindexNew->nVersion = record.nVersion;
        pindexNew->hashMerkleRoot = record.hashMerkleRoot;
        pindexNew->nTime = record.nTime;
        pindexNew->nBits = record.nBits;
        pindexNew->nNonce = record.nNonce;
        pindexNew->nStatus = record.nStatus;
        pindexNew->nTx = record.nTx;
        pindexNew->nMint = record.nMint;
        pindexNew->nMoneySupply = record.nMoneySupply;
        pindexNew->nFlags = record.nFlags;
        pindexNew->nStakeModifier = record.nStakeModifier;
        pindexNew->hashProof = record.hashProof;
        pindexNew->prevoutStake = record.prevoutStake;
        pindexNew->nStakeTime = record.nStakeTime;

        if (!pindexGenesis && pindexNew->GetBlockHash() == hashGenesisBlock) pindexGenesis = pindexNew;
        // Must follow the copying of the fields above, since both the test and the inserted pair
        // are taken from the finished entry.
        if (pindexNew->IsProofOfStake())
            setStakeKernels.insert(std::make_pair(pindexNew->prevoutStake, pindexNew->nStakeTime));
    }
    // A walk cut short by a read failure must not pass for a complete index.
    pcursor->RaiseOnError();
    return true;
}

CCoinsViewDB::CCoinsViewDB(size_t nCacheSize, bool fMemory, bool fWipe)
    : db(GetDataDirectory() / "chainstate", nCacheSize, fMemory, fWipe) {}

bool CCoinsViewDB::LookupCoins(const uint256& txid, CCoins& coins) {
    return ReadChecked(db, std::make_pair(DB_COINS, txid), coins, "Coin");
}

void CCoinsViewDB::LookupCoinsMany(const std::vector<uint256>& vTxid,
                                   std::vector<std::optional<CCoins>>& vFound) {
    // Every slot starts empty and result i belongs to vTxid[i], whatever order the reads take. A
    // transaction that is missing or damaged simply leaves its slot empty.
    vFound.assign(vTxid.size(), std::nullopt);
    // Each worker's run of reads goes through neighbouring keys, in the
    // database's order, so their lookups share cached paths.
    std::vector<size_t> vOrder(vTxid.size());
    // Indices are sorted instead of the ids, so each result can find its way back. With vTxid =
    // {B, A} and A's key first, vOrder becomes {1, 0}, and the first read looks up A and fills
    // vFound[1].
    std::iota(vOrder.begin(), vOrder.end(), size_t{0});
    SortByStoredKey(vOrder, [&](size_t i) -> const uint256& { return vTxid[i]; });
    // LevelDB serves reads from many threads at once; each call fills its
    // own slot.
    scriptCheckQueue.ForEach(vOrder.size(), 64, [&](size_t k) {
        // vOrder is a permutation, so no two calls get the same i and the slots need no lock. An
        // id given twice is read twice, once for each slot.
        const size_t i = vOrder[k];
        CCoins coins;
        if (LookupCoins(vTxid[i], coins)) vFound[i] = std::move(coins);
    });
}

bool CCoinsViewDB::SetCoins(const uint256& txid, const CCoins& coins) {
    CLevelDBWriteBatch batch;
    AddCoinsToBatch(batch, txid, coins);
    return db.CommitBatch(batch);
}

bool CCoinsViewDB::ContainsCoins(const uint256& txid) {
    return db.HasRecord(std::make_pair(DB_COINS, txid));
}

CBlockIndexNode* CCoinsViewDB::GetBestBlock() {
    uint256 hashBestBlock;
    if (!ReadChecked(db, DB_BEST_BLOCK, hashBestBlock, "Best block")) return nullptr;
    // Uses find, not the subscript operator, which would add a null entry to the index for an
    // unknown hash.
    const BlockIndexMap::const_iterator it = mapBlockIndex.find(hashBestBlock);
    return it == mapBlockIndex.end() ? nullptr : it->second;
}

// A null pindex commits an empty batch, so the best block stored before stays in place.
bool CCoinsViewDB::SetBestBlock(CBlockIndexNode* pindex) {
    CLevelDBWriteBatch batch;
    AddBestBlockToBatch(batch, pindex);
    return db.CommitBatch(batch);
}

// Works in three stages: sort pointers to the entries, encode them in parallel, then fill one
// batch on the calling thread. The pointers and the workers read mapCoins directly, so the map
// must not change during the call.
bool CCoinsViewDB::ApplyCoinsBatch(CCoinsMap& mapCoins, CBlockIndexNode* pindex) {
    DebugLogPrintf("Committing %u changed transactions to coin database...\n",
                   static_cast<unsigned int>(mapCoins.size()));
    // The stored forms are worked out on the script-check workers; the batch
    // takes them in the database's own key order.
    std::vector<const CCoinsMap::value_type*> vEntries;
    vEntries.reserve(mapCoins.size());
    for (const CCoinsMap::value_type& entry : mapCoins)
        vEntries.push_back(&entry);
    SortByStoredKey(vEntries, [](const CCoinsMap::value_type* p) -> const uint256& { return p->first; });
    // One slot for each entry, in sorted order. A slot left empty marks a fully spent record,
    // which the loop below turns into an erase.
    std::vector<std::optional<CDataStream>> vStored(vEntries.size());
    scriptCheckQueue.ForEach(vEntries.size(), 128, [&](size_t i) {
        const CCoins& coins = vEntries[i]->second;
        if (!coins.IsFullySpent()) vStored[i] = leveldb_detail::EncodeRecord(coins);
    });
    CLevelDBWriteBatch batch;
    for (size_t i = 0; i < vEntries.size(); i++) {
        const auto key = std::make_pair(DB_COINS, vEntries[i]->first);
        if (vStored[i])
            batch.PutEncodedRecord(key, *vStored[i]);
        else
            batch.EraseRecord(key);
    }
    // The best block goes into the same batch as the coins. LevelDB applies a batch as a whole, so
    // after a crash the stored hash cannot name a block whose coin changes are missing.
    AddBestBlockToBatch(batch, pindex);
    return db.CommitBatch(batch);
}

// Makes the same choice as ApplyCoinsBatch, for one record: no empty record is kept for a spent
// transaction. Erasing a key that does not exist is no error in LevelDB.
void CCoinsViewDB::AddCoinsToBatch(CLevelDBWriteBatch& batch, const uint256& txid, const CCoins& coins) {
    if (coins.IsFullySpent())
        batch.EraseRecord(std::make_pair(DB_COINS, txid));
    else
        batch.PutRecord(std::make_pair(DB_COINS, txid), coins);
}

void CCoinsViewDB::AddBestBlockToBatch(CLevelDBWriteBatch& batch, const CBlockIndexNode* pindex) {
    if (pindex) batch.PutRecord(DB_BEST_BLOCK, pindex->GetBlockHash());
}

// Computes the totals and a hash over the whole coin set in a single walk. When a record does not
// decode, stats keeps the counts reached so far and hashSerialized is not set.
bool CCoinsViewDB::GetStats(CCoinsStats& stats) {
    std::unique_ptr<CLevelDBCursor> pcursor = db.NewCursor();
    pcursor->SeekToFirst();
    CHashWriteStream ss(SERIALIZE_HASH, STREAM_VERSION);

    const CBlockIndexNode* pindexBest = GetBestBlock();
    stats = CCoinsStats();
    if (pindexBest) {
        stats.hashBestBlock = pindexBest->GetBlockHash();
        stats.nHeight = pindexBest->nHeight;
    } else {
        // GetBestBlock also returns null when a hash is stored but not indexed, so the raw hash is
        // read here. The result can be ignored: on failure the hash stays as the reset above left
        // it.
        ReadChecked(db, DB_BEST_BLOCK, stats.hashBestBlock, "Best block");
        stats.nHeight = -1;
    }
    // The best-block hash goes in first, so equal coin sets at different blocks give different
    // hashes.
    ss << stats.hashBestBlock;

    for (; pcursor->Valid(); pcursor->Next()) {
        boost::this_thread::interruption_point();
        const std::string strKey = pcursor->GetKeyBytes();
        // The walk starts at the first key, and 'B' sorts before 'c', so a record of another type
        // is skipped and must not end the loop.
        if (strKey.empty() || strKey[0] != DB_COINS) continue;
        std::pair<char, uint256> key;
        CCoins coins;
        if (!pcursor->GetKey(key) || !pcursor->GetValue(coins))
            return LogError("%s() : deserialize error", "virtual bool CCoinsViewDB::GetStats(CCoinsStats&)");
        const uint256& txid = key.second;
        ss << txid;
        WriteBase128Int(ss, static_cast<uint32_t>(coins.nVersion));
        ss << (coins.fCoinBase ? 'c' : 'n');
        WriteBase128Int(ss, static_cast<uint32_t>(coins.nHeight));
        for (size_t i = 0; i < coins.vout.size(); i++) {
            const CTxOut& txout = coins.vout[i];
            if (txout.IsCleared()) continue;
            // Positions are written plus one, which leaves 0 free to end the list. With outputs 0
            // and 2 unspent, the hash takes 1 and output 0, then 3 and output 2, then 0.
            WriteBase128Int(ss, static_cast<uint32_t>(i + 1));
            ss << txout.nValue << txout.scriptPubKey;
            stats.nTxOuts++;
            stats.nTotalAmount += txout.nValue;
        }
        WriteBase128Int(ss, 0u);
        stats.nTransactions++;
        // Counts 32 bytes for the transaction id and the size of the record, but not the type byte
        // of the key: a 50-byte record adds 82.
        stats.nBytesSerialized += 32 + coins.SerializedSize();
    }
    pcursor->RaiseOnError();
    stats.hashSerialized = ss.GetHash();
    return true;
}
