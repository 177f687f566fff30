// The cache of signatures already verified: a transaction checked on entry to
// the memory pool is not verified again when its block arrives.
//
// CSigVerifyCache holds (signature hash, signature without its hash-type
// byte, public key) triples. It is shared by the script-check workers and the
// threads under cs_main: lookups take its lock shared, insertions exclusive.
// The lock lets a waiting insertion in before any new lookup, so a stream of
// lookups from many workers cannot hold insertions off.
// Its size is bounded by "-maxsigcachesize" (default 50000, read at every
// insertion; 0 or less stores nothing); a full cache drops entries at random
// positions.
#pragma once

#include "core/key.h"
#include "core/script/script.h"
#include "core/uint256.h"

#include <boost/thread/shared_mutex.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <tuple>

class CSigVerifyCache {
public:
    static constexpr int64_t DEFAULT_MAX_SIZE = 50000;

    // The one cache that CheckScriptSignature uses.
    static CSigVerifyCache& Global();

    bool Get(const uint256& hash, const valtype& vchSig, const CPubKey& pubKey) const;
    void Set(const uint256& hash, const valtype& vchSig, const CPubKey& pubKey);

    size_t Size() const;
    void Clear();

private:
    // Ordered by hash (numeric), then signature bytes, then key.
    typedef std::tuple<uint256, valtype, CPubKey> Entry;

    // Writer-preferring (std::shared_mutex on glibc prefers readers).
    mutable boost::shared_mutex mutex;
    std::set<Entry, std::less<>> setValid;
};
