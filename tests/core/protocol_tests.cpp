/*
 * Pins the peer message header, the peer address record and the inventory entry to exact bytes,
 * names and validity rules. Wire tests write an object into a CDataStream, compare its raw bytes
 * with a hand-written vector, then read the same stream into a fresh object. The network's start
 * bytes are shared state in pchNetMagic: a header takes them when it is constructed and IsValid
 * compares it with the ones selected at the time of the call. A test that switches networks
 * therefore affects whatever runs next, unless the fixture switches back.
 */
#include "core/protocol.h"
#include "core/streams.h"
#include "core/util/logging.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Copies the bytes without consuming them, so a test can compare the stream's contents and still
// read an object from it afterwards.
std::vector<unsigned char> Bytes(const CDataStream& ss) {
    return std::vector<unsigned char>(ss.begin(), ss.end());
}

// Uses EXPECT_TRUE because the ASSERT macros return void and can't be used in a function with a
// result. A text that fails to parse marks the test as failed, but addr is still returned.
CService Service(const char* pszText) {
    CService addr;
    EXPECT_TRUE(ParseNumericService(pszText, addr, 0)) << pszText;
    return addr;
}

// Puts back the main-network bytes whatever a test switched to.
class ProtocolTest : public ::testing::Test {
protected:
    // GoogleTest runs this even when a fatal assertion ends the test body early, so the switch
    // back can't be skipped.
    void TearDown() override { SelectNetMagic(false); }
};

TEST_F(ProtocolTest, VerackHeaderBytes) {
    CMessageHeader header("verack", 0);
    // The constructor is given only a command and a size, so the checksum has to be set
    // separately. An empty payload may be passed as a null pointer with length 0.
    header.nChecksum = GetMessageChecksum(nullptr, 0);
    CDataStream ss(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    ss << header;

    // 4 start bytes, 12 command bytes padded with NUL, 4 size bytes and 4 checksum bytes make 24.
    // Numbers are little-endian, so 5d f6 e0 e2 reads back as 0xe2e0f65d.
    const std::vector<unsigned char> vchExpected = {0xc7, 0xc0, 0xfc, 0xd5, 'v',  'e',  'r',  'a',
                                                    'c',  'k',  0,    0,    0,    0,    0,    0,
                                                    0,    0,    0,    0,    0x5d, 0xf6, 0xe0, 0xe2};
    EXPECT_EQ(Bytes(ss), vchExpected);
    EXPECT_EQ(vchExpected.size(), CMessageHeader::HEADER_SIZE);
    EXPECT_EQ(vchExpected[CMessageHeader::CHECKSUM_OFFSET], 0x5d);

    CMessageHeader back;
    ss >> back;
    EXPECT_TRUE(back.IsValid());
    EXPECT_EQ(back.GetCommand(), "verack");
    EXPECT_EQ(back.nMessageSize, 0u);
    EXPECT_EQ(back.nChecksum, 0xe2e0f65du);
}

TEST_F(ProtocolTest, HeaderValidity) {
    EXPECT_FALSE(CMessageHeader().IsValid());

    // Twelve characters fill the command field and leave no room for a closing NUL, so GetCommand
    // has to stop at the field's width. Fourteen characters are cut to the first twelve.
    CMessageHeader twelve("abcdefghijkl", 0);
    EXPECT_TRUE(twelve.IsValid());
    EXPECT_EQ(twelve.GetCommand(), "abcdefghijkl");
    EXPECT_EQ(CMessageHeader("abcdefghijklmn", 0).GetCommand(), "abcdefghijkl");

    CMessageHeader empty("", 0);
    EXPECT_TRUE(empty.IsValid());
    EXPECT_EQ(empty.GetCommand(), "");

    struct CommandCase {
        size_t nPos;
        unsigned char ch;
        bool fValid;
    };
    // "ping" takes bytes 0 to 3 and byte 4 is NUL, so byte 5 must be NUL too. Before the NUL the
    // accepted range is 32 to 126 inclusive. 0x80 and 0xff turn negative where char is signed and
    // must still be refused.
    const CommandCase cases[] = {
        {5, 'x', false}, // a non-NUL byte after the NUL that ended "ping"
        {1, 31, false},  {1, 127, false}, {1, 0x80, false}, {1, 0xff, false}, {1, ' ', true}, {1, '~', true},
    };
    for (const CommandCase& c : cases) {
        CMessageHeader header("ping", 0);
        header.pchCommandName[c.nPos] = static_cast<char>(c.ch);
        EXPECT_EQ(header.IsValid(), c.fValid) << "byte " << c.nPos << " = " << int(c.ch);
    }

    // The size limit is inclusive: MAX_SIZE itself passes.
    EXPECT_TRUE(CMessageHeader("block", MAX_SIZE).IsValid());
    EXPECT_FALSE(CMessageHeader("block", 0xffffffff).IsValid());
}

TEST_F(ProtocolTest, OnlyOversizeHeaderIsLogged) {
    const bool fWasConsole = logToConsole;
    logToConsole = true;
    CMessageHeader badCommand("ping", 0);
    badCommand.pchCommandName[1] = 1;
    // Both verdicts are stored and checked only after the capture has ended, so a failure message
    // from an expectation can't get into the compared text.
    testing::internal::CaptureStdout();
    const bool fBadCommandValid = badCommand.IsValid();
    const bool fOversizeValid = CMessageHeader("block", MAX_SIZE + 1).IsValid();
    const std::string strLog = testing::internal::GetCapturedStdout();
    logToConsole = fWasConsole;

    EXPECT_FALSE(fBadCommandValid);
    EXPECT_FALSE(fOversizeValid);
    // Comparing the whole output shows two things at once: the oversize header gives one line and
    // the bad command gives none. 33554433 is MAX_SIZE + 1.
    EXPECT_EQ(strLog, "CMessageHeader::IsValid() : (block, 33554433 bytes) nMessageSize > MAX_SIZE\n");
}

TEST_F(ProtocolTest, HeaderFollowsNetwork) {
    const CMessageHeader mainHeader("tx", 10);
    SelectNetMagic(true);
    const unsigned char pchTest[] = {0xfc, 0xc1, 0xb7, 0xdc};
    EXPECT_EQ(std::memcmp(pchNetMagic, pchTest, MESSAGE_START_SIZE), 0);
    // The header hasn't changed, only the selected network has. Validity can flip in both
    // directions during an object's life, so an earlier result can't be kept across a switch.
    EXPECT_FALSE(mainHeader.IsValid());
    const CMessageHeader testHeader("tx", 10);
    EXPECT_TRUE(testHeader.IsValid());

    SelectNetMagic(false);
    EXPECT_TRUE(mainHeader.IsValid());
    EXPECT_FALSE(testHeader.IsValid());
}

TEST_F(ProtocolTest, ChecksumIsFirstBytesOfDoubleSha256) {
    // Payload "hello": double SHA-256 begins 95 95 c9 df.
    EXPECT_EQ(GetMessageChecksum("hello", 5), 0xdfc99595u);
}

TEST_F(ProtocolTest, PeerAddressFormsByStream) {
    CPeerAddress addr(Service("1.2.3.4:7143"), SERVICE_FULL_NODE | SERVICE_BLOOM);
    // Four different bytes, so a wrong byte order would show in the output.
    addr.nSeenTime = 0x11223344;
    addr.nLastTryTime = 12345;

    // The part common to all forms has 26 bytes: 8 for the services, 16 for the address with IPv4
    // mapped behind ff ff, and 2 for the port. 7143 is 0x1be7 and, unlike the integers around it,
    // is stored high byte first.
    const std::vector<unsigned char> vchAddress = {
        0x03, 0, 0, 0, 0, 0, 0, 0,                                            // services
        0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4, 0x1b, 0xe7}; // port 7143, big-endian
    const std::vector<unsigned char> vchTime = {0x44, 0x33, 0x22, 0x11};

    struct FormCase {
        int nType;
        int nVersion;
        std::vector<unsigned char> vchPrefix;
    };
    // The type and version of the stream choose the prefix. A network stream gains the time
    // exactly at ADDRESS_TIME_VERSION, a hash stream has no prefix, and a disk stream puts its
    // version number before the time.
    const FormCase cases[] = {
        {SERIALIZE_NETWORK, HANDSHAKE_STREAM_VERSION, {}},
        {SERIALIZE_NETWORK, ADDRESS_TIME_VERSION - 1, {}},
        {SERIALIZE_NETWORK, ADDRESS_TIME_VERSION, vchTime},
        {SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION, vchTime},
        {SERIALIZE_HASH, STREAM_VERSION, {}},
        {SERIALIZE_DISK, 7, {0x07, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}},
    };
    for (const FormCase& c : cases) {
        CDataStream ss(c.nType, c.nVersion);
        ss << addr;
        std::vector<unsigned char> vchExpected = c.vchPrefix;
        vchExpected.insert(vchExpected.end(), vchAddress.begin(), vchAddress.end());
        EXPECT_EQ(Bytes(ss), vchExpected) << "type " << c.nType << " version " << c.nVersion;
        EXPECT_EQ(SerializedSize(addr, c.nType, c.nVersion), vchExpected.size());

        CPeerAddress back;
        // nLastTryTime is in none of the forms. The planted 99 shows that reading resets it to 0
        // instead of leaving the old value.
        back.nLastTryTime = 99;
        ss >> back;
        EXPECT_TRUE(ss.empty());
        EXPECT_EQ(static_cast<const CService&>(back), static_cast<const CService&>(addr));
        EXPECT_EQ(back.nServiceBits, addr.nServiceBits);
        // A form without a time must leave the unknown marker, not a zero.
        EXPECT_EQ(back.nSeenTime, c.vchPrefix.empty() ? CPeerAddress::UNKNOWN_SEEN_TIME : addr.nSeenTime);
        EXPECT_EQ(back.nLastTryTime, 0);
    }

    // The address manager writes its own disk version.
    CDataStream ssDisk(SERIALIZE_DISK, STREAM_VERSION);
    addr.SerializeToStream(ssDisk, ssDisk.GetType(), 0);
    // 4 version bytes, 4 time bytes and the 26 common bytes. The first byte is 0 because the
    // version passed in the call is written, not the stream's own.
    EXPECT_EQ(ssDisk.size(), 34u);
    EXPECT_EQ(Bytes(ssDisk)[0], 0);
}

TEST_F(ProtocolTest, PeerAddressDefaults) {
    const CPeerAddress addr;
    EXPECT_EQ(static_cast<const CService&>(addr), CService());
    EXPECT_EQ(addr.nServiceBits, SERVICE_FULL_NODE);
    EXPECT_EQ(addr.nSeenTime, 100000000u);
    EXPECT_EQ(addr.nLastTryTime, 0);

    CPeerAddress changed(Service("5.6.7.8:1"), 0);
    changed.nSeenTime = 1;
    changed.nLastTryTime = 2;
    // Resets the services and both times but keeps the address and port.
    changed.SetDefaults();
    EXPECT_EQ(changed.ToString(), "5.6.7.8:1");
    EXPECT_EQ(changed.nServiceBits, SERVICE_FULL_NODE);
    EXPECT_EQ(changed.nSeenTime, 100000000u);
    EXPECT_EQ(changed.nLastTryTime, 0);

    // A truncated address is a stream failure, not a crash.
    CDataStream ss(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    ss << changed;
    std::vector<unsigned char> vchShort = Bytes(ss);
    // Drops the second byte of the port, so the read fails only at the very last field.
    vchShort.pop_back();
    CDataStream ssShort(vchShort, SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    CPeerAddress back;
    EXPECT_THROW(ssShort >> back, std::ios_base::failure);
}

uint256 Hash(const char* pszHex) {
    uint256 hash;
    hash.FromHex(pszHex);
    return hash;
}

TEST_F(ProtocolTest, InventoryNamesAndText) {
    const uint256 hash = Hash("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    EXPECT_EQ(CInv(INV_BLOCK, hash).ToString(),
              "block 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    EXPECT_STREQ(CInv(INV_TX, hash).GetCommand(), "tx");
    EXPECT_STREQ(CInv(INV_FILTERED_BLOCK, hash).GetCommand(), "filtered block");

    EXPECT_EQ(CInv("tx", hash).type, INV_TX);
    EXPECT_EQ(CInv("block", hash).type, INV_BLOCK);
    EXPECT_EQ(CInv("filtered block", hash).type, INV_FILTERED_BLOCK);
    EXPECT_EQ(CInv("block", hash).hash, hash);

    // The constructor accepts any number and only the name lookups throw. Code holding an entry
    // from elsewhere can ask HasKnownType before it calls GetCommand or ToString.
    for (int nType : {0, 4, -1}) {
        const CInv inv(nType, hash);
        EXPECT_FALSE(inv.HasKnownType()) << nType;
        EXPECT_THROW(inv.GetCommand(), std::out_of_range) << nType;
        EXPECT_THROW(inv.ToString(), std::out_of_range) << nType;
    }
    EXPECT_TRUE(CInv(INV_TX, hash).HasKnownType());

    // EXPECT_THROW can't look at the message, so the exception is caught by hand. FAIL is reached
    // only if nothing was thrown.
    try {
        CInv("ERROR", hash);
        FAIL() << "ERROR is not an inventory type";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "CInv::CInv(string, uint256) : unknown type 'ERROR'");
    }
    try {
        CInv(0, hash).GetCommand();
        FAIL() << "type 0 has no command";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "CInv::GetCommand() : type=0 unknown type");
    }

    const CInv def;
    EXPECT_EQ(def.type, 0);
    EXPECT_EQ(def.hash, uint256());
}

TEST_F(ProtocolTest, InventoryWireFormAndOrder) {
    const uint256 hash = Hash("ff00000000000000000000000000000000000000000000000000000000000001");
    CDataStream ss(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    ss << CInv(INV_BLOCK, hash);
    const std::vector<unsigned char> vch = Bytes(ss);
    // 4 bytes of type, then 32 bytes of hash.
    ASSERT_EQ(vch.size(), 36u);
    EXPECT_EQ(vch[0], 2);
    EXPECT_EQ(vch[1] | vch[2] | vch[3], 0);
    EXPECT_EQ(vch[4], 0x01); // hash byte 0, the least significant
    EXPECT_EQ(vch[35], 0xff);
    CInv back;
    ss >> back;
    EXPECT_EQ(back.type, INV_BLOCK);
    EXPECT_EQ(back.hash, hash);

    // Same hash: by type. Same type: by the hash as a number, not its bytes.
    const uint256 low = Hash("01");
    // These are 1 and 256. Stored lowest byte first they start 01 00 and 00 01, so a plain byte
    // comparison would put them the wrong way round.
    const uint256 high = Hash("0100");
    EXPECT_TRUE(CInv(INV_TX, hash) < CInv(INV_BLOCK, hash));
    EXPECT_FALSE(CInv(INV_BLOCK, hash) < CInv(INV_TX, hash));
    EXPECT_TRUE(CInv(INV_TX, low) < CInv(INV_TX, high));
    EXPECT_TRUE(CInv(INV_TX, high) < CInv(INV_BLOCK, low));
    EXPECT_FALSE(CInv(INV_TX, low) < CInv(INV_TX, low));

    // Four entries with one duplicate leave three, ordered as tx 1, tx 256, block 1.
    const std::set<CInv> setInv = {CInv(INV_BLOCK, low), CInv(INV_TX, high), CInv(INV_TX, low),
                                   CInv(INV_TX, low)};
    EXPECT_EQ(setInv.size(), 3u);
    EXPECT_EQ(setInv.begin()->hash, low);
    EXPECT_EQ(setInv.rbegin()->type, INV_BLOCK);
}

} // namespace
