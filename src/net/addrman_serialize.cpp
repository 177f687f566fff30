// The address manager's serialized form, the body of "peers.dat":
//   uint8 format version (0), the bucket key as a byte vector,
//   int32 new count, int32 tried count, int32 number of new buckets (256),
//   the new entries, the tried entries,
//   per new bucket: int32 size, then the int32 numbers of its entries.
// New entries are numbered in the order written; the bucket lists refer to
// those numbers. Tried entries are placed again by their own hash on loading.
#include "net/addrman.h"

#include "core/serialize.h"

#include <cstdint>
#include <map>
#include <vector>

namespace {

[[noreturn]] void FailLoad(const char* pszWhat) {
    ThrowStreamFailure(pszWhat);
}

} // namespace

void CAddrman::SaveToStream(CDataStream& s) const {
    LOCK(cs);
    const uint8_t nFormatVersion = 0;
    const int32_t nNewBuckets = ADDRMAN_NEW_BUCKET_COUNT;
    s << nFormatVersion << vchBucketKey;
    s << static_cast<int32_t>(nNewCount) << static_cast<int32_t>(nTriedCount) << nNewBuckets;

    std::map<int, int32_t> mapNumberById;
    int32_t nWritten = 0;
    for (const auto& [nId, info] : mapInfo) {
        if (nWritten == nNewCount) break;
        if (info.nRefCount > 0) {
            mapNumberById[nId] = nWritten++;
            s << info;
        }
    }
    nWritten = 0;
    for (const auto& [nId, info] : mapInfo) {
        if (nWritten == nTriedCount) break;
        if (info.fInTriedTable) {
            s << info;
            nWritten++;
        }
    }
    for (const std::set<int>& bucket : vvNew) {
        s << static_cast<int32_t>(bucket.size());
        for (const int nId : bucket)
            s << mapNumberById.at(nId);
    }
}

void CAddrman::LoadFromStream(CDataStream& s) {
    // Read into a book of its own, so that a failure leaves this one as it was.
    CAddrman loaded;
    loaded.LoadInto(s);
    LOCK(cs);
    SwapState(loaded);
}

void CAddrman::LoadInto(CDataStream& s) {
    uint8_t nFormatVersion = 0; // every version is read the same way
    int32_t nNew = 0, nTried = 0, nNewBuckets = 0;
    s >> nFormatVersion >> vchBucketKey;
    s >> nNew >> nTried >> nNewBuckets;
    // Counts a book of this size can never reach mark a damaged file; they are
    // refused before anything is read for them.
    if (nNew < 0 || nNew > ADDRMAN_NEW_BUCKET_COUNT * ADDRMAN_NEW_BUCKET_SIZE)
        FailLoad("CAddrman::LoadFromStream() : impossible number of new entries");
    if (nTried < 0 || nTried > ADDRMAN_TRIED_BUCKET_COUNT * ADDRMAN_TRIED_BUCKET_SIZE)
        FailLoad("CAddrman::LoadFromStream() : impossible number of tried entries");
    if (nNewBuckets < 0) FailLoad("CAddrman::LoadFromStream() : impossible number of new buckets");
    const bool fSameLayout = nNewBuckets == ADDRMAN_NEW_BUCKET_COUNT;

    // With another bucket count the stored layout means nothing here: each new
    // entry goes into the bucket of its own source. One that finds it full is
    // dropped, as a tried entry is below.
    std::vector<int> vOverflow;
    for (int32_t n = 0; n < nNew; n++) {
        CAddrmanEntry& info = mapInfo[n];
        s >> info;
        mapIdByAddress[info] = n;
        info.nRandomIndex = static_cast<int>(vRandom.size());
        vRandom.push_back(n);
        if (!fSameLayout) {
            std::set<int>& bucket = vvNew[info.NewBucketIndex(vchBucketKey, info.addrSource)];
            if (static_cast<int>(bucket.size()) < ADDRMAN_NEW_BUCKET_SIZE) {
                bucket.insert(n);
                info.nRefCount++;
            } else {
                vOverflow.push_back(n);
            }
        }
    }
    nLastEntryId = nNew;
    nNewCount = nNew;
    for (const int nId : vOverflow)
        RemoveEntry(nId);

    int32_t nLost = 0;
    for (int32_t n = 0; n < nTried; n++) {
        CAddrmanEntry info;
        s >> info;
        std::vector<int>& vTried = vvTried[info.TriedBucketIndex(vchBucketKey)];
        if (static_cast<int>(vTried.size()) >= ADDRMAN_TRIED_BUCKET_SIZE) {
            nLost++;
            continue;
        }
        const int nId = nLastEntryId++;
        info.nRandomIndex = static_cast<int>(vRandom.size());
        info.fInTriedTable = true;
        vRandom.push_back(nId);
        mapIdByAddress[info] = nId;
        mapInfo[nId] = info;
        vTried.push_back(nId);
    }
    nTriedCount = nTried - nLost;

    for (int32_t b = 0; b < nNewBuckets; b++) {
        int32_t nSize = 0;
        s >> nSize;
        if (nSize < 0 || (fSameLayout && nSize > ADDRMAN_NEW_BUCKET_SIZE))
            FailLoad("CAddrman::LoadFromStream() : impossible new bucket size");
        for (int32_t k = 0; k < nSize; k++) {
            int32_t nNumber = 0;
            s >> nNumber;
            if (!fSameLayout) continue;
            if (nNumber < 0 || nNumber >= nNew)
                FailLoad("CAddrman::LoadFromStream() : new bucket names an entry that does not exist");
            CAddrmanEntry& info = mapInfo.at(nNumber);
            if (info.nRefCount >= ADDRMAN_NEW_BUCKETS_PER_ADDRESS) continue;
            if (!vvNew[b].insert(nNumber).second)
                FailLoad("CAddrman::LoadFromStream() : new bucket names an entry twice");
            info.nRefCount++;
        }
    }
    if (fSameLayout) {
        // Every stored new entry was in at least one bucket; one in none could
        // never be selected nor written back correctly.
        for (int32_t n = 0; n < nNew; n++) {
            if (mapInfo.at(n).nRefCount == 0) FailLoad("CAddrman::LoadFromStream() : new entry in no bucket");
        }
    }
    nEntryCount.store(vRandom.size());
}

void CAddrman::SwapState(CAddrman& other) {
    std::swap(vchBucketKey, other.vchBucketKey);
    std::swap(nLastEntryId, other.nLastEntryId);
    std::swap(mapInfo, other.mapInfo);
    std::swap(mapIdByAddress, other.mapIdByAddress);
    std::swap(vRandom, other.vRandom);
    std::swap(nTriedCount, other.nTriedCount);
    std::swap(vvTried, other.vvTried);
    std::swap(nNewCount, other.nNewCount);
    std::swap(vvNew, other.vvNew);
    nEntryCount.store(vRandom.size());
    other.nEntryCount.store(other.vRandom.size());
}
