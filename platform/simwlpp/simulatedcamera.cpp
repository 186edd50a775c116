/*
 * Serves the camera model over TCP on one thread and answers discovery on another, both using one
 * frame log. start() has the front listening before it spawns a thread, so the port is known when
 * it returns true. stop() takes things down in order, and on a stopped camera finds nothing to
 * join or close.
 */
#include "simulatedcamera.h"

#include "discoveryfront.h"
#include "framelog.h"
#include "sessionfront.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace wlppcam {

SimulatedCamera::SimulatedCamera(const CameraKnobs &knobs, const QJsonObject &answers)
    : m_model(knobs, answers), m_log(new FrameLog)
{
}

SimulatedCamera::~SimulatedCamera()
{
    stop();
}

bool SimulatedCamera::start(std::string *why)
{
    if (isRunning())
        return true;
    if (::pipe2(m_control, O_CLOEXEC) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    m_front.reset(new SessionFront(m_model, *m_log, m_control[0]));
    if (!m_front->listen(0, why)) {
        // No thread runs yet, so this only drops the front and closes both pipe ends.
        stop();
        return false;
    }
    m_port = m_front->port();
    SessionFront *front = m_front.get();
    m_thread = std::thread([front]() { front->run(); });

    DiscoveryKnobs discovery;
    discovery.answer = "{\"sn\":\"SIM-HD-1\",\"discover\":{\"m\":\"HD Wi-Fi Camera\"}}";
    discovery.unicast = true;
    m_discovery.reset(new DiscoveryFront(discovery, *m_log));
    std::string discoveryWhy;
    if (m_discovery->open(&discoveryWhy)) {
        m_discoveryStop = false;
        DiscoveryFront *responder = m_discovery.get();
        m_discoveryThread = std::thread([this, responder]() { responder->run(m_discoveryStop); });
    } else {
        m_discovery.reset();
    }
    return true;
}

void SimulatedCamera::stop()
{
    m_discoveryStop = true;
    if (m_discoveryThread.joinable())
        m_discoveryThread.join();
    m_discovery.reset();
    // The front's run() returns once this end is closed, so the join must come after it.
    if (m_control[1] >= 0)
        ::close(m_control[1]);
    m_control[1] = -1;
    if (m_thread.joinable())
        m_thread.join();
    m_front.reset();
    if (m_control[0] >= 0)
        ::close(m_control[0]);
    m_control[0] = -1;
    m_port = 0;
}

} // namespace wlppcam
