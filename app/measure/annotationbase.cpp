/*
 * Implements the state that annotations and groups share: name, colour, modified flag, variant and
 * the weak link to a parent group. Boxes and JSON come from the derived class, and the box helpers
 * and toString build on them. Membership is held twice, as the member's parent link and as an
 * entry in the group's child list, and setParentGroup changes both together so that they agree.
 */
#include "annotationbase.h"

#include "annotationgroup.h"
#include "annotationsettings.h"

#include <QDebug>
#include <QJsonDocument>

#include <unordered_set>

AnnotationBase::AnnotationBase() = default;

AnnotationBase::~AnnotationBase() = default;

// Corners (2, 4) and (10, 8) have the centre (6, 6), so the result is (-4, -2) and (4, 2).
AnnotationBase::BoundingPoints AnnotationBase::localBoundingPoints() const
{
    const BoundingPoints box = boundingPoints();
    const QPointF center = boxCenter();
    return {box.first - center, box.second - center};
}

QPointF AnnotationBase::boxCenter() const
{
    const BoundingPoints box = boundingPoints();
    return (box.first + box.second) / 2;
}

QString AnnotationBase::toString() const
{
    return QString::fromUtf8(QJsonDocument(toJson(1, 1)).toJson(QJsonDocument::Indented));
}

QString AnnotationBase::name() const
{
    return m_name;
}

void AnnotationBase::setName(const QString &name)
{
    m_name = name;
}

QColor AnnotationBase::color()
{
    // The first call without a valid colour fixes the line colour of that moment in the object, so
    // later changes of the setting no longer reach it.
    if (!m_color.isValid())
        m_color = annotationSettings().lineColor;
    return m_color;
}

QColor AnnotationBase::storedColor() const
{
    return m_color;
}

void AnnotationBase::setColor(const QColor &color)
{
    m_color = color;
}

bool AnnotationBase::isModified() const
{
    return m_modified;
}

void AnnotationBase::setModified(bool modified)
{
    m_modified = modified;
}

std::shared_ptr<AnnotationGroup> AnnotationBase::parentGroup() const
{
    return m_parentGroup.lock();
}

bool AnnotationBase::setParentGroup(const std::shared_ptr<AnnotationGroup> &group)
{
    // An expired parent locks to empty, so a request for top level then counts as no change.
    const std::shared_ptr<AnnotationGroup> current = m_parentGroup.lock();
    if (current == group)
        return true;

    // Climb from the new group; meeting this object means it would become its
    // own ancestor. The visited set bounds the climb whatever the data.
    std::unordered_set<const AnnotationBase *> visited;
    for (std::shared_ptr<AnnotationGroup> g = group; g; g = g->parentGroup()) {
        if (g.get() == this) {
            qWarning().noquote() << QStringLiteral("group \"%1\" refused as the parent of \"%2\": it is that object "
                                                   "or lies inside it")
                                        .arg(group->name(), m_name);
            return false;
        }
        if (!visited.insert(g.get()).second)
            break;
    }

    // Taken before anything changes: shared_from_this throws when no shared pointer owns this
    // object, and the old membership is then still intact.
    std::shared_ptr<AnnotationBase> self;
    if (group)
        self = shared_from_this();
    m_parentGroup.reset();
    if (current) {
        current->removeChild(this);
        current->setModified(true);
    }
    m_parentGroup = group;
    if (group) {
        group->appendChild(self);
        group->setModified(true);
    }
    return true;
}

QVariant AnnotationBase::variant() const
{
    return m_variant;
}

void AnnotationBase::setVariant(const QVariant &variant)
{
    m_variant = variant;
}

QString AnnotationBase::colorText() const
{
    return m_color.isValid() ? m_color.name(QColor::HexRgb) : QStringLiteral("#000000");
}

QString AnnotationBase::parentGroupName() const
{
    const std::shared_ptr<AnnotationGroup> parent = m_parentGroup.lock();
    return parent ? parent->name() : QStringLiteral("None");
}
