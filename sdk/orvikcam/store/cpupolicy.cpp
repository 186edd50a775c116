/*
 * Alters how the processor idles while counted cameras stream, through power scheme settings or a
 * busy thread. Starts and stops work on one shared state under its lock and count cameras: the
 * step from 0 to 1 applies the policy, the step back to 0 ends it. initCpuPolicy has to run before
 * the first start, since until then the policy is 0 and no camera is counted. The usage thread
 * watches the count without that lock and reports its end through a separate flag.
 */
#include "cpupolicy.h"

#include "guid.h"

#include "orvikcamlog.h"
#include "processstart.h"
#include "winclock.h"

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orvikcam {

namespace {

constexpr GUID kProcessorSubgroup = {0x54533251, 0x82BE, 0x4824, {0x96, 0xC1, 0x47, 0xB6, 0x0B, 0x74, 0x0D, 0x00}};

struct PowerSetting {
    GUID id;
    std::uint32_t target;
};

// The row number is also the second index of marked and previous, so the count of 3 has to agree
// in all of them.
constexpr PowerSetting kSettings[3] = {
    // idle threshold scaling
    {{0x6C2993B0, 0x8F48, 0x481F, {0xBC, 0xC6, 0x00, 0xDD, 0x27, 0x42, 0xAA, 0x06}}, 0},
    // idle demote threshold
    {{0x4B92D758, 0x5A24, 0x4851, {0xA4, 0x70, 0x81, 0x5D, 0x78, 0xAE, 0xE1, 0x19}}, 100},
    // idle promote threshold
    {{0x7B224883, 0xB3CC, 0x4D79, {0x81, 0x9F, 0x83, 0x74, 0x15, 0x2C, 0xBE, 0x7C}}, 100},
};

constexpr int kRing = 50;
constexpr std::uint32_t kRegDword = 4;

// Policy lines need a call-line level and the trace bit.
#define POLICY_TRACE(...)                                                                          \
    do {                                                                                           \
        const std::uint32_t f = processState().flags.load(std::memory_order_relaxed);             \
        if ((f & kLogNormalMask) && (f & kFlagTrace))                                              \
            log_printf(__VA_ARGS__);                                                               \
    } while (0)

bool sameGuid(const GUID &a, const GUID &b)
{
    return Win::guidBytes(a) == Win::guidBytes(b);
}

struct PolicyState {
    std::mutex lock;
    unsigned policy = 0;
    // Changed only under lock, but atomic because the usage thread and streamingCameras read it
    // without.
    std::atomic<unsigned> counter{0};
    std::unique_ptr<Win::PowerScheme> power;
    GUID scheme{};
    // First index 0 is mains power, 1 the other source. An entry of previous has a meaning only
    // while its mark is set.
    bool marked[2][3] = {};
    std::uint32_t previous[2][3] = {};
    // CPU-usage thread: ended is set by the thread as its last step.
    std::thread thread;
    std::mutex endMutex;
    std::condition_variable endCv;
    bool ended = true;
};

PolicyState &state()
{
    static PolicyState *s = new PolicyState; // lives past the library's static destructors
    return *s;
}

void startPowerScheme(PolicyState &s)
{
    POLICY_TRACE("%s", "start_cpu_powrprof");
    GUID active{};
    if (!s.power->getActive(active))
        return;
    bool any = false;
    for (int ac = 0; ac < 2; ++ac) {
        const bool mains = ac == 0;
        for (int i = 0; i < 3; ++i) {
            std::uint32_t type = 0, value = 0, size = 0;
            // A setting already at its target stays unmarked, so it is neither written here nor
            // restored by the stop.
            if (s.power->read(mains, active, kProcessorSubgroup, kSettings[i].id, type, value, size) && size == 4 &&
                type == kRegDword && value != kSettings[i].target) {
                s.previous[ac][i] = value;
                s.marked[ac][i] = true;
                any = true;
            }
        }
    }
    if (!any)
        return;
    for (int ac = 0; ac < 2; ++ac)
        for (int i = 0; i < 3; ++i)
            if (s.marked[ac][i])
                s.power->write(ac == 0, active, kProcessorSubgroup, kSettings[i].id, kSettings[i].target);
    // Windows applies changed values when a scheme is made active, so the active one is set again.
    // Its id is kept because the stop restores this scheme even if another is active by then.
    s.power->setActive(active);
    s.scheme = active;
}

void stopPowerScheme(PolicyState &s)
{
    POLICY_TRACE("%s", "stop_cpu_powrprof");
    bool any = false;
    for (int ac = 0; ac < 2; ++ac)
        for (int i = 0; i < 3; ++i)
            if (s.marked[ac][i]) {
                s.power->write(ac == 0, s.scheme, kProcessorSubgroup, kSettings[i].id, s.previous[ac][i]);
                s.marked[ac][i] = false;
                any = true;
            }
    GUID active{};
    // If another scheme became active meanwhile, the old values still go back into the first one,
    // but the choice of scheme is left alone.
    if (any && s.power->getActive(active) && sameGuid(active, s.scheme))
        s.power->setActive(s.scheme);
}

void cpuUsageThread(PolicyState &s)
{
    POLICY_TRACE("%s: <--", "thread_cpu_usage");
    // SCHED_IDLE requires a static priority of 0, which the zeroed parameter gives.
    sched_param param{};
    ::sched_setscheduler(0, SCHED_IDLE, &param); // this thread only (Linux)
    std::vector<Win::SystemTimes> ring(kRing);
    unsigned taken = 0;
    while (s.counter.load() > 0) {
        Win::systemTimes(ring[taken % kRing]);
        ++taken;
        unsigned load = 0;
        // Once 50 samples exist, the slot to be overwritten next holds the oldest: with taken =
        // 50, slot 0 is compared with slot 49. Until then the load counts as 0.
        if (taken >= unsigned(kRing))
            load = systemLoad(ring[taken % kRing], ring[(taken - 1) % kRing]);
        const bool yield = taken >= unsigned(kRing) && load >= 20;
        const std::int64_t start = Win::Clock::nowMs();
        // Spins until the millisecond count moves on, which also spaces the samples. From a load
        // of 20 percent on, it yields to other threads in between.
        while (Win::Clock::nowMs() - start < 1) {
            if (yield)
                std::this_thread::yield();
        }
    }
    POLICY_TRACE("%s: -->", "thread_cpu_usage");
    std::lock_guard<std::mutex> lock(s.endMutex);
    s.ended = true;
    s.endCv.notify_all();
}

// Under the policy lock, with the counter already 0.
bool stopUsageThread(PolicyState &s, std::int64_t timeoutMs)
{
    if (!s.thread.joinable())
        return true;
    bool ended;
    {
        std::unique_lock<std::mutex> lock(s.endMutex);
        // The usage thread never takes the policy lock, so waiting here with that lock held does
        // not block it.
        ended = Win::Clock::waitFor(s.endCv, lock, timeoutMs, [&] { return s.ended; });
    }
    if (ended) {
        s.thread.join();
        return true;
    }
    ORVIKCAM_LOG_IF(kLogErrorMask, "%s: cpu usage thread has not ended", "cleanup_cpu_usage");
    // Destroying or reassigning a joinable std::thread terminates the process, so a late thread is
    // let go. Its reference stays valid because the state is never deleted.
    s.thread.detach();
    return false;
}

// Start and stop both ask this, so a camera has to pass the same flags to both or the count
// drifts.
bool takesPart(const PolicyState &s, std::uint64_t flags)
{
    if (flags & kModelNoCpuPolicy)
        return false;
    if (s.policy == 1)
        return true;
    return s.policy == 2 && !(flags & kModelNoUsagePolicy) && processorCount() >= 2;
}

} // namespace

unsigned systemLoad(const Win::SystemTimes &first, const Win::SystemTimes &last)
{
    const std::uint64_t kernel = last.kernel - first.kernel;
    const std::uint64_t user = last.user - first.user;
    const std::uint64_t idle = last.idle - first.idle;
    const std::uint64_t total = kernel + user;
    // On Windows kernel time includes idle time: kernel 80, user 20 and idle 75 give a load of 25.
    // The idle check keeps the unsigned subtraction from wrapping.
    if (total == 0 || idle > total)
        return 0;
    return unsigned((total - idle) * 100 / total);
}

void initCpuPolicy(std::uint32_t policy, std::unique_ptr<Win::PowerScheme> powerScheme)
{
    PolicyState &s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.policy = policy > 2 ? 2 : policy;
    s.power = std::move(powerScheme);
    if (s.policy == 1 && !s.power) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: failed to init powrprof, force cpu policy to usage", "InitDll");
        s.policy = 2;
    }
}

unsigned cpuPolicy()
{
    PolicyState &s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.policy;
}

void cpuPolicyStart(std::uint64_t modelFlags)
{
    PolicyState &s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    if (!takesPart(s, modelFlags))
        return;
    if (s.counter.fetch_add(1) != 0)
        return;
    if (s.policy == 1) {
        startPowerScheme(s);
    } else if (!s.thread.joinable()) {
        {
            std::lock_guard<std::mutex> end(s.endMutex);
            // Set before the thread exists, so that a stop right after this waits for the new
            // thread instead of reading the true of an earlier run.
            s.ended = false;
        }
        s.thread = std::thread(cpuUsageThread, std::ref(s));
    }
}

void cpuPolicyStop(std::uint64_t modelFlags)
{
    PolicyState &s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // A stop without a matching start must not take the unsigned counter below 0.
    if (!takesPart(s, modelFlags) || s.counter.load() == 0)
        return;
    if (s.counter.fetch_sub(1) != 1)
        return;
    if (s.policy == 1) {
        stopPowerScheme(s);
    } else {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "cleanup_cpu_usage");
        stopUsageThread(s, 2000);
    }
}

bool shutdownCpuPolicy(std::int64_t timeoutMs)
{
    PolicyState &s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.counter.store(0);
    return stopUsageThread(s, timeoutMs);
}

unsigned streamingCameras()
{
    return state().counter.load();
}

bool cpuUsageThreadRunning()
{
    PolicyState &s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.thread.joinable();
}

} // namespace orvikcam
