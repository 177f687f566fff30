#include "chain/base/checkqueue.h"
#include "chain/rules/inputcheck.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "core/key.h"
#include "core/keystore.h"
#include "core/primitives/transaction.h"
#include "core/script/interpreter.h"
#include "core/script/sign.h"
#include "core/script/standard.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstddef>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

// Cheap real jobs: input 0 of this transaction has an empty unlocking
// script, so a job passes when its locking script is OP_1 and fails with
// OP_0.
const CTransaction& JobTransaction() {
    static const CTransaction tx = [] {
        CTransaction t;
        t.vin.emplace_back(uint256(static_cast<uint64_t>(77)), 0);
        t.vout.emplace_back(COIN, CScript() << OP_1);
        return t;
    }();
    return tx;
}

CScriptCheck Job(bool fPass) {
    return CScriptCheck(CScript() << (fPass ? OP_1 : OP_0), JobTransaction(), 0, SCRIPT_FLAG_P2SH, 0);
}

// Hands nJobs jobs to the control in lists of 1 to 7, as block connection
// does per transaction; the jobs at the positions in setFail fail.
void AddJobs(CScriptCheckQueueControl& control, size_t nJobs, const std::set<size_t>& setFail) {
    std::vector<CScriptCheck> vChecks;
    size_t nChunk = 1;
    for (size_t i = 0; i < nJobs; i++) {
        vChecks.push_back(Job(setFail.count(i) == 0));
        if (vChecks.size() == nChunk || i + 1 == nJobs) {
            control.Add(vChecks);
            EXPECT_TRUE(vChecks.empty()) << "jobs are moved into the queue";
            nChunk = nChunk % 7 + 1;
        }
    }
}

// A queue served by nWorkers threads of its own, interrupted and joined at
// the end like the node's thread group at shutdown.
class QueueWithWorkers {
public:
    explicit QueueWithWorkers(int nWorkers) {
        for (int i = 0; i < nWorkers; i++)
            group.create_thread([this] { queue.Loop(false); });
    }
    ~QueueWithWorkers() {
        group.interrupt_all();
        group.join_all();
    }
    CScriptCheckQueue queue;

private:
    boost::thread_group group;
};

} // namespace

TEST(CheckQueueTests, OneFailureAmongThousandsFailsTheBatch) {
    QueueWithWorkers workers(4);
    CScriptCheckQueue& queue = workers.queue;
    const size_t nJobs = 5000;
    struct Case {
        const char* pszName;
        std::set<size_t> setFail;
    };
    const std::vector<Case> cases = {
        {"all pass", {}},
        {"first added fails", {0}},
        {"one in the middle fails", {2500}},
        {"last added fails", {nJobs - 1}},
        {"all pass after failures", {}},
        {"several fail", {3, 1000, 4998}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(queue.IsIdle()) << c.pszName;
        CScriptCheckQueueControl control(&queue);
        AddJobs(control, nJobs, c.setFail);
        EXPECT_EQ(control.Wait(), c.setFail.empty()) << c.pszName;
        EXPECT_TRUE(queue.IsIdle()) << c.pszName << ": ready for the next block";
    }
}

TEST(CheckQueueTests, ManyRoundsKeepTheirOwnVerdicts) {
    // Short rounds on many threads, so that workers still finishing one
    // round overlap with the next; a verdict leaking across rounds shows.
    QueueWithWorkers workers(7);
    std::mt19937 rng(12345);
    for (int nRound = 0; nRound < 300; nRound++) {
        const size_t nJobs = rng() % 400;
        std::set<size_t> setFail;
        if (nJobs > 0 && rng() % 2 == 0) setFail.insert(rng() % nJobs);
        CScriptCheckQueueControl control(&workers.queue);
        AddJobs(control, nJobs, setFail);
        ASSERT_EQ(control.Wait(), setFail.empty()) << "round " << nRound;
        ASSERT_TRUE(workers.queue.IsIdle()) << "round " << nRound;
    }
}

TEST(CheckQueueTests, MasterAlone) {
    CScriptCheckQueue queue;
    // Nothing added: the wait returns at once.
    EXPECT_TRUE(queue.Loop(true));

    std::vector<CScriptCheck> vChecks;
    for (int i = 0; i < 300; i++)
        vChecks.push_back(Job(i != 150));
    queue.Add(vChecks);
    EXPECT_TRUE(vChecks.empty());
    EXPECT_FALSE(queue.Loop(true));
    EXPECT_TRUE(queue.IsIdle());
    EXPECT_TRUE(queue.Loop(true)) << "the next wait starts again from true";

    // A batch size of 1 takes jobs one at a time; the verdict is the same.
    CScriptCheckQueue queueOneByOne(1);
    for (int i = 0; i < 10; i++)
        vChecks.push_back(Job(i != 9));
    queueOneByOne.Add(vChecks);
    EXPECT_FALSE(queueOneByOne.Loop(true));
}

TEST(CheckQueueTests, ControlWithoutQueueRunsInline) {
    CScriptCheckQueueControl control(nullptr);
    std::vector<CScriptCheck> vChecks;
    vChecks.push_back(Job(true));
    control.Add(vChecks);
    EXPECT_TRUE(vChecks.empty());
    vChecks.push_back(Job(false));
    vChecks.push_back(Job(true));
    control.Add(vChecks);
    EXPECT_FALSE(control.Wait());

    vChecks.push_back(Job(true));
    control.Add(vChecks);
    EXPECT_TRUE(control.Wait()) << "a new round after the wait";
}

TEST(CheckQueueTests, ControlLeftEarlyWaitsForPendingJobs) {
    // Block connection that gives up half-way leaves the control without
    // waiting; its destructor must still drain the queue, failures and all.
    QueueWithWorkers workers(3);
    for (const bool fFail : {false, true}) {
        {
            CScriptCheckQueueControl control(&workers.queue);
            AddJobs(control, 3000, fFail ? std::set<size_t>{1234} : std::set<size_t>{});
        }
        EXPECT_TRUE(workers.queue.IsIdle()) << fFail;
    }

    // Jobs added after a wait are waited for too.
    {
        CScriptCheckQueueControl control(&workers.queue);
        AddJobs(control, 100, {});
        EXPECT_TRUE(control.Wait());
        AddJobs(control, 100, {50});
    }
    EXPECT_TRUE(workers.queue.IsIdle());
}

TEST(CheckQueueTests, InterruptedWorkersLeaveTheQueueUsable) {
    CScriptCheckQueue queue;
    {
        boost::thread_group group;
        for (int i = 0; i < 3; i++)
            group.create_thread([&queue] { queue.Loop(false); });
        CScriptCheckQueueControl control(&queue);
        AddJobs(control, 1000, {});
        EXPECT_TRUE(control.Wait());
        group.interrupt_all();
        group.join_all();
    }
    EXPECT_TRUE(queue.IsIdle());
    // The connecting thread can still do all the work alone.
    CScriptCheckQueueControl control(&queue);
    AddJobs(control, 100, {99});
    EXPECT_FALSE(control.Wait());
}

TEST(CheckQueueTests, BadSignatureAmongSignedSpendsFailsTheBlock) {
    // A thousand signed spends of pay-to-key-id coins, checked as block
    // connection checks them: CheckInputs collects each transaction's job,
    // the queue gives the verdict.
    CBasicKeyStore keystore;
    CKey key;
    key.GenerateNew(true);
    keystore.AddKeyPubKey(key, key.GetPubKey());
    const CScript scriptPubKey = GetScriptForDestination(key.GetPubKey().GetID());
    CCoinsView base;
    CCoinsViewCache coins(base);
    CBlockIndexNode tip;
    tip.nHeight = 100;
    coins.SetBestBlock(&tip);
    std::vector<CTransaction> vtx;
    for (uint64_t i = 0; i < 1000; i++) {
        CCoins prev;
        prev.nVersion = 2;
        prev.nHeight = 1;
        prev.nTime = 1500000000;
        prev.vout.emplace_back(COIN, scriptPubKey);
        const uint256 hashPrev(1000 + i);
        coins.SetCoins(hashPrev, prev);
        CTransaction tx;
        tx.nTime = 1500000000;
        tx.vin.emplace_back(hashPrev, 0);
        tx.vout.emplace_back(COIN, scriptPubKey);
        ASSERT_TRUE(SignTxInput(keystore, scriptPubKey, tx, 0));
        vtx.push_back(tx);
    }
    // The last byte of S, before the hash-type byte and the pushed key.
    CTransaction tampered = vtx[617];
    CScript& scriptSig = tampered.vin[0].scriptSig;
    scriptSig[scriptSig.size() - 36] ^= 0x01;

    QueueWithWorkers workers(4);
    for (const bool fTampered : {true, false, true}) {
        std::vector<CTransaction> vBlock = vtx;
        if (fTampered) vBlock[617] = tampered;
        CCoinsViewCache view(coins);
        CScriptCheckQueueControl control(&workers.queue);
        std::vector<CScriptCheck> vChecks;
        for (const CTransaction& tx : vBlock) {
            CValidationResult state;
            ASSERT_TRUE(
                CheckInputs(tx, state, view, true, SCRIPT_FLAG_P2SH | SCRIPT_FLAG_NO_CACHE_STORE, &vChecks))
                << "the scripts are judged by the queue";
            control.Add(vChecks);
        }
        EXPECT_EQ(control.Wait(), !fTampered) << fTampered;
        EXPECT_TRUE(workers.queue.IsIdle()) << fTampered;
    }
}

TEST(CheckQueueTests, ForEachRunsEveryItemOnceAndPassesOnTheFirstError) {
    // With workers and with the calling thread alone; item counts around
    // the slice size, and a queue that serves script jobs before and after.
    QueueWithWorkers workers(4);
    CScriptCheckQueue queueAlone;
    for (CScriptCheckQueue* pqueue : {&workers.queue, &queueAlone}) {
        for (const size_t nItems : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{1000}}) {
            std::vector<std::atomic<int>> vRuns(nItems);
            pqueue->ForEach(nItems, 16, [&](size_t i) { vRuns[i]++; });
            for (size_t i = 0; i < nItems; i++)
                ASSERT_EQ(vRuns[i].load(), 1) << nItems << " items, item " << i;
            EXPECT_TRUE(pqueue->IsIdle());
        }

        // A throwing item: the other slices still run, the queue is left
        // idle, and the error reaches the caller.
        std::atomic<size_t> nRun{0};
        EXPECT_THROW(pqueue->ForEach(500, 16,
                                     [&](size_t i) {
                                         nRun++;
                                         if (i == 123) throw std::runtime_error("item 123");
                                     }),
                     std::runtime_error);
        EXPECT_GE(nRun.load(), 500u - 15u) << "only the rest of the failing slice is skipped";
        EXPECT_TRUE(pqueue->IsIdle());

        CScriptCheckQueueControl control(pqueue);
        AddJobs(control, 300, {299});
        EXPECT_FALSE(control.Wait()) << "script verdicts are unaffected";
        EXPECT_TRUE(pqueue->IsIdle());
    }
}
