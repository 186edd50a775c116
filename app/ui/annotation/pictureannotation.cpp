/*
 * Turns two clicks into a rectangle that holds an image, and paints that rectangle together with
 * its picture. The tool half follows the cursor with a preview rectangle from the first corner,
 * and the second corner opens the file dialog before the generation is ended. The item half keeps
 * the decoded image in memory and derives its rectangle from the annotation's two points at each
 * paint. Both halves meet in choosePicture, which hands the loaded image to the item, for a new
 * picture as well as for a double-clicked one.
 */
#include "pictureannotation.h"

#include "annotation.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolsupport.h"
#include "annotationtoolmanager.h"
#include "component/dialogseam.h"
#include "settingsmanager.h"

#include <QAction>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <cfloat>
#include <new>

namespace {

// The product is 67,108,864 pixels; an 8192 x 8192 image is exactly at the limit and still
// accepted.
constexpr qint64 kMaxPicturePixels = 64LL * 1024 * 1024;

} // namespace

PictureAnnotationTool::PictureAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type)
    : AnnotationTool(manager, type)
{
}

PictureAnnotationTool::~PictureAnnotationTool()
{
    // The preview rectangle is owned by the scene once added, so it would stay visible there if
    // the tool went away without removing it.
    removePreview();
}

QString PictureAnnotationTool::name() const
{
    return QStringLiteral("rectanglementannotation");
}

QAction *PictureAnnotationTool::getToolAction()
{
    if (!m_toolAction)
        m_toolAction = AnnotationToolSupport::makeToolAction(QStringLiteral("BrokenLineAnnotation"), tr("BrokenLine"), name());
    return m_toolAction;
}

QImage PictureAnnotationTool::readPicture(const QString &path)
{
    // The size is asked for before the pixels are decoded, so an oversized file is turned down
    // without allocating its buffer. A format that cannot report its size gives an invalid QSize
    // and ends in a null image too.
    QImageReader reader(path);
    const QSize size = reader.size();
    // One factor is widened before multiplying: 65536 x 65536 would overflow int, but is compared
    // correctly as qint64.
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPicturePixels)
        return QImage();
    try {
        return reader.read();
    } catch (const std::bad_alloc &) {
        return QImage();
    }
}

void PictureAnnotationTool::choosePicture(PictureQtAnnotation *item)
{
    const QString file = ORVIK::UI::DialogSeam::getOpenFileName(
        view(), tr("Open Image File"), ORVIK::GLOBAL::SettingsManager::instance()->dialogFolder(),
        tr("Images (*.png *.bmp *.jpg *.tiff *.tif *.ico)"));
    // A cancelled dialog gives an empty name and leaves the present image alone. A chosen file
    // that cannot be read does replace it, with a null image, and the item falls back to the
    // darkened rectangle.
    if (!file.isEmpty() && item)
        item->setImage(readPicture(file));
}

void PictureAnnotationTool::removePreview()
{
    QGraphicsItem *rect = m_previewRect;
    removeAid(rect);
    // With the pointer cleared, the next move while drawing builds a new rectangle instead of
    // using the removed one.
    m_previewRect = nullptr;
}

void PictureAnnotationTool::cancelAnnotation()
{
    AnnotationTool::cancelAnnotation();
    removePreview();
}

void PictureAnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    if (!v)
        return;
    AnnotationTool::mouseMoveEvent(event);
    if (m_drawing && v->scene()) {
        if (!m_previewRect) {
            m_previewRect = new QGraphicsRectItem;
            m_previewRect->setZValue(double(FLT_MAX));
            v->scene()->addItem(m_previewRect);
        }
        m_previewRect->setPen(previewPen(annotationSettings().lineColor, annotationSettings().lineWidth));
        // Normalizing allows dragging in any direction: a first corner at (50, 50) and the cursor
        // at (20, 80) give a 30 x 30 rectangle at (20, 50).
        m_previewRect->setRect(QRectF(m_lastPoint, v->mapToScene(event->pos())).normalized());
    }
    event->accept();
}

void PictureAnnotationTool::appendPoint(QPointF scenePos)
{
    AnnotationManger *manager = annotationManager();
    if (!manager || !m_drawing || scenePos == m_lastPoint)
        return;
    QtAnnotation *generating = manager->generatingAnnotation();
    if (!generating || !generating->getAnnotation())
        return;
    // Exactly one stored point means this click is the second corner; with any other count the
    // point is just recorded and drawing goes on.
    if (generating->getAnnotation()->pointCount() != 1) {
        generating->appendPoint(float(scenePos.x()), float(scenePos.y()));
        m_lastPoint = scenePos;
        return;
    }
    generating->appendPoint(float(scenePos.x()), float(scenePos.y()));
    // The preview goes before the dialog opens, so it does not linger in the scene while the user
    // picks a file.
    removePreview();
    if (auto *picture = qobject_cast<PictureQtAnnotation *>(generating))
        choosePicture(picture);
    // The dialog may have ended the generation (a tab closed meanwhile).
    if (manager->generatingAnnotation() == generating)
        manager->endGenerating(false);
    resetDrawing();
}

void PictureAnnotationTool::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends the first click's press before the double click, so a rectangle may already be
    // under way; it is dropped before looking for a picture under the cursor.
    if (m_drawing)
        cancelAnnotation();
    if (auto *picture = qobject_cast<PictureQtAnnotation *>(pickAnnotation(event->pos())))
        choosePicture(picture);
}

PictureQtAnnotation::PictureQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                                         float coordinateScale)
    : RectangleQtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

QImage PictureQtAnnotation::image() const
{
    return m_image;
}

void PictureQtAnnotation::setImage(const QImage &image)
{
    m_image = image;
    // A repaint is enough: the image is drawn inside the corner rectangle and does not change the
    // item's geometry.
    update();
}

bool PictureQtAnnotation::contains(const QPointF &point) const
{
    // With only one corner placed there is no rectangle yet, so the item cannot be hit.
    return m_annotation && m_annotation->pointCount() == 2 && boundingRect().contains(point);
}

void PictureQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!m_annotation)
        return;
    updateZoom(painter);
    if (m_annotation->pointCount() != 2)
        return;
    const qreal z = qreal(m_zoom);
    const qreal s = qreal(m_coordinateScale);
    const QRectF r = QRectF(mapFromScene(m_annotation->point(0) * s), mapFromScene(m_annotation->point(1) * s))
                         .normalized();
    const AnnotationSettings &settings = annotationSettings();
    painter->save();
    // Dividing by the zoom keeps the outline equally wide on screen: width 2 at zoom 4 becomes 0.5
    // item units.
    painter->setPen(QPen(QBrush(paintColor()), qreal(m_lineWidth) / z, Qt::PenStyle(m_lineStyle), Qt::SquareCap,
                         Qt::BevelJoin));
    painter->setBrush(QColor(0, 0, 0, 75));
    if (m_image.isNull()) {
        painter->drawRect(r);
    } else {
        // The opacity also covers the outline and handles drawn after it.
        painter->setOpacity(qreal(std::min(settings.pictureOpacity, 255u)) / 255);
        QRectF target = r;
        // A 400 x 200 image in a 100 x 100 rectangle is drawn 100 x 50 at the top left. The
        // outline and handles still follow the full rectangle r.
        if (settings.keepPictureAspect)
            target = QRectF(r.topLeft(), QSizeF(m_image.size()).scaled(r.size(), Qt::KeepAspectRatio));
        painter->drawImage(target, m_image);
        if (isSelected())
            painter->drawRect(r);
    }
    if (isSelected()) {
        painter->setPen(QPen(QBrush(QColor(0, 0, 0)), 1 / z, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->setBrush(QColor(255, 255, 255, 120));
        // This is half a side, so a handle size of 4 at zoom 2 gives a square 4 item units wide,
        // which is 8 pixels on screen.
        const qreal half = settings.handleSize / z;
        for (const QPointF &handle : m_annotation->handles()) {
            const QPointF c = mapFromScene(handle * s);
            painter->drawRect(QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half));
        }
    }
    painter->restore();
}

TV_ANNOTATION_TOOL_REGISTRATION(PictureAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(PictureQtAnnotation)
{
    AnnotationItemFactory::instance().registerItem(
        15, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new PictureQtAnnotation(annotation, manager, 1.0f);
        });
}
