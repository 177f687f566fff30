/*
 * Pins the byte layout that the stream operators write and checks that reading restores it, mostly
 * by comparing hex text. HexOf serializes a value and prints its bytes, FromHex builds a stream
 * out of hand-written bytes, and FailureText turns a thrown read error into text that can be
 * compared. The forged-length tests read into containers that use CountingAllocator, whose global
 * counter must be set to 0 before each measured read. CVersionedRecord supplies an element whose
 * layout follows the stream's type and version, so nested containers can be seen to pass both
 * down.
 */
#include "core/serialize.h"
#include "core/streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Iterating does not consume the stream, so a test can print the bytes first and then read values
// back from the same object.
std::string Hex(const CDataStream& ss) {
    static const char digits[] = "0123456789abcdef";
    std::string str;
    for (char c : ss) {
        // The conversion to unsigned comes first because a plain char may be negative, and
        // shifting a negative value would give a negative index into digits.
        const unsigned char b = static_cast<unsigned char>(c);
        str += digits[b >> 4];
        str += digits[b & 15];
    }
    return str;
}

CDataStream FromHex(const std::string& str) {
    std::vector<unsigned char> v;
    // Two digits make one byte, and a leftover odd digit at the end is ignored. Adjacent string
    // literals can therefore be joined freely as long as each byte keeps both digits.
    for (size_t i = 0; i + 1 < str.size(); i += 2)
        v.push_back(static_cast<unsigned char>(std::stoi(str.substr(i, 2), nullptr, 16)));
    return CDataStream(v, SERIALIZE_DISK, STREAM_VERSION);
}

template <typename T> std::string HexOf(const T& obj) {
    // The disk type and STREAM_VERSION decide the layout of version-dependent types, so their hex
    // here is the disk form. A test that needs the network form has to build its own stream.
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << obj;
    return Hex(ss);
}

// Returns the message instead of letting the exception out, so one comparison checks both that the
// read failed and why. If f returns normally the text is "no failure", which matches none of the
// expected messages. Exceptions of other types pass through.
template <typename F> std::string FailureText(F&& f) {
    try {
        f();
    } catch (const std::ios_base::failure& e) {
        return e.what();
    }
    return "no failure";
}

// Records the largest block requested, to show how far a reader allocates
// ahead of its data.
size_t nLargestAllocation = 0;
// A stateless allocator that forwards to std::allocator and notes the size of each request.
// Because it holds no state, memory taken by one instance can be freed by another, which is what
// the equality operators promise. The converting constructor lets a container rebind it to another
// element type.
template <typename T> struct CountingAllocator {
    using value_type = T;
    CountingAllocator() = default;
    template <typename U> CountingAllocator(const CountingAllocator<U>&) {}
    T* allocate(size_t n) {
        // The size is kept in bytes, not elements, so that it compares directly with
        // MAX_VECTOR_BATCH_BYTES. For example, 1000 uint32_t elements count as 4000.
        nLargestAllocation = std::max(nLargestAllocation, n * sizeof(T));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
    template <typename U> bool operator==(const CountingAllocator<U>&) const { return true; }
    template <typename U> bool operator!=(const CountingAllocator<U>&) const { return false; }
};

// A record whose layout depends on the stream, as transactions' is.
struct CVersionedRecord {
    int32_t nValue = 0;
    uint32_t nExtra = 0;
    std::string strName;

    template <typename Stream> void Serialize(Stream& s) const {
        s << nValue;
        // Four extra bytes are written only on a disk stream with a version above 2000000.
        // Unserialize must test the same condition at the same position, or strName would be read
        // from the wrong offset.
        if (s.GetVersion() > 2000000 && s.GetType() == SERIALIZE_DISK) s << nExtra;
        s << strName;
    }
    template <typename Stream> void Unserialize(Stream& s) {
        s >> nValue;
        // Cleared before the condition, so a record object that is reused for a network read does
        // not keep the value of an earlier disk read.
        nExtra = 0;
        if (s.GetVersion() > 2000000 && s.GetType() == SERIALIZE_DISK) s >> nExtra;
        s >> strName;
    }
    bool operator==(const CVersionedRecord& o) const {
        return nValue == o.nValue && nExtra == o.nExtra && strName == o.strName;
    }
};

} // namespace

TEST(SerializeTests, IntegersAreLittleEndianFixedWidth) {
    EXPECT_EQ(HexOf(static_cast<uint8_t>(0xab)), "ab");
    EXPECT_EQ(HexOf(static_cast<int8_t>(-1)), "ff");
    EXPECT_EQ(HexOf(true), "01");
    EXPECT_EQ(HexOf(false), "00");
    EXPECT_EQ(HexOf(static_cast<uint16_t>(0x1234)), "3412");
    EXPECT_EQ(HexOf(static_cast<int32_t>(-2)), "feffffff");
    EXPECT_EQ(HexOf(static_cast<uint32_t>(0x01020304)), "04030201");
    EXPECT_EQ(HexOf(static_cast<int64_t>(0x0102030405060708)), "0807060504030201");
    EXPECT_EQ(HexOf(std::numeric_limits<uint64_t>::max()), "ffffffffffffffff");

    // The bytes split into 2 + 4 + 8 + 1 + 1. The last byte is 02 and not 01, to show that a
    // nonzero byte other than 1 also reads as true.
    CDataStream ss = FromHex("3412feffffff0807060504030201ff02");
    uint16_t a;
    int32_t b;
    int64_t c;
    int8_t d;
    bool e;
    ss >> a >> b >> c >> d >> e;
    EXPECT_EQ(a, 0x1234);
    EXPECT_EQ(b, -2);
    EXPECT_EQ(c, 0x0102030405060708);
    EXPECT_EQ(d, -1);
    EXPECT_TRUE(e);
    EXPECT_TRUE(ss.empty());
}

// The rows sit on the edges between the forms. Up to 252 the value is its own byte; from 253 a
// marker byte fd, fe or ff is followed by 2, 4 or 8 little-endian bytes. So 253 becomes fd fd 00,
// and 65536 becomes fe 00 00 01 00.
TEST(SerializeTests, CompactSizeTable) {
    const struct {
        uint64_t n;
        const char* hex;
    } cases[] = {
        {0, "00"},
        {252, "fc"},
        {253, "fdfd00"},
        {65535, "fdffff"},
        {65536, "fe00000100"},
        {0x02000000, "fe00000002"},
        {0xffffffff, "feffffffff"},
        {0x100000000, "ff0000000001000000"},
    };
    for (const auto& c : cases) {
        CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
        WriteCompactSize(ss, c.n);
        EXPECT_EQ(Hex(ss), c.hex) << c.n;
        EXPECT_EQ(CompactSizeLength(c.n), ss.size()) << c.n;
        // Writing has no upper limit but reading has one, so rows above MAX_COMPACT_SIZE are
        // checked in the writing direction alone.
        if (c.n <= MAX_COMPACT_SIZE) {
            EXPECT_EQ(ReadCompactSize(ss), c.n);
            EXPECT_TRUE(ss.empty());
        }
    }
}

TEST(SerializeTests, CompactSizeReadLimits) {
    // A longer form than needed is accepted.
    CDataStream ssLong = FromHex("fd0500");
    EXPECT_EQ(ReadCompactSize(ssLong), 5u);
    CDataStream ssLong64 = FromHex("ff0500000000000000");
    EXPECT_EQ(ReadCompactSize(ssLong64), 5u);

    CDataStream ssLimit = FromHex("fe00000002");
    EXPECT_EQ(ReadCompactSize(ssLimit), 0x02000000u);

    // The first value is one above the accepted limit. The last two exceed 32 bits with low halves
    // of 0 and 5, so a reader that narrowed the number before comparing it would wrongly accept
    // them.
    for (const char* hex : {"fe01000002", "feffffffff", "ff0000000001000000", "ff0500000001000000"}) {
        CDataStream ss = FromHex(hex);
        EXPECT_EQ(FailureText([&] { ReadCompactSize(ss); }), "ReadCompactSize() : size too large") << hex;
    }

    // Cut short inside the size.
    CDataStream ssShort = FromHex("fe0100");
    // The marker fe asks for four bytes and two are there, so the error comes from the stream and
    // not from the size check.
    EXPECT_EQ(FailureText([&] { ReadCompactSize(ssShort); }), "CDataStream::read() : end of data");
}

// Seven-bit groups are written highest first, with the top bit set on each byte but the last, and
// one is subtracted at each carry to a higher group. For 256 the low group is 0 and the rest is 2
// - 1 = 1, giving 81 00. The subtraction leaves no second spelling for a value: 16511 is the last
// to fit two bytes, as ff 7f, and 16512 starts the three-byte range.
TEST(SerializeTests, Base128Table) {
    const struct {
        uint64_t n;
        const char* hex;
    } cases[] = {
        {0, "00"},     {127, "7f"},     {128, "8000"},     {255, "807f"},
        {256, "8100"}, {16511, "ff7f"}, {16512, "808000"}, {0xffffffffffffffff, "80fefefefefefefefe7f"},
    };
    for (const auto& c : cases) {
        CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
        WriteBase128Int(ss, c.n);
        EXPECT_EQ(Hex(ss), c.hex) << c.n;
        EXPECT_EQ(Base128IntLength(c.n), ss.size()) << c.n;
        EXPECT_EQ(ReadBase128Int<uint64_t>(ss), c.n) << c.n;
        EXPECT_TRUE(ss.empty());
    }
}

TEST(SerializeTests, Base128SignedAndWrapping) {
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    const int nMax = std::numeric_limits<int>::max();
    const unsigned int nUMax = std::numeric_limits<unsigned int>::max();
    int nHeight = 370000;
    ss << Base128(nHeight) << Base128(nMax) << Base128(nUMax);
    // The size computed without a stream has to agree with the length function. 370000 lies above
    // 16511, the two-byte maximum, and takes three bytes.
    EXPECT_EQ(SerializedSize(Base128(nHeight), SERIALIZE_DISK, STREAM_VERSION), Base128IntLength(nHeight));
    int a = 0, b = 0;
    unsigned int c = 0;
    ss >> Base128(a) >> Base128(b) >> Base128(c);
    EXPECT_EQ(a, 370000);
    EXPECT_EQ(b, nMax);
    EXPECT_EQ(c, nUMax);

    // A value too wide for the destination wraps instead of failing.
    WriteBase128Int(ss, static_cast<uint64_t>(0x100000005));
    // 0x100000005 is 2^32 + 5, so its low 32 bits are 5. The stream was empty before this write
    // because the three values had been read back.
    EXPECT_EQ(ReadBase128Int<unsigned int>(ss), 5u);

    // A run of continuation bytes ends at the end of data.
    CDataStream ssRun = FromHex("808080");
    // Each 80 has its top bit set and asks for another byte, so the reader runs off the end after
    // the third.
    EXPECT_EQ(FailureText([&] { ReadBase128Int<uint64_t>(ssRun); }), "CDataStream::read() : end of data");
}

TEST(SerializeTests, EmptyContainersAreOneZeroByte) {
    EXPECT_EQ(HexOf(std::string()), "00");
    EXPECT_EQ(HexOf(std::vector<unsigned char>()), "00");
    EXPECT_EQ(HexOf(std::vector<CVersionedRecord>()), "00");
    EXPECT_EQ(HexOf(std::map<std::string, std::string>()), "00");
    EXPECT_EQ(HexOf(std::set<int>()), "00");
}

TEST(SerializeTests, ContainerLayouts) {
    EXPECT_EQ(HexOf(std::string("ab")), "026162");
    EXPECT_EQ(HexOf(std::vector<unsigned char>{1, 2, 3}), "03010203");
    EXPECT_EQ(HexOf(std::vector<uint16_t>{1, 0x203}), "0201000302");
    EXPECT_EQ(HexOf(std::make_pair(std::string("k"), static_cast<uint8_t>(7))), "016b07");
    // The entries are given as b, a but come out in key order, since a std::map iterates sorted.
    // The set below likewise writes 3 before 9. Equal contents therefore give equal bytes whatever
    // the insertion order.
    EXPECT_EQ(HexOf(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}}), "020161013101620132");
    EXPECT_EQ(HexOf(std::set<uint8_t>{9, 3}), "020309");
    const unsigned char raw[3] = {0xaa, 0xbb, 0xcc};
    // Fixed-size arrays carry no count because the type already tells the reader how many elements
    // follow.
    EXPECT_EQ(HexOf(raw), "aabbcc");
    EXPECT_EQ(HexOf(std::array<uint16_t, 2>{1, 2}), "01000200");

    std::vector<unsigned char> vchLong(300, 0x11);
    // 300 is 0x012c, which needs the three-byte size fd 2c 01 ahead of the first 0x11. The total
    // is then 3 + 300 = 303.
    EXPECT_EQ(HexOf(vchLong).substr(0, 8), "fd2c0111");
    EXPECT_EQ(SerializedSize(vchLong, SERIALIZE_DISK, STREAM_VERSION), 303u);
}

TEST(SerializeTests, NestedRoundTripUsesStreamTypeAndVersion) {
    const std::vector<CVersionedRecord> vRecords = {{1, 11, "one"}, {-2, 22, std::string(300, 'x')}};
    std::map<std::string, std::vector<CVersionedRecord>> mapIn = {{"k", vRecords}};

    CDataStream ssDisk(SERIALIZE_DISK, STREAM_VERSION);
    ssDisk << mapIn;
    // Compared before the read below, which consumes the stream.
    EXPECT_EQ(ssDisk.size(), SerializedSize(mapIn, SERIALIZE_DISK, STREAM_VERSION));
    std::map<std::string, std::vector<CVersionedRecord>> mapOut;
    ssDisk >> mapOut;
    EXPECT_EQ(mapOut, mapIn);

    // The network form leaves the extra field out, element by element.
    CDataStream ssNet(SERIALIZE_NETWORK, STREAM_VERSION);
    ssNet << vRecords;
    // Two records each drop the four bytes of nExtra, hence the 8. The sum also relies on
    // STREAM_VERSION being above 2000000, or the disk form would lack the field too.
    EXPECT_EQ(ssNet.size() + 8, SerializedSize(vRecords, SERIALIZE_DISK, STREAM_VERSION));
    std::vector<CVersionedRecord> vOut;
    ssNet >> vOut;
    ASSERT_EQ(vOut.size(), 2u);
    EXPECT_EQ(vOut[1].nExtra, 0u);
    EXPECT_EQ(vOut[1].strName, vRecords[1].strName);
}

TEST(SerializeTests, ReadersReplaceContents) {
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << std::vector<unsigned char>{1} << std::vector<uint32_t>{2} << std::string("s") << std::set<int>{3}
       << std::map<std::string, std::string>{{"x", "y"}};
    // The destinations start with other contents, some longer than what is read, so a reader that
    // appended, merged or overwrote in place would leave something behind.
    std::vector<unsigned char> v1{9, 9};
    std::vector<uint32_t> v2{9, 9};
    std::string str("old text");
    std::set<int> set{7, 8};
    std::map<std::string, std::string> m{{"a", "b"}};
    ss >> v1 >> v2 >> str >> set >> m;
    EXPECT_EQ(v1, std::vector<unsigned char>{1});
    EXPECT_EQ(v2, std::vector<uint32_t>{2});
    EXPECT_EQ(str, "s");
    EXPECT_EQ(set, std::set<int>{3});
    EXPECT_EQ(m, (std::map<std::string, std::string>{{"x", "y"}}));
}

TEST(SerializeTests, RepeatedKeysKeepTheFirst) {
    // Two entries for "a": "1" then "2"; one for "b".
    CDataStream ssMap = FromHex("03"
                                "016101"
                                "31"
                                "016101"
                                "32"
                                "016201"
                                "33");
    // The count of 3 is the number of entries in the data, not the size of the result. A later
    // duplicate is read in full, which keeps the position right for "b", but does not replace the
    // value already stored.
    std::map<std::string, std::string> m;
    ssMap >> m;
    EXPECT_EQ(m, (std::map<std::string, std::string>{{"a", "1"}, {"b", "3"}}));

    CDataStream ssSet = FromHex("03016101610162");
    std::set<std::string> set;
    ssSet >> set;
    EXPECT_EQ(set, (std::set<std::string>{"a", "b"}));
}

TEST(SerializeTests, ForgedByteVectorLengthFailsOnFirstBatch) {
    // 33,000,000 bytes claimed, 10 present.
    CDataStream ss = FromHex("fec08bf701"
                             "00112233445566778899");
    // The claimed length, 0x01f78bc0, is below the compact-size limit of 0x02000000 and passes the
    // size check. What bounds the memory is the reader growing the vector batch by batch.
    std::vector<unsigned char, CountingAllocator<unsigned char>> vch;
    nLargestAllocation = 0;
    EXPECT_EQ(FailureText([&] { ss >> vch; }), "CDataStream::read() : end of data");
    EXPECT_LE(nLargestAllocation, MAX_VECTOR_BATCH_BYTES);
    // Also requires a nonzero count, since the upper bound would hold trivially if the container
    // had not gone through the allocator.
    EXPECT_GT(nLargestAllocation, 0u);
}

TEST(SerializeTests, ForgedStringLengthFailsOnFirstBatch) {
    // 33,000,000 characters claimed, 10 present: one batch (and its NUL) at most.
    CDataStream ss = FromHex("fec08bf701"
                             "00112233445566778899");
    std::basic_string<char, std::char_traits<char>, CountingAllocator<char>> str;
    nLargestAllocation = 0;
    EXPECT_EQ(FailureText([&] { ss >> str; }), "CDataStream::read() : end of data");
    EXPECT_LE(nLargestAllocation, MAX_VECTOR_BATCH_BYTES + 1);
    EXPECT_GT(nLargestAllocation, 0u);

    // A string longer than one batch reads back intact.
    std::string strLong(MAX_VECTOR_BATCH_BYTES + 17, 'x');
    // A changed character every 4099 positions breaks up the run of 'x', so a batch stored at the
    // wrong offset is likely to show.
    for (size_t i = 0; i < strLong.size(); i += 4099)
        strLong[i] = static_cast<char>(i);
    CDataStream ssLong(SERIALIZE_DISK, STREAM_VERSION);
    ssLong << strLong;
    std::string strOut = "replaced";
    ssLong >> strOut;
    EXPECT_EQ(strOut, strLong);
}

TEST(SerializeTests, ForgedRecordCountFailsOnFirstBatch) {
    // 30,000,000 four-byte records claimed, two present.
    CDataStream ss = FromHex("fe80c3c901"
                             "0100000002000000");
    // Reserving for the whole count would ask for 30,000,000 * 4 = 120,000,000 bytes. The batch
    // limit is counted in bytes, so larger elements mean fewer per batch.
    std::vector<uint32_t, CountingAllocator<uint32_t>> v;
    nLargestAllocation = 0;
    EXPECT_EQ(FailureText([&] { ss >> v; }), "CDataStream::read() : end of data");
    EXPECT_LE(nLargestAllocation, MAX_VECTOR_BATCH_BYTES);

    // A count above the compact-size limit is refused before any allocation.
    CDataStream ssHuge = FromHex("ff00000000ffffffff");
    nLargestAllocation = 0;
    EXPECT_EQ(FailureText([&] { ssHuge >> v; }), "ReadCompactSize() : size too large");
    EXPECT_EQ(nLargestAllocation, 0u);

    // Strings: a length larger than the data.
    CDataStream ssString = FromHex("0561626364");
    std::string str;
    EXPECT_EQ(FailureText([&] { ssString >> str; }), "CDataStream::read() : end of data");
}

TEST(SerializeTests, LargeVectorsSpanSeveralBatches) {
    // More than one batch of bytes and of records, read back intact.
    std::vector<unsigned char> vch(MAX_VECTOR_BATCH_BYTES + 17);
    for (size_t i = 0; i < vch.size(); i++)
        vch[i] = static_cast<unsigned char>(i * 7);
    // Three elements more than fill one batch, so the second batch is a short one. The odd
    // multiplier makes every value distinct, and an element that is misplaced or read twice
    // changes the comparison.
    std::vector<uint64_t> vn(MAX_VECTOR_BATCH_BYTES / sizeof(uint64_t) + 3);
    for (size_t i = 0; i < vn.size(); i++)
        vn[i] = i * 0x9e3779b97f4a7c15ull;
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << vch << vn;
    std::vector<unsigned char> vchOut;
    std::vector<uint64_t> vnOut;
    ss >> vchOut >> vnOut;
    EXPECT_EQ(vchOut, vch);
    EXPECT_EQ(vnOut, vn);
}
