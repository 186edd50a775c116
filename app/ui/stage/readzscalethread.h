#pragma once

#include "stagepollthread_p.h"

#include <QString>

namespace ORVIK {
namespace UI {

class ZControlPanel;

// The Z panel's position thread: every 5 ms it reads the Z host's position
// and status and, when one changed, hands the new number or status text to
// the panel's GUI thread (queued). It only reads the host, and takes it per
// poll from the non-creating accessor, skipping while there is none.
// stopRequested, panel, the loop and the start switch come from
// StagePollThread.
class ReadZScaleThread : public StagePollThread<ZControlPanel>
{
public:
    explicit ReadZScaleThread(ZControlPanel *panel);

    void pollOnce() override;

    // Null for codes outside 2-6. Translated in the context "QThread".
    static QString statusText(int code);
};

} // namespace UI
} // namespace ORVIK
