#pragma once

#include <QString>
#include <QThread>

#include <atomic>

namespace ORVIK {
namespace UI {

class XYControlPanel;

// The XY panel's position thread: every 5 ms it reads the XY host's
// positions and axis states and, when one changed, hands the new numbers or
// status text to the panel's GUI thread (queued). It only reads the host, and
// takes it per poll from the non-creating accessor, skipping while there is
// none (during "Reset").
class ReadXYScaleThread : public QThread
{
public:
    explicit ReadXYScaleThread(XYControlPanel *panel);

    // Written by the GUI thread, read by this thread.
    std::atomic<bool> stopRequested{false};
    XYControlPanel *const panel;

    // One poll; run() calls it every 5 ms. Public for tests, which may call
    // it while the thread is not running.
    void pollOnce();

    // The status line text of an axis ('X' or 'Y') code; null for codes
    // outside 2-6. Translated in the context "QThread".
    static QString statusText(char axis, int code);

    // Tests: panels built while this is false do not start their thread.
    static void setStartsWithPanel(bool start);
    static bool startsWithPanel();

protected:
    void run() override;
};

} // namespace UI
} // namespace ORVIK
