/*
 * Drives the memory pool with signed transactions and checks what it stores, refuses, removes and
 * reports. Fund puts confirmed coins into the tip's coin cache, Spend builds and signs a
 * transaction on them, and accept either indexes it or refuses it; the tests then look at the
 * pool's maps, the update count, the free-relay volume and the wallet's record. Many tests use a
 * local pool, while those that go through AcceptToMemoryPool work on the global one. The chain
 * tip, coin cache, fees and flags are process-wide, so the fixture saves them before each test and
 * puts them back afterwards.
 */
#include "chain/testwallet.h"

#include "chain/pool/mempool.h"
#include "chain/pool/merkletx_pool.h"
#include "chain/pool/walletregistry.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "chain/storage/leveldb.h"
#include "core/key.h"
#include "core/keystore.h"
#include "core/random.h"
#include "core/script/sign.h"
#include "core/script/standard.h"
#include "core/settings.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/time.h"
#include "core/util/version.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t FUND_TIME = 1500000000;
// A spend must not be earlier than the coin it takes, so this lies 100 seconds after FUND_TIME;
// the "older than its input" case breaks the rule with FUND_TIME - 1.
constexpr uint32_t SPEND_TIME = 1500000100;
constexpr int TIP_HEIGHT = 1000;

// Records what the pool tells the wallets.
class CRecordingWallet : public CTestWallet {
public:
    bool AddToWalletIfInvolvingMe(const uint256& hashTx, const CTransaction& tx, const CBlock* pblock,
                                  bool fUpdate, bool fFindBlock) override {
        // The pool reports a loose transaction, so there is no block to pass and none to search
        // for.
        EXPECT_EQ(hashTx, tx.GetHash());
        EXPECT_EQ(pblock, nullptr);
        EXPECT_TRUE(fUpdate);
        EXPECT_FALSE(fFindBlock);
        vAdded.push_back(hashTx);
        return true;
    }

    // Hashes in the order they were reported. The size goes into CPoolSnapshot, so a refusal that
    // still told the wallets would show up.
    std::vector<uint256> vAdded;
};

// A coin database that has failed: every read raises.
class CFailingView : public CCoinsView {
public:
    bool LookupCoins(const uint256&, CCoins&) override { throw leveldb_error("disk gone"); }
    bool ContainsCoins(const uint256&) override { throw leveldb_error("disk gone"); }
};

// Everything a refusal must leave as it was.
struct CPoolSnapshot {
    size_t nTransactions;
    size_t nSpentOutpoints;
    // Copied from a global counter that is not tied to one pool, so a snapshot is only comparable
    // with another if no other pool was changed in between.
    int nUpdateCount;
    double dFreeCount;
    size_t nWalletCalls;

    // The free volume is compared exactly, although it is a double that decays with time. That
    // holds only while the volume is 0 or untouched; a test with a running volume has to compare
    // single fields instead.
    bool operator==(const CPoolSnapshot& o) const {
        return nTransactions == o.nTransactions && nSpentOutpoints == o.nSpentOutpoints &&
               nUpdateCount == o.nUpdateCount && dFreeCount == o.dFreeCount && nWalletCalls == o.nWalletCalls;
    }
};

// Empties the pool through its own removal path, so that the spent-outpoint index is cleared along
// with the transactions.
void ClearPool(CTxMemPool& pool) {
    std::vector<uint256> vtxid;
    pool.ListTxHashes(vtxid);
    for (const uint256& hash : vtxid) {
        CTransaction tx;
        // A recursive removal also takes descendants, so hashes further down the list may be gone
        // by now; the lookup skips them. Remove gets the local copy, not a reference into the map
        // it erases from.
        if (pool.LookupTx(hash, tx)) pool.Remove(tx, true);
    }
}

// A chain tip at TIP_HEIGHT over a coin cache that holds only what the test
// funds, one key that every output pays to, and a recording wallet.
class MempoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        fTestNetBefore = fTestNet;
        nBaseRelayFeeBefore = nBaseRelayFee;
        nBestHeightBefore = nBestHeight;
        pindexTipBefore = pindexChainTip;
        // The move leaves the global pointer null until the fixture's own cache is installed
        // below.
        pcoinsBefore = std::move(pcoinsChainTip);
        logToConsoleBefore = logToConsole;
        fTestNet = false;
        nBaseRelayFee = 100000;
        // Refusals are logged; the tests read the reasons from standard
        // output, and nothing reaches a data directory's log.
        logToConsole = true;

        key.GenerateNew(true);
        ASSERT_TRUE(keystore.AddKey(key));
        // Outputs pay to the key's ID. The same script serves as the output script for funding and
        // as the previous script for signing.
        scriptKey = GetScriptForDestination(key.GetPubKey().GetID());

        pindexTip = InsertBlockIndex(GetRandomHash());
        pindexTip->nHeight = TIP_HEIGHT;
        pindexChainTip = pindexTip;
        nBestHeight = TIP_HEIGHT;
        pcoinsChainTip = std::make_unique<CCoinsViewCache>(viewEmpty);
        // The cache's best block and pindexChainTip must name the same entry. Tests that need
        // another height change pindexTip->nHeight in place, which both then see.
        pcoinsChainTip->SetBestBlock(pindexTip);
        AddRegisteredWallet(&wallet);
    }

    void TearDown() override {
        // The pool goes first, while the fixture's chain and coins still stand. The wallet is a
        // fixture member, so its registration has to end before the fixture is destroyed.
        ClearPool(mempool);
        RemoveRegisteredWallet(&wallet);
        // Erasing an absent key does nothing, so tests that never set the option need no special
        // case.
        mapOptionValues.erase("-limitfreerelay");
        // The cache that refers to pindexTip is replaced before the block index is cleared, and
        // the tip globals are written after it, so the saved values are what remains.
        pcoinsChainTip = std::move(pcoinsBefore);
        ClearLoadedBlockIndex();
        pindexChainTip = pindexTipBefore;
        nBestHeight = nBestHeightBefore;
        nBaseRelayFee = nBaseRelayFeeBefore;
        fTestNet = fTestNetBefore;
        logToConsole = logToConsoleBefore;
    }

    // A confirmed transaction of nVersion at nHeight paying vValues to the
    // key; its coins are in the tip view.
    CTransaction Fund(const std::vector<int64_t>& vValues, int nHeight = 500, bool fCoinBase = false,
                      int32_t nVersion = CURRENT_TRANSACTION_VERSION) {
        // The random previous hash gives each ordinary funding transaction its own hash, even for
        // equal values. A coinbase has no random part: two of them with the same values and
        // version share one hash, and the later call stores its coins under the same key.
        CTransaction tx;
        tx.nTime = FUND_TIME;
        tx.SetVersion(nVersion);
        if (fCoinBase)
            tx.vin.emplace_back(COutPoint(), CScript() << OP_1 << OP_1);
        else
            tx.vin.emplace_back(GetRandomHash(), 0, CScript() << valtype(2, 0x01));
        for (int64_t nValue : vValues)
            tx.vout.emplace_back(nValue, scriptKey);
        pcoinsChainTip->SetCoins(tx.GetHash(), CCoins(tx, nHeight));
        return tx;
    }

    // A signed spend of the outpoints into outputs of vValues to the key.
    CTransaction Spend(const std::vector<COutPoint>& vPrevouts, const std::vector<int64_t>& vValues) {
        // Amounts are not checked: the fee is whatever the inputs hold above vValues, and a test
        // may ask for more than they hold or name an outpoint that does not exist.
        CTransaction tx;
        tx.nTime = SPEND_TIME;
        for (const COutPoint& prevout : vPrevouts)
            tx.vin.emplace_back(prevout);
        for (int64_t nValue : vValues)
            tx.vout.emplace_back(nValue, scriptKey);
        Sign(tx);
        return tx;
    }

    // Signs every input against scriptKey rather than looking up its parent, so inputs with an
    // unknown parent are signed too. The signatures cover the version and the outputs, so a test
    // that changes either must call this again, unless a bad signature is what it wants. With no
    // inputs it does nothing.
    void Sign(CTransaction& tx) {
        for (unsigned int i = 0; i < tx.vin.size(); i++)
            SignTxInput(keystore, scriptKey, tx, i);
    }

    CPoolSnapshot Snapshot(const CTxMemPool& pool) const {
        return {pool.mapTransactions.size(), pool.mapSpentOutpoints.size(), nMempoolUpdateCount.load(),
                pool.freeRelayLimiter.dFreeCount, wallet.vAdded.size()};
    }

    CKey key;
    CBasicKeyStore keystore;
    CScript scriptKey;
    CBlockIndexNode* pindexTip = nullptr;
    CCoinsView viewEmpty;
    CRecordingWallet wallet;

private:
    bool fTestNetBefore = false;
    bool logToConsoleBefore = false;
    int64_t nBaseRelayFeeBefore = 0;
    int32_t nBestHeightBefore = 0;
    CBlockIndexNode* pindexTipBefore = nullptr;
    std::unique_ptr<CCoinsViewCache> pcoinsBefore;
};

} // namespace

TEST_F(MempoolTest, AcceptedTransactionIsIndexedAndReachesTheWallets) {
    CTxMemPool pool;
    const CTransaction txFund = Fund({10 * COIN, 10 * COIN});
    // A fee of exactly the insane-fee limit passes that rule.
    const CTransaction tx = Spend({COutPoint(txFund.GetHash(), 0)}, {10 * COIN - 1000 * nBaseRelayFee});
    // Taken after the setup and right before the call, because the counter is global and the check
    // below expects a step of exactly one.
    const int nCountBefore = nMempoolUpdateCount;

    CValidationResult state;
    // Starts as true, so the check below shows that accept wrote false rather than left it alone.
    bool fMissing = true;
    ASSERT_TRUE(pool.accept(state, tx, true, true, &fMissing, true));
    EXPECT_FALSE(fMissing);
    EXPECT_TRUE(state.IsValid());
    EXPECT_EQ(nMempoolUpdateCount, nCountBefore + 1);
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_TRUE(pool.ContainsTx(tx.GetHash()));
    ASSERT_EQ(pool.mapSpentOutpoints.count(tx.vin[0].prevout), 1u);
    const CPoolInput& input = pool.mapSpentOutpoints.at(tx.vin[0].prevout);
    // The index entry points at the pool's stored transaction, not at the caller's object, and n
    // is the position of the spending input within it.
    EXPECT_EQ(input.ptx, &pool.mapTransactions.at(tx.GetHash()));
    EXPECT_EQ(input.n, 0u);
    EXPECT_EQ(wallet.vAdded, std::vector<uint256>{tx.GetHash()});

    // A version 1 transaction below the switch height is judged like any:
    // it may spend coins without a time, and no coin that has one.
    CTransaction txTimedCoin = Spend({COutPoint(txFund.GetHash(), 1)}, {10 * COIN});
    txTimedCoin.SetVersion(1);
    Sign(txTimedCoin);
    EXPECT_FALSE(pool.accept(state, txTimedCoin, true, true, nullptr));
    EXPECT_EQ(100, state.GetScore());
    // A refusal with a score marks the result invalid. A fresh one is needed before it is passed
    // on, or the final IsValid check would speak of the old refusal.
    state = CValidationResult();
    const CTransaction txFundOld = Fund({10 * COIN}, 500, false, 1);
    CTransaction txOld = Spend({COutPoint(txFundOld.GetHash(), 0)}, {10 * COIN});
    txOld.SetVersion(1);
    Sign(txOld);
    EXPECT_TRUE(pool.accept(state, txOld, true, true, nullptr));

    // The test network skips the relay policy.
    fTestNet = true;
    const CTransaction txFund2 = Fund({10 * COIN});
    CTransaction txV3 = Spend({COutPoint(txFund2.GetHash(), 0)}, {10 * COIN});
    // Version 3 is refused as nonstandard on the main network, as the table in the next test
    // shows, so its acceptance here proves that the policy was skipped.
    txV3.nVersion = 3;
    Sign(txV3);
    EXPECT_TRUE(pool.accept(state, txV3, true, true, nullptr));
    EXPECT_TRUE(state.IsValid());
    // The three are tx, txOld and txV3; the refused txTimedCoin left nothing behind.
    EXPECT_EQ(pool.size(), 3u);
}

// Every rule: the score it gives (or none), the missing-inputs report and a
// pool left exactly as it was.
TEST_F(MempoolTest, RefusalsScoreAsTheRuleSaysAndLeaveThePoolAlone) {
    CTxMemPool pool;
    const CTransaction txFund = Fund({10 * COIN, 10 * COIN, 10 * COIN});
    const CTransaction txInPool = Spend({COutPoint(txFund.GetHash(), 0)}, {10 * COIN});
    CValidationResult stateSetup;
    // Not counted as free, so that the limiter's volume stays 0 and its
    // decay cannot show as a change.
    ASSERT_TRUE(pool.accept(stateSetup, txInPool, true, false, nullptr));

    // Separates a policy refusal, which leaves the result valid, from an invalid transaction with
    // score 0. Callers see the first only through accept returning false.
    enum { VALID = -1 }; // refused without touching the result
    struct Case {
        const char* pszName;
        std::function<CTransaction()> make;
        int nScore; // VALID, 0 (invalid without score) or the score
        bool fMissing;
        bool fLimitFree;
        const char* pszLog; // in the log; null: refused without a line
    };
    // One outpoint serves many cases: as each spend of it is refused, the coin stays free for the
    // next. Output 0 is held by txInPool and is used for the double spend.
    const COutPoint outFree(txFund.GetHash(), 1);
    const auto plain = [&] { return Spend({outFree}, {10 * COIN}); };
    // Changes a plain spend and signs it again, so that a bad signature is not what causes the
    // refusal. The inner lambda copies mutate, because the parameter is gone once resigned
    // returns; the other captures are references to locals of the test, which outlive the table.
    const auto resigned = [&](std::function<void(CTransaction&)> mutate) {
        return [&, mutate] {
            CTransaction tx = plain();
            mutate(tx);
            Sign(tx);
            return tx;
        };
    };
    // The make functions run inside the loop, not while the table is built, since some of them
    // change the chain: one raises the tip's height and one funds a coinbase.
    const std::vector<Case> cases = {
        {"no inputs", resigned([](CTransaction& tx) { tx.vin.clear(); }), 10, false, true,
         "CTxMemPool::accept() : CheckTransaction failed"},
        {"coinbase",
         [] {
             CTransaction tx;
             tx.vin.emplace_back(COutPoint(), CScript() << OP_1 << OP_1);
             tx.vout.emplace_back(COIN, CScript() << OP_1);
             return tx;
         },
         100, false, true, "CTxMemPool::accept() : coinbase as individual tx"},
        {"coinstake",
         resigned([](CTransaction& tx) { tx.vout.insert(tx.vout.begin(), CTxOut(0, CScript())); }), 100,
         false, true, "CTxMemPool::accept() : coinstake as individual tx"},
        {"version 1 from the switch height",
         [&] {
             // Lifts the tip past the version switch for this case only; the loop sets the height
             // back to TIP_HEIGHT before it builds the next one.
             pindexTip->nHeight = 370000;
             CTransaction tx = plain();
             tx.SetVersion(1);
             Sign(tx);
             return tx;
         },
         100, false, true, "CTxMemPool::accept() : tx with old pre-PoSV version"},
        {"lock time from 2^31", resigned([](CTransaction& tx) { tx.nLockTime = 0x80000000u; }), VALID, false,
         true, "CTxMemPool::accept() : not accepting nLockTime beyond 2038 yet"},
        {"nonstandard version", resigned([](CTransaction& tx) { tx.nVersion = 3; }), VALID, false, true,
         "CTxMemPool::accept() : nonstandard transaction (version)"},
        {"already in the pool", [&] { return txInPool; }, VALID, false, true, nullptr},
        {"double spend of a pool transaction paying more",
         [&] { return Spend({COutPoint(txFund.GetHash(), 0)}, {9 * COIN}); }, VALID, false, true, nullptr},
        {"already confirmed", [&] { return txFund; }, VALID, false, true, nullptr},
        {"unknown parent", [&] { return Spend({COutPoint(GetRandomHash(), 0)}, {COIN}); }, VALID, true, true,
         nullptr},
        {"output that does not exist", [&] { return Spend({COutPoint(txFund.GetHash(), 7)}, {COIN}); }, 0,
         false, true, "CTxMemPool::accept() : inputs already spent"},
        {"extra value in the unlocking script",
         [&] {
             CTransaction tx = plain();
             // The extra push goes in front, so it ends up at the bottom of the stack, below the
             // signature and key. A signature does not cover the unlocking script, so it still
             // holds and the refusal is about the script's shape alone.
             CScript scriptSig = CScript() << valtype(2, 0xab);
             scriptSig.insert(scriptSig.end(), tx.vin[0].scriptSig.begin(), tx.vin[0].scriptSig.end());
             tx.vin[0].scriptSig = scriptSig;
             return tx;
         },
         VALID, false, true, "CTxMemPool::accept() : nonstandard transaction input"},
        {"free with an output below one coin",
         [&] {
             // The outputs are 9.5 and 0.5 coins, so the fee is 0. txInPool also paid nothing and
             // was accepted with a single output of 10 coins: it is the output below one coin that
             // makes a fee necessary.
             return Spend({outFree}, {10 * COIN - COIN / 2, COIN / 2});
         },
         VALID, false, true, "CTxMemPool::accept() : not enough fees"},
        {"insane fee", [&] { return Spend({outFree}, {10 * COIN - 1000 * nBaseRelayFee - 1}); }, VALID, false,
         true, "CTxMemPool::accept() : insane fees"},
        {"signature of other outputs",
         [&] {
             CTransaction tx = plain();
             // Changed after signing and not signed again. The outputs are covered by the
             // signature, so a single unit is enough to break it.
             tx.vout[0].nValue -= 1;
             return tx;
         },
         100, false, true, "CTxMemPool::accept() : ConnectInputs failed"},
        {"immature coinbase",
         [&] {
             // The spend could at best enter block 1001. Coins from height 1001 - 49 = 952 are 49
             // deep there, one short of the 50 required. The score is 0 because waiting one more
             // block cures it.
             const CTransaction txGen = Fund({10 * COIN}, TIP_HEIGHT + 1 - 49, true);
             return Spend({COutPoint(txGen.GetHash(), 0)}, {10 * COIN});
         },
         0, false, true, "tried to spend coinbase at depth 49"},
        {"older than its input", resigned([](CTransaction& tx) { tx.nTime = FUND_TIME - 1; }), 100, false,
         true, "earlier than input transaction"},
        {"outputs above the inputs", [&] { return Spend({outFree}, {11 * COIN}); }, 100, false, false,
         "value in < value out"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Undoes the height set by the switch case and must come before make, which may set it
        // again.
        pindexTip->nHeight = TIP_HEIGHT;
        const CTransaction tx = c.make();
        // Taken after make, so that only the effect of accept is measured.
        const CPoolSnapshot before = Snapshot(pool);
        CValidationResult state;
        // Starts as the opposite of the expected value, so the check fails unless accept writes
        // it.
        bool fMissing = !c.fMissing;
        testing::internal::CaptureStdout();
        const bool fAccepted = pool.accept(state, tx, true, c.fLimitFree, &fMissing, true);
        const std::string strLog = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(fAccepted);
        // A null pszLog is a claim of its own: the refusal must be silent, so any output at all
        // fails the case.
        if (c.pszLog)
            EXPECT_NE(strLog.find(c.pszLog), std::string::npos) << strLog;
        else
            EXPECT_EQ(strLog, "");
        EXPECT_EQ(fMissing, c.fMissing);
        if (c.nScore == VALID) {
            EXPECT_TRUE(state.IsValid());
        } else {
            int nScore = -1;
            EXPECT_TRUE(state.IsInvalid(nScore));
            EXPECT_EQ(nScore, c.nScore);
        }
        EXPECT_TRUE(Snapshot(pool) == before);
        // The counts alone would miss a replacement. This checks that the outpoint still belongs
        // to txInPool's stored copy after the double-spend case too.
        EXPECT_EQ(pool.mapSpentOutpoints.at(COutPoint(txFund.GetHash(), 0)).ptx,
                  &pool.mapTransactions.at(txInPool.GetHash()));
    }

    // At the depth the rule asks for, generated coins may be spent.
    const CTransaction txGen = Fund({10 * COIN}, TIP_HEIGHT + 1 - 50, true);
    // txGen has the same contents as the immature coinbase above and so the same hash; its coins
    // now carry height 1001 - 50 = 951. The tip is at TIP_HEIGHT here, as the last case in the
    // table left it there.
    CValidationResult state;
    EXPECT_TRUE(pool.accept(state, Spend({COutPoint(txGen.GetHash(), 0)}, {10 * COIN}), true, true, nullptr));
}

TEST_F(MempoolTest, ChildWaitsForItsParentThenSpendsItsPoolOutputs) {
    CTxMemPool pool;
    const CTransaction txFund = Fund({10 * COIN});
    const CTransaction txParent = Spend({COutPoint(txFund.GetHash(), 0)}, {6 * COIN, 4 * COIN});
    const CTransaction txChild =
        Spend({COutPoint(txParent.GetHash(), 0), COutPoint(txParent.GetHash(), 1)}, {10 * COIN});

    CValidationResult state;
    bool fMissing = false;
    // Neither the tip view nor the pool knows the parent yet. That is a matter of order, not of
    // validity: the missing flag is raised and the result stays valid, so the same transaction can
    // be offered again below.
    EXPECT_FALSE(pool.accept(state, txChild, true, true, &fMissing));
    EXPECT_TRUE(fMissing);
    EXPECT_TRUE(state.IsValid());

    ASSERT_TRUE(pool.accept(state, txParent, true, true, &fMissing));
    ASSERT_TRUE(pool.accept(state, txChild, true, true, &fMissing));
    EXPECT_FALSE(fMissing);
    EXPECT_EQ(pool.size(), 2u);

    // A competing child of the same pool output is refused through the index.
    const CTransaction txRival = Spend({COutPoint(txParent.GetHash(), 1)}, {3 * COIN});
    // The rival pays a fee of 4 - 3 = 1 coin and is still refused: a higher fee buys no
    // replacement. The parent is in the pool, so its inputs do not count as missing.
    EXPECT_FALSE(pool.accept(state, txRival, true, false, &fMissing));
    EXPECT_FALSE(fMissing);
    EXPECT_TRUE(state.IsValid());
    EXPECT_EQ(pool.size(), 2u);
}

TEST_F(MempoolTest, MemPoolViewShowsPoolTransactionsUnderConfirmedOnes) {
    CTxMemPool pool;
    CTransaction txPool;
    txPool.nVersion = 2;
    txPool.nTime = 1234567;
    txPool.vin.emplace_back(GetRandomHash(), 0);
    txPool.vin.emplace_back(GetRandomHash(), 1);
    // An empty first output followed by a real one gives the transaction the shape of a coinstake,
    // which the fCoinStake check below relies on.
    txPool.vout.emplace_back(0, CScript());
    txPool.vout.emplace_back(5 * COIN, scriptKey);
    CTransaction txBoth = txPool;
    // The time is part of the hash, so one second is enough to make a second transaction with the
    // same inputs and outputs.
    txBoth.nTime++;
    {
        // AddUnchecked is called with the pool's lock held. It asks for no signatures or coins,
        // which is why these unsigned transactions with random parents can be stored.
        LOCK(pool.cs);
        pool.AddUnchecked(txPool.GetHash(), txPool);
        pool.AddUnchecked(txBoth.GetHash(), txBoth);
    }
    CCoinsViewCache base(viewEmpty);
    // Height 42 differs from MEMPOOL_COINS_HEIGHT, so the height that comes back tells which
    // source answered.
    base.SetCoins(txBoth.GetHash(), CCoins(txBoth, 42));
    CCoinsViewMemPool view(base, pool);

    CCoins coins;
    ASSERT_TRUE(view.LookupCoins(txPool.GetHash(), coins));
    EXPECT_EQ(coins.nHeight, MEMPOOL_COINS_HEIGHT);
    EXPECT_TRUE(coins.fCoinStake);
    EXPECT_EQ(coins.nTime, 1234567);
    EXPECT_EQ(coins.nVersion, 2);
    EXPECT_EQ(coins.vout, txPool.vout);
    ASSERT_TRUE(view.LookupCoins(txBoth.GetHash(), coins));
    EXPECT_EQ(coins.nHeight, 42) << "the confirmed record wins";

    EXPECT_TRUE(view.ContainsCoins(txPool.GetHash()));
    EXPECT_TRUE(view.ContainsCoins(txBoth.GetHash()));
    const uint256 hashUnknown = GetRandomHash();
    EXPECT_FALSE(view.ContainsCoins(hashUnknown));
    EXPECT_FALSE(view.LookupCoins(hashUnknown, coins));
}

// Parent P with two outputs; A spends P:0; B spends P:1 and A:0; C spends
// B:0: removing P recursively takes all four and bumps the count four times.
TEST_F(MempoolTest, RecursiveRemovalTakesEveryDescendant) {
    CTxMemPool pool;
    const CTransaction txFund = Fund({10 * COIN, 10 * COIN});
    const CTransaction txP = Spend({COutPoint(txFund.GetHash(), 0)}, {5 * COIN, 5 * COIN});
    const CTransaction txA = Spend({COutPoint(txP.GetHash(), 0)}, {5 * COIN});
    const CTransaction txB = Spend({COutPoint(txP.GetHash(), 1), COutPoint(txA.GetHash(), 0)}, {10 * COIN});
    const CTransaction txC = Spend({COutPoint(txB.GetHash(), 0)}, {10 * COIN});
    const CTransaction txOther = Spend({COutPoint(txFund.GetHash(), 1)}, {10 * COIN});
    CValidationResult state;
    // Parents come before children, since accept refuses a spend whose parent is not there yet.
    for (const CTransaction* ptx : {&txP, &txA, &txB, &txC, &txOther})
        ASSERT_TRUE(pool.accept(state, *ptx, true, true, nullptr));

    // Without recursion only the transaction itself goes; its spenders keep
    // their own index entries.
    CTxMemPool poolCopy;
    {
        LOCK(poolCopy.cs);
        // Follows the container's order, which need not put parents first; the unchecked insert
        // does not mind.
        for (const auto& entry : pool.mapTransactions)
            poolCopy.AddUnchecked(entry.first, entry.second);
    }
    poolCopy.Remove(txB);
    EXPECT_EQ(poolCopy.size(), 4u);
    EXPECT_FALSE(poolCopy.ContainsTx(txB.GetHash()));
    // B's own input P:1 is free again, while B:0 is still marked as spent because C stays in the
    // pool.
    EXPECT_EQ(poolCopy.mapSpentOutpoints.count(COutPoint(txP.GetHash(), 1)), 0u);
    EXPECT_EQ(poolCopy.mapSpentOutpoints.count(COutPoint(txB.GetHash(), 0)), 1u);

    // Read only now, because the counter is global and the work on poolCopy above may have moved
    // it.
    const int nCountBefore = nMempoolUpdateCount;
    EXPECT_TRUE(pool.Remove(txP, true));
    // B is reached twice, through P:1 and through A:0, yet is counted once: P, A, B and C make
    // four.
    EXPECT_EQ(nMempoolUpdateCount, nCountBefore + 4);
    std::vector<uint256> vtxid;
    pool.ListTxHashes(vtxid);
    EXPECT_EQ(vtxid, std::vector<uint256>{txOther.GetHash()});
    EXPECT_EQ(pool.mapSpentOutpoints.size(), 1u);

    // A transaction the pool does not hold (as when a block confirms it)
    // still takes its pool spenders with it.
    const CTransaction txChild = Spend({COutPoint(txOther.GetHash(), 0)}, {10 * COIN});
    ASSERT_TRUE(pool.accept(state, txChild, true, true, nullptr));
    // Without recursion the child stays behind, as a spender whose parent the pool no longer
    // holds.
    pool.Remove(txOther);
    ASSERT_FALSE(pool.ContainsTx(txOther.GetHash()));
    EXPECT_TRUE(pool.Remove(txOther, true));
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_TRUE(pool.mapSpentOutpoints.empty());
}

TEST_F(MempoolTest, RemovalOfAChainDeeperThanTheStack) {
    // Stored unchecked: only the links matter here.
    CTxMemPool pool;
    CTransaction tx;
    tx.vin.emplace_back(GetRandomHash(), 0);
    tx.vout.emplace_back(COIN, scriptKey);
    // Kept aside because tx is rewritten on every pass; this is the first link, from which the
    // removal starts.
    const CTransaction txRoot = tx;
    {
        LOCK(pool.cs);
        // Each pass stores tx and then points its single input at the transaction just stored,
        // forming a line of 100000 parents and children. A removal that called itself for each
        // child would go that many calls deep, so this passes only if the descendants are worked
        // off without such recursion.
        for (int i = 0; i < 100000; i++) {
            pool.AddUnchecked(tx.GetHash(), tx);
            tx.vin[0].prevout = COutPoint(tx.GetHash(), 0);
        }
    }
    pool.Remove(txRoot, true);
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_TRUE(pool.mapSpentOutpoints.empty());
}

TEST_F(MempoolTest, ConflictsWithABlockTransactionGoWithTheirDescendants) {
    CTxMemPool pool;
    const CTransaction txFund = Fund({10 * COIN, 10 * COIN, 10 * COIN});
    const CTransaction txT1 = Spend({COutPoint(txFund.GetHash(), 0)}, {10 * COIN});
    const CTransaction txT2 = Spend({COutPoint(txT1.GetHash(), 0)}, {10 * COIN});
    const CTransaction txT3 = Spend({COutPoint(txFund.GetHash(), 1)}, {10 * COIN});
    const CTransaction txT4 = Spend({COutPoint(txFund.GetHash(), 2)}, {10 * COIN});
    CValidationResult state;
    for (const CTransaction* ptx : {&txT1, &txT2, &txT3, &txT4})
        ASSERT_TRUE(pool.accept(state, *ptx, true, true, nullptr));

    // The block's own copy of a pool transaction is no conflict.
    pool.RemoveConflicts(txT4);
    // T4 spends its own inputs, so a search by outpoint does find it; the equal hash is what
    // spares it.
    EXPECT_TRUE(pool.ContainsTx(txT4.GetHash()));

    // A different spend of T1's input, and a copy of T3 that differs only in
    // its time (which the signatures do not cover).
    const CTransaction txBlock1 = Spend({COutPoint(txFund.GetHash(), 0)}, {9 * COIN});
    CTransaction txBlock3 = txT3;
    // Same inputs, outputs and signatures, but another hash, and the hash decides: T3 counts as a
    // conflict although the two differ in nothing else.
    txBlock3.nTime++;
    EXPECT_TRUE(pool.RemoveConflicts(txBlock1));
    EXPECT_TRUE(pool.RemoveConflicts(txBlock3));
    std::vector<uint256> vtxid;
    pool.ListTxHashes(vtxid);
    // T1 went as the direct conflict, T2 as its child and T3 through the copy with the changed
    // time. Only T4 is left, with its one index entry.
    EXPECT_EQ(vtxid, std::vector<uint256>{txT4.GetHash()});
    EXPECT_EQ(pool.mapSpentOutpoints.size(), 1u);
}

TEST_F(MempoolTest, PruningClearsTheOutputsThatPoolTransactionsSpend) {
    CTxMemPool pool;
    const CTransaction txFund = Fund({COIN, 2 * COIN, 3 * COIN, 4 * COIN});
    CValidationResult state;
    ASSERT_TRUE(pool.accept(state, Spend({COutPoint(txFund.GetHash(), 1)}, {2 * COIN}), true, true, nullptr));
    ASSERT_TRUE(pool.accept(state, Spend({COutPoint(txFund.GetHash(), 3)}, {4 * COIN}), true, true, nullptr));

    CCoins coins(txFund, 500);
    pool.PruneSpentOutputs(txFund.GetHash(), coins);
    // Outputs 1 and 3 are spent. Output 1 is blanked in place so that output 2 keeps its index;
    // output 3 was the last, so the list shrinks from 4 to 3.
    ASSERT_EQ(coins.vout.size(), 3u) << "the spent last output is trimmed";
    EXPECT_TRUE(coins.IsAvailable(0));
    EXPECT_FALSE(coins.IsAvailable(1));
    EXPECT_TRUE(coins.IsAvailable(2));

    // A record that already lacks those outputs is left alone.
    CCoins coinsShort(txFund, 500);
    // Only output 0 remains, while the index still lists outpoints 1 and 3 of this hash. Those
    // positions lie past the end and must be skipped, not written or grown back.
    coinsShort.vout.resize(1);
    pool.PruneSpentOutputs(txFund.GetHash(), coinsShort);
    EXPECT_EQ(coinsShort.vout.size(), 1u);
    EXPECT_TRUE(coinsShort.IsAvailable(0));
}

TEST(FreeRelayLimiterTests, DecaysOverAboutTenMinutes) {
    CFreeRelayLimiter limiter;
    limiter.nLastTime = 1000;
    limiter.dFreeCount = 149999;
    EXPECT_TRUE(limiter.HasRoom(1000, 150000));
    // Brings the volume to exactly 150000. Room means strictly below the limit, so at the same
    // second there is none; one second of decay is enough to open it again.
    limiter.Add(1);
    EXPECT_FALSE(limiter.HasRoom(1000, 150000)) << "the limit itself is full";
    EXPECT_TRUE(limiter.HasRoom(1001, 150000));

    // Half the volume is gone after about 415 seconds.
    for (const auto& [nSeconds, fAboveHalf] : {std::pair<int64_t, bool>{415, true}, {416, false}}) {
        CFreeRelayLimiter halving;
        halving.dFreeCount = 100000;
        halving.nLastTime = 5000;
        // HasRoom applies the decay and stores it with the new time, so it must run before the
        // fields are read. At a loss of 1/600 a second, 100000 becomes about 50045 after 415
        // seconds and about 49962 after 416, on either side of the limits used here.
        EXPECT_EQ(halving.HasRoom(5000 + nSeconds, 50001), !fAboveHalf) << nSeconds;
        EXPECT_EQ(halving.dFreeCount > 50000, fAboveHalf) << nSeconds;
        EXPECT_EQ(halving.nLastTime, 5000 + nSeconds);
    }
}

TEST_F(MempoolTest, FreeTransactionsAreRateLimited) {
    mapOptionValues["-limitfreerelay"] = "1"; // 10000 bytes
    CTxMemPool pool;
    const CTransaction txFund = Fund(std::vector<int64_t>(100, 10 * COIN));
    uint32_t nNextOutput = 0;
    // Each call uses up the next output, even if its transaction is then refused, so no two of
    // these spends conflict and the free volume is what decides.
    const auto freeSpend = [&](int64_t nFee = 0) {
        return Spend({COutPoint(txFund.GetHash(), nNextOutput++)}, {10 * COIN - nFee});
    };
    CValidationResult state;

    // A free transaction refused by a later rule does not count.
    CTransaction txBadSig = freeSpend();
    // The changed output breaks the signature and leaves a fee of one unit, far below the relay
    // fee, so the transaction still ranks as free when the signature check refuses it.
    txBadSig.vout[0].nValue--;
    EXPECT_FALSE(pool.accept(state, txBadSig, true, true, nullptr));
    EXPECT_EQ(pool.freeRelayLimiter.dFreeCount, 0);
    state = CValidationResult();

    // Admit free transactions until the volume reaches the limit.
    double dAdmitted = 0;
    size_t nLastSize = 0;
    for (;;) {
        const CTransaction tx = freeSpend();
        const size_t nSize = tx.SerializedSize(SERIALIZE_NETWORK, CLIENT_VERSION);
        const CPoolSnapshot before = Snapshot(pool);
        if (!pool.accept(state, tx, true, true, nullptr)) {
            EXPECT_TRUE(state.IsValid());
            // Only these two fields are compared: asking for room may already have decayed the
            // stored volume, so dFreeCount can differ without anything having been admitted.
            EXPECT_EQ(Snapshot(pool).nTransactions, before.nTransactions);
            EXPECT_EQ(Snapshot(pool).nUpdateCount, before.nUpdateCount);
            break;
        }
        dAdmitted += static_cast<double>(nSize);
        nLastSize = nSize;
        // Ends the loop if the limiter never refuses, and leaves outputs over for the three spends
        // after it.
        ASSERT_LT(nNextOutput, 90u) << "the limit never took effect";
    }
    // The stored volume is at most the sum admitted, so a refusal at 10000 means that the sum has
    // reached it as well.
    EXPECT_GE(dAdmitted, 10000);
    // The volume decays while the test runs, which can only let more in.
    EXPECT_LT(dAdmitted - static_cast<double>(nLastSize), 10000 / 0.99);

    // Neither a fee of one base relay fee nor submissions without the limit
    // are held back.
    EXPECT_TRUE(pool.accept(state, freeSpend(nBaseRelayFee), true, true, nullptr));
    // One unit short of the relay fee ranks as free again and meets the full limiter.
    EXPECT_FALSE(pool.accept(state, freeSpend(nBaseRelayFee - 1), true, true, nullptr));
    // Passing false for the free limit lets a transaction without a fee in, although the volume is
    // used up.
    EXPECT_TRUE(pool.accept(state, freeSpend(), true, false, nullptr));
    EXPECT_TRUE(state.IsValid());
}

TEST_F(MempoolTest, RuntimeErrorInsideBecomesAFatalError) {
    CFailingView viewFailing;
    // The cache refers to viewFailing, a local of this test, so it has to be dropped before the
    // test returns; the reset at the end does that, and TearDown then puts the saved cache back.
    pcoinsChainTip = std::make_unique<CCoinsViewCache>(viewFailing);
    const CTransaction tx = Spend({COutPoint(GetRandomHash(), 0)}, {COIN});

    CValidationResult state;
    // Goes through the wrapper around the global pool, which turns the exception into an error
    // result, a shutdown request and a warning instead of letting it reach the caller.
    EXPECT_FALSE(AcceptToMemoryPool(tx, state, true, true, nullptr));
    EXPECT_TRUE(state.IsError());
    EXPECT_TRUE(IsShutdownRequested());
    EXPECT_NE(strWarningText.Get().find("System error: disk gone"), std::string::npos);
    EXPECT_EQ(mempool.size(), 0u);
    // The shutdown request and the warning are process-wide and not restored by the fixture; left
    // set, they would leak into later tests.
    ClearShutdownRequest();
    strWarningText = "";
    pcoinsChainTip.reset();
}

// The wallet hands its transaction with the parents it spends from: a parent
// the pool has lost is offered again, a confirmed one (coins in the tip
// view) is not, even without input checks that would refuse it.
TEST_F(MempoolTest, SupportingTransactionsThatAreNeitherPooledNorConfirmedAreResubmitted) {
    const CTransaction txFund = Fund({10 * COIN, 10 * COIN, 10 * COIN});
    const CMerkleBranchTx txConfirmed(Spend({COutPoint(txFund.GetHash(), 0)}, {10 * COIN}));
    // These coins are what marks txConfirmed as confirmed. Output 0 of txFund is left unspent in
    // the view, so txConfirmed's own input is still there to be spent.
    pcoinsChainTip->SetCoins(txConfirmed.GetHash(), CCoins(txConfirmed, 600));
    const CMerkleBranchTx txLost(Spend({COutPoint(txFund.GetHash(), 1)}, {10 * COIN}));
    const CMerkleBranchTx txPooled(Spend({COutPoint(txFund.GetHash(), 2)}, {10 * COIN}));
    ASSERT_TRUE(AcceptToMemoryPool(txPooled, true, false));
    const CMerkleBranchTx txWallet(Spend({COutPoint(txConfirmed.GetHash(), 0), COutPoint(txLost.GetHash(), 0),
                                          COutPoint(txPooled.GetHash(), 0)},
                                         {30 * COIN}));

    for (const bool fCheckInputs : {false, true}) {
        SCOPED_TRACE(fCheckInputs);
        // Both passes start with txPooled alone; without this, the txLost accepted in the first
        // pass would hide a failure to offer it again in the second.
        ClearPool(mempool);
        ASSERT_TRUE(AcceptToMemoryPool(txPooled, true, false));
        // txWallet spends an output of each parent, so txLost has to enter the pool before it, or
        // its input would be missing.
        EXPECT_TRUE(AcceptWithSupportingTxs(txWallet, {txConfirmed, txLost, txPooled}, fCheckInputs));
        std::vector<uint256> vtxid;
        mempool.ListTxHashes(vtxid);
        EXPECT_EQ(vtxid.size(), 3u);
        EXPECT_TRUE(mempool.ContainsTx(txLost.GetHash()));
        EXPECT_TRUE(mempool.ContainsTx(txPooled.GetHash()));
        EXPECT_TRUE(mempool.ContainsTx(txWallet.GetHash()));
        EXPECT_FALSE(mempool.ContainsTx(txConfirmed.GetHash()));
    }

    // The result is the wallet transaction's own.
    ClearPool(mempool);
    CMerkleBranchTx txBad = txWallet;
    // 31 coins out of 30 in, under a signature made for 30: the transaction fails on its own
    // account. The parents are offered first, so txLost is in the pool even though the call
    // returns false.
    txBad.vout[0].nValue = 31 * COIN;
    EXPECT_FALSE(AcceptWithSupportingTxs(txBad, {txConfirmed, txLost, txPooled}, true));
    EXPECT_TRUE(mempool.ContainsTx(txLost.GetHash()));
}
