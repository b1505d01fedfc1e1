// Waiting in tests for what another thread does: poll a condition until it
// holds, for a bounded time, so a test that goes wrong fails instead of
// hanging. The one wait every test folder uses.
#pragma once

#include <chrono>
#include <thread>

namespace rwtest {

// Polls `condition` until it holds, for at most `timeoutMs`; its last answer.
template <typename F>
bool WaitUntil(F condition, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return condition();
}

}  // namespace rwtest
