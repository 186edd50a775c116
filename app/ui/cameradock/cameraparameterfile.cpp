/*
 * Loads one JSON file of parameter sets into memory and replaces it as a whole. read() sorts what
 * it finds into a Content state, and write() goes by that state when it decides whether the old
 * text must be copied aside first. A write() without an earlier read() therefore reads the file
 * itself.
 */
#include "cameraparameterfile.h"

#include "backupcopy.h"
#include "boundedfileread.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

CameraParameterFile::CameraParameterFile(const QString &path) : m_path(path) {}

QString CameraParameterFile::backupPath() const
{
    return ORVIK::GLOBAL::backupCopyPath(m_path);
}

CameraParameterFile::Content CameraParameterFile::read()
{
    m_read = true;
    // Cleared first, so a second read that fails leaves no sets of the earlier one in root().
    m_root = QJsonObject();
    QFile file(m_path);
    if (!file.exists()) {
        m_content = Content::Empty;
        return m_content;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_content = Content::Unreadable;
        return m_content;
    }
    // A parameter file holds a few hundred values; a larger one is not read.
    constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    QByteArray bytes;
    QString reason;
    if (!ORVIK::GLOBAL::readBoundedFile(file, kMaxFileBytes, bytes, reason)) {
        m_content = Content::Unreadable;
        return m_content;
    }
    // Tested before parsing, because the parser reports an error for zero bytes and write() would
    // then make a backup of a file with nothing in it.
    if (bytes.isEmpty()) {
        m_content = Content::Empty;
        return m_content;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        m_content = Content::ParseError;
    } else if (!document.isObject()) {
        m_content = Content::NotObject;
    } else {
        m_content = Content::Object;
        m_root = document.object();
    }
    return m_content;
}

CameraParameterFile::WriteResult CameraParameterFile::write(const QJsonObject &root)
{
    if (!m_read)
        read();
    bool backedUp = false;
    if (hasForeignText()) {
        if (ORVIK::GLOBAL::keepBackupCopy(m_path) == ORVIK::GLOBAL::BackupCopy::Failed)
            return WriteResult::BackupFailed;
        backedUp = true;
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return WriteResult::Failed;
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return WriteResult::Failed;
    }
    if (!file.commit())
        return WriteResult::Failed;
    // The file now holds an object, so a second write() through this instance makes no further
    // backup.
    m_content = Content::Object;
    m_root = root;
    return backedUp ? WriteResult::WrittenAfterBackup : WriteResult::Written;
}
