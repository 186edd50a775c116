/*
 * Watches the Z host from a worker thread and posts position and status changes to the panel. Each
 * round of run() sleeps, then pollOnce() compares the host's values with those last stored in the
 * panel object, stores what differs and queues the matching show call.
 */
#include "readzscalethread.h"

#include "electriczmanager.h"
#include "zcontrolpanel.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace ORVIK {
namespace UI {

namespace {

std::atomic<bool> g_startsWithPanel{true};

} // namespace

ReadZScaleThread::ReadZScaleThread(ZControlPanel *panel_) : panel(panel_) {}

void ReadZScaleThread::setStartsWithPanel(bool start)
{
    g_startsWithPanel = start;
}

bool ReadZScaleThread::startsWithPanel()
{
    return g_startsWithPanel;
}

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

void ReadZScaleThread::run()
{
    // The sleep comes first, so the first poll happens about 5 ms after the start and a stop
    // request takes effect at the next test of the flag.
    while (!stopRequested) {
        msleep(5);
        pollOnce();
    }
}

void ReadZScaleThread::pollOnce()
{
    const std::shared_ptr<GLOBAL::ElectricZManager> host = GLOBAL::ElectricZManager::current();
    if (!host)
        return;
    ZControlPanel *const target = panel;
    const double z = host->GetPosition();
    // Written as a negated equality because a NaN differs from everything: it is reported, and so
    // is the first real number after it.
    if (!(z == panel->lastZ)) {
        panel->lastZ = z;
        QMetaObject::invokeMethod(target, [target, z] { target->showPosition(z); },
                                  Qt::QueuedConnection);
    }
    const int code = host->GetStatus();
    if (code != panel->zStatus) {
        panel->zStatus = code;
        const QString text = statusText(code);
        // Null marks a code without text; the panel then keeps the status line it has.
        if (!text.isNull())
            QMetaObject::invokeMethod(target, [target, text] { target->showStatus(text); },
                                      Qt::QueuedConnection);
    }
}

} // namespace UI
} // namespace ORVIK
