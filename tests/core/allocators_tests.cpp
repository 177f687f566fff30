/*
 * Checks that memory holding secrets is pinned by page while in use and zeroed before it is given
 * back. Some tests drive a locked-page tracker of their own over page-aligned regions, so their
 * counts start from zero. The fixture tests use the secret containers and the data stream instead,
 * with an observer that records size, contents and lock count as a block is released. That
 * observer is a free function, so it reaches the running test's vector through a file-level
 * pointer, set in SetUp and cleared in TearDown.
 */
#include "core/allocators.h"
#include "core/streams.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Memory from aligned_alloc has to go back through free; the default deleter would use delete on
// it.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// A page-aligned region of whole pages that no other allocation shares.
class CPageRegion {
public:
    explicit CPageRegion(size_t nPagesIn)
        : nPageSize(LockedPageTracker().GetPageSize()),
          p(static_cast<unsigned char*>(std::aligned_alloc(nPageSize, nPagesIn * nPageSize))) {}
    unsigned char* Page(size_t i) const { return p.get() + i * nPageSize; }
    size_t PageSize() const { return nPageSize; }

private:
    // Keep this declared before the pointer: members are initialised in declaration order, and the
    // allocation reads the page size.
    size_t nPageSize;
    std::unique_ptr<unsigned char, FreeDeleter> p;
};

// What the release observer saw.
struct CRelease {
    const void* p;
    size_t nBytes;
    bool fAllZero;
    int nPageLocks; // lock count of the block's first page at release
};
// Null while no fixture is active, which makes RecordRelease ignore the call.
std::vector<CRelease>* pvReleases = nullptr;

// Reads the block's bytes, so it must be called after the wipe but before the memory is freed.
void RecordRelease(const void* p, size_t nBytes) {
    if (!pvReleases) return;
    const unsigned char* pch = static_cast<const unsigned char*>(p);
    bool fAllZero = true;
    for (size_t i = 0; i < nBytes; i++)
        fAllZero = fAllZero && pch[i] == 0;
    pvReleases->push_back({p, nBytes, fAllZero, LockedPageTracker().GetPageLockCount(p)});
}

// Watches every block released while it lives.
class AllocatorReleaseTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Room reserved up front keeps push_back from allocating in the middle of a release, up to
        // 1024 records.
        vReleases.reserve(1024);
        pvReleases = &vReleases;
        SetReleaseObserver(RecordRelease);
    }
    // The vector is destroyed with the fixture object after this returns, so neither the observer
    // nor the pointer may outlast the call.
    void TearDown() override {
        SetReleaseObserver(nullptr);
        pvReleases = nullptr;
    }
    std::vector<CRelease> vReleases;
};

} // namespace

TEST(LockedPageTrackerTests, CountsLocksPerPage) {
    CLockedPageTracker tracker;
    CPageRegion region(3);
    // An address inside the page, to show that a lookup finds the page from any byte in it.
    unsigned char* p = region.Page(1) + 100;

    tracker.LockPages(p, 32);
    tracker.LockPages(p, 32);
    EXPECT_EQ(tracker.GetPageLockCount(p), 2);
    EXPECT_EQ(tracker.GetLockedPageCount(), 1u);
    tracker.UnlockPages(p, 32);
    EXPECT_EQ(tracker.GetPageLockCount(p), 1);
    tracker.UnlockPages(p, 32);
    EXPECT_EQ(tracker.GetPageLockCount(p), 0);
    EXPECT_EQ(tracker.GetLockedPageCount(), 0u);

    // Two secrets on one page hold it until the last goes.
    tracker.LockPages(region.Page(0), 32);
    tracker.LockPages(region.Page(0) + 64, 32);
    tracker.UnlockPages(region.Page(0), 32);
    EXPECT_EQ(tracker.GetPageLockCount(region.Page(0)), 1);
    tracker.UnlockPages(region.Page(0) + 64, 32);
    EXPECT_EQ(tracker.GetLockedPageCount(), 0u);
}

TEST(LockedPageTrackerTests, RangesCoverEveryPageTheyTouch) {
    CLockedPageTracker tracker;
    CPageRegion region(4);
    const size_t nPage = region.PageSize();

    // 16 bytes before a boundary, 32 long: two pages.
    unsigned char* pStraddle = region.Page(1) - 16;
    tracker.LockPages(pStraddle, 32);
    EXPECT_EQ(tracker.GetLockedPageCount(), 2u);
    EXPECT_EQ(tracker.GetPageLockCount(region.Page(0)), 1);
    EXPECT_EQ(tracker.GetPageLockCount(region.Page(1)), 1);
    tracker.UnlockPages(pStraddle, 32);

    // Exactly one page, and a range ending on the last byte of a page.
    tracker.LockPages(region.Page(2), nPage);
    EXPECT_EQ(tracker.GetLockedPageCount(), 1u);
    tracker.UnlockPages(region.Page(2), nPage);
    // With 4096-byte pages this covers bytes 1 to 12287. The end address, 12288, is already the
    // first byte of page 3, so counting it as touched would give four pages.
    tracker.LockPages(region.Page(0) + 1, 3 * nPage - 1);
    EXPECT_EQ(tracker.GetLockedPageCount(), 3u);
    EXPECT_EQ(tracker.GetPageLockCount(region.Page(3)), 0);
    tracker.UnlockPages(region.Page(0) + 1, 3 * nPage - 1);

    // Length 0 changes nothing, locked or not.
    tracker.LockPages(region.Page(1), 0);
    // Nothing is locked here, and unlocking a page without a lock stops the program, so a zero
    // length must return before any page is looked up.
    tracker.UnlockPages(region.Page(1), 0);
    EXPECT_EQ(tracker.GetLockedPageCount(), 0u);
}

TEST(LockedPageTrackerDeathTests, InternalErrorsStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 3000 lies between 2048 and 4096.
    EXPECT_DEATH(CLockedPageTracker tracker(3000), "page size is not a power of two");
    EXPECT_DEATH(
        {
            CLockedPageTracker tracker;
            CPageRegion region(1);
            tracker.UnlockPages(region.Page(0), 8);
        },
        "never locked");
}

// Locks two secrets on one page with no locked-memory allowance (privileged
// processes may lock anyway; the count is the same either way).
static void LockWithoutAllowanceAndExit() {
    struct rlimit limit;
    // Lowering the hard limit too cannot be undone by an unprivileged process, so this function
    // may run only in a death test's child process.
    limit.rlim_cur = limit.rlim_max = 0;
    setrlimit(RLIMIT_MEMLOCK, &limit);
    CLockedPageTracker tracker;
    CPageRegion region(1);
    tracker.LockPages(region.Page(0), 32);
    tracker.LockPages(region.Page(0) + 32, 32);
    const bool fCounted = tracker.GetPageLockCount(region.Page(0)) == 2;
    tracker.UnlockPages(region.Page(0), 32);
    tracker.UnlockPages(region.Page(0) + 32, 32);
    // The exit code carries the result to the parent process, which cannot see this tracker.
    std::exit(fCounted && tracker.GetLockedPageCount() == 0 ? 0 : 1);
}

TEST(LockedPageTrackerDeathTests, RefusedLockIsStillCounted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LockWithoutAllowanceAndExit(), ::testing::ExitedWithCode(0), "");
}

TEST_F(AllocatorReleaseTests, SecretBytesAreLockedThenWipedAndUnlocked) {
    const void* pBlock;
    int nLocksAlive;
    {
        CSecretBytes vchSecret(32, 0x5a);
        // Kept for comparing addresses only; the block is gone once the scope ends.
        pBlock = vchSecret.data();
        nLocksAlive = LockedPageTracker().GetPageLockCount(pBlock);
        // Other secrets may share this heap page, so the count can exceed 1. The check after
        // release therefore compares with this value less one, not with zero.
        EXPECT_GE(nLocksAlive, 1);
    }
    ASSERT_EQ(vReleases.size(), 1u);
    EXPECT_EQ(vReleases[0].p, pBlock);
    EXPECT_EQ(vReleases[0].nBytes, 32u);
    EXPECT_TRUE(vReleases[0].fAllZero);
    // Wiped, then its lock counted off, before the block is freed.
    EXPECT_EQ(vReleases[0].nPageLocks, nLocksAlive - 1);
}

TEST_F(AllocatorReleaseTests, GrowingSecretsWipeEveryBlockGivenBack) {
    {
        CSecretBytes vchSecret;
        // Setting the high bit makes each byte nonzero, so zeros seen at release can only come
        // from wiping.
        for (int i = 0; i < 200; i++)
            vchSecret.push_back(static_cast<unsigned char>(0x80 | i));
        SecretString strPass;
        for (int i = 0; i < 100; i++)
            strPass += 'p';
        // Checked while both containers are alive, so their final blocks are not yet among the
        // releases.
        EXPECT_GT(vReleases.size(), 2u); // growth gave blocks back
    }
    for (const CRelease& r : vReleases)
        EXPECT_TRUE(r.fAllZero) << r.nBytes << " bytes at " << r.p;
}

TEST_F(AllocatorReleaseTests, DataStreamBufferIsWipedOnGrowthAndWhenRead) {
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    const std::vector<unsigned char> vchChunk(100, 0xab);
    for (int i = 0; i < 50; i++)
        ss.write(reinterpret_cast<const char*>(vchChunk.data()), vchChunk.size());
    // Taken before the read, so that the one extra release below can be put down to it and not to
    // growth.
    const size_t nGrowthReleases = vReleases.size();
    EXPECT_GT(nGrowthReleases, 0u);

    // Reading to the end gives the whole buffer back at once.
    std::vector<char> vchOut(ss.size());
    // The stream is still in scope afterwards, so the release comes from the read itself, not from
    // the destructor.
    ss.read(vchOut.data(), vchOut.size());
    ASSERT_EQ(vReleases.size(), nGrowthReleases + 1);
    // 50 chunks of 100 bytes make 5000; the buffer's capacity may be larger.
    EXPECT_GE(vReleases.back().nBytes, 5000u);
    for (const CRelease& r : vReleases)
        EXPECT_TRUE(r.fAllZero) << r.nBytes << " bytes at " << r.p;
}

TEST(LockedSecretTests, EmbeddedSecretsHoldTheirPages) {
    unsigned char vchKey[32];
    for (int i = 0; i < 32; i++)
        vchKey[i] = static_cast<unsigned char>(i + 1);
    // The array's stack page may already hold other locks, so the checks compare against this
    // count.
    const int nBefore = LockedPageTracker().GetPageLockCount(vchKey);
    LockedPageTracker().LockPages(vchKey, sizeof(vchKey));
    EXPECT_EQ(LockedPageTracker().GetPageLockCount(vchKey), nBefore + 1);
    // One call both zeroes the array and takes its lock off; the bytes started as 1 to 32, so none
    // was zero before.
    UnlockSecretBytes(vchKey);
    EXPECT_EQ(LockedPageTracker().GetPageLockCount(vchKey), nBefore);
    for (unsigned char c : vchKey)
        EXPECT_EQ(c, 0);

    LockedSecret<32> secret;
    for (size_t i = 0; i < secret.size(); i++)
        secret[i] = static_cast<unsigned char>(i);
    EXPECT_GE(LockedPageTracker().GetPageLockCount(secret.data()), 1);
    {
        LockedSecret<32> copy(secret);
        EXPECT_EQ(std::vector<unsigned char>(copy.begin(), copy.end()),
                  std::vector<unsigned char>(secret.begin(), secret.end()));
        EXPECT_GE(LockedPageTracker().GetPageLockCount(copy.data()), 1);
    }
    // The copy may have shared this page. Its destructor must take off its own lock and leave the
    // original's in place.
    EXPECT_GE(LockedPageTracker().GetPageLockCount(secret.data()), 1);
}
