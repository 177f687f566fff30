// One LevelDB database with typed records: keys and values are written in
// the disk serialization (SERIALIZE_DISK, STREAM_VERSION), writes are grouped
// into atomic batches, and every failure other than a missing record raises
// leveldb_error.
//
//  - CLevelDB: owns the database handle and its tuning (LRU block cache of
//    half the cache size, write buffer of a quarter, bloom filter of 10 bits
//    per key, no compression, 64 open files), on disk or in memory;
//  - CLevelDBWriteBatch: puts and erases committed together by CommitBatch;
//  - CLevelDBCursor: a walk over the whole database that does not fill the
//    block cache;
//  - StoredKeyLess, StoredKeyPrefix and SortByStoredKey: the order the
//    database keeps hash keys in, which batches and runs of reads follow.
//
// No locking of its own: LevelDB's handle is safe for concurrent use, and the
// chain code calls in under cs_main.
#pragma once

#include "core/serialize.h"
#include "core/streams.h"
#include "core/uint256.h"

#include <boost/filesystem/path.hpp>
#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace leveldb {
class Cache;
class Env;
class FilterPolicy;
} // namespace leveldb

// Whether a's record sorts before b's among records of one key prefix: keys
// compare byte by byte, so this is not uint256's own order. A batch written
// in this order has the memtable find each key next to the last, along a
// path still in the cache.
inline bool StoredKeyLess(const uint256& a, const uint256& b) {
    return std::memcmp(a.begin(), b.begin(), uint256::BYTES) < 0;
}
// The first eight bytes as a number that orders as they do.
inline uint64_t StoredKeyPrefix(const uint256& hash) {
    uint64_t n = 0;
    for (size_t i = 0; i < 8; i++)
        n = (n << 8) | hash.begin()[i];
    return n;
}
// Puts v in the order the database keeps the hash keys keyOf(element) in.
// Each key's prefix is sorted along with its element, so the comparisons
// read a key itself only between equal prefixes.
template <typename T, typename KeyOf> void SortByStoredKey(std::vector<T>& v, KeyOf keyOf) {
    std::vector<std::pair<uint64_t, T>> vSort;
    vSort.reserve(v.size());
    for (T& element : v)
        vSort.emplace_back(StoredKeyPrefix(keyOf(element)), std::move(element));
    std::sort(vSort.begin(), vSort.end(),
              [&](const std::pair<uint64_t, T>& a, const std::pair<uint64_t, T>& b) {
                  if (a.first != b.first) return a.first < b.first;
                  return StoredKeyLess(keyOf(a.second), keyOf(b.second));
              });
    for (size_t i = 0; i < v.size(); i++)
        v[i] = std::move(vSort[i].second);
}

class leveldb_error : public std::runtime_error {
public:
    explicit leveldb_error(const std::string& strMessage) : std::runtime_error(strMessage) {}
};

namespace leveldb_detail {

// Serializes obj into a fresh disk stream sized for it exactly.
template <typename T> CDataStream EncodeRecord(const T& obj) {
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss.reserve(SerializedSize(obj, SERIALIZE_DISK, STREAM_VERSION));
    ss << obj;
    return ss;
}

inline leveldb::Slice SliceOf(const CDataStream& ss) {
    return leveldb::Slice(ss.data(), ss.size());
}

// A key's stored form. Keys of a prefix and a hash, the most frequent by
// far, are laid out in place, with no stream.
template <typename K> CDataStream EncodeKey(const K& key) {
    return EncodeRecord(key);
}
struct CHashKeyBytes {
    std::array<char, 1 + uint256::BYTES> bytes;
};
inline CHashKeyBytes EncodeKey(const std::pair<char, uint256>& key) {
    CHashKeyBytes encoded;
    encoded.bytes[0] = key.first;
    std::memcpy(encoded.bytes.data() + 1, key.second.begin(), uint256::BYTES);
    return encoded;
}
inline leveldb::Slice SliceOf(const CHashKeyBytes& key) {
    return leveldb::Slice(key.bytes.data(), key.bytes.size());
}

// Decodes one value from the front of the bytes; false when they do not hold
// one. Bytes after the value are ignored.
template <typename T> bool DecodeRecord(const char* pch, size_t n, T& obj) {
    try {
        CDataStream ss(pch, pch + n, SERIALIZE_DISK, STREAM_VERSION);
        ss >> obj;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace leveldb_detail

class CLevelDBWriteBatch {
public:
    template <typename K, typename V> void PutRecord(const K& key, const V& value) {
        const auto encodedKey = leveldb_detail::EncodeKey(key);
        const CDataStream ssValue = leveldb_detail::EncodeRecord(value);
        batch.Put(leveldb_detail::SliceOf(encodedKey), leveldb_detail::SliceOf(ssValue));
    }

    // A value already in its stored form (encoded elsewhere, say on several
    // threads at once).
    template <typename K> void PutEncodedRecord(const K& key, const CDataStream& ssValue) {
        const auto encodedKey = leveldb_detail::EncodeKey(key);
        batch.Put(leveldb_detail::SliceOf(encodedKey), leveldb_detail::SliceOf(ssValue));
    }

    template <typename K> void EraseRecord(const K& key) {
        const auto encodedKey = leveldb_detail::EncodeKey(key);
        batch.Delete(leveldb_detail::SliceOf(encodedKey));
    }

    leveldb::WriteBatch& GetBatch() { return batch; }

private:
    leveldb::WriteBatch batch;
};

// Wraps a LevelDB iterator; keys and values decode like ReadRecord's values.
class CLevelDBCursor {
public:
    explicit CLevelDBCursor(std::unique_ptr<leveldb::Iterator> piterIn) : piter(std::move(piterIn)) {}

    // Positions at the first key at or after key.
    template <typename K> void Seek(const K& key) {
        const CDataStream ssKey = leveldb_detail::EncodeRecord(key);
        piter->Seek(leveldb_detail::SliceOf(ssKey));
    }
    void SeekToFirst() { piter->SeekToFirst(); }
    bool Valid() const { return piter->Valid(); }
    void Next() { piter->Next(); }

    // The current entry; the cursor must be valid. False when the bytes do
    // not decode as T.
    template <typename K> bool GetKey(K& key) const {
        const leveldb::Slice slice = piter->key();
        return leveldb_detail::DecodeRecord(slice.data(), slice.size(), key);
    }
    template <typename V> bool GetValue(V& value) const {
        const leveldb::Slice slice = piter->value();
        return leveldb_detail::DecodeRecord(slice.data(), slice.size(), value);
    }
    std::string GetKeyBytes() const { return piter->key().ToString(); }

    // Raises leveldb_error when the walk stopped on a failure rather than at
    // the end.
    void RaiseOnError() const;

private:
    std::unique_ptr<leveldb::Iterator> piter;
};

class CLevelDB {
public:
    // Opens (creating when missing) the database at path with a cache budget
    // of nCacheSize bytes. fMemory keeps it in memory under that name
    // without touching the disk; fWipe destroys an on-disk database first.
    // Raises std::runtime_error when the database cannot be opened.
    CLevelDB(const boost::filesystem::path& path, size_t nCacheSize, bool fMemory = false,
             bool fWipe = false);
    ~CLevelDB();
    CLevelDB(const CLevelDB&) = delete;
    CLevelDB& operator=(const CLevelDB&) = delete;

    // False when the key is absent or its value does not decode as V.
    template <typename K, typename V> bool ReadRecord(const K& key, V& value) const {
        std::string strValue;
        if (!GetRaw(leveldb_detail::SliceOf(leveldb_detail::EncodeKey(key)), strValue)) return false;
        return leveldb_detail::DecodeRecord(strValue.data(), strValue.size(), value);
    }

    template <typename K> bool HasRecord(const K& key) const {
        std::string strValue;
        return GetRaw(leveldb_detail::SliceOf(leveldb_detail::EncodeKey(key)), strValue);
    }

    template <typename K, typename V> bool WriteRecord(const K& key, const V& value, bool fSync = false) {
        CLevelDBWriteBatch batch;
        batch.PutRecord(key, value);
        return CommitBatch(batch, fSync);
    }

    template <typename K> bool EraseRecord(const K& key, bool fSync = false) {
        CLevelDBWriteBatch batch;
        batch.EraseRecord(key);
        return CommitBatch(batch, fSync);
    }

    // Writes the batch atomically; true or leveldb_error. An empty batch with
    // fSync commits everything written before it to the disk.
    bool CommitBatch(CLevelDBWriteBatch& batch, bool fSync = false);

    // A walk over the whole database; blocks it reads stay out of the cache.
    std::unique_ptr<CLevelDBCursor> NewCursor() const;

    // Nothing for a good status; otherwise leveldb_error with "Database
    // corrupted", "Database I/O error", "Database entry missing" or "Unknown
    // database error".
    static void RaiseOnError(const leveldb::Status& status);

    // The options the database was opened with.
    const leveldb::Options& GetOpenOptions() const { return options; }

private:
    // False when the key is absent; raises on every other failure.
    bool GetRaw(const leveldb::Slice& key, std::string& strValue) const;

    // Declared in the reverse of the order they are released in: the
    // database closes first, then the filter, the cache and the environment.
    std::unique_ptr<leveldb::Env> penv;
    std::unique_ptr<leveldb::Cache> pcache;
    std::unique_ptr<const leveldb::FilterPolicy> pfilter;
    leveldb::Options options;
    leveldb::ReadOptions readoptions;
    leveldb::ReadOptions iteroptions;
    leveldb::WriteOptions writeoptions;
    leveldb::WriteOptions syncoptions;
    std::unique_ptr<leveldb::DB> pdb;
};
