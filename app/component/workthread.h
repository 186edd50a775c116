#pragma once

#include <QThread>

#include <atomic>

class ExpendSlider;

// One-shot worker of an ExpendSlider release: sleeps 100 ms, then hands its
// value to the slider's onEnableSetupValue over a queued connection, so the
// notice runs on the slider's thread and is dropped with the slider if that
// is destroyed first. Deletes itself once finished; create it with new.
class WorkThread : public QThread
{
    Q_OBJECT

public:
    static constexpr unsigned long kDelayMs = 100;

    WorkThread(bool value, ExpendSlider *slider);
    ~WorkThread() override;

    // Workers made and not yet deleted, in the whole process.
    static int liveCount();

signals:
    void notice(bool value);

protected:
    void run() override;

private:
    const bool m_value;
    static std::atomic<int> s_live;
};
