/*
 * Connects one annotation list with the JSON repositories that read and write it. The list is
 * created once and handed to a new JsonRepository for each operation, so callers of list() keep
 * the same object across loads. File operations check the name first and replace the stored
 * repository only when it passes.
 */
#include "annotationservice.h"

#include "annotationlist.h"
#include "jsonrepository.h"

#include <QDebug>

AnnotationService::AnnotationService()
    : m_list(std::make_shared<AnnotationList>())
{
}

AnnotationService::~AnnotationService() = default;

std::shared_ptr<AnnotationList> AnnotationService::list() const
{
    return m_list;
}

QJsonObject AnnotationService::toJson() const
{
    QJsonObject object;
    JsonRepository(m_list).toJson(object, 1, 1);
    return object;
}

bool AnnotationService::load(const QJsonObject &object, double sx, double sy)
{
    auto repository = std::make_shared<JsonRepository>(m_list);
    m_repository = repository;
    return repository->load(object, sx, sy);
}

bool AnnotationService::loadFile(const QString &path)
{
    if (!isAnnotationFilePath(path)) {
        qWarning().noquote() << "annotations not loaded from" << path << ": the name does not end in .json";
        return false;
    }
    auto repository = std::make_shared<JsonRepository>(m_list);
    repository->setPath(path);
    m_repository = repository;
    return m_repository->load();
}

bool AnnotationService::save(const QString &path, double sx, double sy)
{
    // Cleared before the name check, so a refused save does not report the backup of an earlier
    // one.
    m_lastBackupPath.clear();
    if (!isAnnotationFilePath(path)) {
        qWarning().noquote() << "annotations not saved to" << path << ": the name does not end in .json";
        return false;
    }
    auto repository = std::make_shared<JsonRepository>(m_list);
    repository->setPath(path);
    m_repository = repository;
    const bool saved = repository->save(sx, sy);
    // Read whether or not the save succeeded, so a backup made before a failure is still reported.
    m_lastBackupPath = repository->backupPath();
    return saved;
}

QString AnnotationService::lastBackupPath() const
{
    return m_lastBackupPath;
}

bool AnnotationService::isAnnotationFilePath(const QString &path)
{
    return path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
}
