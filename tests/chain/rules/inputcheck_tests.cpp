/*
 * Checks how CheckInputs judges a transaction against a coin view, and how
 * VerifyStakeInputSignature judges a coinstake input. The fixture supplies a view whose tip is at
 * height 1000 and one key; a test stores coins under numbered ids, builds a spend of the same ids
 * and signs it if scripts are to run. Verdicts separate a pass, a rejection without score and a
 * rejection with score 100. Script checks are run both at once and as deferred jobs collected in a
 * vector, where the caller has to run each job to learn its result.
 */
#include "chain/chainfixture.h"
#include "chain/rules/inputcheck.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "core/key.h"
#include "core/keystore.h"
#include "core/script/interpreter.h"
#include "core/script/sighash.h"
#include "core/script/sign.h"
#include "core/script/standard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

uint256 TxId(unsigned int n) {
    // The same number gives the same hash, which is how AddCoins and Spend refer to one coin
    // without passing hashes around.
    return testchain::NumberedHash(n, 0x5e);
}

// The tests compare these flags with pay to script hash alone, so strict encoding is the only
// difference between the two runs.
const unsigned int nPoolFlags = SCRIPT_FLAG_P2SH | SCRIPT_FLAG_STRICT_ENCODING;

// A coin view whose best block is at height 1000 (spends happen at 1001),
// and a key whose pay-to-key-id outputs the tests spend.
class InputCheckTest : public ::testing::Test {
protected:
    static constexpr int32_t nTipHeight = 1000;
    static constexpr uint32_t nCoinTime = 1500000000;

    // Members are initialised in the order of declaration, so base must stay ahead of the view
    // that is built on it.
    CCoinsView base;
    CCoinsViewCache view{base};
    CBlockIndexNode tip;
    CBasicKeyStore keystore;
    CKey key;
    CScript scriptPubKey;

    void SetUp() override {
        tip.nHeight = nTipHeight;
        view.SetBestBlock(&tip);
        // The key is compressed; the byte offset used to tamper with a signature further down
        // depends on its 33-byte public key.
        key.GenerateNew(true);
        keystore.AddKeyPubKey(key, key.GetPubKey());
        scriptPubKey = GetScriptForDestination(key.GetPubKey().GetID());
    }

    // Stores coins with one output of nValue under TxId(n).
    void AddCoins(unsigned int n, int64_t nValue, int32_t nHeight = 1, bool fCoinBase = false,
                  bool fCoinStake = false) {
        CCoins coins;
        coins.nVersion = 2;
        coins.nHeight = nHeight;
        coins.nTime = nCoinTime;
        coins.fCoinBase = fCoinBase;
        coins.fCoinStake = fCoinStake;
        coins.vout.emplace_back(nValue, scriptPubKey);
        // Storing under an id already in use replaces the coins there, which lets the table loops
        // start every case with an unspent output.
        view.SetCoins(TxId(n), coins);
    }

    // Spends output 0 of each TxId(n), paying nValueOut to the key; unsigned.
    CTransaction Spend(const std::vector<unsigned int>& vPrev, int64_t nValueOut) const {
        CTransaction tx;
        // The spend has the same time as the coins, the earliest that is still accepted.
        tx.nTime = nCoinTime;
        // With an empty list the transaction has no inputs, and the caller adds its own.
        for (unsigned int n : vPrev)
            tx.vin.emplace_back(TxId(n), 0);
        tx.vout.emplace_back(nValueOut, scriptPubKey);
        return tx;
    }

    // Call this after the last change to inputs, outputs or time, because the signatures cover
    // them. A failed assertion leaves only this helper, not the calling test.
    void SignAll(CTransaction& tx) const {
        for (unsigned int i = 0; i < tx.vin.size(); i++)
            ASSERT_TRUE(SignTxInput(keystore, scriptPubKey, tx, i));
    }
};

// Passes, or fails with exactly this score (0: invalid without score).
struct Verdict {
    bool fPass;
    int nScore;
};
constexpr Verdict PASS{true, 0};
constexpr Verdict INVALID{false, 0};
constexpr Verdict SCORE100{false, 100};

void ExpectVerdict(bool fResult, const CValidationResult& state, const Verdict& expected,
                   const std::string& strCase) {
    EXPECT_EQ(fResult, expected.fPass) << strCase;
    if (expected.fPass) {
        EXPECT_TRUE(state.IsValid()) << strCase;
        return;
    }
    // Starting at -1 makes a score that was never written show up as a mismatch instead of passing
    // for 0.
    int nScore = -1;
    EXPECT_TRUE(state.IsInvalid(nScore)) << strCase;
    EXPECT_EQ(nScore, expected.nScore) << strCase;
}

} // namespace

TEST_F(InputCheckTest, MaturityOfGeneratedCoins) {
    struct Case {
        const char* pszName;
        bool fCoinBase;
        bool fCoinStake;
        int nDepth; // spend height minus the coin's height
        Verdict expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"coinbase at depth 49", true, false, 49, INVALID},
        {"coinbase at depth 50", true, false, 50, PASS},
        {"coinstake at depth 49", false, true, 49, INVALID},
        {"coinstake at depth 50", false, true, 50, PASS},
        {"coinstake at depth 1", false, true, 1, INVALID},
        {"plain coin at depth 1", false, false, 1, PASS},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The spend happens at height 1001, so depth 49 puts the coin at height 952 and depth 50
        // at 951. Fifty is the first depth that passes for generated coins.
        AddCoins(1, COIN, nTipHeight + 1 - c.nDepth, c.fCoinBase, c.fCoinStake);
        CTransaction tx = Spend({1}, COIN);
        SignAll(tx);
        CValidationResult state;
        // The state is passed by reference and read only inside ExpectVerdict, after CheckInputs
        // has filled it, so the order in which the arguments are evaluated does not matter.
        ExpectVerdict(CheckInputs(tx, state, view, true, nPoolFlags), state, c.expected, c.pszName);
    }

    // A view without a best block spends at height 0.
    CCoinsViewCache empty(base);
    CCoins coins;
    coins.fCoinBase = true;
    coins.nHeight = 0;
    coins.vout.emplace_back(COIN, scriptPubKey);
    empty.SetCoins(TxId(1), coins);
    CValidationResult state;
    ExpectVerdict(CheckInputs(Spend({1}, COIN), state, empty, false, nPoolFlags), state, INVALID,
                  "empty chain");
}

TEST_F(InputCheckTest, TimesAndAmounts) {
    struct Case {
        const char* pszName;
        std::vector<int64_t> vInputs; // values of TxId(1), TxId(2), ...
        int64_t nValueOut;
        int nTimeOffset; // transaction time minus the coins' time
        bool fCoinStake;
        Verdict expected;
    };
    // Values are checked one by one and as a sum: MAX_COIN_AMOUNT and 1 are each in range, but
    // their total is one above it. A coinstake may pay out more than it takes in, yet its inputs
    // obey the same range.
    const std::vector<Case> cases = {
        {"time equal to the input's", {COIN}, COIN, 0, false, PASS},
        {"one second earlier than the input", {COIN}, COIN, -1, false, SCORE100},
        {"fee left over", {3 * COIN, 2 * COIN}, 4 * COIN, 0, false, PASS},
        {"whole money range in", {MAX_COIN_AMOUNT}, 1, 0, false, PASS},
        {"input value above the range", {MAX_COIN_AMOUNT + 1}, 1, 0, false, SCORE100},
        {"negative input value", {COIN, -5}, 1, 0, false, SCORE100},
        {"input total above the range", {MAX_COIN_AMOUNT, 1}, 1, 0, false, SCORE100},
        {"value out above value in", {COIN}, COIN + 1, 0, false, SCORE100},
        {"no fee at all: no minimum here", {1}, 1, 0, false, PASS},
        {"coinstake creating value", {COIN}, 5 * COIN, 0, true, PASS},
        {"coinstake still needs inputs in range", {MAX_COIN_AMOUNT + 1}, 1, 0, true, SCORE100},
    };
    for (const Case& c : cases) {
        std::vector<unsigned int> vPrev;
        for (size_t i = 0; i < c.vInputs.size(); i++) {
            // Ids start at 1, so the second value of a case is stored under TxId(2) and spent by
            // the second input.
            AddCoins(static_cast<unsigned int>(i + 1), c.vInputs[i]);
            vPrev.push_back(static_cast<unsigned int>(i + 1));
        }
        CTransaction tx = Spend(vPrev, c.nValueOut);
        // Widening to 64 bits first keeps the negative offset out of unsigned arithmetic:
        // 1500000000 - 1 gives 1499999999.
        tx.nTime = static_cast<uint32_t>(static_cast<int64_t>(nCoinTime) + c.nTimeOffset);
        if (c.fCoinStake) {
            // The empty output in front gives the coinstake shape and adds nothing to the value
            // paid out.
            tx.vout.insert(tx.vout.begin(), CTxOut(0, CScript()));
            ASSERT_TRUE(tx.IsCoinStakeTx()) << c.pszName;
        }
        // Amounts and times come before the scripts: no signatures needed.
        CValidationResult state;
        ExpectVerdict(CheckInputs(tx, state, view, false, nPoolFlags), state, c.expected, c.pszName);
    }
}

TEST_F(InputCheckTest, MissingInputsAndCoinbase) {
    AddCoins(1, COIN);
    // The entry stays known to the view but its only output is used up, so this differs from an id
    // the view has never seen.
    view.CachedCoins(TxId(1)).SpendOutput(0);
    struct Case {
        const char* pszName;
        COutPoint prevout;
    };
    const std::vector<Case> cases = {
        {"unknown transaction", COutPoint(TxId(7), 0)},
        {"spent output", COutPoint(TxId(1), 0)},
    };
    for (const Case& c : cases) {
        CTransaction tx = Spend({}, COIN);
        tx.vin.emplace_back(c.prevout);
        std::vector<CScriptCheck> vChecks;
        CValidationResult state;
        // The transaction is unsigned, yet the result carries no score and no job is queued: the
        // missing input is noticed before any script is looked at.
        ExpectVerdict(CheckInputs(tx, state, view, true, nPoolFlags, &vChecks), state, INVALID, c.pszName);
        EXPECT_TRUE(vChecks.empty()) << c.pszName;
    }

    // A coinbase spends nothing and passes at once.
    CTransaction coinbase = Spend({}, 50 * COIN);
    // A single input with a null previous output is what marks a coinbase.
    coinbase.vin.emplace_back();
    CValidationResult state;
    EXPECT_TRUE(CheckInputs(coinbase, state, view, true, nPoolFlags));
}

TEST_F(InputCheckTest, ScriptVerdicts) {
    CKey otherKey;
    otherKey.GenerateNew(true);

    struct Case {
        const char* pszName;
        std::function<void(CTransaction&)> sign;
        // A script that fails here but passes under the lax flags is refused without score; one
        // that fails under both costs 100.
        Verdict strict; // under the pool's flags (strict encoding)
        Verdict lax;    // pay to script hash only
    };
    const auto signedBy = [this](const CKey& signer, int nHashType) {
        // The signer is held by reference, so it has to outlive the table: key belongs to the
        // fixture, and otherKey is declared before the cases.
        return [&signer, nHashType, this](CTransaction& tx) {
            valtype vchSig;
            ASSERT_TRUE(signer.Sign(SignatureHash(scriptPubKey, tx, 0, nHashType), vchSig));
            vchSig.push_back(static_cast<unsigned char>(nHashType));
            // The public key pushed is that of key whoever signs. With another signer the key hash
            // still matches the output, and it is the signature that fails.
            tx.vin[0].scriptSig = CScript() << vchSig << key.GetPubKey();
        };
    };
    const auto tampered = [this](CTransaction& tx) {
        ASSERT_TRUE(SignTxInput(keystore, scriptPubKey, tx, 0));
        // The last byte of S, before the hash-type byte and the 34-byte push
        // of the compressed key.
        CScript& scriptSig = tx.vin[0].scriptSig;
        // The key push fills the last 34 bytes and the hash type sits at size - 35, so size - 36
        // is the end of S. Flipping one bit there leaves the lengths intact.
        scriptSig[scriptSig.size() - 36] ^= 0x01;
    };
    const std::vector<Case> cases = {
        {"signed", signedBy(key, SIGHASH_ALL), PASS, PASS},
        {"signed by another key", signedBy(otherKey, SIGHASH_ALL), SCORE100, SCORE100},
        {"tampered signature", tampered, SCORE100, SCORE100},
        // Signed correctly for a hash type that strict encoding refuses (the
        // interpreter hashes with the byte as given): only the encoding is
        // wrong, so the sender is not punished.
        {"unknown hash type", signedBy(key, 0x21), INVALID, PASS},
        {"unknown hash type, another key", signedBy(otherKey, 0x21), SCORE100, SCORE100},
        {"no unlocking script", [](CTransaction&) {}, SCORE100, SCORE100},
    };
    for (const Case& c : cases) {
        AddCoins(1, COIN);
        CTransaction tx = Spend({1}, COIN);
        c.sign(tx);
        for (const unsigned int nFlags : {nPoolFlags, static_cast<unsigned int>(SCRIPT_FLAG_P2SH)}) {
            const Verdict& expected = nFlags == nPoolFlags ? c.strict : c.lax;
            const std::string strCase =
                std::string(c.pszName) + (nFlags == nPoolFlags ? ", strict" : ", lax");

            CValidationResult state;
            ExpectVerdict(CheckInputs(tx, state, view, true, nFlags), state, expected, strCase);

            // Deferred: CheckInputs passes and the job carries the verdict.
            std::vector<CScriptCheck> vChecks;
            CValidationResult stateDeferred;
            EXPECT_TRUE(CheckInputs(tx, stateDeferred, view, true, nFlags, &vChecks)) << strCase;
            ASSERT_EQ(vChecks.size(), 1u) << strCase;
            // A job returns only true or false, so the score is not compared here.
            EXPECT_EQ(vChecks[0](), expected.fPass) << strCase;

            // Without script checks only the cheap rules count.
            CValidationResult stateNoScripts;
            // The vector still holds the job from the deferred run; a size of 1 afterwards shows
            // that nothing was added.
            EXPECT_TRUE(CheckInputs(tx, stateNoScripts, view, false, nFlags, &vChecks)) << strCase;
            EXPECT_EQ(vChecks.size(), 1u) << strCase;
        }
    }
}

TEST_F(InputCheckTest, OneJobPerInputInOrder) {
    AddCoins(1, COIN);
    AddCoins(2, COIN);
    AddCoins(3, COIN);
    CTransaction tx = Spend({1, 2, 3}, 3 * COIN);
    // All inputs are signed before one is broken. A signature does not cover the unlocking scripts
    // of the other inputs, so inputs 0 and 2 stay valid.
    SignAll(tx);
    // Break input 1 only: the jobs keep the input order.
    tx.vin[1].scriptSig = CScript();
    std::vector<CScriptCheck> vChecks;
    CValidationResult state;
    // The broken input goes unnoticed here because queued scripts are not run by CheckInputs.
    ASSERT_TRUE(CheckInputs(tx, state, view, true, nPoolFlags, &vChecks));
    ASSERT_EQ(vChecks.size(), 3u);
    EXPECT_TRUE(vChecks[0]());
    EXPECT_FALSE(vChecks[1]());
    EXPECT_TRUE(vChecks[2]());

    // Swapping jobs swaps what they check.
    vChecks[0].swap(vChecks[1]);
    // Index 0 now holds the job of the broken input 1, and index 1 the sound job of input 0.
    EXPECT_FALSE(vChecks[0]());
    EXPECT_TRUE(vChecks[1]());
}

TEST_F(InputCheckTest, StakeInputSignature) {
    CTransaction txFrom;
    txFrom.vin.emplace_back(TxId(9), 0);
    // The output that pays the key is the second one, so a check that ignored the index and took
    // output 0 would meet a different script.
    txFrom.vout.emplace_back(COIN, CScript() << OP_1);
    txFrom.vout.emplace_back(100 * COIN, scriptPubKey);

    CTransaction coinstake;
    coinstake.vin.emplace_back(txFrom.GetHash(), 1);
    coinstake.vout.emplace_back(0, CScript());
    coinstake.vout.emplace_back(101 * COIN, scriptPubKey);
    ASSERT_TRUE(SignTxInput(keystore, txFrom, coinstake, 0));
    EXPECT_TRUE(VerifyStakeInputSignature(txFrom, coinstake, 0, 0));
    // Hash type 0 accepts whatever type the signature carries, while any other value has to equal
    // it; the signature here is of type SIGHASH_ALL.
    EXPECT_TRUE(VerifyStakeInputSignature(txFrom, coinstake, 0, SIGHASH_ALL));
    EXPECT_FALSE(VerifyStakeInputSignature(txFrom, coinstake, 0, SIGHASH_NONE)) << "hash type must match";

    CTransaction otherFrom = txFrom;
    // The time is part of the transaction hash, so the input no longer refers to this transaction
    // although the outputs are the same.
    otherFrom.nTime++;
    EXPECT_FALSE(VerifyStakeInputSignature(otherFrom, coinstake, 0, 0)) << "not the spent transaction";

    CTransaction beyond = coinstake;
    // The outputs are numbered 0 and 1, which makes 2 the first index out of range.
    beyond.vin[0].prevout.n = 2;
    EXPECT_FALSE(VerifyStakeInputSignature(txFrom, beyond, 0, 0)) << "index beyond the outputs";

    CTransaction changed = coinstake;
    changed.vout[1].nValue++;
    EXPECT_FALSE(VerifyStakeInputSignature(txFrom, changed, 0, 0)) << "signature over other outputs";
}
