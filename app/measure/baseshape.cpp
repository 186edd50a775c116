/*
 * Holds the state that the measurement shapes share and the default behaviour built on it:
 * painting handles and label, hit testing, selection, moving, history entries and the overlay
 * text. HitTest stores what lies under the pointer in the hit members; the cursor, dragging, label
 * clamping and history code then read them, so a hit test has to come before a drag. While
 * m_creating is set the label is not painted. Measured values reach the shape through its label,
 * which converts them, and ShapeObject writes them out from there.
 */
#include "baseshape.h"

#include "ioverlayermanager.h"
#include "measurelabel.h"

#include "measuresettingssource.h"
#include "overlaytext.h"
#include "polyline.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QRect>
#include <QUuid>

#include <climits>
#include <cmath>

namespace ORVIK {
namespace MEASURE {

// The shape starts in creation, selected and without a label or type; the derived class supplies
// both.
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
    // The pointer is null if the manager has already destroyed the label, and deleting null does
    // nothing, so either order of destruction works.
    delete m_label.data();
}

namespace {

// Squared distances in double: coordinates from a file may lie near the int
// limits, where even 64-bit squares overflow. Exact for distances that can
// be within any tolerance.
bool within(const QPoint &a, const QPoint &b, int tolerance)
{
    const double dx = double(a.x()) - b.x();
    const double dy = double(a.y()) - b.y();
    // The limit itself counts as a hit: with tolerance 5, an offset of (3, 4) gives 9 + 16 = 25,
    // which is not above 25.
    return dx * dx + dy * dy <= double(tolerance) * tolerance;
}

} // namespace

void BaseShape::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || m_removed || !m_visible)
        return;
    if (m_selected && drawHandles) {
        painter->save();
        painter->setPen(QPen(QColor(0, 0, 0)));
        painter->setBrush(QColor(100, 100, 100, 120));
        painter->drawEllipse(Drawable(m_manager->ImageToView(m_center, onView)), 3, 3);
        painter->setBrush(QColor(255, 255, 255, 120));
        const auto square = [&](const QPoint &p) {
            const QPoint v = Drawable(m_manager->ImageToView(p, onView));
            // The square is centred on the point: for a view point at x = 100 its outline runs
            // from 97 to 103.
            painter->drawRect(QRect(v.x() - 3, v.y() - 3, 6, 6));
        };
        // m_showHandles governs the anchors alone; control points and the reference point are
        // drawn for a selected shape regardless of it.
        if (m_showHandles)
            for (const QPoint &p : qAsConst(m_anchors))
                square(p);
        for (const QPoint &p : qAsConst(m_controlPoints))
            square(p);
        painter->restore();
    }
    // Until the drawing is finished the label point has no final place, so the label waits.
    if (!m_creating)
        PaintLabel(painter, onView);
}

void BaseShape::PaintLabel(QPainter *painter, bool onView)
{
    if (!m_label || !MeasureSettingsSource::current().showMeasureLabel())
        return;
    // The connector shows which shape a label belongs to. A wide translucent grey stroke lies
    // under a thin white dotted one, so the line stands out on light and dark images alike.
    if (m_bodyHit || m_labelHit) {
        const QPoint from = m_manager->ImageToView(m_center, onView);
        const QPoint to = m_manager->ImageToView(m_labelPoint, onView);
        painter->save();
        painter->setPen(QPen(QColor(100, 100, 100, 100), 4));
        painter->drawLine(from, to);
        painter->setPen(QPen(QColor(255, 255, 255), 2, Qt::DotLine));
        painter->drawLine(from, to);
        painter->restore();
    }
    m_label->Paint(painter, onView, true);
}

QPoint BaseShape::Drawable(QPoint view)
{
    constexpr int kLimit = 1 << 30;
    // Leaves ample room below the int limit of about 2^31 for the few pixels that the handle boxes
    // add or subtract.
    return QPoint(qBound(-kLimit, view.x(), kLimit), qBound(-kLimit, view.y(), kLimit));
}

double BaseShape::EffectiveZoom() const
{
    const double zoom = m_manager ? m_manager->Zoom() : 1.0;
    // Callers divide by this result, so zero, NaN or infinity must not get through.
    return (std::isfinite(zoom) && zoom > 0.0) ? zoom : 1.0;
}

QFont BaseShape::ShapeFont(bool onView) const
{
    QFont font = m_property.font;
    // Dividing by the zoom makes text in a captured image match its size relative to the view.
    // Size 12 at zoom 0.25 gives 12 / 0.25 + 1 = 49. The added 1 keeps a positive size from being
    // truncated to 0 at high zoom.
    const int size = onView ? m_property.fontSize : int(m_property.fontSize / EffectiveZoom() + 1.0);
    if (size > 0)
        font.setPointSize(size);
    return font;
}

void BaseShape::ApplyLinePen(QPainter *painter, bool onView) const
{
    // The same scaling as for the font: width 2 at zoom 0.5 becomes 5 image pixels. Without the
    // added 1, a thin line at high zoom would truncate to width 0, which Qt draws as a cosmetic
    // one-pixel pen.
    const int width = onView ? m_property.lineSize : int(m_property.lineSize / EffectiveZoom() + 1.0);
    QPen pen(QColor::fromRgba(m_property.lineColor));
    pen.setWidth(width);
    pen.setStyle(Qt::PenStyle(m_property.lineStyle));
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
}

int BaseShape::LineCursor() const
{
    // Handles are tested before the body, in line with the order of HitTest, as they usually lie
    // on or inside it.
    if (m_hitAnchor >= 0 || m_hitControlPoint >= 0 || m_centerHit)
        return Qt::SizeAllCursor;
    if (m_bodyHit)
        return Qt::PointingHandCursor;
    if (m_labelHit)
        return Qt::SizeAllCursor;
    return -1;
}

void BaseShape::AdjustVertex(int dx, int dy)
{
    // The index may outlive the point it names, since undo can trim the list, so it is checked
    // against the current size.
    if (m_hitAnchor >= 0 && m_hitAnchor < m_anchors.size()) {
        m_anchors[m_hitAnchor] += QPoint(dx, dy);
        m_center = Polyline::boxCentre(m_anchors);
    }
    if (m_labelHit)
        m_labelPoint += QPoint(dx, dy);
}

void BaseShape::FinishAtBoxCentre()
{
    int halfWidth = 0;
    // boxCentre also reports half the width of the box. With a centre of (50, 20) and a half width
    // of 30, the label point becomes (80, 20), on the right edge.
    m_center = Polyline::boxCentre(m_anchors, &halfWidth);
    m_labelPoint = QPoint(m_center.x() + halfWidth, m_center.y());
    m_creating = false;
}

void BaseShape::CreateLabelAtReference()
{
    // Meant to run once per shape: a second call would replace the pointer without deleting the
    // earlier label. The current style is copied at once; later changes arrive through
    // SetProperty.
    m_label = new SHAPE::MeasureLabel(m_center, m_manager, true);
    m_label->SetProperty(m_property);
}

// Acts only during a label drag. It compares the label's own position, as last set by RefreshLabel
// or a paint, and corrects m_labelPoint; the label itself follows when its position is next set.
void BaseShape::ClampLabel()
{
    if (!m_label || !m_labelHit)
        return;
    const QPoint position = m_label->GetLabelPosition();
    const QRect box = m_label->Box();
    // The box size is in view pixels, so position and image size are converted to view lengths
    // before they are compared.
    const int xv = m_manager->ImageToViewLength(position.x(), true);
    const int yv = m_manager->ImageToViewLength(position.y(), true);
    const QSize image = m_manager->ImageSize();
    const int width = m_manager->ImageToViewLength(image.width(), true);
    const int height = m_manager->ImageToViewLength(image.height(), true);
    if (xv <= 0)
        m_labelPoint.setX(0);
    if (yv <= 0)
        m_labelPoint.setY(0);
    const auto saturated = [](qint64 v) { return int(qBound<qint64>(INT_MIN, v, INT_MAX)); };
    // The sum is taken in 64 bits because a far-off position plus the box width could overflow
    // int. Example: image width 800, box width 100 and label at 750 give 850 > 800, so the label
    // goes to view x 710, converted back to image pixels. This test comes after the left-edge one
    // and wins when both apply.
    if (qint64(xv) + box.width() > width)
        m_labelPoint.setX(m_manager->ViewToImageLength(saturated(qint64(width) - box.width() + 10)));
    if (qint64(yv) + box.height() > height)
        m_labelPoint.setY(m_manager->ViewToImageLength(saturated(qint64(height) - box.height())));
}

void BaseShape::RefreshLength(float pixels)
{
    RefreshLabel({{tr("Length"), SHAPE::MeasureLabel::Length, pixels}});
}

void BaseShape::RefreshLabel(const QList<LabelEntry> &entries)
{
    if (!m_label)
        return;
    // Starting from an empty label keeps repeated refreshes from piling up entries.
    m_label->ClearValues();
    for (const LabelEntry &entry : entries)
        m_label->AddValue(entry.name, entry.kind, entry.value);
    m_label->SetLabelPosition(m_labelPoint);
    // Taken after the entries are added, so the shape's values carry the label's conversion rather
    // than raw pixels.
    m_values = m_label->GetConvertedValues();
}

HIT_TYPE BaseShape::HitTest(QPoint point)
{
    // Leaves before the reset below, so a hidden or removed shape keeps its earlier hit state.
    if (!m_visible || m_removed)
        return HIT_NONE;
    // Five view pixels expressed in image pixels, so that the grab distance feels the same at
    // different zooms.
    const int tolerance = m_manager->ViewToImageLength(5);
    m_hitAnchor = -1;
    m_hitControlPoint = -1;
    m_centerHit = m_bodyHit = m_labelHit = false;
    // The first match wins and sets a single hit member. The label comes first because it may
    // cover the shape, and the body last because it would otherwise hide the handles within it.
    if (m_label && m_label->InRange(point)) {
        m_labelHit = true;
        qDebug() << "hit the label point";
        return HIT_LABEL;
    }
    // Handles can be grabbed only on a selected shape; an unselected one answers to its label or
    // body.
    if (m_selected) {
        for (int i = 0; i < m_anchors.size(); ++i)
            if (within(m_anchors.at(i), point, tolerance)) {
                m_hitAnchor = i;
                return HIT_ANCHOR;
            }
        for (int i = 0; i < m_controlPoints.size(); ++i)
            if (within(m_controlPoints.at(i), point, tolerance)) {
                m_hitControlPoint = i;
                return HIT_CONTROL;
            }
        if (within(m_center, point, tolerance)) {
            m_centerHit = true;
            return HIT_CENTER;
        }
    }
    if (InRange(point)) {
        m_bodyHit = true;
        return HIT_BODY;
    }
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
    // Deselecting first lets each early return below leave the shape unselected. The change goes
    // through the virtual SetSelected, so overrides see it.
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

// Shifts every stored point by the same offset, in image pixels, so the shape keeps its form. With
// record false nothing is written to the history.
void BaseShape::Move(int dx, int dy, bool record)
{
    qDebug() << "move shape, reference" << m_center << "label" << m_labelPoint;
    const QPoint offset(dx, dy);
    m_center += offset;
    for (QPoint &p : m_anchors)
        p += offset;
    for (QPoint &p : m_controlPoints)
        p += offset;
    m_labelPoint += offset;
    if (record)
        m_manager->RecordHistory(this, 4, 0, 0, dx, dy, true);
}

// Moves nothing itself: derived classes change their points and then call this to log the drag.
// The second number passed names the part (1 reference point, 2 anchor, 3 control point, 4 label),
// and the next is the index within its list.
void BaseShape::Adjust(int dx, int dy, bool record)
{
    if (!record)
        return;
    if (m_labelHit)
        m_manager->RecordHistory(this, 5, 4, 0, dx, dy, true);
    if (m_centerHit)
        m_manager->RecordHistory(this, 5, 1, 0, dx, dy, true);
    if (m_hitAnchor >= 0)
        m_manager->RecordHistory(this, 5, 2, m_hitAnchor, dx, dy, true);
    if (m_hitControlPoint >= 0)
        m_manager->RecordHistory(this, 5, 3, m_hitControlPoint, dx, dy, true);
}

void BaseShape::Reserved1() {}

void BaseShape::SetProperty(ShapeProperty property)
{
    m_property = property;
    if (m_label)
        m_label->SetProperty(property);
}

void BaseShape::SetRemoved(bool removed, bool record)
{
    m_removed = removed;
    // The label follows without recording, so one removal gives one history entry. Bringing a
    // shape back is not recorded here.
    if (m_label)
        m_label->SetRemoved(removed, false);
    if (removed && record)
        m_manager->RecordHistory(this, 6, 0, 0, 0, 0, true);
}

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

QString BaseShape::ToString() const
{
    return ShapeObject(QString());
}

// Builds the text by hand, which fixes the order of the members; a QJsonObject would sort them by
// key. ToString overrides use afterType to insert their own members.
QString BaseShape::ShapeObject(const QString &afterType) const
{
    using namespace OverlayKey;
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    const auto pairs = [](const QList<QPoint> &points) {
        QStringList items;
        for (const QPoint &p : points)
            items << QString::asprintf("%d,%d", p.x(), p.y());
        return items.join(QLatin1Char(','));
    };
    // The six value names go back to English; other names stay as they are.
    const QStringList english = {QStringLiteral("Area"),   QStringLiteral("Radius"), QStringLiteral("Height"),
                                 QStringLiteral("Width"),  QStringLiteral("Length"), QStringLiteral("Distance")};
    const QStringList translated = {tr("Area"), tr("Radius"), tr("Height"), tr("Width"), tr("Length"), tr("Distance")};
    QStringList values;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        // Both lists must keep the same order, since the index found in one picks the name from
        // the other. A name missing from the translated list gives -1 and is written unchanged.
        const int known = translated.indexOf(it.key());
        const QString name = known >= 0 ? english.at(known) : it.key();
        // Non-finite values would not be JSON.
        const double value = std::isfinite(it.value()) ? double(it.value()) : 0.0;
        values << QStringLiteral("%1:%2").arg(overlayString(name), QString::number(value, 'g', 6));
    }

    QString text = QStringLiteral("{");
    text += QString::asprintf("\"%s\":%d,", kType, m_type);
    text += afterType;
    // Both arguments go in through one arg call, which substitutes them in a single pass. Chained
    // calls would treat a %1 or %2 typed into the description as a placeholder.
    text += QStringLiteral("\"%1\":%2,").arg(QLatin1String(kDescribe), overlayString(m_describe));
    text += QStringLiteral("\"%1\":%2,").arg(QLatin1String(kSelect), flag(m_selected));
    text += QStringLiteral("\"%1\":%2,").arg(QLatin1String(kRemoved), flag(m_removed));
    text += QStringLiteral("\"%1\":%2,").arg(QLatin1String(kShapeId), overlayString(m_shapeId));
    text += QStringLiteral("\"%1\":%2,").arg(QLatin1String(kVisible), flag(m_visible));
    text += QStringLiteral("\"%1\":{%2},").arg(QLatin1String(kValues), values.join(QLatin1Char(',')));
    text += m_property.toOverlayMembers() + QLatin1Char(',');
    text += QString::asprintf("\"%s\":[%d,%d],", kCenter, m_center.x(), m_center.y());
    text += QStringLiteral("\"%1\":[%2],").arg(QLatin1String(kAnchors), pairs(m_anchors));
    text += QStringLiteral("\"%1\":[%2],").arg(QLatin1String(kControlPoints), pairs(m_controlPoints));
    text += QString::asprintf("\"%s\":[%d,%d]", kLabelPoint, m_labelPoint.x(), m_labelPoint.y());
    text += QLatin1Char('}');
    qDebug().noquote() << "baseshape:" << text;
    return text;
}

QString BaseShape::GetMeasureRow() const
{
    return QString();
}

QString BaseShape::GetId() const
{
    return m_shapeId;
}

// Restores the stored state but not the type or the measured values; the type comes from the class
// that was constructed. Missing flags read as false and missing coordinates as 0.
void BaseShape::FromJson(QJsonObject object)
{
    using namespace OverlayKey;
    const auto value = [&object](const char *key) { return object.value(QLatin1String(key)); };
    const auto point = [](const QJsonArray &items, int i) {
        // An odd list is completed with 0: [10, 20, 30] gives the points (10, 20) and (30, 0).
        return QPoint(items.at(i).toInt(), i + 1 < items.size() ? items.at(i + 1).toInt() : 0);
    };
    const auto points = [&point](const QJsonArray &items) {
        QList<QPoint> out;
        for (int i = 0; i < items.size(); i += 2)
            out << point(items, i);
        return out;
    };
    // A loaded shape is already finished, so mouse moves must not reshape it and its label may be
    // painted.
    m_creating = false;
    m_shapeId = value(kShapeId).toString();
    m_describe = readOverlayDescription(object);
    m_selected = value(kSelect).toBool();
    m_removed = value(kRemoved).toBool();
    m_visible = value(kVisible).toBool();
    const QJsonArray center = value(kCenter).toArray();
    m_center = QPoint(center.at(0).toInt(), center.at(1).toInt());
    m_anchors = points(value(kAnchors).toArray());
    m_controlPoints = points(value(kControlPoints).toArray());
    const QJsonArray label = value(kLabelPoint).toArray();
    m_labelPoint = QPoint(label.at(0).toInt(), label.at(1).toInt());
    m_property.readOverlayMembers(object);
    // The style was read straight into m_property, bypassing SetProperty, so the label needs its
    // copy here.
    if (m_label)
        m_label->SetProperty(m_property);
}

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
    // Changes the stored point without a history entry; the label object is placed when its
    // position is next set.
    m_labelPoint += QPoint(dx, dy);
}

} // namespace MEASURE
} // namespace ORVIK
