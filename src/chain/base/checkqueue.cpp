#include "chain/base/checkqueue.h"

#include "core/util/thread.h"

#include <boost/thread/lock_types.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

CScriptCheckQueue scriptCheckQueue;

void CScriptCheckQueue::Add(std::vector<CScriptCheck>& vChecks) {
    const size_t nCount = vChecks.size();
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        for (CScriptCheck& check : vChecks)
            queue.push_back(std::move(check));
        nTodo += static_cast<unsigned int>(nCount);
        CountWaiting();
        WakeFor(nCount);
    }
    vChecks.clear();
}

void CScriptCheckQueue::WakeFor(size_t nNew) {
    // A transaction without inputs (a coinbase) adds nothing to wake for.
    if (nNew == 0) return;
    const size_t nPending = queue.size() + slices.size();
    const size_t nWatchers = static_cast<size_t>(nWatching);
    if (nPending <= nWatchers) return;
    if (nNew == 1)
        condWorker.notify_one();
    else
        condWorker.notify_all();
}

bool CScriptCheckQueue::Loop(bool fMaster) {
    // The master must not leave while jobs that borrow its block's
    // transactions are still running, so its wait is no interruption point.
    std::optional<boost::this_thread::disable_interruption> noInterruption;
    if (fMaster) noInterruption.emplace();
    boost::condition_variable& cond = fMaster ? condMaster : condWorker;
    std::vector<CScriptCheck> vBatch;
    vBatch.reserve(nBatchSize);
    unsigned int nDone = 0;
    bool fOk = true;
    for (;;) {
        {
            boost::unique_lock<boost::mutex> lock(mutex);
            if (nDone > 0) {
                fAllOk = fAllOk && fOk;
                nTodo -= nDone;
                if (nTodo == 0 && !fMaster) condMaster.notify_one();
            } else {
                nTotal++;
            }
            while (queue.empty() && slices.empty()) {
                if (fMaster && nTodo == 0) {
                    nTotal--;
                    const bool fResult = fAllOk;
                    fAllOk = true;
                    return fResult;
                }
                // Holding no job, a watching worker counts as idle. Work that
                // came just as the watch ended is looked for under the lock,
                // since its wake-up went out before this thread waited.
                if (!fMaster) {
                    nIdle++;
                    nWatching++;
                    lock.unlock();
                    WatchForWork();
                    lock.lock();
                    nWatching--;
                    nIdle--;
                    if (!queue.empty() || !slices.empty()) continue;
                }
                nIdle++;
                try {
                    cond.wait(lock);
                } catch (const boost::thread_interrupted&) {
                    // Holds no job here: an interrupted worker just leaves.
                    nIdle--;
                    nTotal--;
                    throw;
                }
                nIdle--;
            }
            if (!slices.empty()) {
                const CSlice slice = slices.back();
                slices.pop_back();
                CountWaiting();
                nDone = 1;
                fOk = true;
                lock.unlock();
                RunSlice(slice);
                continue;
            }
            // Shares what is left among the threads, waiting ones included,
            // so that batches shrink towards the end and all finish together.
            const size_t nShare = queue.size() / static_cast<size_t>(nTotal + nIdle + 1);
            nDone = static_cast<unsigned int>(std::max<size_t>(1, std::min<size_t>(nBatchSize, nShare)));
            for (unsigned int i = 0; i < nDone; i++) {
                vBatch.push_back(std::move(queue.back()));
                queue.pop_back();
            }
            CountWaiting();
            fOk = fAllOk;
        }
        // Outside the lock. After a failure anywhere the rest only counts.
        for (const CScriptCheck& check : vBatch) {
            if (!fOk) break;
            fOk = check();
        }
        vBatch.clear();
    }
}

void CScriptCheckQueue::WatchForWork() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(WORKER_SPIN_MICROS);
    for (;;) {
        // Looked at in short rounds, giving way in between to any thread
        // that wants the core.
        for (int n = 0; n < 64; n++)
            if (nWaiting.load(std::memory_order_relaxed) > 0) return;
        if (std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::yield();
    }
}

void CScriptCheckQueue::RunSlice(const CSlice& slice) {
    try {
        for (size_t i = slice.nBegin; i < slice.nEnd; i++)
            (*slice.pfn)(i);
    } catch (...) {
        // Each slice has a slot of its own, so no lock is needed.
        *slice.perror = std::current_exception();
    }
}

void CScriptCheckQueue::ForEach(size_t nItems, size_t nSliceItems, const std::function<void(size_t)>& fn) {
    nSliceItems = std::max<size_t>(1, nSliceItems);
    const size_t nSlices = (nItems + nSliceItems - 1) / nSliceItems;
    std::vector<std::exception_ptr> vErrors(nSlices);
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        assert(nTotal == nIdle && nTodo == 0 && fAllOk && slices.empty());
        // Taken from the end: the last slice is pushed first so that the
        // items are started roughly in order.
        for (size_t n = nSlices; n-- > 0;)
            slices.push_back({&fn, n * nSliceItems, std::min(nItems, (n + 1) * nSliceItems), &vErrors[n]});
        nTodo += static_cast<unsigned int>(nSlices);
        CountWaiting();
        // Waking every worker for a few slices would have them fight over
        // the mutex for nothing; the caller takes a slice itself and the
        // watching workers take theirs unwoken.
        const size_t nTaken = 1 + static_cast<size_t>(nWatching);
        for (size_t n = nTaken; n < nSlices; n++)
            condWorker.notify_one();
    }
    Loop(true);
    for (const std::exception_ptr& error : vErrors)
        if (error) std::rethrow_exception(error);
}

bool CScriptCheckQueue::IsIdle() {
    boost::unique_lock<boost::mutex> lock(mutex);
    return nTotal == nIdle && nTodo == 0 && fAllOk;
}

CScriptCheckQueueControl::CScriptCheckQueueControl(CScriptCheckQueue* pqueueIn) : pqueue(pqueueIn) {
    if (pqueue == nullptr) return;
    boost::unique_lock<boost::mutex> lock(pqueue->mutex);
    assert(pqueue->nTotal == pqueue->nIdle);
    assert(pqueue->nTodo == 0);
    assert(pqueue->fAllOk == true);
}

CScriptCheckQueueControl::~CScriptCheckQueueControl() {
    if (!fDone) Wait();
}

void CScriptCheckQueueControl::Add(std::vector<CScriptCheck>& vChecks) {
    // Jobs added after a wait need a wait of their own before the
    // transactions they borrow go away.
    fDone = false;
    if (pqueue != nullptr) {
        pqueue->Add(vChecks);
        return;
    }
    for (const CScriptCheck& check : vChecks) {
        if (!fInlineOk) break;
        fInlineOk = check();
    }
    vChecks.clear();
}

bool CScriptCheckQueueControl::Wait() {
    const bool fResult = pqueue != nullptr ? pqueue->Loop(true) : fInlineOk;
    fDone = true;
    fInlineOk = true;
    return fResult;
}

void ScriptCheckThread() {
    SetThreadName("quorvelle-scriptch");
    scriptCheckQueue.Loop(false);
}
