#pragma once

#include "stagepollthread_p.h"

#include <QString>

namespace ORVIK {
namespace UI {

class XYControlPanel;

// The XY panel's position thread: every 5 ms it reads the XY host's
// positions and axis states and, when one changed, hands the new numbers or
// status text to the panel's GUI thread (queued). It only reads the host, and
// takes it per poll from the non-creating accessor, skipping while there is
// none (during "Reset"). stopRequested, panel, the loop and the start switch
// come from StagePollThread.
class ReadXYScaleThread : public StagePollThread<XYControlPanel>
{
public:
    explicit ReadXYScaleThread(XYControlPanel *panel);

    void pollOnce() override;

    // The status line text of an axis ('X' or 'Y') code; null for codes
    // outside 2-6. Translated in the context "QThread".
    static QString statusText(char axis, int code);
};

} // namespace UI
} // namespace ORVIK
