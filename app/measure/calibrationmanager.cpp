/*
 * Reads and rewrites one JSON settings file. The getters parse the file on each call, and the
 * setters go through writeMember, which reads the whole object, replaces one member and saves
 * everything. read() reports how it went as a ReadState, from which writeMember decides whether
 * replacing the file could destroy content that has no copy. Failures reach the user through
 * notify, and one shared instance is created on first use.
 */
#include "calibrationmanager.h"

#include "backupcopy.h"
#include "userdatafile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <mutex>

namespace ORVIK {
namespace GLOBAL {

namespace {

// A calibration file holds a few hundred records at most; anything larger is
// not one of ours and is not loaded into memory.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

const QString kTable = QStringLiteral("Calibration Table");
const QString kObjectives = QStringLiteral("Objective Info");
const QString kZoomLenses = QStringLiteral("Zoom Lens");

// Guards only the creation of the instance. s_instance is also read without the lock, so each
// access to it must go through the atomic functions; s_notice is not covered.
std::mutex s_instanceMutex;
std::shared_ptr<CalibrationManager> s_instance;
CalibrationManager::Notice s_notice;

// The title is dropped when the text only goes to the log.
void notify(const QString &title, const QString &text)
{
    if (s_notice)
        s_notice(title, text);
    else
        qWarning().noquote() << text;
}

void reportOpenFailed(const QString &path)
{
    notify(QStringLiteral("Error"), QStringLiteral("%1:%2").arg(QStringLiteral("Open the settings file failed!"), path));
}

// True when the file's bytes are kept in the copy (made now or before).
bool reportUnreadable(const QString &path, const QString &reason)
{
    const QString copy = backupCopyPath(path);
    switch (keepBackupCopy(path)) {
    case BackupCopy::Made:
        qWarning().noquote() << QStringLiteral("calibration file %1 cannot be used (%2); it is kept as %3")
                                    .arg(path, reason, copy);
        return true;
    // Not logged again, as otherwise each further read of the same bad file would repeat the
    // warning.
    case BackupCopy::AlreadyKept:
        return true;
    case BackupCopy::Failed:
        qWarning().noquote() << QStringLiteral("calibration file %1 cannot be used (%2) and could not be copied to %3")
                                    .arg(path, reason, copy);
        return false;
    }
    // Reached only by a value outside the enumerators; counting it as not kept makes writeMember
    // leave the file alone.
    return false;
}

} // namespace

CalibrationManager::CalibrationManager(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(QDir::cleanPath(QDir::current().absoluteFilePath(filePath)))
{
}

std::shared_ptr<CalibrationManager> CalibrationManager::instance()
{
    // Double-checked creation: the acquire load pairs with the release store below, so a thread
    // that sees the pointer also sees the finished object. The second load can be relaxed because
    // the mutex already orders it after another creator's store.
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

void CalibrationManager::setNotice(Notice notice)
{
    s_notice = std::move(notice);
}

QJsonObject CalibrationManager::read(ReadState *state) const
{
    *state = ReadState::Read;
    QFile file(m_filePath);
    // Read-write, as the writers open it: a missing file is created empty, and
    // a file nobody may write fails here already.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Text)) {
        *state = ReadState::OpenFailed;
        reportOpenFailed(m_filePath);
        return {};
    }
    const qint64 size = file.size();
    // An empty file, such as one just created by the open above, counts as read. Passed on to the
    // parser it would fail as bad JSON and be treated as unreadable.
    if (size == 0)
        return {};
    // Shared by the failures after a successful open: it tries to keep a copy, records whether one
    // exists and yields an empty object.
    const auto unreadable = [this, state](const QString &reason) {
        *state = reportUnreadable(m_filePath, reason) ? ReadState::Unreadable : ReadState::UnreadableNotKept;
        return QJsonObject();
    };
    // Checked before readAll, so the size limit also bounds the memory used. A file of exactly
    // 16777216 bytes is still read.
    if (size > kMaxFileBytes) {
        file.close();
        return unreadable(QStringLiteral("%1 bytes, more than a calibration file holds").arg(size));
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return unreadable(QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset));
    // Valid JSON of another shape reads as empty too, and the next write
    // would replace it.
    if (!document.isObject())
        return unreadable(QStringLiteral("the top level is not an object"));
    return document.object();
}

// Drops the state, so a caller cannot tell a failed read from an empty file. Code that writes back
// needs read() itself, as writeMember does.
QJsonObject CalibrationManager::ReadAll() const
{
    ReadState state;
    return read(&state);
}

bool CalibrationManager::writeMember(const QString &name, const QJsonValue &value)
{
    ReadState state;
    QJsonObject all = read(&state);
    // Only Read and Unreadable go on to the write. OpenFailed returns without a notice of its own
    // because read() has already given one.
    switch (state) {
    case ReadState::Read:
        break;
    case ReadState::OpenFailed:
        return false;
    case ReadState::UnreadableNotKept:
        notify(QStringLiteral("Error"),
               QStringLiteral("The calibration file %1 cannot be read and no copy of it could be kept; it is left "
                              "unchanged.")
                   .arg(m_filePath));
        return false;
    // The object is empty in this case, so the new file will hold just the member being set; the
    // rest survives only in the copy.
    case ReadState::Unreadable:
        notify(QStringLiteral("Warning"),
               QStringLiteral("The calibration file %1 could not be read; it is kept as %2 and replaced.")
                   .arg(m_filePath, backupCopyPath(m_filePath)));
        break;
    }
    all.insert(name, value);
    const QByteArray bytes = QJsonDocument(all).toJson(QJsonDocument::Indented);

    QSaveFile file(m_filePath);
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // open or a short write leaves the old contents in place. The tests stop at the first failure,
    // so a partial write is never committed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(bytes) != bytes.size() || !file.commit()) {
        file.cancelWriting();
        reportOpenFailed(m_filePath);
        return false;
    }
    return true;
}

bool CalibrationManager::SetCalibrationTable(const QJsonArray &table)
{
    return writeMember(kTable, table);
}

bool CalibrationManager::SetObjectiveInfo(const QJsonObject &objectives)
{
    return writeMember(kObjectives, objectives);
}

bool CalibrationManager::SetZoomLens(const QJsonObject &zoomLenses)
{
    return writeMember(kZoomLenses, zoomLenses);
}

// Although const, a getter can touch the disk: read() creates a missing file and may make the
// backup copy.
QJsonArray CalibrationManager::GetCalibrationTable() const
{
    return ReadAll().value(kTable).toArray();
}

QJsonObject CalibrationManager::GetObjectiveInfo() const
{
    return ReadAll().value(kObjectives).toObject();
}

QJsonObject CalibrationManager::GetZoomLens() const
{
    return ReadAll().value(kZoomLenses).toObject();
}

} // namespace GLOBAL
} // namespace ORVIK
