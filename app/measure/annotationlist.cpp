/*
 * Keeps the groups and annotations of a viewer in two separate vectors of shared pointers. Adding
 * refuses empty pointers, which lets the modified checks dereference every entry without a test.
 * Both removal methods share one index rule in removeAt.
 */
#include "annotationlist.h"

#include "annotation.h"
#include "annotationgroup.h"

namespace {

template <typename T>
bool removeAt(std::vector<T> &items, int index)
{
    // Signed arithmetic, since adding a negative index to an unsigned size would wrap. With 3
    // items, -1 becomes 2 and removes the last, while -4 becomes -1 and is refused.
    const long long n = static_cast<long long>(items.size());
    const long long at = index < 0 ? n + index : index;
    if (at < 0 || at >= n)
        return false;
    items.erase(items.begin() + at);
    return true;
}

} // namespace

AnnotationList::AnnotationList() = default;

AnnotationList::~AnnotationList() = default;

bool AnnotationList::addGroup(const std::shared_ptr<AnnotationGroup> &group)
{
    if (!group)
        return false;
    m_groups.push_back(group);
    return true;
}

bool AnnotationList::addAnnotation(const std::shared_ptr<Annotation> &annotation)
{
    if (!annotation)
        return false;
    m_annotations.push_back(annotation);
    return true;
}

std::vector<std::shared_ptr<AnnotationGroup>> AnnotationList::groups() const
{
    // A copy of the vector: changing it leaves the list alone, but the objects in it are shared.
    return m_groups;
}

std::vector<std::shared_ptr<Annotation>> AnnotationList::annotations() const
{
    return m_annotations;
}

void AnnotationList::clearGroups()
{
    m_groups.clear();
}

void AnnotationList::clearAnnotations()
{
    m_annotations.clear();
}

bool AnnotationList::removeGroupAt(int index)
{
    return removeAt(m_groups, index);
}

bool AnnotationList::removeAnnotationAt(int index)
{
    return removeAt(m_annotations, index);
}

bool AnnotationList::isModified() const
{
    for (const auto &a : m_annotations)
        if (a->isModified())
            return true;
    // A change of membership shows up here, since setParentGroup marks the groups and not the
    // member.
    for (const auto &g : m_groups)
        if (g->isModified())
            return true;
    return false;
}

void AnnotationList::clearModified()
{
    for (const auto &a : m_annotations)
        a->setModified(false);
    for (const auto &g : m_groups)
        g->setModified(false);
}
