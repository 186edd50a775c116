#pragma once

#include <QMutex>
#include <QThread>

namespace ORVIK {
namespace UI {

class CameraViewer;

// Pull mode: every 50 ms asks the open camera for its live frame and hands it
// to the view. The running flag is written by the GUI thread and read by the
// thread once per loop, both under the thread's mutex; set it before start()
// so a stop that comes at once still ends the loop.
class GrabThread : public QThread
{
    Q_OBJECT

public:
    static const int kPullIntervalMs = 50;

    explicit GrabThread(CameraViewer *view, QObject *parent = nullptr);

    void setRunning(bool running);
    bool isRunning() const;

signals:
    void NotifyRender();

protected:
    void run() override;

private:
    CameraViewer *m_view;
    mutable QMutex m_mutex;
    bool m_running = false;
};

} // namespace UI
} // namespace ORVIK
