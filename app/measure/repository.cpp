/*
 * Holds the shared annotation list and the file paths, and builds toText and load on the toJson
 * and read that a subclass supplies. The subclass also fills m_backupPath, which is only handed
 * out here.
 */
#include "repository.h"

#include "annotationlist.h"

#include <QJsonDocument>

Repository::Repository(std::shared_ptr<AnnotationList> list)
    : m_list(std::move(list))
{
}

Repository::~Repository() = default;

QString Repository::toText() const
{
    QJsonObject object;
    toJson(object, 1, 1);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

bool Repository::load()
{
    if (!m_list)
        return false;
    const bool result = read();
    m_list->clearModified();
    return result;
}

std::shared_ptr<AnnotationList> Repository::list() const
{
    return m_list;
}

QString Repository::path() const
{
    return m_path;
}

void Repository::setPath(const QString &path)
{
    m_path = path;
}

QString Repository::backupPath() const
{
    return m_backupPath;
}
