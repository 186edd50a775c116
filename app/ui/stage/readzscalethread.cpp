/*
 * Z counterpart of the XY poll, with a single axis: position changes are posted through toPanel
 * and the status code is handed to reportStatus. The last seen values live in the panel, not in
 * the thread.
 */
#include "readzscalethread.h"

#include "electriczmanager.h"
#include "zcontrolpanel.h"

#include <QCoreApplication>

namespace ORVIK {
namespace UI {

ReadZScaleThread::ReadZScaleThread(ZControlPanel *panel_) : StagePollThread(panel_) {}

QString ReadZScaleThread::statusText(int code)
{
    switch (code) {
    case 2:
        return QCoreApplication::translate("QThread", "Moving");
    case 3:
        return QCoreApplication::translate("QThread", "Static");
    case 4:
        return QCoreApplication::translate("QThread", "Z Axis Reach Positive Limit");
    case 5:
        return QCoreApplication::translate("QThread", "Z Axis Reach Negitive Limit");
    case 6:
        return QCoreApplication::translate("QThread", "Z Axis Back to Base Point");
    default:
        return QString();
    }
}

void ReadZScaleThread::pollOnce()
{
    // Held for the whole poll, so the host cannot be destroyed between the two reads.
    const std::shared_ptr<GLOBAL::ElectricZManager> host = GLOBAL::ElectricZManager::current();
    if (!host)
        return;
    const double z = host->GetPosition();
    // Written negated so that a NaN counts as a change.
    if (!(z == panel->lastZ)) {
        panel->lastZ = z;
        toPanel([z](ZControlPanel *target) { target->showPosition(z); });
    }
    // statusText takes only the code here, so it can be passed directly without a lambda.
    reportStatus(host->GetStatus(), &panel->zStatus, &ReadZScaleThread::statusText);
}

} // namespace UI
} // namespace ORVIK
