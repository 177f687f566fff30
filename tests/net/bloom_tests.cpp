/*
 * These tests check the bloom filter from single bits up to whole transactions. The first ones
 * cover seeds, bit positions, sizing, limits and the wire form. The later ones build transactions
 * from the script helpers and run them through MatchAndUpdate, which tests a transaction and may
 * also add outpoints of matched outputs to the filter. That makes calls order-dependent: a spend
 * can match because of an earlier call on the transaction it spends. The full and empty flags
 * short-circuit the hashing, so code that fills in the fields by hand must refresh them.
 */
#include "net/bloom.h"

#include "core/hash.h"
#include "core/key.h"
#include "core/primitives/transaction.h"
#include "core/script/script.h"
#include "core/script/standard.h"
#include "core/streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Bytes(const std::string& str) {
    return std::vector<unsigned char>(str.begin(), str.end());
}

// A filter of nBytes zero bytes with the given hash functions, as a peer
// would load it.
CPeerBloomFilter ReceivedFilter(size_t nBytes, uint32_t nHashFuncs, uint32_t nTweak, uint8_t nFlags,
                                unsigned char chFill = 0) {
    CPeerBloomFilter filter;
    filter.vchFilterBits.assign(nBytes, chFill);
    filter.nHashFunctionCount = nHashFuncs;
    filter.nFilterTweak = nTweak;
    filter.nFilterFlags = nFlags;
    // The fields were written directly, so the flags are still those of a default filter, which is
    // full. Without this call every lookup would succeed whatever the bits say.
    filter.UpdateFullEmpty();
    return filter;
}

CScript PayToKeyHash(const CKeyID& id) {
    // The key hash goes in as a single push, which is the unit the filter compares. Inserting the
    // same 20 bytes into a filter therefore watches this output.
    CScript script;
    script << OP_DUP << OP_HASH160 << valtype(id.begin(), id.end()) << OP_EQUALVERIFY << OP_CHECKSIG;
    return script;
}

CScript PayToPubKey(const CPubKey& key) {
    CScript script;
    script << key << OP_CHECKSIG;
    return script;
}

valtype KeyIdBytes(const CKeyID& id) {
    return valtype(id.begin(), id.end());
}

// The input has no signature script and OP_RETURN pushes no data. That leaves the transaction id
// and the spent outpoint as the ways this transaction can match.
CTransaction Spending(const uint256& hash, uint32_t n, int64_t nValue = 1) {
    CTransaction tx;
    tx.vin.push_back(CTxIn(hash, n));
    tx.vout.push_back(CTxOut(nValue, CScript() << OP_RETURN));
    return tx;
}

CKey NewKey() {
    CKey key;
    key.GenerateNew(true);
    return key;
}

} // namespace

TEST(BloomFilter, SeedsWrapTo32Bits) {
    EXPECT_EQ(CPeerBloomFilter::HashSeed(0, 7), 7u);
    // The seed is the function index times 0xFBA4C795 plus the tweak. Index 1 with tweak 5 gives
    // 0xFBA4C79A; index 2 with tweak 0 gives 0x1F7498F2A, of which the low 32 bits remain.
    EXPECT_EQ(CPeerBloomFilter::HashSeed(1, 5), 0xFBA4C79Au);
    EXPECT_EQ(CPeerBloomFilter::HashSeed(2, 0), 0xF7498F2Au);
}

TEST(BloomFilter, InsertSetsTheHashedBitsLeastSignificantFirst) {
    // One hash function: exactly the bit MurmurHash3 picks is set, bit i
    // being bit i mod 8 of byte i / 8.
    CPeerBloomFilter filter = ReceivedFilter(10, 1, 0x12345678, FILTER_UPDATE_NONE);
    const std::vector<unsigned char> vch = Bytes("element");
    filter.Insert(vch);
    // With one function the index is 0, so the seed is the tweak itself. The 10 bytes give 80 bits
    // to choose from. If the result were 13, the bit would be 0x20 in byte 1.
    const size_t nBit = MurmurHash3(0x12345678, vch) % 80;
    for (size_t i = 0; i < 80; i++)
        EXPECT_EQ((filter.vchFilterBits[i / 8] >> (i % 8)) & 1, i == nBit ? 1 : 0) << i;
    // The filter started out empty, and an empty filter answers false without hashing. Insert has
    // to clear the flag or the lookup below would fail.
    EXPECT_FALSE(filter.fFilterEmpty);
    EXPECT_TRUE(filter.Contains(vch));
}

TEST(BloomFilter, ContainsWhatWasInsertedAndLittleElse) {
    // Three elements in a filter sized for 20 leave a false match very unlikely. The tweak and the
    // data are fixed, so the negative checks below give the same answer on every run.
    CPeerBloomFilter filter(20, 0.0001, 0x2015, FILTER_UPDATE_NONE);
    const uint256 hash = DoubleSha256(std::string("a transaction"));
    const COutPoint outpoint(hash, 7);
    filter.Insert(Bytes("pushed data"));
    filter.InsertHash(hash);
    filter.InsertOutPoint(outpoint);

    EXPECT_TRUE(filter.Contains(Bytes("pushed data")));
    EXPECT_TRUE(filter.ContainsHash(hash));
    EXPECT_TRUE(filter.ContainsOutPoint(outpoint));
    // The outpoint is its 36-byte network form.
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << outpoint;
    // The form is the 32-byte hash followed by the 4-byte index. A peer can thus watch an outpoint
    // by adding those raw bytes.
    EXPECT_TRUE(filter.Contains(std::vector<unsigned char>(ss.begin(), ss.end())));

    EXPECT_FALSE(filter.Contains(Bytes("other data")));
    EXPECT_FALSE(filter.ContainsOutPoint(COutPoint(hash, 8)));
    EXPECT_FALSE(filter.ContainsHash(DoubleSha256(std::string("another transaction"))));
}

TEST(BloomFilter, SizingConstructor) {
    struct Case {
        unsigned int nElements;
        double dRate;
        size_t nBytes;
        uint32_t nHashFuncs;
        bool fFull;
    };
    // The bits are -n * ln(rate) / ln(2)^2, cut to whole bytes. The function count is the
    // remaining bits per element times ln(2), rounded down. For 3 elements at 0.01, 28 bits become
    // 3 bytes, and 24 / 3 * 0.693 = 5.5 gives 5. Counting from the 28 bits would give 6.
    const Case cases[] = {
        {1, 0.0001, 2, 11, false},          // 19 bits
        {3, 0.01, 3, 5, false},             // 28 bits
        {10, 0.000001, 35, 19, false},      // 287 bits
        {1000000, 0.0001, 36000, 0, false}, // capped; 288000 / 1000000 is 0
        {10, 0.0, 36000, 50, false},        // a zero rate asks for unlimited bits
        {1, 0.9, 0, 0, true},               // under one byte: matches everything
        {10, 1.0, 0, 0, true},
        {0, 0.01, 0, 0, true},
    };
    for (const Case& c : cases) {
        const CPeerBloomFilter filter(c.nElements, c.dRate, 9, FILTER_UPDATE_ALL);
        EXPECT_EQ(filter.vchFilterBits.size(), c.nBytes) << c.nElements << " " << c.dRate;
        EXPECT_EQ(filter.nHashFunctionCount, c.nHashFuncs) << c.nElements << " " << c.dRate;
        EXPECT_EQ(filter.fFilterFull, c.fFull) << c.nElements << " " << c.dRate;
        // The sizing constructor leaves this flag false before anything is inserted.
        // UpdateFullEmpty, in contrast, sets it for a filter with no bit set.
        EXPECT_FALSE(filter.fFilterEmpty);
        EXPECT_EQ(filter.nFilterTweak, 9u);
        EXPECT_EQ(filter.nFilterFlags, FILTER_UPDATE_ALL);
    }
}

TEST(BloomFilter, LimitsOfAReceivedFilter) {
    struct Case {
        size_t nBytes;
        uint32_t nHashFuncs;
        bool fWithin;
    };
    // Both maxima are inclusive and there is no minimum. The last case needs an unsigned
    // comparison: read as a signed number, 0xFFFFFFFF would be -1 and pass.
    const Case cases[] = {
        {36000, 50, true}, {36001, 50, false}, {36000, 51, false}, {0, 0, true}, {1, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReceivedFilter(c.nBytes, c.nHashFuncs, 0, 0).IsWithinLimits(), c.fWithin)
            << c.nBytes << " " << c.nHashFuncs;
}

TEST(BloomFilter, WireForm) {
    CPeerBloomFilter filter = ReceivedFilter(3, 5, 0x01020304, FILTER_UPDATE_PUBKEY_ONLY);
    // Replacing the bytes leaves the flags outdated, which does not matter here because they are
    // not written.
    filter.vchFilterBits = {0x10, 0x00, 0x80};
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << filter;
    // The explicit length of 13 is needed because the data contains zero bytes, and a plain
    // literal would end at the first one. Integers go out lowest byte first, so the tweak
    // 0x01020304 becomes 04 03 02 01.
    const std::string strExpected("\x03\x10\x00\x80"
                                  "\x05\x00\x00\x00"
                                  "\x04\x03\x02\x01"
                                  "\x02",
                                  13);
    EXPECT_EQ(ss.GetUnreadString(), strExpected);

    // Reading computes the flags the wire form does not carry.
    struct Case {
        std::vector<unsigned char> vchBits;
        bool fFull;
        bool fEmpty;
    };
    // The row without bytes sets both flags, as no byte contradicts either: none differs from 0xff
    // and none differs from zero.
    const Case cases[] = {
        {{0x10, 0x00, 0x80}, false, false},
        {{0xff, 0xff}, true, false},
        {{0x00, 0x00}, false, true},
        {{}, true, true},
    };
    for (const Case& c : cases) {
        CPeerBloomFilter sent = ReceivedFilter(0, 3, 1, 0);
        sent.vchFilterBits = c.vchBits;
        CDataStream ssSent(SERIALIZE_NETWORK, STREAM_VERSION);
        ssSent << sent;
        // The target starts with other contents, a larger size and another function count, so a
        // field that reading failed to overwrite would show up.
        CPeerBloomFilter read(100, 0.01, 0, 0);
        ssSent >> read;
        EXPECT_TRUE(ssSent.empty());
        EXPECT_EQ(read.vchFilterBits, c.vchBits);
        EXPECT_EQ(read.nHashFunctionCount, 3u);
        EXPECT_EQ(read.fFilterFull, c.fFull);
        EXPECT_EQ(read.fFilterEmpty, c.fEmpty);
    }

    // A payload cut short is a stream failure, not a half-read filter in use.
    CDataStream ssShort(strExpected.begin(), strExpected.end() - 2, SERIALIZE_NETWORK, STREAM_VERSION);
    CPeerBloomFilter read;
    EXPECT_THROW(ssShort >> read, std::ios_base::failure);
}

TEST(BloomFilter, FullEmptyAndBytelessFilters) {
    const CKey key = NewKey();
    CTransaction tx;
    tx.vout.push_back(CTxOut(5, PayToKeyHash(key.GetPubKey().GetID())));
    const uint256 hash = tx.GetHash();

    // All 0xff: matches everything; nothing is hashed, so even an absurd
    // hash-function count costs nothing.
    CPeerBloomFilter full = ReceivedFilter(4, 0xFFFFFFFF, 0, FILTER_UPDATE_ALL, 0xff);
    EXPECT_TRUE(full.fFilterFull);
    EXPECT_TRUE(full.MatchAndUpdate(tx, hash));
    EXPECT_TRUE(full.Contains(Bytes("anything")));

    // The same huge function count with all bits zero: the empty flag has to answer before the
    // hashing loop starts, or this test would run for a very long time.
    CPeerBloomFilter empty = ReceivedFilter(4, 0xFFFFFFFF, 0, FILTER_UPDATE_ALL);
    EXPECT_TRUE(empty.fFilterEmpty);
    EXPECT_FALSE(empty.MatchAndUpdate(tx, hash));
    EXPECT_FALSE(empty.Contains(Bytes("anything")));

    // No bytes: both flags, full wins; inserting changes nothing.
    CPeerBloomFilter byteless = ReceivedFilter(0, 10, 0, FILTER_UPDATE_ALL);
    EXPECT_TRUE(byteless.fFilterFull && byteless.fFilterEmpty);
    byteless.Insert(Bytes("x"));
    EXPECT_TRUE(byteless.vchFilterBits.empty());
    EXPECT_TRUE(byteless.MatchAndUpdate(tx, hash));

    // A byteless filter whose flags were never computed must not hash into
    // zero bits either.
    CPeerBloomFilter raw;
    // With the full flag cleared, only a check on the byte count can prevent a bit position from
    // being taken modulo zero.
    raw.fFilterFull = false;
    raw.nHashFunctionCount = 3;
    raw.Insert(Bytes("x"));
    EXPECT_TRUE(raw.Contains(Bytes("y")));
    EXPECT_TRUE(raw.MatchAndUpdate(tx, hash));

    // The default filter matches everything.
    CPeerBloomFilter dflt;
    EXPECT_TRUE(dflt.fFilterFull);
    EXPECT_TRUE(dflt.MatchAndUpdate(tx, hash));

    // No hash functions but some bits set: every element is contained.
    CPeerBloomFilter nofuncs = ReceivedFilter(2, 0, 0, 0, 0x01);
    EXPECT_TRUE(nofuncs.Contains(Bytes("whatever")));
}

TEST(BloomFilter, MatchesTheTransactionId) {
    CTransaction tx = Spending(DoubleSha256(std::string("prev")), 0);
    CPeerBloomFilter filter(10, 0.000001, 0, FILTER_UPDATE_NONE);
    // The miss comes first to show that neither the outpoint nor the output matches by chance. The
    // later hit must then come from the inserted id.
    EXPECT_FALSE(filter.MatchAndUpdate(tx, tx.GetHash()));
    filter.InsertHash(tx.GetHash());
    EXPECT_TRUE(filter.MatchAndUpdate(tx, tx.GetHash()));
}

TEST(BloomFilter, UpdateModesOnAMatchedOutput) {
    const CKey keyHash = NewKey();
    const CKey keyPub = NewKey();
    const CKeyID id = keyHash.GetPubKey().GetID();
    const CPubKey pub = keyPub.GetPubKey();

    // Output 0 pays elsewhere, output 1 to the watched key hash, output 2 to
    // the watched public key.
    CTransaction tx;
    tx.vin.push_back(CTxIn(DoubleSha256(std::string("funding")), 0));
    tx.vout.push_back(CTxOut(1, PayToKeyHash(NewKey().GetPubKey().GetID())));
    tx.vout.push_back(CTxOut(2, PayToKeyHash(id)));
    tx.vout.push_back(CTxOut(3, PayToPubKey(pub)));
    const uint256 hash = tx.GetHash();

    struct Case {
        uint8_t nFlags;
        bool fWatchKeyHash;
        bool fWatchPubKey;
        bool fSpend0, fSpend1, fSpend2; // which spends match afterwards
    };
    // With FILTER_UPDATE_PUBKEY_ONLY a watched key hash still matches the transaction, but output
    // 1 is not a public key script, so its outpoint is not added and the spend misses. Output 0
    // matches nothing in any row, so its spend must fail even under FILTER_UPDATE_ALL.
    const Case cases[] = {
        {FILTER_UPDATE_NONE, true, true, false, false, false},
        {FILTER_UPDATE_ALL, true, false, false, true, false},
        {FILTER_UPDATE_ALL, true, true, false, true, true}, // every matched output, not only the first
        {FILTER_UPDATE_PUBKEY_ONLY, true, false, false, false, false},
        {FILTER_UPDATE_PUBKEY_ONLY, false, true, false, false, true},
        {FILTER_UPDATE_MASK, true, true, false, false, false},       // mode 3 acts as none
        {FILTER_UPDATE_ALL | 0x04, true, false, false, true, false}, // only the low 2 bits count
    };
    for (const Case& c : cases) {
        // Matching can add outpoints, so each case needs its own filter; a shared one would carry
        // entries over from the previous mode.
        CPeerBloomFilter filter(10, 0.000001, 77, c.nFlags);
        if (c.fWatchKeyHash) filter.Insert(KeyIdBytes(id));
        if (c.fWatchPubKey) filter.Insert(pub.Raw());
        // This call must come before the spends. It is the step that adds the outpoints they are
        // tested against.
        EXPECT_TRUE(filter.MatchAndUpdate(tx, hash)) << int(c.nFlags);
        const bool vExpected[] = {c.fSpend0, c.fSpend1, c.fSpend2};
        for (uint32_t n = 0; n < 3; n++) {
            // The spend contains neither the key hash nor the public key, so a match can come only
            // from an outpoint added above.
            const CTransaction spend = Spending(hash, n, 10 + n);
            EXPECT_EQ(filter.MatchAndUpdate(spend, spend.GetHash()), vExpected[n])
                << "flags " << int(c.nFlags) << " output " << n;
        }
    }
}

TEST(BloomFilter, MatchesPushesOfOutputAndSignatureScripts) {
    const std::vector<unsigned char> vchWatched = Bytes("watched element of some length");
    // 300 does not fit the one-byte length of OP_PUSHDATA1, so the two-byte form is used.
    const std::vector<unsigned char> vchLong(300, 0x5a); // needs OP_PUSHDATA2

    struct Case {
        const char* pszName;
        CScript scriptPubKey;
        CScript scriptSig;
        bool fMatch;
    };
    CScript cutShort;
    cutShort << OP_RETURN;
    cutShort.push_back(OP_PUSHDATA1);
    cutShort.push_back(40); // announces 40 bytes, holds 31
    cutShort.insert(cutShort.end(), vchWatched.begin(), vchWatched.end());
    CScript pushdata4;
    pushdata4.push_back(OP_PUSHDATA4);
    // The length is written lowest byte first. A length under 256 is therefore that byte followed
    // by three zero bytes.
    for (uint32_t n = static_cast<uint32_t>(vchWatched.size()), i = 0; i < 4; i++)
        pushdata4.push_back(static_cast<unsigned char>(n >> (8 * i)));
    pushdata4.insert(pushdata4.end(), vchWatched.begin(), vchWatched.end());
    CScript afterCut = cutShort;
    afterCut << vchWatched; // unreachable behind the broken push
    // Raw bytes that merely contain the element are not a push of it.
    CScript embedded(vchWatched.data(), vchWatched.data() + vchWatched.size());

    const Case cases[] = {
        {"output push", CScript() << OP_RETURN << vchWatched, CScript(), true},
        {"output OP_PUSHDATA2", CScript() << vchLong << OP_DROP, CScript(), true},
        {"output OP_PUSHDATA4", pushdata4, CScript(), true},
        {"signature script push", CScript() << OP_RETURN, CScript() << valtype(72, 1) << vchWatched, true},
        {"output cut short", cutShort, CScript(), false},
        {"push behind a cut", afterCut, CScript(), false},
        {"embedded bytes", embedded, CScript(), false},
        {"unrelated", CScript() << OP_RETURN << Bytes("other"), CScript() << Bytes("other"), false},
    };
    for (const Case& c : cases) {
        CPeerBloomFilter filter(10, 0.000001, 3, FILTER_UPDATE_NONE);
        // Both elements are inserted in every case. The expected result thus depends on the
        // scripts alone, not on what the filter holds.
        filter.Insert(vchWatched);
        filter.Insert(vchLong);
        CTransaction tx;
        tx.vin.push_back(CTxIn(DoubleSha256(std::string("in")), 1, c.scriptSig));
        tx.vout.push_back(CTxOut(1, c.scriptPubKey));
        EXPECT_EQ(filter.MatchAndUpdate(tx, tx.GetHash()), c.fMatch) << c.pszName;
    }
}

TEST(BloomFilter, EmptyPushesNeverMatch) {
    CPeerBloomFilter filter(10, 0.000001, 0, FILTER_UPDATE_ALL);
    filter.Insert(std::vector<unsigned char>());
    // This confirms that the filter does contain the empty element. The miss below then shows that
    // MatchAndUpdate skips empty pushes, rather than that the lookup failed.
    ASSERT_TRUE(filter.Contains(std::vector<unsigned char>()));
    CTransaction tx;
    // OP_0 pushes an empty element, so the signature script and the output below both offer the
    // inserted value.
    tx.vin.push_back(CTxIn(DoubleSha256(std::string("in")), 0, CScript() << OP_0 << OP_0));
    tx.vout.push_back(CTxOut(1, CScript() << OP_0 << OP_CHECKSIG));
    EXPECT_FALSE(filter.MatchAndUpdate(tx, tx.GetHash()));
}

TEST(BloomFilter, MatchesThroughTheSpentOutpoint) {
    const uint256 hashPrev = DoubleSha256(std::string("earlier"));
    CPeerBloomFilter filter(10, 0.000001, 0, FILTER_UPDATE_NONE);
    // The outpoint is inserted directly, so this match does not depend on an update mode or on
    // seeing the earlier transaction first.
    filter.InsertOutPoint(COutPoint(hashPrev, 3));
    const CTransaction spend3 = Spending(hashPrev, 3);
    // Same hash, different index: the miss shows that the index is part of what is compared, not
    // just the transaction id.
    const CTransaction spend2 = Spending(hashPrev, 2);
    EXPECT_TRUE(filter.MatchAndUpdate(spend3, spend3.GetHash()));
    EXPECT_FALSE(filter.MatchAndUpdate(spend2, spend2.GetHash()));
}
