#pragma once

// A small pool of threads that run one frame's row bands. Owned by one
// processor and driven by its pipeline thread only (run is not reentrant).
// The caller runs band 0 itself and waits for the others, so a frame still
// ends before run returns; each band covers whole raw rows.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace orvikcam {

class BandPool
{
public:
    // At most this many bands run a frame, the caller's included.
    static constexpr int kMaxBands = 4;

    BandPool();
    ~BandPool();
    BandPool(const BandPool &) = delete;
    BandPool &operator=(const BandPool &) = delete;

    // min(cores, kMaxBands): the default band count.
    static int defaultBands();

    // 0 and 1 run every frame on the calling thread; more start n - 1 threads
    // (clamped to min(cores, kMaxBands)) here. A new pool has defaultBands()
    // and starts its threads on its first run; none starts per frame.
    void setBands(int n);
    int bands() const { return m_bands; }

    // Splits rows 0 .. height - 1 into at most bands() bands of at least
    // minRows rows each, starting on even rows (2 x 2 Bayer cells stay
    // whole); returns the count and fills starts[0..count] (starts[count] =
    // height).
    int split(int height, int minRows, int starts[kMaxBands + 1]) const;

    // Bands that run at the same time (threads started, and the caller's):
    // a job whose bands wait for each other must not ask for more.
    int concurrentBands();

    // Calls job(context, band) for band = 0 .. count - 1, band 0 on the
    // calling thread; returns when all have returned.
    using Job = void (*)(void *context, int band);
    void run(int count, Job job, void *context);

private:
    // seen: the generation current when the thread was started.
    void workerLoop(int index, std::uint64_t seen);
    void startThreads();
    void stopThreads();

    int m_bands;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::uint64_t m_generation = 0;
    int m_count = 0;
    int m_stride = 1;
    int m_pending = 0;
    Job m_job = nullptr;
    void *m_context = nullptr;
    bool m_stop = false;
};

// Runs f(band) on the pool for `count` bands.
template <typename F>
void runBands(BandPool &pool, int count, F &f)
{
    pool.run(count, [](void *context, int band) { (*static_cast<F *>(context))(band); }, &f);
}

} // namespace orvikcam
