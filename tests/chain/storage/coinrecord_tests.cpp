#include "chain/storage/coinrecord.h"
#include "chain/storage/coins.h"
#include "core/streams.h"
#include "core/util/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// OP_1 is no standard shape, so it is stored whole: code 1 + 6, then 51.
const CScript scriptOne = CScript() << OP_1;

CScript PayToKeyId(unsigned char chFill) {
    CScript script;
    script << OP_DUP << OP_HASH160 << valtype(20, chFill) << OP_EQUALVERIFY << OP_CHECKSIG;
    return script;
}

// A record with the given outputs unspent (value one coin, script OP_1) and
// all others up to the highest index cleared.
CCoins CoinsWith(const std::vector<unsigned int>& vUnspent, bool fCoinBase = false, bool fCoinStake = false) {
    CCoins coins;
    coins.fCoinBase = fCoinBase;
    coins.fCoinStake = fCoinStake;
    coins.nVersion = 2;
    coins.nHeight = 100;
    coins.nTime = 1400000000;
    for (unsigned int n : vUnspent) {
        if (coins.vout.size() <= n) coins.vout.resize(n + 1);
        coins.vout[n] = CTxOut(COIN, scriptOne);
    }
    return coins;
}

template <typename T> std::string ToHex(const T& obj) {
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << obj;
    return HexEncode(ss.begin(), ss.end());
}

template <typename T> T FromHex(const std::string& strHex) {
    CDataStream ss(DecodeHex(strHex), SERIALIZE_DISK, STREAM_VERSION);
    T obj;
    ss >> obj;
    EXPECT_TRUE(ss.empty()) << strHex;
    return obj;
}

// The stored output of CoinsWith: amount code 9 (one coin), script 07 51.
const std::string OUT = "090751";
// Height 100, time 1400000000.
const std::string TAIL = "64849ac89b00";

} // namespace

// Header code and mask bytes for the shapes of unspent outputs that matter.
TEST(CoinRecordTests, HeaderCodeAndMaskBytes) {
    struct Case {
        std::vector<unsigned int> vUnspent;
        bool fCoinBase;
        bool fCoinStake;
        std::string strHex;
    };
    const Case cases[] = {
        // coinbase, output 0: code 3, no mask
        {{0}, true, false, "0203" + OUT + TAIL + "00"},
        // output 1 only: code 4
        {{1}, false, false, "0204" + OUT + TAIL + "00"},
        // outputs 0 and 1: code 6
        {{0, 1}, false, false, "0206" + OUT + OUT + TAIL + "00"},
        // output 2 only: code 0, one mask byte 01
        {{2}, false, false, "020001" + OUT + TAIL + "00"},
        // output 20 only: code 0, mask 00 00 04 (only the last byte counted)
        {{20}, false, false, "0200000004" + OUT + TAIL + "00"},
        // outputs 0, 2 and 20 of a coinstake: code 8 x 2 + 2 = 18
        {{0, 2, 20}, false, true, "0212010004" + OUT + OUT + OUT + TAIL + "01"},
        // outputs 2 and 10 (two non-zero mask bytes, neither first nor
        // second): code 8 x (2 - 1) = 8
        {{2, 10}, true, false, "02090101" + OUT + OUT + TAIL + "00"},
    };
    for (const Case& c : cases) {
        const CCoins coins = CoinsWith(c.vUnspent, c.fCoinBase, c.fCoinStake);
        const std::string& strExpected = c.strHex;
        EXPECT_EQ(ToHex(coins), strExpected) << "first unspent " << c.vUnspent[0];
        EXPECT_EQ(coins.SerializedSize(), strExpected.size() / 2);
        EXPECT_EQ(FromHex<CCoins>(strExpected), coins);
    }
}

TEST(CoinRecordTests, ReadingTrimsTrailingClearedOutputs) {
    // Only output 2: ten availability bits, three outputs after trimming.
    const CCoins coins = FromHex<CCoins>("020001" + OUT + TAIL + "00");
    ASSERT_EQ(coins.vout.size(), 3u);
    EXPECT_TRUE(coins.vout[0].IsCleared());
    EXPECT_TRUE(coins.vout[1].IsCleared());
    EXPECT_EQ(coins.vout[2], CTxOut(COIN, scriptOne));
    EXPECT_EQ(coins.nHeight, 100);
    EXPECT_EQ(coins.nTime, 1400000000);
    EXPECT_FALSE(coins.fCoinBase);
    EXPECT_FALSE(coins.fCoinStake);
}

TEST(CoinRecordTests, FieldWidths) {
    // The amount 0 is the single byte 00; nHeight 0 one byte; a standard
    // script its code and 20 bytes.
    CCoins coins;
    coins.nVersion = 1;
    coins.vout.emplace_back(0, PayToKeyId(0x11));
    EXPECT_EQ(ToHex(coins), "0102"
                            "00"
                            "00" +
                                std::string(40, '1') +
                                "00"
                                "00"
                                "00");
    EXPECT_EQ(FromHex<CCoins>(ToHex(coins)), coins);

    // nTime 1400000000 takes 5 bytes, a negative version survives.
    coins.nTime = 1400000000;
    coins.nVersion = -1;
    coins.vout[0] = CTxOut(MAX_COIN_AMOUNT, CScript());
    EXPECT_EQ(ToHex(coins), "8efefefe7f"
                            "02"
                            "85a0ff20"
                            "06"
                            "00"
                            "849ac89b00"
                            "00");
    EXPECT_EQ(FromHex<CCoins>(ToHex(coins)), coins);
}

TEST(CoinRecordTests, UndecodableRecordsAreRefused) {
    const std::vector<unsigned char> vch = DecodeHex("0212010004" + OUT + OUT + OUT + TAIL + "01");
    for (size_t nLen = 0; nLen < vch.size(); nLen++) {
        CDataStream ss(vch.begin(), vch.begin() + static_cast<std::ptrdiff_t>(nLen), SERIALIZE_DISK,
                       STREAM_VERSION);
        CCoins coins;
        EXPECT_THROW(ss >> coins, std::ios_base::failure) << "length " << nLen;
    }

    // An amount one above the maximum: 93fff4f287f3bf01 is the base-128 form
    // of CompressTxOutAmount(MAX_COIN_AMOUNT + 1).
    {
        const std::string strHex = "0202"
                                   "93fff4f287f3bf01"
                                   "0751" +
                                   TAIL + "00";
        CDataStream ss(DecodeHex(strHex), SERIALIZE_DISK, STREAM_VERSION);
        CCoins coins;
        try {
            ss >> coins;
            ADD_FAILURE() << "accepted " << strHex;
        } catch (const std::ios_base::failure& e) {
            EXPECT_STREQ(e.what(), "ReadStoredOutput() : amount out of range");
        }
    }
    ASSERT_EQ(HexEncode(CDataStream(SERIALIZE_DISK, STREAM_VERSION)
                        << Base128(CompressTxOutAmount(MAX_COIN_AMOUNT + 1))),
              "93fff4f287f3bf01");

    // A script length far beyond the data fails on the data present.
    CDataStream ssLong(DecodeHex("020209"
                                 "ffffff7f"
                                 "51"),
                       SERIALIZE_DISK, STREAM_VERSION);
    CCoins coins;
    EXPECT_THROW(ssLong >> coins, std::ios_base::failure);
}

TEST(CoinRecordDeathTest, WritingANothingUnspentRecordStops) {
    CCoins coins = CoinsWith({0});
    coins.vout[0].Clear();
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    EXPECT_DEATH(ss << coins, "fFirst \\|\\| fSecond \\|\\| nMaskCode");
}

// The undo entry of a spend: the last-spend fields, the coinstake flag and
// the time included, appear only when the height is not 0.
TEST(CoinRecordTests, SpentOutputUndoLayout) {
    CSpentOutputUndo undo(CTxOut(COIN, scriptOne));
    EXPECT_EQ(ToHex(undo), "00" + OUT);
    EXPECT_EQ(FromHex<CSpentOutputUndo>("00" + OUT), undo);

    undo.nHeight = 100;
    undo.fCoinBase = true;
    undo.nVersion = 2;
    undo.fCoinStake = true;
    undo.nTime = 1400000000;
    // 201 = 100 x 2 + 1
    EXPECT_EQ(ToHex(undo), "8049"
                           "02" +
                               OUT +
                               "849ac89b00"
                               "01");
    EXPECT_EQ(FromHex<CSpentOutputUndo>(ToHex(undo)), undo);

    undo.fCoinBase = false;
    undo.fCoinStake = false;
    undo.nVersion = -7;
    EXPECT_EQ(FromHex<CSpentOutputUndo>(ToHex(undo)), undo);

    // Cut short anywhere, the entry does not decode.
    const std::vector<unsigned char> vch = DecodeHex(ToHex(undo));
    for (size_t nLen = 0; nLen < vch.size(); nLen++) {
        CDataStream ss(vch.begin(), vch.begin() + static_cast<std::ptrdiff_t>(nLen), SERIALIZE_DISK,
                       STREAM_VERSION);
        CSpentOutputUndo undoRead;
        EXPECT_THROW(ss >> undoRead, std::ios_base::failure) << "length " << nLen;
    }
}

TEST(CoinRecordTests, BlockUndoSizeMatchesItsBytes) {
    CBlockUndo blockundo;
    EXPECT_EQ(blockundo.SerializedSize(), 1u);

    for (int nTx = 0; nTx < 3; nTx++) {
        CTxUndoRecord txundo;
        for (int nIn = 0; nIn <= nTx; nIn++) {
            CSpentOutputUndo undo(
                CTxOut(nIn * 12345 + nTx, nIn % 2 ? PayToKeyId(0x22) : CScript(valtype(130, 1))));
            if (nIn == nTx) {
                undo.nHeight = 300000 + nTx;
                undo.nVersion = 2;
                undo.fCoinStake = nTx == 1;
                undo.nTime = 1400000000 + nTx;
            }
            txundo.vprevout.push_back(undo);
        }
        blockundo.vtxundo.push_back(txundo);
    }
    const std::string strHex = ToHex(blockundo);
    EXPECT_EQ(blockundo.SerializedSize(), strHex.size() / 2);
    EXPECT_EQ(FromHex<CBlockUndo>(strHex), blockundo);
    EXPECT_EQ(StoredOutputSize(CTxOut(COIN, scriptOne)), 3u);
    EXPECT_EQ(StoredOutputSize(CTxOut(0, PayToKeyId(0))), 22u);
}
