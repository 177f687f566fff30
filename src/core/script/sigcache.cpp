#include "core/script/sigcache.h"

#include "core/random.h"
#include "core/util/options.h"

#include <boost/thread/locks.hpp>

CSigVerifyCache& CSigVerifyCache::Global() {
    static CSigVerifyCache cache;
    return cache;
}

bool CSigVerifyCache::Get(const uint256& hash, const valtype& vchSig, const CPubKey& pubKey) const {
    boost::shared_lock<boost::shared_mutex> lock(mutex);
    // Looked up through references: a hit costs no copy of the signature.
    return setValid.find(std::tie(hash, vchSig, pubKey)) != setValid.end();
}

void CSigVerifyCache::Set(const uint256& hash, const valtype& vchSig, const CPubKey& pubKey) {
    const int64_t nMaxCacheSize = GetOptionInt64("-maxsigcachesize", DEFAULT_MAX_SIZE);
    if (nMaxCacheSize <= 0) return;

    Entry entry(hash, vchSig, pubKey);
    boost::unique_lock<boost::shared_mutex> lock(mutex);
    while (setValid.size() > static_cast<uint64_t>(nMaxCacheSize)) {
        // The first entry at or after a random point: an attacker who fills
        // the cache cannot choose what it drops.
        const Entry probe(GetRandomHash(), valtype(), CPubKey());
        auto it = setValid.lower_bound(probe);
        if (it == setValid.end()) it = setValid.begin();
        setValid.erase(it);
    }
    setValid.insert(std::move(entry));
}

size_t CSigVerifyCache::Size() const {
    boost::shared_lock<boost::shared_mutex> lock(mutex);
    return setValid.size();
}

void CSigVerifyCache::Clear() {
    boost::unique_lock<boost::shared_mutex> lock(mutex);
    setValid.clear();
}
