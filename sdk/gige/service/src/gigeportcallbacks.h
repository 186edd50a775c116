#pragma once

// The port callback table: UDP ports in registration order (at most 1024),
// the callback of each, and the threads that run them. A packet for a
// registered port goes to a small pool of callback threads through one
// bounded queue (the oldest job is dropped and counted when it is full), so
// a burst at line rate costs no thread per packet; callbacks still run in
// any order. stop() joins the pool: afterwards no callback runs.

#include "OrvikGigeServiceCall.h"
#include "gigeservice_packet.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace GigeService {

class GigePortCallbacks
{
public:
    static constexpr std::size_t kQueueBound = 8192;
    static constexpr int kThreads = 4;

    GigePortCallbacks() = default;
    ~GigePortCallbacks();
    GigePortCallbacks(const GigePortCallbacks &) = delete;
    GigePortCallbacks &operator=(const GigePortCallbacks &) = delete;

    // 0, 13 (registered), 14 (list full) or 15 (null callback).
    int registerPort(unsigned port, OrvikGigePacketCallback callback);
    // Hands the packet to its port's callback when the port is registered
    // (the packet then belongs to the pool); false leaves it with the caller.
    bool dispatch(std::unique_ptr<GigePacket> &packet);
    void stop();

    std::uint64_t dropped() const;
    std::size_t portCount() const;

private:
    struct Job {
        std::unique_ptr<GigePacket> packet;
        OrvikGigePacketCallback callback;
    };
    void run();

    mutable std::mutex m_mutex; // the callback lock: table and queue
    std::condition_variable m_wake;
    std::vector<unsigned> m_ports;
    std::vector<OrvikGigePacketCallback> m_callbacks;
    std::deque<Job> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
    std::uint64_t m_dropped = 0;
};

} // namespace GigeService
