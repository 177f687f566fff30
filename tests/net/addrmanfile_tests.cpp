/*
 * Checks how an address book goes to disk and comes back. The file is an envelope: four network
 * magic bytes, the serialized book, then a 32-byte double SHA-256 over both. The fixture fills a
 * book and points at a peers.dat in its own temporary folder; the tests then write it, damage it
 * or build an envelope by hand, and read the result. Refusals are told apart by log text, which
 * also pins the order of the checks: size, checksum, magic, body. A refused read must leave the
 * target book as it was, and a failed write must leave the old file.
 */
#include "net/addrmanfile.h"

#include "addrman_test_support.h"
#include "core/hash.h"
#include "core/protocol.h"
#include "core/util/options.h"
#include "core/util/time.h"
#include "net/addrman.h"
#include "net/peer_test_support.h"

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using namespace addrmantest;
using peertest::CaptureLog;
using ::testing::HasSubstr;

namespace {

// Holds the filled book, the addresses put into it and the paths. The helpers split the work:
// WriteAll and Envelope produce raw files, ReadExpectingFailure checks a refusal and hands back
// the log for the caller to match.
class AddrmanFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        pathTemp = fs::temp_directory_path() / fs::unique_path("quorvelle-peersfile-%%%%-%%%%");
        fs::create_directories(pathTemp);
        pathPeers = pathTemp / "peers.dat";
        const int64_t nNow = GetNetworkAdjustedTime();
        for (int i = 0; i < 40; i++) {
            // Ports run from 8000 to 8039, so the forty services differ in port whatever the
            // helper does with the address.
            vAddresses.push_back(SpreadAddress(i, static_cast<unsigned short>(8000 + i)));
            book.Add(MakePeerAddress(vAddresses.back(), nNow - 100), MakeNetAddr(5, 6, 7, 8));
        }
        // Marks indexes 0, 5, 10 up to 35, eight of the forty, so that the round trip covers
        // addresses marked good as well as ones merely heard of.
        for (int i = 0; i < 40; i += 5)
            book.Good(vAddresses[i], nNow);
    }
    void TearDown() override {
        // The magic is global state. A failed ASSERT returns from a test early, possibly between
        // the two SelectNetMagic calls, so it is set back here as well.
        SelectNetMagic(false);
        fs::remove_all(pathTemp);
    }

    // A file that cannot be opened gives an empty string, not an error, so callers see it as a
    // content mismatch.
    std::string ReadAll(const fs::path& path) const {
        std::ifstream file(path.string(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    void WriteAll(const fs::path& path, const std::string& str) const {
        std::ofstream file(path.string(), std::ios::binary | std::ios::trunc);
        file.write(str.data(), static_cast<std::streamsize>(str.size()));
    }
    // Reads into a book holding one known address and returns the log; the
    // book must still hold that one address when reading failed.
    std::string ReadExpectingFailure(const CAddrmanFile& file) const {
        CAddrman target;
        target.Add(MakePeerAddress(MakeService(9, 8, 7, 6), GetNetworkAdjustedTime()),
                   MakeNetAddr(5, 6, 7, 8));
        // Starts as true so that the check below passes only if Read really returned false.
        bool fRead = true;
        const std::string strLog = CaptureLog([&] { fRead = file.Read(target); });
        EXPECT_FALSE(fRead);
        // The count alone would miss a book whose address was swapped for another one, so the
        // known address is looked up too.
        EXPECT_EQ(target.Count(), 1u);
        CAddrmanEntry entry;
        EXPECT_TRUE(target.GetEntry(MakeService(9, 8, 7, 6), entry));
        return strLog;
    }
    // The envelope around a body written by hand.
    std::string Envelope(const std::string& strBody) const {
        // Uses the magic in force at the time of the call. The hash is taken before it is
        // appended, so it covers magic and body but not itself: a 6-byte body gives 4 + 6 + 32 =
        // 42 bytes.
        std::string str(reinterpret_cast<const char*>(pchNetMagic), MESSAGE_START_SIZE);
        str += strBody;
        const uint256 hash = DoubleSha256(str);
        str.append(reinterpret_cast<const char*>(hash.begin()), 32);
        return str;
    }

    fs::path pathTemp;
    fs::path pathPeers;
    CAddrman book;
    std::vector<CService> vAddresses;
};

} // namespace

TEST_F(AddrmanFileTest, WrittenBookReadsBackWithMagicBodyAndChecksum) {
    const CAddrmanFile file(pathPeers);
    ASSERT_TRUE(file.Write(book));

    CDataStream ssBody(SERIALIZE_DISK, STREAM_VERSION);
    // Saving the same unchanged book twice has to give identical bytes; the comparison with the
    // file depends on it.
    book.SaveToStream(ssBody);
    const std::string strFile = ReadAll(pathPeers);
    ASSERT_EQ(strFile.size(), 4 + ssBody.size() + 32);
    // The magic is spelled out instead of read from pchNetMagic, so a change to the constant shows
    // up here. The length argument makes the string exactly four bytes.
    EXPECT_EQ(strFile.substr(0, 4), std::string("\xc7\xc0\xfc\xd5", 4));
    EXPECT_EQ(strFile.substr(4, ssBody.size()), ssBody.GetUnreadString());
    const uint256 hash = DoubleSha256(strFile.data(), strFile.size() - 32);
    EXPECT_EQ(strFile.substr(strFile.size() - 32),
              std::string(reinterpret_cast<const char*>(hash.begin()), 32));
    // Only the file itself is left: the temporary one was renamed into place.
    EXPECT_EQ(std::distance(fs::directory_iterator(pathTemp), fs::directory_iterator()), 1);

    CAddrman loaded;
    ASSERT_TRUE(file.Read(loaded));
    EXPECT_EQ(loaded.Count(), book.Count());
    EXPECT_EQ(loaded.GetTriedCount(), book.GetTriedCount());
    EXPECT_EQ(loaded.GetBucketKey(), book.GetBucketKey());
    for (const CService& svc : vAddresses) {
        CAddrmanEntry entry;
        EXPECT_TRUE(loaded.GetEntry(svc, entry));
        EXPECT_EQ(static_cast<const CService&>(entry), svc);
    }
    EXPECT_TRUE(loaded.CheckConsistency());

    // Writing again replaces the file.
    book.Add(MakePeerAddress(MakeService(99, 1, 1, 1), GetNetworkAdjustedTime()), MakeNetAddr(5, 6, 7, 8));
    ASSERT_TRUE(file.Write(book));
    CAddrman reloaded;
    ASSERT_TRUE(file.Read(reloaded));
    EXPECT_EQ(reloaded.Count(), book.Count());
}

TEST_F(AddrmanFileTest, DefaultPathIsInTheDataDirectory) {
    // Remembers whether the option was set at all, not just its value, so that the end of the test
    // can tell an unset option from an empty one.
    const auto itOld = mapOptionValues.find("-datadir");
    const bool fHadOld = itOld != mapOptionValues.end();
    const std::string strOld = fHadOld ? itOld->second : std::string();
    mapOptionValues["-datadir"] = pathTemp.string();
    // The directory is cached, so without this GetDataDirectory could still answer with the folder
    // found before the option changed.
    ClearDataDirectoryCache();
    const CAddrmanFile file;
    EXPECT_EQ(file.GetPath(), GetDataDirectory() / "peers.dat");
    // Both sides are resolved first, because the temporary folder may be reached through a
    // symbolic link and the plain paths could then differ.
    EXPECT_EQ(fs::canonical(file.GetPath().parent_path()), fs::canonical(pathTemp));
    if (fHadOld)
        mapOptionValues["-datadir"] = strOld;
    else
        mapOptionValues.erase("-datadir");
    // Drops the cached temporary folder too, which TearDown is about to delete.
    ClearDataDirectoryCache();
}

TEST_F(AddrmanFileTest, ShortMissingAndOversizedFilesAreRefused) {
    const CAddrmanFile file(pathPeers);
    // Nothing has been written yet, so this is the case of a missing file.
    EXPECT_THAT(ReadExpectingFailure(file), HasSubstr("ERROR: CAddrman::Read() : open failed\n"));

    // All three sizes are below the 32 bytes of the checksum; 31 is the largest that cannot hold
    // one.
    for (const size_t nSize : {0, 1, 31}) {
        WriteAll(pathPeers, std::string(nSize, '\x07'));
        EXPECT_THAT(ReadExpectingFailure(file),
                    HasSubstr("ERROR: CAddrman::Read() 2 : I/O error or stream data corrupted\n"))
            << nSize;
    }

    // A sparse file far larger than any book: refused before anything is read.
    {
        std::FILE* f = std::fopen(pathPeers.string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Seeking to the limit and writing one byte there gives a size of MAX_PEERS_FILE_SIZE + 1,
        // the smallest that exceeds it.
        ASSERT_EQ(std::fseek(f, MAX_PEERS_FILE_SIZE, SEEK_SET), 0);
        ASSERT_EQ(std::fputc(0, f), 0);
        std::fclose(f);
    }
    EXPECT_THAT(ReadExpectingFailure(file), HasSubstr("ERROR: CAddrman::Read() : file too large"));
}

TEST_F(AddrmanFileTest, ChangingAnyByteFailsTheChecksum) {
    const CAddrmanFile file(pathPeers);
    ASSERT_TRUE(file.Write(book));
    const std::string strGood = ReadAll(pathPeers);
    // Flips the lowest bit of one byte at a time, through magic, body and the stored hash itself.
    // Byte 0 belongs to the magic and still has to report a checksum mismatch, which shows that
    // the checksum is tested before the magic.
    for (size_t i = 0; i < strGood.size(); i++) {
        std::string strBad = strGood;
        strBad[i] = static_cast<char>(strBad[i] ^ 0x01);
        WriteAll(pathPeers, strBad);
        EXPECT_THAT(ReadExpectingFailure(file),
                    HasSubstr("ERROR: CAddrman::Read() : checksum mismatch; data corrupted\n"))
            << "byte " << i;
    }
    // Cut short by a crash or a full disk: the checksum no longer matches either.
    WriteAll(pathPeers, strGood.substr(0, strGood.size() - 100));
    EXPECT_THAT(ReadExpectingFailure(file),
                HasSubstr("ERROR: CAddrman::Read() : checksum mismatch; data corrupted\n"));
}

TEST_F(AddrmanFileTest, AFileOfTheOtherNetworkIsRefused) {
    const CAddrmanFile file(pathPeers);
    // Write takes the magic in force, so this file carries the other network's bytes under a
    // matching checksum. It passes the checksum test and fails at the magic.
    SelectNetMagic(true);
    ASSERT_TRUE(file.Write(book));
    SelectNetMagic(false);
    EXPECT_THAT(ReadExpectingFailure(file),
                HasSubstr("ERROR: CAddrman::Read() : invalid network magic number\n"));

    // Too short to hold the magic at all, yet correctly checksummed.
    const std::string strTiny("\xc7\xc0", 2);
    const uint256 hash = DoubleSha256(strTiny);
    // Two bytes plus the 32-byte hash make 34, long enough to hold a checksum and correctly
    // hashed, so the reader gets as far as the magic with two bytes left.
    WriteAll(pathPeers, strTiny + std::string(reinterpret_cast<const char*>(hash.begin()), 32));
    EXPECT_THAT(ReadExpectingFailure(file),
                HasSubstr("ERROR: CAddrman::Read() : invalid network magic number\n"));
}

TEST_F(AddrmanFileTest, AHostileBodyInAValidEnvelopeIsRefused) {
    const CAddrmanFile file(pathPeers);
    CBookImage image;
    image.nNewDeclared = 2000000000; // a count meant to make the reader allocate
    WriteAll(pathPeers, Envelope(image.Write().GetUnreadString()));
    std::string strLog = ReadExpectingFailure(file);
    // Two messages are expected: the specific reason from parsing the book and the general one
    // from the file reader.
    EXPECT_THAT(strLog, HasSubstr("impossible number of new entries"));
    EXPECT_THAT(strLog, HasSubstr("ERROR: CAddrman::Read() : I/O error or stream data corrupted\n"));

    CBookImage imageBadNumber;
    imageBadNumber.vNew = {
        MakeEntry(MakeService(1, 2, 3, 4), MakeNetAddr(5, 6, 7, 8), GetNetworkAdjustedTime())};
    imageBadNumber.vBuckets.resize(256);
    // Bucket 40 refers to entry number 1 although the image holds a single entry, number 0, so the
    // reference points past the end.
    imageBadNumber.vBuckets[40] = {1};
    WriteAll(pathPeers, Envelope(imageBadNumber.Write().GetUnreadString()));
    EXPECT_THAT(ReadExpectingFailure(file),
                HasSubstr("ERROR: CAddrman::Read() : I/O error or stream data corrupted\n"));

    // A key length of 32 MiB with nothing behind it.
    WriteAll(pathPeers, Envelope(std::string("\x00\xfe\x00\x00\x00\x02", 6)));
    EXPECT_THAT(ReadExpectingFailure(file),
                HasSubstr("ERROR: CAddrman::Read() : I/O error or stream data corrupted\n"));
}

TEST_F(AddrmanFileTest, AFailedWriteLeavesTheOldFile) {
    const CAddrmanFile file(pathPeers);
    ASSERT_TRUE(file.Write(book));
    const std::string strOld = ReadAll(pathPeers);

    // Nowhere to create the temporary file.
    const CAddrmanFile fileNowhere(pathTemp / "missing-folder" / "peers.dat");
    std::string strLog = CaptureLog([&] { EXPECT_FALSE(fileNowhere.Write(book)); });
    EXPECT_THAT(strLog, HasSubstr("ERROR: CAddrman::Write() : open failed\n"));

    // The rename cannot replace what is in the way; the old content stays.
    const fs::path pathBlocked = pathTemp / "blocked" / "peers.dat";
    // The target is itself a folder with something in it. Its parent exists, so the temporary file
    // can be created, but a rename cannot put a file over a folder.
    fs::create_directories(pathBlocked / "inside");
    const CAddrmanFile fileBlocked(pathBlocked);
    strLog = CaptureLog([&] { EXPECT_FALSE(fileBlocked.Write(book)); });
    EXPECT_THAT(strLog, HasSubstr("ERROR: CAddrman::Write() : Rename-into-place failed\n"));
    EXPECT_TRUE(fs::is_directory(pathBlocked / "inside"));

    // A read-only data directory (permissions do not bind the superuser).
    if (geteuid() != 0) {
        fs::permissions(pathTemp, fs::owner_read | fs::owner_exe);
        // Changes the book so that a write that wrongly succeeded would produce content different
        // from strOld.
        book.Add(MakePeerAddress(MakeService(98, 1, 1, 1), GetNetworkAdjustedTime()),
                 MakeNetAddr(5, 6, 7, 8));
        strLog = CaptureLog([&] { EXPECT_FALSE(file.Write(book)); });
        // Write permission comes back before anything else is checked, since TearDown needs it to
        // empty the folder.
        fs::permissions(pathTemp, fs::owner_all);
        EXPECT_THAT(strLog, HasSubstr("ERROR: CAddrman::Write() : open failed\n"));
    }

    EXPECT_EQ(ReadAll(pathPeers), strOld);
    CAddrman loaded;
    ASSERT_TRUE(file.Read(loaded));
    EXPECT_EQ(loaded.Count(), vAddresses.size());
}
