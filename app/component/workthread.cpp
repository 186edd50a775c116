#include "workthread.h"

#include "expendslider.h"

std::atomic<int> WorkThread::s_live{0};

WorkThread::WorkThread(bool value, ExpendSlider *slider)
    : QThread(nullptr)
    , m_value(value)
{
    ++s_live;
    // The worker lives on the creating (GUI) thread; deleteLater runs there
    // after run() has returned.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    connect(this, &WorkThread::notice, slider, &ExpendSlider::onEnableSetupValue,
            Qt::QueuedConnection);
}

WorkThread::~WorkThread()
{
    wait();
    --s_live;
}

int WorkThread::liveCount() { return s_live.load(); }

void WorkThread::run()
{
    msleep(kDelayMs);
    emit notice(m_value);
}
