/*
 * dispatch looks the packet's port up, queues a job and wakes a pool thread; run() takes jobs from
 * the front and calls the callback outside the lock. Ports and callbacks are parallel vectors that
 * only grow, so an index belongs to one port for the table's life. One mutex covers the table, the
 * queue, the pool and the stop flag. stop() is final, as nothing clears the flag again.
 */
#include "gigeportcallbacks.h"

#include "gigeservice_config.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace GigeService {

GigePortCallbacks::~GigePortCallbacks() { stop(); }

int GigePortCallbacks::registerPort(unsigned port, OrvikGigePacketCallback callback)
{
    if (!callback)
        return ORVIK_GIGE_NOT_INITIALISED;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ports.size() >= std::size_t(kMaxCallbackPorts))
        return ORVIK_GIGE_PORT_LIST_FULL;
    if (std::find(m_ports.begin(), m_ports.end(), port) != m_ports.end())
        return ORVIK_GIGE_PORT_REGISTERED;
    m_ports.push_back(port);
    m_callbacks.push_back(callback);
    return ORVIK_GIGE_OK;
}

bool GigePortCallbacks::dispatch(std::unique_ptr<GigePacket> &packet)
{
    const unsigned port = packet->destinationPort();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_ports.empty())
        return false;
    const auto it = std::find(m_ports.begin(), m_ports.end(), port);
    if (it == m_ports.end())
        return false;
    // After stop() a packet for a registered port is freed yet reported as taken, so the caller
    // does not queue it instead.
    if (m_stopping) {
        packet.reset();
        return true;
    }
    const std::size_t index = std::size_t(it - m_ports.begin());
    packet->portIndex = int(index);
    if (m_jobs.size() >= kQueueBound) {
        m_jobs.pop_front();
        ++m_dropped;
    }
    m_jobs.push_back({std::move(packet), m_callbacks[index]});
    try {
        // Threads start on demand, up to four: the first job starts one, and a second starts only
        // when two jobs are waiting at once.
        while (m_threads.size() < std::size_t(kThreads) && m_threads.size() < m_jobs.size())
            m_threads.emplace_back([this] { run(); });
    } catch (const std::exception &) {
        // The jobs wait for the threads that exist; without any they are dropped at stop().
    }
    lock.unlock();
    m_wake.notify_one();
    return true;
}

void GigePortCallbacks::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping)
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Unlocked for the call, so a slow callback holds up neither dispatch nor the other pool
        // threads.
        lock.unlock();
        job.callback(job.packet->frame.get(), job.packet->portIndex);
        job.packet.reset();
        lock.lock();
    }
}

void GigePortCallbacks::stop()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
        // Joined outside the lock, because run() needs it to see the flag; a second stop() finds
        // no threads left.
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    for (std::thread &t : threads)
        t.join();
}

std::uint64_t GigePortCallbacks::dropped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

std::size_t GigePortCallbacks::portCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ports.size();
}

} // namespace GigeService
