/*
 * Ties a model group to a QObject owned by the manager; the shared pointer keeps the group alive
 * as long as this object.
 */
#include "qtannotationgroup.h"

#include "annotationgroup.h"
#include "annotationmanger.h"

QtAnnotationGroup::QtAnnotationGroup(std::shared_ptr<AnnotationGroup> group,
                                     AnnotationManger *manager)
    : QObject(manager), m_group(std::move(group))
{
}

QtAnnotationGroup::~QtAnnotationGroup() = default;

std::shared_ptr<AnnotationGroup> QtAnnotationGroup::getGroup() const
{
    return m_group;
}
