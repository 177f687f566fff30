// How handlers of core signals reach a model that may be gone: the handlers
// run on core threads and share a guard that points at the model; the model
// clears the guard in its destructor before it disconnects them, so a handler
// that runs late finds no model instead of a deleted one.
#pragma once

#include <memory>
#include <mutex>

template <typename Model> class HandlerGuard {
public:
    explicit HandlerGuard(Model* pmodelIn) : pmodel(pmodelIn) {}
    HandlerGuard(const HandlerGuard&) = delete;
    HandlerGuard& operator=(const HandlerGuard&) = delete;

    static std::shared_ptr<HandlerGuard> make(Model* pmodel) {
        return std::make_shared<HandlerGuard>(pmodel);
    }

    // Runs fn with the model while it exists; the model's destructor waits
    // until fn has returned. fn must not wait for the GUI thread.
    template <typename Fn> void with(Fn&& fn) {
        std::lock_guard<std::mutex> lock(mutex);
        if (pmodel) fn(pmodel);
    }

    // From the model's destructor: no handler reaches the model afterwards.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        pmodel = nullptr;
    }

private:
    std::mutex mutex;
    Model* pmodel;
};
