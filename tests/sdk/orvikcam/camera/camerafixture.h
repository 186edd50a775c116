#pragma once

// What the camera object's tests share: the log capture and bounded wait,
// and an event callback that records the codes.

#include "logcapture.h"

#include <algorithm>
#include <mutex>
#include <vector>

struct Events {
    std::mutex mutex;
    std::vector<unsigned> codes;
    static void callback(unsigned code, void *context)
    {
        auto *e = static_cast<Events *>(context);
        std::lock_guard<std::mutex> lock(e->mutex);
        e->codes.push_back(code);
    }
    int count(unsigned code)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(std::count(codes.begin(), codes.end(), code));
    }
};
