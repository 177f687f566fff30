// The script-check queue: the script verifications of a block run in
// parallel on the worker threads and on the thread connecting the block.
//
//  - CScriptCheckQueue: one job list that the workers and the connecting
//    thread (the master) drain together; the process-wide instance is
//    scriptCheckQueue;
//  - CScriptCheckQueueControl: takes the queue for one block, adds each
//    transaction's jobs and waits for the verdict;
//  - ScriptCheckThread: the body of a worker thread.
//
// Threads take jobs in batches whose size shrinks as the list empties, so
// that they finish together; no lock is held while a script runs. One
// failing job fails the whole block: the jobs not yet run are skipped and
// the master's wait returns false, after which the queue is ready for the
// next block. A worker that runs out of work watches for more for a few
// milliseconds before it sleeps: a block's work comes in bursts (its
// transactions' checks, its coin reads, its scripts) a fraction of a
// millisecond apart, and blocks follow each other closely during a sync, so
// a worker that slept at once would start each burst late by its wake-up.
// Workers sleep on an interruption point of boost::thread, so interrupting
// the node's thread group at shutdown ends them.
#pragma once

#include "chain/base/scriptcheck.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

class CScriptCheckQueue {
public:
    static constexpr unsigned int DEFAULT_BATCH_SIZE = 128;
    // How long an idle worker watches for work before it sleeps: longer than
    // the gap between two blocks connected back to back.
    static constexpr int WORKER_SPIN_MICROS = 3000;

    explicit CScriptCheckQueue(unsigned int nBatchSizeIn = DEFAULT_BATCH_SIZE) : nBatchSize(nBatchSizeIn) {}
    CScriptCheckQueue(const CScriptCheckQueue&) = delete;
    CScriptCheckQueue& operator=(const CScriptCheckQueue&) = delete;

    // Moves the jobs into the queue (vChecks is left empty). Workers watching
    // for work take it unwoken; sleeping ones are woken only for jobs beyond
    // what the watching ones take (one for a single job, all for more): a
    // wake-up the work does not need costs the adding thread its core on a
    // busy machine, and with it the pace of the jobs it adds.
    void Add(std::vector<CScriptCheck>& vChecks);

    // The thread's loop. A worker (fMaster false) never returns by itself:
    // it ends with boost::thread_interrupted when interrupted while waiting.
    // The master works along and returns once every job added since its last
    // return has finished: true when all of them passed. The next round
    // starts from true again.
    bool Loop(bool fMaster);

    // No thread is busy, no job is pending and no failure is recorded: the
    // state between blocks.
    bool IsIdle();

    // Runs fn(i) for every i below nItems, in slices of nSliceItems spread
    // over the workers and the calling thread, and returns once every call
    // has returned; the first exception a call raised is raised here. For
    // the other work of connecting a block (reading its coin records, what
    // each transaction shows by itself), while the queue is idle; fn must be
    // safe to run on several threads at once. A slice should be worth a
    // thread's wake-up (some tens of microseconds): only as many workers are
    // woken as there are slices beyond the caller's first.
    void ForEach(size_t nItems, size_t nSliceItems, const std::function<void(size_t)>& fn);

private:
    friend class CScriptCheckQueueControl;

    // A slice [nBegin, nEnd) of a ForEach, and where its exception goes.
    struct CSlice {
        const std::function<void(size_t)>* pfn;
        size_t nBegin;
        size_t nEnd;
        std::exception_ptr* perror;
    };

    boost::mutex mutex;
    boost::condition_variable condWorker;
    boost::condition_variable condMaster;
    // Taken from the end.
    std::vector<CScriptCheck> queue;
    // ForEach slices, taken before script jobs; each counts once in nTodo.
    std::vector<CSlice> slices;

    static void RunSlice(const CSlice& slice);
    // Threads waiting on either condition.
    int nIdle = 0;
    // Threads inside Loop, the master included.
    int nTotal = 0;
    // No job of this round has failed.
    bool fAllOk = true;
    // Jobs added and not yet finished.
    unsigned int nTodo = 0;
    // Jobs and slices waiting to be taken, kept with the lists under the lock
    // and read without it by the workers watching for work.
    std::atomic<size_t> nWaiting{0};
    // Under the lock: workers watching for work, which need no wake-up.
    int nWatching = 0;
    // Under the lock: wakes sleeping workers for what the watching ones
    // cannot take.
    void WakeFor(size_t nNew);
    // Under the lock: the lists changed.
    void CountWaiting() { nWaiting.store(queue.size() + slices.size(), std::memory_order_relaxed); }
    // Without the lock: returns once work came or WORKER_SPIN_MICROS passed.
    void WatchForWork() const;
    const unsigned int nBatchSize;
};

// The queue the script-check workers serve.
extern CScriptCheckQueue scriptCheckQueue;

// Takes the queue for one block. With a null queue (no workers) the jobs run
// at once on the calling thread as they are added. The destructor waits for
// jobs still pending, so that a block connection that gives up early leaves
// the queue idle and no job outlives the transactions it borrows.
class CScriptCheckQueueControl {
public:
    // The queue must be idle.
    explicit CScriptCheckQueueControl(CScriptCheckQueue* pqueueIn);
    CScriptCheckQueueControl(const CScriptCheckQueueControl&) = delete;
    CScriptCheckQueueControl& operator=(const CScriptCheckQueueControl&) = delete;
    ~CScriptCheckQueueControl();

    // Hands the jobs over (vChecks is left empty).
    void Add(std::vector<CScriptCheck>& vChecks);
    // Works along until every job added has finished; true when all passed.
    bool Wait();

private:
    CScriptCheckQueue* const pqueue;
    bool fDone = false;
    // Without a queue: no job run so far has failed.
    bool fInlineOk = true;
};

// A script-check worker: names the thread "quorvelle-scriptch" and serves
// scriptCheckQueue until interrupted. Start-up runs nScriptCheckWorkers - 1
// of them in the node's thread group; the connecting thread is the last.
void ScriptCheckThread();
