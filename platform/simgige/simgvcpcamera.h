#pragma once

// The GigE Vision front of the simulated camera: GVCP on UDP port 3956 over
// a SimGvcpModel, run on its own thread. Discovery and FORCEIP are heard on
// 0.0.0.0:3956 (broadcasts), commands on the camera's own address; every
// answer leaves from the camera's own address, after FORCEIP from the new
// one. Several cameras on one host share the wildcard port (SO_REUSEADDR).
// Only for loopback or a private network namespace.

#include "simgvcpmodel.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace simgige {

class SimGvcpCamera
{
public:
    SimGvcpCamera(const Gvcp::Mac &mac, const Gvcp::Ip4 &ip, std::uint16_t port = Gvcp::kPort);
    ~SimGvcpCamera();
    SimGvcpCamera(const SimGvcpCamera &) = delete;
    SimGvcpCamera &operator=(const SimGvcpCamera &) = delete;

    bool isValid() const { return m_wildcard >= 0 && m_own >= 0; }
    SimGvcpModel &model() { return m_model; }

private:
    void run();
    bool bindOwn(const Gvcp::Ip4 &ip);

    SimGvcpModel m_model;
    std::uint16_t m_port;
    int m_wildcard = -1;
    int m_own = -1;
    int m_stop = -1;
    std::thread m_thread;
};

} // namespace simgige
