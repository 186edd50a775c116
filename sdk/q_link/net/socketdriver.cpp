/*
 * Runs one thread that serves many sockets: each turn it runs the periodic callbacks when due,
 * applies queued changes and polls. registerSocket and unregisterSocket only queue their request,
 * so other threads do not touch the registration map while the loop polls it without a lock. The
 * driver owns the sockets given to it and closes them on removal, whereas clients belong to their
 * caller, who must unregister and then settle before deleting one from another thread.
 */
#include "socketdriver.h"

#include "socketobject.h"

#include "winapi.h"
#include "winclock.h"

#include <poll.h>

#include <new>
#include <thread>
#include <vector>

namespace qlink {

namespace {

constexpr std::int32_t kRegistrationBuckets = 20000;

struct PeriodicEntry {
    PeriodicCallback callback;
    void *user;
};

// Passed to the map as raw bytes by address and size; two 4-byte integers leave no padding whose
// content could differ.
struct RegistrationKey {
    std::int32_t id;
    std::int32_t secondKey;
};

// Lets settle notice that it runs on the loop's own thread, where waiting for the next pass would
// mean waiting for itself.
thread_local const SocketDriver *t_driverOfThread = nullptr;

} // namespace

struct SocketDriver::Registration {
    RegistrationKey key;
    DriverClient *client;
    SocketObject *socket;
};

SocketDriver::SocketDriver() : m_registrations(mapCreate(kRegistrationBuckets)) {}

SocketDriver::~SocketDriver()
{
    // The thread has to end first, since the lists and the map are emptied below without locks.
    stop();
    auto freeRegistration = [](Registration *registration) {
        if (registration->socket)
            registration->socket->close();
        delete registration;
    };
    while (void *pending = listTakeFirst(&m_pendingAdds))
        freeRegistration(static_cast<Registration *>(pending));
    while (void *key = listTakeFirst(&m_removals))
        delete static_cast<RegistrationKey *>(key);
    while (void *registration = mapTakeFirst(m_registrations))
        freeRegistration(static_cast<Registration *>(registration));
    mapDestroy(m_registrations);
    while (void *entry = listTakeFirst(&m_periodic))
        delete static_cast<PeriodicEntry *>(entry);
}

bool SocketDriver::start()
{
    if (m_thread)
        return true;
    m_thread = startNamedThread(&SocketDriver::loop, this, &m_run, "socket drive");
    return m_thread != nullptr;
}

void SocketDriver::stop()
{
    if (!m_thread)
        return;
    stopNamedThread(m_thread);
    m_thread = nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    // Wakes threads waiting in settle, whose condition also ends when the thread is gone.
    m_settled.notify_all();
}

void SocketDriver::addPeriodic(PeriodicCallback callback, void *user)
{
    auto *entry = new (std::nothrow) PeriodicEntry{callback, user};
    std::lock_guard<std::mutex> guard(m_periodicLock);
    if (entry && !listAppend(&m_periodic, entry))
        delete entry;
}

void SocketDriver::removePeriodic(void *user)
{
    std::lock_guard<std::mutex> guard(m_periodicLock);
    for (ListNode *node = m_periodic.first; node;) {
        // Read before the node can be removed, since the walk goes on after a match and drops each
        // entry of this user.
        ListNode *next = node->next;
        auto *entry = static_cast<PeriodicEntry *>(node->data);
        if (entry->user == user) {
            listRemoveNode(&m_periodic, node);
            delete entry;
        }
        node = next;
    }
}

void SocketDriver::registerSocket(std::int32_t id, std::int32_t secondKey, DriverClient *client, SocketObject *socket)
{
    if (!socket)
        return;
    socket->lastActivity = Win::GetTickCount();
    auto *registration = new (std::nothrow) Registration{{id, secondKey}, client, socket};
    std::lock_guard<std::mutex> guard(m_lock);
    if (!registration || !listAppend(&m_pendingAdds, registration)) {
        delete registration;
        // The socket is taken over in every case, so a registration that cannot be queued closes
        // it.
        socket->close();
    }
}

void SocketDriver::unregisterSocket(std::int32_t id, std::int32_t secondKey)
{
    auto *key = new (std::nothrow) RegistrationKey{id, secondKey};
    std::lock_guard<std::mutex> guard(m_lock);
    if (key && !listAppend(&m_removals, key))
        delete key;
}

void SocketDriver::settle()
{
    if (t_driverOfThread == this)
        return;
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_thread || m_run.load() == 0) {
        // applyChanges locks the same non-recursive mutex, so it must be released first. With no
        // loop running, the calling thread can apply the changes itself.
        lock.unlock();
        applyChanges(Win::GetTickCount());
        return;
    }
    // Two passes of the changes: the next one carries out what is queued,
    // and the poll pass that may still run a removed client ends before it.
    const std::uint64_t target = m_generation + 2;
    // Waiting gives m_lock back so that applyChanges can advance the count: from generation 7 the
    // wait ends at 9.
    Win::Clock::waitFor(m_settled, lock, 10000, [&] { return m_generation >= target || !m_thread; });
}

void SocketDriver::runPeriodic(std::uint32_t tick)
{
    // Held during the callbacks, so a callback must not add or remove periodic entries on this
    // driver. m_lock is free, which lets a callback unregister sockets.
    std::lock_guard<std::mutex> guard(m_periodicLock);
    for (ListNode *node = m_periodic.first; node; node = node->next) {
        auto *entry = static_cast<PeriodicEntry *>(node->data);
        entry->callback(entry->user, tick);
    }
}

void SocketDriver::applyChanges(std::uint32_t tick)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Removals go before additions so that an id can be reused at once: with 5 unregistered and
    // then registered again, the old socket is closed here and the new one inserted below.
    while (auto *key = static_cast<RegistrationKey *>(listTakeFirst(&m_removals))) {
        if (MapEntry *entry = mapFind(m_registrations, key, sizeof *key)) {
            auto *registration = static_cast<Registration *>(entry->value);
            mapRemove(m_registrations, entry);
            registration->socket->close();
            delete registration;
        } else {
            // Removed before it was ever registered.
            for (ListNode *node = m_pendingAdds.first; node; node = node->next) {
                auto *pending = static_cast<Registration *>(node->data);
                if (pending->key.id == key->id && pending->key.secondKey == key->secondKey) {
                    listRemoveNode(&m_pendingAdds, node);
                    pending->socket->close();
                    delete pending;
                    break;
                }
            }
        }
        delete key;
    }
    while (auto *registration = static_cast<Registration *>(listTakeFirst(&m_pendingAdds))) {
        // Restarts the idle time at the moment polling begins, so time spent in the queue does not
        // count.
        registration->socket->lastActivity = tick;
        if (mapInsert(m_registrations, &registration->key, sizeof registration->key, registration) != 0) {
            registration->socket->close();
            delete registration;
        }
    }
    ++m_generation;
    m_settled.notify_all();
}

int SocketDriver::pollPass(std::uint32_t tick)
{
    std::vector<pollfd> fds;
    std::vector<Registration *> polled;
    for (MapEntry *entry = mapFirst(m_registrations); entry; entry = entry->next) {
        auto *registration = static_cast<Registration *>(entry->value);
        SocketObject *socket = registration->socket;
        if (socket->errorCode != 0)
            continue;
        short events = POLLIN;
        // Write readiness is asked for only when wanted; an idle socket is nearly always writable
        // and would make poll return at once on every pass.
        if (socket->flags.load() & kWantsWrite)
            events |= POLLOUT;
        fds.push_back(pollfd{socket->handle, events, 0});
        polled.push_back(registration);
    }
    if (fds.empty())
        return 0;
    const auto wait = Win::Clock::realDuration(5);
    const int waitMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
    if (::poll(fds.data(), fds.size(), waitMs) <= 0)
        return int(fds.size());
    for (std::size_t i = 0; i < fds.size(); ++i) {
        Registration *registration = polled[i];
        SocketObject *socket = registration->socket;
        const short ready = fds[i].revents;
        // Hang-ups and errors also go to readable, where the receive brings them to light. The
        // error code is tested again before writable because readable may just have failed the
        // socket, and only moved bytes renew lastActivity.
        if ((ready & (POLLIN | POLLHUP | POLLERR)) && socket->errorCode == 0
            && registration->client->readable(socket, tick) > 0)
            socket->lastActivity = tick;
        if ((ready & POLLOUT) && socket->errorCode == 0 && registration->client->writable(socket, tick) > 0)
            socket->lastActivity = tick;
    }
    return int(fds.size());
}

int SocketDriver::loop(void *argument, RunFlag *runFlag)
{
    auto *driver = static_cast<SocketDriver *>(argument);
    t_driverOfThread = driver;
    while (runFlag->load()) {
        const std::uint32_t tick = Win::GetTickCount();
        // The flag makes the first turn run the callbacks whatever the tick; after a run at 5000,
        // 5999 waits and 6000 runs.
        if (!driver->m_periodicStarted || tick - driver->m_lastPeriodic >= 1000) {
            driver->m_periodicStarted = true;
            driver->m_lastPeriodic = tick;
            driver->runPeriodic(tick);
        }
        // Must stay between the periodic callbacks and the poll pass: a callback may unregister a
        // socket and delete its client at once, and the registration has to be gone before polling
        // could call that client.
        driver->applyChanges(tick);
        const int healthy = driver->pollPass(tick);
        // With nothing to poll, pollPass returns without waiting, so the longer sleep keeps the
        // loop from spinning.
        Win::Sleep(healthy == 0 ? 5 : 1);
    }
    t_driverOfThread = nullptr;
    return 0;
}

} // namespace qlink
