/*
 * Polls the XY host from a worker thread and forwards changes as queued calls, so the display
 * updates run in the panel's own thread. run() sleeps and calls pollOnce(), which compares each
 * reading with the last one kept in the panel object and posts just the differences. statusText()
 * turns an axis code into the line to show.
 */
#include "readxyscalethread.h"

#include "electricxymanager.h"
#include "xycontrolpanel.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace ORVIK {
namespace UI {

namespace {

std::atomic<bool> g_startsWithPanel{true};

} // namespace

ReadXYScaleThread::ReadXYScaleThread(XYControlPanel *panel_) : panel(panel_) {}

void ReadXYScaleThread::setStartsWithPanel(bool start)
{
    g_startsWithPanel = start;
}

bool ReadXYScaleThread::startsWithPanel()
{
    return g_startsWithPanel;
}

QString ReadXYScaleThread::statusText(char axis, int code)
{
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

void ReadXYScaleThread::run()
{
    // The flag is tested once per round, before the sleep, so one more poll can follow a stop
    // request. The panel must stay alive until the thread has finished.
    while (!stopRequested) {
        msleep(5);
        pollOnce();
    }
}

void ReadXYScaleThread::pollOnce()
{
    // Holding the shared pointer keeps this host alive to the end of the poll, even if the current
    // one is replaced meanwhile.
    const std::shared_ptr<GLOBAL::ElectricXYManager> host = GLOBAL::ElectricXYManager::current();
    if (!host)
        return;
    XYControlPanel *const target = panel;
    const double x = host->GetXPosition();
    const double y = host->GetYPosition();
    // Written negated so that a NaN counts as a change.
    if (!(x == panel->lastX) || !(y == panel->lastY)) {
        panel->lastX = x;
        panel->lastY = y;
        // The lambda may run after this poll has returned, so it carries its own copies of the
        // numbers.
        QMetaObject::invokeMethod(target, [target, x, y] { target->showPosition(x, y); },
                                  Qt::QueuedConnection);
    }
    const struct
    {
        char axis;
        int code;
        int *stored;
    } states[] = {{'X', host->GetXStatus(), &panel->xStatus}, {'Y', host->GetYStatus(), &panel->yStatus}};
    for (const auto &state : states) {
        if (state.code == *state.stored)
            continue;
        *state.stored = state.code;
        // The code is already stored here, so one without text still counts as a change: after 3,
        // the codes 9 and 3 post nothing and then "Static" again.
        const QString text = statusText(state.axis, state.code);
        if (!text.isNull())
            QMetaObject::invokeMethod(target, [target, text] { target->showStatus(text); },
                                      Qt::QueuedConnection);
    }
}

} // namespace UI
} // namespace ORVIK
