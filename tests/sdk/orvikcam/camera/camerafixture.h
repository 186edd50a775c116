#pragma once

// What the camera object's tests share: a bounded wait on real time and an
// event callback that records the codes.

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <vector>

template <typename Pred>
bool waitUntil(Pred pred, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(2);
    }
    return true;
}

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
