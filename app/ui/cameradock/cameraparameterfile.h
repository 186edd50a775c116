#pragma once

#include <QJsonObject>
#include <QString>

// One camera parameter file: a JSON object of parameter sets by name. Read
// whole, never created by reading; written whole and atomically. A file
// that held text other than a JSON object is copied to "<path>.bak" before
// it is replaced, so rewriting it loses nothing.
class CameraParameterFile
{
public:
    enum class Content {
        Empty,      // no file, or a file without bytes
        Object,     // a JSON object: root() holds it
        ParseError, // text that is not JSON
        NotObject,  // JSON, but not an object (an array, a number)
        Unreadable, // the file exists and cannot be read
    };

    enum class WriteResult {
        Written,
        WrittenAfterBackup, // the old text was kept as backupPath() first
        BackupFailed,       // not written: the old text could not be kept
        Failed,             // not written: the file could not be replaced
    };

    explicit CameraParameterFile(const QString &path);

    QString path() const { return m_path; }
    QString backupPath() const;

    Content read();
    Content content() const { return m_content; }
    // The object read; empty unless content() is Object.
    QJsonObject root() const { return m_root; }
    // Text that is there but is no object (a parse error or another JSON value).
    bool hasForeignText() const
    {
        return m_content == Content::ParseError || m_content == Content::NotObject;
    }

    // Indented JSON. After a read that found foreign text the old bytes are
    // kept first; without a read, write checks the file itself.
    WriteResult write(const QJsonObject &root);

    static bool isWritten(WriteResult result)
    {
        return result == WriteResult::Written || result == WriteResult::WrittenAfterBackup;
    }

private:
    QString m_path;
    Content m_content = Content::Empty;
    bool m_read = false;
    QJsonObject m_root;
};
