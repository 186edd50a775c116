#include "calibrationmanager.h"

#include "backupcopy.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <mutex>

namespace ORVIK {
namespace GLOBAL {

namespace {

// A calibration file holds a few hundred records at most; anything larger is
// not one of ours and is not loaded into memory.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

std::mutex s_instanceMutex;
std::shared_ptr<CalibrationManager> s_instance;

void reportUnreadable(const QString &path, const QString &reason)
{
    const QString copy = backupCopyPath(path);
    switch (keepBackupCopy(path)) {
    case BackupCopy::Made:
        qWarning().noquote() << QStringLiteral("calibration file %1 cannot be used (%2); it is kept as %3")
                                    .arg(path, reason, copy);
        break;
    case BackupCopy::AlreadyKept:
        break;
    case BackupCopy::Failed:
        qWarning().noquote() << QStringLiteral("calibration file %1 cannot be used (%2) and could not be copied to %3")
                                    .arg(path, reason, copy);
        break;
    }
}

} // namespace

CalibrationManager::CalibrationManager(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(QDir::cleanPath(QDir::current().absoluteFilePath(filePath)))
{
}

std::shared_ptr<CalibrationManager> CalibrationManager::instance()
{
    std::shared_ptr<CalibrationManager> store = std::atomic_load_explicit(&s_instance, std::memory_order_acquire);
    if (store)
        return store;
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    store = std::atomic_load_explicit(&s_instance, std::memory_order_relaxed);
    if (!store) {
        store = std::make_shared<CalibrationManager>(QStringLiteral("./calibration"));
        std::atomic_store_explicit(&s_instance, store, std::memory_order_release);
    }
    return store;
}

QJsonObject CalibrationManager::ReadAll() const
{
    QFile file(m_filePath);
    // Read-write, as the writers open it: a missing file is created empty, and
    // a file nobody may write fails here already.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Text)) {
        // TODO: show the "Error" box once the shared message box is linked in.
        qWarning().noquote() << QStringLiteral("%1:%2").arg(QStringLiteral("Open the settings file failed!"),
                                                            m_filePath);
        return {};
    }
    const qint64 size = file.size();
    if (size == 0)
        return {};
    if (size > kMaxFileBytes) {
        file.close();
        reportUnreadable(m_filePath, QStringLiteral("%1 bytes, more than a calibration file holds").arg(size));
        return {};
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        reportUnreadable(m_filePath,
                         QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset));
        return {};
    }
    if (!document.isObject()) {
        // Valid JSON of another shape reads as empty too, and the next write
        // would replace it.
        reportUnreadable(m_filePath, QStringLiteral("the top level is not an object"));
        return {};
    }
    return document.object();
}

QJsonArray CalibrationManager::GetCalibrationTable() const
{
    return ReadAll().value(QStringLiteral("Calibration Table")).toArray();
}

QJsonObject CalibrationManager::GetObjectiveInfo() const
{
    return ReadAll().value(QStringLiteral("Objective Info")).toObject();
}

QJsonObject CalibrationManager::GetZoomLens() const
{
    return ReadAll().value(QStringLiteral("Zoom Lens")).toObject();
}

} // namespace GLOBAL
} // namespace ORVIK
