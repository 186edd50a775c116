/*
 * Delivers device arrivals and removals to callbacks registered per interface class. Reports go
 * into one queue, and a single worker thread takes them off in order and calls the matching
 * subscribers without holding the lock. A second object turns udev events into such reports: it
 * compares the vendor and product ids with the watched classes and queues one report per matching
 * class. The static DeviceNotifier functions forward to these two process-wide objects, each with
 * its own mutex.
 */
#include "devicenotifier.h"

#include "udevmonitor.h"

#include <poll.h>

#include <cerrno>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Win {

namespace {

bool sameGuid(const GUID &a, const GUID &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Held by shared_ptr, so a subscriber erased during its own callback lives until that callback
// returns.
struct Subscriber
{
    GUID interfaceClass;
    DeviceNotifier::Callback callback;
};

class Notifier
{
public:
    // Ids are counted up before use, so the first is 1 and 0 stays free to mean "nobody" in
    // m_delivering and "before the first" in run().
    std::uint64_t subscribe(const GUID &g, DeviceNotifier::Callback cb)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::uint64_t id = ++m_nextId;
        m_subscribers[id] = std::make_shared<Subscriber>(Subscriber{g, std::move(cb)});
        return id;
    }

    void unsubscribe(std::uint64_t id)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_subscribers.erase(id);
        if (std::this_thread::get_id() == m_thread.get_id())
            return;
        // Once erased, the subscriber can't be picked again, so only a callback already running
        // has to be waited for. The caller must not hold a lock which that callback needs, or both
        // block forever.
        m_wake.wait(lock, [&] { return m_delivering != id; });
    }

    void report(const DeviceNotification &n)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(n);
            ++m_reported;
            // Started by the first report and under the lock, so two reporters can't both start a
            // thread.
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        m_wake.notify_all();
    }

    void flush()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Fixes the goal at entry: with 5 reported and 3 delivered it waits for 5, however many
        // reports follow.
        const std::uint64_t target = m_reported;
        // Inside a callback the current report isn't counted as delivered yet, so waiting here
        // would block the worker on itself.
        if (std::this_thread::get_id() == m_thread.get_id())
            return;
        m_wake.wait(lock, [&] { return m_delivered >= target; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_queue.empty(); });
            const DeviceNotification n = m_queue.front();
            m_queue.pop_front();
            // Subscribers in id order; each one's callback outside the lock.
            std::uint64_t after = 0;
            for (;;) {
                // Searched afresh each turn, because the map may change while the lock is released
                // and an iterator could dangle. With ids 1, 2 and 4, an after of 2 finds 4 even if
                // 2 has just been erased. A subscriber added meanwhile has a higher id and is
                // still reached.
                auto it = m_subscribers.upper_bound(after);
                if (it == m_subscribers.end())
                    break;
                after = it->first;
                const std::shared_ptr<Subscriber> s = it->second;
                if (!sameGuid(s->interfaceClass, n.interfaceClass))
                    continue;
                // Set before unlocking, so unsubscribe() can't miss a callback about to start.
                m_delivering = after;
                lock.unlock();
                s->callback(n);
                lock.lock();
                m_delivering = 0;
                m_wake.notify_all();
            }
            // Counted even when no subscriber matched; otherwise flush() would never reach its
            // target.
            ++m_delivered;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::uint64_t, std::shared_ptr<Subscriber>> m_subscribers;
    std::deque<DeviceNotification> m_queue;
    // m_delivering is the id whose callback is running, 0 for none. m_delivered trails m_reported
    // by the reports queued or in progress.
    std::uint64_t m_nextId = 0, m_delivering = 0, m_reported = 0, m_delivered = 0;
    std::thread m_thread;
};

// Never destroyed: sets of libraries unloaded after this one's statics
// still unsubscribe (the thread just stays in its wait at exit).
Notifier &notifier()
{
    static Notifier *n = new Notifier;
    return *n;
}

struct UsbClassIds
{
    GUID interfaceClass;
    std::uint16_t vendorId, productId;
};

// Events taken off the monitor socket per wake-up.
constexpr int kMaxUdevEventsPerRead = 64;

class UdevBackend
{
public:
    void watch(const UsbClassIds &ids)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A repeated entry would make handle() report the same event twice for one class.
        for (const UsbClassIds &c : m_classes)
            if (sameGuid(c.interfaceClass, ids.interfaceClass) && c.vendorId == ids.vendorId
                && c.productId == ids.productId)
                return;
        m_classes.push_back(ids);
        if (m_monitor)
            return;
        // Made once and kept even if inactive, so active() can still give its error text. Later
        // calls only add classes.
        m_monitor = std::make_unique<UdevMonitor>(kSubsystemUsb, kDevTypeUsbDevice);
        if (m_monitor->isActive())
            m_thread = std::thread([this] { run(); });
    }

    void handle(const UdevEvent &e)
    {
        if (e.subsystem != kSubsystemUsb || e.devType != kDevTypeUsbDevice)
            return;
        const bool arrival = e.action == kActionAdd;
        if (!arrival && e.action != kActionRemove)
            return;
        DeviceNotification n;
        n.arrival = arrival;
        if (!parseUsbProduct(e.product, &n.vendorId, &n.productId))
            return;
        // Matches are collected under the lock and reported after it is released, so this mutex is
        // never held while taking the notifier's. A class watched with product 0 still gets the
        // device's real product id.
        std::vector<GUID> classes;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const UsbClassIds &c : m_classes)
                if (c.vendorId == n.vendorId && (c.productId == 0 || c.productId == n.productId))
                    classes.push_back(c.interfaceClass);
        }
        for (const GUID &g : classes) {
            n.interfaceClass = g;
            notifier().report(n);
        }
    }

    bool active(std::string *error)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (error)
            *error = m_monitor ? m_monitor->errorString() : std::string();
        return m_monitor && m_monitor->isActive();
    }

private:
    // The monitor is never released once made, so its socket is read
    // without the lock.
    void run()
    {
        pollfd p{m_monitor->fd(), POLLIN, 0};
        for (;;) {
            p.revents = 0;
            const int rc = ::poll(&p, 1, -1);
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc < 0 || (p.revents & (POLLERR | POLLNVAL)))
                return;
            for (const UdevEvent &e : m_monitor->receive(kMaxUdevEventsPerRead))
                handle(e);
        }
    }

    std::mutex m_mutex;
    std::vector<UsbClassIds> m_classes;
    std::unique_ptr<UdevMonitor> m_monitor;
    std::thread m_thread;
};

// Never destroyed, as the notifier.
UdevBackend &udevBackend()
{
    static UdevBackend *b = new UdevBackend;
    return *b;
}

} // namespace

std::uint64_t DeviceNotifier::subscribe(const GUID &interfaceClass, Callback callback)
{
    return notifier().subscribe(interfaceClass, std::move(callback));
}

void DeviceNotifier::unsubscribe(std::uint64_t id)
{
    notifier().unsubscribe(id);
}

void DeviceNotifier::report(const DeviceNotification &notification)
{
    notifier().report(notification);
}

void DeviceNotifier::flush()
{
    notifier().flush();
}

void DeviceNotifier::watchUsbClass(const GUID &interfaceClass, std::uint16_t vendorId, std::uint16_t productId)
{
    udevBackend().watch({interfaceClass, vendorId, productId});
}

void DeviceNotifier::reportUdevEvent(const UdevEvent &event)
{
    udevBackend().handle(event);
}

bool DeviceNotifier::udevActive(std::string *error)
{
    return udevBackend().active(error);
}

} // namespace Win
