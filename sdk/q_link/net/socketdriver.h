#pragma once

// Socket driver: the thread "socket drive" that waits on all its sockets
// (poll, 5 ms at most) and calls each registration's client when its socket
// is readable or writable, runs the periodic callbacks once a second, and
// carries out registrations and removals that other threads queue. The
// driver owns the sockets of its registrations and closes them. Ticks are
// Win::GetTickCount, sleeps Win::Sleep.

#include "list.h"
#include "namedthread.h"
#include "orderedmap.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qlink {

class SocketObject;

// The side of a registration that handles readiness; positive results count
// as activity. Called on the driver thread only.
class DriverClient
{
public:
    virtual ~DriverClient() = default;
    virtual long readable(SocketObject *socket, std::uint32_t tick) = 0;
    virtual long writable(SocketObject *socket, std::uint32_t tick) = 0;
};

using PeriodicCallback = void (*)(void *user, std::uint32_t tick);

class SocketDriver
{
public:
    SocketDriver();
    // Stops the thread and closes the socket of every registration, registered or pending.
    ~SocketDriver();
    SocketDriver(const SocketDriver &) = delete;
    SocketDriver &operator=(const SocketDriver &) = delete;

    bool start();
    // Clears the run flag and waits for the thread without a bound.
    void stop();
    bool isRunning() const { return m_thread != nullptr; }

    void addPeriodic(PeriodicCallback callback, void *user);
    // Removes user's callbacks; returns once none of them runs.
    void removePeriodic(void *user);

    // Queues a registration (the driver owns socket from now on); the
    // socket's last activity is set to now.
    void registerSocket(std::int32_t id, std::int32_t secondKey, DriverClient *client, SocketObject *socket);
    // Queues the removal of a registration; its socket is closed.
    void unregisterSocket(std::int32_t id, std::int32_t secondKey);
    // Returns once every removal queued before the call is carried out and
    // no client of a removed registration runs any more (at once when the
    // thread is not running, or on the driver thread itself).
    void settle();

private:
    struct Registration;
    static int loop(void *driver, RunFlag *runFlag);
    void runPeriodic(std::uint32_t tick);
    void applyChanges(std::uint32_t tick);
    int pollPass(std::uint32_t tick);

    std::mutex m_lock; // pending adds, removals
    List m_pendingAdds;
    List m_removals;
    OrderedMap *m_registrations;
    std::mutex m_periodicLock;
    List m_periodic;
    std::uint32_t m_lastPeriodic = 0;
    bool m_periodicStarted = false;
    NamedThread *m_thread = nullptr;
    RunFlag m_run{0};
    std::condition_variable m_settled;
    std::uint64_t m_generation = 0; // passes of applyChanges, under m_lock
};

} // namespace qlink
