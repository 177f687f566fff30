/*
 * Pins down the transaction's byte format, identifier, classification, output sum, lock-time rule,
 * defaults and debug texts with fixed expected values. The format tests share one sample
 * transaction and its expected hex: ToHex writes an object through a CDataStream, and FromHex
 * reads the text back and expects no byte to be left over. Both helpers pass on the stream type
 * and version, because these decide together with the transaction version whether the time is
 * written.
 */
#include "core/primitives/transaction.h"
#include "core/streams.h"
#include "core/util/encoding.h"
#include "core/util/time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Version 2, one input spending output 1 of 0102..20 with script OP_1, one
// output of one coin to OP_1, lock time 0, time 0x5f5e1000.
CTransaction SampleTransaction() {
    CTransaction tx;
    uint256 hashPrev;
    for (int i = 0; i < 32; i++)
        hashPrev.begin()[i] = static_cast<unsigned char>(i + 1);
    tx.vin.emplace_back(hashPrev, 1, CScript() << OP_1);
    tx.vout.emplace_back(COIN, CScript() << OP_1);
    tx.nLockTime = 0;
    // A new transaction takes its time from the adjusted clock, so a fixed value is needed to keep
    // the bytes and the identifier the same in every run. 0x5f5e1000 is 1600000000, the number the
    // debug text shows.
    tx.nTime = 0x5f5e1000;
    return tx;
}

// In stream order: version, input count, previous hash, index, script, sequence, output count,
// value, script, lock time. Integers are little-endian, so one coin, 100000000 or 0x05f5e100,
// appears as 00e1f50500000000. In 0151 the 01 is the script's length and 51 the opcode byte. The
// time is kept apart so that tests can build both forms.
const char* const SAMPLE_HEX_WITHOUT_TIME = "02000000"
                                            "01"
                                            "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"
                                            "01000000"
                                            "0151"
                                            "ffffffff"
                                            "01"
                                            "00e1f50500000000"
                                            "0151"
                                            "00000000";
const char* const SAMPLE_TIME_HEX = "00105e5f";
const char* const SAMPLE_TXID = "c7ea8414c2ee7f0c14f44be2ec57241dfcb00a990597abc503848ae47d7622d0";

template <typename T> std::string ToHex(const T& obj, int nType, int nVersion) {
    CDataStream ss(nType, nVersion);
    ss << obj;
    return HexEncode(ss.begin(), ss.end());
}

CTransaction FromHex(const std::string& strHex, int nType, int nVersion) {
    const std::vector<unsigned char> vch = DecodeHex(strHex);
    CDataStream ss(vch, nType, nVersion);
    CTransaction tx;
    ss >> tx;
    // A reader that took the time field for absent would leave its four bytes in the stream and
    // still return a plausible transaction; this check shows it.
    EXPECT_TRUE(ss.empty());
    return tx;
}

uint256 Hash(int n) {
    uint256 h;
    h.begin()[0] = static_cast<unsigned char>(n);
    return h;
}

} // namespace

TEST(TransactionTests, FixedBytesWithTimeAndIdentifier) {
    const CTransaction tx = SampleTransaction();
    const std::string strExpected = std::string(SAMPLE_HEX_WITHOUT_TIME) + SAMPLE_TIME_HEX;
    EXPECT_EQ(ToHex(tx, SERIALIZE_DISK, STREAM_VERSION), strExpected);
    EXPECT_EQ(tx.SerializedSize(SERIALIZE_DISK, STREAM_VERSION), strExpected.size() / 2);
    EXPECT_EQ(tx.GetHash().ToHex(), SAMPLE_TXID);
    EXPECT_EQ(HashSerializedTransaction(tx), tx.GetHash());

    const CTransaction txRead = FromHex(strExpected, SERIALIZE_DISK, STREAM_VERSION);
    EXPECT_EQ(txRead, tx);
    EXPECT_EQ(txRead.GetHash().ToHex(), SAMPLE_TXID);
}

// The time field follows the lock time exactly when the transaction version
// is above 1, the stream type is exactly one of network, disk or hash, and
// the stream version is above 2000000.
TEST(TransactionTests, TimeFieldCondition) {
    struct Case {
        int nTxVersion;
        int nType;
        int nStreamVersion;
        bool fHasTime;
    };
    // Every false row differs from the first row in one property alone, so a failure points at the
    // condition that broke. 2000000 and 2000001 sit on either side of the stream version limit,
    // and the combined types show that the type is compared as a whole and not tested bit by bit.
    const Case cases[] = {
        {2, SERIALIZE_DISK, 2000001, true},
        {2, SERIALIZE_NETWORK, 2000001, true},
        {2, SERIALIZE_HASH, 2000001, true},
        {3, SERIALIZE_DISK, 2000001, true},
        {2, SERIALIZE_DISK, 2000000, false},
        {2, SERIALIZE_DISK | SERIALIZE_HASH, 2000001, false},
        {2, SERIALIZE_NETWORK | SERIALIZE_DISK, 2000001, false},
        {2, 0, 2000001, false},
        {1, SERIALIZE_DISK, 2000001, false},
        {0, SERIALIZE_DISK, 2000001, false},
        {-1, SERIALIZE_DISK, 2000001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "version " << c.nTxVersion << " type " << c.nType << " stream " << c.nStreamVersion);
        CTransaction tx = SampleTransaction();
        // Assigned directly, because SetVersion would set the time to zero for versions 1, 0 and
        // -1. The object thus keeps a non-zero time, and the rows without the field show that it
        // is neither written nor read back.
        tx.nVersion = c.nTxVersion;
        const std::string strHex = ToHex(tx, c.nType, c.nStreamVersion);
        // substr(8) drops the sample's eight version digits, and the case's own version goes in
        // front: 3 gives 03000000, -1 gives ffffffff.
        const std::string strBody =
            ToHex(c.nTxVersion, c.nType, c.nStreamVersion) + std::string(SAMPLE_HEX_WITHOUT_TIME).substr(8);
        EXPECT_EQ(strHex, c.fHasTime ? strBody + SAMPLE_TIME_HEX : strBody);
        EXPECT_EQ(tx.SerializedSize(c.nType, c.nStreamVersion), strHex.size() / 2);

        const CTransaction txRead = FromHex(strHex, c.nType, c.nStreamVersion);
        // FromHex starts from a default transaction whose time comes from the clock, so 0 here
        // means that reading set the time and did not just leave it alone.
        EXPECT_EQ(txRead.nTime, c.fHasTime ? tx.nTime : 0u);
        EXPECT_EQ(txRead.vin, tx.vin);
        EXPECT_EQ(txRead.vout, tx.vout);
    }
}

TEST(TransactionTests, IdentifierCoversTimeFromVersionTwo) {
    CTransaction tx = SampleTransaction();
    const uint256 hashBefore = tx.GetHash();
    tx.nTime++;
    EXPECT_NE(tx.GetHash(), hashBefore);

    tx.nVersion = 1;
    const uint256 hashV1 = tx.GetHash();
    tx.nTime = 12345;
    EXPECT_EQ(tx.GetHash(), hashV1);
}

// A version without a time field takes the time with it, so that the
// transaction equals what every stream reads back; setting a version with
// the field keeps the time.
TEST(TransactionTests, VersionWithoutTimeFieldHasTimeZero) {
    for (const int nVersion : {1, 0, -1}) {
        SCOPED_TRACE(nVersion);
        CTransaction tx = SampleTransaction();
        // Without a non-zero start, the zero expected after SetVersion would prove nothing.
        ASSERT_NE(0u, tx.nTime);
        tx.SetVersion(nVersion);
        EXPECT_EQ(0u, tx.nTime);
        EXPECT_FALSE(tx.HasTimeField());
        for (const int nType : {SERIALIZE_DISK, SERIALIZE_NETWORK, SERIALIZE_HASH}) {
            const CTransaction txRead = FromHex(ToHex(tx, nType, STREAM_VERSION), nType, STREAM_VERSION);
            EXPECT_EQ(tx, txRead);
        }
    }
    CTransaction tx = SampleTransaction();
    tx.SetVersion(3);
    EXPECT_EQ(0x5f5e1000u, tx.nTime);
    EXPECT_TRUE(tx.HasTimeField());
}

TEST(TransactionTests, BadInputIsRefusedByTheStream) {
    const std::vector<unsigned char> vch = DecodeHex(std::string(SAMPLE_HEX_WITHOUT_TIME) + SAMPLE_TIME_HEX);
    // Every cut of a valid transaction fails as a stream failure.
    for (size_t nLen = 0; nLen < vch.size(); nLen++) {
        // The sample has 66 bytes and the cuts run from 0 to 65. A cut at 62 is a complete
        // transaction apart from the time, and it must fail too: with version 2 on a network
        // stream the time is required.
        CDataStream ss(vch.begin(), vch.begin() + static_cast<std::ptrdiff_t>(nLen), SERIALIZE_NETWORK,
                       STREAM_VERSION);
        CTransaction tx;
        EXPECT_THROW(ss >> tx, std::ios_base::failure) << "length " << nLen;
    }

    // An input count above the compact-size limit is refused before any
    // allocation.
    {
        // After the version, fe announces a four-byte count, and 01000002 is little-endian for
        // 0x02000001, one above the limit of 0x02000000.
        CDataStream ss(DecodeHex("02000000fe01000002"), SERIALIZE_NETWORK, STREAM_VERSION);
        CTransaction tx;
        try {
            ss >> tx;
            FAIL() << "oversized count accepted";
        } catch (const std::ios_base::failure& e) {
            EXPECT_STREQ(e.what(), "ReadCompactSize() : size too large");
        }
    }
    // A count at the limit with almost no data behind it ends in end of data.
    {
        // The count is 0x02000000 and passes the limit check. A single byte is left where the
        // first input's 32-byte hash should start, so the read fails there.
        CDataStream ss(DecodeHex("02000000fe0000000200"), SERIALIZE_NETWORK, STREAM_VERSION);
        CTransaction tx;
        try {
            ss >> tx;
            FAIL() << "forged count accepted";
        } catch (const std::ios_base::failure& e) {
            EXPECT_STREQ(e.what(), "CDataStream::read() : end of data");
        }
    }
}

TEST(TransactionTests, CoinbaseAndCoinstakeClassification) {
    CTransaction tx;
    EXPECT_FALSE(tx.IsCoinBaseTx());
    EXPECT_FALSE(tx.IsCoinStakeTx());

    tx.vin.resize(1);
    EXPECT_TRUE(tx.vin[0].prevout.IsUnset());
    EXPECT_TRUE(tx.IsCoinBaseTx());
    tx.vout.resize(2);
    // A default output is in the cleared state, which value 0 with an empty script is not, so the
    // blank first output of a coinstake is set explicitly. The unset input is then all that keeps
    // this from being a coinstake.
    tx.vout[0] = CTxOut(0, CScript());
    EXPECT_FALSE(tx.IsCoinStakeTx()) << "a coinbase is never a coinstake";

    tx.vin[0].prevout = COutPoint(uint256(), 0);
    EXPECT_FALSE(tx.IsCoinBaseTx()) << "zero hash with index 0 is a set outpoint";
    EXPECT_TRUE(tx.IsCoinStakeTx());

    tx.vin.resize(2);
    tx.vin[0].prevout.Clear();
    EXPECT_FALSE(tx.IsCoinBaseTx()) << "two inputs";

    CTransaction stake;
    stake.vin.emplace_back(Hash(1), 0);
    stake.vout.emplace_back(0, CScript());
    EXPECT_FALSE(stake.IsCoinStakeTx()) << "a single blank output";
    stake.vout.emplace_back(5 * COIN, CScript() << OP_1);
    EXPECT_TRUE(stake.IsCoinStakeTx());
    stake.vout[0].scriptPubKey << OP_1;
    EXPECT_FALSE(stake.IsCoinStakeTx()) << "value 0 with a script is not blank";
}

TEST(TransactionTests, ValueOutRange) {
    struct Case {
        std::vector<int64_t> vValues;
        bool fOk;
        int64_t nSum;
    };
    // In {5, -1, 7} the total of 11 would be in range, so each value must be checked as well as
    // the sum. {MAX_COIN_AMOUNT, 1} has valid values and fails on the sum. Two INT64_MAX values
    // would overflow if they were added before being checked. nSum counts in accepted rows only.
    const Case cases[] = {
        {{}, true, 0},
        {{-1}, false, 0},
        {{MAX_COIN_AMOUNT}, true, MAX_COIN_AMOUNT},
        {{MAX_COIN_AMOUNT, 1}, false, 0},
        {{MAX_COIN_AMOUNT - 1, 1}, true, MAX_COIN_AMOUNT},
        {{5, -1, 7}, false, 0},
        {{INT64_MAX, INT64_MAX}, false, 0},
        {{COIN, 2 * COIN, 3}, true, 3 * COIN + 3},
    };
    for (const Case& c : cases) {
        CTransaction tx;
        for (int64_t nValue : c.vValues)
            tx.vout.emplace_back(nValue, CScript());
        if (c.fOk) {
            EXPECT_EQ(tx.GetValueOut(), c.nSum);
        } else {
            try {
                tx.GetValueOut();
                ADD_FAILURE() << "accepted out-of-range outputs, first " << c.vValues[0];
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "CTransaction::GetValueOut() : value out of range");
            }
        }
    }
    EXPECT_TRUE(IsValidAmount(0));
    EXPECT_TRUE(IsValidAmount(MAX_COIN_AMOUNT));
    EXPECT_FALSE(IsValidAmount(MAX_COIN_AMOUNT + 1));
    EXPECT_FALSE(IsValidAmount(-1));
}

TEST(TransactionTests, LockTimeFinality) {
    CTransaction tx;
    // Sequence 0 is not final, so the lock time alone decides the rows below.
    tx.vin.emplace_back(Hash(1), 0, CScript(), 0);
    struct Case {
        uint32_t nLockTime;
        int nHeight;
        int64_t nTime;
        bool fFinal;
    };
    // Lock times below 500000000 are compared with the height, others with the time, and final
    // means strictly below. 499999999 at height 500000000 is final though the time is just 1;
    // 500000000 at time 500000000 is not, though the height is well above it.
    const Case cases[] = {
        {0, 100, 1000, true},
        {99, 100, 1000, true},
        {100, 100, 1000, false}, // equal is not below: the sequences decide
        {101, 100, 1000, false},
        {499999999, 500000000, 1, true},           // a height
        {499999999, 499999999, 2000000000, false}, // a height, so the time does not count
        {500000000, 600000000, 500000001, true},   // a time
        {500000000, 600000000, 500000000, false},
    };
    for (const Case& c : cases) {
        tx.nLockTime = c.nLockTime;
        EXPECT_EQ(tx.IsLockTimeFinal(c.nHeight, c.nTime), c.fFinal) << "lock time " << c.nLockTime;
    }
    // Final sequences make any lock time final.
    tx.nLockTime = 0xFFFFFFFF;
    EXPECT_FALSE(tx.IsLockTimeFinal(1, 1));
    tx.vin[0].nSequence = FINAL_SEQUENCE;
    EXPECT_TRUE(tx.IsLockTimeFinal(1, 1));

    // Height 0 asks the registered best height; time 0 the adjusted clock.
    tx.vin[0].nSequence = 0;
    tx.nLockTime = 50;
    SetBestHeightSource([] { return 51; });
    EXPECT_TRUE(tx.IsLockTimeFinal(0, 1));
    SetBestHeightSource([] { return 50; });
    EXPECT_FALSE(tx.IsLockTimeFinal(0, 1));
    // The source outlives this test unless it is cleared, and its height would then reach later
    // callers that pass 0.
    SetBestHeightSource(nullptr);
    tx.nLockTime = static_cast<uint32_t>(GetNetworkAdjustedTime() - 1000);
    EXPECT_TRUE(tx.IsLockTimeFinal(1, 0));
}

TEST(TransactionTests, DefaultsAndOutpointOrder) {
    // The default time is read during construction, so it is checked against one clock reading
    // from before and one from after; a single reading could differ if the clock ticked in
    // between.
    const int64_t nBefore = GetNetworkAdjustedTime();
    const CTransaction tx;
    const int64_t nAfter = GetNetworkAdjustedTime();
    EXPECT_EQ(tx.nVersion, 2);
    EXPECT_EQ(tx.nLockTime, 0u);
    EXPECT_GE(tx.nTime, static_cast<uint32_t>(nBefore));
    EXPECT_LE(tx.nTime, static_cast<uint32_t>(nAfter));

    const CTxIn txin;
    EXPECT_TRUE(txin.prevout.IsUnset());
    EXPECT_TRUE(txin.scriptSig.empty());
    EXPECT_TRUE(txin.IsFinalSequence());
    const CTxOut txout;
    EXPECT_TRUE(txout.IsCleared());
    EXPECT_FALSE(CTxOut(0, CScript()).IsCleared());
    EXPECT_TRUE(CTxOut(0, CScript()).IsBlank());
    EXPECT_FALSE(CTxOut(0, CScript()).IsDustOutput());
    EXPECT_FALSE(CTxOut(1, CScript() << OP_1).IsDustOutput());

    // By hash first (the uint256 order, most significant byte last), then
    // by index compared unsigned.
    EXPECT_LT(COutPoint(Hash(1), 5), COutPoint(Hash(2), 0));
    EXPECT_LT(COutPoint(Hash(1), 1), COutPoint(Hash(1), 0x80000000u));
    EXPECT_FALSE(COutPoint(Hash(1), 1) < COutPoint(Hash(1), 1));
    uint256 hashHigh;
    hashHigh.begin()[31] = 1;
    // Hash(255) holds ff in byte 0 and hashHigh holds 1 in byte 31. A comparison that started at
    // byte 0 would order them the other way round.
    EXPECT_LT(COutPoint(Hash(255), 0), COutPoint(hashHigh, 0));
}

TEST(TransactionTests, DebugTexts) {
    const CTransaction tx = SampleTransaction();
    const std::string strPrev = "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";
    std::string strPrevHex;
    // Takes the digit pairs from the end, since the debug text shows the last byte in memory
    // first: the result begins with 201f1e.
    for (size_t i = strPrev.size(); i > 0; i -= 2)
        strPrevHex += strPrev.substr(i - 2, 2);

    EXPECT_EQ(tx.vin[0].prevout.ToDebugString(), "COutPoint(" + strPrevHex + ", 1)");
    EXPECT_EQ(CTxOut(COIN, CScript()).ToDebugString(), "CTxOut(nValue=1.00000000, scriptPubKey=)");
    EXPECT_EQ(CTxOut(123456789, CScript() << OP_1).ToDebugString(),
              "CTxOut(nValue=1.23456789, scriptPubKey=1)");

    CTxIn coinbase;
    // With an unset outpoint the script is shown as raw hex, 76 for OP_DUP and 51 for OP_1. The
    // sequence is printed because 7 is not final; the spending input below has a final one and
    // omits it.
    coinbase.scriptSig = CScript() << OP_DUP << OP_1;
    coinbase.nSequence = 7;
    EXPECT_EQ(coinbase.ToDebugString(),
              "CTxIn(COutPoint(" + std::string(64, '0') + ", 4294967295), coinbase 7651, nSequence=7)");
    CTxIn spend(tx.vin[0].prevout, CScript() << valtype(20, 0xab));
    EXPECT_EQ(spend.ToDebugString(),
              "CTxIn(COutPoint(" + strPrevHex + ", 1), scriptSig=abababababababababababab)");

    EXPECT_EQ(tx.ToDebugString(), std::string("CTransaction(hash=") + SAMPLE_TXID +
                                      ", nTime=1600000000, ver=2, vin.size=1, vout.size=1, nLockTime=0)\n" +
                                      "    " + tx.vin[0].ToDebugString() + "\n" + "    " +
                                      tx.vout[0].ToDebugString() + "\n");
}
