#include "singleinstance.h"

#include <QDebug>
#include <QSharedMemory>
#include <QSystemSemaphore>

namespace ORVIK {
namespace GLOBAL {

SingleInstance::SingleInstance()
{
    const QString override = qEnvironmentVariable("TV_INSTANCE_KEY");
    m_memoryKey = override.isEmpty() ? QStringLiteral("Program") : override;
    m_semaphoreKey = override.isEmpty() ? QStringLiteral("ProgramKey") : override + QStringLiteral("Key");
    m_semaphore.reset(new QSystemSemaphore(m_semaphoreKey, 1, QSystemSemaphore::Open));
    m_memory.reset(new QSharedMemory(m_memoryKey));
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire(const std::function<void()> &onRefused)
{
    m_semaphore->acquire();
    // On Unix a segment outlives a crashed holder. Attaching and detaching
    // makes Qt remove a segment nobody else is attached to, and keeps one a
    // live instance holds.
    if (m_memory->attach())
        m_memory->detach();
    const bool created = m_memory->create(1, QSharedMemory::ReadWrite);
    if (!created) {
        qDebug() << "instance segment" << m_memoryKey << "held:" << m_memory->errorString();
        if (onRefused)
            onRefused();
    }
    m_semaphore->release();
    return created;
}

void SingleInstance::release()
{
    if (m_memory->isAttached())
        m_memory->detach();
}

} // namespace GLOBAL
} // namespace ORVIK
