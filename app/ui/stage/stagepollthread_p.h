#pragma once

#include <QMetaObject>
#include <QString>
#include <QThread>

#include <atomic>

namespace ORVIK {
namespace UI {

// What the stage panels' position threads share: the 5 ms poll loop, its
// stop flag, the switch tests use to keep a panel's thread from starting,
// and the queued hand-over of what changed to the panel's GUI thread. Panel
// is the panel class (showStatus(QString)); pollOnce reads the host and
// compares against what the panel shows.
template <class Panel>
class StagePollThread : public QThread
{
public:
    // Written by the GUI thread, read by this thread.
    std::atomic<bool> stopRequested{false};
    Panel *const panel;

    // One poll; run() calls it every 5 ms. Public for tests, which may call
    // it while the thread is not running.
    virtual void pollOnce() = 0;

    // Sets stopRequested and waits for run() to end (at once if it never ran).
    void stopAndWait()
    {
        stopRequested = true;
        wait();
    }

    // Tests: panels built while this is false do not start their thread. One
    // switch per panel kind.
    static void setStartsWithPanel(bool start) { startFlag() = start; }
    static bool startsWithPanel() { return startFlag(); }

protected:
    explicit StagePollThread(Panel *panel_) : panel(panel_) {}

    void run() override
    {
        while (!stopRequested) {
            msleep(5);
            pollOnce();
        }
    }

    // Queues show(panel) on the panel's thread.
    template <class Show>
    void toPanel(Show show) const
    {
        Panel *const target = panel;
        QMetaObject::invokeMethod(target, [target, show] { show(target); }, Qt::QueuedConnection);
    }

    // A state code read by a poll: when it differs from *stored it is stored,
    // and text(code) goes to the panel's status line unless it is null.
    template <class Text>
    void reportStatus(int code, int *stored, Text text) const
    {
        if (code == *stored)
            return;
        *stored = code;
        const QString shown = text(code);
        if (!shown.isNull())
            toPanel([shown](Panel *target) { target->showStatus(shown); });
    }

private:
    static std::atomic<bool> &startFlag()
    {
        static std::atomic<bool> start{true};
        return start;
    }
};

} // namespace UI
} // namespace ORVIK
