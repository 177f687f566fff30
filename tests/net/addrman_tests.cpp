/*
 * Tests the peer address book from bucket choice and entry ageing up to whole books that are
 * filled, queried, saved and loaded. An address enters the new table through Add, and Good moves
 * it to the tried table; a bucket of either holds at most 64 entries, so several tests fill one on
 * purpose and watch what is given up. State is read back through GetEntry copies and bucket lists,
 * and CheckConsistency closes many of the tests. Buckets depend on the book's key, so expected
 * ones are computed with the key of the book or image at hand. Where chance decides, the limits
 * are statistical.
 */
#include "net/addrman.h"

#include "addrman_test_support.h"
#include "core/hash.h"
#include "core/util/time.h"
#include "net/peer_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ios>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace addrmantest;
using peertest::CaptureLog;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The id -> address view of a book, for comparing bucket contents.
std::map<int, CService> IdsOf(const CAddrman& book, const std::vector<CService>& vKnown) {
    // Ids are internal to a book, so they are found by asking it for each known address. Addresses
    // the book lacks are left out of the view.
    std::map<int, CService> mapIds;
    for (const CService& svc : vKnown) {
        CAddrmanEntry entry;
        int nId = -1;
        if (book.GetEntry(svc, entry, &nId)) mapIds[nId] = svc;
    }
    return mapIds;
}

// Turns ids into addresses, so that buckets of two books can be compared though their entries may
// be numbered differently. An id missing from the view makes at() throw, which fails the test
// instead of hiding a stray bucket member.
std::set<CService> Members(const std::vector<int>& vIds, const std::map<int, CService>& mapIds) {
    std::set<CService> setMembers;
    for (const int nId : vIds)
        setMembers.insert(mapIds.at(nId));
    return setMembers;
}

void Append(std::vector<unsigned char>& v, const std::vector<unsigned char>& vAdd) {
    v.insert(v.end(), vAdd.begin(), vAdd.end());
}

// A byte vector as written by the serializer: a one-byte length (all here are short), then the bytes.
void AppendSized(std::vector<unsigned char>& v, const std::vector<unsigned char>& vAdd) {
    // The 32-byte key, for example, becomes 33 bytes.
    v.push_back(static_cast<unsigned char>(vAdd.size()));
    Append(v, vAdd);
}

// Appends the number as eight bytes, lowest first, whatever the byte order of the host: 3 becomes
// 03 followed by seven zero bytes.
void AppendUint64(std::vector<unsigned char>& v, uint64_t n) {
    for (int i = 0; i < 8; i++)
        v.push_back(static_cast<unsigned char>(n >> (8 * i)));
}

} // namespace

// The bucket choice, recomputed here from raw bytes.
TEST(AddrmanBuckets, FollowTheKeyedDoubleSha256) {
    // The key bytes run 1, 8, 15 and so on up to 218, all different, so a reordered or shortened
    // key would change the hashes.
    std::vector<unsigned char> vchKey(32);
    for (size_t i = 0; i < vchKey.size(); i++)
        vchKey[i] = static_cast<unsigned char>(i * 7 + 1);
    const CNetAddr source = MakeNetAddr(5, 6, 7, 8);

    // The three cases cover the default port, another port and an address from the spread range:
    // 777 gives 33.27.7.9.
    for (const CService& svc :
         {MakeService(1, 2, 3, 4), MakeService(250, 1, 2, 3, 8333), SpreadAddress(777)}) {
        const CAddrmanEntry entry = MakeEntry(svc, source, 0);

        // The first hash covers the key and the whole address with its port, and picks one of 4
        // slots. The second covers the key, the address group and that slot, and picks one of 64
        // buckets. A group therefore reaches no more than 4 tried buckets, however many addresses
        // and ports it has.
        std::vector<unsigned char> vTried1;
        AppendSized(vTried1, vchKey);
        AppendSized(vTried1, svc.GetKeyBytes());
        std::vector<unsigned char> vTried2;
        AppendSized(vTried2, vchKey);
        AppendSized(vTried2, svc.GetGroupKey());
        AppendUint64(vTried2, DoubleSha256(vTried1).GetLow64() % 4);
        EXPECT_EQ(entry.TriedBucketIndex(vchKey), static_cast<int>(DoubleSha256(vTried2).GetLow64() % 64));

        // Here the first hash takes the address group and the source group and picks one of 32
        // slots; the second takes the source group and the slot and picks one of 256 buckets. The
        // exact address plays no part, so all addresses of one group told by one source share a
        // bucket. The tests of full buckets below rely on this.
        std::vector<unsigned char> vNew1;
        AppendSized(vNew1, vchKey);
        AppendSized(vNew1, svc.GetGroupKey());
        AppendSized(vNew1, source.GetGroupKey());
        std::vector<unsigned char> vNew2;
        AppendSized(vNew2, vchKey);
        AppendSized(vNew2, source.GetGroupKey());
        AppendUint64(vNew2, DoubleSha256(vNew1).GetLow64() % 32);
        EXPECT_EQ(entry.NewBucketIndex(vchKey, source),
                  static_cast<int>(DoubleSha256(vNew2).GetLow64() % 256));
    }
}

TEST(AddrmanBuckets, OneGroupReachesFourTriedBucketsAndOneSourceGroupThirtyTwoNewBuckets) {
    const CAddrman book;
    const std::vector<unsigned char> vchKey = book.GetBucketKey();
    ASSERT_EQ(vchKey.size(), 32u);

    std::set<int> setTriedOneGroup, setTriedManyGroups;
    for (int i = 0; i < 1000; i++) {
        // Both address and port vary while the group stays the same. The source is left empty
        // because the tried bucket does not depend on it.
        setTriedOneGroup.insert(MakeEntry(GroupAddress(i, 1000 + i), CNetAddr(), 0).TriedBucketIndex(vchKey));
        setTriedManyGroups.insert(MakeEntry(SpreadAddress(i), CNetAddr(), 0).TriedBucketIndex(vchKey));
    }
    EXPECT_LE(setTriedOneGroup.size(), 4u);
    // 1000 groups over 64 buckets should reach nearly all of them, so 50 leaves ample room for
    // chance.
    EXPECT_GT(setTriedManyGroups.size(), 50u);

    std::set<int> setNewOneSource, setNewManySources;
    const CNetAddr source = MakeNetAddr(5, 6, 7, 8);
    for (int i = 0; i < 2000; i++) {
        const CAddrmanEntry entry = MakeEntry(SpreadAddress(i), source, 0);
        setNewOneSource.insert(entry.NewBucketIndex(vchKey, source));
        // The sources run from 5000 to 6999, each in a group of its own, which lifts the limit of
        // 32 slots per source group.
        setNewManySources.insert(entry.NewBucketIndex(vchKey, SpreadAddress(i + 5000)));
    }
    EXPECT_LE(setNewOneSource.size(), 32u);
    // Different slots can hash to the same bucket. 32 slots thrown into 256 buckets hit about 30
    // distinct ones on average, so exactly 32 cannot be demanded.
    EXPECT_GT(setNewOneSource.size(), 24u);
    EXPECT_GT(setNewManySources.size(), 200u);
}

TEST(AddrmanEntry, Staleness) {
    const int64_t nNow = 1700000000;
    // One row sets the four fields that decide staleness, with times in seconds. The seen time is
    // narrowed to 32 bits when the entry is made; the other two times keep 64 bits.
    struct Case {
        const char* pszName;
        int64_t nSeen, nLastTry, nLastSuccess;
        int nAttempts;
        bool fStale;
    };
    // Most limits are tested on both sides: 600 s ahead is still accepted and 601 s is not, and 30
    // days are 30 * 86400 = 2592000 s, where one second more makes the entry stale. The two
    // extreme success times matter because subtracting the earliest 64-bit time from the present
    // would overflow.
    const Case vCases[] = {
        {"fresh", nNow - 100, 0, 0, 0, false},
        {"tried 30 s ago protects even a hopeless entry", 0, nNow - 30, 0, 50, false},
        {"tried 61 s ago does not", 0, nNow - 61, 0, 0, true},
        {"seen more than 600 s ahead", nNow + 601, 0, 0, 0, true},
        {"seen exactly 600 s ahead", nNow + 600, 0, 0, 0, false},
        {"never seen", 0, 0, 0, 0, true},
        {"seen 30 days and 1 s ago", nNow - 2592001, 0, 0, 0, true},
        {"seen exactly 30 days ago", nNow - 2592000, 0, 0, 0, false},
        {"3 attempts, never a success", nNow - 100, 0, 0, 3, true},
        {"2 attempts, never a success", nNow - 100, 0, 0, 2, false},
        {"10 failures since a success 8 days ago", nNow - 100, 0, nNow - 8 * 86400, 10, true},
        {"9 failures since a success 8 days ago", nNow - 100, 0, nNow - 8 * 86400, 9, false},
        {"10 failures since a success 6 days ago", nNow - 100, 0, nNow - 6 * 86400, 10, false},
        // Values only a damaged file holds.
        {"last success at the earliest time", nNow - 100, 0, std::numeric_limits<int64_t>::min(), 10, true},
        {"last success at the latest time", nNow - 100, 0, std::numeric_limits<int64_t>::max(), 10, false},
    };
    for (const Case& c : vCases) {
        CAddrmanEntry entry = MakeEntry(MakeService(1, 2, 3, 4), CNetAddr(), c.nSeen);
        entry.nLastTryTime = c.nLastTry;
        entry.nLastSuccessTime = c.nLastSuccess;
        entry.nAttemptCount = c.nAttempts;
        EXPECT_EQ(entry.IsStale(nNow), c.fStale) << c.pszName;
    }
}

TEST(AddrmanEntry, SelectChance) {
    const int64_t nNow = 1700000000;
    CAddrmanEntry entry = MakeEntry(MakeService(1, 2, 3, 4), CNetAddr(), nNow);
    EXPECT_DOUBLE_EQ(entry.GetSelectChance(nNow), 1.0);
    entry.nSeenTime = static_cast<uint32_t>(nNow + 5000); // ahead of us counts as just seen
    EXPECT_DOUBLE_EQ(entry.GetSelectChance(nNow), 1.0);
    entry.nSeenTime = static_cast<uint32_t>(nNow - 600);
    // An address seen just now has chance 1, and at an age of 600 s half of that is left.
    EXPECT_DOUBLE_EQ(entry.GetSelectChance(nNow), 0.5);
    entry.nLastTryTime = nNow - 599;
    // A try less than 600 s ago cuts the chance to a hundredth: 0.5 * 0.01 = 0.005. At exactly 600
    // s, as set next, the cut no longer applies.
    EXPECT_DOUBLE_EQ(entry.GetSelectChance(nNow), 0.005);
    entry.nLastTryTime = nNow - 600;
    entry.nAttemptCount = 2;
    // Each failed attempt divides by 1.5, so two attempts leave 0.5 / 2.25, about 0.222.
    EXPECT_DOUBLE_EQ(entry.GetSelectChance(nNow), 0.5 / 1.5 / 1.5);

    // However often an address failed, its chance stays a positive normal number.
    entry.nAttemptCount = std::numeric_limits<int32_t>::max();
    // Dividing by 1.5 for each of 2147483647 attempts would underflow to zero, so the penalty has
    // to stop growing at some point. The isnormal check also rules out subnormal results.
    const double fChance = entry.GetSelectChance(nNow);
    EXPECT_GT(fChance, 0.0);
    EXPECT_TRUE(std::isnormal(fChance));
}

TEST(Addrman, AddsOnlyRoutableAddressesAndLogsNewOnes) {
    CAddrman book;
    const int64_t nNow = GetNetworkAdjustedTime();
    const CNetAddr source = MakeNetAddr(5, 6, 7, 8);
    // Private, loopback, link-local and all-zero addresses cannot be reached over the public
    // network, so Add must return false and store nothing.
    for (const CService& svc :
         {MakeService(10, 0, 0, 1), MakeService(127, 0, 0, 1), MakeService(192, 168, 1, 1),
          MakeService(169, 254, 3, 3), MakeService(0, 0, 0, 0)})
        EXPECT_FALSE(book.Add(MakePeerAddress(svc, nNow - 100), source)) << svc.ToString();
    EXPECT_EQ(book.Count(), 0u);

    bool fAdded = false;
    // The result of Add leaves the lambda through fAdded, since CaptureLog hands back only the log
    // text.
    const std::string strLog =
        CaptureLog([&] { fAdded = book.Add(MakePeerAddress(MakeService(1, 2, 3, 4), nNow - 100), source); });
    EXPECT_TRUE(fAdded);
    EXPECT_THAT(strLog, HasSubstr("Added 1.2.3.4:7143 from 5.6.7.8: 0 tried, 1 new\n"));
    EXPECT_EQ(book.Count(), 1u);
    EXPECT_EQ(book.GetNewCount(), 1);
    EXPECT_EQ(book.GetTriedCount(), 0);

    // A batch logs one summary line, not one per address.
    const std::vector<CPeerAddress> vBatch = {MakePeerAddress(MakeService(1, 2, 3, 4), nNow - 100),
                                              MakePeerAddress(MakeService(2, 3, 4, 5), nNow - 100),
                                              MakePeerAddress(MakeService(3, 4, 5, 6), nNow - 100)};
    // The first address of the batch is already known, so the log counts 2 added, while "3 new" is
    // the total in the table afterwards.
    const std::string strBatchLog = CaptureLog([&] { fAdded = book.Add(vBatch, source); });
    EXPECT_TRUE(fAdded);
    EXPECT_THAT(strBatchLog, HasSubstr("Added 2 addresses from 5.6.7.8: 0 tried, 3 new\n"));
    EXPECT_THAT(strBatchLog, Not(HasSubstr("Added 2.3.4.5")));
    // Add reports whether at least one address was new. On the second round all three are known,
    // so it returns false.
    EXPECT_FALSE(book.Add(vBatch, source));
    EXPECT_EQ(book.Count(), 3u);
    EXPECT_TRUE(book.CheckConsistency());
}

TEST(Addrman, SeenTimesPenaltiesAndServiceBits) {
    CAddrman book;
    const int64_t nNow = GetNetworkAdjustedTime();
    const CNetAddr source = MakeNetAddr(5, 6, 7, 8);
    CAddrmanEntry entry;

    ASSERT_TRUE(book.Add(MakePeerAddress(MakeService(1, 2, 3, 4), nNow - 100), source, 7200));
    ASSERT_TRUE(book.GetEntry(MakeService(1, 2, 3, 4), entry));
    // The penalty is taken off the reported time: 100 s ago with a penalty of 7200 s is stored as
    // 7300 s ago.
    EXPECT_EQ(entry.nSeenTime, static_cast<uint32_t>(nNow - 7300));
    EXPECT_EQ(entry.addrSource, source);

    ASSERT_TRUE(book.Add(MakePeerAddress(MakeService(2, 3, 4, 5), 5000), source, 7200));
    ASSERT_TRUE(book.GetEntry(MakeService(2, 3, 4, 5), entry));
    // 5000 - 7200 would be negative, and the field is unsigned. The time must stop at 0 instead of
    // wrapping round to a date far in the future.
    EXPECT_EQ(entry.nSeenTime, 0u);

    // An older sighting adds nothing but its service bits.
    ASSERT_TRUE(book.Add(MakePeerAddress(MakeService(3, 4, 5, 6), nNow - 100, 1), source));
    EXPECT_FALSE(book.Add(MakePeerAddress(MakeService(3, 4, 5, 6), nNow - 5000, 4), source));
    ASSERT_TRUE(book.GetEntry(MakeService(3, 4, 5, 6), entry));
    // The service bits are combined, 1 | 4 = 5, while the older time is ignored. Add returned
    // false because the address itself was not new.
    EXPECT_EQ(entry.nServiceBits, 5u);
    EXPECT_EQ(entry.nSeenTime, static_cast<uint32_t>(nNow - 100));

    // A sighting more than the update interval (an hour, for recent ones) newer refreshes the time.
    EXPECT_FALSE(book.Add(MakePeerAddress(MakeService(3, 4, 5, 6), nNow + 3601 - 100), source));
    ASSERT_TRUE(book.GetEntry(MakeService(3, 4, 5, 6), entry));
    // The stored time was nNow - 100 and the new one is nNow + 3501, a difference of 3601 s, just
    // past the hour.
    EXPECT_EQ(entry.nSeenTime, static_cast<uint32_t>(nNow + 3501));
    // Old sightings are refreshed only a day apart.
    ASSERT_TRUE(book.Add(MakePeerAddress(MakeService(4, 5, 6, 7), nNow - 10 * 86400), source));
    // These sightings lie 7200 s apart, which would refresh a recent entry but falls short of the
    // day required for one last seen ten days ago.
    EXPECT_FALSE(book.Add(MakePeerAddress(MakeService(4, 5, 6, 7), nNow - 10 * 86400 + 7200), source));
    ASSERT_TRUE(book.GetEntry(MakeService(4, 5, 6, 7), entry));
    EXPECT_EQ(entry.nSeenTime, static_cast<uint32_t>(nNow - 10 * 86400));
    EXPECT_EQ(book.Count(), 4u);
}

TEST(Addrman, AnAddressReachesAtMostFourNewBucketsEachTwiceAsHard) {
    const int64_t nNow = GetNetworkAdjustedTime();
    // Two hours back leaves room for sightings one second newer. Such a sighting is not dismissed
    // as old, yet it is too close to move the stored time, so each repeat counts as newer again
    // and may add a bucket.
    const int64_t nSeen = nNow - 7200;

    // Newer sightings within the update interval, from ever other sources.
    CAddrman book;
    const CService svc = MakeService(1, 2, 3, 4);
    ASSERT_TRUE(book.Add(MakePeerAddress(svc, nSeen), SpreadAddress(0)));
    CAddrmanEntry entry;
    // With chances of 1/2, 1/4 and 1/8 for the second, third and fourth bucket, about 14 sightings
    // would do on average, plus some that fall into a bucket already held. 2999 make the full four
    // practically certain, and the limit is checked after each one.
    for (int k = 1; k < 3000; k++) {
        EXPECT_FALSE(book.Add(MakePeerAddress(svc, nSeen + 1), SpreadAddress(k)));
        ASSERT_TRUE(book.GetEntry(svc, entry));
        ASSERT_LE(entry.nRefCount, 4);
    }
    EXPECT_EQ(entry.nRefCount, 4);
    EXPECT_EQ(book.Count(), 1u);
    EXPECT_TRUE(book.CheckConsistency());

    // A second bucket is reached about half the time.
    CAddrman bookHalf;
    int nTwice = 0;
    const int nAddresses = 400;
    for (int i = 0; i < nAddresses; i++) {
        ASSERT_TRUE(bookHalf.Add(MakePeerAddress(SpreadAddress(i), nSeen), MakeNetAddr(5, 6, 7, 8)));
        // The return value is ignored: the address is known, so it says nothing about whether a
        // second bucket was gained. The reference count below shows that.
        bookHalf.Add(MakePeerAddress(SpreadAddress(i), nSeen + 1), MakeNetAddr(9, 10, 11, 12));
        ASSERT_TRUE(bookHalf.GetEntry(SpreadAddress(i), entry));
        if (entry.nRefCount == 2) nTwice++;
    }
    // With an even chance 200 of the 400 are expected, with a standard deviation of 10. The limits
    // of 160 and 240 lie four deviations away, so chance alone will hardly ever break them.
    EXPECT_GT(nTwice, nAddresses * 40 / 100);
    EXPECT_LT(nTwice, nAddresses * 60 / 100);
    EXPECT_TRUE(bookHalf.CheckConsistency());
}

TEST(Addrman, FullNewBucketGivesUpAStaleEntryFirst) {
    CAddrman book;
    const int64_t nNow = GetNetworkAdjustedTime();
    const CNetAddr source = MakeNetAddr(5, 6, 7, 8);
    // One address group from one source: all land in one new bucket.
    ASSERT_TRUE(book.Add(MakePeerAddress(GroupAddress(0), 1), source));
    // The first address, seen at time 1, is far older than 30 days and thus stale. These 63 are
    // fresh and bring the bucket to exactly 64.
    for (int i = 1; i < 64; i++)
        ASSERT_TRUE(book.Add(MakePeerAddress(GroupAddress(i), nNow - 100), source));
    const int nBucket = MakeEntry(GroupAddress(0), source, 0).NewBucketIndex(book.GetBucketKey(), source);
    ASSERT_EQ(book.GetNewBucket(nBucket).size(), 64u);

    CAddrmanEntry entry;
    ASSERT_TRUE(book.Add(MakePeerAddress(GroupAddress(64), nNow - 100), source));
    // The stale entry was in this bucket alone, so losing its place removes it from the book, and
    // the total stays at 64.
    EXPECT_EQ(book.Count(), 64u);
    EXPECT_FALSE(book.GetEntry(GroupAddress(0), entry));
    EXPECT_TRUE(book.GetEntry(GroupAddress(64), entry));

    // With nothing stale one of the others goes.
    ASSERT_TRUE(book.Add(MakePeerAddress(GroupAddress(65), nNow - 100), source));
    // Which entry goes is left to chance here, so only the totals and the presence of the newcomer
    // are checked.
    EXPECT_EQ(book.Count(), 64u);
    EXPECT_EQ(book.GetNewCount(), 64);
    EXPECT_EQ(book.GetNewBucket(nBucket).size(), 64u);
    EXPECT_TRUE(book.GetEntry(GroupAddress(65), entry));
    EXPECT_TRUE(book.CheckConsistency());
}

TEST(Addrman, FullNewBucketGivesUpTheOldestOfFourRandomPicks) {
    const int64_t nNow = GetNetworkAdjustedTime();
    const CNetAddr source = MakeNetAddr(5, 6, 7, 8);
    // The oldest of 4 uniform picks among 64 has an expected age rank near 12.6;
    // one random pick would average 31.5.
    const int nRounds = 40;
    int nRankSum = 0;
    for (int nRound = 0; nRound < nRounds; nRound++) {
        CAddrman book;
        // Address i is seen one second after address i - 1, so the index is the age rank and 0 is
        // the oldest. All are less than 20 minutes old, which keeps the stale rule from choosing
        // the victim.
        for (int i = 0; i < 64; i++)
            ASSERT_TRUE(book.Add(MakePeerAddress(GroupAddress(i), nNow - 1000 + i), source));
        ASSERT_TRUE(book.Add(MakePeerAddress(GroupAddress(64), nNow), source));
        int nGone = -1;
        CAddrmanEntry entry;
        for (int i = 0; i < 64; i++) {
            if (!book.GetEntry(GroupAddress(i), entry)) {
                // A second missing address would mean that one addition pushed out more than one
                // entry.
                ASSERT_EQ(nGone, -1);
                nGone = i;
            }
        }
        ASSERT_NE(nGone, -1);
        nRankSum += nGone;
    }
    // Integer division makes this the same as a sum below 880. The limit lies between the two
    // averages given above, and 40 rounds narrow the spread enough to tell them apart.
    EXPECT_LT(nRankSum / nRounds, 22);
}

TEST(Addrman, GoodAttemptAndConnectedNeedTheSamePort) {
    CAddrman book;
    const int64_t nNow = GetNetworkAdjustedTime();
    const CService svcKnown = MakeService(1, 2, 3, 4, 8000);
    const CService svcOtherPort = MakeService(1, 2, 3, 4, 7143);
    ASSERT_TRUE(book.Add(MakePeerAddress(svcKnown, nNow - 5000), MakeNetAddr(5, 6, 7, 8)));

    // The book knows this IP address with port 8000 only. Calls for port 7143 must leave that
    // entry alone, or a success on one port would vouch for another.
    book.Good(svcOtherPort, nNow);
    book.Attempt(svcOtherPort, nNow);
    book.Connected(svcOtherPort, nNow);
    book.Good(MakeService(9, 9, 9, 9), nNow); // unknown: nothing happens
    CAddrmanEntry entry;
    ASSERT_TRUE(book.GetEntry(svcKnown, entry));
    EXPECT_EQ(entry.nSeenTime, static_cast<uint32_t>(nNow - 5000));
    EXPECT_EQ(entry.nAttemptCount, 0);
    EXPECT_EQ(entry.nLastTryTime, 0);
    EXPECT_EQ(entry.nLastSuccessTime, 0);
    EXPECT_FALSE(entry.fInTriedTable);

    book.Attempt(svcKnown, nNow - 10);
    book.Attempt(svcKnown, nNow - 5);
    ASSERT_TRUE(book.GetEntry(svcKnown, entry));
    EXPECT_EQ(entry.nAttemptCount, 2);
    EXPECT_EQ(entry.nLastTryTime, nNow - 5);

    // 2000 s newer than the stored time is enough to refresh it, unlike the 1200 s in the next
    // call.
    book.Connected(svcKnown, nNow - 3000);
    ASSERT_TRUE(book.GetEntry(svcKnown, entry));
    EXPECT_EQ(entry.nSeenTime, static_cast<uint32_t>(nNow - 3000));
    book.Connected(svcKnown, nNow - 1800); // only 1200 s later: kept
    ASSERT_TRUE(book.GetEntry(svcKnown, entry));
    EXPECT_EQ(entry.nSeenTime, static_cast<uint32_t>(nNow - 3000));

    const std::string strLog = CaptureLog([&] { book.Good(svcKnown, nNow); });
    EXPECT_THAT(strLog, HasSubstr("Moving 1.2.3.4:8000 to tried\n"));
    ASSERT_TRUE(book.GetEntry(svcKnown, entry));
    EXPECT_TRUE(entry.fInTriedTable);
    // The reference count covers new buckets only, so an entry in the tried table has 0.
    EXPECT_EQ(entry.nRefCount, 0);
    EXPECT_EQ(entry.nLastSuccessTime, nNow);
    EXPECT_EQ(entry.nLastTryTime, nNow);
    EXPECT_EQ(entry.nSeenTime, static_cast<uint32_t>(nNow));
    // Success clears the two attempts counted above, so earlier failures no longer lower the
    // entry's chance.
    EXPECT_EQ(entry.nAttemptCount, 0);
    EXPECT_EQ(book.GetTriedCount(), 1);
    EXPECT_EQ(book.GetNewCount(), 0);
    const int nTried = entry.TriedBucketIndex(book.GetBucketKey());
    EXPECT_EQ(book.GetTriedBucket(nTried).size(), 1u);
    EXPECT_TRUE(book.CheckConsistency());

    // A second success changes the times only.
    EXPECT_EQ(CaptureLog([&] { book.Good(svcKnown, nNow + 10); }), "");
    EXPECT_EQ(book.GetTriedCount(), 1);
}

TEST(Addrman, PromotingIntoFullTriedBucketsSendsTheEvictedBackToTheNewTable) {
    CAddrman book;
    const int64_t nNow = GetNetworkAdjustedTime();
    const int nAddresses = 400;
    std::vector<CService> vAll;
    for (int i = 0; i < nAddresses; i++) {
        vAll.push_back(GroupAddress(i));
        // The 200 sources spread the single address group over many new buckets. From one source
        // all 400 would share one bucket, and the count below could not be reached.
        ASSERT_TRUE(book.Add(MakePeerAddress(vAll.back(), nNow - 100), SpreadAddress(i % 200)));
    }
    ASSERT_EQ(book.Count(), static_cast<size_t>(nAddresses));

    // One group reaches at most 4 tried buckets of 64 entries.
    std::map<int, int> mapPerBucket;
    const std::vector<unsigned char> vchKey = book.GetBucketKey();
    for (const CService& svc : vAll)
        mapPerBucket[MakeEntry(svc, CNetAddr(), 0).TriedBucketIndex(vchKey)]++;
    // Works out how many of the addresses can be in the tried table at once. If two buckets
    // attracted 120 and 60 addresses, they would hold 64 + 60 = 124.
    int nCapacity = 0;
    for (const auto& [nBucket, nCount] : mapPerBucket)
        nCapacity += std::min(nCount, 64);

    for (int i = 0; i < nAddresses; i++) {
        // The success times rise from nNow - 400 to nNow - 1, so each promotion is more recent
        // than those before it. The total may never pass 4 * 64 = 256.
        book.Good(vAll[i], nNow - nAddresses + i);
        ASSERT_LE(book.GetTriedCount(), 256);
    }
    EXPECT_EQ(book.GetTriedCount(), nCapacity);
    // An entry pushed out of a tried bucket must not be lost: whatever does not fit there is found
    // in the new table, and the total stays at 400.
    EXPECT_EQ(book.GetNewCount(), nAddresses - nCapacity);
    EXPECT_EQ(book.Count(), static_cast<size_t>(nAddresses));
    for (const CService& svc : vAll) {
        CAddrmanEntry entry;
        ASSERT_TRUE(book.GetEntry(svc, entry));
        if (!entry.fInTriedTable) {
            // An evicted entry returns to exactly one new bucket, whatever number it was in before
            // its promotion.
            EXPECT_EQ(entry.nRefCount, 1);
            EXPECT_NE(entry.nLastSuccessTime, 0); // it had been promoted once
        }
    }
    EXPECT_TRUE(book.CheckConsistency());
}

TEST(Addrman, GetAddrAnswersWith23PercentAtMost2500) {
    const int64_t nNow = GetNetworkAdjustedTime();
    // The share is rounded down: 23 % of 4 is 0.92 and gives no address at all.
    for (const auto& [nEntries, nExpected] : std::vector<std::pair<int, size_t>>{{0, 0}, {4, 0}, {100, 23}}) {
        CAddrman book;
        for (int i = 0; i < nEntries; i++)
            ASSERT_TRUE(book.Add(MakePeerAddress(SpreadAddress(i), nNow - 100), SpreadAddress(i)));
        EXPECT_EQ(book.GetAddr().size(), nExpected) << nEntries << " entries";
    }

    CAddrman book;
    // Results are ignored, as a crowded bucket may push out earlier entries. The check below asks
    // only for enough survivors: 10870 is the smallest count whose 23 % exceeds 2500.
    for (int i = 0; i < 12000; i++)
        book.Add(MakePeerAddress(SpreadAddress(i), nNow - 100), SpreadAddress(i));
    ASSERT_GE(book.Count(), 10870u); // 23 % of it exceeds 2500
    const std::vector<CPeerAddress> vAddr = book.GetAddr();
    EXPECT_EQ(vAddr.size(), 2500u);
    // A set drops duplicates, so equal sizes at the end prove that no address was handed out
    // twice.
    std::set<CService> setDistinct;
    for (const CPeerAddress& addr : vAddr) {
        CAddrmanEntry entry;
        EXPECT_TRUE(book.GetEntry(addr, entry));
        setDistinct.insert(addr);
    }
    EXPECT_EQ(setDistinct.size(), vAddr.size());
    EXPECT_TRUE(book.CheckConsistency());
}

TEST(Addrman, SelectTakesFromWhicheverTableHoldsEntries) {
    CAddrman book;
    // An empty book must answer with an invalid address instead of searching for an entry that
    // cannot be found.
    EXPECT_FALSE(book.Select(50).IsValid());

    const int64_t nNow = GetNetworkAdjustedTime();
    const std::set<CService> setNew = {MakeService(1, 2, 3, 4), MakeService(2, 3, 4, 5)};
    for (const CService& svc : setNew)
        ASSERT_TRUE(book.Add(MakePeerAddress(svc, nNow - 100), MakeNetAddr(5, 6, 7, 8)));
    // The bias is the percentage in favour of the new table. At 0 it points at the tried table,
    // which is empty here, so the choice has to fall back on the new one. Repeating the draw
    // covers its randomness.
    for (const int nBias : {0, 10, 90, 100}) {
        for (int i = 0; i < 20; i++)
            EXPECT_EQ(setNew.count(book.Select(nBias)), 1u) << nBias;
    }

    CAddrman bookTried;
    const CService svcTried = MakeService(3, 4, 5, 6);
    ASSERT_TRUE(bookTried.Add(MakePeerAddress(svcTried, nNow - 100), MakeNetAddr(5, 6, 7, 8)));
    bookTried.Good(svcTried, nNow);
    ASSERT_EQ(bookTried.GetTriedCount(), 1);
    // 100 points at the empty new table; it must not be searched.
    for (const int nBias : {0, 10, 90, 100})
        EXPECT_EQ(bookTried.Select(nBias), svcTried) << nBias;
}

TEST(Addrman, SelectEndsEvenWhenEveryEntryFailedCountlessTimes) {
    const int64_t nNow = GetNetworkAdjustedTime();
    CBookImage image;
    CAddrmanEntry entry = MakeEntry(MakeService(1, 2, 3, 4), MakeNetAddr(5, 6, 7, 8), nNow - 100);
    // Such a count cannot be reached through Attempt in reasonable time, so it is written into a
    // serialized book.
    entry.nAttemptCount = std::numeric_limits<int32_t>::max();
    image.vNew = {entry};
    image.vBuckets.resize(256);
    // The entry, at index 0, has to be listed in some bucket, because the loader refuses a new
    // entry that is in none.
    image.vBuckets[17] = {0};
    CDataStream ss = image.Write();
    CAddrman book;
    book.LoadFromStream(ss);
    EXPECT_EQ(book.Select(50), MakeService(1, 2, 3, 4));

    // A further attempt leaves the count at its largest value.
    book.Attempt(MakeService(1, 2, 3, 4), nNow);
    CAddrmanEntry loaded;
    // The look-up is given an address without a port, so it finds the entry by IP address alone.
    ASSERT_TRUE(book.GetEntry(MakeNetAddr(1, 2, 3, 4), loaded));
    // One more would overflow a signed 32-bit number. The time of the try is recorded all the
    // same.
    EXPECT_EQ(loaded.nAttemptCount, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(loaded.nLastTryTime, nNow);
}

TEST(Addrman, SavedBookLoadsBackTheSame) {
    CAddrman book;
    const int64_t nNow = GetNetworkAdjustedTime();
    std::vector<CService> vAll;
    for (int i = 0; i < 300; i++) {
        // Ports run from 7000 to 7299, so a port lost or swapped on the way through the stream
        // would show.
        vAll.push_back(SpreadAddress(i, static_cast<unsigned short>(7000 + i)));
        ASSERT_TRUE(
            book.Add(MakePeerAddress(vAll.back(), nNow - 100 - i, 1 + (i % 3)), SpreadAddress(1000 + i % 7)));
        // Some in more than one new bucket.
        if (i % 4 == 0) book.Add(MakePeerAddress(vAll.back(), nNow - 99 - i), SpreadAddress(2000 + i));
    }
    // Promotes 50 addresses, all with even indexes. The attempts below go to odd indexes, so those
    // entries are still in the new table and keep a nonzero count to compare after loading.
    for (int i = 0; i < 300; i += 6)
        book.Good(vAll[i], nNow - i);
    for (int i = 1; i < 300; i += 10)
        book.Attempt(vAll[i], nNow - 50);
    ASSERT_GT(book.GetTriedCount(), 0);
    ASSERT_TRUE(book.CheckConsistency());

    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    book.SaveToStream(ss);
    // Header, 62 bytes an entry, the bucket sizes and one number per new-bucket membership.
    size_t nMemberships = 0;
    for (int b = 0; b < ADDRMAN_NEW_BUCKET_COUNT; b++)
        nMemberships += book.GetNewBucket(b).size();
    // The header is 1 byte of format version, 33 for the key with its length and 12 for three
    // 32-bit counts. Tried buckets take no space, as they are not stored.
    EXPECT_EQ(ss.size(), 1 + 33 + 12 + 62 * book.Count() + 4 * 256 + 4 * nMemberships);

    CAddrman loaded;
    loaded.LoadFromStream(ss);
    // Nothing may be left over, or the reader and the writer would disagree about the layout.
    EXPECT_TRUE(ss.empty());
    EXPECT_TRUE(loaded.CheckConsistency());
    EXPECT_EQ(loaded.GetBucketKey(), book.GetBucketKey());
    EXPECT_EQ(loaded.Count(), book.Count());
    EXPECT_EQ(loaded.GetNewCount(), book.GetNewCount());
    EXPECT_EQ(loaded.GetTriedCount(), book.GetTriedCount());
    for (const CService& svc : vAll) {
        CAddrmanEntry a, b;
        ASSERT_TRUE(book.GetEntry(svc, a));
        ASSERT_TRUE(loaded.GetEntry(svc, b));
        // The casts limit the comparison to address and port; the remaining fields are compared
        // one by one below.
        EXPECT_EQ(static_cast<const CService&>(b), static_cast<const CService&>(a));
        EXPECT_EQ(b.nSeenTime, a.nSeenTime);
        EXPECT_EQ(b.nServiceBits, a.nServiceBits);
        EXPECT_EQ(b.addrSource, a.addrSource);
        EXPECT_EQ(b.nLastSuccessTime, a.nLastSuccessTime);
        EXPECT_EQ(b.nAttemptCount, a.nAttemptCount);
        EXPECT_EQ(b.nRefCount, a.nRefCount);
        EXPECT_EQ(b.fInTriedTable, a.fInTriedTable);
        EXPECT_EQ(b.nLastTryTime, 0); // not stored
    }
    // Each book gets its own view, because loading may number the entries differently.
    const std::map<int, CService> mapIdsBook = IdsOf(book, vAll);
    const std::map<int, CService> mapIdsLoaded = IdsOf(loaded, vAll);
    for (int b = 0; b < ADDRMAN_NEW_BUCKET_COUNT; b++)
        EXPECT_EQ(Members(loaded.GetNewBucket(b), mapIdsLoaded), Members(book.GetNewBucket(b), mapIdsBook))
            << b;
    // The stream has no lists for the tried table. Its buckets are rebuilt from the key and the
    // addresses, and must still come out the same.
    for (int b = 0; b < ADDRMAN_TRIED_BUCKET_COUNT; b++)
        EXPECT_EQ(Members(loaded.GetTriedBucket(b), mapIdsLoaded),
                  Members(book.GetTriedBucket(b), mapIdsBook))
            << b;

    // The loaded book goes on working.
    ASSERT_TRUE(loaded.Add(MakePeerAddress(MakeService(99, 1, 2, 3), nNow), MakeNetAddr(5, 6, 7, 8)));
    loaded.Good(MakeService(99, 1, 2, 3), nNow);
    // Index 1 was attempted but never promoted, so this moves a loaded entry from the new table to
    // the tried one.
    loaded.Good(vAll[1], nNow);
    EXPECT_TRUE(loaded.Select(50).IsValid());
    EXPECT_EQ(loaded.GetAddr().size(), loaded.Count() * 23 / 100);
    EXPECT_TRUE(loaded.CheckConsistency());
}

TEST(Addrman, AnotherBucketCountRecomputesTheNewBuckets) {
    const int64_t nNow = GetNetworkAdjustedTime();
    CBookImage image;
    for (int i = 0; i < 20; i++)
        image.vNew.push_back(MakeEntry(SpreadAddress(i), SpreadAddress(100 + i % 3), nNow - 100));
    // With 10 buckets instead of 256 the stored lists do not fit this table. They are read but not
    // used, so the out-of-range, negative and repeated indexes below do no harm here, though they
    // would be refused with 256 buckets.
    image.nNewBuckets = 10;
    image.vBuckets = {{0, 1, 2}, {99999}, {-5}, {}, {3, 3, 3}};
    CDataStream ss = image.Write();
    CAddrman book;
    book.LoadFromStream(ss);
    EXPECT_EQ(book.Count(), 20u);
    EXPECT_EQ(book.GetNewCount(), 20);
    EXPECT_EQ(book.GetBucketKey(), image.vchKey);
    const std::map<int, CService> mapIds = IdsOf(book, [&] {
        std::vector<CService> v;
        for (const CAddrmanEntry& e : image.vNew)
            v.push_back(e);
        return v;
    }());
    for (const CAddrmanEntry& stored : image.vNew) {
        CAddrmanEntry entry;
        int nId = -1;
        ASSERT_TRUE(book.GetEntry(stored, entry, &nId));
        EXPECT_EQ(entry.nRefCount, 1);
        // The expected bucket comes from the stored key and the entry's own source. Each entry
        // ends up in this one bucket only, whatever the lists said.
        const std::vector<int> vBucket =
            book.GetNewBucket(stored.NewBucketIndex(image.vchKey, stored.addrSource));
        EXPECT_NE(std::find(vBucket.begin(), vBucket.end(), nId), vBucket.end());
    }
    EXPECT_TRUE(book.CheckConsistency());

    // Entries that find their recomputed bucket full are dropped.
    CBookImage imageCrowded;
    // One address group from one source leads to a single bucket, so 64 of the 70 find room and 6
    // are dropped.
    for (int i = 0; i < 70; i++)
        imageCrowded.vNew.push_back(MakeEntry(GroupAddress(i), MakeNetAddr(5, 6, 7, 8), nNow - 100));
    imageCrowded.nNewBuckets = 1;
    CDataStream ssCrowded = imageCrowded.Write();
    CAddrman bookCrowded;
    bookCrowded.LoadFromStream(ssCrowded);
    EXPECT_EQ(bookCrowded.Count(), 64u);
    EXPECT_EQ(bookCrowded.GetNewCount(), 64);
    EXPECT_TRUE(bookCrowded.CheckConsistency());
}

TEST(Addrman, TriedEntriesOverflowingABucketAreDroppedOnLoad) {
    const int64_t nNow = GetNetworkAdjustedTime();
    CBookImage image;
    const int nTarget = MakeEntry(GroupAddress(0), CNetAddr(), 0).TriedBucketIndex(image.vchKey);
    // Collects 70 addresses of one group that share a tried bucket. With up to four buckets open
    // to the group about a quarter should match, so 1000 candidates are plenty. The limit ends the
    // search if they are not, and the assertion below reports it.
    for (int i = 0; i < 1000 && image.vTried.size() < 70; i++) {
        CAddrmanEntry entry = MakeEntry(GroupAddress(i), MakeNetAddr(5, 6, 7, 8), nNow - 100);
        entry.nLastSuccessTime = nNow - 50;
        if (entry.TriedBucketIndex(image.vchKey) == nTarget) image.vTried.push_back(entry);
    }
    ASSERT_EQ(image.vTried.size(), 70u);
    CDataStream ss = image.Write();
    CAddrman book;
    book.LoadFromStream(ss);
    EXPECT_EQ(book.GetTriedCount(), 64);
    EXPECT_EQ(book.Count(), 64u);
    EXPECT_EQ(book.GetTriedBucket(nTarget).size(), 64u);
    CAddrmanEntry entry;
    // Places are given in stored order: index 63 takes the last one and index 64 is the first to
    // be turned away.
    EXPECT_TRUE(book.GetEntry(image.vTried[63], entry));
    EXPECT_FALSE(book.GetEntry(image.vTried[64], entry));
    EXPECT_TRUE(book.CheckConsistency());
}

// Damaged or hostile forms are refused whole; the book keeps what it had.
TEST(Addrman, ImpossibleFormsAreRefusedAndLeaveTheBookAsItWas) {
    const int64_t nNow = GetNetworkAdjustedTime();
    CBookImage valid;
    valid.vNew = {MakeEntry(MakeService(1, 2, 3, 4), MakeNetAddr(5, 6, 7, 8), nNow - 100),
                  MakeEntry(MakeService(2, 3, 4, 5), MakeNetAddr(5, 6, 7, 8), nNow - 100)};
    valid.vBuckets.resize(256);
    valid.vBuckets[3] = {0};
    // Entry 0 is in buckets 3 and 7, entry 1 only in 7. Taking entry 1 out of this list therefore
    // leaves it in no bucket, which the last case below uses.
    valid.vBuckets[7] = {1, 0};

    struct Case {
        const char* pszName;
        std::function<void(CBookImage&)> fnDamage;
    };
    // Each case spoils one thing in a copy of the valid image. The counts go one past capacity,
    // 256 * 64 + 1 = 16385 and 64 * 64 + 1 = 4097. The index 2 is one past the two stored entries.
    // Declaring 3 entries makes the reader take bucket data for an entry.
    const Case vCases[] = {
        {"negative new count", [](CBookImage& i) { i.nNewDeclared = -1; }},
        {"new count above the table's capacity", [](CBookImage& i) { i.nNewDeclared = 256 * 64 + 1; }},
        {"negative tried count", [](CBookImage& i) { i.nTriedDeclared = -1; }},
        {"tried count above the table's capacity", [](CBookImage& i) { i.nTriedDeclared = 64 * 64 + 1; }},
        {"more entries declared than stored", [](CBookImage& i) { i.nNewDeclared = 3; }},
        {"negative bucket count", [](CBookImage& i) { i.nNewBuckets = -1; }},
        {"negative bucket size", [](CBookImage& i) { i.mapSizeOverride[5] = -1; }},
        {"bucket of 65 entries", [](CBookImage& i) { i.vBuckets[3] = std::vector<int32_t>(65, 0); }},
        {"bucket names an entry past the end", [](CBookImage& i) { i.vBuckets[3] = {2}; }},
        {"bucket names a negative entry", [](CBookImage& i) { i.vBuckets[3] = {-1}; }},
        {"bucket names an entry twice",
         [](CBookImage& i) {
             i.vBuckets[3] = {0, 0};
         }},
        {"new entry in no bucket", [](CBookImage& i) { i.vBuckets[7] = {0}; }},
    };

    CAddrman book;
    ASSERT_TRUE(book.Add(MakePeerAddress(MakeService(9, 8, 7, 6), nNow - 100), MakeNetAddr(5, 6, 7, 8)));
    const std::vector<unsigned char> vchKeyBefore = book.GetBucketKey();
    // The key is compared as well as the entries: a key taken over from a refused image would
    // leave the old entries in buckets that no longer match it.
    const auto expectUnchanged = [&](const std::string& strWhat) {
        EXPECT_EQ(book.Count(), 1u) << strWhat;
        EXPECT_EQ(book.GetBucketKey(), vchKeyBefore) << strWhat;
        CAddrmanEntry entry;
        EXPECT_TRUE(book.GetEntry(MakeService(9, 8, 7, 6), entry)) << strWhat;
        EXPECT_TRUE(book.CheckConsistency()) << strWhat;
    };

    {
        // Shows that the undamaged image loads, so that each refusal below is due to the damage
        // alone.
        CDataStream ss = valid.Write();
        CAddrman check;
        check.LoadFromStream(ss);
        ASSERT_EQ(check.Count(), 2u);
        ASSERT_TRUE(check.CheckConsistency());
    }
    for (const Case& c : vCases) {
        CBookImage image = valid;
        c.fnDamage(image);
        CDataStream ss = image.Write();
        // The same book is used for every case, so anything left behind by one failed load would
        // show in the checks that follow it.
        EXPECT_THROW(book.LoadFromStream(ss), std::ios_base::failure) << c.pszName;
        expectUnchanged(c.pszName);
    }

    // Every truncation of a valid form.
    const CDataStream ssValid = valid.Write();
    const std::string strValid = ssValid.GetUnreadString();
    // Lengths run from 0 to one byte short of the whole. The image has 46 bytes of header, 2 * 62
    // of entries, 256 * 4 of bucket sizes and 3 * 4 of indexes, 1206 in all, so the cut falls once
    // at every position, inside fields as well as between them.
    for (size_t n = 0; n < strValid.size(); n++) {
        CDataStream ss(strValid.begin(), strValid.begin() + n, SERIALIZE_DISK, STREAM_VERSION);
        EXPECT_THROW(book.LoadFromStream(ss), std::ios_base::failure) << n << " bytes";
    }
    // One check after the loop is enough, since nothing in the loop would restore a book that a
    // failed load had changed.
    expectUnchanged("truncated");
}
