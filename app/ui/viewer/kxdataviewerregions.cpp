// KxDataViewer: ROI, auto-exposure area, calibration ruler, decorations,
// rendered images and copies.

#include "kxdataviewer.h"
#include "overlayermanager.h"

#include "annotationmanger.h"
#include "annotationsettings.h"
#include "cimageitem.h"
#include "component/exmessagebox.h"
#include "kxdata.h"
#include "settingsmanager.h"
#include "uimanager.h"
#include "viewercalibrationdialog.h"
#include "viewerdecorationfactory.h"
#include "viewermagnificationlabel.h"
#include "viewermagnifier.h"
#include "viewerregionitem.h"
#include "viewerruler.h"
#include "viewerruleritem.h"

#include <QDebug>
#include <QGraphicsScene>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ORVIK {
namespace UI {

using GENERAL::KxData;
using GLOBAL::ExMessageBox;
using GLOBAL::SettingsManager;
using GLOBAL::UIManager;

namespace {

// Above every other item of the scene.
constexpr double kTopZ = double(std::numeric_limits<float>::max());

// Renders the scene with the annotations in their image style: line widths
// and label sizes divided by the view's scale z (its inverse when above 1),
// scale bars moved inside the scene; then the screen style again.
void renderInImageStyle(QGraphicsScene *scene, AnnotationManger *annotations, double viewScale,
                        QPainter &painter, const QRectF &target, const QRectF &source)
{
    // Lines and labels keep their on-screen size relative to the image: a
    // view zoomed in (scale above 1) gets thinner lines and smaller labels
    // in image pixels, one zoomed out thicker and larger. (Inverting scales
    // above 1 made a magnified small image's labels run off it.)
    const double z = std::isfinite(viewScale) && viewScale > 0 ? viewScale : 1.0;
    // The on-screen line width and label size come from the shared settings. They are the base for
    // the scaled values below and are put back after rendering.
    const AnnotationSettings &settings = annotationSettings();
    // A width below 1 truncates to 0 and stays 0 in both styles, while a positive width is kept at
    // 1 or more after scaling. With width 3, a view scale of 2 gives lround(1.5) = 2, and a scale
    // of 0.5 gives 6.
    const int lineWidth = int(std::trunc(settings.lineWidth));
    // QFont reports -1 as point size when the font was set in pixels, so 10 stands in for it and
    // the division below gets a positive number.
    const int pointSize = settings.labelFont.pointSize() > 0 ? settings.labelFont.pointSize() : 10;
    if (annotations)
        annotations->setItemStyle(lineWidth > 0 ? std::max(1, int(std::lround(lineWidth / z))) : 0,
                                  std::max(1, int(std::lround(pointSize / z))), false);
    // The annotations belong to the live scene, so the image style lasts only for this call. The
    // second setItemStyle must follow it, or the view would go on showing the scaled widths and
    // labels.
    scene->render(&painter, target, source, Qt::KeepAspectRatio);
    if (annotations)
        annotations->setItemStyle(lineWidth, pointSize, true);
}

// One zero for each level from 0 to 255, so that an empty region still hands its receivers
// full-length vectors.
QVector<double> zeroBins()
{
    return QVector<double>(256, 0.0);
}

} // namespace

// Each widget is optional: the factory may be missing or may return null, and the rest of the
// class tests the pointers before use.
void KxDataViewer::createDecorations()
{
    ViewerDecorationFactory *factory = ViewerDecorationFactory::instance();
    if (!factory)
        return;
    m_horizontalRuler = factory->createHorizontalRuler(this);
    m_verticalRuler = factory->createVerticalRuler(this);
    const bool showRulers = SettingsManager::instance()->show_ruler_bar;
    if (m_horizontalRuler) {
        // A fixed length far beyond a normal window means the ruler needs no new length when the
        // viewer is resized.
        m_horizontalRuler->setFixedWidth(100000);
        // The horizontal ruler sets the top margin and the vertical one the left margin. Each
        // handler keeps the other's margin and moves the other ruler clear of the corner. With a
        // height of 20 and a width of 30 the margins end as (30, 20, 0, 0), the vertical ruler
        // sits at y = 20 and the horizontal one at x = 30.
        connect(m_horizontalRuler, &ViewerRuler::sizeChanged, this, [this](QSize size) {
            const QMargins m = viewportMargins();
            setViewportMargins(m.left(), size.height(), 0, 0);
            if (m_verticalRuler)
                m_verticalRuler->move(0, size.height());
        });
        m_horizontalRuler->setVisible(showRulers);
    }
    if (m_verticalRuler) {
        m_verticalRuler->setFixedHeight(100000);
        // Mirror of the handler above: it rewrites the left margin, keeps the top one and pushes
        // the horizontal ruler to the right.
        connect(m_verticalRuler, &ViewerRuler::sizeChanged, this, [this](QSize size) {
            const QMargins m = viewportMargins();
            setViewportMargins(size.width(), m.top(), 0, 0);
            if (m_horizontalRuler)
                m_horizontalRuler->move(size.width(), 0);
        });
        m_verticalRuler->setVisible(showRulers);
    }
    m_magnificationLabel = factory->createMagnificationLabel(this);
    if (m_magnificationLabel) {
        m_magnificationLabel->hide();
        // Signal connected to signal: the viewer passes the label's change on, so listeners need
        // to know only the viewer.
        connect(m_magnificationLabel, &ViewerMagnificationLabel::siganl_objchanged, this,
                &KxDataViewer::siganl_send_objchanged);
        placeMagnificationLabel();
    }
    m_magnifier = factory->createMagnifier(this);
    if (m_magnifier)
        m_magnifier->hide();
}

ViewerRegionItem *KxDataViewer::roiItem() const { return m_roiItem; }
ViewerRegionItem *KxDataViewer::aeItem() const { return m_aeItem; }
// Puts the label 40 pixels in from the right and bottom edges at its preferred size. In an 800 x
// 600 viewer a 100 x 30 label lands at (660, 530). The position is computed from the size at the
// time of the call, so it has to be called again after the viewer or the label text changes size.
void KxDataViewer::placeMagnificationLabel()
{
    if (!m_magnificationLabel)
        return;
    const QSize hint = m_magnificationLabel->sizeHint();
    m_magnificationLabel->resize(hint);
    m_magnificationLabel->move(width() - hint.width() - 40, height() - hint.height() - 40);
}

// Fills the magnifier with the part of the scene around m_magnifierPoint, which is in viewport
// coordinates. Nothing is rendered while the magnifier is hidden or has no area.
void KxDataViewer::feedMagnifier()
{
    if (!m_magnifier || !m_magnifier->isVisible())
        return;
    const QSize size = m_magnifier->size();
    if (size.isEmpty())
        return;
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    const QPointF centre = mapToScene(m_magnifierPoint);
    // The source is as many scene units wide as the magnifier is pixels wide, so one unit maps to
    // one pixel whatever the view's zoom. A 200 x 200 magnifier centred on (500, 400) shows the
    // scene from (400, 300) to (600, 500).
    const QRectF source(centre.x() - size.width() / 2.0, centre.y() - size.height() / 2.0,
                        size.width(), size.height());
    {
        // The inner scope ends the painter before the pixmap is handed over; a pixmap should not
        // be passed on while it is still being painted.
        QPainter painter(&pixmap);
        m_scene->render(&painter, QRectF(pixmap.rect()), source, Qt::KeepAspectRatio);
    }
    m_magnifier->setPixmap(&pixmap);
}

ViewerRulerItem *KxDataViewer::rulerItem() const { return m_rulerItem; }
ViewerCalibrationDialog *KxDataViewer::calibrationDialog() const { return m_calibrationDialog; }
ViewerMagnificationLabel *KxDataViewer::magnificationLabel() const { return m_magnificationLabel; }

void KxDataViewer::setMagnificationVisible(bool visible)
{
    // The wish is stored even when there is no label to show.
    m_magnificationVisible = visible;
    if (m_magnificationLabel)
        m_magnificationLabel->setVisible(visible);
}
ViewerRuler *KxDataViewer::horizontalRuler() const { return m_horizontalRuler; }
ViewerRuler *KxDataViewer::verticalRuler() const { return m_verticalRuler; }
QWidget *KxDataViewer::magnifier() const { return m_magnifier; }

// Start rectangle for new regions: a quarter of the scene's width and height, around its centre.
// Only the size is cut to whole numbers. A 1000 x 750 scene at the origin gives a 250 x 187
// rectangle at (375, 281.25).
QRectF KxDataViewer::centredQuarter() const
{
    const QRectF scene = sceneRect();
    const QPointF c = scene.center();
    const double w = scene.width();
    const double h = scene.height();
    return QRectF(c.x() - w * 0.25 * 0.5, c.y() - h * 0.25 * 0.5, int(w * 0.25), int(h * 0.25));
}

// Call with m_frameMutex held and a non-null frame, as both callers do; the function takes no lock
// itself. The rectangle is in pixels of the counted picture.
void KxDataViewer::countRegionHistograms(KxData *frame, const QRect &rect, Histograms *out)
{
    // The display copy is counted instead of the frame when m_histogramCopy is set and a copy
    // exists. The clipping below therefore uses the size of whichever of the two was picked.
    KxData *source = m_histogramCopy && m_displayCopy ? m_displayCopy.get() : frame;
    // A region may hang over the edge of the picture. A 50 x 50 rectangle at (-10, -10) is counted
    // as 40 x 40 at (0, 0).
    const QRect area = rect.intersected(QRect(0, 0, source->m_width, source->m_height));
    if (area.isEmpty()) {
        // An empty area would count the whole frame.
        for (QVector<double> &bins : out->channel)
            bins = zeroBins();
        return;
    }
    source->GetHistogram(out->channel[0], out->channel[1], out->channel[2], out->channel[3], area);
}

// Creates the region on first use, shows or hides it, then sends fresh histograms for the current
// frame. Hiding keeps the item, so a later show finds it where it was left, except in the mode
// handled below. If no item can be created, the whole-frame histogram is still sent.
void KxDataViewer::ShowRoi(bool show)
{
    qDebug() << "ShowRoi satrt: " << show;
    if (!m_roiItem) {
        ViewerDecorationFactory *factory = ViewerDecorationFactory::instance();
        m_roiItem = factory ? factory->createRegionItem(centredQuarter()) : nullptr;
        if (m_roiItem) {
            m_roiItem->setZValue(kTopZ);
            m_roiItem->setCaption(QStringLiteral("ROI"));
            m_roiItem->setColor(Qt::white);
            m_scene->addItem(m_roiItem);
            qDebug() << "xxxxxxxxxxx";
            // The two connections close a loop: a move of the item reaches onRoiMoved, which
            // counts again and emits updataROIHistogram, which comes back to the item through
            // onChangeGray. They are made once, together with the item, so showing it repeatedly
            // does not double them.
            connect(this, &KxDataViewer::updataROIHistogram, m_roiItem,
                    &ViewerRegionItem::onChangeGray);
            connect(m_roiItem, &ViewerRegionItem::locChanged, this, &KxDataViewer::onRoiMoved);
        }
    }
    if (m_roiItem) {
        // In this mode each show puts the region back to the centred quarter and drops its earlier
        // position.
        if (m_hdRoiMode && show)
            m_roiItem->setRect(centredQuarter());
        m_roiItem->setVisible(show);
    }
    m_scene->update();
    // Refreshes the rectangles other threads read, now that the visibility has changed. It locks
    // m_frameMutex itself, so it is called before the lock below is taken.
    roiForPass();

    const bool visible = m_roiItem && m_roiItem->isVisible();
    Histograms whole, region;
    int left = 0, right = 255;
    double gamma = 1.0;
    {
        // Counting and reading the levels share one lock, so the bins and the level values belong
        // to the same state. The lock is released before the signals are emitted, because directly
        // connected slots run inside emit and may need the mutex.
        QMutexLocker lock(&m_frameMutex);
        // Without a frame neither signal is emitted, and the receivers keep what they had.
        if (!m_currentFrame)
            return;
        countHistograms(m_currentFrame, &whole, false);
        if (visible)
            countRegionHistograms(m_currentFrame, m_roiItem->rect().toRect(), &region);
        left = m_params.leftLevel;
        right = m_params.rightLevel;
        gamma = m_params.levelGamma;
    }
    emit updataHistogram(whole.channel[0], whole.channel[1], whole.channel[2], whole.channel[3],
                         left, right, gamma, visible);
    if (visible)
        emit updataROIHistogram(region.channel[0], region.channel[1], region.channel[2],
                                region.channel[3], left, right, gamma, true);
}

// Counts with the rectangle carried by the signal and reports only the region; the whole-frame
// histogram does not depend on where the region lies.
void KxDataViewer::onRoiMoved(QRectF rect)
{
    // Stored first, so that other threads see the new position even when there is no frame to
    // count.
    roiForPass();
    Histograms region;
    int left = 0, right = 255;
    double gamma = 1.0;
    {
        QMutexLocker lock(&m_frameMutex);
        if (!m_currentFrame)
            return;
        countRegionHistograms(m_currentFrame, rect.toRect(), &region);
        left = m_params.leftLevel;
        right = m_params.rightLevel;
        gamma = m_params.levelGamma;
    }
    emit updataROIHistogram(region.channel[0], region.channel[1], region.channel[2],
                            region.channel[3], left, right, gamma, true);
    qDebug() << "updataROIHistogram satrt2" << rect;
}

// Gives the region rectangles to any thread. Graphics items may only be touched in the viewer's
// own thread, so other threads get the list recorded by the last call made there, which can lag
// slightly behind the screen.
QList<QRect> KxDataViewer::roiForPass()
{
    if (QThread::currentThread() != thread()) {
        QMutexLocker lock(&m_frameMutex);
        return m_roiSeen;
    }
    // The item is read before locking, so the mutex is held only for the assignment.
    const QList<QRect> rects = ROIRects();
    QMutexLocker lock(&m_frameMutex);
    m_roiSeen = rects;
    return rects;
}

// Reads the graphics item directly, so it belongs to the viewer's thread; other threads go through
// roiForPass. A hidden region and a missing one both give an empty list.
QList<QRect> KxDataViewer::ROIRects() const
{
    if (m_roiItem && m_roiItem->isVisible())
        return {m_roiItem->rect().toRect()};
    return {};
}

bool KxDataViewer::isROIVisible() const
{
    return m_roiItem && m_roiItem->isVisible();
}

// The item is created even when show is false, so aeRect has a rectangle to return after the first
// call.
void KxDataViewer::UpdateAERect(bool show)
{
    if (!m_aeItem) {
        ViewerDecorationFactory *factory = ViewerDecorationFactory::instance();
        m_aeItem = factory ? factory->createRegionItem(centredQuarter()) : nullptr;
        if (!m_aeItem)
            return;
        m_aeItem->setZValue(kTopZ);
        m_scene->addItem(m_aeItem);
    }
    m_aeItem->setVisible(show);
}

// Ignores visibility: a hidden area still reports its rectangle. Normalizing turns a rectangle
// with negative width or height into the same area with positive ones. Before the item exists the
// result is a null QRect.
QRect KxDataViewer::aeRect() const
{
    return m_aeItem ? m_aeItem->rect().normalized().toRect() : QRect();
}

bool KxDataViewer::isHDROI() const
{
    return m_hdRoiMode;
}

// The first call may offer to reset the zoom and then builds the ruler to fit what is visible.
// Later calls only show or hide that same ruler.
void KxDataViewer::StartCalibration(bool on)
{
    if (on && m_rulerItem) {
        m_rulerItem->setVisible(true);
        return;
    }
    // Asked only before the ruler is created and only below 100%; a scale of 0.5 reads as 50.00%
    // in the text. Answering No keeps the zoom and still goes on to create the ruler.
    if (on && !m_rulerItem && transform().m11() < 1.0) {
        const QString text = tr("Current Image Scale is ")
            + QString::number(transform().m11() * 100.0, 'f', 2) + QStringLiteral("%. ")
            + tr("It is recommended to adjust the zoom ratio to 100% for operation, otherwise it "
                 "will affect the accuracy. OK to adjust?");
        if (ExMessageBox::questionEx(this, tr("Calibration"), text,
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
            == QMessageBox::Yes) {
            m_zoomMode = 1;
            // The reset comes before the scale display, the signal and the ruler, since all three
            // read the new transform or the scene area visible through it.
            setTransform(QTransform());
            UIManager::instance()->DisplayScale(float(transform().m11()));
            viewport()->update();
            emit fieldOfViewChanged(visibleSceneRect());
        }
    }
    if (!m_rulerItem) {
        ViewerDecorationFactory *factory = ViewerDecorationFactory::instance();
        if (!factory)
            return;
        const QRectF visible = visibleSceneRect();
        double imageWidth = 0;
        {
            // The lock covers just the read of the image width and is gone before scene items are
            // created.
            QMutexLocker lock(&m_frameMutex);
            imageWidth = m_displayImage.isNull() ? 0.0 : double(m_displayImage.width());
        }
        // Without a display image the visible width alone: a ruler of length
        // 0 could not be measured with.
        const double width = imageWidth > 0 ? std::min(visible.width(), imageWidth) : visible.width();
        // The ruler takes half of the smaller width: with 1200 units visible and an image 800 wide
        // it starts at a length of 400, centred in the view.
        m_rulerItem = factory->createRulerItem(visible.center(), width / 2.0);
        if (!m_rulerItem)
            return;
        m_rulerItem->setBounds(m_imageItem->boundingRect());
        m_rulerItem->setZValue(kTopZ);
        m_scene->addItem(m_rulerItem);
        // The ruler can report sizes while no dialog exists, hence the test. The dialog itself is
        // opened by the showRuler connection below, after which these reports keep its pixel
        // length current.
        connect(m_rulerItem, &ViewerRulerItem::CalibrationSize, this, [this](QSizeF size) {
            if (m_calibrationDialog)
                m_calibrationDialog->setPixelLength(size.width(), size.height());
        });
        connect(m_rulerItem, &ViewerRulerItem::showRuler, this,
                [this](QSizeF size) { ShowCalibrationDialog(size.width(), size.height()); });
    }
    m_rulerItem->setVisible(on);
}

// Returns a detached copy of the displayed picture with the frame's capture values as text
// entries, which formats such as PNG can store. Without a frame the picture comes back with no
// entries, and without a picture the result is null.
QImage KxDataViewer::GetImageWithInfo() const
{
    QMutexLocker lock(&m_frameMutex);
    QImage image = m_displayImage.copy();
    if (!m_currentFrame || image.isNull())
        return image;
    // The reference is valid only while the lock is held, so all values are read before returning.
    const KxData &f = *m_currentFrame;
    image.setText(QStringLiteral("Gamma"), QString::number(f.m_cameraGamma));
    image.setText(QStringLiteral("Brightness"), QString::number(f.m_brightness));
    image.setText(QStringLiteral("Objective"), QString::number(double(f.m_objective), 'g', 6));
    image.setText(QStringLiteral("LightSource"), QString::number(f.m_lightType));
    image.setText(QStringLiteral("OffsetH"), QString::number(f.m_offsetH));
    image.setText(QStringLiteral("OffsetV"), QString::number(f.m_offsetV));
    image.setText(QStringLiteral("StageX"), QString::number(qlonglong(f.GetStageX())));
    image.setText(QStringLiteral("StageY"), QString::number(qlonglong(f.GetStageY())));
    image.setText(QStringLiteral("StageZ"), QString::number(qlonglong(f.GetStageZ())));
    return image;
}

// Borrows the on-screen label to draw the magnification into a picture, then restores its font,
// size and visibility. Nothing is drawn outside live view or when the objective setting is off.
void KxDataViewer::stampMagnification(QPainter &painter, int width, int height, bool byPlaceholder)
{
    if (!m_magnificationLabel || !isLiveView() || !SettingsManager::instance()->show_objective)
        return;
    ViewerMagnificationLabel *label = m_magnificationLabel;
    const bool wasVisible = label->isVisible();
    label->hide();
    const QSize firstHint = label->sizeHint();
    const double point = label->pointSize();
    // The base is the label's present width, or its placeholder width when byPlaceholder is set,
    // which makes the font size independent of the text shown. A base of 0 would mean dividing by
    // zero and is skipped.
    const int base = byPlaceholder ? label->placeholderSize().width() : firstHint.width();
    if (base > 0) {
        // Scales the font so that the label spans about an eighth of the picture. For a picture
        // 1600 wide, a label 100 wide at 10 points becomes 10 * 200 / 100 = 20 points.
        label->setFontPointSize(point * double(width / 8) / double(base));
        const QSize hint = label->sizeHint();
        label->resize(hint);
        painter.save();
        // Source mode replaces the pixels beneath, alpha included, instead of blending with them.
        // Save and restore keep the mode from leaking into the caller's painter.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        label->render(&painter, QPoint(width - hint.width() - 40, height - hint.height() - 40),
                      QRegion(), QWidget::DrawChildren);
        painter.restore();
        label->setFontPointSize(point);
        label->resize(firstHint);
    }
    label->setVisible(wasVisible);
}

void KxDataViewer::paintMeasurementOverlay(QPainter &painter)
{
    // Image pixels: the picture is painted at frame size.
    if (auto *layers = qobject_cast<MEASURE::OverlayerManager *>(m_overlayerManager.data()))
        layers->Paint(&painter, false, false, true);
}

// Renders picture, annotations, measurements and magnification at frame size, one scene unit per
// pixel, whatever the view's zoom. An empty pixmap means there is no frame or it has no area.
QPixmap KxDataViewer::RenderToPixmap()
{
    int width = 0, height = 0;
    {
        QMutexLocker lock(&m_frameMutex);
        if (!m_currentFrame)
            return QPixmap();
        width = m_currentFrame->m_width;
        height = m_currentFrame->m_height;
    }
    if (width <= 0 || height <= 0)
        return QPixmap();
    // The selection is dropped so that its marks do not end up in the picture; it is not restored
    // afterwards.
    if (m_annotationManager)
        m_annotationManager->clearSelection();
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Only a region that was visible is hidden and shown again; one the user had hidden stays
    // hidden.
    const bool roiShown = m_roiItem && m_roiItem->isVisible();
    if (roiShown)
        m_roiItem->hide();
    renderInImageStyle(m_scene, m_annotationManager, transform().m11(), painter,
                       QRectF(pixmap.rect()), QRectF(0, 0, width, height));
    if (roiShown)
        m_roiItem->show();
    paintMeasurementOverlay(painter);
    stampMagnification(painter, width, height, false);
    // The painter has to finish before the pixmap is returned.
    painter.end();
    viewport()->update();
    return pixmap;
}

// Works in place on the caller's image: first the display adjustments if active, then on request
// the overlays. The image may come back converted to RGB888.
void KxDataViewer::RenderWithOverlay(QImage &image, bool withOverlay)
{
    if (image.isNull())
        return;
    bool adjust = false;
    ColorTables tables;
    int hue = 0, saturation = 0;
    bool gray = false;
    {
        // The settings are copied under the lock, so the pixel loop runs on one consistent set
        // without blocking other threads.
        QMutexLocker lock(&m_frameMutex);
        adjust = m_adjustActive;
        tables = m_levelTables;
        hue = int(m_params.hue);
        saturation = int(m_params.saturation);
        gray = m_params.grayScale;
    }
    // The adjustment below reads three bytes per pixel, so other layouts are converted first.
    if (image.format() != QImage::Format_RGB888)
        image = image.convertToFormat(QImage::Format_RGB888);
    if (adjust) {
        // Per scanline: a padded line would shift the colours of later rows.
        for (int y = 0; y < image.height(); ++y) {
            uint8_t *line = image.scanLine(y);
            ColorTransfer::adjustRgb24(line, line, size_t(image.width()), tables, hue, saturation,
                                       gray);
        }
    }
    if (!withOverlay)
        return;
    if (m_annotationManager)
        m_annotationManager->clearSelection();
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The caller's image is already the background. If the scene's own image item stayed visible,
    // it would be painted over it.
    const bool imageShown = m_imageItem->isVisible();
    const bool roiShown = m_roiItem && m_roiItem->isVisible();
    m_imageItem->hide();
    if (roiShown)
        m_roiItem->hide();
    renderInImageStyle(m_scene, m_annotationManager, transform().m11(), painter,
                       QRectF(image.rect()), QRectF(0, 0, image.width(), image.height()));
    m_imageItem->setVisible(imageShown);
    if (roiShown)
        m_roiItem->show();
    paintMeasurementOverlay(painter);
    stampMagnification(painter, image.width(), image.height(), true);
    painter.end();
    viewport()->update();
}

// The caller owns the returned object, and null means there is no frame. If the adjustment is
// inactive or cannot be applied, the copy comes back unadjusted rather than not at all.
KxData *KxDataViewer::copyCurrentData(bool adjusted) const
{
    QMutexLocker lock(&m_frameMutex);
    if (!m_currentFrame)
        return nullptr;
    std::unique_ptr<KxData> copy(new KxData(*m_currentFrame));
    if (!adjusted || !m_adjustActive)
        return copy.release();
    const int hue = int(m_params.hue);
    const int saturation = int(m_params.saturation);
    const bool gray = m_params.grayScale;
    // Negative sizes count as 0, since converting them to size_t would give a huge pixel count.
    const size_t pixels = size_t(std::max(copy->m_width, 0)) * size_t(std::max(copy->m_height, 0));
    const int bpp = KxData::BytesPerPixel(copy->m_type);
    // The buffer must hold what the size and type promise; 100 x 100 pixels at 3 bytes need 30000.
    // A shorter one is returned untouched instead of being read past its end.
    if (!copy->m_data || uint64_t(pixels) * uint64_t(std::max(bpp, 0)) > copy->m_len)
        return copy.release();
    if (copy->m_type == GENERAL::IMAGE_RGB24) {
        uint8_t *p = copy->GetData();
        ColorTransfer::adjustRgb24(p, p, pixels, m_levelTables, hue, saturation, gray);
    } else if (copy->m_type == GENERAL::IMAGE_RGBA32) {
        // Only the first three bytes of each pixel are adjusted; the fourth stays as it was.
        uint8_t *p = copy->GetData();
        for (size_t i = 0; i < pixels; ++i, p += 4)
            ColorTransfer::adjustPixel(p[0], p[1], p[2], m_levelTables, hue, saturation, gray);
    } else {
        // Other types are adjusted after conversion, so the result is RGB24 and its type differs
        // from the frame's. If the conversion fails, the copy keeps its type and goes out
        // unadjusted.
        std::unique_ptr<KxData> rgb(copy->ToRGB24());
        if (!rgb)
            return copy.release();
        uint8_t *p = rgb->GetData();
        ColorTransfer::adjustRgb24(p, p, pixels, m_levelTables, hue, saturation, gray);
        return rgb.release();
    }
    return copy.release();
}

// Writes the displayed picture back into the current frame. It returns false and leaves the frame
// unchanged unless the frame is RGB24, matches the display in size and has a large enough buffer.
bool KxDataViewer::copyDisplayToData()
{
    QMutexLocker lock(&m_frameMutex);
    if (!m_currentFrame || m_displayImage.isNull() || m_currentFrame->m_type != GENERAL::IMAGE_RGB24)
        return false;
    KxData &frame = *m_currentFrame;
    if (frame.m_width != m_displayImage.width() || frame.m_height != m_displayImage.height()
        || !frame.m_data || frame.m_len < uint64_t(frame.m_width) * uint64_t(frame.m_height) * 3)
        return false;
    const QImage source = m_displayImage.format() == QImage::Format_RGB888
        ? m_displayImage
        : m_displayImage.convertToFormat(QImage::Format_RGB888);
    if (source.isNull())
        return false;
    uint8_t *dst = frame.GetData();
    const size_t row = size_t(frame.m_width) * 3;
    for (int y = 0; y < frame.m_height; ++y)
        std::memcpy(dst + size_t(y) * row, source.constScanLine(y), row);
    return true;
}

// Cuts the part of the rectangle that lies on the picture, or returns a null image if none does.
// The test for an empty area matters because QImage::copy with a null rectangle copies the whole
// image.
QImage KxDataViewer::cutDisplayImage(const QRect &rect) const
{
    QMutexLocker lock(&m_frameMutex);
    if (m_displayImage.isNull())
        return QImage();
    const QRect area = rect.intersected(m_displayImage.rect());
    return area.isEmpty() ? QImage() : m_displayImage.copy(area);
}

} // namespace UI
} // namespace ORVIK
