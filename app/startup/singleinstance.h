#pragma once

#include <QScopedPointer>
#include <QString>

#include <functional>

class QSharedMemory;
class QSystemSemaphore;

namespace ORVIK {
namespace GLOBAL {

// One interactive instance per user: a system semaphore ("ProgramKey")
// guards the creation of a one-byte shared-memory segment ("Program"). The
// segment lives as long as this object. A segment left behind by a crashed
// instance is removed before the check, so a crash never blocks later starts.
// TV_INSTANCE_KEY, when set, replaces both keys (tests).
class SingleInstance
{
public:
    SingleInstance();
    ~SingleInstance();

    // True when this process now holds the instance segment. When another
    // instance holds it, onRefused runs while the semaphore is still held, so
    // a third start waits until it returns.
    bool acquire(const std::function<void()> &onRefused = {});
    // Drops the segment (before a restart), so the next instance is not refused.
    void release();

    QString memoryKey() const { return m_memoryKey; }
    QString semaphoreKey() const { return m_semaphoreKey; }

private:
    QString m_memoryKey;
    QString m_semaphoreKey;
    QScopedPointer<QSystemSemaphore> m_semaphore;
    QScopedPointer<QSharedMemory> m_memory;
};

} // namespace GLOBAL
} // namespace ORVIK
