/*
 * Checks the transaction rules on small hand-built transactions: validity with its penalty scores,
 * standardness, minimum fees, signature operation counts and spending through a coins view. Much
 * of it is driven by tables whose cases change one thing and compare the verdict, score, reason or
 * fee. Tests that need previous outputs store them under TxId(1) in a cache view, and the inputs
 * then look them up by that id. The fixture pins the best height and both base fees, which are
 * globals, and puts them back afterwards. PadToSize gives a transaction an exact serialized size,
 * so that a limit can be probed one byte to either side.
 */
#include "chain/chainfixture.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "core/hash.h"
#include "core/script/standard.h"
#include "core/settings.h"
#include "core/util/time.h"
#include "core/util/version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// The tests rely on equal n giving equal ids: TxId(1) is both the key under which coins are stored
// and the previous transaction that the inputs name.
uint256 TxId(unsigned int n) {
    return testchain::NumberedHash(n, 0x3c);
}

// The key hash is 20 copies of b, with no real key behind it. That is enough for rules that look
// at the shape of a script, but no signature could satisfy it. The script takes 25 bytes: two
// opcodes, a 21-byte push and two more opcodes.
CScript PayToKeyId(unsigned char b = 0x11) {
    return CScript() << OP_DUP << OP_HASH160 << valtype(20, b) << OP_EQUALVERIFY << OP_CHECKSIG;
}

// Hashes whatever script it is given, so the result can itself be wrapped again. StandardInputs
// does this to get a script hash over a script hash.
CScript PayToScript(const CScript& redeemScript) {
    return GetScriptForDestination(CScriptID(Sha256Ripemd160(redeemScript)));
}

// An m-of-n multisig script over made-up 33-byte keys.
CScript Multisig(int nRequired, int nKeys) {
    CScript script;
    script << static_cast<int64_t>(nRequired);
    for (int i = 0; i < nKeys; i++) {
        // The keys differ from each other in their fill byte, and the leading 0x02 with a length
        // of 33 gives them the form of compressed public keys. They need not be points on the
        // curve, since no test here verifies a signature with them.
        valtype key(33, static_cast<unsigned char>(0x20 + i));
        key[0] = 0x02;
        script << key;
    }
    script << static_cast<int64_t>(nKeys) << OP_CHECKMULTISIG;
    return script;
}

// One input with a standard-looking unlocking script, one pay-to-key-id
// output of one coin: valid and standard.
CTransaction PlainTransaction() {
    CTransaction tx;
    tx.nTime = 1500000000;
    // The two pushes have the lengths of a signature and a compressed key, 1 + 72 + 1 + 33 = 107
    // script bytes. With the 25-byte output script the whole transaction takes 196 bytes including
    // its time field. The sequence number stays at its default, which counts as final.
    tx.vin.emplace_back(TxId(1), 0, CScript() << valtype(72, 0x30) << valtype(33, 0x02));
    tx.vout.emplace_back(COIN, PayToKeyId());
    return tx;
}

// Grows input 0's unlocking script (raw bytes) until the transaction's
// serialization of this type and version is exactly nTarget bytes.
void PadToSize(CTransaction& tx, size_t nTarget, int nType, int nVersion) {
    // One step is not enough, because the length prefix of the script grows with it. Going from
    // 196 to 1000 bytes first adds 804, which widens the prefix from 1 to 3 bytes and gives 1002;
    // the second step takes 2 off. The bound of 8 ends the loop for sizes that fall in a prefix
    // jump: a plain transaction can have 341 or 344 bytes, but not 342 or 343, and then the
    // assertion below fails.
    for (int i = 0; i < 8 && tx.SerializedSize(nType, nVersion) != nTarget; i++) {
        // Both sizes are made signed before subtracting, since an overshoot needs a negative
        // difference.
        const long nDiff = static_cast<long>(nTarget) - static_cast<long>(tx.SerializedSize(nType, nVersion));
        tx.vin[0].scriptSig.resize(static_cast<size_t>(static_cast<long>(tx.vin[0].scriptSig.size()) + nDiff),
                                   0x51);
    }
    ASSERT_EQ(tx.SerializedSize(nType, nVersion), nTarget);
}

// Restores the global settings a test changes.
class TxCheckTest : public ::testing::Test {
protected:
    // The old values must be read before they are overwritten. A height of 100 is what the lock
    // height cases count from, and the fee tests express their results as multiples of the base
    // fee.
    void SetUp() override {
        nSavedBestHeight = nBestHeight;
        nSavedTxFee = nBaseTxFee;
        nSavedRelayFee = nBaseRelayFee;
        nBestHeight = 100;
        nBaseTxFee = 100000;
        nBaseRelayFee = 100000;
    }
    void TearDown() override {
        nBestHeight = nSavedBestHeight;
        nBaseTxFee = nSavedTxFee;
        nBaseRelayFee = nSavedRelayFee;
    }

private:
    int32_t nSavedBestHeight = 0;
    int64_t nSavedTxFee = 0;
    int64_t nSavedRelayFee = 0;
};

} // namespace

// Scores add up over rejections, 10 + 100 = 110, while the corruption flag follows the latest one.
// Reject returns false, so that a check can return its result directly.
TEST(ValidationResultTests, ScoresAccumulateAndErrorModeSticks) {
    CValidationResult state;
    EXPECT_TRUE(state.IsValid());
    EXPECT_FALSE(state.Reject(10, "first", true));
    EXPECT_FALSE(state.Reject(100, "second"));
    int nScore = 0;
    ASSERT_TRUE(state.IsInvalid(nScore));
    EXPECT_EQ(nScore, 110);
    EXPECT_FALSE(state.CorruptionPossible()) << "a later rejection clears the corruption flag";
    // Invalid marks the state without adding to the score, which stays at 110.
    EXPECT_FALSE(state.Invalid("third"));
    EXPECT_EQ(state.GetScore(), 110);

    CValidationResult fatal;
    fatal.Fatal("disk on fire");
    // Clears any shutdown request left behind by Fatal, so that it can't reach the tests that run
    // later in the same process.
    ClearShutdownRequest();
    EXPECT_TRUE(fatal.IsError());
    fatal.Reject(100, "after the error");
    EXPECT_TRUE(fatal.IsError()) << "a rejection never leaves the error mode";
    EXPECT_EQ(fatal.GetScore(), 0);
}

// Each case changes a fresh valid transaction in one respect, so a failure points at one rule.
// Where a rule has a limit, the table holds the last accepted value and the first refused one,
// such as 100 and 101 bytes for a coinbase script.
TEST_F(TxCheckTest, CheckTransactionRules) {
    struct Case {
        const char* pszName;
        std::function<void(CTransaction&)> mutate;
        int nScore; // -1: valid
    };
    // Returns a mutation that turns the transaction into a coinbase by clearing the previous
    // output of its single input. The script is emptied first, so that it consists of nothing but
    // nScriptSize bytes of 0x01. The size is captured by value, because the returned function
    // outlives this call.
    const auto coinbase = [](size_t nScriptSize) {
        return [nScriptSize](CTransaction& tx) {
            tx.vin[0].prevout.Clear();
            tx.vin[0].scriptSig = CScript();
            tx.vin[0].scriptSig.resize(nScriptSize, 0x01);
        };
    };
    const std::vector<Case> cases = {
        {"plain", [](CTransaction&) {}, -1},
        {"no inputs", [](CTransaction& tx) { tx.vin.clear(); }, 10},
        {"no outputs", [](CTransaction& tx) { tx.vout.clear(); }, 10},
        {"negative value", [](CTransaction& tx) { tx.vout[0].nValue = -1; }, 100},
        {"value at the limit", [](CTransaction& tx) { tx.vout[0].nValue = MAX_COIN_AMOUNT; }, -1},
        {"value above the limit", [](CTransaction& tx) { tx.vout[0].nValue = MAX_COIN_AMOUNT + 1; }, 100},
        {"total above the limit",
         [](CTransaction& tx) {
             // Either output is within the limit by itself; the sum exceeds it by one, so this
             // case reaches the check on the running total.
             tx.vout[0].nValue = MAX_COIN_AMOUNT;
             tx.vout.emplace_back(1, PayToKeyId());
         },
         100},
        {"blank output in a user transaction", [](CTransaction& tx) { tx.vout[0] = CTxOut(0, CScript()); },
         100},
        {"zero value with a script", [](CTransaction& tx) { tx.vout[0].nValue = 0; }, -1},
        {"blank output in a coinbase",
         [&](CTransaction& tx) {
             // A blank output is refused in a user transaction but accepted here, so the
             // transaction has to become a coinbase for this case to pass. The 10-byte script lies
             // within the allowed 2 to 100.
             coinbase(10)(tx);
             tx.vout[0] = CTxOut(0, CScript());
         },
         -1},
        {"blank first output of a coinstake",
         [](CTransaction& tx) { tx.vout.insert(tx.vout.begin(), CTxOut(0, CScript())); }, -1},
        {"duplicate inputs", [](CTransaction& tx) { tx.vin.push_back(tx.vin[0]); }, 100},
        {"coinbase script of 1 byte", coinbase(1), 100},
        {"coinbase script of 2 bytes", coinbase(2), -1},
        {"coinbase script of 100 bytes", coinbase(100), -1},
        {"coinbase script of 101 bytes", coinbase(101), 100},
        {"unset prevout after a set one", [](CTransaction& tx) { tx.vin.emplace_back(); }, 10},
        {"exactly 1000000 bytes",
         [](CTransaction& tx) { PadToSize(tx, 1000000, SERIALIZE_NETWORK, CLIENT_VERSION); }, -1},
        {"1000001 bytes", [](CTransaction& tx) { PadToSize(tx, 1000001, SERIALIZE_NETWORK, CLIENT_VERSION); },
         100},
    };
    for (const Case& c : cases) {
        CTransaction tx = PlainTransaction();
        c.mutate(tx);
        CValidationResult state;
        const bool fValid = CheckTransaction(tx, state);
        EXPECT_EQ(fValid, c.nScore < 0) << c.pszName;
        if (c.nScore >= 0) {
            // Starts at a value that no failing case expects, so a score that was not written
            // would show up in the comparison.
            int nScore = -1;
            EXPECT_TRUE(state.IsInvalid(nScore)) << c.pszName;
            EXPECT_EQ(nScore, c.nScore) << c.pszName;
        } else {
            EXPECT_TRUE(state.IsValid()) << c.pszName;
        }
    }
}

TEST_F(TxCheckTest, StandardnessReasons) {
    // Standard size boundary: 100000 bytes measured without the time field.
    const auto sizedTo = [](size_t nTarget) {
        // The target is captured by value, since the returned function is stored in the table and
        // runs after sizedTo has returned.
        return [nTarget](CTransaction& tx) {
            // Inputs with minimal 150-byte pushes (193 bytes each) carry the
            // bulk; a last input with a 256- to 497-byte push (302 to 543
            // bytes) fine-tunes the size, keeping every script standard.
            const auto size = [&] { return static_cast<long>(tx.SerializedSize(SERIALIZE_NETWORK, 2)); };
            // Numbering starts at 2 because input 0 already spends TxId(1), so no two inputs are
            // duplicates.
            for (uint32_t n = 2;; n++) {
                tx.vin.emplace_back(TxId(n), 0, CScript() << valtype(256, 0x42));
                const long nGap = static_cast<long>(nTarget) - size();
                // Can't fail after a further round: a round goes on only with a gap above 241, and
                // the next one uses up 193 bytes more, plus at most a few for a wider input count.
                ASSERT_GE(nGap, 0);
                // The last input can absorb at most 241 bytes: a push of 256 + 241 = 497 bytes
                // makes a 500-byte script, the largest that is still standard. Growing within this
                // range leaves the widths of the push opcode and the script length unchanged, so
                // each added byte adds exactly one to the size.
                if (nGap <= 241) {
                    tx.vin.back().scriptSig = CScript() << valtype(256 + static_cast<size_t>(nGap), 0x42);
                    ASSERT_EQ(size(), static_cast<long>(nTarget));
                    return;
                }
                // The gap is too large for one input, so this one shrinks from 302 to 193 bytes
                // and the next round appends a new candidate.
                tx.vin.back().scriptSig = CScript() << valtype(150, 0x42);
            }
        };
    };
    struct Case {
        const char* pszName;
        std::function<void(CTransaction&)> mutate;
        const char* pszReason; // null: standard
    };
    // Read once, so that the cases share one reference time. The margin of 3600 seconds on either
    // side keeps them valid while the clock moves on during the test.
    const uint32_t nNow = static_cast<uint32_t>(GetNetworkAdjustedTime());
    const std::vector<Case> cases = {
        {"plain", [](CTransaction&) {}, nullptr},
        {"version 1", [](CTransaction& tx) { tx.SetVersion(1); }, nullptr},
        {"version 3", [](CTransaction& tx) { tx.nVersion = 3; }, "version"},
        {"version first",
         [](CTransaction& tx) {
             // Breaks two rules at once. The expected reason shows that the version is examined
             // before the outputs.
             tx.nVersion = 3;
             tx.vout[0].scriptPubKey = CScript() << OP_1;
         },
         "version"},
        {"lock height reached",
         [](CTransaction& tx) {
             tx.nLockTime = 99;
             tx.vin[0].nSequence = 0;
         },
         nullptr},
        {"lock height equal to the best height",
         [](CTransaction& tx) {
             // A lock height has to be below the best height: with the fixture's 100, a lock at 99
             // is final and one at 100 is not. The sequence is set to 0 because a lock is ignored
             // when every input is final.
             tx.nLockTime = 100;
             tx.vin[0].nSequence = 0;
         },
         "not-final"},
        {"lock height ahead but every sequence final", [](CTransaction& tx) { tx.nLockTime = 100; }, nullptr},
        {"lock time ahead",
         [&](CTransaction& tx) {
             tx.nLockTime = nNow + 3600;
             tx.vin[0].nSequence = 0;
         },
         "not-final"},
        {"lock time passed",
         [&](CTransaction& tx) {
             tx.nLockTime = nNow - 3600;
             tx.vin[0].nSequence = 0;
         },
         nullptr},
        {"99999 bytes without time", sizedTo(99999), nullptr},
        {"100000 bytes without time", sizedTo(100000), "tx-size"},
        {"scriptsig of 500 bytes",
         [](CTransaction& tx) { tx.vin[0].scriptSig = CScript() << valtype(497, 1); }, nullptr},
        {"scriptsig of 501 bytes",
         [](CTransaction& tx) { tx.vin[0].scriptSig = CScript() << valtype(498, 1); }, "scriptsig-size"},
        {"scriptsig with an operation", [](CTransaction& tx) { tx.vin[0].scriptSig << OP_DUP; },
         "scriptsig-not-pushonly"},
        {"scriptsig cut short", [](CTransaction& tx) { tx.vin[0].scriptSig.push_back(0x05); },
         "scriptsig-not-pushonly"},
        {"scriptsig with OP_16", [](CTransaction& tx) { tx.vin[0].scriptSig << OP_16; }, nullptr},
        {"non-minimal push",
         [](CTransaction& tx) {
             // Two bytes could be pushed with a plain length opcode, so the longer OP_PUSHDATA1
             // form breaks the rule of the shortest encoding although the script is still
             // push-only.
             const unsigned char push[] = {OP_PUSHDATA1, 2, 0xaa, 0xbb};
             tx.vin[0].scriptSig = CScript(push, push + sizeof(push));
         },
         "non-canonical-push"},
        {"nonstandard output", [](CTransaction& tx) { tx.vout.emplace_back(COIN, CScript() << OP_1); },
         "scriptpubkey"},
        {"1-of-3 multisig output", [](CTransaction& tx) { tx.vout[0].scriptPubKey = Multisig(1, 3); },
         nullptr},
        {"1-of-4 multisig output", [](CTransaction& tx) { tx.vout[0].scriptPubKey = Multisig(1, 4); },
         "scriptpubkey"},
        {"dust output", [](CTransaction& tx) { tx.vout[0].nValue = 1; }, nullptr},
    };
    for (const Case& c : cases) {
        CTransaction tx = PlainTransaction();
        c.mutate(tx);
        std::string strReason;
        const bool fStandard = IsStandardTransaction(tx, strReason);
        EXPECT_EQ(fStandard, c.pszReason == nullptr) << c.pszName << ": " << strReason;
        // The reason is compared for refused transactions alone; the table says nothing about its
        // content for standard ones.
        if (c.pszReason != nullptr) {
            EXPECT_EQ(strReason, c.pszReason) << c.pszName;
        }
    }

    // The time field does not count: the 99999-byte case is larger with it.
    CTransaction tx = PlainTransaction();
    sizedTo(99999)(tx);
    EXPECT_EQ(tx.SerializedSize(SERIALIZE_NETWORK, 2), 99999u);
    // With its time field this transaction is above the 100000-byte bound, so the table case
    // passes because the size is measured in the form without it.
    EXPECT_EQ(tx.SerializedSize(SERIALIZE_NETWORK, CLIENT_VERSION), 100003u);
}

// An input is standard when its unlocking script leaves exactly the number of values that the
// spent output's type needs. For a script hash the redeem script is taken off first and the rest
// is held against the type of that script: 1-of-2 multisig needs a placeholder and one signature,
// so one more value fails.
TEST_F(TxCheckTest, StandardInputs) {
    CCoinsView base;
    CCoinsViewCache view(base);
    const CScript redeemMultisig = Multisig(1, 2);
    // The script hash output becomes a redeem script itself, to show that a second level of
    // wrapping is not standard.
    const CScript redeemScriptHash = PayToScript(redeemMultisig);
    CCoins coins;
    coins.nVersion = 2;
    // The order of these outputs matters, since nOut in the cases below is an index into them.
    coins.vout.emplace_back(COIN, PayToKeyId());
    coins.vout.emplace_back(COIN, PayToScript(redeemMultisig));
    coins.vout.emplace_back(COIN, PayToScript(redeemScriptHash));
    coins.vout.emplace_back(COIN, CScript() << OP_1);
    coins.vout.emplace_back(COIN, PayToScript(CScript() << OP_1));
    view.SetCoins(TxId(1), coins);

    const valtype sig(71, 0x30), key(33, 0x02);
    const auto redeemPush = [](const CScript& s) { return valtype(s.begin(), s.end()); };
    struct Case {
        const char* pszName;
        uint32_t nOut;
        CScript scriptSig;
        bool fStandard;
    };
    const std::vector<Case> cases = {
        {"key id, signature and key", 0, CScript() << sig << key, true},
        {"key id, one value", 0, CScript() << sig, false},
        {"key id, three values", 0, CScript() << sig << sig << key, false},
        {"script hash over 1-of-2", 1, CScript() << OP_0 << sig << redeemPush(redeemMultisig), true},
        {"script hash over 1-of-2, extra value", 1,
         CScript() << OP_0 << sig << sig << redeemPush(redeemMultisig), false},
        {"script hash over script hash", 2, CScript() << sig << redeemPush(redeemScriptHash), false},
        {"script hash without a redeem script", 1, CScript(), false},
        {"nonstandard output", 3, CScript(), false},
        {"script hash over a nonstandard script", 4, CScript() << redeemPush(CScript() << OP_1), false},
    };
    for (const Case& c : cases) {
        CTransaction tx = PlainTransaction();
        tx.vin[0] = CTxIn(TxId(1), c.nOut, c.scriptSig);
        EXPECT_EQ(HasStandardInputs(tx, view), c.fStandard) << c.pszName;
    }

    CTransaction coinbase = PlainTransaction();
    // A default input has no previous output, which makes this a coinbase. It has nothing to look
    // up in the view and passes.
    coinbase.vin[0] = CTxIn();
    EXPECT_TRUE(HasStandardInputs(coinbase, view));
}

// The fee is one base for each started 1000 bytes, counted as 1 + size / 1000, so 999 bytes cost
// one base and 1000 cost two. Each output under one coin adds another base, even where the size
// part is free.
TEST_F(TxCheckTest, MinimumFee) {
    nBaseRelayFee = 7; // to tell the two bases apart
    const int64_t B = nBaseTxFee;
    struct Case {
        const char* pszName;
        size_t nSize;
        int nBlockSize;
        bool fAllowFree;
        int nMode;
        int nSmallOutputs;
        int64_t nExpected;
    };
    // For block mode the block size and the transaction size are added and held against 250000.
    // From half of that on, the fee is multiplied by 250000 / (250000 - sum): 124000 + 1000 leaves
    // 125000 and doubles it, 248999 + 1000 leaves 1 and multiplies it by 250000. At 250000 nothing
    // is left to divide by and the result is the maximum amount. A block size of 1 skips the
    // surcharge.
    const std::vector<Case> cases = {
        {"999 bytes", 999, 1, false, FEE_MODE_SEND, 0, B},
        {"1000 bytes", 1000, 1, false, FEE_MODE_SEND, 0, 2 * B},
        {"relay mode uses the relay base", 1000, 1, false, FEE_MODE_RELAY, 0, 2 * 7},
        {"send, free, 4999 bytes", 4999, 1, true, FEE_MODE_SEND, 0, 0},
        {"send, free, 4999 bytes, two small outputs", 4999, 1, true, FEE_MODE_SEND, 2, 2 * B},
        {"send, free, 5000 bytes", 5000, 1, true, FEE_MODE_SEND, 0, 6 * B},
        {"send, free, 5000 bytes, one small output", 5000, 1, true, FEE_MODE_SEND, 1, 7 * B},
        {"relay, free, 15999 bytes", 15999, 1, true, FEE_MODE_RELAY, 0, 0},
        {"relay, free, 16000 bytes", 16000, 1, true, FEE_MODE_RELAY, 0, 17 * 7},
        {"block, free, 15999 bytes", 15999, 1, true, FEE_MODE_BLOCK, 0, 0},
        {"block size 1: no surcharge", 200000, 1, false, FEE_MODE_BLOCK, 0, 201 * B},
        {"block just under the surcharge", 123999, 1000, false, FEE_MODE_BLOCK, 0, 124 * B},
        {"block at the surcharge", 124000, 1000, false, FEE_MODE_BLOCK, 0, 125 * B * 2},
        {"block one byte short of full", 248999, 1000, false, FEE_MODE_BLOCK, 0, 249 * B * 250000},
        {"block full", 249000, 1000, false, FEE_MODE_BLOCK, 0, MAX_COIN_AMOUNT},
        {"surcharge over the small-output fee", 124000, 1000, false, FEE_MODE_BLOCK, 1, 126 * B * 2},
    };
    for (const Case& c : cases) {
        CTransaction tx = PlainTransaction();
        tx.vout[0].nValue = 2 * COIN;
        for (int i = 0; i < c.nSmallOutputs; i++)
            tx.vout.emplace_back(i == 0 ? -5 : COIN - 1, PayToKeyId()); // negative counts as small
        // Padding comes last, so that the bytes of the added outputs are part of nSize.
        PadToSize(tx, c.nSize, SERIALIZE_NETWORK, CLIENT_VERSION);
        EXPECT_EQ(ComputeMinFee(tx, c.nBlockSize, c.fAllowFree, c.nMode), c.nExpected) << c.pszName;
    }
}

// However large the base, the result is capped at MAX_COIN_AMOUNT. The third call allows a free
// transaction, so the one small output is all that is charged, and a single base already reaches
// the cap.
TEST_F(TxCheckTest, MinimumFeeWithHugeBaseStaysInRange) {
    CTransaction tx = PlainTransaction();
    tx.vout.emplace_back(1, PayToKeyId());
    PadToSize(tx, 3000, SERIALIZE_NETWORK, CLIENT_VERSION);
    for (const int64_t nBase :
         {MAX_COIN_AMOUNT, std::numeric_limits<int64_t>::max() / 2, std::numeric_limits<int64_t>::max()}) {
        nBaseTxFee = nBase;
        EXPECT_EQ(ComputeMinFee(tx, 1, false, FEE_MODE_SEND), MAX_COIN_AMOUNT) << nBase;
        EXPECT_EQ(ComputeMinFee(tx, 200000, false, FEE_MODE_BLOCK), MAX_COIN_AMOUNT) << nBase;
        EXPECT_EQ(ComputeMinFee(tx, 1, true, FEE_MODE_SEND), MAX_COIN_AMOUNT)
            << "the small output: " << nBase;
    }
    // In range until the surcharge multiplies it by 250000.
    nBaseTxFee = MAX_COIN_AMOUNT / 5;
    // 3000 bytes give 1 + 3 = 4 bases and the small output a fifth, so a fifth of the maximum per
    // base just fits.
    EXPECT_EQ(ComputeMinFee(tx, 1, false, FEE_MODE_SEND), 5 * nBaseTxFee);
    EXPECT_EQ(ComputeMinFee(tx, 250000 - 1 - 3000, false, FEE_MODE_BLOCK), MAX_COIN_AMOUNT);

    // Free and no small output: nothing to pay, however large the base.
    tx.vout.pop_back();
    // Without the small output the 2966 bytes left are under the 5000-byte free limit, so no base
    // is charged at all.
    nBaseTxFee = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(ComputeMinFee(tx, 1, true, FEE_MODE_SEND), 0);
}

// The cases sit around two bounds, the largest amount and the largest int64_t, where a product
// taken before the range check would overflow and could come out small or negative.
TEST_F(TxCheckTest, MinimumFeeRangeCheckedBeforeMultiplying) {
    // 3000 bytes and one output under a coin: five bases before any block
    // surcharge.
    CTransaction tx = PlainTransaction();
    tx.vout.emplace_back(1, PayToKeyId());
    PadToSize(tx, 3000, SERIALIZE_NETWORK, CLIENT_VERSION);
    constexpr int64_t nMax64 = std::numeric_limits<int64_t>::max();
    // Chosen so that five bases doubled, ten times this value, end 10 below the maximum. An exact
    // fee can then be told from the cap.
    const int64_t nTenth = MAX_COIN_AMOUNT / 10 - 1;
    struct Case {
        const char* pszName;
        int64_t nBase;
        int nMode;
        int nBlockSize; // B + 3000 bytes decides the surcharge factor
        int64_t nExpected;
    };
    // The block sizes have the 3000 transaction bytes taken off, so the first number is the sum.
    // 125000 gives a factor of 2, 170000 gives 250000 / 80000 = 3 in whole numbers, and 249999
    // gives 250000. In the last case the fee fits an int64_t until that factor is applied.
    const std::vector<Case> cases = {
        {"relay base at the int64 limit", nMax64, FEE_MODE_RELAY, 1000, MAX_COIN_AMOUNT},
        {"surcharge doubling to just under the range", nTenth, FEE_MODE_BLOCK, 125000 - 3000, 2 * 5 * nTenth},
        {"surcharge tripling past the range", nTenth, FEE_MODE_BLOCK, 170000 - 3000, MAX_COIN_AMOUNT},
        {"int64 limit with the largest surcharge", nMax64 / 5, FEE_MODE_BLOCK, 249999 - 3000,
         MAX_COIN_AMOUNT},
        {"product just past int64 only in the surcharge", nMax64 / 250000 / 5 + 1, FEE_MODE_BLOCK,
         249999 - 3000, MAX_COIN_AMOUNT},
    };
    for (const Case& c : cases) {
        // Both bases get the same value, so the mode decides nothing but which path is taken.
        nBaseTxFee = c.nBase;
        nBaseRelayFee = c.nBase;
        EXPECT_EQ(ComputeMinFee(tx, c.nBlockSize, false, c.nMode), c.nExpected) << c.pszName;
    }
    EXPECT_EQ(2 * 5 * nTenth, MAX_COIN_AMOUNT - 10) << "the exact fee, not the cap";
}

TEST_F(TxCheckTest, SignatureOperationCounts) {
    const CScript redeem = Multisig(2, 3);
    CCoinsView base;
    CCoinsViewCache view(base);
    CCoins coins;
    coins.vout.emplace_back(COIN, PayToScript(redeem));
    coins.vout.emplace_back(COIN, PayToKeyId());
    view.SetCoins(TxId(1), coins);

    CTransaction tx;
    tx.vin.emplace_back(TxId(1), 0,
                        CScript() << OP_0 << valtype(71, 0x30) << valtype(redeem.begin(), redeem.end()));
    // This script adds to the legacy count but not to the redeem script count, because the output
    // it spends is not a script hash.
    tx.vin.emplace_back(TxId(1), 1, CScript() << OP_CHECKSIG);
    tx.vout.emplace_back(COIN, PayToKeyId());
    tx.vout.emplace_back(COIN, CScript() << OP_CHECKMULTISIG);
    // Legacy: the pushed redeem script is data; CHECKSIG 1 + 1, CHECKMULTISIG 20.
    EXPECT_EQ(CountLegacySigOps(tx), 22u);
    // Only the script-hash input's redeem script, counted accurately.
    EXPECT_EQ(CountRedeemScriptSigOps(tx, view), 3u);

    CTransaction coinbase;
    coinbase.vin.emplace_back();
    EXPECT_EQ(CountRedeemScriptSigOps(coinbase, view), 0u);
}

// Follows one record from lookup to spending. Its three outputs have different values, so the sum
// and the undo entries show which of them were used.
TEST_F(TxCheckTest, InputsAgainstTheView) {
    CCoinsView base;
    CCoinsViewCache view(base);
    CCoins coins;
    coins.nVersion = 1;
    coins.nHeight = 40;
    coins.nTime = 1400000000;
    coins.fCoinStake = true;
    coins.vout.emplace_back(3 * COIN, PayToKeyId());
    coins.vout.emplace_back(4 * COIN, PayToKeyId());
    coins.vout.emplace_back(5 * COIN, PayToKeyId());
    // Makes output 1 a spent one while outputs 0 and 2 remain, so the record has a gap inside its
    // range.
    coins.vout[1].Clear();
    view.SetCoins(TxId(1), coins);

    CTransaction tx = PlainTransaction();
    tx.vin[0] = CTxIn(TxId(1), 0);
    tx.vin.emplace_back(TxId(1), 2);
    EXPECT_TRUE(HasAllInputs(tx, view));
    EXPECT_EQ(SumInputValues(tx, view), 8 * COIN);

    // Three ways for an output to be missing: already spent, an index past the end of the record,
    // and a transaction that the view doesn't know.
    for (const COutPoint& missing : {COutPoint(TxId(1), 1), COutPoint(TxId(1), 3), COutPoint(TxId(2), 0)}) {
        CTransaction bad = tx;
        bad.vin.emplace_back(missing);
        EXPECT_FALSE(HasAllInputs(bad, view)) << missing.ToDebugString();
    }

    CTxUndoRecord undo;
    CValidationResult state;
    const uint256 txid = tx.GetHash();
    // Inputs are spent in order, with one undo entry each. Spending output 0 still leaves output
    // 2, so the first entry holds just the output; spending output 2 empties the record, and its
    // height and version must go into the second entry to allow it to be rebuilt.
    EXPECT_TRUE(ApplyToCoins(tx, state, view, undo, 77, txid));
    ASSERT_EQ(undo.vprevout.size(), 2u);
    EXPECT_EQ(undo.vprevout[0].txout.nValue, 3 * COIN);
    EXPECT_EQ(undo.vprevout[0].nHeight, 0u) << "outputs remained: no record data";
    EXPECT_EQ(undo.vprevout[1].txout.nValue, 5 * COIN);
    EXPECT_EQ(undo.vprevout[1].nHeight, 40u) << "the last output carries the record";
    EXPECT_EQ(undo.vprevout[1].nVersion, 1);
    EXPECT_FALSE(HasAllInputs(tx, view)) << "spent now";
    const CCoins* pcreated = view.AccessCoins(txid);
    ASSERT_NE(pcreated, nullptr);
    // The same call also adds the outputs of tx itself, recorded at the height passed in.
    EXPECT_EQ(*pcreated, CCoins(tx, 77));

    CTransaction coinbase = PlainTransaction();
    coinbase.vin[0] = CTxIn();
    EXPECT_TRUE(HasAllInputs(coinbase, view));
    EXPECT_EQ(SumInputValues(coinbase, view), 0);
}
