#pragma once

#include <memory>
#include <vector>

class Annotation;
class AnnotationGroup;

// The groups and annotations of one viewer, in order of adding. The list
// shares ownership with the items that show them; group membership is only
// weak references, so an annotation nobody holds any more leaves an expired
// entry in its group. An index that is out of range changes nothing; a
// negative one counts from the end.
class AnnotationList
{
public:
    AnnotationList();
    ~AnnotationList();

    // false, and nothing added, for an empty pointer.
    bool addGroup(const std::shared_ptr<AnnotationGroup> &group);
    bool addAnnotation(const std::shared_ptr<Annotation> &annotation);

    std::vector<std::shared_ptr<AnnotationGroup>> groups() const;
    std::vector<std::shared_ptr<Annotation>> annotations() const;

    void clearGroups();
    void clearAnnotations();
    bool removeGroupAt(int index);
    bool removeAnnotationAt(int index);

    // Any annotation, then any group, modified.
    bool isModified() const;
    void clearModified();

private:
    std::vector<std::shared_ptr<AnnotationGroup>> m_groups;
    std::vector<std::shared_ptr<Annotation>> m_annotations;
};
