/*
 * Tests how proof-of-stake blocks are signed and how their signatures are checked. The
 * verification tests build signed blocks directly and then alter the key, header, signature or
 * payout script. The signing tests pass a block template and its fee list to SignBlock, with a
 * fake wallet that returns a coinstake at a chosen time and records what it was asked. The time
 * and length of the last stake search are globals, so the fixture sets them before each test and
 * clears them afterwards. Transaction times are offsets from one clock reading, and these decide
 * which transactions stay in the block.
 */
#include "chain/chainfixture.h"
#include "chain/testwallet.h"

#include "chain/rules/blockcheck.h"
#include "chain/stake/blocksig.h"
#include "chain/stake/kernel.h"
#include "chain/storage/blockindex.h"
#include "core/key.h"
#include "core/primitives/block.h"
#include "core/primitives/transaction.h"
#include "core/random.h"
#include "core/script/script.h"
#include "core/script/standard.h"
#include "core/util/logging.h"
#include "core/util/money.h"
#include "core/util/time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using testchain::CTestChain;

namespace {

CTransaction MakeCoinBase(uint32_t nTime, int64_t nValue) {
    CTransaction tx;
    tx.nTime = nTime;
    tx.vin.emplace_back(COutPoint());
    tx.vin[0].scriptSig = CScript() << OP_1 << OP_2;
    // A value of zero gives the blank output that a proof-of-stake block's coinbase must have, and
    // any other value an ordinary one.
    tx.vout.emplace_back(nValue, nValue ? CScript() << OP_1 : CScript());
    return tx;
}

CTransaction MakeCoinStake(uint32_t nTime, const CScript& scriptPayTo) {
    CTransaction tx;
    tx.nTime = nTime;
    tx.vin.emplace_back(GetRandomHash(), 1);
    // The blank first output together with an input that names a previous output is what marks a
    // coinstake; the payout comes second.
    tx.vout.emplace_back(0, CScript());
    tx.vout.emplace_back(3 * COIN, scriptPayTo);
    return tx;
}

CTransaction MakePayment(uint32_t nTime) {
    CTransaction tx;
    tx.nTime = nTime;
    // The random previous output gives each payment its own hash, so a test can tell which ones
    // were kept and in what order.
    tx.vin.emplace_back(GetRandomHash(), 0);
    tx.vout.emplace_back(COIN, CScript() << OP_1);
    return tx;
}

CScript PayToKey(const CKey& key) {
    return CScript() << key.GetPubKey() << OP_CHECKSIG;
}

// A proof-of-stake block signed with signer, its coinstake paying to
// scriptPayTo.
CBlock MakeStakeBlock(const CScript& scriptPayTo, const CKey& signer) {
    CBlock block;
    block.nTime = 1400000000;
    block.nBits = 0x1e0fffff;
    block.hashPrevBlock = GetRandomHash();
    block.vtx.push_back(MakeCoinBase(block.nTime, 0));
    block.vtx.push_back(MakeCoinStake(block.nTime, scriptPayTo));
    // The root has to be set before signing, because the signature covers the header hash and that
    // includes the root.
    block.hashMerkleRoot = block.ComputeMerkleTree();
    EXPECT_TRUE(signer.Sign(block.GetHash(), block.vchBlockSig));
    return block;
}

// The wallet's side: a coinstake at a fixed time with a fixed key.
class CFakeStakeMaker : public CTestWallet {
public:
    bool CreateCoinStake(const CKeyStore& keystore, uint32_t nBits, int64_t nSearchInterval, int64_t nFees,
                         CTransaction& txNew, CKey& keyOut) override {
        // The keystore handed over must be the wallet itself, since it holds the keys for the
        // coins to be staked.
        EXPECT_EQ(&keystore, this);
        nCalls++;
        nLastBits = nBits;
        nLastInterval = nSearchInterval;
        nLastFees = nFees;
        // The call is recorded even when nothing is found, and the outputs are left untouched.
        if (!fFind) return false;
        txNew = MakeCoinStake(nStakeTime, PayToKey(key));
        keyOut = key;
        return true;
    }

    bool fFind = true;
    uint32_t nStakeTime = 0;
    CKey key;
    int nCalls = 0;
    uint32_t nLastBits = 0;
    int64_t nLastInterval = 0;
    // Differs from zero, so a call that claimed no fees can be told from no call at all.
    int64_t nLastFees = -1;
};

class SignBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        logToConsole = true;
        nNow = GetNetworkAdjustedTime();
        // A tip a minute ago, its predecessors a minute apart.
        chain.Extend(20, 60, 0x1e0fffff, static_cast<uint32_t>(nNow - 20 * 60));
        maker.key.GenerateNew(true);
        maker.nStakeTime = static_cast<uint32_t>(nNow - 5);
        // The last 100 seconds count as not yet searched.
        nLastStakeSearchTime.store(nNow - 100);
        nLastStakeSearchInterval.store(0);

        // The template: blank coinbase and four pool transactions with their
        // fees. The search spans 60 s back from about now, so the two
        // stamped within the last minute could end up after the coinstake.
        block.nTime = static_cast<uint32_t>(nNow);
        block.nBits = 0x1e0fffff;
        block.hashPrevBlock = chain.Tip()->GetBlockHash();
        block.vtx.push_back(MakeCoinBase(static_cast<uint32_t>(nNow), 0));
        block.vtx.push_back(MakePayment(static_cast<uint32_t>(nNow - 90)));
        block.vtx.push_back(MakePayment(maker.nStakeTime + 3));
        block.vtx.push_back(MakePayment(static_cast<uint32_t>(nNow - 70)));
        block.vtx.push_back(MakePayment(maker.nStakeTime - 20));
        // One entry for each transaction, in block order. The coinbase entry is the negative sum
        // of the others, -15000.
        vFees = {-(1000 + 2000 + 4000 + 8000), 1000, 2000, 4000, 8000};
    }
    void TearDown() override {
        // Both are process-wide, so values left here would shorten or suppress the search in a
        // later test.
        nLastStakeSearchTime.store(0);
        nLastStakeSearchInterval.store(0);
        logToConsole = false;
    }

    // The log goes to standard output, which is captured around the call so that a test can look
    // for its messages.
    bool Sign(CBlock& b) {
        testing::internal::CaptureStdout();
        const bool fResult = SignBlock(b, maker, vFees);
        strLog = testing::internal::GetCapturedStdout();
        return fResult;
    }

    int64_t nNow = 0;
    CTestChain chain{true};
    CFakeStakeMaker maker;
    CBlock block;
    std::vector<int64_t> vFees;
    std::string strLog;
};

} // namespace

// A proof-of-work block must have an empty signature; a single byte is enough to have it refused.
TEST(BlockSignatureTest, ProofOfWorkBlocksCarryNone) {
    CBlock block;
    block.vtx.push_back(MakeCoinBase(1400000000, 50 * COIN));
    block.vtx.push_back(MakePayment(1400000000));
    block.hashMerkleRoot = block.ComputeMerkleTree();
    EXPECT_TRUE(VerifyBlockSignature(block));
    block.vchBlockSig = {0x30};
    EXPECT_FALSE(VerifyBlockSignature(block));
}

TEST(BlockSignatureTest, StakeBlockVerifiesOnlyWithTheCoinstakeKey) {
    CKey key, keyOther;
    key.GenerateNew(true);
    keyOther.GenerateNew(false);
    const CBlock block = MakeStakeBlock(PayToKey(key), key);
    EXPECT_TRUE(VerifyBlockSignature(block));
    // An uncompressed key works the same.
    EXPECT_TRUE(VerifyBlockSignature(MakeStakeBlock(PayToKey(keyOther), keyOther)));

    EXPECT_FALSE(VerifyBlockSignature(MakeStakeBlock(PayToKey(key), keyOther)));

    // One changed byte anywhere in the header, or in the signature.
    CBlock changed = block;
    changed.nNonce ^= 1;
    EXPECT_FALSE(VerifyBlockSignature(changed));
    changed = block;
    changed.hashMerkleRoot.begin()[7] ^= 0x10;
    EXPECT_FALSE(VerifyBlockSignature(changed));
    changed = block;
    changed.vchBlockSig[10] ^= 0x01;
    EXPECT_FALSE(VerifyBlockSignature(changed));
    changed = block;
    changed.vchBlockSig.clear();
    EXPECT_FALSE(VerifyBlockSignature(changed));

    // Only pay-to-public-key names the signing key.
    const CScript scriptKeyHash = GetScriptForDestination(CDestination(key.GetPubKey().GetID()));
    // This script holds just the hash of the key, so the block is refused although the right key
    // signed it.
    EXPECT_FALSE(VerifyBlockSignature(MakeStakeBlock(scriptKeyHash, key)));
}

TEST_F(SignBlockTest, BlockTakesTheCoinstakeTimeAndDropsLaterTransactions) {
    // The hashes are taken beforehand, because signing removes transactions and puts the coinstake
    // at index 1, which shifts the rest.
    const uint256 hashKept1 = block.vtx[1].GetHash(), hashKept2 = block.vtx[3].GetHash();
    ASSERT_TRUE(Sign(block));
    EXPECT_EQ(maker.nCalls, 1);
    EXPECT_EQ(maker.nLastBits, 0x1e0fffffu);
    // The coinstake claims only the fees of the transactions kept.
    EXPECT_EQ(maker.nLastFees, 1000 + 4000);
    EXPECT_NE(strLog.find("CBlock::SignBlock : coinstake created\n"), std::string::npos);

    EXPECT_EQ(block.nTime, maker.nStakeTime);
    EXPECT_EQ(block.vtx[0].nTime, maker.nStakeTime);
    // What remains is the coinbase, the coinstake and the payments stamped 90 and 70 seconds back.
    // Those 2 and 25 seconds back lie within the 60-second search span and are dropped, with their
    // fees of 2000 and 8000.
    ASSERT_EQ(block.vtx.size(), 4u);
    EXPECT_TRUE(block.vtx[1].IsCoinStakeTx());
    EXPECT_EQ(block.vtx[2].GetHash(), hashKept1); // order kept
    EXPECT_EQ(block.vtx[3].GetHash(), hashKept2);
    for (const CTransaction& tx : block.vtx)
        EXPECT_LE(tx.nTime, block.nTime);
    EXPECT_EQ(block.hashMerkleRoot, block.ComputeMerkleTree());
    EXPECT_TRUE(CheckCoinStakeTime(block.nTime, block.vtx[1].nTime));
    EXPECT_TRUE(VerifyBlockSignature(block));
    // A proof-of-stake block is left alone.
    EXPECT_TRUE(Sign(block));
    EXPECT_EQ(maker.nCalls, 1);
}

TEST_F(SignBlockTest, ShortSearchKeepsMoreAndClaimsTheirFees) {
    // Searched up to 10 s ago: the search goes back 10 s at most.
    nLastStakeSearchTime.store(nNow - 10);
    maker.nStakeTime = static_cast<uint32_t>(nNow - 2);
    // Replaces the payment stamped 2 seconds back. All four are now at least 25 seconds old,
    // before the earliest time that can be searched, so all of them stay.
    block.vtx[2] = MakePayment(static_cast<uint32_t>(nNow - 25));
    ASSERT_TRUE(Sign(block));
    EXPECT_EQ(maker.nLastFees, 1000 + 2000 + 4000 + 8000);
    EXPECT_EQ(block.vtx.size(), 6u);
}

TEST_F(SignBlockTest, CoinstakeBeforeAKeptTransactionIsNotSigned) {
    // A wallet that answers with a time earlier than it was asked to search.
    maker.nStakeTime = static_cast<uint32_t>(nNow - 80);
    EXPECT_FALSE(Sign(block));
    EXPECT_EQ(maker.nCalls, 1);
    EXPECT_TRUE(block.vchBlockSig.empty());
    EXPECT_GE(nLastStakeSearchTime.load(), nNow);
}

TEST_F(SignBlockTest, FeesNotMatchingTheTransactionsAreRefused) {
    // Four fees for five transactions: the mismatch is found before the wallet is asked.
    vFees.pop_back();
    EXPECT_FALSE(Sign(block));
    EXPECT_EQ(maker.nCalls, 0);
}

TEST_F(SignBlockTest, SearchMovesForwardOnlyOverNewSeconds) {
    maker.fFind = false;
    EXPECT_FALSE(Sign(block));
    EXPECT_EQ(maker.nCalls, 1);
    // At least 100, as the clock may have moved on since SetUp.
    EXPECT_GE(maker.nLastInterval, 100);
    EXPECT_EQ(nLastStakeSearchInterval.load(), maker.nLastInterval);
    EXPECT_GE(nLastStakeSearchTime.load(), nNow);

    // Nothing new to search in the same second: the wallet is not asked.
    nLastStakeSearchTime.store(GetNetworkAdjustedTime() + 5);
    EXPECT_FALSE(Sign(block));
    EXPECT_EQ(maker.nCalls, 1);
}

TEST_F(SignBlockTest, StakeBelowTheTimeFloorIsDropped) {
    // More than 600 s before the tip.
    maker.nStakeTime = chain.Tip()->nTime - 601;
    const uint32_t nTimeBefore = block.nTime;
    EXPECT_FALSE(Sign(block));
    EXPECT_EQ(maker.nCalls, 1);
    EXPECT_GE(nLastStakeSearchTime.load(), nNow); // the span is consumed
    EXPECT_EQ(block.nTime, nTimeBefore);
    EXPECT_FALSE(block.IsProofOfStakeBlock());
    EXPECT_TRUE(block.vchBlockSig.empty());
}

TEST_F(SignBlockTest, TemplateWithoutBlankCoinbaseIsNotSigned) {
    // A coinbase that pays 50 coins belongs to a proof-of-work block, and it is refused before any
    // search.
    block.vtx[0] = MakeCoinBase(block.nTime, 50 * COIN);
    EXPECT_FALSE(Sign(block));
    EXPECT_EQ(maker.nCalls, 0);
}
