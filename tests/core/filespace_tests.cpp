/*
 * Tests the platform helpers that measure an open file, reserve space in it and report the free
 * space of a volume. The fixture gives each test its own folder with one empty file, and the tests
 * mix stdio calls with the helpers on that same FILE. Failures show as -1 from the two size
 * functions and as false from PreallocateFileRange.
 */
#include "platform/filespace.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

class FileSpaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random part keeps tests that run at the same time out of each other's folders.
        pathTemp = fs::temp_directory_path() / fs::unique_path("quorvelle-filespace-%%%%-%%%%");
        fs::create_directories(pathTemp);
        file = std::fopen((pathTemp / "blk00000.dat").string().c_str(), "wb+");
        ASSERT_NE(nullptr, file);
    }
    void TearDown() override {
        // The file is null when SetUp failed to open it, and TearDown runs even then.
        if (file) std::fclose(file);
        boost::system::error_code ec;
        // The error_code overload does not throw, so a failed cleanup does not fail the test.
        fs::remove_all(pathTemp, ec);
    }

    void WriteBytes(size_t n, char c) {
        const std::string str(n, c);
        // ASSERT_EQ returns from this helper alone; the calling test goes on after a failure here.
        ASSERT_EQ(n, std::fwrite(str.data(), 1, n, file));
    }

    fs::path pathTemp;
    std::FILE* file = nullptr;
};

} // namespace

TEST_F(FileSpaceTest, SizeCountsBufferedBytesAndKeepsThePosition) {
    EXPECT_EQ(0, platform::GetOpenFileSize(file));
    WriteBytes(700, 'a');
    ASSERT_EQ(0, std::fseek(file, 123, SEEK_SET));
    EXPECT_EQ(700, platform::GetOpenFileSize(file));
    // Measuring must put the position back, or the caller's next read or write would land
    // elsewhere.
    EXPECT_EQ(123, std::ftell(file));
    EXPECT_EQ(-1, platform::GetOpenFileSize(nullptr));

    // A pipe is an open stream without a size.
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    std::FILE* pipeRead = fdopen(fds[0], "r");
    ASSERT_NE(nullptr, pipeRead);
    EXPECT_EQ(-1, platform::GetOpenFileSize(pipeRead));
    // Closing the stream closes fds[0] as well; fds[1] has no stream and needs its own close.
    std::fclose(pipeRead);
    close(fds[1]);
}

TEST_F(FileSpaceTest, PreallocationGrowsToTheEndOfTheRange) {
    ASSERT_TRUE(platform::PreallocateFileRange(file, 1000, 500));
    EXPECT_EQ(1500, platform::GetOpenFileSize(file));
    // Asks the file system by path, which shows that the growth reached the file itself.
    EXPECT_EQ(1500, static_cast<int64_t>(fs::file_size(pathTemp / "blk00000.dat")));

    // The new bytes read as zeros; a later write lands where it is put.
    ASSERT_EQ(0, std::fseek(file, 1200, SEEK_SET));
    // Starts as a nonzero value so that the zero must come from the read.
    char c = 'x';
    ASSERT_EQ(1u, std::fread(&c, 1, 1, file));
    EXPECT_EQ(0, c);
    // C requires a reposition between reading and writing on one stream.
    ASSERT_EQ(0, std::fseek(file, 0, SEEK_SET));
    WriteBytes(10, 'b');
    ASSERT_TRUE(platform::PreallocateFileRange(file, 1500, 16 << 20));
    EXPECT_EQ(1500 + (16 << 20), platform::GetOpenFileSize(file));
}

TEST_F(FileSpaceTest, PreallocationNeverShortensAFile) {
    // Records written beyond a stale end (including ones still in the
    // runtime buffer) must survive.
    WriteBytes(3000, 'r');
    // The range ends at 1500, inside the 3000 bytes written; this succeeds with nothing to grow.
    ASSERT_TRUE(platform::PreallocateFileRange(file, 1000, 500));
    EXPECT_EQ(3000, platform::GetOpenFileSize(file));
    ASSERT_TRUE(platform::PreallocateFileRange(file, 2000, 0));
    EXPECT_EQ(3000, platform::GetOpenFileSize(file));

    ASSERT_EQ(0, std::fseek(file, 0, SEEK_SET));
    std::vector<char> vch(3000);
    ASSERT_EQ(vch.size(), std::fread(vch.data(), 1, vch.size(), file));
    EXPECT_EQ(std::vector<char>(3000, 'r'), vch);

    // A negative offset or length, an end beyond INT64_MAX and a null file are refused, and the
    // size stays as it was.
    EXPECT_FALSE(platform::PreallocateFileRange(file, -1, 10));
    EXPECT_FALSE(platform::PreallocateFileRange(file, 10, -1));
    EXPECT_FALSE(platform::PreallocateFileRange(file, INT64_MAX, 1));
    EXPECT_FALSE(platform::PreallocateFileRange(nullptr, 0, 10));
    EXPECT_EQ(3000, platform::GetOpenFileSize(file));
}

TEST_F(FileSpaceTest, AvailableSpaceOfAVolume) {
    // Other tests write to the same volume meanwhile, so the figure is
    // compared with the library's taken just before and just after it, and
    // looked at again when the volume changed by more than a MiB between.
    constexpr uintmax_t nSlack = 1 << 20;
    bool fWithin = false;
    for (int nTry = 0; nTry < 100 && !fWithin; nTry++) {
        const uintmax_t nBefore = fs::space(pathTemp).available;
        const int64_t nFree = platform::GetAvailableDiskSpace(pathTemp.string());
        const uintmax_t nAfter = fs::space(pathTemp).available;
        // Must come before the casts below: -1 as an unsigned value would be huge.
        ASSERT_GT(nFree, 0);
        // The slack is added to the smaller side in both comparisons; subtracting it could wrap
        // below zero on a nearly full volume.
        fWithin = static_cast<uintmax_t>(nFree) + nSlack >= std::min(nBefore, nAfter) &&
                  static_cast<uintmax_t>(nFree) <= std::max(nBefore, nAfter) + nSlack;
    }
    EXPECT_TRUE(fWithin);
    EXPECT_EQ(-1, platform::GetAvailableDiskSpace((pathTemp / "missing" / "folder").string()));
}
