#pragma once

#include "simaxis.h"
#include "simclock.h"
#include "simstageconfig.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Whether this copy offers its devices: the program's own copies (built with
// TV_STAGE_SIM_PROGRAM, in bin/Plugins) only with simulated devices on
// (TV_SIMULATED_DEVICES=1) and TV_SIM_STAGE not "0"; the test copies always.
inline bool simStageOffered()
{
#ifdef TV_STAGE_SIM_PROGRAM
    const QByteArray on = qgetenv("TV_SIMULATED_DEVICES");
    const QByteArray stage = qgetenv("TV_SIM_STAGE");
    return on == "1" && stage != "0";
#else
    return true;
#endif
}

// The shared core of the simulated stage and turret plug-ins: the config read
// from beside the plug-in's library, the clock, the axes, the call log and
// the wait for the end of a move.
//
// Threads: every member but the constructor is called with mutex held
// (plug-in slots lock it first), so the GUI thread and position threads can
// call the plug-in at the same time. waitForMove releases the lock while it
// waits.
class SimStage
{
public:
    // anchor: an address inside the plug-in's own library, to find its file
    // and so its config "<library base name>.json" (else "<fallbackJson>").
    SimStage(const void *anchor, const QString &fallbackJson, const QString &defaultName,
             const QStringList &axisNames);
    ~SimStage();
    SimStage(const SimStage &) = delete;
    SimStage &operator=(const SimStage &) = delete;

    std::mutex mutex;

    const SimStageConfig &config() const { return m_config; }
    QString configPath() const { return m_configPath; }
    SimClock &clock() { return m_clock; }
    SimAxis &axis(const QString &name) { return m_axes[name]; }
    double now() const { return m_clock.nowMs(); }

    // One call-log entry "Op(a,b)" with the calling thread ("gui" or
    // "thread"); queries are kept only when the config asks for them.
    void log(const char *operation, const QStringList &arguments = QStringList(), bool query = false);
    QStringList callLog() const;
    // "gui Op(a,b)" / "thread Op(a,b)".
    QStringList callLogWithThreads() const;
    void clearCallLog();

    static QString arg(int value) { return QString::number(value); }
    static QString arg(double value) { return QString::number(value, 'g', 10); }
    static QString arg(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

    // Blocks (lock released meanwhile) until none of the axes moves. A manual
    // clock jumps to the end of the move; a real one waits for it. Under a
    // hang (setHang) it returns only when released (mode 2), or also on a
    // stop (mode 1).
    void waitForMove(std::unique_lock<std::mutex> &lock, const QStringList &axisNames);
    // A stop or a forced change: wakes every waiter.
    void notifyStop();
    void setHang(int mode);
    void releaseHang();
    int waitingCount() const { return m_waiting; }

private:
    void appendToFile(const QString &line) const;

    SimStageConfig m_config;
    QString m_configPath;
    SimClock m_clock;
    QMap<QString, SimAxis> m_axes;
    QStringList m_log;
    QStringList m_threads;
    std::condition_variable m_wake;
    int m_hang = 0;
    uint64_t m_stopGeneration = 0;
    uint64_t m_releaseGeneration = 0;
    int m_waiting = 0;
};
