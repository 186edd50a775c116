/*
 * Implements a group as a list of weak member references plus one generic walk over the subtree,
 * foldMembers. Box, area, length and point count differ only in the functions they pass to it: how
 * to read an annotation, how to join two results and how to finish a group. The child list itself
 * is edited by setParentGroup of the base class, which also keeps the member's parent link in
 * step.
 */
#include "annotationgroup.h"

#include <algorithm>
#include <cfloat>
#include <unordered_set>

AnnotationGroup::AnnotationGroup() = default;

AnnotationGroup::~AnnotationGroup() = default;

template <typename Result, typename Acc, typename Member, typename Add, typename Close>
Result AnnotationGroup::foldMembers(const Acc &empty, Member member, Add add, Close close) const
{
    // A stack of open groups: a subgroup's result is complete before it joins
    // its parent's, in member order, as a recursive walk would do.
    struct Frame
    {
        const AnnotationGroup *group;
        std::size_t next;
        Acc acc;
    };
    std::vector<Frame> stack{Frame{this, 0, empty}};
    std::unordered_set<const AnnotationGroup *> seen{this};
    Result result{};
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.next < top.group->m_children.size()) {
            // The index advances before a subgroup is pushed, so the parent resumes behind it. The
            // locked pointer keeps the member alive while it is read.
            const std::shared_ptr<AnnotationBase> child = top.group->m_children[top.next++].lock();
            if (!child)
                continue;
            if (const auto *sub = dynamic_cast<const AnnotationGroup *>(child.get())) {
                // A group met again is skipped, so it counts once and the walk ends whatever the
                // links look like.
                if (seen.insert(sub).second)
                    stack.push_back(Frame{sub, 0, empty});
            } else {
                add(top.acc, member(*child));
            }
            // Also needed after push_back, which may move the frames and leave top dangling.
            continue;
        }
        // Held by value, because pop_back destroys the frame that top refers to.
        const Result done = close(*top.group, top.acc);
        stack.pop_back();
        if (stack.empty())
            result = done;
        else
            add(stack.back().acc, done);
    }
    return result;
}

// A group with an annotation of length 3 and a subgroup holding 4 and 5 closes the subgroup at 9,
// adds that to the 3 and returns 12.
template <typename Sum>
Sum AnnotationGroup::sumOverAnnotations(Sum (*value)(const AnnotationBase &)) const
{
    return foldMembers<Sum>(
        Sum(0), value, [](Sum &acc, Sum part) { acc += part; },
        [](const AnnotationGroup &, Sum acc) { return acc; });
}

AnnotationBase::BoundingPoints AnnotationGroup::boundingPoints() const
{
    // Per group: an empty group gives (0, 0) twice, before it joins its
    // parent's box.
    const BoundingPoints start{QPointF(FLT_MAX, FLT_MAX), QPointF(-FLT_MAX, -FLT_MAX)};
    return foldMembers<BoundingPoints>(
        start, [](const AnnotationBase &a) { return a.boundingPoints(); },
        [](BoundingPoints &acc, const BoundingPoints &box) {
            acc.first = QPointF(std::min(acc.first.x(), box.first.x()),
                                std::min(acc.first.y(), box.first.y()));
            acc.second = QPointF(std::max(acc.second.x(), box.second.x()),
                                 std::max(acc.second.y(), box.second.y()));
        },
        [](const AnnotationGroup &group, const BoundingPoints &acc) {
            // Expired entries still count as children here. A memberless subgroup brings the
            // origin into its parent's box: (5, 5) to (9, 9) becomes (0, 0) to (9, 9). The start
            // corners of a subgroup whose members have all expired leave the parent's box as it
            // is.
            return group.m_children.empty() ? BoundingPoints{QPointF(0, 0), QPointF(0, 0)} : acc;
        });
}

double AnnotationGroup::area() const
{
    return sumOverAnnotations<double>([](const AnnotationBase &a) { return a.area(); });
}

double AnnotationGroup::length() const
{
    return sumOverAnnotations<double>([](const AnnotationBase &a) { return a.length(); });
}

int AnnotationGroup::pointCount() const
{
    return sumOverAnnotations<int>([](const AnnotationBase &a) { return a.pointCount(); });
}

QJsonObject AnnotationGroup::toJson(double, double) const
{
    QJsonObject entry;
    entry.insert(QStringLiteral("Color"), colorText());
    entry.insert(QStringLiteral("Name"), m_name);
    entry.insert(QStringLiteral("PartOfGroup"), parentGroupName());
    return entry;
}

std::vector<std::weak_ptr<AnnotationBase>> AnnotationGroup::children() const
{
    return m_children;
}

void AnnotationGroup::appendChild(const std::shared_ptr<AnnotationBase> &child)
{
    m_children.push_back(child);
}

void AnnotationGroup::removeChild(const AnnotationBase *child)
{
    // An expired entry locks to null, so it does not match the member looked for and stays in the
    // list.
    const auto it = std::find_if(m_children.begin(), m_children.end(),
                                 [child](const std::weak_ptr<AnnotationBase> &w) { return w.lock().get() == child; });
    if (it != m_children.end())
        m_children.erase(it);
}
