#pragma once

// Waits (real time, bounded) until done() holds; false at the bound.

#include <chrono>
#include <thread>

namespace SimRun {

template <typename Done>
bool waitUntil(Done done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace SimRun
