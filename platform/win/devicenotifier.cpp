#include "devicenotifier.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace Win {

namespace {

bool sameGuid(const GUID &a, const GUID &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Subscriber
{
    GUID interfaceClass;
    DeviceNotifier::Callback callback;
};

class Notifier
{
public:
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
        m_wake.wait(lock, [&] { return m_delivering != id; });
    }

    void report(const DeviceNotification &n)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(n);
            ++m_reported;
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        m_wake.notify_all();
    }

    void flush()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const std::uint64_t target = m_reported;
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
                auto it = m_subscribers.upper_bound(after);
                if (it == m_subscribers.end())
                    break;
                after = it->first;
                const std::shared_ptr<Subscriber> s = it->second;
                if (!sameGuid(s->interfaceClass, n.interfaceClass))
                    continue;
                m_delivering = after;
                lock.unlock();
                s->callback(n);
                lock.lock();
                m_delivering = 0;
                m_wake.notify_all();
            }
            ++m_delivered;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::uint64_t, std::shared_ptr<Subscriber>> m_subscribers;
    std::deque<DeviceNotification> m_queue;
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

} // namespace Win
