/*
 * Each round sleeps first, then passes a non-null frame through countFrame and SetPreviewData on
 * this thread, so a slow view delays the next pull.
 */
#include "grabthread.h"

#include "cameramanager.h"
#include "cameraviewer.h"

#include <QMutexLocker>

namespace ORVIK {
namespace UI {

GrabThread::GrabThread(CameraViewer *view, QObject *parent) : QThread(parent), m_view(view) {}

void GrabThread::setRunning(bool running)
{
    QMutexLocker lock(&m_mutex);
    m_running = running;
}

// Hides QThread::isRunning: this tells whether the loop may go on, not whether the thread is
// alive.
bool GrabThread::isRunning() const
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

void GrabThread::run()
{
    for (;;) {
        msleep(kPullIntervalMs);
        if (!isRunning())
            break;
        if (GENERAL::KxData *frame = GLOBAL::CameraManager::instance()->Trigger()) {
            m_view->countFrame();
            m_view->SetPreviewData(frame);
            emit NotifyRender();
        }
        if (!isRunning())
            break;
    }
}

} // namespace UI
} // namespace ORVIK
