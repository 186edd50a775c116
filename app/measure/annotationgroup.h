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

    // Post-order fold over the subtree without recursion, each group once.
    // Every group starts from empty; member(a) is the result of a non-group
    // member, add(acc, result) joins a member's or a subgroup's result into
    // its group's accumulator, close(group, acc) makes the group's result.
    template <typename Result, typename Acc, typename Member, typename Add, typename Close>
    Result foldMembers(const Acc &empty, Member member, Add add, Close close) const;
    template <typename Sum>
    Sum sumOverAnnotations(Sum (*value)(const AnnotationBase &)) const;

    std::vector<std::weak_ptr<AnnotationBase>> m_children;
};
