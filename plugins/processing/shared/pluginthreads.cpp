/*
 * Waits for worker threads without starving their queued calls, and reduces frames to 8-bit RGB.
 */
#include "pluginthreads.h"

#include "kxdata.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

namespace ORVIK {
namespace PLUGIN {

bool joinServingQueued(QThread *thread, int timeoutMs)
{
    const bool gui = QCoreApplication::instance()
                     && QThread::currentThread() == QCoreApplication::instance()->thread();
    QDeadlineTimer deadline(timeoutMs);
    while (!thread->wait(10)) {
        // A worker blocked in a queued call to this thread could never finish if the calls were
        // not delivered here. The slots run inside this wait, so they may change the caller's
        // state.
        if (gui)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        if (deadline.hasExpired())
            return false;
    }
    return true;
}

GENERAL::KxData *rgb24Copy(const GENERAL::KxData &frame)
{
    if (frame.m_type != GENERAL::IMAGE_RGB48)
        return frame.ToRGB24();
    auto *out = new GENERAL::KxData(frame.m_width, frame.m_height, GENERAL::IMAGE_RGB24);
    const size_t samples = size_t(frame.m_width) * size_t(frame.m_height) * 3u;
    unsigned char *dst = out->GetData();
    // Samples are low byte first: 0x12AB is stored as AB 12 and yields 12. The second condition
    // stops the read at the end of a short buffer.
    for (size_t i = 0; i < samples && 2 * i + 1 < frame.m_len; ++i)
        dst[i] = frame.m_data[2 * i + 1];
    return out;
}

} // namespace PLUGIN
} // namespace ORVIK
