#pragma once

#include "annotationbase.h"

#include <vector>

// A named, coloured group of annotations and groups. Members are weak
// references in order of joining; a member that no longer exists is skipped
// by every operation. Membership changes only through the member's
// setParentGroup. Boxes, areas, lengths and point counts aggregate the whole
// subtree without recursion.
class AnnotationGroup : public AnnotationBase
{
public:
    AnnotationGroup();
    ~AnnotationGroup() override;

    // Over the existing members: (0, 0) twice without members; the start
    // values (largest float, its negative) when every member has expired.
    BoundingPoints boundingPoints() const override;
    double area() const override;
    double length() const override;
    int pointCount() const override;
    // "Color", "Name", "PartOfGroup"; the factors do not apply to groups.
    QJsonObject toJson(double sx, double sy) const override;

    std::vector<std::weak_ptr<AnnotationBase>> children() const;

private:
    friend class AnnotationBase;
    void appendChild(const std::shared_ptr<AnnotationBase> &child);
    void removeChild(const AnnotationBase *child);

    template <typename Sum>
    Sum sumOverAnnotations(Sum (*value)(const AnnotationBase &)) const;

    std::vector<std::weak_ptr<AnnotationBase>> m_children;
};
