/*
 * Simulates motion axes against a real or manual clock and keeps a log of the calls reported to
 * it. The constructor loads a config, then builds the clock and the axes from it. waitForMove
 * blocks on one condition variable, which notifyStop, setHang and releaseHang signal after
 * changing the state its waiters test. Callers must hold the mutex, since neither the log nor the
 * counters lock anything themselves.
 */
#include "simstage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>

namespace {

QString libraryPathOf(const void *anchor)
{
    Dl_info info;
    if (dladdr(anchor, &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

SimStage::SimStage(const void *anchor, const QString &fallbackJson, const QString &defaultName,
                   const QStringList &axisNames)
{
    const QString library = libraryPathOf(anchor);
    const QFileInfo info(library);
    const QString folder = library.isEmpty() ? QDir::currentPath() : info.absolutePath();
    // completeBaseName drops only the last suffix, so libstage.so looks for libstage.json. With no
    // library path the name would be just .json, hence the isEmpty test before the fallback.
    QString path = QDir(folder).filePath(info.completeBaseName() + QStringLiteral(".json"));
    if (library.isEmpty() || !QFileInfo::exists(path))
        path = QDir(folder).filePath(fallbackJson);
    m_configPath = path;
    m_config = SimStageConfig::load(path, folder, defaultName, axisNames);
    if (library.isEmpty())
        m_config.problems.prepend(QStringLiteral("cannot find the plug-in's own file"));
    for (const QString &problem : m_config.problems)
        qWarning("%s: %s", qPrintable(defaultName), qPrintable(problem));
    m_clock = SimClock(m_config.manualClock);
    m_hang = m_config.hang;
    for (auto it = m_config.axes.cbegin(); it != m_config.axes.cend(); ++it)
        m_axes.insert(it.key(), SimAxis(it.value()));
}

SimStage::~SimStage() = default;

void SimStage::log(const char *operation, const QStringList &arguments, bool query)
{
    if (query && !m_config.logQueries)
        return;
    const QString entry =
        QStringLiteral("%1(%2)").arg(QLatin1String(operation), arguments.join(QLatin1Char(',')));
    const QString thread = onGuiThread() ? QStringLiteral("gui") : QStringLiteral("thread");
    // Both lists grow and are cleared together; callLogWithThreads pairs them by index.
    m_log << entry;
    m_threads << thread;
    appendToFile(QStringLiteral("%1 %2 %3").arg(m_config.name, thread, entry));
}

QStringList SimStage::callLog() const
{
    return m_log;
}

QStringList SimStage::callLogWithThreads() const
{
    QStringList lines;
    for (int i = 0; i < m_log.size(); ++i)
        lines << m_threads.at(i) + QLatin1Char(' ') + m_log.at(i);
    return lines;
}

void SimStage::clearCallLog()
{
    m_log.clear();
    m_threads.clear();
}

void SimStage::waitForMove(std::unique_lock<std::mutex> &lock, const QStringList &axisNames)
{
    ++m_waiting;
    if (m_hang != 0) {
        // Counts taken under the lock mean that only later stops or releases end this wait, and
        // one stop can free several waiters. Setting the hang to 0 also ends it; mode 2 ignores
        // stops.
        const uint64_t stops = m_stopGeneration;
        const uint64_t releases = m_releaseGeneration;
        m_wake.wait(lock, [&] {
            return m_hang == 0 || m_releaseGeneration != releases
                   || (m_hang == 1 && m_stopGeneration != stops);
        });
        --m_waiting;
        return;
    }
    for (;;) {
        const double now = m_clock.nowMs();
        double end = now;
        bool moving = false;
        for (const QString &name : axisNames) {
            SimAxis &axis = m_axes[name];
            if (axis.isMoving(now)) {
                moving = true;
                end = std::max(end, axis.moveEndMs(now));
            }
        }
        if (!moving)
            break;
        // With now at 100 and axes ending at 250 and 400, end is 400 and the clock jumps there at
        // once; the next pass checks for movement again.
        if (m_clock.isManual()) {
            m_clock.advanceTo(end);
            continue;
        }
        // Woken early by a stop; the loop then finds the axes static.
        const auto wait = std::chrono::duration<double, std::milli>(end - now + 0.5);
        // The extra 0.5 ms puts the wake-up after the end of the move: 12.3 ms left waits 12800
        // microseconds. An early wake just recomputes the remaining time.
        m_wake.wait_for(lock, std::chrono::duration_cast<std::chrono::microseconds>(wait));
    }
    --m_waiting;
}

void SimStage::notifyStop()
{
    ++m_stopGeneration;
    m_wake.notify_all();
}

void SimStage::setHang(int mode)
{
    m_hang = std::clamp(mode, 0, 2);
    m_wake.notify_all();
}

void SimStage::releaseHang()
{
    ++m_releaseGeneration;
    m_wake.notify_all();
}

void SimStage::appendToFile(const QString &line) const
{
    if (m_config.logPath.isEmpty())
        return;
    // If the file cannot be opened, the line is still in the in-memory log.
    QFile file(m_config.logPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        file.write((line + QLatin1Char('\n')).toUtf8());
}
