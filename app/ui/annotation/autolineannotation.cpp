/*
 * Moves a finished two-point line onto edges found in the viewer's frame and paints the result as
 * a line with its label in the middle. When a line is completed, its coordinates go through
 * AlgoCall, which hands them to the algorithm library with a copy of the frame, and the item is
 * rewritten only if the answer differs from what was drawn. A missing library, frame or usable
 * answer leaves the drawn points in place. The registrations at the end make the tool available
 * and tie the item class to type 4.
 */
#include "autolineannotation.h"

#include "algorithmlibrary.h"
#include "annotation.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationtoolmanager.h"
#include "kxdata.h"
#include "orvikalgorithm.h"

#include <QDebug>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Truncated toward zero; values outside the int range cannot lie in a frame
// and are held at its bounds.
int32_t toPixel(double v)
{
    // Clamping lets NaN through and casting it to an integer is undefined, so it becomes -1, a
    // pixel outside every frame.
    if (!std::isfinite(v))
        return -1;
    // Clamping before the cast keeps the cast defined: 12.9 gives 12, -0.5 gives 0 and 3e9 gives
    // 2147483647.
    return int32_t(std::trunc(std::clamp(v, -2147483648.0, 2147483647.0)));
}

bool inside(const OrvikPoint &p, int width, int height)
{
    return p.x >= 0 && p.y >= 0 && p.x < width && p.y < height;
}

} // namespace

AutoLineAnnotationTool::AutoLineAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type)
    : LineAnnotationTool(manager, type), m_algorithm(ORVIK::GENERAL::AlgorithmLibrary::create())
{
}

AutoLineAnnotationTool::~AutoLineAnnotationTool() = default;

bool AutoLineAnnotationTool::hasAlgorithm() const
{
    return m_algorithm != nullptr;
}

void AutoLineAnnotationTool::mousePressEvent(QMouseEvent *event)
{
    // Runs before the handler so that the handler works with the constrained event. The call names
    // AnnotationTool, so any press handling in LineAnnotationTool is bypassed.
    constrainToAxis(event);
    AnnotationTool::mousePressEvent(event);
}

void AutoLineAnnotationTool::completeLine(QtAnnotation *item)
{
    const std::vector<QPointF> coordinates = item->getAnnotation()->getCoordinates();
    const QList<QPointF> drawn(coordinates.begin(), coordinates.end());
    const QList<QPointF> snapped = AlgoCall(drawn);
    // An unchanged result is not written back, so a failed snap never touches the item's
    // coordinates.
    if (!snapped.isEmpty() && snapped != drawn)
        item->setCoordinates(std::vector<QPointF>(snapped.begin(), snapped.end()));
}

QList<QPointF> AutoLineAnnotationTool::AlgoCall(const QList<QPointF> &points)
{
    QList<QPointF> result = points;
    AnnotationManger *manager = annotationManager();
    if (!m_algorithm || !manager || points.size() < 2)
        return result;
    // The copy is owned here and freed on each return path. The pixel pointer below can point into
    // it, so it has to live until the library call is done.
    std::unique_ptr<ORVIK::GENERAL::KxData> frame(manager->copyFrame());
    if (!frame || frame->m_width <= 0 || frame->m_height <= 0)
        return result;
    // The display buffer is RGB24 for every type that has one; others are
    // converted first.
    unsigned char *pixels = frame->GetDisplayData();
    // Declared outside the block for the same reason: a converted buffer must outlive the block
    // that fills it.
    std::unique_ptr<ORVIK::GENERAL::KxData> converted;
    if (!pixels) {
        converted.reset(frame->ToRGB24());
        pixels = converted ? converted->GetDisplayData() : nullptr;
    }

    OrvikSignal record;
    record.inputs = {pixels};
    record.height = frame->m_height;
    record.width = frame->m_width;
    record.inChannels = 3;
    record.inCount = 1;
    record.flag = 1;
    for (int i = 0; i < 2; ++i) {
        OrvikPoint p;
        p.x = toPixel(points[i].x());
        p.y = toPixel(points[i].y());
        record.inputPoints.push_back(p);
    }
    // Both ends must lie in the frame or neither is used, so the line never mixes a snapped end
    // with a drawn one. In a 640 by 480 frame an end at x 640 already rejects the answer.
    const int answer = m_algorithm->OrvikAlogrithmLiteProcess(&record, ORVIK_ALG_EDGE_LINE);
    if (answer == 1 && record.outputPoints.size() >= 2
        && inside(record.outputPoints[0], frame->m_width, frame->m_height)
        && inside(record.outputPoints[1], frame->m_width, frame->m_height)) {
        for (int i = 0; i < 2; ++i)
            result[i] = QPointF(record.outputPoints[size_t(i)].x, record.outputPoints[size_t(i)].y);
    } else {
        qWarning("call OrvikAlogrithmLiteProcess failed");
    }
    return result;
}

AutoLineQtAnnotation::AutoLineQtAnnotation(std::shared_ptr<Annotation> annotation,
                                           AnnotationManger *manager, float coordinateScale)
    : LineQtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

void AutoLineQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                                 QWidget *widget)
{
    if (!m_annotation)
        return;
    painter->save();
    if (paintLine(painter)) {
        const qreal s = qreal(m_coordinateScale);
        // Annotation points times the scale are scene positions; at scale 1, ends at (10, 20) and
        // (30, 40) put the label at scene point (20, 30), expressed in item coordinates.
        setLabelPos((mapFromScene(m_annotation->point(0) * s) + mapFromScene(m_annotation->point(1) * s)) / 2);
        setLabelText(composeLabel());
    }
    painter->restore();
    QtAnnotation::paint(painter, option, widget);
}

TV_ANNOTATION_TOOL_REGISTRATION(AutoLineAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(AutoLineQtAnnotation)
{
    AnnotationItemFactory::instance().registerItem(
        4, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new AutoLineQtAnnotation(annotation, manager, 1.0f);
        });
}
