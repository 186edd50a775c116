#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>

class AnnotationList;
class Repository;

// The annotation model of one viewer: its list and the repository of the last
// file load or save. Files are chosen by name: only a path ending in ".json"
// (any case) is read or written; any other path fails, with a log line, and
// never falls back to an earlier repository's file. GUI thread only.
class AnnotationService
{
public:
    AnnotationService();
    ~AnnotationService();
    AnnotationService(const AnnotationService &) = delete;
    AnnotationService &operator=(const AnnotationService &) = delete;

    std::shared_ptr<AnnotationList> list() const;
    // The file object of the list at scales 1 and 1.
    QJsonObject toJson() const;
    // Replaces the list's content by the object's (points scaled by sx, sy).
    bool load(const QJsonObject &object, double sx, double sy);
    // Replaces the list's content by the file; afterwards nothing counts as
    // modified, whatever the result.
    bool loadFile(const QString &path);
    bool save(const QString &path, double sx, double sy);
    // The copy the last save made of a file that did not load before it
    // replaced it (path + ".bak"); empty when none. For telling the user.
    QString lastBackupPath() const;

    static bool isAnnotationFilePath(const QString &path);

private:
    std::shared_ptr<AnnotationList> m_list;
    std::shared_ptr<Repository> m_repository;
    QString m_lastBackupPath;
};
