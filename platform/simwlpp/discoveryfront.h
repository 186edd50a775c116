#pragma once

// The fake camera's discovery front: a UDP responder on the discovery port
// that answers each probe with a broadcast answer frame carrying its answer
// text, with faults for the reader's tests. By default it binds any address
// with SO_BROADCAST and answers to 255.255.255.255 (as a camera does; inside
// the test namespace with a broadcast route over lo). With unicast set it
// binds 127.0.0.1, takes only datagrams from 127.0.0.1:port and answers from
// a second socket to 127.0.0.1:port, so the SDK's socket on the same port
// (bound to any address) gets the answers and the front gets the probes.

#include "framelog.h"
#include "wlppcam_broadcast.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace wlppcam {

struct DiscoveryKnobs {
    std::string answer;          // the answer text; empty: no responder
    std::uint16_t port = 57975;
    bool unicast = false;
    std::size_t noise = 0;       // bytes of noise in front of each answer frame
    BroadcastFault fault = BroadcastFault::None;
    bool duplicate = false;      // each answer sent twice
    long silentAfterMs = -1;     // no answers once this long has passed since the first probe
};

class DiscoveryFront
{
public:
    DiscoveryFront(const DiscoveryKnobs &knobs, FrameLog &log) : m_knobs(knobs), m_log(log) {}
    ~DiscoveryFront();
    DiscoveryFront(const DiscoveryFront &) = delete;
    DiscoveryFront &operator=(const DiscoveryFront &) = delete;

    bool open(std::string *why);
    // Serves until stop is set (checked every 100 ms).
    void run(const std::atomic<bool> &stop);

private:
    void answer();

    DiscoveryKnobs m_knobs;
    FrameLog &m_log;
    int m_socket = -1;
    int m_sender = -1;
};

} // namespace wlppcam
