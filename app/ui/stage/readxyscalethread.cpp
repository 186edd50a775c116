/*
 * Polls the XY host once per pollOnce call and passes on only what differs from the values
 * remembered in the panel. Positions go out through toPanel as one pair, and axis codes go through
 * reportStatus, which gets statusText to word them.
 */
#include "readxyscalethread.h"

#include "electricxymanager.h"
#include "xycontrolpanel.h"

#include <QCoreApplication>

namespace ORVIK {
namespace UI {

ReadXYScaleThread::ReadXYScaleThread(XYControlPanel *panel_) : StagePollThread(panel_) {}

QString ReadXYScaleThread::statusText(char axis, int code)
{
    // Any axis other than 'X' gets the Y texts.
    const bool x = axis == 'X';
    switch (code) {
    case 2:
        return QCoreApplication::translate("QThread", "Moving");
    case 3:
        return QCoreApplication::translate("QThread", "Static");
    case 4:
        return x ? QCoreApplication::translate("QThread", "X Axis Reach Positive Limit")
                 : QCoreApplication::translate("QThread", "Y Axis Reach Positive Limit");
    case 5:
        return x ? QCoreApplication::translate("QThread", "X Axis Reach Negitive Limit")
                 : QCoreApplication::translate("QThread", "Y Axis Reach Negitive Limit");
    case 6:
        return x ? QCoreApplication::translate("QThread", "X Axis Reach Base Point")
                 : QCoreApplication::translate("QThread", "Y Axis Reach Base Point");
    default:
        return QString();
    }
}

void ReadXYScaleThread::pollOnce()
{
    // The shared pointer keeps this host alive until the poll ends, even if the current one is
    // replaced meanwhile.
    const std::shared_ptr<GLOBAL::ElectricXYManager> host = GLOBAL::ElectricXYManager::current();
    if (!host)
        return;
    const double x = host->GetXPosition();
    const double y = host->GetYPosition();
    // Written negated so that a NaN counts as a change.
    if (!(x == panel->lastX) || !(y == panel->lastY)) {
        // Remembered before posting, so an unchanged position is not sent again by the next poll.
        // A NaN never equals itself and is therefore sent on each poll.
        panel->lastX = x;
        panel->lastY = y;
        // Captured by value, because the call runs later, when these locals are gone.
        toPanel([x, y](XYControlPanel *target) { target->showPosition(x, y); });
    }
    const int xCode = host->GetXStatus();
    const int yCode = host->GetYStatus();
    // The lambda fixes the axis, as reportStatus passes on just the code.
    reportStatus(xCode, &panel->xStatus, [](int code) { return statusText('X', code); });
    reportStatus(yCode, &panel->yStatus, [](int code) { return statusText('Y', code); });
}

} // namespace UI
} // namespace ORVIK
