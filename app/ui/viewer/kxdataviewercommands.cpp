// KxDataViewer: context menu, its commands, HD-ROI, playback commands and the
// view commands of the tool bars.

#include "kxdataviewer.h"

#include "annotationmanger.h"
#include "annotationtool.h"
#include "cimageitem.h"
#include "component/dialogseam.h"
#include "component/exmessagebox.h"
#include "ioverlayermanager.h"
#include "kxdplaythread.h"
#include "kxdplaytoolbar.h"
#include "pictureviewer.h"
#include "qtannotation.h"
#include "settingsmanager.h"
#include "viewercalibrationdialog.h"
#include "viewerdecorationfactory.h"
#include "viewermagnifier.h"
#include "viewerhost.h"
#include "viewerregionitem.h"
#include "viewerruler.h"
#include "viewerruleritem.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMenu>
#include <QSaveFile>
#include <QScreen>
#include <QThread>

namespace ORVIK {
namespace UI {

using GLOBAL::ExMessageBox;
using GLOBAL::SettingsManager;

namespace {

// Item data key of the full-frame ROI rectangle while in HD-ROI mode.
constexpr int kHdRoiKey = 257;
// Pause before the camera switches crop (the camera threads keep running).
constexpr unsigned long kHdRoiPauseMs = 50;

// Translation context for the texts of the export dialog. They are looked up under this name
// instead of the KxDataViewer context that tr() would use, so it has to match the context in the
// translation files.
const char kPlayContext[] = "ORVIK::UI::KxdPlayThread";

// Atomic save by the name's suffix; false leaves no file.
bool saveImage(const QImage &image, const QString &path, QString *why)
{
    // QSaveFile writes to a temporary file, so an existing file at path keeps its content until
    // commit() succeeds. The pointer why is written only on failure and must not be null.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *why = file.errorString();
        return false;
    }
    // The format comes from the lower-cased suffix: "Photo.PNG" gives "png". A suffix without an
    // image plugin makes write() fail below.
    QImageWriter writer(&file, QFileInfo(path).suffix().toLatin1().toLower());
    if (!writer.write(image)) {
        *why = writer.errorString();
        file.cancelWriting();
        return false;
    }
    // Only here does the new file take the place of the target. A late error, such as a full disk,
    // can still show up at this point, so success is not reported earlier.
    if (!file.commit()) {
        *why = file.errorString();
        return false;
    }
    return true;
}

} // namespace

// Builds the menu as plain data, and OnContextMenu turns it into a QMenu. An entry carries either
// a callback to run or an existing QAction, never both. A click inside an ROI gives a short menu
// of its own; anywhere else gives the general one.
QList<KxDataViewer::MenuEntry> KxDataViewer::contextMenuEntries(QPoint pos)
{
    // pos is in view coordinates, while the ROI rectangles are compared in scene coordinates, so
    // the point is mapped first to stay right under zoom and scrolling.
    const QPoint point = mapToScene(pos).toPoint();
    ViewerHost *host = ViewerHost::instance();
    const bool liveTab = m_movieMode;
    QList<MenuEntry> entries;
    auto add = [&entries](const QString &text, std::function<void()> run) {
        entries.append(MenuEntry{text, std::move(run), nullptr});
    };

    for (const QRect &rect : ROIRects()) {
        if (!rect.contains(point))
            continue;
        add(tr("Copy"), [this] { OnCopyROI(); });
        if (!liveTab && host->has3DRender())
            add(tr("3D"), [this] { OnRoi3DRender(); });
        if (liveTab && !m_hdRoiMode)
            add(tr("Full HD ROI"), [this] { OnHDROI(); });
        add(tr("Save ROI"), [this] { OnSaveROI(); });
        // The first rectangle that contains the point decides, and the general entries below are
        // left out.
        return entries;
    }

    if (m_annotationManager) {
        const std::shared_ptr<AnnotationTool> tool = m_annotationManager->getActivateTool();
        if (tool && tool->isDrawing()) {
            // The callbacks run later, from the open menu, when the shared pointer of this
            // function is gone. The QPointer does not keep the tool alive but turns null if it is
            // deleted meanwhile, which the callbacks test.
            QPointer<AnnotationTool> guarded(tool.get());
            add(tr("Cancel Annotation"), [guarded] {
                if (guarded)
                    guarded->cancelAnnotation();
            });
            add(tr("Finished Annotation"), [guarded, pos] {
                // The slot is called by its name, so renaming finishAnnotation or changing its
                // argument type breaks this at run time, not at compile time. It gets the view
                // position of the click that opened the menu, not that of the menu entry.
                if (guarded)
                    QMetaObject::invokeMethod(guarded, "finishAnnotation", Q_ARG(QPoint, pos));
            });
        }
    }
    // The thread exists only after LoadMultiFrameTiff, so a single image shows no playback
    // entries.
    if (m_playThread) {
        add(tr("Previous Frame"), [this] { OnPreFrame(); });
        add(tr("Next Frame"), [this] { OnNextFrame(); });
        add(tr("Play All Frame"), [this] { OnPlayFrame(); });
        add(tr("Export Frames"), [this] { OnExportbatchframes(); });
    }
    add(tr("Remove Selected Shapes"), [this] { OnRemoveSelectedShape(); });
    add(tr("Remove All Shapes"), [this] { OnRemoveAllShape(); });
    add(host->isFullScreen() ? tr("Exit FullScreen") : tr("FullScreen"), [this] { OnFullScreen(); });
    if (m_rulerItem && m_rulerItem->isVisible())
        add(tr("New Calibration"), [this] { OnAddCalibration(); });
    if (!liveTab) {
        add(tr("Load camera param of Image"), [this] { OnLoadCameraconfig(); });
        // The host's own actions are passed through as they are, with an empty callback, so their
        // state and their connections stay with them.
        for (QAction *action : host->imageMenuActions())
            if (action)
                entries.append(MenuEntry{action->text(), nullptr, action});
        if (host->has3DRender())
            add(tr("3D"), [this] { On3DRender(); });
    }
    if (m_hdRoiMode)
        add(tr("Exit Full HD ROI"), [this] { OnExitHDROI(); });
    return entries;
}

void KxDataViewer::OnContextMenu(QPoint pos)
{
    const QList<MenuEntry> entries = contextMenuEntries(pos);
    QMenu menu(this);
    for (const MenuEntry &entry : entries) {
        if (entry.action) {
            // addAction() with an existing QAction does not take ownership, so the host's action
            // outlives this local menu.
            menu.addAction(entry.action);
            continue;
        }
        QAction *action = menu.addAction(entry.text);
        connect(action, &QAction::triggered, this, entry.run);
    }
    // exec() blocks until the menu closes, which lets the menu live on the stack. It opens at the
    // mouse cursor, whereas pos only selected the entries.
    menu.exec(QCursor::pos());
}

void KxDataViewer::OnCopyROI()
{
    // The dereference below relies on this test being true only when m_roiItem exists.
    if (!isROIVisible())
        return;
    const QImage cut = cutDisplayImage(m_roiItem->rect().toRect());
    if (cut.isNull())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setImage(cut, QClipboard::Clipboard);
}

void KxDataViewer::OnSaveROI()
{
    const QList<QRect> rects = ROIRects();
    if (rects.isEmpty())
        return;
    const QImage cut = cutDisplayImage(rects.first());
    if (cut.isNull())
        return;
    const QString start = SettingsManager::instance()->dialogFolder() + QStringLiteral("/roi.png");
    const QString name = DialogSeam::getSaveFileName(
        this, tr("Save Image"), start,
        tr("BMP File(*.bmp);;JPEG File(*.jpg);;PNG File(*.png);;TIFF File(*.tiff);;Images (*.bmp "
           "*.png *.jpg *.tiff)"));
    if (name.isEmpty())
        return;
    QString why;
    if (saveImage(cut, name, &why)) {
        ExMessageBox::informationEx(this, QStringLiteral("KxImage"), tr("Save Successful!"),
                                    QMessageBox::Ok);
        return;
    }
    ExMessageBox::warningEx(this, QStringLiteral("KxImage"),
                            tr("The image could not be saved to %1: %2").arg(name, why));
}

// Sends the ROI to the 3D view, clipped to the displayed image and cut to sides that are multiples
// of 4.
void KxDataViewer::OnRoi3DRender()
{
    const QList<QRect> rects = ROIRects();
    if (rects.isEmpty())
        return;
    QRect area;
    {
        // The lock covers only the reading of the image bounds and is released before
        // cutDisplayImage() is called.
        QMutexLocker lock(&m_frameMutex);
        area = rects.first().intersected(m_displayImage.rect());
    }
    // Integer division rounds down to a multiple of 4: an area of 103 x 58 becomes 100 x 56,
    // keeping its top left corner. An ROI outside the image, or one with a side under 4, ends at
    // the test below.
    const int width = area.width() / 4 * 4;
    const int height = area.height() / 4 * 4;
    if (width < 4 || height < 4)
        return;
    const QImage cut = cutDisplayImage(QRect(area.topLeft(), QSize(width, height)));
    if (!cut.isNull())
        ViewerHost::instance()->render3D(cut);
}

void KxDataViewer::On3DRender()
{
    if (!m_imageItem)
        return;
    const QImage image = m_imageItem->image();
    if (!image.isNull())
        ViewerHost::instance()->render3D(image);
}

void KxDataViewer::OnHDROI()
{
    m_hdRoiMode = true;
    // The sleep blocks the calling thread, so it handles no events during the pause.
    QThread::msleep(kHdRoiPauseMs);
    ShowRoi(false);
    if (!m_roiItem)
        return;
    const QRectF roi = m_roiItem->rect();
    // OnExitHDROI reads this rectangle back to undo the shift, so it must be stored before the
    // host crops the picture.
    m_roiItem->setData(kHdRoiKey, roi);
    if (m_annotationManager) {
        for (QtAnnotation *item : m_annotationManager->getItems()) {
            // The collision test has to come before the move, while annotation and ROI are both
            // still in full-frame coordinates. Annotations that do not touch the ROI are hidden,
            // not removed.
            if (!item->collidesWithItem(m_roiItem, Qt::IntersectsItemShape))
                item->hide();
            // Makes the ROI corner the new origin: with the ROI at (100, 50), an annotation at
            // (130, 90) goes to (30, 40). Hidden ones move too, so that leaving the mode can shift
            // them all back alike.
            item->moveBy(-roi.topLeft());
        }
    }
    ViewerHost::instance()->enterHDROI(roi.toRect());
}

void KxDataViewer::OnExitHDROI()
{
    // The old mode is kept because the flag is cleared before the host leaves the crop, and the
    // test further down still needs it.
    const bool wasHdRoi = m_hdRoiMode;
    m_hdRoiMode = false;
    QThread::msleep(kHdRoiPauseMs);
    ViewerHost::instance()->exitHDROI();
    // Outside HD-ROI mode nothing was cropped or moved.
    if (!wasHdRoi || !m_roiItem)
        return;
    const QRectF stored = m_roiItem->data(kHdRoiKey).toRectF();
    if (m_roiItem->isVisible()) {
        // A visible ROI was placed in the cropped picture, so it is shifted to full-frame
        // coordinates: with a stored corner of (100, 50), one at (10, 20) goes to (110, 70).
        // Otherwise the rectangle that defined the crop comes back.
        m_roiItem->setRect(m_roiItem->rect().translated(stored.topLeft()));
    } else {
        m_roiItem->setRect(stored);
        m_roiItem->show();
    }
    if (m_annotationManager) {
        for (QtAnnotation *item : m_annotationManager->getItems()) {
            // Reverses the shift made in OnHDROI. Annotations added during the mode have cropped
            // coordinates as well, so the same move puts them in the right place on the full
            // frame.
            item->moveBy(stored.topLeft());
            if (!item->isVisible())
                item->show();
        }
        m_annotationManager->clearSelection();
    }
}

void KxDataViewer::OnRemoveSelectedShape()
{
    const QMessageBox::StandardButton answer = ExMessageBox::questionEx(
        this, tr("Remove Shapes?"), tr("Press Yes Button To Remove The Shape!"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer == QMessageBox::Yes) {
        ViewerHost::instance()->removeSelectedShapesWithoutUndo(m_overlayerManager);
        if (m_annotationManager)
            for (QtAnnotation *item : m_annotationManager->getItems())
                if (item->isSelected())
                    m_annotationManager->removeAnnotation(item);
    }
    // The layers are notified after either answer, not just after a removal.
    if (m_overlayerManager)
        emit m_overlayerManager->NotifyLayerChange();
}

void KxDataViewer::OnRemoveAllShape()
{
    // Unlike the removal of selected shapes, this runs without asking first.
    ViewerHost::instance()->removeAllShapes(m_overlayerManager);
    if (m_annotationManager)
        m_annotationManager->clear();
    viewport()->update();
}

void KxDataViewer::OnAddCalibration()
{
    if (!m_rulerItem || !m_rulerItem->isVisible())
        return;
    const QSizeF length = m_rulerItem->lengthSize();
    ShowCalibrationDialog(length.width(), length.height());
}

void KxDataViewer::ShowCalibrationDialog(double pixelWidth, double pixelHeight)
{
    // The dialog is created once and reused. If the factory is absent or returns nothing, the
    // pointer stays null and the next call tries again.
    if (!m_calibrationDialog) {
        ViewerDecorationFactory *factory = ViewerDecorationFactory::instance();
        m_calibrationDialog = factory ? factory->createCalibrationDialog(this) : nullptr;
        if (!m_calibrationDialog)
            return;
    }
    // The reset comes before the new length is set, so it cannot wipe that length.
    m_calibrationDialog->resetInputs();
    m_calibrationDialog->setPixelLength(pixelWidth, pixelHeight);
    // Changing a window flag can hide a widget that is already visible, so show() has to follow
    // it.
    m_calibrationDialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_calibrationDialog->setModal(false);
    m_calibrationDialog->show();
    // Placed after show(), because frameGeometry() includes the title bar and borders only once
    // the window has them.
    placeBesideRuler(m_calibrationDialog);
}

// The dialog asks the user to adjust the ruler: it goes beside the ruler
// (below, above, right, left, the first that fits on the screen), never over
// it. Without a ruler it stays where the window system put it.
void KxDataViewer::placeBesideRuler(QWidget *dialog)
{
    if (!m_rulerItem || !m_rulerItem->isVisible())
        return;
    // The ruler is mapped from scene to viewport and then to global coordinates, since top-level
    // windows are positioned on the screen. The bounding rectangle covers a ruler that is turned
    // in the view.
    const QRect inView = mapFromScene(m_rulerItem->sceneBoundingRect()).boundingRect();
    const QRect ruler(viewport()->mapToGlobal(inView.topLeft()), inView.size());
    QScreen *screen = viewport()->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QSize size = dialog->frameGeometry().size();
    const int gap = 12;
    const QPoint centre = ruler.center();
    const QPoint candidates[] = {
        {centre.x() - size.width() / 2, ruler.bottom() + gap},
        {centre.x() - size.width() / 2, ruler.top() - gap - size.height()},
        {ruler.right() + gap, centre.y() - size.height() / 2},
        {ruler.left() - gap - size.width(), centre.y() - size.height() / 2},
    };
    for (const QPoint &corner : candidates) {
        QRect placed(corner, size);
        // Clamping to the screen may push the dialog back over the ruler, hence the overlap test
        // after it. With a ruler from y 480 to 500, a screen bottom of 599 and a dialog 200 high,
        // the place below moves from 512 up to 399 and is refused; the one above, at 268, is
        // taken. If all four overlap, the dialog is not moved.
        if (!area.isEmpty()) {
            placed.moveLeft(qBound(area.left(), placed.left(), area.right() - size.width()));
            placed.moveTop(qBound(area.top(), placed.top(), area.bottom() - size.height()));
        }
        if (!placed.intersects(ruler)) {
            dialog->move(placed.topLeft());
            return;
        }
    }
}

void KxDataViewer::OnLoadCameraconfig()
{
    QString path;
    // Climbs to the nearest enclosing PictureViewer. With none, or one without a file path, the
    // host is called with an empty string.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *tab = qobject_cast<PictureViewer *>(w)) {
            path = tab->filePath();
            break;
        }
    }
    // The ending is appended, not exchanged: "cell.tif" looks for "cell.tif.ocam".
    ViewerHost::instance()->loadCameraConfig(path.isEmpty() ? QString()
                                                            : path + QStringLiteral(".ocam"));
}

void KxDataViewer::OnFullScreen()
{
    ViewerHost *host = ViewerHost::instance();
    if (host->isFullScreen())
        host->exitFullScreen();
    else
        host->toggleFullScreen();
}

void KxDataViewer::OnRule(bool show)
{
    for (ViewerRuler *ruler : {m_horizontalRuler.data(), m_verticalRuler.data()})
        if (ruler)
            ruler->setVisible(show);
    if (show) {
        // The size notification follows only after both rulers have been made visible.
        for (ViewerRuler *ruler : {m_horizontalRuler.data(), m_verticalRuler.data()})
            if (ruler)
                ruler->notifySize();
    } else {
        // Gives the image the whole widget area again once the rulers are hidden.
        setViewportMargins(0, 0, 0, 0);
    }
}

void KxDataViewer::SetMagnifier(bool show)
{
    if (show) {
        // Full repaints while the magnifier is on, where the minimal mode would redraw only the
        // changed regions. Hiding it sets the minimal mode, whatever mode was active before.
        setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
        if (m_magnifier) {
            m_magnifier->show();
            m_magnifier->move(0, 0);
        }
    } else {
        if (m_magnifier)
            m_magnifier->hide();
        setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    }
}

// ----------------------------------------------------------------- playback

void KxDataViewer::LoadMultiFrameTiff(const QString &path)
{
    // The old thread is destroyed before the new one is constructed. With the second reset alone,
    // both would exist for a moment.
    m_playThread.reset();
    m_playThread.reset(new KxdPlayThread(path, this));
    // The bar is built once and kept for later files. Its signals go to slots of the viewer, which
    // look up the current thread, so these connections survive a change of thread.
    if (!m_playBar) {
        m_playBar = new KxdPlayToolBar(this);
        connect(m_playBar, &KxdPlayToolBar::playKxd, this, &KxDataViewer::OnPlayFrame);
        connect(m_playBar, &KxdPlayToolBar::stopKxd, this, &KxDataViewer::OnStopFrame);
        connect(m_playBar, &KxdPlayToolBar::nextKxd, this, &KxDataViewer::OnNextFrame);
        connect(m_playBar, &KxdPlayToolBar::previousKxd, this, &KxDataViewer::OnPreFrame);
    }
    // These connections belong to the thread object and vanish with it, so they are made anew for
    // each file, and before start() so that no early signal is lost.
    connect(m_playThread.get(), &KxdPlayThread::playFinished, m_playBar,
            &KxdPlayToolBar::OnPlayFinished);
    connect(m_playThread.get(), &KxdPlayThread::kxdPos, m_playBar, &KxdPlayToolBar::OnKxdPos);
    connect(m_playThread.get(), &KxdPlayThread::exportFinished, this,
            &KxDataViewer::onExportFinished);
    placePlayBar();
    m_playBar->show();
    m_playThread->start();
}

KxdPlayThread *KxDataViewer::playThread() const
{
    // The viewer keeps ownership; the pointer becomes invalid when another file is loaded.
    return m_playThread.get();
}

KxdPlayToolBar *KxDataViewer::playToolBar() const
{
    return m_playBar;
}

void KxDataViewer::placePlayBar()
{
    if (!m_playBar)
        return;
    const QSize size = m_playBar->size();
    // Centred, 20 pixels above the lower edge: in a viewer of 800 x 600, a bar of 300 x 40 goes to
    // (250, 540).
    m_playBar->setGeometry((width() - size.width()) / 2, height() - size.height() - 20,
                           size.width(), size.height());
}

void KxDataViewer::OnPreFrame()
{
    if (m_playThread)
        m_playThread->issue(KxdPlayThread::Previous);
}

void KxDataViewer::OnNextFrame()
{
    if (m_playThread)
        m_playThread->issue(KxdPlayThread::Next);
}

void KxDataViewer::OnPlayFrame()
{
    if (m_playThread)
        m_playThread->issue(KxdPlayThread::Play);
}

void KxDataViewer::OnStopFrame()
{
    if (m_playThread)
        m_playThread->requestStop();
}

void KxDataViewer::OnExportbatchframes()
{
    if (!m_playThread)
        return;
    const QString name = DialogSeam::getSaveFileName(
        nullptr, QCoreApplication::translate(kPlayContext, " Save the Frames"), QString(),
        QCoreApplication::translate(kPlayContext, "*.bmp;; *.png;; *.jpg;; *.tif;; *.GIF"));
    if (name.isEmpty())
        return;
    const QByteArray suffix = QFileInfo(name).suffix().toLatin1().toLower();
    // Checked before the export is issued, so an unusable name gives one message here. The
    // dialog's result is taken as typed: "frames" has no suffix and is refused, while "frames.BMP"
    // passes as "bmp".
    if (suffix.isEmpty() || !QImageWriter::supportedImageFormats().contains(suffix)) {
        ExMessageBox::warningEx(
            this, tr("Export Frames"),
            tr("Frames cannot be saved as \"%1\": choose a name ending in .bmp, .png, .jpg or "
               ".tif.")
                .arg(QFileInfo(name).fileName()));
        return;
    }
    m_playThread->issueExport(name);
}

void KxDataViewer::onExportFinished(int written, QStringList failures)
{
    Q_UNUSED(written);
    // A complete export ends silently; only failures are reported, one per line.
    if (failures.isEmpty())
        return;
    ExMessageBox::warningEx(this, tr("Export Frames"),
                            tr("Some frames could not be exported:\n%1")
                                .arg(failures.join(QLatin1Char('\n'))));
}

// ------------------------------------------------------------ view commands

void KxDataViewer::OnFit2Window() { ViewerHost::instance()->fit2Window(true); }
// The view commands go through the shared host instead of changing this viewer directly.
void KxDataViewer::OnCross(bool show) { ViewerHost::instance()->setShowCrossBar(show); }
void KxDataViewer::OnGrid(bool show) { ViewerHost::instance()->setShowGridLine(show); }
void KxDataViewer::OnROI(bool show) { ViewerHost::instance()->showRoi(show); }

} // namespace UI
} // namespace ORVIK
