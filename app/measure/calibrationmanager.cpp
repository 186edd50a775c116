#include "calibrationmanager.h"

#include "userdatafile.h"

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

enum class Read { Object, Empty, Damaged };

// The file's top-level object; *reason says why a damaged file is one.
Read readObject(const QString &path, QJsonObject *object, QString *reason)
{
    QFile file(path);
    // Read-write, as the writers open it: a missing file is created empty, and
    // a file nobody may write fails here already.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Text)) {
        // TODO: show the "Error" box once the shared message box is linked in.
        qWarning().noquote() << QStringLiteral("%1:%2").arg(QStringLiteral("Open the settings file failed!"),
                                                            path);
        return Read::Empty;
    }
    const qint64 size = file.size();
    if (size == 0)
        return Read::Empty;
    if (size > kMaxFileBytes) {
        *reason = QStringLiteral("%1 bytes, more than a calibration file holds").arg(size);
        return Read::Damaged;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        *reason = QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset);
        return Read::Damaged;
    }
    if (!document.isObject()) {
        *reason = QStringLiteral("the top level is not an object");
        return Read::Damaged;
    }
    *object = document.object();
    return Read::Object;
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
        store = std::make_shared<CalibrationManager>(userDataFile(QStringLiteral("calibration")));
        std::atomic_store_explicit(&s_instance, store, std::memory_order_release);
    }
    return store;
}

QJsonObject CalibrationManager::ReadAll() const
{
    QJsonObject object;
    QString reason;
    if (readObject(m_filePath, &object, &reason) != Read::Damaged)
        return object;
    // Kept as "<file>.bak" and replaced by the installed default, which is
    // read instead; a damaged default reads as empty.
    const QString text = replaceDamagedUserFile(m_filePath, reason);
    if (!text.isEmpty()) {
        qWarning().noquote() << text;
        emit fileReplaced(text);
    }
    if (readObject(m_filePath, &object, &reason) != Read::Object)
        return {};
    return object;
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
