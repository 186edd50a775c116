#include "annotationgroup.h"

#include <algorithm>
#include <cfloat>
#include <unordered_set>

AnnotationGroup::AnnotationGroup() = default;

AnnotationGroup::~AnnotationGroup() = default;

template <typename Sum>
Sum AnnotationGroup::sumOverAnnotations(Sum (*value)(const AnnotationBase &)) const
{
    // Post-order walk with a stack: each subgroup's sum is complete before it
    // is added to its parent's, in member order, as a recursive sum would be.
    // Each group counts once.
    struct Frame
    {
        const AnnotationGroup *group;
        std::size_t next;
        Sum sum;
    };
    std::vector<Frame> stack{Frame{this, 0, Sum(0)}};
    std::unordered_set<const AnnotationGroup *> seen{this};
    Sum result = 0;
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.next < top.group->m_children.size()) {
            const std::shared_ptr<AnnotationBase> child = top.group->m_children[top.next++].lock();
            if (!child)
                continue;
            if (const auto *sub = dynamic_cast<const AnnotationGroup *>(child.get())) {
                if (seen.insert(sub).second)
                    stack.push_back(Frame{sub, 0, Sum(0)});
            } else {
                top.sum += value(*child);
            }
            continue;
        }
        const Sum done = top.sum;
        stack.pop_back();
        if (stack.empty())
            result = done;
        else
            stack.back().sum += done;
    }
    return result;
}

AnnotationBase::BoundingPoints AnnotationGroup::boundingPoints() const
{
    // Post-order walk: a subgroup's box is complete before it joins its
    // parent's, as the per-group rule (empty group -> (0, 0)) needs.
    struct Frame
    {
        const AnnotationGroup *group;
        std::size_t next;
        QPointF lo;
        QPointF hi;
    };
    const auto start = [](const AnnotationGroup *g) {
        return Frame{g, 0, QPointF(FLT_MAX, FLT_MAX), QPointF(-FLT_MAX, -FLT_MAX)};
    };
    const auto fold = [](Frame &f, const BoundingPoints &box) {
        f.lo = QPointF(std::min(f.lo.x(), box.first.x()), std::min(f.lo.y(), box.first.y()));
        f.hi = QPointF(std::max(f.hi.x(), box.second.x()), std::max(f.hi.y(), box.second.y()));
    };

    std::vector<Frame> stack{start(this)};
    std::unordered_set<const AnnotationGroup *> seen{this};
    BoundingPoints result;
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.next < top.group->m_children.size()) {
            const std::shared_ptr<AnnotationBase> child = top.group->m_children[top.next++].lock();
            if (!child)
                continue;
            if (const auto *sub = dynamic_cast<const AnnotationGroup *>(child.get())) {
                if (seen.insert(sub).second)
                    stack.push_back(start(sub));
            } else {
                fold(top, child->boundingPoints());
            }
            continue;
        }
        const BoundingPoints box = top.group->m_children.empty() ? BoundingPoints{QPointF(0, 0), QPointF(0, 0)}
                                                                 : BoundingPoints{top.lo, top.hi};
        stack.pop_back();
        if (stack.empty())
            result = box;
        else
            fold(stack.back(), box);
    }
    return result;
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
    const auto it = std::find_if(m_children.begin(), m_children.end(),
                                 [child](const std::weak_ptr<AnnotationBase> &w) { return w.lock().get() == child; });
    if (it != m_children.end())
        m_children.erase(it);
}
