#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace Office {

// An Office Open XML package held in memory: part names (no leading slash)
// to their bytes. Reading is bounded so a hostile file cannot exhaust memory.
class ZipPackage
{
public:
    static constexpr qint64 kMaxEntryBytes = 64 * 1024 * 1024;
    static constexpr int kMaxEntries = 2000;

    // Reads every entry of the zip file at path; false with why on failure
    // (not a zip, too many or too large entries, unreadable entry).
    bool load(const QString &path, QString *why = nullptr);
    // Writes the package atomically (QSaveFile); false with why on failure.
    bool save(const QString &path, QString *why = nullptr) const;
    // The zip bytes of the package (deflated entries, "[Content_Types].xml" first).
    QByteArray toZip(QString *why = nullptr) const;

    bool contains(const QString &name) const { return m_parts.contains(name); }
    QByteArray part(const QString &name) const { return m_parts.value(name); }
    void setPart(const QString &name, const QByteArray &bytes) { m_parts.insert(name, bytes); }
    QStringList names() const { return m_parts.keys(); }
    // A part name under folder with prefix and a number not yet used, e.g.
    // "word/media/image3.jpeg".
    QString unusedName(const QString &folder, const QString &prefix, const QString &suffix) const;

private:
    QMap<QString, QByteArray> m_parts;
};

} // namespace Office
