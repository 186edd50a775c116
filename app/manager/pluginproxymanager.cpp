/*
 * Carries plug-in events to the viewers, the camera and the settings, and passes host requests
 * back to the plug-ins as signals. Stitch previews and merge steps arrive as a numeric code with
 * an untyped viewer pointer, which liveViewer checks against the existing widgets before it is
 * used. tileImage turns a plug-in frame into a picture that no longer depends on the plug-in's
 * buffer. The closing codes emit pluginFinished whether or not the viewer still exists, so a
 * listener learns of the end even when the tab was closed meanwhile.
 */
#include "pluginproxymanager.h"

#include "annotation.h"
#include "annotationmanger.h"
#include "cameracontrol.h"
#include "cameramanager.h"
#include "component/dialogseam.h"
#include "frameimage.h"
#include "ipluginevent.h"
#include "kxdata.h"
#include "pictureviewer.h"
#include "qtannotation.h"
#include "stillfilename.h"
#include "settingsmanager.h"
#include "uimanager.h"

#include <QApplication>
#include <QDebug>
#include <QMutex>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace ORVIK {
namespace GLOBAL {

using GENERAL::KxData;
using INTERFACES::StitchTileInfo;

namespace {

QMutex g_mutex;
// Never deleted before exit; a parent given on first use may delete it, so
// the pointer is guarded.
QPointer<PluginProxyManager> g_instance;

} // namespace

PluginProxyManager *PluginProxyManager::instance(QObject *parent)
{
    if (g_instance)
        return g_instance.data();
    QMutexLocker lock(&g_mutex);
    if (!g_instance)
        g_instance = new PluginProxyManager(parent);
    return g_instance.data();
}

PluginProxyManager::PluginProxyManager(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<KxData *>("ORVIK::GENERAL::KxData*");
    qRegisterMetaType<QImage *>("QImage*");
    qRegisterMetaType<UI::PictureViewer *>("ORVIK::UI::PictureViewer*");
    qRegisterMetaType<std::vector<QPointF>>("std::vector<QPointF>");
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // A worker thread may be the first to ask for the relay, and its queued slots would then
        // wait on that thread's event loop. Qt cannot move an object that has a parent, so with a
        // parent the thread is left alone.
        if (thread() != app->thread() && !parent)
            moveToThread(app->thread());
    }
}

void PluginProxyManager::EnableMerge(int enable)
{
    emit EnableMergeThread(enable);
}

void PluginProxyManager::EnableStitch(int enable)
{
    emit EnableStitchThread(enable);
}

QImage PluginProxyManager::tileImage(const KxData *frame)
{
    if (!frame || frame->m_width <= 0 || frame->m_height <= 0 || !frame->m_data)
        return QImage();
    if (frame->m_type == GENERAL::IMAGE_RGB24) {
        // Computed in 64 bits: 28000 x 28000 pixels need 2,352,000,000 bytes, more than a 32-bit
        // int holds. A frame that claims more pixels than its buffer can carry gives a null image
        // instead of a read past the end.
        const qint64 bytes = qint64(frame->m_width) * frame->m_height * 3;
        if (bytes > qint64(frame->m_capacity))
            return QImage();
        // The stride is passed because QImage otherwise assumes lines padded to 4 bytes: 5 pixels
        // take 15 bytes here, not 16. The constructor only wraps m_data, and copy() detaches the
        // picture from it.
        return QImage(frame->m_data, frame->m_width, frame->m_height, frame->m_width * 3,
                      QImage::Format_RGB888)
            .copy();
    }
    // The picture takes over the converted frame: a second frame-sized copy
    // beside it would be allocated and faulted in anew on every tile.
    return GENERAL::FrameImage::adoptRgb24(frame->ToRGB24());
}

QColor PluginProxyManager::tileColour(int type, bool *mark)
{
    // Only type 3 sets the mark; unknown types, including the 0 that onPreviewEvent uses when
    // there is no tile record, fall to gray without one. A caller that needs just the colour may
    // pass a null mark.
    bool marked = false;
    QColor colour = Qt::gray;
    switch (type) {
    case 1:
        colour = Qt::blue;
        break;
    case 2:
        colour = Qt::yellow;
        break;
    case 3:
        colour = Qt::green;
        marked = true;
        break;
    case 4:
        colour = Qt::red;
        break;
    default:
        break;
    }
    if (mark)
        *mark = marked;
    return colour;
}

UI::PictureViewer *PluginProxyManager::liveViewer(void *viewer)
{
    if (!viewer)
        return nullptr;
    // Compared by address only: a pointer to a viewer that is gone is never
    // dereferenced.
    for (QWidget *widget : QApplication::allWidgets()) {
        // The comparison uses the PictureViewer address, so the sender must have made its void
        // pointer from a PictureViewer pointer; one made from a base class could differ. Widgets
        // may be listed on the GUI thread only.
        auto *candidate = qobject_cast<UI::PictureViewer *>(widget);
        if (candidate && static_cast<void *>(candidate) == viewer)
            return candidate;
    }
    return nullptr;
}

QString PluginProxyManager::autoSavePath()
{
    auto settings = SettingsManager::instance();
    const QString folder =
        UI::StillFileName::joinFolder(settings->gallery_path, settings->gallery_sub_path);
    // The counter is passed by address, so an advance changes the cached name_number at once,
    // while the stored value follows only when SettingsManager::SaveAll runs.
    return UI::StillFileName::autoPath(folder, settings->name_rules, &settings->name_number,
                                       settings->custom_prefixes, settings->image_file_format);
}

void PluginProxyManager::onAutoSaveEvent(QImage *img)
{
    if (!img)
        return;
    std::unique_ptr<QImage> image(img);
    auto settings = SettingsManager::instance();
    QString path;
    if (settings->auto_save) {
        path = autoSavePath();
    } else {
        path = UI::DialogSeam::getSaveFileName(nullptr, tr(" Save the Picture"), QString(),
                                               tr("*.bmp;; *.png;; *.jpg;; *.tif;; *.GIF"));
    }
    // Failures (refused name, full disk, bad folder, cancelled dialog) are
    // silent; the image goes all the same.
    if (path.isEmpty() || !image->save(path))
        return;
    emit imageAutoSaved(path, settings->gallery_path + QLatin1Char('/') + settings->gallery_sub_path);
}

void PluginProxyManager::onCloseAutoExposeEvent()
{
}

void PluginProxyManager::onCloseAWBEvent()
{
}

void PluginProxyManager::onPreviewEvent(KxData *data, void *stitch_data, void *viewer)
{
    // Both are owned before the first branch, so the early returns below free them too.
    std::unique_ptr<KxData> frame(data);
    std::unique_ptr<StitchTileInfo> tile(static_cast<StitchTileInfo *>(stitch_data));
    UI::PictureViewer *target = liveViewer(viewer);
    const int type = tile ? tile->type : 0;
    bool mark = false;
    const QColor colour = tileColour(type, &mark);
    // Types 5 and 6 end the stitch and carry no picture to add, so they are handled before the
    // test that demands a target and a tile.
    if (type == 5) {
        if (target)
            target->finishStitch();
        emit pluginFinished(true);
        return;
    }
    if (type == 6) {
        if (target)
            emit ClosePluginViewer(target);
        emit pluginFinished(true);
        return;
    }
    if (!target || !tile)
        return;
    const QImage image = tileImage(frame.get());
    if (image.isNull())
        return;
    target->AddStitchItem(image, QPointF(tile->x, tile->y), colour, mark);
}

void PluginProxyManager::onAddStitchImage()
{
    emit AddStitchImage();
}

void PluginProxyManager::onSetStitchMode(bool isManual)
{
    emit SetStitchMode(isManual);
}

void PluginProxyManager::onCloseCamera()
{
    UIManager::instance()->onViewerTabClose(0);
}

void PluginProxyManager::onReopenCamera(QString name)
{
    UIManager::instance()->onViewerTabClose(0);
    std::shared_ptr<CameraManager> cameras = CameraManager::instance();
    // The old tab is already closed here, so a camera that fails to open leaves no camera tab and
    // no signal. On success the viewer is started before Play, so that it is there for the first
    // frames.
    if (!cameras->Open(name))
        return;
    emit startCameraViewer(name);
    cameras->Play();
}

void PluginProxyManager::onIRXStatusEvent(bool state)
{
    UIManager::instance()->DisplayIRXStatus(state ? tr("Microscope connected success!")
                                                  : tr("Microscope connected failed!"));
    emit sendIRXStatus(state);
}

void PluginProxyManager::onCurrentMirrorChanged(QString mirror)
{
    CameraControl *control = UIManager::instance()->GetCameraControl();
    if (!control)
        return;
    control->setFluoChannel(mirror);
    control->OnCameraParameterChange();
}

void PluginProxyManager::onMergeEvent(KxData *data, int status, void *viewer)
{
    UI::PictureViewer *target = liveViewer(viewer);
    // Status 0 updates the small preview, 1 shows an intermediate frame, 2 delivers the final one
    // and 3 closes the viewer. The flag given to ShowFrame decides ownership: false leaves the
    // buffer with the plug-in, true hands it to the viewer, so swapping them would free a frame
    // twice or leak it.
    switch (status) {
    case 0:
        if (target && data) {
            const QImage image = tileImage(data);
            if (!image.isNull())
                target->SetEDFPreview(QPixmap::fromImage(image));
        }
        break;
    case 1:
        // Shown from the plug-in's buffer, which it keeps alive.
        if (target && data)
            target->ShowFrame(data, false);
        break;
    case 2:
        if (target && data) {
            target->ShowFrame(data, true); // the viewer owns it now
            target->hideEDFPreview();
        } else {
            delete data;
            if (target)
                target->hideEDFPreview();
        }
        emit pluginFinished(true);
        break;
    case 3:
        if (target)
            emit ClosePluginViewer(target);
        emit pluginFinished(true);
        break;
    default:
        break;
    }
}

void PluginProxyManager::on_sendFluoPoints()
{
    UI::PictureViewer *viewer = UIManager::instance()->GetCurrentViewer();
    if (!viewer || !viewer->annotationManager())
        return;
    QtAnnotation *current = viewer->annotationManager()->currentItem();
    const std::shared_ptr<Annotation> annotation = current ? current->getAnnotation() : nullptr;
    // Nothing is emitted unless the selected annotation is a polygon, so a plug-in that waits for
    // points gets no empty answer.
    if (!annotation || annotation->getType() != int(ORVIK::MEASURE::SHAPE_POLYGON_17))
        return;
    emit sendFluoPoint(annotation->getCoordinates());
}

} // namespace GLOBAL
} // namespace ORVIK
