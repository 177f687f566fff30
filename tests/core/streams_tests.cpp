/*
 * Exercises an in-memory stream, a stream that owns a FILE, a buffered reader with a rewind
 * margin, and a hashing stream, checking the bytes, position, state and exception text each leaves
 * behind. FailureText turns a throwing call into a string, so one comparison covers both a missing
 * throw and a wrong message. The buffered tests read a file whose content follows from the
 * position, so a byte can be checked after wraps, rewinds and seeks without a second copy. The
 * hash tests serialize the same record into a data stream and hash that for the expected value.
 */
#include "core/hash.h"
#include "core/streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Catches std::ios_base::failure alone; an exception of another type leaves the function and fails
// the test. When f returns normally the fixed text makes the comparison fail with a readable
// message.
template <typename F> std::string FailureText(F&& f) {
    try {
        f();
    } catch (const std::ios_base::failure& e) {
        return e.what();
    }
    return "no failure";
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// A temporary file holding bytes 0, 1, 2, ... (mod 251, so no period of a
// power of two hides ring-indexing faults), positioned at its start.
FilePtr PatternFile(size_t nBytes) {
    FilePtr file(std::tmpfile());
    std::vector<unsigned char> vch(nBytes);
    for (size_t i = 0; i < nBytes; i++)
        vch[i] = static_cast<unsigned char>(i % 251);
    std::fwrite(vch.data(), 1, vch.size(), file.get());
    // C requires a flush or a repositioning call between writing and reading the same FILE; rewind
    // serves as that as well as moving to byte 0.
    std::rewind(file.get());
    return file;
}

// Must keep the same modulus as PatternFile. Position 254 gives 3, and position 999991 gives 7.
unsigned char PatternByte(uint64_t nPos) {
    return static_cast<unsigned char>(nPos % 251);
}

// A record that writes the stream's own type and version into itself.
struct CStreamEcho {
    // Makes the output depend on the stream's settings, so a hash taken with the wrong type or
    // version differs.
    template <typename Stream> void Serialize(Stream& s) const {
        s << s.GetType() << s.GetVersion() << std::string("echo");
    }
};

} // namespace

TEST(DataStreamTests, ReadToTheEndEmptiesTheStream) {
    const std::vector<unsigned char> vch = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    CDataStream ss(vch, SERIALIZE_NETWORK, STREAM_VERSION);
    char buf[10];
    ss.read(buf, 3);
    EXPECT_EQ(ss.size(), 7u);
    EXPECT_EQ(ss.GetUnreadString(), std::string("\x03\x04\x05\x06\x07\x08\x09", 7));
    ss.read(buf, 7);
    // The second read filled buf from its start again, so index 6 holds source byte 3 + 6 = 9.
    EXPECT_EQ(buf[6], 9);
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(ss.begin(), ss.end());

    // The stream is reusable after being drained.
    ss << static_cast<uint16_t>(0x0201);
    // Integers are stored low byte first: 0x0201 becomes 01 02.
    EXPECT_EQ(ss.GetUnreadString(), "\x01\x02");

    // Taking exactly what is there in a single read is not a failure; the state stays good.
    CDataStream ssExact(vch, SERIALIZE_NETWORK, STREAM_VERSION);
    ssExact.read(buf, 10);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 10), vch);
    EXPECT_TRUE(ssExact.empty());
    EXPECT_TRUE(ssExact.good());
}

TEST(DataStreamTests, ReadPastTheEndFails) {
    const std::vector<unsigned char> vch = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    CDataStream ss(vch, SERIALIZE_NETWORK, STREAM_VERSION);
    char buf[11];
    EXPECT_EQ(FailureText([&] { ss.read(buf, 11); }), "CDataStream::read() : end of data");
    EXPECT_TRUE(ss.fail());

    // Typed reads fail the same way, and so does reading an empty stream.
    CDataStream ssShort(vch.begin(), vch.begin() + 3, SERIALIZE_DISK, STREAM_VERSION);
    uint32_t n;
    // Three bytes are one short of a uint32_t.
    EXPECT_EQ(FailureText([&] { ssShort >> n; }), "CDataStream::read() : end of data");
    CDataStream ssEmpty(SERIALIZE_DISK, STREAM_VERSION);
    EXPECT_EQ(FailureText([&] { ssEmpty >> n; }), "CDataStream::read() : end of data");

    // Without the fail bit in the mask: the remaining bytes, then zeros.
    CDataStream ssQuiet(vch.begin(), vch.begin() + 2, SERIALIZE_DISK, STREAM_VERSION);
    ssQuiet.exceptions(STREAM_BAD);
    // Filled with 'x' so that zeros in the last two places prove the read wrote them.
    char out[4] = {'x', 'x', 'x', 'x'};
    ssQuiet.read(out, 4);
    // The explicit length is needed because the expected bytes contain NULs, at which a plain
    // literal would end.
    EXPECT_EQ(std::string(out, 4), std::string("\x00\x01\x00\x00", 4));
    EXPECT_TRUE(ssQuiet.fail());
    EXPECT_TRUE(ssQuiet.empty());
}

TEST(DataStreamTests, UnreadBytesCanBeEditedInPlace) {
    // As a message builder patches a header after writing the payload.
    CDataStream ss(SERIALIZE_NETWORK, 209);
    ss.resize(4);
    ss << std::string("payload");
    ss[0] = 'Q';
    // Four reserved bytes, one length byte and seven characters make 12.
    EXPECT_EQ(ss.size(), 12u);
    // The fifth byte is the string's length prefix, 7, straight after the patched header.
    EXPECT_EQ(ss.GetUnreadString().substr(0, 5), std::string("Q\0\0\0\x07", 5));
    ss.SetVersion(STREAM_VERSION);
    EXPECT_EQ(ss.GetVersion(), STREAM_VERSION);
    ss.clear();
    EXPECT_TRUE(ss.empty());
}

TEST(AutoFileTests, NoHandle) {
    CAutoFile file(nullptr, SERIALIZE_DISK, STREAM_VERSION);
    EXPECT_TRUE(file.IsNull());
    char c = 0;
    uint32_t n = 0;
    // Even a read of zero bytes is refused, so the handle is checked whatever the size.
    EXPECT_EQ(FailureText([&] { file.read(&c, 0); }), "CAutoFile::read : file handle is NULL");
    EXPECT_EQ(FailureText([&] { file.write(&c, 1); }), "CAutoFile::write : file handle is NULL");
    EXPECT_EQ(FailureText([&] { file << n; }), "CAutoFile::operator<< : file handle is NULL");
    EXPECT_EQ(FailureText([&] { file >> n; }), "CAutoFile::operator>> : file handle is NULL");
}

TEST(AutoFileTests, RoundTripAndEndOfFile) {
    CAutoFile file(std::tmpfile(), SERIALIZE_DISK, STREAM_VERSION);
    ASSERT_FALSE(file.IsNull());
    // 1000 does not fit in a single byte, so the second string needs a longer length prefix than
    // the first.
    const std::vector<std::string> vIn = {"alpha", std::string(1000, 'b')};
    // Writing takes a const int&, while the read below passes a mutable n to receive the value.
    // The temporary 300 lives until the end of this full expression, which covers the write.
    file << vIn << Base128(static_cast<const int&>(300));
    std::rewind(file.Get());
    std::vector<std::string> vOut;
    int n = 0;
    file >> vOut >> Base128(n);
    EXPECT_EQ(vOut, vIn);
    EXPECT_EQ(n, 300);

    uint64_t nBeyond;
    // The reads above consumed all that was written, so this one meets the end of the file, which
    // has its own message, apart from that of a failed fread.
    EXPECT_EQ(FailureText([&] { file >> nBeyond; }), "CAutoFile::read : end of file");
    EXPECT_TRUE(file.fail());
}

TEST(AutoFileTests, ReadAndWriteErrors) {
    char path[] = "/tmp/streams_tests_XXXXXX";
    // mkstemp creates the file and opens it; that descriptor is not needed, since the test reopens
    // the path by name in two modes.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);

    // A write-only handle cannot be read; a read-only one cannot be written.
    CAutoFile fileWriteOnly(std::fopen(path, "w"), SERIALIZE_DISK, STREAM_VERSION);
    char buf[4] = {1, 2, 3, 4};
    // Reading a handle opened with "w" sets the error indicator, not end of file, hence the
    // different message.
    EXPECT_EQ(FailureText([&] { fileWriteOnly.read(buf, 4); }), "CAutoFile::read : fread failed");
    CAutoFile fileReadOnly(std::fopen(path, "r"), SERIALIZE_DISK, STREAM_VERSION);
    EXPECT_EQ(FailureText([&] { fileReadOnly.write(buf, 4); }), "CAutoFile::write : write failed");

    // With the mask cleared the failure only stays in the state.
    fileReadOnly.exceptions(0);
    fileReadOnly.write(buf, 4);
    EXPECT_TRUE(fileReadOnly.fail());
    // On POSIX this removes the name at once, while the handles still open stay valid until their
    // owners close them.
    std::remove(path);
}

TEST(AutoFileTests, StandardStreamsAreNotClosed) {
    { CAutoFile file(stderr, SERIALIZE_DISK, STREAM_VERSION); }
    // F_GETFD returns -1 for a closed descriptor, so this shows that the destructor left stderr
    // open.
    EXPECT_NE(fcntl(fileno(stderr), F_GETFD), -1);
    EXPECT_EQ(std::fflush(stderr), 0);

    // release() hands the handle back unclosed.
    FILE* pRaw = std::tmpfile();
    {
        CAutoFile file(pRaw, SERIALIZE_DISK, STREAM_VERSION);
        EXPECT_EQ(file.release(), pRaw);
        EXPECT_TRUE(file.IsNull());
    }
    // Writing through the raw pointer after the scope ends proves that the emptied owner closed
    // nothing. The test owns the handle again and must close it.
    EXPECT_EQ(std::fputc('x', pRaw), 'x');
    std::fclose(pRaw);
}

TEST(BufferedFileTests, ImportSizedReadLimits) {
    FilePtr src = PatternFile(1500000);
    CBufferedFile blk(src.get(), 2000000, 1000008, SERIALIZE_DISK, STREAM_VERSION);
    std::vector<char> vch(1000000);
    // The largest single read is the buffer less the rewind margin: 2000000 - 1000008 = 999992.
    // One of 1000000 is refused before the position moves.
    EXPECT_EQ(FailureText([&] { blk.read(vch.data(), 1000000); }), "Read larger than buffer size");
    EXPECT_EQ(blk.GetPos(), 0u);
    blk.read(vch.data(), 999992);
    EXPECT_EQ(blk.GetPos(), 999992u);
    EXPECT_EQ(static_cast<unsigned char>(vch[999991]), PatternByte(999991));
}

TEST(BufferedFileTests, ReadLimit) {
    FilePtr src = PatternFile(100);
    CBufferedFile blk(src.get(), 64, 8, SERIALIZE_DISK, STREAM_VERSION);
    char buf[16];
    blk.read(buf, 4);
    EXPECT_FALSE(blk.SetLimit(3)); // behind the position
    ASSERT_TRUE(blk.SetLimit(14));
    // From position 4 a limit of 14 leaves 10 bytes, so 11 are refused as a whole and nothing is
    // consumed.
    EXPECT_EQ(FailureText([&] { blk.read(buf, 11); }), "Read attempted past buffer limit");
    EXPECT_EQ(blk.GetPos(), 4u);
    blk.read(buf, 10); // ends exactly at the limit
    EXPECT_EQ(blk.GetPos(), 14u);
    EXPECT_EQ(FailureText([&] { blk.read(buf, 1); }), "Read attempted past buffer limit");
    blk.read(buf, 0);
    // Without an argument the limit is lifted, and the next byte read is the one at position 14.
    ASSERT_TRUE(blk.SetLimit());
    blk.read(buf, 1);
    EXPECT_EQ(static_cast<unsigned char>(buf[0]), PatternByte(14));
}

TEST(BufferedFileTests, SetPosWithinTheRewindMargin) {
    FilePtr src = PatternFile(1000);
    CBufferedFile blk(src.get(), 64, 16, SERIALIZE_DISK, STREAM_VERSION);
    char buf[48];
    blk.read(buf, 40);
    // One read may take at most 64 - 16 = 48 bytes, so reaching 80 needs two, and the second runs
    // past the end of the 64-byte ring.
    blk.read(buf, 40);
    EXPECT_EQ(blk.GetPos(), 80u);

    // Ahead of what was fetched: lands at the fetched end.
    EXPECT_FALSE(blk.SetPos(100000));
    // How far the buffer has read ahead is its own affair, so the fetched end is taken from the
    // stream, not assumed.
    const uint64_t nFetched = blk.GetPos();
    ASSERT_GE(nFetched, 80u);

    EXPECT_TRUE(blk.SetPos(nFetched - 16));
    EXPECT_FALSE(blk.SetPos(nFetched - 17)); // more than the margin behind
    // A refused step back leaves the position at the oldest byte still kept, 16 behind the fetched
    // end.
    EXPECT_EQ(blk.GetPos(), nFetched - 16);
    EXPECT_FALSE(blk.SetPos(0));
    EXPECT_EQ(blk.GetPos(), nFetched - 16);

    // The kept bytes come from the ring, the rest from the file.
    blk.read(buf, 40);
    // Of these 40 bytes, 16 lie before the earlier fetched end and 24 after it.
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(static_cast<unsigned char>(buf[i]), PatternByte(nFetched - 16 + i)) << i;
}

TEST(BufferedFileTests, ScanWithRewindsMatchesTheFile) {
    // Reads of assorted sizes, each followed by a step back, across many
    // wraps of a small ring; wherever the position lands, the bytes match.
    const size_t nFile = 5000;
    FilePtr src = PatternFile(nFile);
    CBufferedFile blk(src.get(), 40, 11, SERIALIZE_DISK, STREAM_VERSION);
    // 29 is the largest read this ring allows: 40 - 11.
    char buf[29];
    uint64_t nSteps = 0, nRewinds = 0;
    // Leaves room for the largest read, so the loop does not meet the end of the file.
    while (blk.GetPos() + 29 < nFile) {
        // Since 7 and 29 share no factor, the sizes run through 1 to 29 in a scattered order: 1,
        // 8, 15, 22, 29, 7 and so on.
        const size_t nRead = 1 + (nSteps * 7) % 29;
        const uint64_t nStart = blk.GetPos();
        blk.read(buf, nRead);
        for (size_t i = 0; i < nRead; i++)
            ASSERT_EQ(static_cast<unsigned char>(buf[i]), PatternByte(nStart + i)) << nStart + i;
        const uint64_t nBack = (nSteps * 3) % 12;
        // The first test keeps the unsigned subtraction from wrapping below zero. SetPos may
        // refuse even a step of 9, because the margin counts from the fetched end, which can lie
        // ahead of the position; the next round then starts from wherever GetPos says.
        if (nBack <= nStart + nRead && blk.SetPos(nStart + nRead - nBack)) nRewinds++;
        nSteps++;
    }
    // Guards against a loop that hardly ran. Reads average 15 bytes, so even without rewinds 5000
    // bytes take about 330 steps.
    EXPECT_GT(nSteps, 200u);
    EXPECT_GT(nRewinds, 100u);
}

TEST(BufferedFileTests, FindByteSeekAndEndOfFile) {
    FilePtr src = PatternFile(600);
    CBufferedFile blk(src.get(), 128, 16, SERIALIZE_DISK, STREAM_VERSION);
    blk.FindByte(static_cast<char>(200));
    // The search stops on the byte without consuming it, so the typed read that follows returns
    // 200.
    EXPECT_EQ(blk.GetPos(), 200u);
    uint8_t b = 0;
    blk >> b;
    EXPECT_EQ(b, 200);
    blk.FindByte(static_cast<char>(3)); // next 3 is at 251 + 3
    EXPECT_EQ(blk.GetPos(), 254u);

    ASSERT_TRUE(blk.Seek(590));
    EXPECT_EQ(blk.GetPos(), 590u);
    char buf[10];
    blk.read(buf, 10);
    EXPECT_EQ(static_cast<unsigned char>(buf[9]), PatternByte(599));
    // The last byte has been consumed, and eof() reports that before a read has failed.
    EXPECT_TRUE(blk.eof());
    EXPECT_EQ(FailureText([&] { blk.read(buf, 1); }), "CBufferedFile::Fill : end of file");
    EXPECT_TRUE(blk.eof());
    // A search that runs out of data throws like a read; it does not return quietly.
    EXPECT_EQ(FailureText([&] { blk.FindByte('x'); }), "CBufferedFile::Fill : end of file");

    // A seek clears the failure.
    ASSERT_TRUE(blk.Seek(0));
    EXPECT_TRUE(blk.good());
    blk >> b;
    EXPECT_EQ(b, 0);
    // 2^63 is one more than the largest signed 64-bit offset, so the seek is refused.
    EXPECT_FALSE(blk.Seek(uint64_t(1) << 63));
}

TEST(BufferedFileTests, TypedReadsAndCompactSizeLimit) {
    FilePtr file(std::tmpfile());
    {
        CAutoFile out(file.get(), SERIALIZE_DISK, STREAM_VERSION);
        out << std::vector<uint32_t>{7, 8, 9} << std::string("end");
        WriteCompactSize(out, 0x02000001);
        // Both file and out hold this handle; without the release it would be closed twice.
        out.release();
    }
    std::rewind(file.get());
    CBufferedFile blk(file.get(), 256, 16, SERIALIZE_DISK, STREAM_VERSION);
    std::vector<uint32_t> v;
    std::string str;
    blk >> v >> str;
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(v, (std::vector<uint32_t>{7, 8, 9}));
    EXPECT_EQ(str, "end");
    // Writing this size succeeded above; it is the reader that enforces the limit.
    EXPECT_EQ(FailureText([&] { ReadCompactSize(blk); }), "ReadCompactSize() : size too large");
}

TEST(HashWriteStreamTests, DoubleSha256OfWhatIsWritten) {
    // Nothing written: the double SHA-256 of the empty message.
    CHashWriteStream ssEmpty(SERIALIZE_HASH, STREAM_VERSION);
    EXPECT_EQ(ssEmpty.GetHash().ToHex(), "56944c5d3f98413ef45cf54545538103cc9f298e0575820ad3591376e2e0f65d");

    // The same bytes as a data stream of the same type and version.
    const std::vector<std::string> vRecord = {"a", std::string(70000, 'z')};
    CHashWriteStream ssHash(SERIALIZE_HASH, STREAM_VERSION);
    ssHash << vRecord;
    CDataStream ssData(SERIALIZE_HASH, STREAM_VERSION);
    ssData << vRecord;
    EXPECT_EQ(ssHash.GetHash(), DoubleSha256(ssData.begin(), ssData.end()));

    std::vector<unsigned char> vch = {1, 2, 3};
    CHashWriteStream ssVector(SERIALIZE_HASH, STREAM_VERSION);
    HashWriteByteVector(ssVector, vch);
    // The vector is hashed with its length in front: 3, then the three bytes.
    const unsigned char expected[] = {3, 1, 2, 3};
    EXPECT_EQ(ssVector.GetHash(), DoubleSha256(expected, expected + 4));
}

TEST(HashWriteStreamTests, SerializeHashUsesHashTypeAndNodeVersion) {
    CDataStream ss(SERIALIZE_HASH, 2000001);
    ss << CStreamEcho();
    // The echo record writes type and version into the hashed bytes, so the hashes agree only if
    // the defaults are SERIALIZE_HASH and 2000001.
    EXPECT_EQ(SerializeHash(CStreamEcho()), DoubleSha256(ss.begin(), ss.end()));

    CDataStream ssNet(SERIALIZE_NETWORK, 209);
    ssNet << CStreamEcho();
    EXPECT_EQ(SerializeHash(CStreamEcho(), SERIALIZE_NETWORK, 209), DoubleSha256(ssNet.begin(), ssNet.end()));
    EXPECT_NE(SerializeHash(CStreamEcho(), SERIALIZE_NETWORK, 209), SerializeHash(CStreamEcho()));
}
