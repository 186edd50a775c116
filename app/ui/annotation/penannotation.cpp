/*
 * Records a freehand stroke from mouse moves and shows it as an open line or a closed outline with
 * its measurements. After the starting press each move appends a point to the tool's own list and
 * adds to the running length, and a preview item in the scene paints from that same list. The
 * annotation gets the stroke only when commitStroke() runs, on a later press or on finishing.
 * Preview, list and length are then reset together, ready for the next stroke.
 */
#include "penannotation.h"

#include "annotation.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolsupport.h"
#include "annotationtoolmanager.h"
#include "qgraphicstextitemwithbackground.h"
#include "unitscale.h"

#include <QAction>
#include <QDebug>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cfloat>

namespace {

using AnnotationToolSupport::formatValue;

} // namespace

// The stroke being drawn, painted from the tool's own point list. Its bounds
// are the scene's, so a move only repaints the new segment: nothing per move
// grows with the stroke but a test of each segment against the exposed area.
class StrokePreviewItem : public QGraphicsItem
{
public:
    // Keeps a pointer to the tool's polygon, so the item must be gone before that polygon is
    // destroyed. The flag makes Qt pass the area really exposed; without it exposedRect would be
    // the whole bounding rectangle and paint() could skip nothing.
    StrokePreviewItem(const QPolygonF *stroke, const QRectF &bounds) : m_stroke(stroke), m_bounds(bounds)
    {
        setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    }

    void setPen(const QPen &pen)
    {
        // The tool sets the pen on each move; without this test each move would repaint the whole
        // item.
        if (pen == m_pen)
            return;
        m_pen = pen;
        update();
    }
    // The last point of the stroke was appended.
    void pointAppended()
    {
        const int n = m_stroke->size();
        if (n == 0)
            return;
        const QPointF last = m_stroke->at(n - 1);
        const QPointF before = n > 1 ? m_stroke->at(n - 2) : last;
        // The pen must already be set, as its width gives the margin. With width 2 and a segment
        // from (10,10) to (4,12), normalized() yields (4,10)-(10,12) and the margin of 3 widens it
        // to (1,7)-(13,15).
        const qreal w = m_pen.widthF() + 1;
        update(QRectF(before, last).normalized().adjusted(-w, -w, w, w));
    }
    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *) override
    {
        const int n = m_stroke->size();
        if (n < 2)
            return;
        const qreal w = m_pen.widthF() + 1;
        const QRectF exposed = option ? option->exposedRect.adjusted(-w, -w, w, w) : m_bounds;
        painter->setPen(m_pen);
        const QPointF *p = m_stroke->constData();
        for (int i = 0; i + 1 < n; ++i) {
            const qreal left = std::min(p[i].x(), p[i + 1].x());
            const qreal right = std::max(p[i].x(), p[i + 1].x());
            const qreal top = std::min(p[i].y(), p[i + 1].y());
            const qreal bottom = std::max(p[i].y(), p[i + 1].y());
            // Plain comparisons keep horizontal and vertical segments, whose boxes have zero
            // height or width; QRectF::intersects() would report no overlap for them.
            if (right < exposed.left() || left > exposed.right() || bottom < exposed.top()
                || top > exposed.bottom())
                continue;
            painter->drawLine(p[i], p[i + 1]);
        }
    }

private:
    const QPolygonF *m_stroke;
    QRectF m_bounds;
    QPen m_pen;
};

PenAnnotationTool::PenAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type)
    : AnnotationTool(manager, type)
{
}

PenAnnotationTool::~PenAnnotationTool()
{
    removePreview();
}

QString PenAnnotationTool::name() const
{
    return QStringLiteral("linementannotation");
}

QAction *PenAnnotationTool::getToolAction()
{
    if (!m_toolAction)
        m_toolAction = AnnotationToolSupport::makeToolAction(QStringLiteral("PenAnnotation"), tr("Line"), name());
    return m_toolAction;
}

double PenAnnotationTool::strokeLength() const
{
    return m_strokeLength;
}

int PenAnnotationTool::strokeSize() const
{
    return m_stroke.size();
}

// Clicks add no point; the stroke grows from mouse moves alone.
void PenAnnotationTool::appendPoint(QPointF) {}

void PenAnnotationTool::removePreview()
{
    // removeAid() gets a copy of the base pointer type, so the member is cleared separately.
    // mouseMoveEvent() creates a new preview only when it is null.
    QGraphicsItem *path = m_rubberPath;
    removeAid(path);
    m_rubberPath = nullptr;
    removeLiveLabel();
}

void PenAnnotationTool::clearStroke()
{
    m_stroke.clear();
    m_strokeLength = 0;
}

void PenAnnotationTool::cancelAnnotation()
{
    AnnotationTool::cancelAnnotation();
    removePreview();
    clearStroke();
}

// Commits a stroke of at least minimum points. Below that, or without a generating annotation,
// cancelBelow decides between discarding the drawing and leaving it untouched so that it can go
// on.
void PenAnnotationTool::commitStroke(int minimum, bool cancelBelow)
{
    AnnotationManger *manager = annotationManager();
    QtAnnotation *generating = manager ? manager->generatingAnnotation() : nullptr;
    if (m_stroke.size() >= minimum && generating) {
        generating->setCoordinates(std::vector<QPointF>(m_stroke.cbegin(), m_stroke.cend()));
        manager->endGenerating(false);
    } else if (cancelBelow) {
        cancelAnnotation();
    } else {
        return;
    }
    removePreview();
    resetDrawing();
    clearStroke();
}

void PenAnnotationTool::mousePressEvent(QMouseEvent *event)
{
    AnnotationTool::mousePressEvent(event);
    qDebug() << "m_generating" << m_drawing;
    // The press that starts a stroke finds the list empty and commits nothing; a later press ends
    // the stroke once three points are recorded. With fewer, drawing goes on.
    if (m_drawing && m_stroke.size() >= 3)
        commitStroke(3, false);
}

void PenAnnotationTool::mouseDoubleClickEvent(QMouseEvent *event)
{
    finishAnnotation(event->pos());
}

void PenAnnotationTool::finishAnnotation(QPoint)
{
    removePreview();
    // An explicit finish accepts two points, the least that make a line; a shorter stroke is
    // cancelled.
    if (m_drawing)
        commitStroke(2, true);
}

void PenAnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    if (!v)
        return;
    AnnotationTool::mouseMoveEvent(event);
    if (m_drawing && v->scene()) {
        if (!m_rubberPath) {
            m_rubberPath = new StrokePreviewItem(&m_stroke, v->sceneRect());
            m_rubberPath->setZValue(double(FLT_MAX));
            v->scene()->addItem(m_rubberPath);
        }
        const QPointF p = v->mapToScene(event->pos());
        // Added before the append, while last() is still the previous point. The points (0,0),
        // (3,4) and (3,10) give 5 and then 11, without summing the stroke again.
        if (!m_stroke.isEmpty())
            m_strokeLength += QLineF(m_stroke.last(), p).length();
        m_stroke << p;
        m_rubberPath->setPen(previewPen(annotationSettings().lineColor, annotationSettings().lineWidth));
        m_rubberPath->pointAppended();
        showLiveLabel(formatValue(m_strokeLength * GetUnitScale()) + QtAnnotation::unitSuffix(), p);
        if (m_liveLabel)
            m_liveLabel->setDefaultTextColor(annotationSettings().textColor);
    }
    event->accept();
}

PenQtAnnotation::PenQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                                 float coordinateScale)
    : BrokenLineQtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

QString PenQtAnnotation::kindText() const
{
    return m_kind;
}

void PenQtAnnotation::setKindText(const QString &kind)
{
    m_kind = kind;
    update();
}

bool PenQtAnnotation::isClosed() const
{
    // Any kind other than FreeLine counts as closed, an empty text included.
    return m_kind != QLatin1String("FreeLine");
}

bool PenQtAnnotation::contains(const QPointF &point) const
{
    return chainContains(point,
                         (double(annotationSettings().selectionSensitivity) + double(m_outlineWidth))
                             / double(m_zoom > 0 ? m_zoom : 1.0f),
                         isClosed());
}

QString PenQtAnnotation::composeLabel() const
{
    if (!m_annotation)
        return QString();
    const double f = GetUnitScale();
    const QString unit = unitSuffix();
    // Lengths take the unit factor once, areas twice: with a factor of 0.5 a length of 40 becomes
    // 20 and an area of 100 becomes 25.
    if (isClosed())
        return tr("Perimeter") + ": " + formatValue(m_annotation->length() * f) + " " + unit + "\n" + tr("Area")
               + ": " + formatValue(m_annotation->area() * f * f) + " " + unit + "^2";
    return tr("Length") + ": " + formatValue(m_annotation->length() * f) + " " + unit;
}

void PenQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    if (!m_annotation)
        return;
    updateZoom(painter);
    if (m_annotation->pointCount() >= 2) {
        QPolygonF outline = itemPolygon();
        // Repeating the first point closes the outline, since drawPolyline() does not join the
        // ends itself.
        if (isClosed())
            outline << outline.first();
        painter->save();
        painter->setPen(QPen(QBrush(paintColor()), qreal(m_lineWidth) / qreal(m_zoom),
                             Qt::PenStyle(m_lineStyle), Qt::SquareCap, Qt::BevelJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPolyline(outline);
        painter->restore();
    }
    setLabelPos(isClosed() ? mapFromScene(m_annotation->boxCenter() * qreal(m_coordinateScale)) : QPointF(0, 0));
    setLabelText(composeLabel());
    QtAnnotation::paint(painter, option, widget);
}

void PenQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    // The whole stroke moves; single points are not dragged.
    QtAnnotation::hoverMoveEvent(event);
}

TV_ANNOTATION_TOOL_REGISTRATION(PenAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(PenQtAnnotation)
{
    const auto make = [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
        return new PenQtAnnotation(annotation, manager, 1.0f);
    };
    AnnotationItemFactory::instance().registerItem(20, make);
    // Both types share one item class; the extra function for 19 makes it an open stroke, while 20
    // keeps the default kind. The cast relies on make creating a PenQtAnnotation.
    AnnotationItemFactory::instance().registerItem(19, make, [](QtAnnotation *item) {
        static_cast<PenQtAnnotation *>(item)->setKindText(QStringLiteral("FreeLine"));
    });
}
