#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>

class AnnotationList;

// The store an annotation list is read from and written to. Bound at
// construction to the annotation service's list (shared); without a list
// every operation fails and changes nothing. Held by shared pointers; GUI
// thread only.
class Repository
{
public:
    explicit Repository(std::shared_ptr<AnnotationList> list);
    Repository(const Repository &) = delete;
    Repository &operator=(const Repository &) = delete;
    virtual ~Repository();

    // Writes the list to path with x scaled by sx and y by sy.
    virtual bool save(double sx, double sy) = 0;
    // The file object of the list; empty without a list.
    virtual void toJson(QJsonObject &out, double sx, double sy) const = 0;
    // toJson at scales 1 and 1 as indented JSON text.
    virtual QString toText() const;
    // Replaces the list's content by the file at path (scales 1 and 1).
    virtual bool read() = 0;

    // read, then every object of the list counts as unmodified, whatever
    // read gave; false without a list (nothing is read).
    bool load();

    std::shared_ptr<AnnotationList> list() const;
    QString path() const;
    void setPath(const QString &path);
    // Where the last save kept the file it replaced because that file did not
    // load (path + ".bak"); empty when it kept nothing. The caller tells the
    // user.
    QString backupPath() const;

protected:
    std::shared_ptr<AnnotationList> m_list;
    QString m_path;
    QString m_backupPath;
};
