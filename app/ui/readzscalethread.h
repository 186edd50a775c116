#pragma once

#include <QString>
#include <QThread>

#include <atomic>

namespace ORVIK {
namespace UI {

class ZControlPanel;

// The Z panel's position thread: every 5 ms it reads the Z host's position
// and status and, when one changed, hands the new number or status text to
// the panel's GUI thread (queued). It only reads the host, and takes it per
// poll from the non-creating accessor, skipping while there is none.
class ReadZScaleThread : public QThread
{
public:
    explicit ReadZScaleThread(ZControlPanel *panel);

    std::atomic<bool> stopRequested{false};
    ZControlPanel *const panel;

    void pollOnce();

    // Null for codes outside 2-6. Translated in the context "QThread".
    static QString statusText(int code);

    static void setStartsWithPanel(bool start);
    static bool startsWithPanel();

protected:
    void run() override;
};

} // namespace UI
} // namespace ORVIK
