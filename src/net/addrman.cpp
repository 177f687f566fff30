// The address manager's tables: adding, promoting, evicting and selecting.
// Its serialized form is in addrman_serialize.cpp.
#include "net/addrman.h"

#include "core/hash.h"
#include "core/random.h"
#include "core/serialize.h"
#include "core/util/logging.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

// Keeps one CAddrmanEntry per known address in mapInfo under an integer id, found by address
// through mapIdByAddress and listed in vRandom for sampling. AddUnlocked puts an entry in one to
// four new buckets; Good hands it to MoveToTried, which leaves it in a single tried bucket and may
// push an older entry back to the new table. Buckets hold only ids, so nRefCount, fInTriedTable,
// nRandomIndex and the two table counts must change together with them. The public operations take
// cs first, and the private helpers rely on it being held. Select and GetAddr read the result,
// while CheckConsistency states the rules that must hold between operations.
CAddrman addrman;

namespace {

// 2^30: the scale of the selection's random draws.
constexpr int SELECT_SCALE = 1 << 30;
// Each rejected pick in Select multiplies the acceptance factor by this, so the search ends even
// when every entry has a poor chance.
constexpr double SELECT_FACTOR_GROWTH = 1.2;
constexpr double SELECT_ATTEMPT_DIVISOR = 1.5;
// Attempts beyond this no longer lower an entry's chance: the chance must stay
// a normal positive number, or a pick among such entries would never end.
constexpr int SELECT_MAX_COUNTED_ATTEMPTS = 1000;

// The first 64 bits of the double SHA-256 of what was written, little-endian.
uint64_t HashLow64(CHashWriteStream& ss) {
    return ss.GetHash().GetLow64();
}

// A plain cast would wrap: a seen time of 100 less a penalty of 7200 is -7100, which would turn
// into a time far in the future. Here it becomes 0, which the rest of the code treats as no known
// seen time.
uint32_t ClampSeenTime(int64_t nTime) {
    return static_cast<uint32_t>(std::clamp<int64_t>(nTime, 0, std::numeric_limits<uint32_t>::max()));
}

} // namespace

// ------------------------------------------------------------ CAddrmanEntry

int CAddrmanEntry::TriedBucketIndex(const std::vector<unsigned char>& vchKey) const {
    // The address itself only chooses a slot from 0 to 3; the second hash sees just the group and
    // that slot. However many addresses a group has, they therefore end in at most four buckets.
    CHashWriteStream ss1(SERIALIZE_HASH, 0);
    ss1 << vchKey << GetKeyBytes();
    // The slot is hashed as a 64-bit value, so its width is part of the result: a narrower type
    // would move entries to other buckets.
    const uint64_t nSlot = HashLow64(ss1) % ADDRMAN_TRIED_BUCKETS_PER_GROUP;
    CHashWriteStream ss2(SERIALIZE_HASH, 0);
    ss2 << vchKey << GetGroupKey() << nSlot;
    return static_cast<int>(HashLow64(ss2) % ADDRMAN_TRIED_BUCKET_COUNT);
}

// Only the group of the address enters the hash, not the full address, so addresses of one group
// heard from one source group share a bucket. Hearing an address again from the same source group
// gives the same bucket; only a source in another group can lead to a further one.
int CAddrmanEntry::NewBucketIndex(const std::vector<unsigned char>& vchKey, const CNetAddr& src) const {
    const std::vector<unsigned char> vchSourceGroup = src.GetGroupKey();
    CHashWriteStream ss1(SERIALIZE_HASH, 0);
    ss1 << vchKey << GetGroupKey() << vchSourceGroup;
    const uint64_t nSlot = HashLow64(ss1) % ADDRMAN_NEW_BUCKETS_PER_SOURCE_GROUP;
    CHashWriteStream ss2(SERIALIZE_HASH, 0);
    ss2 << vchKey << vchSourceGroup << nSlot;
    return static_cast<int>(HashLow64(ss2) % ADDRMAN_NEW_BUCKET_COUNT);
}

// The order of the tests matters: an attempt in the last 60 seconds protects the entry from every
// later test, so one whose connection may still be pending is not called stale. A last try of 0
// means never tried and gives no protection.
bool CAddrmanEntry::IsStale(int64_t nNow) const {
    if (nLastTryTime != 0 && nLastTryTime >= nNow - ADDRMAN_RECENT_TRY_SECONDS) return false;
    if (nSeenTime > nNow + ADDRMAN_FUTURE_SEEN_SECONDS) return true;
    if (nSeenTime == 0 || nNow - nSeenTime > ADDRMAN_HORIZON_SECONDS) return true;
    // Applies to entries that never succeeded. One with a past success gets the more patient test
    // below, ten attempts and a success more than seven days old.
    if (nLastSuccessTime == 0 && nAttemptCount >= ADDRMAN_RETRIES) return true;
    // Compared this way round: a last success read from a damaged file can be
    // any 64-bit value, and now minus it could overflow.
    if (nLastSuccessTime < nNow - ADDRMAN_MIN_FAIL_SECONDS && nAttemptCount >= ADDRMAN_MAX_FAILURES)
        return true;
    return false;
}

// The chance halves at an age of 600 seconds and falls to about 0.007 after a day (600 / 87000). A
// try within the last ten minutes divides it by 100, and each counted attempt by 1.5, so two
// attempts leave 0.44 of it.
double CAddrmanEntry::GetSelectChance(int64_t nNow) const {
    // A seen time ahead of the clock counts as just seen; a negative age would push the chance
    // above 1 or make the divisor zero.
    const int64_t nSinceSeen = std::max<int64_t>(0, nNow - nSeenTime);
    double fChance = 600.0 / (600.0 + static_cast<double>(nSinceSeen));
    if (nNow - nLastTryTime < 600) fChance *= 0.01;
    const int nAttempts = std::min(nAttemptCount, SELECT_MAX_COUNTED_ATTEMPTS);
    for (int n = 0; n < nAttempts; n++)
        fChance /= SELECT_ATTEMPT_DIVISOR;
    return fChance;
}

// ----------------------------------------------------------------- CAddrman

CAddrman::CAddrman()
    : vchBucketKey(32), vvTried(ADDRMAN_TRIED_BUCKET_COUNT), vvNew(ADDRMAN_NEW_BUCKET_COUNT) {
    // Bucket positions depend on this key, so it cannot change while entries are placed; SwapState
    // exchanges it together with the tables.
    GetRandomBytes(vchBucketKey.data(), vchBucketKey.size());
}

// The pointer goes into a std::map node, so it stays valid while other entries are added or
// removed, until this entry itself is erased. Several callers rely on that.
CAddrmanEntry* CAddrman::FindEntry(const CNetAddr& addr, int* pnId) {
    const auto it = mapIdByAddress.find(addr);
    if (it == mapIdByAddress.end()) return nullptr;
    const auto itInfo = mapInfo.find(it->second);
    assert(itInfo != mapInfo.end());
    if (pnId) *pnId = it->second;
    return &itInfo->second;
}

// The entry is returned in no bucket, with a reference count of 0 and not yet in nNewCount. The
// caller must do both before releasing the lock.
CAddrmanEntry* CAddrman::CreateEntry(const CPeerAddress& addr, const CNetAddr& source, int* pnId) {
    const int nId = nLastEntryId++;
    CAddrmanEntry& info = mapInfo[nId];
    info = CAddrmanEntry(addr, source);
    mapIdByAddress[addr] = nId;
    info.nRandomIndex = static_cast<int>(vRandom.size());
    vRandom.push_back(nId);
    nEntryCount.store(vRandom.size());
    if (pnId) *pnId = nId;
    return &info;
}

// Swaps the ids and the positions stored in their entries as one step, since RemoveEntry trusts
// nRandomIndex to find an id in vRandom.
void CAddrman::SwapRandomPositions(int nPos1, int nPos2) {
    if (nPos1 == nPos2) return;
    assert(nPos1 >= 0 && nPos2 >= 0);
    assert(static_cast<size_t>(nPos1) < vRandom.size() && static_cast<size_t>(nPos2) < vRandom.size());
    const int nId1 = vRandom[nPos1];
    const int nId2 = vRandom[nPos2];
    assert(mapInfo.count(nId1) == 1);
    assert(mapInfo.count(nId2) == 1);
    mapInfo[nId1].nRandomIndex = nPos2;
    mapInfo[nId2].nRandomIndex = nPos1;
    vRandom[nPos1] = nId2;
    vRandom[nPos2] = nId1;
}

// Only for a new entry that no bucket holds any longer: buckets are not searched here, and the
// count lowered is that of the new table.
void CAddrman::RemoveEntry(int nId) {
    const auto it = mapInfo.find(nId);
    assert(it != mapInfo.end());
    // Moving the id to the end first lets it be popped without shifting the others, whose stored
    // positions would otherwise all need correcting.
    SwapRandomPositions(it->second.nRandomIndex, static_cast<int>(vRandom.size()) - 1);
    vRandom.pop_back();
    nEntryCount.store(vRandom.size());
    // A damaged file can hold one address twice; the index then names the
    // later entry, which must stay findable.
    const auto itAddr = mapIdByAddress.find(it->second);
    // Looked up through the entry's own address, so this must come before the entry is erased.
    if (itAddr != mapIdByAddress.end() && itAddr->second == nId) mapIdByAddress.erase(itAddr);
    mapInfo.erase(it);
    nNewCount--;
}

// Returns a position in the bucket, not an id, and it holds only until the bucket changes. The
// caller passes a full bucket; for an empty one the result 0 would name nothing.
int CAddrman::PickTriedEviction(int nBucket) {
    std::vector<int>& vTried = vvTried[nBucket];
    const int nSize = static_cast<int>(vTried.size());
    const int nPicks = std::min(ADDRMAN_TRIED_EVICTION_PICKS, nSize);
    for (int i = 0; i < nPicks; i++) {
        // A partial shuffle: position i receives a random one of the entries from i on, so the
        // first four positions hold four different entries. The bucket is reordered by this, which
        // is harmless as order within it has no meaning.
        const int j = i + GetRandomIntBelow(nSize - i);
        std::swap(vTried[i], vTried[j]);
    }
    int nOldest = 0;
    for (int i = 1; i < nPicks; i++) {
        if (mapInfo.at(vTried[i]).nLastSuccessTime < mapInfo.at(vTried[nOldest]).nLastSuccessTime)
            nOldest = i;
    }
    return nOldest;
}

// Frees one place in the bucket. An entry also held by other new buckets only loses this reference
// and stays in the book.
void CAddrman::ShrinkNewBucket(int nBucket) {
    std::set<int>& bucket = vvNew[nBucket];
    if (bucket.empty()) return;

    // One reference less; the entry goes when no bucket holds it any more.
    const auto drop = [&](int nId) {
        CAddrmanEntry& info = mapInfo.at(nId);
        bucket.erase(nId);
        // RemoveEntry destroys the object that info refers to, so nothing may use info after it.
        if (--info.nRefCount == 0) RemoveEntry(nId);
    };

    const int64_t nNow = GetNetworkAdjustedTime();
    for (const int nId : bucket) {
        if (mapInfo.at(nId).IsStale(nNow)) {
            drop(nId);
            // Leaving at once is required, as drop has just erased the element the loop stands on.
            return;
        }
    }

    // These are positions in the set and may repeat, so between one and four different entries are
    // compared. The one with the oldest seen time goes; on a tie, the lowest id.
    int vPicks[ADDRMAN_NEW_EVICTION_PICKS];
    for (int& nPick : vPicks)
        nPick = GetRandomIntBelow(static_cast<int>(bucket.size()));
    int nOldest = -1;
    uint32_t nOldestSeen = 0;
    int nPos = 0;
    for (const int nId : bucket) {
        if (std::find(std::begin(vPicks), std::end(vPicks), nPos) != std::end(vPicks)) {
            const uint32_t nSeen = mapInfo.at(nId).nSeenTime;
            if (nOldest == -1 || nSeen < nOldestSeen) {
                nOldest = nId;
                nOldestSeen = nSeen;
            }
        }
        nPos++;
    }
    assert(nOldest != -1);
    drop(nOldest);
}

// Expects an entry of the new table and, as nOrigin, a new bucket that held it on entry. With a
// full tried bucket both table counts end as they began, because one entry goes each way.
void CAddrman::MoveToTried(CAddrmanEntry& info, int nId, int nOrigin) {
    // All buckets are searched because an entry records how many hold it, not which ones.
    for (std::set<int>& bucket : vvNew) {
        if (bucket.erase(nId)) info.nRefCount--;
    }
    nNewCount--;
    assert(info.nRefCount == 0);

    const int nTriedBucket = info.TriedBucketIndex(vchBucketKey);
    std::vector<int>& vTried = vvTried[nTriedBucket];
    if (static_cast<int>(vTried.size()) < ADDRMAN_TRIED_BUCKET_SIZE) {
        vTried.push_back(nId);
        nTriedCount++;
        info.fInTriedTable = true;
        return;
    }

    // The bucket is full: the entry displaced goes back to the new table.
    const int nPos = PickTriedEviction(nTriedBucket);
    const int nIdEvicted = vTried[nPos];
    assert(mapInfo.count(nIdEvicted) == 1);
    CAddrmanEntry& infoEvicted = mapInfo[nIdEvicted];
    infoEvicted.fInTriedTable = false;
    // A tried entry has a count of 0; it is now about to be placed in exactly one new bucket.
    infoEvicted.nRefCount = 1;
    // The bucket is derived from the source stored with the entry, as if the address had just been
    // heard from there again.
    const int nOwnBucket = infoEvicted.NewBucketIndex(vchBucketKey, infoEvicted.addrSource);
    if (static_cast<int>(vvNew[nOwnBucket].size()) < ADDRMAN_NEW_BUCKET_SIZE) {
        vvNew[nOwnBucket].insert(nIdEvicted);
    } else {
        // The origin bucket has room for certain: the promoted entry was erased from it above.
        // This fallback spares evicting a third entry.
        assert(static_cast<int>(vvNew[nOrigin].size()) < ADDRMAN_NEW_BUCKET_SIZE);
        vvNew[nOrigin].insert(nIdEvicted);
    }
    nNewCount++;

    vTried[nPos] = nId;
    info.fInTriedTable = true;
}

// The return value tells only whether an entry was created; a known address may still gain a newer
// time, service bits or another bucket and give false.
bool CAddrman::AddUnlocked(const CPeerAddress& addr, const CNetAddr& source, int64_t nTimePenalty) {
    if (!addr.IsRoutable()) return false;

    bool fNew = false;
    int nId = -1;
    CAddrmanEntry* pinfo = FindEntry(addr, &nId);
    if (pinfo) {
        const int64_t nNow = GetNetworkAdjustedTime();
        const int64_t nAddrSeen = addr.nSeenTime;
        // An address seen within the last day refreshes the stored time in steps of an hour, an
        // older one in steps of a day. With a penalty of 7200 and a recent address, the stored
        // time must lag by more than 10800 seconds before it is replaced.
        const int64_t nInterval = (nNow - nAddrSeen < 86400) ? 3600 : 86400;
        if (nAddrSeen != 0 &&
            (pinfo->nSeenTime == 0 || pinfo->nSeenTime < nAddrSeen - nInterval - nTimePenalty))
            pinfo->nSeenTime = ClampSeenTime(nAddrSeen - nTimePenalty);
        pinfo->nServiceBits |= addr.nServiceBits;

        // Without a seen time newer than the stored one, the announcement brings nothing that
        // would justify another bucket.
        if (nAddrSeen == 0 || (pinfo->nSeenTime != 0 && !(pinfo->nSeenTime < nAddrSeen))) return false;
        if (pinfo->fInTriedTable) return false;
        // With one, two or three references the draw below succeeds one time in 2, 4 or 8; at four
        // no more are given.
        if (pinfo->nRefCount >= ADDRMAN_NEW_BUCKETS_PER_ADDRESS) return false;
        // Each further new bucket is twice as hard to reach.
        if (pinfo->nRefCount > 0 && GetRandomIntBelow(1 << pinfo->nRefCount) != 0) return false;
    } else {
        pinfo = CreateEntry(addr, source, &nId);
        pinfo->nSeenTime = ClampSeenTime(static_cast<int64_t>(pinfo->nSeenTime) - nTimePenalty);
        nNewCount++;
        fNew = true;
    }

    const int nBucket = pinfo->NewBucketIndex(vchBucketKey, source);
    std::set<int>& bucket = vvNew[nBucket];
    if (!bucket.count(nId)) {
        pinfo->nRefCount++;
        // Making room before inserting keeps the bucket within its size and keeps this entry from
        // being a candidate for its own eviction.
        if (static_cast<int>(bucket.size()) >= ADDRMAN_NEW_BUCKET_SIZE) ShrinkNewBucket(nBucket);
        bucket.insert(nId);
    }
    return fNew;
}

bool CAddrman::Add(const CPeerAddress& addr, const CNetAddr& source, int64_t nTimePenalty) {
    LOCK(cs);
    const bool fNew = AddUnlocked(addr, source, nTimePenalty);
    if (fNew)
        DebugLogPrintf("Added %s from %s: %i tried, %i new\n", addr.ToString().c_str(),
                       source.ToString().c_str(), nTriedCount, nNewCount);
    return fNew;
}

bool CAddrman::Add(const std::vector<CPeerAddress>& vAddr, const CNetAddr& source, int64_t nTimePenalty) {
    // One lock covers the whole batch, so no other thread sees it half added.
    LOCK(cs);
    int nAdded = 0;
    for (const CPeerAddress& addr : vAddr) {
        if (AddUnlocked(addr, source, nTimePenalty)) nAdded++;
    }
    if (nAdded > 0)
        DebugLogPrintf("Added %i addresses from %s: %i tried, %i new\n", nAdded, source.ToString().c_str(),
                       nTriedCount, nNewCount);
    return nAdded > 0;
}

void CAddrman::Good(const CService& addr, int64_t nTime) {
    LOCK(cs);
    int nId = -1;
    CAddrmanEntry* pinfo = FindEntry(addr, &nId);
    // The index is keyed by CNetAddr alone, so the entry found may differ from addr as a CService.
    // Such a result says nothing about the stored endpoint and is ignored; Attempt and Connected
    // do the same.
    if (!pinfo || static_cast<const CService&>(*pinfo) != addr) return;

    pinfo->nLastSuccessTime = nTime;
    pinfo->nLastTryTime = nTime;
    pinfo->nSeenTime = ClampSeenTime(nTime);
    pinfo->nAttemptCount = 0;
    // An entry already tried needs only the fresh times and the cleared attempt count.
    if (pinfo->fInTriedTable) return;

    // Starting at a random bucket varies which of the holding buckets becomes the origin, where a
    // displaced tried entry may land.
    const int nStart = GetRandomIntBelow(ADDRMAN_NEW_BUCKET_COUNT);
    int nBucket = -1;
    for (int n = 0; n < ADDRMAN_NEW_BUCKET_COUNT; n++) {
        const int b = (nStart + n) % ADDRMAN_NEW_BUCKET_COUNT;
        if (vvNew[b].count(nId)) {
            nBucket = b;
            break;
        }
    }
    if (nBucket == -1) return;

    DebugLogPrintf("Moving %s to tried\n", addr.ToString().c_str());
    MoveToTried(*pinfo, nId, nBucket);
}

void CAddrman::Attempt(const CService& addr, int64_t nTime) {
    LOCK(cs);
    CAddrmanEntry* pinfo = FindEntry(addr);
    if (!pinfo || static_cast<const CService&>(*pinfo) != addr) return;
    pinfo->nLastTryTime = nTime;
    // A count read from a file can already be at the largest value.
    if (pinfo->nAttemptCount < std::numeric_limits<int32_t>::max()) pinfo->nAttemptCount++;
}

void CAddrman::Connected(const CService& addr, int64_t nTime) {
    LOCK(cs);
    CAddrmanEntry* pinfo = FindEntry(addr);
    if (!pinfo || static_cast<const CService&>(*pinfo) != addr) return;
    // The seen time moves only once it lags by more than 20 minutes, so repeated calls for a live
    // peer mostly change nothing.
    if (nTime - pinfo->nSeenTime > ADDRMAN_CONNECTED_REFRESH_SECONDS) pinfo->nSeenTime = ClampSeenTime(nTime);
}

CPeerAddress CAddrman::Select(int nNewPercent) {
    LOCK(cs);
    // Past this point at least one table has entries, which is what lets the corrections below
    // settle on a table that is not empty.
    if (vRandom.empty()) return CPeerAddress();

    // The square root dampens the larger table. With 100 tried and 400 new entries at 50 percent,
    // the weights are 10 * 50 = 500 and 20 * 50 = 1000, so tried is chosen one time in three.
    const double fWeightTried = std::sqrt(static_cast<double>(nTriedCount)) * (100 - nNewPercent);
    const double fWeightNew = std::sqrt(static_cast<double>(nNewCount)) * nNewPercent;
    const int r = GetRandomIntBelow(SELECT_SCALE);
    bool fFromTried = (fWeightTried + fWeightNew) * r / SELECT_SCALE < fWeightTried;
    // A preference of 0 or 100 (or beyond) could point at an empty table,
    // which would be searched without end.
    if (fFromTried && nTriedCount == 0) fFromTried = false;
    if (!fFromTried && nNewCount == 0) fFromTried = true;
    assert(fFromTried ? nTriedCount > 0 : nNewCount > 0);

    const int64_t nNow = GetNetworkAdjustedTime();
    double fFactor = 1.0;
    // Each round draws a bucket and then an entry in it, so an entry in a sparse bucket comes up
    // more often than one in a full bucket.
    while (true) {
        int nId;
        if (fFromTried) {
            int nBucket = GetRandomIntBelow(ADDRMAN_TRIED_BUCKET_COUNT);
            while (vvTried[nBucket].empty())
                nBucket = GetRandomIntBelow(ADDRMAN_TRIED_BUCKET_COUNT);
            const std::vector<int>& vTried = vvTried[nBucket];
            nId = vTried[GetRandomIntBelow(static_cast<int>(vTried.size()))];
        } else {
            int nBucket = GetRandomIntBelow(ADDRMAN_NEW_BUCKET_COUNT);
            while (vvNew[nBucket].empty())
                nBucket = GetRandomIntBelow(ADDRMAN_NEW_BUCKET_COUNT);
            const std::set<int>& bucket = vvNew[nBucket];
            auto it = bucket.begin();
            std::advance(it, GetRandomIntBelow(static_cast<int>(bucket.size())));
            nId = *it;
        }
        assert(mapInfo.count(nId) == 1);
        const CAddrmanEntry& info = mapInfo[nId];
        // Once factor times chance reaches 1, the draw always succeeds. For a chance of 0.0069
        // that takes 28 rejections, as 1.2 to the 28th is about 165. The entry is returned as a
        // CPeerAddress copy, without the manager's own fields.
        if (GetRandomIntBelow(SELECT_SCALE) < fFactor * info.GetSelectChance(nNow) * SELECT_SCALE)
            return info;
        fFactor *= SELECT_FACTOR_GROWTH;
    }
}

std::vector<CPeerAddress> CAddrman::GetAddr() {
    LOCK(cs);
    const int nSize = static_cast<int>(vRandom.size());
    // Of 1000 entries 230 are returned, of 20000 the maximum of 2500. The division rounds down, so
    // a book of four or fewer gives an empty answer.
    const int nCount = std::min(nSize * ADDRMAN_GETADDR_PERCENT / 100, ADDRMAN_GETADDR_MAX);
    std::vector<CPeerAddress> vAddr;
    vAddr.reserve(nCount);
    for (int i = 0; i < nCount; i++) {
        // Swapping a random later entry into position i makes the sample free of repeats. vRandom
        // stays shuffled afterwards, which is allowed since only its agreement with nRandomIndex
        // matters.
        const int j = i + GetRandomIntBelow(nSize - i);
        SwapRandomPositions(i, j);
        assert(mapInfo.count(vRandom[i]) == 1);
        vAddr.push_back(mapInfo[vRandom[i]]);
    }
    return vAddr;
}

// --------------------------------------------------------------- inspection

int CAddrman::GetNewCount() const {
    LOCK(cs);
    return nNewCount;
}

int CAddrman::GetTriedCount() const {
    LOCK(cs);
    return nTriedCount;
}

std::vector<unsigned char> CAddrman::GetBucketKey() const {
    LOCK(cs);
    return vchBucketKey;
}

// Copies the entry out under the lock, so the caller never holds a pointer into the map. On false,
// entry and pnId are left untouched.
bool CAddrman::GetEntry(const CNetAddr& addr, CAddrmanEntry& entry, int* pnId) const {
    LOCK(cs);
    const auto it = mapIdByAddress.find(addr);
    if (it == mapIdByAddress.end()) return false;
    entry = mapInfo.at(it->second);
    if (pnId) *pnId = it->second;
    return true;
}

// A bucket number out of range throws std::out_of_range, here and in GetTriedBucket.
std::vector<int> CAddrman::GetNewBucket(int nBucket) const {
    LOCK(cs);
    return std::vector<int>(vvNew.at(nBucket).begin(), vvNew.at(nBucket).end());
}

std::vector<int> CAddrman::GetTriedBucket(int nBucket) const {
    LOCK(cs);
    return vvTried.at(nBucket);
}

// Recounts everything from the tables themselves and compares that with the stored counts,
// positions and flags. It changes nothing and stops at the first mismatch.
bool CAddrman::CheckConsistency() const {
    LOCK(cs);
    if (vvTried.size() != ADDRMAN_TRIED_BUCKET_COUNT || vvNew.size() != ADDRMAN_NEW_BUCKET_COUNT)
        return false;
    if (vRandom.size() != mapInfo.size() || nEntryCount.load() != vRandom.size()) return false;
    // With equal sizes, each position matching its entry's nRandomIndex also proves that no id is
    // listed twice.
    for (size_t i = 0; i < vRandom.size(); i++) {
        const auto it = mapInfo.find(vRandom[i]);
        if (it == mapInfo.end() || it->second.nRandomIndex != static_cast<int>(i)) return false;
    }

    std::map<int, int> mapNewRefs;
    for (const std::set<int>& bucket : vvNew) {
        if (bucket.size() > ADDRMAN_NEW_BUCKET_SIZE) return false;
        for (const int nId : bucket)
            mapNewRefs[nId]++;
    }
    std::map<int, int> mapTriedRefs;
    for (size_t b = 0; b < vvTried.size(); b++) {
        if (vvTried[b].size() > ADDRMAN_TRIED_BUCKET_SIZE) return false;
        for (const int nId : vvTried[b]) {
            const auto it = mapInfo.find(nId);
            if (it == mapInfo.end() || it->second.TriedBucketIndex(vchBucketKey) != static_cast<int>(b))
                return false;
            mapTriedRefs[nId]++;
        }
    }

    int nNew = 0, nTried = 0;
    for (const auto& [nId, info] : mapInfo) {
        // An id at or above nLastEntryId would later be handed out again by CreateEntry and
        // overwrite this entry.
        if (nId < 0 || nId >= nLastEntryId) return false;
        const int nNewRefs = mapNewRefs.count(nId) ? mapNewRefs[nId] : 0;
        const int nTriedRefs = mapTriedRefs.count(nId) ? mapTriedRefs[nId] : 0;
        if (info.fInTriedTable) {
            if (info.nRefCount != 0 || nNewRefs != 0 || nTriedRefs != 1) return false;
            nTried++;
        } else {
            if (info.nRefCount < 1 || info.nRefCount > ADDRMAN_NEW_BUCKETS_PER_ADDRESS) return false;
            if (nNewRefs != info.nRefCount || nTriedRefs != 0) return false;
            nNew++;
        }
    }
    if (nNew != nNewCount || nTried != nTriedCount) return false;
    // Each new entry was seen in some bucket above, so a larger map here means that a bucket names
    // an id with no entry.
    if (mapNewRefs.size() != static_cast<size_t>(nNew) || mapTriedRefs.size() != static_cast<size_t>(nTried))
        return false;

    // Checked from index to entry only: an entry the index does not name is accepted, which
    // happens when one address was loaded twice.
    for (const auto& [addr, nId] : mapIdByAddress) {
        const auto it = mapInfo.find(nId);
        if (it == mapInfo.end() || static_cast<const CNetAddr&>(it->second) != addr) return false;
    }
    return true;
}
