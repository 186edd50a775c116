/*
 * Hands a frame's bands to sleeping threads and runs a share on the caller. run publishes the job
 * under the mutex and raises m_generation; a worker wakes on a number it has not seen, copies the
 * job, runs its bands unlocked and lowers m_pending, and run returns once that reaches zero.
 * Workers never touch m_threads, so it is read and changed outside the mutex.
 */
#include "bandpool.h"

#include <algorithm>

namespace orvikcam {

BandPool::BandPool() : m_bands(defaultBands()) {}

BandPool::~BandPool()
{
    stopThreads();
}

int BandPool::defaultBands()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(int(cores), 1, kMaxBands);
}

void BandPool::stopThreads()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
    m_threads.clear();
    // Cleared only after the joins, so that threads started later do not exit at once.
    m_stop = false;
}

void BandPool::setBands(int n)
{
    n = std::clamp(n, 1, defaultBands());
    if (int(m_threads.size()) > n - 1)
        stopThreads();
    m_bands = n;
    startThreads();
}

void BandPool::startThreads()
{
    while (int(m_threads.size()) < m_bands - 1) {
        try {
            // Index 0 is the caller's, so workers count from 1; the current generation keeps a new
            // thread from taking an earlier job as new.
            m_threads.emplace_back(&BandPool::workerLoop, this, int(m_threads.size()) + 1, m_generation);
        } catch (...) {
            m_bands = int(m_threads.size()) + 1; // fewer threads: frames take fewer bands
        }
    }
}

int BandPool::split(int height, int minRows, int starts[kMaxBands + 1]) const
{
    minRows = std::max(minRows, 2);
    int count = std::clamp(height / minRows, 1, m_bands);
    starts[0] = 0;
    for (int b = 1; b < count; ++b)
        starts[b] = int((std::int64_t(height) * b / count) & ~std::int64_t(1));
    starts[count] = height;
    return count;
}

int BandPool::concurrentBands()
{
    startThreads();
    return int(m_threads.size()) + 1;
}

void BandPool::run(int count, Job job, void *context)
{
    startThreads();
    // Thread t runs bands t, t + T, ... of T = threads + 1, so every band
    // runs even where fewer threads started than asked.
    const int T = int(m_threads.size()) + 1;
    const int helpers = std::min(count, T) - 1;
    if (helpers > 0) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_job = job;
            m_context = context;
            m_count = count;
            m_stride = T;
            m_pending = helpers;
            ++m_generation;
        }
        m_wake.notify_all();
    }
    for (int band = 0; band < count; band += T)
        job(context, band);
    if (helpers > 0) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The wait also keeps context valid until the last helper is done with it.
        m_done.wait(lock, [this] { return m_pending == 0; });
    }
}

void BandPool::workerLoop(int index, std::uint64_t seen)
{
    for (;;) {
        Job job;
        void *context;
        int count, stride;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            seen = m_generation;
            // A thread past the count is not in m_pending, so it sleeps again without lowering it.
            if (index >= m_count)
                continue;
            job = m_job;
            context = m_context;
            count = m_count;
            stride = m_stride;
        }
        for (int band = index; band < count; band += stride)
            job(context, band);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (--m_pending == 0)
                m_done.notify_one();
        }
    }
}

} // namespace orvikcam
