/*
 * Shows a camera's live frames and turns captured stills into tabs and files. StartPreview chooses
 * between a grab thread and callbacks; a live frame then passes through handleLive and
 * SetPreviewData, where it is cropped, stabilised, displayed and fed to the recorder, in that
 * order. A still goes through handleStill and the postImage signal to onPostImage, which owns it
 * from there. m_viewMutex guards the recorder pointer, the pending file name and the frame on
 * display, and m_roiMutex guards the crop region. Message boxes are opened with neither mutex
 * held, so that frames can keep flowing.
 */
#include "cameraviewer.h"

#include "algorithmlibrary.h"
#include "cameramanager.h"
#include "cimageitem.h"
#include "component/exmessagebox.h"
#include "grabthread.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "orvikalgorithm.h"
#include "recordthread.h"
#include "settingsmanager.h"
#include "annotationmanger.h"
#include "component/dialogseam.h"
#include "component/messagedialog.h"
#include "galleryview.h"
#include "stillfilename.h"
#include "stillimage.h"
#include "uimanager.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QResizeEvent>
#include <QSaveFile>
#include <QDebug>
#include <QFileInfo>
#include <QFile>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

// Outside any namespace: the resource's init function is global.
static void initCameraViewerResources()
{
    Q_INIT_RESOURCE(cameraviewer);
}

namespace ORVIK {
namespace UI {

using GENERAL::KxData;
using GLOBAL::CameraManager;
using GLOBAL::SettingsManager;
using GLOBAL::UIManager;

namespace {

const unsigned long kGrabStopWaitMs = 5000;
const int64_t kRateWindowMs = 2000;

const char kDayBackground[] = "background-color: #f0f0f0;";
const char kNightBackground[] = "background-color: #323232;";
const char kDayPicture[] = ":/camera/nocamera_day.png";
const char kNightPicture[] = ":/camera/nocamera_night.png";

int64_t steadyMs()
{
    // Both statics are initialised once, on the first call, and the comma expression starts the
    // timer as part of that. The values count from that first call, so just their differences mean
    // something.
    static QElapsedTimer timer;
    static const bool started = (timer.start(), true);
    Q_UNUSED(started);
    return timer.elapsed();
}

CameraViewer *viewerOf(void *context)
{
    // The pointer must have been stored as a QObject pointer, as StartPreview does, because a void
    // pointer may be cast back to nothing but the type it came from. The result is null for a null
    // context or an object of another class.
    return qobject_cast<CameraViewer *>(static_cast<QObject *>(context));
}

bool liveCallback(void *context, KxData *frame)
{
    if (CameraViewer *viewer = viewerOf(context))
        viewer->handleLive(frame);
    return true;
}

bool stillCallback(void *context, KxData *still)
{
    if (CameraViewer *viewer = viewerOf(context))
        viewer->handleStill(still);
    else
        delete still;
    return true;
}

bool microscopeCallback(QObject *context, const QString &magnification, const QString &brightness)
{
    CameraViewer *viewer = qobject_cast<CameraViewer *>(context);
    if (!viewer)
        return true;
    bool ok = false;
    // Surrounding blanks are ignored: " 42 " gives 42. Text that is not a decimal number is
    // reported as 0.
    const int level = brightness.trimmed().toInt(&ok, 10);
    emit viewer->GetMicroscopeBrightness(ok ? level : 0);
    emit viewer->GetMagnification(magnification);
    return true;
}

// Channel count and bits per sample of a frame for the stabiliser; false for
// types it does not take (JPEG, unknown).
bool stabiliserFormat(GENERAL::image_type type, int *channels, int *bits)
{
    // Switching on the int lets the bare value 6 share the case for one 8-bit channel.
    switch (int(type)) {
    case GENERAL::IMAGE_GRAY8:
    case 6:
        *channels = 1;
        *bits = 8;
        return true;
    case GENERAL::IMAGE_GRAY16:
        *channels = 1;
        *bits = 16;
        return true;
    case GENERAL::IMAGE_RGB24:
        *channels = 3;
        *bits = 8;
        return true;
    case GENERAL::IMAGE_RGBA32:
        *channels = 4;
        *bits = 8;
        return true;
    case GENERAL::IMAGE_RGB48:
        *channels = 3;
        *bits = 16;
        return true;
    default:
        return false;
    }
}

bool hasPixels(const KxData &frame)
{
    const int bpp = KxData::BytesPerPixel(frame.m_type);
    if (bpp <= 0 || !frame.m_data || frame.m_width <= 0 || frame.m_height <= 0)
        return false;
    // The product is formed in 64 bits: 60000 x 60000 pixels of 3 bytes are 10.8 billion bytes,
    // more than 32 bits hold. Both the stated length and the capacity must cover it, since callers
    // go on to read and write that many bytes.
    const uint64_t need = uint64_t(frame.m_width) * uint64_t(frame.m_height) * uint64_t(bpp);
    return frame.m_len >= need && frame.m_capacity >= need;
}

} // namespace

CameraViewer::CameraViewer(QWidget *parent) : PictureViewer(parent)
{
    initCameraViewerResources();
    // A queued connection can carry this pointer type only once it is registered under the name
    // used in the signals.
    qRegisterMetaType<ORVIK::GENERAL::KxData *>("ORVIK::GENERAL::KxData*");
    m_caption = tr("No Camera Opened");
    setWindowTitle(m_caption);
    setLiveView(true);

    const std::shared_ptr<SettingsManager> settings = SettingsManager::instance();
    setRGBScale(settings->red_scale, settings->green_scale, settings->blue_scale);
    setBrightness(settings->brightness);
    setHue(settings->hue);
    setContrast(settings->contrast);
    setSaturation(settings->saturation);
    setGrayScale(settings->gray);
    setMirror(settings->mirror);
    setFlip(settings->flip);
    setInvert(settings->invert);
    setMagnificationVisible(settings->show_objective);

    connect(this, qOverload<KxData *, bool>(&CameraViewer::postImage), this,
            &CameraViewer::onPostImage);
    // A lambda because the slot takes two arguments and this signal has one; the second is left to
    // its default.
    connect(this, qOverload<KxData *>(&CameraViewer::postImage), this,
            [this](KxData *still) { onPostImage(still); });
    connect(this, &CameraViewer::cameraUnplug, this, [this]() {
        if (m_hooks.unplugged)
            m_hooks.unplugged();
    });

    m_placeholder = new QLabel(this);
    m_placeholder->setObjectName(QStringLiteral("placeholder"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    onImageVisChanged(true);

    CameraManager *manager = CameraManager::instance().get();
    // The signal is looked up at run time, so a manager without it is simply left unconnected and
    // no connect warning is logged.
    if (manager->metaObject()->indexOfSignal("signal_cameraEx()") >= 0)
        connect(manager, SIGNAL(signal_cameraEx()), this, SLOT(onAvocetExInfo()));
    // The first viewer registers itself; a later one does not displace it.
    if (!manager->cameraViewer())
        manager->setCameraViewer(this);

    // Without the library the viewer still works: stabilise returns at once and
    // isAntiShakeAvailable answers false.
    m_algorithm = GENERAL::AlgorithmLibrary::create();
    if (!m_algorithm)
        qDebug() << "load address fail";
}

CameraViewer::~CameraViewer()
{
    // The recorder is stopped without a report, so no message box opens on a view that is being
    // destroyed.
    stopRecorder(false);
    stopGrabThread();
    // Callbacks installed with this view as context must not outlive it.
    if (m_previewing.exchange(false)) {
        CameraManager *manager = CameraManager::instance().get();
        manager->SetCallback(nullptr, nullptr);
        manager->SetCaptureCallback(nullptr, nullptr);
        manager->SetMicroscopeInfoCallback(nullptr, nullptr);
    }
}

void CameraViewer::setHooks(Hooks hooks)
{
    m_hooks = std::move(hooks);
}

void CameraViewer::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

int64_t CameraViewer::now() const
{
    // A clock that was set replaces the steady timer, which lets the frame rate arithmetic run on
    // chosen times.
    return m_clock ? m_clock() : steadyMs();
}

bool CameraViewer::StartPreview()
{
    onImageVisChanged(false);
    CameraManager *manager = CameraManager::instance().get();
    const QSize preview = manager->GetCurrentPreviewIndex();
    // The scene takes the preview's size before the first frame arrives.
    SetSceneRect(QRectF(0, 0, preview.width(), preview.height()));

    qDebug() << "mode start";
    const int mode = manager->GetTriggerMode();
    qDebug() << "mode: " << mode;

    m_deviceName = manager->GetDeviceName();
    // The name the camera was opened by: a plug-in's device name is its
    // first device's, whichever of its devices is open.
    useShapesOf(SettingsManager::instance()->last_camere_name);
    // State of an earlier preview is reset before m_previewing goes up, and the frame sources are
    // started after it, because handleLive drops frames while that flag is false.
    m_unplugReported = false;
    m_clockStart = now();
    m_frameCounter = 1;
    m_previewing = true;

    void *context = static_cast<QObject *>(this);
    // Mode 0 runs a grab thread whose signal triggers the rendering. Modes 1 and 2 have the camera
    // side call back with frames, stills and microscope readings. Another mode starts neither, and
    // the method still returns true.
    if (mode == 0) {
        stopGrabThread();
        m_grabThread = new GrabThread(this);
        connect(m_grabThread, &GrabThread::NotifyRender, this, &PictureViewer::RefreshRender);
        m_grabThread->setRunning(true);
        m_grabThread->start();
    } else if (mode == 1 || mode == 2) {
        manager->SetCallback(context, &liveCallback);
        manager->SetCaptureCallback(context, &stillCallback);
        manager->SetMicroscopeInfoCallback(context, &microscopeCallback);
    }

    if (m_hooks.showMagnification)
        m_hooks.showMagnification(SettingsManager::instance()->show_magification);
    return true;
}

void CameraViewer::useShapesOf(const QString &camera)
{
    AnnotationManger *shapes = annotationManager();
    // Reopening the same camera keeps the shapes that are on the view.
    if (!shapes || camera == m_shapesCamera)
        return;
    // Shapes are filed by camera. If A's shapes are drawn and B is opened, they are stored under A
    // and the view is cleared; opening A again brings them back. An empty set removes the stored
    // entry, so that deleted shapes do not return. Before the first camera there is no name to
    // file under, and shapes already on the view stay.
    if (!m_shapesCamera.isEmpty()) {
        if (shapes->getItems().isEmpty())
            m_cameraShapes.remove(m_shapesCamera);
        else
            m_cameraShapes.insert(m_shapesCamera, shapes->toJson());
        shapes->clear();
    }
    m_shapesCamera = camera;
    // take also removes the entry, since the view now holds the current state of these shapes.
    const QJsonObject own = m_cameraShapes.take(camera);
    if (!own.isEmpty())
        shapes->loadFromFile(own, 1.0, 1.0);
}

void CameraViewer::countFrame()
{
    ++m_frameCounter;
}

int CameraViewer::frameCounter() const
{
    return m_frameCounter.load();
}

void CameraViewer::handleLive(KxData *frame)
{
    if (!frame) {
        qDebug() << "CameraViewer start";
        // A null frame means that the camera has gone. The exchange lets the first such notice
        // through and swallows repeats until StartPreview clears the flag. The signal is queued to
        // this object's thread, because the callback runs on the caller's.
        if (!m_unplugReported.exchange(true))
            QMetaObject::invokeMethod(this, [this]() { emit cameraUnplug(); },
                                      Qt::QueuedConnection);
        return;
    }
    countFrame();
    if (m_previewing)
        SetPreviewData(frame);
}

void CameraViewer::SetPreviewData(KxData *frame)
{
    if (!frame) {
        setData(nullptr, true);
        return;
    }
    // Cropping comes before the size is stored, so a recording started later is encoded at the
    // cropped size.
    const QRect roi = hdRoiRect();
    if (!roi.isNull())
        cropInPlace(frame, roi);

    m_frameHeight = frame->m_height;
    m_frameWidth = frame->m_width;

    {
        QMutexLocker lock(&m_viewMutex);
        // The order matters: stabilising changes the pixels in place, so it must precede both
        // display and recording. A pending recording is started before the feed, so the frame that
        // supplied its size is also offered to it. The lock keeps stopRecorder from taking the
        // recorder away in between.
        stabilise(frame);
        setData(frame, true);
        if (!m_recorder && !m_pendingRecordFile.isEmpty() && frame->m_width > 0 && frame->m_height > 0) {
            startRecorderLocked(m_pendingRecordFile, frame->m_width, frame->m_height);
            m_pendingRecordFile.clear();
        }
        feedRecorder(frame);
    }
    ++m_shownFrames;
    reportFrameRate();
}

void CameraViewer::stabilise(KxData *frame)
{
    if (!m_algorithm || !SettingsManager::instance()->enableAntiShake)
        return;
    int channels = 0;
    int bits = 0;
    // Frames in a format the stabiliser does not take, or with a buffer too short for their size,
    // are shown unchanged.
    if (!stabiliserFormat(frame->m_type, &channels, &bits) || !hasPixels(*frame))
        return;

    OrvikSignal call;
    unsigned char *pixels = frame->GetData();
    // Input and output are the same buffer, so the frame is corrected in place and no copy is
    // made.
    call.inputs = {pixels};
    call.outputs = {pixels};
    call.inCount = 1;
    call.outCount = 1;
    call.height = frame->m_height;
    call.width = frame->m_width;
    call.inChannels = channels;
    call.outChannels = channels;
    call.bitsPerSample = bits;

    // The first frame after the flag was set becomes the reference for those that follow. The
    // margin is 2 % of the shorter side cut to a whole number: 1920 x 1080 gives int(21.6) = 21.
    if (m_takeReference.exchange(false)) {
        m_referenceWidth = frame->m_width;
        m_referenceHeight = frame->m_height;
        const double margin = double(int(0.02 * std::min(frame->m_width, frame->m_height)));
        call.doubleParams = {margin, margin, 0.0};
        m_algorithm->OrvikAlogrithmLiteProcess(&call, ORVIK_ALG_STABILISE_REFERENCE);
    } else if (frame->m_width != m_referenceWidth || frame->m_height != m_referenceHeight) {
        // A frame of another size cannot be matched with the reference. This one passes through
        // unchanged and the next one becomes the new reference.
        m_takeReference = true;
    } else {
        call.intParams = {0};
        m_algorithm->OrvikAlogrithmLiteProcess(&call, ORVIK_ALG_STABILISE);
    }
}

void CameraViewer::feedRecorder(KxData *frame)
{
    // m_viewMutex held: the recorder cannot go away meanwhile.
    if (!m_recorder || !m_recorder->canTakeFrame())
        return;
    const int width = m_recorder->recordWidth();
    const int height = m_recorder->recordHeight();
    // The display update's frame is trusted only when it is this live frame;
    // otherwise this view's own display image is the source.
    KxData *shown = SettingsManager::instance()->record_frame.load();
    bool copied = false;
    if (shown == frame) {
        qCDebug(lcRecord) << "recorddata!=nullptr";
        // The recorder was made for one fixed size, so a frame of another size, for instance after
        // the crop region changed, is left out of the recording.
        if (frame->m_width != width || frame->m_height != height || !hasPixels(*frame))
            return;
        if (frame->m_type == GENERAL::IMAGE_RGB24) {
            copied = m_recorder->feedFrame(frame->m_data, width, height);
        } else {
            // The conversion makes a separate frame, freed at the end of this block, and leaves
            // the displayed one untouched.
            std::unique_ptr<KxData> rgb(frame->ToRGB24());
            if (rgb && hasPixels(*rgb))
                copied = m_recorder->feedFrame(rgb->m_data, width, height);
        }
    } else {
        copied = m_recorder->feedImage(GetDisplayImage()); // pixels only: no text keys, no copy
    }
    if (copied)
        qCDebug(lcRecord) << "Input data number:" << ++m_recordInputs;
}

void CameraViewer::reportFrameRate()
{
    const int64_t elapsed = now() - m_clockStart;
    // With no time elapsed nothing is reported, which avoids a division by zero. 60 frames in 2000
    // ms give 60 / 2.0 = 30.00.
    if (elapsed > 0) {
        double rate = double(m_frameCounter.load()) / (double(elapsed) / 1000.0);
        // For some device names the measured rate is raised by 5 or replaced by a value the camera
        // manager supplies.
        const QString &name = m_deviceName;
        if (name == QLatin1String("Orvik HD Wi-Fi Camera") || name == QLatin1String("Whimbrel"))
            rate += 5;
        else if (name == QLatin1String("Avocet"))
            rate = CameraManager::instance()->GetParameter(QStringLiteral("Avocet"));
        else if (name == QLatin1String("Godwit(B)") || name == QLatin1String("Godwit(C)"))
            rate = CameraManager::instance()->GetParameter(name);
        emit frameSpeed(tr("FPS:") + QString::number(rate, 'f', 2), 0);
    }
    // Once the window is longer than 2000 ms the count starts afresh, so the figure follows the
    // recent rate and not the average since the start.
    if (elapsed > kRateWindowMs) {
        m_clockStart = now();
        m_frameCounter = 0;
    }
}

bool CameraViewer::cropInPlace(KxData *frame, const QRect &region)
{
    if (!frame || !hasPixels(*frame))
        return false;
    // The region is clipped to the frame first. False means that the frame was left as it was:
    // unusable pixels, no overlap, or a region that covers the whole frame.
    const QRect r = region.intersected(QRect(0, 0, frame->m_width, frame->m_height));
    if (r.isEmpty() || r == QRect(0, 0, frame->m_width, frame->m_height))
        return false;
    const size_t bpp = size_t(KxData::BytesPerPixel(frame->m_type));
    const size_t srcRow = size_t(frame->m_width) * bpp;
    const size_t dstRow = size_t(r.width()) * bpp;
    unsigned char *data = frame->GetData();
    // Each destination row starts at or before its source row, so copying
    // rows in order never overwrites a source not yet read.
    for (int y = 0; y < r.height(); ++y)
        std::memmove(data + size_t(y) * dstRow,
                     data + size_t(r.top() + y) * srcRow + size_t(r.left()) * bpp, dstRow);
    // The kept rows now lie packed at the start of the buffer, and this relies on Resize leaving
    // them there.
    return frame->Resize(r.width(), r.height());
}

QRect CameraViewer::scaleRegion(const QRect &region, const QSize &preview, const QSize &still)
{
    if (preview.isEmpty() || still.isEmpty() || preview == still)
        return region;
    const double sx = double(still.width()) / preview.width();
    const double sy = double(still.height()) / preview.height();
    // The width is cut to a multiple of 4 after scaling. From a 1280 x 720 preview to a 1920 x
    // 1080 still both factors are 1.5: a region at (100, 50) of 404 x 300 becomes (150, 75), its
    // width 606 is cut to 604 and its height is 450.
    const int width = int(region.width() * sx) / 4 * 4;
    return QRect(qRound(region.left() * sx), qRound(region.top() * sy), width,
                 int(region.height() * sy));
}

void CameraViewer::handleStill(KxData *still)
{
    // A null still (no still pin, still timed out) goes on too: onPostImage
    // then takes the current frame or reports the failure.
    const QRect roi = still ? hdRoiRect() : QRect();
    if (!roi.isNull()) {
        CameraManager *manager = CameraManager::instance().get();
        // The region was set in preview pixels, while a still may have another resolution, so it
        // is scaled before cropping. With an unknown preview size the still stays whole.
        const QSize stillSize = manager->GetCurrentCaptureIndex();
        const QSize preview = manager->GetCurrentPreviewIndex();
        if (!preview.isEmpty())
            cropInPlace(still, scaleRegion(roi, preview, stillSize));
    }
    emit postImage(still, false);
}

GENERAL::KxData *CameraViewer::GetPreviewData(bool adjusted)
{
    // The view mutex keeps a live frame from being replaced while it is
    // copied; the display image is a shared copy taken under the view's own
    // frame mutex.
    QMutexLocker lock(&m_viewMutex);
    try {
        // Adjusted means the image as displayed, converted to RGB24; otherwise the current frame
        // is copied in its own format. Either way the caller owns the result. Null means that
        // there was nothing to copy or that memory ran out.
        if (adjusted) {
            const QImage image = GetDisplayImage().convertToFormat(QImage::Format_RGB888);
            if (image.isNull())
                return nullptr;
            auto *copy = new KxData(image.width(), image.height(), GENERAL::IMAGE_RGB24);
            const size_t row = size_t(image.width()) * 3;
            // Copied row by row because QImage pads its scan lines to 4 bytes: 5 pixels take 15
            // bytes here but 16 in the image.
            for (int y = 0; y < image.height(); ++y)
                std::memcpy(copy->GetData() + row * size_t(y), image.constScanLine(y), row);
            return copy;
        }
        KxData *shown = view()->currentData();
        return shown ? new KxData(*shown) : nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

QImage CameraViewer::GetPreviewImage() const
{
    return view()->GetImageWithInfo();
}

bool CameraViewer::IsPreviewing() const
{
    return m_previewing.load();
}

void CameraViewer::SetAntiShake(bool enable)
{
    // This just asks for a new reference from the next frame. Whether frames are stabilised at all
    // is decided by the enableAntiShake setting, which stabilise reads each time.
    if (m_algorithm && enable)
        m_takeReference = true;
}

bool CameraViewer::isAntiShakeAvailable() const
{
    return m_algorithm != nullptr;
}

void CameraViewer::SetHDROIRect(const QRect &rect)
{
    QRect r = rect;
    // Rounded down to a multiple of 4: a width of 1003 becomes 1000.
    r.setWidth(rect.width() / 4 * 4);
    QMutexLocker lock(&m_roiMutex);
    m_hdRoi = r;
}

QRect CameraViewer::hdRoiRect() const
{
    // Returns a copy taken under the lock, since the region may be changed while a frame is being
    // cropped.
    QMutexLocker lock(&m_roiMutex);
    return m_hdRoi;
}

bool CameraViewer::isHDROIMode() const
{
    return !hdRoiRect().isNull();
}

void CameraViewer::leaveHDROIMode()
{
    QMutexLocker lock(&m_roiMutex);
    // The null rectangle stands for "no region": isHDROIMode and both cropping paths test for it.
    m_hdRoi = QRect();
}

void CameraViewer::applyBackground(int style)
{
    setStyleSheet(QLatin1String(style == 0 ? kDayBackground : kNightBackground));
}

void CameraViewer::showPlaceholder(int style)
{
    m_placeholderStyle = style;
    applyBackground(style);
    m_placeholder->setGeometry(rect());
    scalePlaceholder();
    m_placeholder->show();
    m_placeholder->raise();
}

// The picture fills the widget with its proportions kept; its margins are the
// background colour of the same style.
void CameraViewer::scalePlaceholder()
{
    // Loaded anew from the resource each time, so repeated resizing never scales a picture that
    // was already scaled.
    const QPixmap picture(QLatin1String(m_placeholderStyle == 0 ? kDayPicture : kNightPicture));
    if (picture.isNull() || m_placeholder->size().isEmpty()) {
        m_placeholder->setPixmap(picture);
        return;
    }
    m_placeholder->setPixmap(
        picture.scaled(m_placeholder->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QPixmap CameraViewer::placeholderPicture() const
{
    // isVisibleTo asks whether the label would show if this view did, so the answer also holds
    // while the window itself is hidden.
    if (!m_placeholder->isVisibleTo(const_cast<CameraViewer *>(this)))
        return QPixmap();
    return m_placeholder->pixmap(Qt::ReturnByValue);
}

void CameraViewer::resizeEvent(QResizeEvent *event)
{
    PictureViewer::resizeEvent(event);
    m_placeholder->setGeometry(rect());
    if (m_placeholder->isVisibleTo(this))
        scalePlaceholder();
}

void CameraViewer::SetWindowStyle(int style)
{
    if (style != 0 && style != 1)
        return;
    // During a preview the placeholder must stay hidden, so just the background colour follows the
    // style.
    if (m_previewing)
        applyBackground(style);
    else
        showPlaceholder(style);
}

void CameraViewer::onImageVisChanged(bool visable)
{
    // A stored style other than 0 counts as 1, the night look.
    const int style = SettingsManager::instance()->windows_style == 0 ? 0 : 1;
    if (visable) {
        showPlaceholder(style);
    } else {
        m_placeholder->hide();
        applyBackground(style);
    }
    // Image and placeholder exclude each other, and the view takes no input while the placeholder
    // is up.
    if (CImageItem *item = view()->imageItem())
        item->setVisible(!visable);
    setEnabled(!visable);
}

void CameraViewer::onAvocetExInfo()
{
    GLOBAL::ExMessageBox::warningEx(this, tr("Warning"),
                            tr("The camera connection is abnormal. Please reinsert the camera"),
                            QMessageBox::Ok);
    emit cameraUnplug();
}

void CameraViewer::onPostImage(KxData *data, bool needLoadImageControlParam)
{
    std::shared_ptr<UIManager> manager = UIManager::instance();
    // No still was delivered, so the camera's current frame is used in its place. Whichever it is,
    // the unique_ptr below owns it and frees it on each return that does not release it.
    if (!data)
        data = manager->GetCameraFrame(0);
    std::unique_ptr<KxData> still(data);
    auto captureFailed = [this] {
        GLOBAL::ExMessageBox::warningEx(this, tr("Error"), tr("Capture image failed!"),
                                        QMessageBox::Ok);
    };
    if (!still) {
        captureFailed();
        return;
    }
    // The depth is held between 1 and 16 before it is used as a shift. 12 bits give levels 0 to
    // 4095, and a depth of 0 is treated as 1 and gives 0 to 1.
    const int depth = std::min(std::max(still->GetBitDepth(), 1), 16);
    still->SetLevels(0, (1 << depth) - 1, 1.0);

    QImage image = StillImage::toImage(still.get());
    if (image.isNull()) {
        captureFailed();
        return;
    }
    const std::shared_ptr<SettingsManager> settings = SettingsManager::instance();
    // Drawn before the image is offered to the plug-ins, so they receive the overlay as well.
    if (settings->draw_overlay_on_picture)
        RenderWithOverlay(image, true);
    still->SetObjective(settings->objective);

    if (KxData *offered = StillImage::toRgbFrame(image)) {
        if (manager->SendCaptureToPlugins(offered))
            return; // the plug-in keeps the offered frame
        delete offered;
    }

    if (still->m_type == GENERAL::IMAGE_GRAY16) {
        MessageDialog ask(tr("Prompt"),
                          tr("16-bit grayscale image will be saved in TIF format,Click OK to save it"),
                          this);
        if (ask.exec() != QDialog::Accepted)
            return;
        const QString path = DialogSeam::getSaveFileName(this, tr("Save Image"),
                                                         settings->dialogFolder(),
                                                         tr("TIFF File(*.tiff)"));
        // Cancelling gives an empty path, for which lastIndexOf returns -1, and the remembered
        // folder stays as it was.
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash > 0)
            settings->last_folder = path.left(slash);
        bool saved = false;
        if (!path.isEmpty()) {
            // The 16-bit frame itself is written, not the image made from it above, so an overlay
            // drawn on that image is not in the TIFF.
            saved = UIManager::SaveGray16Tiff(still.get(), path);
            if (!saved)
                GLOBAL::ExMessageBox::warningEx(this, tr("Save Image"),
                                                tr("Failed to save ") + path, QMessageBox::Ok);
        }
        // The tab opens even when saving was cancelled or failed, then with an empty path. release
        // hands the frame over, so it is not freed here.
        manager->AddViewerTab(still.release(), saved ? path : QString());
        return;
    }

    // Without automatic saving the image opens in a tab with no path, and no file is written here.
    if (!settings->auto_save) {
        manager->OpenImageInTab(image, QString(), true, true, needLoadImageControlParam,
                                QString());
        return;
    }
    const QString folder =
        StillFileName::saveFolder(settings->gallery_path, settings->gallery_sub_path);
    // The running number is passed by address, so that it can be moved on for the next still.
    const QString path =
        StillFileName::autoPath(folder, settings->name_rules, &settings->name_number,
                                settings->custom_prefixes, settings->image_file_format);
    const QString annotationFile = StillFileName::annotationPath(path);
    // Noted before the annotations are written. If saving the image fails later, this tells a file
    // made just now, which is removed, from an older one, which must stay.
    const bool hadAnnotationFile = QFileInfo::exists(annotationFile);
    if (!settings->draw_overlay_on_picture) {
        // Live-view annotations are in preview pixels.
        CameraManager *camera = CameraManager::instance().get();
        UIManager::SaveAnnotations(this, path,
                                   StillImage::annotationScale(camera->GetCurrentCaptureIndex(),
                                                               camera->GetCurrentPreviewIndex()));
    }
    if (!manager->OpenImageInTab(image, path, true, true, needLoadImageControlParam, path)) {
        // No annotation file of ours stays beside an image that is not there.
        if (!hadAnnotationFile)
            QFile::remove(annotationFile);
        GLOBAL::ExMessageBox::warningEx(this, tr("Save Image"), tr("Failed to save ") + path,
                                        QMessageBox::Ok);
        return;
    }
    if (GalleryView *gallery = manager->GetGalleryView())
        gallery->showFolder(
            StillFileName::joinFolder(settings->gallery_path, settings->gallery_sub_path));
    // The parameters go beside the image under its full name: a.jpg gets a.jpg.ocam.
    manager->SaveCameraParameter(path + QStringLiteral(".ocam"));
    emit manager->centralTabUpdate();
}

void CameraViewer::stopGrabThread()
{
    if (!m_grabThread)
        return;
    GrabThread *thread = m_grabThread;
    // The member is cleared and the signal cut before the wait, so no further rendering is
    // triggered by a thread that is on its way out.
    m_grabThread = nullptr;
    disconnect(thread, &GrabThread::NotifyRender, this, &PictureViewer::RefreshRender);
    thread->setRunning(false);
    // Destroying a QThread that is still running aborts the program. If it has not ended within 5
    // seconds, it is left to delete itself when it finishes.
    if (thread->wait(kGrabStopWaitMs)) {
        delete thread;
    } else {
        qWarning() << "CameraViewer: grab thread did not end; it is freed when it does";
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    }
}

void CameraViewer::closeEvent(QCloseEvent *event)
{
    // Cleared first, so that frames still coming in while the grab thread ends are no longer
    // displayed.
    m_previewing = false;
    stopGrabThread();
    m_caption = tr("No Camera Opened");
    setWindowTitle(m_caption);
    onImageVisChanged(true);
    // The event may be null, in which case the view is reset without the base class's closing.
    if (event)
        PictureViewer::closeEvent(event);
}

bool CameraViewer::StartRecord(QString file)
{
    {
        // The lock covers just this test. It is released before the target is checked and a
        // message box may open, because a live frame waits for the same mutex. A recording that is
        // running or pending makes the call succeed without change.
        QMutexLocker lock(&m_viewMutex);
        if (m_recorder || !m_pendingRecordFile.isEmpty())
            return true;
    }
    const QString problem = UTILS::RecordThread::targetProblem(file);
    if (!problem.isEmpty()) {
        qWarning().noquote() << "CameraViewer: cannot record to" << file << "-" << problem;
        DialogSeam::messageBox(this, QMessageBox::Warning, tr("Record"),
                               tr("The recording cannot start: ") + problem);
        return false;
    }
    QMutexLocker lock(&m_viewMutex);
    const int width = m_frameWidth.load(), height = m_frameHeight.load();
    if (width <= 0 || height <= 0) {
        // No frame yet, so no size to encode: the first frame starts it.
        m_pendingRecordFile = file;
        return true;
    }
    startRecorderLocked(file, width, height);
    return true;
}

// The caller holds m_viewMutex, since m_recorder is set here while frames may be arriving.
void CameraViewer::startRecorderLocked(const QString &file, int width, int height)
{
    auto *recorder = new UTILS::RecordThread(width, height, file);
    // Made on the frame thread for a pending recording: the GUI thread stops and frees it.
    recorder->moveToThread(thread());
    const int64_t elapsed = now() - m_clockStart;
    // The rate measured so far is handed on: 45 frames in 1500 ms give 30. With no time elapsed it
    // is 0.0.
    recorder->setLiveFrameRate(elapsed > 0 ? m_frameCounter.load() / (elapsed / 1000.0) : 0.0);
    // Queued to the GUI thread; dropped with the recorder once it was stopped and freed.
    QPointer<CameraViewer> self(this);
    connect(recorder, &UTILS::RecordThread::failed, recorder, [self, recorder] {
        if (self)
            self->onRecorderFailed(recorder);
    });
    // Started after the failure signal is connected, so that an early failure is not missed.
    recorder->startRecording();
    m_recordInputs = 0;
    m_recorder = recorder;
}

void CameraViewer::onRecorderFailed(UTILS::RecordThread *recorder)
{
    {
        QMutexLocker lock(&m_viewMutex);
        // The failure notice is queued, so by the time it arrives the recorder may have been
        // stopped or replaced. Comparing pointers keeps a late notice from stopping a newer
        // recording; the old pointer is not dereferenced.
        if (m_recorder != recorder)
            return; // stopped already
    }
    stopRecorder(true);
}

void CameraViewer::StopRecord()
{
    stopRecorder(true);
}

void CameraViewer::stopRecorder(bool report)
{
    UTILS::RecordThread *recorder = nullptr;
    {
        QMutexLocker lock(&m_viewMutex);
        // Taking the pointer out under the lock means that no frame can reach the recorder
        // afterwards. The stop itself, which may wait, then runs without the lock and does not
        // hold up the live view. Clearing the pending name cancels a recording that had not begun.
        std::swap(recorder, m_recorder);
        m_pendingRecordFile.clear();
    }
    if (!recorder)
        return;
    if (!recorder->stopRecording()) {
        qWarning() << "CameraViewer: recorder did not end; it is freed when it does";
        // The recorder's thread is still running, so it cannot be deleted yet; it deletes itself
        // on finishing, and no failure is reported for it.
        connect(recorder, &QThread::finished, recorder, &QObject::deleteLater);
        return;
    }
    // Name and reason are copied out before the recorder is deleted, as the warning below needs
    // them.
    const QString file = recorder->fileName();
    const QString reason = recorder->failure();
    delete recorder;
    if (reason.isEmpty() || !report)
        return;
    qWarning().noquote() << "CameraViewer: the recording into" << file << "ended:" << reason;
    // The hook runs before the message box, so its work is done by the time the user reads the
    // warning.
    if (m_hooks.recordingFailed)
        m_hooks.recordingFailed();
    DialogSeam::messageBox(this, QMessageBox::Warning, tr("Record"), tr("The recording stopped: ") + reason);
}

bool CameraViewer::isRecording() const
{
    QMutexLocker lock(&m_viewMutex);
    // A recording that waits for its first frame counts as recording too, in line with the test in
    // StartRecord.
    return m_recorder != nullptr || !m_pendingRecordFile.isEmpty();
}

} // namespace UI
} // namespace ORVIK
