// Notices that the core's threads queue for the GUI thread, applied there in
// the order they came. Applying one may need cs_main and a wallet's lock,
// which the GUI thread only tries (chainwalletlock.h): a notice that finds
// them busy stays first, with every notice behind it, and a single-shot timer
// tries again shortly. Applying may run a nested event loop (a signal, a row
// announcement); a notice queued meanwhile waits for the loop already running.
// GUI thread only.
#pragma once

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

template <typename Notice> class NoticeQueue {
public:
    // fnApply applies one notice; false, having done nothing, when its locks
    // are busy. fnReady, when given, runs first on every attempt: false (its
    // locks busy) leaves every notice waiting.
    NoticeQueue(int nRetryMs, std::function<bool(const Notice&)> fnApplyIn,
                std::function<bool()> fnReadyIn = {})
        : fnApply(std::move(fnApplyIn)), fnReady(std::move(fnReadyIn)), timer(std::make_unique<QTimer>()) {
        timer->setSingleShot(true);
        timer->setInterval(nRetryMs);
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this] { apply(); });
    }
    NoticeQueue(const NoticeQueue&) = delete;
    NoticeQueue& operator=(const NoticeQueue&) = delete;

    void push(Notice notice) {
        queue.push_back(std::move(notice));
        apply();
    }

    // Applies the waiting notices in order until one must wait, which the
    // timer then tries again.
    void apply() {
        if (fApplying) return;
        fApplying = true;
        struct Done {
            bool& fApplying;
            ~Done() { fApplying = false; }
        } done{fApplying};
        bool fWait = fnReady && !fnReady();
        while (!fWait && !queue.empty()) {
            const Notice notice = queue.front();
            fWait = !fnApply(notice);
            if (!fWait) queue.pop_front();
        }
        if (fWait) timer->start();
    }

    // For an owner whose own attempt outside apply found its locks busy:
    // apply runs again after the retry interval.
    void retryLater() { timer->start(); }

private:
    const std::function<bool(const Notice&)> fnApply;
    const std::function<bool()> fnReady;
    const std::unique_ptr<QTimer> timer;
    std::deque<Notice> queue;
    bool fApplying = false;
};
