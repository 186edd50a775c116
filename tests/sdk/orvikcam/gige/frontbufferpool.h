#pragma once

// Test helpers for the GigE device's frame side: a small pool of front
// buffers behind the two frame hooks, and a wait on the SDK's clock.

#include "frontbuffer.h"
#include "winclock.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace {

// Waits until done() holds, at most clockMs of the SDK's clock.
inline bool waitUntil(const std::function<bool()> &done, std::int64_t clockMs)
{
    const std::int64_t end = Win::Clock::nowMs() + clockMs;
    while (!done()) {
        if (Win::Clock::nowMs() > end)
            return false;
        Win::Clock::sleepMs(5);
    }
    return true;
}

// count buffers of bytes each; hooks hands them out and counts what comes back.
struct FrontBufferPool {
    FrontBufferPool(std::size_t count, std::size_t bytes)
        : storage(count, std::vector<std::uint8_t>(bytes)), buffers(count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            buffers[i].data = storage[i].data();
            buffers[i].capacity = bytes;
            free.push_back(&buffers[i]);
        }
        hooks.take = [this] {
            std::lock_guard<std::mutex> lock(mutex);
            if (free.empty())
                return static_cast<orvikcam::FrontBuffer *>(nullptr);
            orvikcam::FrontBuffer *b = free.back();
            free.pop_back();
            return b;
        };
        hooks.give = [this](orvikcam::FrontBuffer *b, bool ok) {
            std::lock_guard<std::mutex> lock(mutex);
            (ok ? good : bad)++;
            free.push_back(b);
        };
    }
    int count(bool ok)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ok ? good : bad;
    }

    std::vector<std::vector<std::uint8_t>> storage;
    std::vector<orvikcam::FrontBuffer> buffers;
    std::vector<orvikcam::FrontBuffer *> free;
    orvikcam::FrontBufferHooks hooks;
    std::mutex mutex;
    int good = 0, bad = 0;
};

} // namespace
