#pragma once

// One simulated WLPP camera served on a thread of its own: the camera model
// behind its TCP session front on 127.0.0.1 at a free port, and a discovery
// responder on 127.0.0.1 (the port the SDK's simulated discovery probes),
// until stop() or destruction. It is what a camera plug-in dials when simulated devices are
// on, so the program sees a Wi-Fi camera without sending a packet off the
// machine.

#include "cameramodel.h"

#include <QJsonObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace wlppcam {

class DiscoveryFront;
class FrameLog;
class SessionFront;

class SimulatedCamera
{
public:
    explicit SimulatedCamera(const CameraKnobs &knobs,
                             const QJsonObject &answers = CameraModel::defaultAnswers());
    ~SimulatedCamera();
    SimulatedCamera(const SimulatedCamera &) = delete;
    SimulatedCamera &operator=(const SimulatedCamera &) = delete;

    // Listens and starts serving; false (why says it) when it cannot.
    bool start(std::string *why);
    bool isRunning() const { return m_thread.joinable(); }
    std::uint16_t port() const { return m_port; }
    // Ends the session and the thread; the port is closed afterwards.
    void stop();

private:
    CameraModel m_model;
    std::unique_ptr<FrameLog> m_log;
    std::unique_ptr<SessionFront> m_front;
    std::thread m_thread;
    // Discovery is a convenience: a port taken by another responder leaves
    // the camera without it.
    std::unique_ptr<DiscoveryFront> m_discovery;
    std::thread m_discoveryThread;
    std::atomic<bool> m_discoveryStop{false};
    int m_control[2] = {-1, -1}; // the front's control pipe: closing [1] ends it
    std::uint16_t m_port = 0;
};

} // namespace wlppcam
