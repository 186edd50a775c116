/*
 * Draws a line whose ends are handed to an edge trace when the mouse is released during drawing; a
 * trace of two or more points replaces them. The completion flag set there changes how the segment
 * is painted and travels with the overlay text. Drawing, placing and label work come from the base
 * classes.
 */
#include "autolineshape.h"

#include "algorithmlibrary.h"
#include "orvikalgorithm.h"
#include "ioverlayermanager.h"
#include "measurelabel.h"
#include "overlaytext.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QPainter>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

namespace {

// One algorithm object for every auto line of the process, made on first
// use; the library is never unloaded.
COrvikAlgorithmDllLite *sharedAlgorithm()
{
    // Created once, and the first result is kept even when it is null, so later lines do not
    // retry.
    static const std::unique_ptr<COrvikAlgorithmDllLite> object = GENERAL::AlgorithmLibrary::create();
    return object.get();
}

} // namespace

AutoLineShape::AutoLineShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : AutoLineShape(point, manager, showHandles, QGuiApplication::queryKeyboardModifiers())
{
}

AutoLineShape::AutoLineShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles,
                             Qt::KeyboardModifiers modifiers)
    : LineShape(point, manager, showHandles, modifiers)
    , m_algorithm(sharedAlgorithm())
{
    // Set after the LineShape constructor has run, so this type replaces the one set there.
    m_type = SHAPE_AUTO_LINE;
}

void AutoLineShape::OnMousePress(QPoint point)
{
    if (!m_creating)
        return;
    SetSecondEnd(point);
    m_creating = false;
}

QList<QPoint> AutoLineShape::TraceEdge(QPoint, QPoint) const
{
    return {};
}

void AutoLineShape::OnMouseRelease(QPoint point)
{
    if (m_creating) {
        SetSecondEnd(point);
        if (m_anchors.size() >= 2) {
            const QList<QPoint> traced = TraceEdge(m_anchors.at(0), m_anchors.at(1));
            // A shorter trace leaves the dragged ends alone; points past the second are ignored.
            if (traced.size() >= 2) {
                m_anchors[0] = traced.at(0);
                m_anchors[1] = traced.at(1);
            }
            // Runs after the possible replacement, so it works from the final ends.
            PlaceReferenceAndLabel();
        }
        m_creating = false;
        m_lineComplete = true;
    }
    if (m_labelHit)
        ClampLabel();
}

void AutoLineShape::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || m_removed || !m_visible)
        return;
    // The segment goes first so that handles and label lie on top.
    PaintSegment(painter, onView, !m_lineComplete);
    BaseShape::Paint(painter, onView, drawHandles);
}

// Ignores record too, so no history entry arises here.
void AutoLineShape::Move(int, int, bool) {}

QString AutoLineShape::ToString() const
{
    return ShapeObject(QStringLiteral("\"%1\":%2,")
                           .arg(QLatin1String(OverlayKey::kLineComplete),
                                m_lineComplete ? QStringLiteral("true") : QStringLiteral("false")));
}

void AutoLineShape::FromJson(QJsonObject object)
{
    // A missing member reads as false, which loads the line as incomplete.
    m_lineComplete = object.value(QLatin1String(OverlayKey::kLineComplete)).toBool();
    BaseShape::FromJson(object);
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
