#pragma once
// Waits for what happens beside the test's thread (a store's checkpoint, say): true as soon
// as `done` answers true, false if it still does not after `limit`.

#include <chrono>
#include <thread>

template <class TDone>
bool Eventually(TDone done, std::chrono::milliseconds limit = std::chrono::seconds{10})
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{2});
    }
    return true;
}
