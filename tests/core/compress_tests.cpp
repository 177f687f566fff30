/*
 * Checks the stored form of scripts and amounts in both directions against literal expected bytes.
 * StoredHex serializes a script through CScriptCompactor, and ReadStored parses the hex back and
 * also requires the stream to be used up, so a reader that takes too few bytes fails even when the
 * script matches. The script tests go from the short special forms to scripts stored whole, then
 * to codes that decode to nothing and to input that must throw. The amount test pairs a fixed
 * table with round trips from both sides.
 */
#include "core/key.h"
#include "core/script/compress.h"
#include "core/streams.h"
#include "core/util/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string StoredHex(const CScript& script) {
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << CScriptCompactor(script);
    const std::string str = ss.GetUnreadString();
    return HexEncode(str.begin(), str.end());
}

// scriptBefore is what the target holds before the read, so a caller can tell a script that was
// left alone from one that was cleared.
CScript ReadStored(const std::string& strHex, const CScript& scriptBefore = CScript()) {
    const std::vector<unsigned char> vch = DecodeHex(strHex);
    CDataStream ss(vch, SERIALIZE_DISK, STREAM_VERSION);
    CScript script = scriptBefore;
    ss >> CScriptCompactor(script);
    EXPECT_TRUE(ss.empty()) << strHex;
    return script;
}

CScript PayToKey(const std::vector<unsigned char>& vchKey) {
    CScript script;
    script << vchKey << OP_CHECKSIG;
    return script;
}

// A fresh uncompressed key whose y has the given parity.
CPubKey UncompressedKeyWithParity(int nParity) {
    // About half of all keys have the wanted parity, so this ends after two tries on average.
    while (true) {
        CKey key;
        key.GenerateNew(false);
        const CPubKey pubkey = key.GetPubKey();
        // An uncompressed key is a header byte, 32 bytes of x and 32 bytes of y, high byte first,
        // so byte 64 holds the lowest bit of y.
        if ((pubkey[64] & 1) == nParity) return pubkey;
    }
}

} // namespace

TEST(ScriptCompactorTest, StandardShapesRoundTrip) {
    uint160 id;
    for (unsigned int i = 0; i < 20; i++)
        id.begin()[i] = static_cast<unsigned char>(0xc0 + i);
    const std::string strId = HexEncode(id.begin(), id.end());
    CScript scriptKeyID, scriptScriptID;
    scriptKeyID.SetDestination(CDestination(CKeyID(id)));
    scriptScriptID.SetDestination(CDestination(CScriptID(id)));

    CKey key;
    key.GenerateNew(true);
    const CPubKey compressed = key.GetPubKey();
    const CPubKey even = UncompressedKeyWithParity(0), odd = UncompressedKeyWithParity(1);
    // Skips the header byte and takes the 32 bytes of x, which sit at the same place in compressed
    // and uncompressed keys.
    auto x = [](const CPubKey& k) { return HexEncode(k.begin() + 1, k.begin() + 33); };

    // Key hashes and script hashes take 21 bytes under codes 0 and 1. Keys take 33: a compressed
    // key keeps its own header, 2 or 3, as the code, while an uncompressed one drops y and keeps
    // its parity as code 4 or 5.
    const struct {
        CScript script;
        std::string strStored;
    } cases[] = {
        {scriptKeyID, "00" + strId},
        {scriptScriptID, "01" + strId},
        {PayToKey(compressed.Raw()), HexEncode(compressed.begin(), compressed.begin() + 1) + x(compressed)},
        {PayToKey(even.Raw()), "04" + x(even)},
        {PayToKey(odd.Raw()), "05" + x(odd)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoredHex(c.script), c.strStored) << c.script.ToString();
        EXPECT_EQ(ReadStored(c.strStored), c.script) << c.script.ToString();
    }
}

TEST(ScriptCompactorTest, OtherScriptsStoredWhole) {
    const CPubKey key = UncompressedKeyWithParity(0);
    std::vector<unsigned char> vchOffCurve = key.Raw();
    vchOffCurve[64] ^= 0x01; // y of the other parity is not on the curve
    std::vector<unsigned char> vchHybrid = key.Raw();
    vchHybrid[0] = 0x06; // a valid hybrid key, yet not one of the stored shapes
    std::vector<unsigned char> vchSeven = key.Raw();
    vchSeven[0] = 0x07;

    // 119 bytes are too long for a one-byte push, so the push needs an opcode and a length byte: 2
    // + 119 + 1 for OP_DROP.
    CScript scriptLong;
    scriptLong << valtype(119, 0x33) << OP_DROP; // 122 bytes

    CScript scriptNearKeyID;
    scriptNearKeyID.SetDestination(CDestination(CKeyID()));
    // Changing the last opcode keeps the 25 bytes of the key hash shape but breaks the match, so
    // the script must be stored whole.
    scriptNearKeyID.back() = OP_CHECKSIGVERIFY;

    // The prefix is the script size plus 6, because 0 to 5 are the special codes. A pushed 65-byte
    // key makes 1 + 65 + 1 = 67 bytes, and 67 + 6 = 73 is 0x49; the empty script gives 06.
    const struct {
        CScript script;
        std::string strPrefix;
    } cases[] = {
        {PayToKey(vchOffCurve), "49"},
        {PayToKey(vchHybrid), "49"},
        {PayToKey(vchSeven), "49"},
        {CScript(), "06"},
        {scriptLong, "8000"},
        {scriptNearKeyID, "1f"},
        {PayToKey(std::vector<unsigned char>(33, 0x04)), "29"},
    };
    // 122 + 6 = 128 is the smallest value that needs a second prefix byte, written 8000. A script
    // one byte shorter would miss that boundary.
    ASSERT_EQ(scriptLong.size(), 122u);
    for (const auto& c : cases) {
        const std::string strHex = HexEncode(c.script.begin(), c.script.end());
        EXPECT_EQ(StoredHex(c.script), c.strPrefix + strHex) << strHex;
        EXPECT_EQ(ReadStored(c.strPrefix + strHex), c.script) << strHex;
    }
}

TEST(ScriptCompactorTest, DecompressSpecialCases) {
    // Codes 2 and 3 give the stored bytes back without a curve check.
    const std::string strX(64, 'f');
    EXPECT_EQ(HexEncode(ReadStored("03" + strX)), "2103" + strX + "ac");

    // A code 4 or 5 whose x is not on the curve leaves the script as it was.
    const std::string strOffCurve = "05" + std::string(63, '0') + "5";
    CScript scriptBefore;
    scriptBefore << OP_RETURN;
    // ReadStored also checks here that the 32 bytes of x were consumed although no key came of
    // them, so whatever follows in a stream stays aligned.
    EXPECT_EQ(ReadStored(strOffCurve), CScript());
    EXPECT_EQ(ReadStored(strOffCurve, scriptBefore), scriptBefore);

    CScript script;
    CScriptCompactor compactor(script);
    // Code 6 is no special code, and 19 bytes are one short for code 0. Both are refused and the
    // script stays empty.
    EXPECT_FALSE(compactor.Decompress(6, {}));
    EXPECT_FALSE(compactor.Decompress(0, std::vector<unsigned char>(19)));
    EXPECT_TRUE(script.empty());
    for (unsigned int nCode = 0; nCode < 8; nCode++)
        EXPECT_EQ(CScriptCompactor::GetSpecialSize(nCode), nCode < 2 ? 20u : nCode < 6 ? 32u : 0u) << nCode;
}

TEST(ScriptCompactorTest, TruncatedOrForgedInputFailsCleanly) {
    // These end before the prefix, inside a special form or before the announced script bytes: 07
    // promises one byte and 8000 promises 122, and none follow. The long ones carry huge lengths.
    for (const char* pszHex :
         {"", "00", "0011223344", "04", "07", "8000", "ffffffffffffffffff7f", "8fffffffffffffff7f01"}) {
        const std::vector<unsigned char> vch = DecodeHex(pszHex);
        CDataStream ss(vch, SERIALIZE_DISK, STREAM_VERSION);
        CScript script;
        EXPECT_THROW(ss >> CScriptCompactor(script), std::ios_base::failure) << pszHex;
        // The script may have grown before the throw, but by a bounded amount, so a forged length
        // cannot set the size of the allocation.
        EXPECT_LE(script.size(), 2 * MAX_VECTOR_BATCH_BYTES) << pszHex;
    }
    // A script that cannot be written to refuses to be read into.
    const CScript scriptConst;
    CDataStream ss(DecodeHex("06"), SERIALIZE_DISK, STREAM_VERSION);
    CScriptCompactor compactor(scriptConst);
    EXPECT_THROW(ss >> compactor, std::logic_error);
}

TEST(AmountCompressionTest, Table) {
    // Up to nine trailing zeros are counted as e. Below nine, the last remaining digit d and the
    // rest n give 1 + 10 * (9n + d - 1) + e: 99 has e = 0, d = 9, n = 9, so 1 + 10 * 89 = 891. At
    // nine the code is 10n: 10000000000 leaves n = 10 and gives 100.
    const struct {
        uint64_t nAmount;
        uint64_t nCompressed;
    } cases[] = {
        {0, 0},
        {1, 1},
        {5, 41},
        {10, 2},
        {50, 42},
        {99, 891},
        {100000000, 9},
        {1000000000, 10},
        {10000000000ULL, 100},
        {1314000000000000ULL, 13140000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompressTxOutAmount(c.nAmount), c.nCompressed) << c.nAmount;
        EXPECT_EQ(DecompressTxOutAmount(c.nCompressed), c.nAmount) << c.nAmount;
    }
    // Round trips over every shape of trailing zeros up to beyond the coin limit.
    for (uint64_t nBase : {1ULL, 7ULL, 19ULL, 123456789ULL, 1314000000000001ULL})
        for (uint64_t n = nBase; n <= 1000000000000000000ULL; n *= 10) {
            // n is at most 10^18 here, so the loop's next multiplication gives at most 10^19 and
            // still fits in 64 bits.
            EXPECT_EQ(DecompressTxOutAmount(CompressTxOutAmount(n)), n) << n;
            // Adding one changes the trailing zeros: 1000 has three, 1001 has none.
            EXPECT_EQ(DecompressTxOutAmount(CompressTxOutAmount(n + 1)), n + 1) << n;
        }
    // Every code decodes to an amount that encodes back to it.
    for (uint64_t x = 0; x < 100000; x++)
        EXPECT_EQ(CompressTxOutAmount(DecompressTxOutAmount(x)), x) << x;
}
