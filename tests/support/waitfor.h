// Waiting for a condition in tests. The suite runs on loaded machines, so a
// wait is bounded generously; a passing test never comes near the bound.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// How long a test waits for something that should happen.
constexpr int WAIT_BOUND_MS = 60000;

// Polls fnDone until it holds (true) or nTimeoutMs have passed (false).
inline bool WaitFor(const std::function<bool()>& fnDone, int nTimeoutMs = WAIT_BOUND_MS) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
