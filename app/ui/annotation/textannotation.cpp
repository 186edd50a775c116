/*
 * Places and edits plain text on the canvas. The tool collects two presses, normalises the dragged
 * box, asks for the text in a modal dialog and only then commits or cancels the item. The item
 * mirrors the annotation's text value in m_text and caches its box in m_textBox; changes of text,
 * font or points, and each paint, go through updateTextBox, which rescales the font to the zoom.
 * Bounds and painting rest on that cached box.
 */
#include "textannotation.h"

#include "annotation.h"
#include "annotationdraw_p.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "component/dialogseam.h"

#include <QFontMetrics>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStringList>
#include <QTextOption>

#include <algorithm>

TextAnnotationTool::TextAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type)
    : MeasureShapeTool(manager, type)
{
}

TextAnnotationTool::~TextAnnotationTool()
{
    removeAids();
}

QString TextAnnotationTool::name() const
{
    return QStringLiteral("textannotation");
}

QAction *TextAnnotationTool::getToolAction()
{
    return AnnotationDraw::toolAction(m_toolAction, QStringLiteral("TextAnnotation"), tr("Text"), name());
}

void TextAnnotationTool::removeAids()
{
    removeAid(m_box);
}

// Normalised, so the box may be dragged in any direction. m_box being set also tells appendPoint
// that the cursor has moved since the first press.
void TextAnnotationTool::updateAids(const Annotation &annotation, const QPointF &cursor, QGraphicsScene *scene)
{
    auto *box = AnnotationDraw::ensureAid<QGraphicsRectItem>(m_box, scene);
    box->setPen(previewPen(Qt::black, 3));
    box->setRect(QRectF(annotation.point(0), cursor).normalized());
}

// The text is written even when the dialog is cancelled, so callers must look at the result before
// using it. The pointer must not be null.
bool TextAnnotationTool::askText(const QString &initial, QString *text)
{
    bool ok = false;
    *text = ORVIK::UI::DialogSeam::getMultiLineText(nullptr, tr("Input Dialog"), tr("Please input your commit"),
                                                    initial, &ok, Qt::Dialog | Qt::WindowCloseButtonHint);
    return ok;
}

void TextAnnotationTool::appendPoint(QPointF scenePos)
{
    QtAnnotation *generating = m_manager ? m_manager->generatingAnnotation() : nullptr;
    if (!generating || !generating->getAnnotation())
        return;
    // Until exactly one point is stored, a press only adds its point; the press that finds one
    // stored goes on to the dialog.
    if (generating->getAnnotation()->pointCount() != 1) {
        generating->appendPoint(float(scenePos.x()), float(scenePos.y()));
        m_lastPoint = scenePos;
        return;
    }
    // No move between the presses: no box was dragged out.
    if (!m_box) {
        cancelAnnotation();
        return;
    }
    generating->appendPoint(float(scenePos.x()), float(scenePos.y()));
    // Read before removeAids takes the frame away. The stored corners are those of the frame, not
    // the presses: a drag from (50, 40) to (10, 20) is kept as (10, 20) and (50, 40). The cast
    // holds because only updateAids fills m_box, with a rectangle item.
    const QRectF box = static_cast<QGraphicsRectItem *>(m_box)->rect();
    generating->setCoordinates({box.topLeft(), box.bottomRight()});
    removeAids();

    // The dialog is modal: the tab, and with it the item, may go meanwhile.
    const QPointer<QtAnnotation> item(generating);
    QString text;
    const bool confirmed = askText(QString(), &text);
    // If the item is gone or no longer the one being generated, there is nothing left to commit or
    // cancel, so only the tool's own state is reset.
    if (!item || !m_manager || m_manager->generatingAnnotation() != item) {
        resetDrawing();
        return;
    }
    if (!confirmed) {
        cancelAnnotation();
        return;
    }
    // The text is set before the generation ends, so the item is committed with it.
    if (auto *textItem = qobject_cast<TextQtAnnotation *>(item.data()))
        textItem->setText(text);
    m_manager->endGenerating(false);
    resetDrawing();
}

void TextAnnotationTool::mouseDoubleClickEvent(QMouseEvent *event)
{
    auto *item = m_manager ? qobject_cast<TextQtAnnotation *>(m_manager->currentItem()) : nullptr;
    if (!item)
        return;
    const QPointer<TextQtAnnotation> guard(item);
    QString text;
    // The guard is tested after the dialog has returned, as the item may be deleted while it is
    // open. Cancelling leaves the text as it was, but the event still counts as handled.
    if (askText(item->text(), &text) && guard)
        guard->setText(text);
    event->accept();
}

// The loaded text goes straight into m_text instead of through setText, so loading does not mark
// the annotation modified.
TextQtAnnotation::TextQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                                   float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale), m_fontPointSize(m_labelFont.pointSizeF())
{
    // A loaded text: its value, when it is a string.
    if (m_annotation && m_annotation->variant().type() == QVariant::String)
        m_text = m_annotation->variant().toString();
    updateTextBox();
}

void TextQtAnnotation::setText(const QString &text)
{
    // The type is compared too: a number 5 and the text "5" convert to the same string, yet the
    // value is still replaced by a string. Setting an equal text leaves the annotation unmodified.
    if (m_annotation
        && (m_annotation->variant().type() != QVariant::String || m_annotation->variant().toString() != text)) {
        m_annotation->setVariant(text);
        m_annotation->setModified(true);
    }
    m_text = text;
    updateTextBox();
    update();
}

QString TextQtAnnotation::text() const
{
    return m_text;
}

QRectF TextQtAnnotation::textBox() const
{
    return m_textBox;
}

QFont TextQtAnnotation::textFont() const
{
    return m_labelFont;
}

// m_fontPointSize keeps the size at zoom 1, while updateTextBox overwrites the size in m_labelFont
// with the zoomed one.
void TextQtAnnotation::setLabelFont(const QFont &font)
{
    QtAnnotation::setLabelFont(font);
    m_fontPointSize = font.pointSizeF();
    updateTextBox();
}

void TextQtAnnotation::geometryHook()
{
    updateTextBox();
}

// Without two points the box is empty; without text it is the dragged box. Otherwise only the
// top-left corner of the drag is kept: at zoom 2, three lines, the widest 80 and the highest 10,
// give 80 x (2.5 + 10) * 3, so 80 x 37.5.
void TextQtAnnotation::updateTextBox()
{
    QRectF box;
    if (m_annotation && m_annotation->pointCount() == 2) {
        const qreal scale = qreal(m_coordinateScale);
        box = QRectF(mapFromScene(m_annotation->point(0) * scale), mapFromScene(m_annotation->point(1) * scale))
                  .normalized();
        if (!m_text.isEmpty()) {
            const qreal z = AnnotationDraw::safeZoom(m_zoom);
            // The size shown at zoom 1 divided by the zoom, also at zoom 1.
            if (m_fontPointSize > 0)
                m_labelFont.setPointSizeF(m_fontPointSize / z);
            const QFontMetrics metrics(m_labelFont);
            const QStringList lines = m_text.split(QLatin1Char('\n'));
            int w = 0;
            int h = 0;
            for (const QString &line : lines) {
                const QRect r = metrics.boundingRect(line).normalized();
                w = std::max(w, r.width());
                h = std::max(h, r.height());
            }
            box = QRectF(box.topLeft(), QSizeF(w, (5 / z + h) * lines.size()));
        }
    }
    // paint also comes through here, so an unchanged box must not announce a geometry change. A
    // changed one announces it before the assignment, because boundingRect reads m_textBox.
    if (box != m_textBox) {
        prepareGeometryChange();
        m_textBox = box;
    }
}

QRectF TextQtAnnotation::boundingRect() const
{
    if (!m_annotation || m_annotation->pointCount() != 2)
        return QRectF();
    // Constant on screen: 7 + 3 pixels at zoom 2 add 5 units on each side.
    const qreal grow = (qreal(annotationSettings().selectionSensitivity) + kMargin) / AnnotationDraw::safeZoom(m_zoom);
    return m_textBox.adjusted(-grow, -grow, grow, grow);
}

void TextQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!m_annotation)
        return;
    painter->save();
    updateZoom(painter);
    // Follows updateZoom, since both font size and line spacing depend on the zoom, and comes
    // before frame is taken from the box.
    updateTextBox();
    if (m_annotation->pointCount() == 2) {
        const qreal z = AnnotationDraw::safeZoom(m_zoom);
        const QRectF frame = boundingRect();
        if (isSelected()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0, 0, 0, 75));
            painter->drawRect(frame);
        }
        painter->setFont(m_labelFont);
        painter->setPen(QPen(QBrush(paintColor()), qreal(m_lineWidth) / z, Qt::SolidLine, Qt::SquareCap,
                             Qt::BevelJoin));
        // The text is laid out in the grown frame, so it starts at the frame's corner, outside
        // m_textBox by the margin.
        painter->drawText(frame, m_text, QTextOption());
    }
    painter->restore();
}

TV_ANNOTATION_TOOL_REGISTRATION(TextAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(TextQtAnnotation)
{
    AnnotationItemFactory::instance().registerItem(
        13, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new TextQtAnnotation(annotation, manager, 1.0f);
        });
}
