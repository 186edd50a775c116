#include "baseshape.h"

#include "ioverlayermanager.h"
#include "measurelabel.h"

#include <QJsonObject>
#include <QRect>
#include <QUuid>

namespace ORVIK {
namespace MEASURE {

BaseShape::BaseShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : QObject(manager)
    , m_manager(manager)
    , m_name(QStringLiteral("None"))
    , m_center(point)
    , m_shapeId(QUuid::createUuid().toString())
    , m_showHandles(showHandles)
{
}

BaseShape::~BaseShape()
{
    delete m_label.data();
}

// TODO: draws nothing until the overlay shapes' painting is built.
void BaseShape::Paint(QPainter *, bool, bool) {}

// TODO: hits nothing until the overlay shapes' pointer handling is built.
HIT_TYPE BaseShape::HitTest(QPoint)
{
    return HIT_NONE;
}

int BaseShape::GetType() const
{
    return m_type;
}

bool BaseShape::SelectInRect(QRect *rect)
{
    if (!rect || !m_visible || m_removed)
        return false;
    SetSelected(false);
    const auto inside = [rect](const QPoint &p) {
        return p.x() >= rect->left() && p.x() <= rect->right() && p.y() >= rect->top() && p.y() <= rect->bottom();
    };
    for (const QPoint &p : qAsConst(m_anchors))
        if (!inside(p))
            return false;
    for (const QPoint &p : qAsConst(m_controlPoints))
        if (!inside(p))
            return false;
    if (!inside(m_center))
        return false;
    SetSelected(true);
    return true;
}

void BaseShape::SetSelected(bool selected)
{
    m_selected = selected;
}

// TODO: moves nothing until the overlay shapes' undo history is built.
void BaseShape::Move(int, int, bool) {}

// TODO: adjusts nothing until the overlay shapes' undo history is built.
void BaseShape::Adjust(int, int, bool) {}

void BaseShape::Reserved1() {}

void BaseShape::SetProperty(ShapeProperty property)
{
    m_property = property;
    if (m_label)
        m_label->SetProperty(property);
}

// TODO: changes nothing until the overlay shapes' removal and undo are built.
void BaseShape::SetRemoved(bool, bool) {}

void BaseShape::SetDescribe(QString describe)
{
    m_describe = describe;
}

QString BaseShape::GetDescribe() const
{
    return m_describe;
}

QMap<QString, float> BaseShape::GetValues() const
{
    return m_values;
}

// TODO: writes nothing until the overlay text writer is built.
QString BaseShape::ToString() const
{
    return QString();
}

QString BaseShape::GetMeasureRow() const
{
    return QString();
}

QString BaseShape::GetId() const
{
    return m_shapeId;
}

// TODO: reads nothing until the overlay text reader is built.
void BaseShape::FromJson(QJsonObject) {}

ShapeProperty *BaseShape::GetProperty()
{
    return &m_property;
}

bool BaseShape::IsRemoved() const
{
    return m_removed;
}

void BaseShape::OnMousePress(QPoint) {}

void BaseShape::OnMouseMove(QPoint) {}

void BaseShape::OnMouseRelease(QPoint) {}

void BaseShape::Reserved2() {}

void BaseShape::OnMouseDoubleClick(QPoint) {}

QList<QPoint> BaseShape::GetAnchors() const
{
    return m_anchors;
}

QList<QPoint> BaseShape::GetControlPoints() const
{
    return m_controlPoints;
}

void BaseShape::MoveLabel(int dx, int dy)
{
    m_labelPoint += QPoint(dx, dy);
}

} // namespace MEASURE
} // namespace ORVIK
