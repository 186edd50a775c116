#include "simulatedcamera.h"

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
        stop();
        return false;
    }
    m_port = m_front->port();
    SessionFront *front = m_front.get();
    m_thread = std::thread([front]() { front->run(); });
    return true;
}

void SimulatedCamera::stop()
{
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
