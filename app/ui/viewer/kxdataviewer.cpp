/*
 * Turns delivered frames into the image on screen. setData adjusts the pixels, counts histograms
 * and builds m_displayImage under m_frameMutex; a queued frameChanged then lets onFrameChanged
 * hand that image to the scene item. The colour setters write m_params under the same mutex and
 * emit colorParaChanged after unlocking, which rebuilds the tables and, outside live view, sends
 * the current still through setData again. OwnedFrame decides whether a replaced still is freed or
 * left to its producer. The remaining code handles zoom, panning and input, and passes mouse and
 * key events to the active annotation tool.
 */
#include "kxdataviewer.h"

#include "annotationmanger.h"
#include "annotationtool.h"
#include "ccrossitem.h"
#include "cgridlineitem.h"
#include "cedfpreviewitem.h"
#include "cimageitem.h"
#include "cstitchpixitem.h"
#include "ioverlayermanager.h"
#include "overlayermanager.h"
#include "kxdata.h"
#include "kxdplaythread.h"
#include "kxdplaytoolbar.h"
#include "measurestyle.h"
#include "orvikalgorithm.h"
#include "settingsmanager.h"
#include "uimanager.h"
#include "viewerdecorationfactory.h"
#include "viewermagnifier.h"
#include "viewermagnificationlabel.h"
#include "viewerregionitem.h"
#include "viewerruler.h"
#include "viewerruleritem.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFuture>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <cmath>

namespace ORVIK {
namespace UI {

using GENERAL::KxData;
using GLOBAL::SettingsManager;
using GLOBAL::UIManager;

namespace {

// The two producer flags after the frame's text.
bool keepsDisplayResult(const KxData &frame)
{
    // setData reads this for two decisions: whether the displayed pixels are stored back into this
    // frame, and whether the still this frame replaces is left unfreed.
    return frame.m_flag;
}

bool mergeOverlay(const KxData &frame)
{
    return frame.m_fluoVisible;
}

// Gives null for index 9 and for values from 17 up, and setData then announces no light name. The
// argument is unsigned, so one comparison covers the whole range.
const char *lightTypeName(uint32_t lightType)
{
    static const char *const kNames[17] = {
        "BF",    "RHOD",        "FITC",        "DAPI",        "AQUA",        "ORANGE",
        "B1",    "G1",          "UV1",         nullptr,       "Merge",       "pseudo_RHOD",
        "pseudo_FITC", "pseudo_DAPI", "pseudo_AQUA", "pseudo_ORANGE", "GRAY"};
    return lightType < 17 ? kNames[lightType] : nullptr;
}

// QImage calls this when the last image over the buffer goes away. info is the heap-allocated
// shared_ptr made in sharedImage, and deleting it drops that image's hold on the buffer.
void releaseKeepAlive(void *info)
{
    delete static_cast<std::shared_ptr<void> *>(info);
}

// An image over a buffer that owner keeps alive for as long as any copy of
// the image exists.
QImage sharedImage(const uchar *data, int width, int height, int bytesPerLine,
                   QImage::Format format, const std::shared_ptr<void> &owner)
{
    // With a const data pointer QImage makes its own copy before any write, so the shared buffer
    // is never changed through the image.
    return QImage(data, width, height, bytesPerLine, format, releaseKeepAlive,
                  new std::shared_ptr<void>(owner));
}

bool sizeDiffers(const KxData &a, const KxData &b)
{
    return a.m_width != b.m_width || a.m_height != b.m_height;
}

// The RGB24 copy a frame's adjusted pixels go to: a plain copy of an RGB24
// frame, a conversion otherwise (null for types without one).
KxData *makeRgbCopy(const KxData &frame, bool copyConstructOnly)
{
    // setDataInPlace passes copyConstructOnly as true because it has already checked that the
    // frame is RGB24.
    if (frame.m_type == GENERAL::IMAGE_RGB24 || copyConstructOnly)
        return new KxData(frame);
    return frame.ToRGB24();
}

unsigned clampedLength(uint64_t length)
{
    // Saturates instead of wrapping: a length of 4294967296 becomes 4294967295, where a plain cast
    // would give 0.
    return unsigned(std::min<uint64_t>(length, UINT_MAX));
}

// Waits for a pool task that uses the caller's locals when the caller leaves
// early (an allocation failure while copying propagates to the caller).
class TaskWait
{
public:
    explicit TaskWait(QFuture<void> &future) : m_future(future) {}
    ~TaskWait()
    {
        // This may run while another exception is unwinding, and a second one leaving the
        // destructor would end the program. After a normal waitForFinished in the caller it
        // returns at once.
        try {
            m_future.waitForFinished();
        } catch (...) {
        }
    }
    TaskWait(const TaskWait &) = delete;
    TaskWait &operator=(const TaskWait &) = delete;

private:
    QFuture<void> &m_future;
};

// Clamps before the cast, since converting an out-of-range double to uint8_t is undefined.
// Fractions are cut off: 254.9 gives 254, -3 gives 0 and 300 gives 255.
uint8_t toneEntry(double v)
{
    if (!(v >= 0.0)) // also NaN
        return 0;
    return v >= 255.0 ? 255 : uint8_t(v);
}

} // namespace

// A still the viewer owns. Shared by the viewer and by display images that
// wrap the still's buffer, so the still outlives every image painting it.
struct KxDataViewer::OwnedFrame
{
    explicit OwnedFrame(KxData *f) : frame(f) {}
    ~OwnedFrame()
    {
        // The flag is read only when the last holder lets go, so clearing it works even while
        // display images still share the still.
        if (owned.load())
            delete frame;
    }
    KxData *frame;
    // Cleared when the still goes back to its producer instead of being freed.
    std::atomic<bool> owned{true};
};

KxDataViewer::KxDataViewer(QWidget *parent)
    : QGraphicsView(parent), m_levelTables(ColorTables::identity()),
      m_plainTables(ColorTables::identity()), m_pseudoTables(ColorTables::identity())
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("KxDataViewer"));
    resize(585, 531);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAcceptDrops(true);
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setWindowTitle(tr("Form"));
    connect(this, &QWidget::customContextMenuRequested, this, &KxDataViewer::OnContextMenu);
    QMetaObject::connectSlotsByName(this);

    m_scene = new QGraphicsScene(this);
    setScene(m_scene);
    m_scene->setSceneRect(0, 0, 1000, 1000);
    m_imageItem = new CImageItem;
    m_gridItem = new CGridLineItem;
    m_crossItem = new CCrossItem;
    // The highest int keeps the grid and the cross above the image and above the merge overlay,
    // which has z value 19.
    m_gridItem->setZValue(2147483647);
    m_crossItem->setZValue(2147483647);
    m_gridItem->setRect(m_scene->sceneRect());
    m_crossItem->setRect(m_scene->sceneRect());
    connect(m_scene, &QGraphicsScene::sceneRectChanged, this, &KxDataViewer::onSceneRectChanged);

    setMouseTracking(true);
    viewport()->setMouseTracking(true);

    m_params = ColorParameters();
    BuildColorTables();
    // setData emits the histogram signals from a pool thread. Arguments of queued signals must be
    // registered types, otherwise Qt drops the call.
    qRegisterMetaType<QVariant>("QVariant");
    qRegisterMetaType<QVector<double>>("QVector<double>");

    // Queued even on the GUI thread: the signal is emitted inside the locked
    // pass, and the slot takes the same (non-recursive) mutex.
    connect(this, &KxDataViewer::frameChanged, this, &KxDataViewer::onFrameChanged,
            Qt::QueuedConnection);
    // On the emitting thread this slot runs directly and locks the frame mutex, so
    // colorParaChanged must be emitted only after the mutex is released.
    connect(this, &KxDataViewer::colorParaChanged, this, &KxDataViewer::onColorParaChanged);

    m_scene->addItem(m_imageItem);
    m_scene->addItem(m_gridItem);
    m_scene->addItem(m_crossItem);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The key has to keep this spelling, or a value already stored under it would no longer be
    // found and the default of true would apply.
    m_stitchMergeEnabled =
        QSettings().value(QStringLiteral("ganeral/Stitch_enable_merge"), true).toBool();

    // The depth-of-field preview follows every zoom and scroll.
    connect(this, &KxDataViewer::fieldOfViewChanged, this, &KxDataViewer::refreshEdfPreview);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &KxDataViewer::refreshEdfPreview);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &KxDataViewer::refreshEdfPreview);
    createDecorations();
}

KxDataViewer::~KxDataViewer()
{
    // The threads that may still show frames here go first.
    waitForStitchResult();
    m_playThread.reset();
    // Items first: their images may keep copies and stills alive.
    m_roiItem = m_aeItem = nullptr;
    m_rulerItem = nullptr;
    m_liveTile = nullptr;
    m_placedTiles.clear();
    m_edfPreview = nullptr;
    // Deletes the items in the scene, which leaves the image, merge, grid and cross pointers
    // dangling until they are nulled just below.
    m_scene->clear();
    m_imageItem = nullptr;
    m_mergeItem = nullptr;
    m_gridItem = nullptr;
    m_crossItem = nullptr;
    QMutexLocker lock(&m_frameMutex);
    m_displayImage = QImage();
    m_spareImages.clear();
    m_histogramCopy.reset();
    m_displayCopy.reset();
    m_discardedCopy.reset();
    m_currentOwner.reset();
    m_retained.clear();
    // These two are plain pointers that own nothing. Any freeing of stills and copies has been
    // done by the owners released above.
    m_currentFrame = nullptr;
    m_displayedFrame = nullptr;
}

// ---------------------------------------------------------------- pipeline

// A back end that calls back into this viewer from SendFrameToPlugins on the
// delivering thread would lock the frame mutex a second time.
void KxDataViewer::assertNotInPluginDelivery(const char *where) const
{
    Q_ASSERT_X(m_pluginDeliveryThread.load() != QThread::currentThreadId(), where,
               "re-entered from SendFrameToPlugins; back ends must deliver results queued");
    Q_UNUSED(where);
}

// Runs one full pass in two locked stretches: the first takes over the frame's levels, the second
// adjusts, counts and builds the image. The mutex is released in between because CheckAdjustments
// and BuildColorTables lock it themselves. During the second stretch two pool tasks work on
// members the mutex guards while this thread holds it and waits for them, so code inside the tasks
// must not lock it or call a getter that does. A null frame is ignored.
void KxDataViewer::setData(KxData *frame, bool sendToPlugins)
{
    if (!frame)
        return;
    assertNotInPluginDelivery("KxDataViewer::setData");

    bool histogramEnabled = false;
    int left = 0, right = 255;
    double gamma = 1.0;
    {
        QMutexLocker lock(&m_frameMutex);
        histogramEnabled = m_histogramEnabled;
        if (histogramEnabled) {
            // The frame's own levels replace the viewer's, so returning to a still brings back the
            // range it was given. With the histogram disabled the viewer's levels stay as they
            // are.
            frame->GetLevels(&left, &right, &gamma);
            m_params.leftLevel = left;
            m_params.rightLevel = right;
            m_params.levelGamma = gamma;
        }
    }
    if (histogramEnabled) {
        if (const char *name = lightTypeName(frame->m_lightType))
            emit updataHistlight(QString::fromLatin1(name));
        CheckAdjustments();
        if (!ColorTransfer::levelsAreIdentity(left, right, gamma))
            BuildColorTables();
    }

    const QList<QRect> roi = roiForPass();

    QMutexLocker lock(&m_frameMutex);
    // Sent before the frame is read below, so anything a plug-in writes into it during the call is
    // part of this pass. The thread id is held only for the length of the call, for
    // assertNotInPluginDelivery to compare with.
    if (sendToPlugins) {
        m_pluginDeliveryThread = QThread::currentThreadId();
        UIManager::instance()->SendFrameToPlugins(0, frame);
        m_pluginDeliveryThread = nullptr;
    }

    const ColorParameters params = m_params;
    const int hue = int(params.hue);
    const int saturation = int(params.saturation);
    const bool gray = params.grayScale;
    const bool live = m_liveView;
    const int counterBefore = m_frameCounter;
    const QImage view = frame->ToQImage(false);
    // A frame type without a QImage view cannot be adjusted and leads to an empty display image
    // further down.
    const bool adjust = m_adjustActive && !view.isNull();
    frame->GetData(); // the pass may change what the frame displays

    // The counter runs from 0 to 9, so live frames are counted on one pass in ten, while a still
    // is counted on each pass.
    const bool histogramPass = SettingsManager::instance()->histogram_visible.load()
        && m_histogramEnabled && (counterBefore == 0 || !live);
    // Live frames whose histograms are not counted need no histogram copy; a
    // still keeps one for an immediate updateHistogram.
    const bool histogramCopyNeeded = adjust && (histogramPass || !live);

    // Task A: the adjusted copy without levels that histograms count on.
    std::shared_ptr<KxData> replacedHistogramCopy;
    // Runs beside the display adjustment on this thread. Both only read the frame's pixels through
    // view and each writes its own copy, here with m_plainTables and there with m_levelTables.
    QFuture<void> taskA = QtConcurrent::run(QThreadPool::globalInstance(), [&]() {
        if (!histogramCopyNeeded) {
            m_histogramCopy.reset();
            return;
        }
        // Read straight from the frame: nothing writes it during the pass, so
        // a scratch copy would only cost a full-frame allocation per pass.
        if (m_histogramCopy && sizeDiffers(*m_histogramCopy, *frame))
            replacedHistogramCopy.reset(m_histogramCopy.release());
        if (!m_histogramCopy)
            m_histogramCopy.reset(makeRgbCopy(*frame, false));
        if (m_histogramCopy)
            ColorTransfer::adjustImage(view, m_histogramCopy->GetData(), m_plainTables, hue,
                                       saturation, gray);
    });
    TaskWait waitA(taskA);

    // These variables together describe the buffer to show. They start as the frame's own pixels
    // and must switch together to the RGB copy, because a mixture would pair a pointer with the
    // wrong stride or format.
    QImage::Format format = view.format();
    int bytesPerLine = view.bytesPerLine();
    const uchar *display = view.constBits();
    std::shared_ptr<void> displayOwner;
    uint64_t displayLength = frame->m_len;
    bool adjusted = false;
    if (adjust) {
        prepareDisplayCopy(*frame, false);
        if (m_displayCopy) {
            ColorTransfer::adjustImage(view, m_displayCopy->GetData(), m_levelTables, hue,
                                       saturation, gray);
            format = QImage::Format_RGB888;
            // Rows of the copy are packed: a width of 1001 gives 3003 bytes, where a QImage that
            // allocates its own rows would pad them to 3004.
            bytesPerLine = frame->m_width * 3;
            display = m_displayCopy->m_data;
            displayOwner = m_displayCopy;
            displayLength = m_displayCopy->m_len;
            adjusted = true;
        }
    }

    // Task B counts on m_histogramCopy, so task A has to be done with it first.
    taskA.waitForFinished();
    if (replacedHistogramCopy)
        m_discardedCopy = std::move(replacedHistogramCopy);

    std::shared_ptr<OwnedFrame> owner;
    // A still that is passed again, for example after a colour change, must keep its existing
    // owner. A second OwnedFrame for the same pointer would delete the frame twice.
    if (!live)
        owner = m_currentOwner && m_currentOwner->frame == frame ? m_currentOwner
                                                                  : std::make_shared<OwnedFrame>(frame);
    // A live frame's buffer stays the plug-in's, so it is never shared.
    if (!adjusted && owner)
        displayOwner = owner;

    // Task B: histograms and the producer's requests.
    QFuture<void> taskB = QtConcurrent::run(QThreadPool::globalInstance(), [&]() {
        if (histogramPass) {
            Histograms h;
            countHistograms(frame, &h, true);
            m_histogram[0] = h.channel[0];
            m_histogram[1] = h.channel[1];
            m_histogram[2] = h.channel[2];
            m_histogram[3] = h.channel[3];
            const bool roiEnable = !roi.isEmpty();
            Histograms region;
            // Only the first region is counted, even if the list holds more.
            if (roiEnable) {
                countRegionHistograms(frame, roi.first(), &region);
                qDebug() << "updataROIHistogram satrt3";
            }
            emit updataHistogram(h.channel[0], h.channel[1], h.channel[2], h.channel[3],
                                 params.leftLevel, params.rightLevel, params.levelGamma, roiEnable);
            if (roiEnable)
                emit updataROIHistogram(region.channel[0], region.channel[1], region.channel[2],
                                        region.channel[3], params.leftLevel, params.rightLevel,
                                        params.levelGamma, true);
        }
        // The smaller of the two lengths is used, so neither the display buffer nor the frame's
        // own length is exceeded. A frame of 1,000,000 bytes with an RGB copy of 3,000,000 stores
        // 1,000,000.
        if (keepsDisplayResult(*frame) && display)
            frame->SetProcessedData(display, clampedLength(std::min(frame->m_len, displayLength)));
        const bool merge = mergeOverlay(*frame);
        if (merge)
            emit signal_fluoMerge();
        // Scene items belong to the GUI thread, so the change is queued there. merge is captured
        // by value because this pass and its locals are gone by the time the lambda runs.
        QMetaObject::invokeMethod(
            this,
            [this, merge]() {
                if (m_mergeItem)
                    m_mergeItem->setVisible(merge);
            },
            Qt::QueuedConnection);
    });
    TaskWait waitB(taskB);

    if (!display) {
        m_displayImage = QImage();
    } else {
        const int width = frame->m_width;
        const int height = frame->m_height;
        // Very large images share their buffer instead of being copied; a 12000 by 9000 RGB still
        // would cost 324,000,000 bytes a pass. An unadjusted live frame has no displayOwner and
        // therefore goes on to the copying branch.
        if ((width > 10000 || height > 10000) && displayOwner) {
            m_displayImage = sharedImage(display, width, height, bytesPerLine, format, displayOwner);
        } else if (live) {
            QImage target = takeSpareImage(width, height, format);
            if (!target.isNull()) {
                // The two strides can differ by padding, so rows are copied one at a time and only
                // as far as both reach.
                const size_t rowBytes = size_t(std::min(bytesPerLine, target.bytesPerLine()));
                for (int y = 0; y < height; ++y)
                    std::memcpy(target.scanLine(y), display + size_t(y) * size_t(bytesPerLine),
                                rowBytes);
            }
            // The scene item may still be painting the previous image, so it is set aside;
            // takeSpareImage can reuse it once its other holders have let go.
            m_spareImages.push_back(m_displayImage);
            m_displayImage = target;
        } else {
            // A deep copy is needed because the next pass may rewrite m_displayCopy in place while
            // this image is still shown.
            m_displayImage = QImage(display, width, height, bytesPerLine, format).copy();
        }
    }

    emit frameChanged();
    m_frameCounter = (m_frameCounter + 1) % 10;

    if (!live) {
        // The flag of the incoming frame decides about the outgoing one: if it is set, the old
        // still's owner is told not to free it. Passing the same still again changes nothing here.
        if (m_currentFrame && m_currentFrame != frame && m_currentOwner
            && m_currentOwner->frame == m_currentFrame && keepsDisplayResult(*frame))
            m_currentOwner->owned = false;
        m_currentOwner = owner;
    } else if (m_currentOwner && m_currentOwner->frame != frame) {
        // When a live frame takes over, the still's owner is parked in m_retained, so the still is
        // not freed by the switch.
        m_retained.push_back(std::move(m_currentOwner));
        m_currentOwner.reset();
    }
    m_currentFrame = frame;

    // The mutex is released on return, so task B, which reads guarded members, must have ended by
    // then.
    taskB.waitForFinished();
    m_displayedFrame = adjusted ? m_displayCopy.get() : frame;
    // Only the live view feeds the recorder: a still tab's pass would leave
    // it a frame that the next still frees.
    if (live)
        SettingsManager::instance()->record_frame = m_displayedFrame;
}

// The pointer is borrowed: the lock covers only reading it, and a later pass may replace or
// rewrite the frame behind it.
KxData *KxDataViewer::displayedFrame() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_displayedFrame;
}

// Finds a buffer from earlier live frames, so that a steady stream needs no full-frame allocation
// each time. The same loop trims the list: unshared images that do not fit are dropped, and images
// still held elsewhere stay while the list has no more than two entries. With three held images
// the first is erased and two remain. The result holds old or uninitialised pixels, so the caller
// must overwrite each row, and it is null if the allocation fails.
QImage KxDataViewer::takeSpareImage(int width, int height, QImage::Format format)
{
    QImage found;
    for (auto it = m_spareImages.begin(); it != m_spareImages.end();) {
        // Only an image nobody else holds may be written; others wait.
        if (found.isNull() && it->isDetached() && it->width() == width
            && it->height() == height && it->format() == format) {
            // Once the list entry is erased, found is the only holder, and scanLine writes into
            // this buffer instead of detaching to a new one.
            found = *it;
            it = m_spareImages.erase(it);
        } else if (it->isNull() || it->isDetached() || m_spareImages.size() > 2) {
            it = m_spareImages.erase(it);
        } else {
            ++it;
        }
    }
    return found.isNull() ? QImage(width, height, format) : found;
}

// Leaves m_displayCopy either matching the frame's size or null, the latter when the frame type
// has no RGB conversion, which setData checks. The caller must hold m_frameMutex.
void KxDataViewer::prepareDisplayCopy(const KxData &frame, bool copyConstructOnly)
{
    if (m_displayCopy && sizeDiffers(*m_displayCopy, frame)) {
        // The image on display may wrap the old copy. It is emptied and the change announced,
        // while the old copy moves to m_discardedCopy instead of being dropped here.
        m_displayImage = QImage();
        emit frameChanged();
        m_discardedCopy = std::move(m_displayCopy);
        m_displayCopy.reset();
    }
    if (!m_displayCopy)
        m_displayCopy.reset(makeRgbCopy(frame, copyConstructOnly));
}

// Fills channels 0 to 2 from the copy adjusted without levels and channel 3 from the displayed
// copy, which has them. If either copy is missing, all four come from the frame itself. It reads
// guarded members without locking, so m_frameMutex must be held for the whole call. setLevels is
// false when updateHistogram only recounts, which leaves the stored levels alone.
void KxDataViewer::countHistograms(KxData *frame, Histograms *out, bool setLevels)
{
    const int left = m_params.leftLevel;
    const int right = m_params.rightLevel;
    const double gamma = m_params.levelGamma;
    const QRect whole;
    if (m_histogramCopy && m_displayCopy) {
        QVector<double> unused;
        if (setLevels) {
            m_histogramCopy->SetLevels(left, right, gamma);
            m_displayCopy->SetLevels(left, right, gamma);
        }
        m_histogramCopy->GetHistogram(out->channel[0], out->channel[1], out->channel[2], unused,
                                      whole);
        QVector<double> r, g, b;
        m_displayCopy->GetHistogram(r, g, b, out->channel[3], whole);
    } else {
        if (setLevels)
            frame->SetLevels(left, right, gamma);
        frame->GetHistogram(out->channel[0], out->channel[1], out->channel[2], out->channel[3],
                            whole);
    }
}

// Like setData, but the adjustment overwrites the frame's own pixels and no plug-in is called. The
// values before the adjustment are gone from the frame afterwards, so passing the same frame again
// adjusts it on top of the first result.
void KxDataViewer::setDataInPlace(KxData *frame)
{
    if (!frame)
        return;
    assertNotInPluginDelivery("KxDataViewer::setDataInPlace");
    QMutexLocker lock(&m_frameMutex);
    const ColorParameters params = m_params;
    const bool live = m_liveView;
    const int counterBefore = m_frameCounter;
    const bool rgb = frame->m_type == GENERAL::IMAGE_RGB24 && !frame->ToQImage(false).isNull();
    if (m_adjustActive && rgb) {
        prepareDisplayCopy(*frame, true);
        uint8_t *pixels = frame->GetData();
        // Source and destination are the same buffer, which suits only RGB24 data; other types
        // skip this step and are shown through ToQImage.
        ColorTransfer::adjustRgb24(pixels, pixels,
                                   size_t(frame->m_width) * size_t(frame->m_height),
                                   m_levelTables, int(params.hue), int(params.saturation),
                                   params.grayScale);
    }
    frame->SetLevels(params.leftLevel, params.rightLevel, 1.0);

    // The one-in-ten count applies here to stills as well as live frames, unlike in setData.
    const bool histogramPass = counterBefore == 0
        && SettingsManager::instance()->histogram_visible.load() && m_histogramEnabled;
    QFuture<void> task = QtConcurrent::run(QThreadPool::globalInstance(), [&]() {
        if (!histogramPass)
            return;
        Histograms h;
        frame->GetHistogram(h.channel[0], h.channel[1], h.channel[2], h.channel[3], QRect());
        emit updataHistogram(h.channel[0], h.channel[1], h.channel[2], h.channel[3],
                             params.leftLevel, params.rightLevel, params.levelGamma, false);
    });
    TaskWait waitTask(task);

    // The pixels are copied because the frame may go back to its producer while the image is still
    // on screen.
    if (rgb)
        m_displayImage = QImage(frame->m_data, frame->m_width, frame->m_height,
                                frame->m_width * 3, QImage::Format_RGB888)
                             .copy();
    else
        m_displayImage = frame->ToQImage(true);
    emit frameChanged();
    m_frameCounter = (m_frameCounter + 1) % 10;

    // The frame it replaces goes back to its producer, unfreed.
    if (m_currentOwner && m_currentOwner->frame != frame) {
        m_currentOwner->owned = false;
        m_currentOwner.reset();
    }
    // Live frames stay without an owner. A still that is already current keeps the owner it has,
    // so only one object ever answers for freeing it.
    if (!live && !m_currentOwner)
        m_currentOwner = std::make_shared<OwnedFrame>(frame);
    m_currentFrame = frame;

    task.waitForFinished();
}

// A full call is a normal pass including plug-ins. The short form only puts the frame's unadjusted
// image on screen: m_currentFrame, the histograms and the tables stay as they were. It touches the
// scene item directly and so belongs on the GUI thread.
void KxDataViewer::ShowFrame(KxData *frame, bool full)
{
    if (!frame)
        return;
    if (full) {
        setData(frame, true);
        return;
    }
    const QImage image = frame->ToQImage(false);
    {
        QMutexLocker lock(&m_frameMutex);
        m_displayImage = image;
    }
    m_imageItem->setImage(image);
    m_imageItem->setVisible(true);
}

// Recounts the current frame without a new pass. The results go into locals and the signals are
// emitted after unlocking, so a directly connected receiver may call the getters that lock the
// mutex. It does nothing while the histogram is hidden or disabled, or when there is no frame.
void KxDataViewer::updateHistogram()
{
    if (!SettingsManager::instance()->histogram_visible.load())
        return;
    const QList<QRect> roi = roiForPass();
    Histograms h, region;
    int left = 0, right = 255;
    double gamma = 1.0;
    {
        QMutexLocker lock(&m_frameMutex);
        if (!m_histogramEnabled || !m_currentFrame)
            return;
        qDebug() << "data: " << static_cast<void *>(m_currentFrame);
        countHistograms(m_currentFrame, &h, false);
        left = m_params.leftLevel;
        right = m_params.rightLevel;
        gamma = m_params.levelGamma;
        if (!roi.isEmpty()) {
            qDebug() << "advshowData: " << static_cast<void *>(m_histogramCopy.get());
            qDebug() << "showData: " << static_cast<void *>(m_displayCopy.get());
            qDebug() << "updateHistogram satrt" << left << "--" << right;
            countRegionHistograms(m_currentFrame, roi.first(), &region);
        }
    }
    emit updataHistogram(h.channel[0], h.channel[1], h.channel[2], h.channel[3], left, right,
                         gamma, false);
    if (!roi.isEmpty())
        emit updataROIHistogram(region.channel[0], region.channel[1], region.channel[2],
                                region.channel[3], left, right, gamma, true);
}

void KxDataViewer::on_SetDataNull()
{
    qDebug() << "on_SetDataNull()";
    {
        QMutexLocker lock(&m_frameMutex);
        if (m_currentOwner) {
            // The flag has to be cleared before the reset, since the reset may drop the last
            // reference and would then free the still.
            m_currentOwner->owned = false;
            m_currentOwner.reset();
        }
        m_currentFrame = nullptr;
    }
    m_imageItem->setVisible(false);
    if (m_mergeItem)
        m_mergeItem->setVisible(false);
}

// Copies the image handle under the lock, which shares the pixels, and touches the scene only
// after unlocking. If several passes finish before this queued slot runs, each call shows the
// latest image. The extra holder created here is why takeSpareImage looks for images nobody else
// shares.
void KxDataViewer::onFrameChanged()
{
    QImage image;
    {
        QMutexLocker lock(&m_frameMutex);
        image = m_displayImage;
    }
    m_imageItem->setImage(image);
    m_imageItem->setVisible(true);
    roiForPass(); // refreshes the ROI that passes on other threads count
    emit signal_FranmeChanged_toFluo(image);
}

void KxDataViewer::onColorParaChanged()
{
    // Called before the lock below because it takes the same mutex.
    BuildColorTables();
    KxData *frame = nullptr;
    {
        QMutexLocker lock(&m_frameMutex);
        // In live view the next delivered frame picks up the new tables, so nothing is passed
        // again.
        if (m_liveView)
            return;
        frame = m_currentFrame;
    }
    // Without a current frame this passes null, which setData ignores.
    setData(frame, true);
}

void KxDataViewer::setFluoMergeImage(const QImage &image)
{
    // The overlay is created with the first merge image, so the other methods must allow for a
    // null m_mergeItem. Once added, it belongs to the scene.
    if (!m_mergeItem) {
        m_mergeItem = new CImageItem;
        m_mergeItem->setZValue(19);
        m_scene->addItem(m_mergeItem);
    }
    m_mergeItem->setImage(image);
}

void KxDataViewer::setMergeOverlayVisible(bool visible)
{
    if (m_mergeItem)
        m_mergeItem->setVisible(visible);
}

// Opens a stretch in which the caller may use the current frame; unlockData must follow on the
// same thread. The mutex is not recursive, so calling currentData or another locking getter in
// between would deadlock.
void KxDataViewer::lockData()
{
    assertNotInPluginDelivery("KxDataViewer::lockData");
    m_frameMutex.lock();
}

void KxDataViewer::unlockData()
{
    m_frameMutex.unlock();
}

KxData *KxDataViewer::currentData() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_currentFrame;
}

// Reads without locking, for callers that already hold the mutex through lockData.
KxData *KxDataViewer::lockedData() const
{
    return m_currentFrame;
}

void KxDataViewer::setHistogramEnabled(bool enabled)
{
    QMutexLocker lock(&m_frameMutex);
    m_histogramEnabled = enabled;
}

bool KxDataViewer::isHistogramEnabled() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_histogramEnabled;
}

// Decides how setData treats the frames that follow: a live frame is only borrowed, while a still
// gets an OwnedFrame and is freed with it. The mode must therefore be set before the frame is
// delivered.
void KxDataViewer::setLiveView(bool live)
{
    QMutexLocker lock(&m_frameMutex);
    m_liveView = live;
}

bool KxDataViewer::isLiveView() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_liveView;
}

// The returned image shares its pixels with the viewer, and while the caller keeps it the live
// path will not reuse that buffer.
QImage KxDataViewer::GetDisplayImage() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_displayImage;
}

CImageItem *KxDataViewer::imageItem() const
{
    return m_imageItem;
}

CImageItem *KxDataViewer::mergeOverlayItem() const
{
    return m_mergeItem;
}

// ------------------------------------------------------------------ tables

void KxDataViewer::BuildColorTables()
{
    QMutexLocker lock(&m_frameMutex);
    // When each identity flag is set there is nothing to adjust, and setData shows the frame's own
    // pixels without an RGB copy.
    m_adjustActive = !ColorTransfer::identityFlags(m_params).all();
    m_levelTables = ColorTransfer::buildTransferTables(m_params, m_pseudoTables, true);
}

// Decides whether the coming pass must adjust, and builds the tables without levels that task A
// uses. After a reset the first call still finds the shared flag true, clears it and stays active;
// the second finds it false and turns the adjustment off. exchange reads and clears in one step,
// since the flag lives in the shared settings.
void KxDataViewer::CheckAdjustments()
{
    QMutexLocker lock(&m_frameMutex);
    m_identity = ColorTransfer::identityFlags(m_params);
    SettingsManager &settings = *SettingsManager::instance();
    bool active = !m_identity.all();
    if (active) {
        settings.adjustments_active = true;
    } else if (settings.adjustments_active.exchange(false)) {
        active = true; // one neutral pass after the last adjustment was reset
    }
    m_adjustActive = active;
    m_plainTables = ColorTransfer::buildTransferTables(m_params, m_pseudoTables, false);
}

void KxDataViewer::AdjustHueSaturation(unsigned char &red, unsigned char &green,
                                       unsigned char &blue, int hue, int saturation)
{
    ColorTransfer::adjustHueSaturation(red, green, blue, hue, saturation);
}

// Types 0 and 99 both switch the pseudo colour off. Type 0 and the real colours emit
// colorParaChanged, which sends a still through a new pass, while 99 only rebuilds the tables and
// leaves the picture until the next pass.
void KxDataViewer::setPseudoColor(int type)
{
    const int build = type == 99 ? 0 : type;
    {
        QMutexLocker lock(&m_frameMutex);
        if (build == 0) {
            m_params.pseudoColorActive = false;
            const IdentityFlags f = ColorTransfer::identityFlags(m_params);
            // The levels count as neutral by their width: a range of 0 to 255 gives 255, and a
            // narrower one such as 20 to 220 gives 200 and keeps the adjustment on.
            m_adjustActive = !(f.invertOrGray && f.contrast && f.offsets && f.hueSaturation
                               && f.brightness && m_params.rightLevel - m_params.leftLevel == 255);
        } else {
            m_params.pseudoColorActive = true;
            m_adjustActive = true;
        }
        ColorTransfer::buildPseudoColorTables(build, &m_levelTables);
        // Both table builders start from m_pseudoTables, so the chosen colour survives later
        // changes of brightness, levels and the rest.
        m_pseudoTables = m_levelTables;
    }
    if (type == 99) {
        // The neutral tables would otherwise drop the other adjustments until
        // the next parameter change.
        BuildColorTables();
        return;
    }
    emit colorParaChanged();
}

// Returns a copy made under the lock, so the caller never sees tables that are half rebuilt.
ColorTables KxDataViewer::levelTables() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_levelTables;
}

ColorTables KxDataViewer::plainTables() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_plainTables;
}

bool KxDataViewer::isAdjustActive() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_adjustActive;
}

bool KxDataViewer::isPseudoColorActive() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_params.pseudoColorActive;
}

int KxDataViewer::hue() const
{
    QMutexLocker lock(&m_frameMutex);
    return int(m_params.hue);
}

int KxDataViewer::saturation() const
{
    QMutexLocker lock(&m_frameMutex);
    return int(m_params.saturation);
}

int KxDataViewer::brightness() const
{
    QMutexLocker lock(&m_frameMutex);
    return int(m_params.brightness);
}

int KxDataViewer::contrast() const
{
    QMutexLocker lock(&m_frameMutex);
    return int(m_params.contrast);
}

int KxDataViewer::redScale() const
{
    QMutexLocker lock(&m_frameMutex);
    return int(m_params.redOffset);
}

int KxDataViewer::greenScale() const
{
    QMutexLocker lock(&m_frameMutex);
    return int(m_params.greenOffset);
}

int KxDataViewer::blueScale() const
{
    QMutexLocker lock(&m_frameMutex);
    return int(m_params.blueOffset);
}

bool KxDataViewer::isInvert() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_params.invert;
}

bool KxDataViewer::isGrayScale() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_params.grayScale;
}

bool KxDataViewer::isFlip() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_flip;
}

bool KxDataViewer::isMirror() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_mirror;
}

int KxDataViewer::bitDepth() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_bitDepth;
}

int KxDataViewer::histogramChannel() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_params.histogramChannel;
}

void KxDataViewer::getLevels(int *left, int *right) const
{
    QMutexLocker lock(&m_frameMutex);
    // Either pointer may be null when the caller wants just one bound.
    if (left)
        *left = m_params.leftLevel;
    if (right)
        *right = m_params.rightLevel;
}

double KxDataViewer::levelGamma() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_params.levelGamma;
}

// Parameters are written under the frame mutex, since a pass on another
// thread reads them; the change signal goes out after unlocking.
void KxDataViewer::storeFloat(float *field, int value)
{
    // field must point at a member guarded by the frame mutex. Storing an equal value emits
    // nothing, which spares a still a full pass for a control that merely repeats its position.
    bool changed = false;
    {
        QMutexLocker lock(&m_frameMutex);
        changed = *field != float(value);
        *field = float(value);
    }
    if (changed)
        emit colorParaChanged();
}

void KxDataViewer::storeBool(bool *field, bool value)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_frameMutex);
        changed = *field != value;
        *field = value;
    }
    if (changed)
        emit colorParaChanged();
}

void KxDataViewer::storeInt(int *field, int value)
{
    // No signal follows, so a new histogram channel or bit depth does not start a pass.
    QMutexLocker lock(&m_frameMutex);
    *field = value;
}

void KxDataViewer::setHue(int val)
{
    storeFloat(&m_params.hue, val);
}

void KxDataViewer::setSaturation(int val)
{
    storeFloat(&m_params.saturation, val);
}

void KxDataViewer::setBrightness(int b)
{
    storeFloat(&m_params.brightness, b);
}

void KxDataViewer::setContrast(int c)
{
    storeFloat(&m_params.contrast, c);
}

void KxDataViewer::setRGBScale(int r, int g, int b)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_frameMutex);
        // The three offsets change under one lock and with one signal, so a pass never sees a
        // mixture of old and new values and a still is processed once instead of three times.
        changed = m_params.redOffset != float(r) || m_params.greenOffset != float(g)
            || m_params.blueOffset != float(b);
        if (changed) {
            m_params.redOffset = float(r);
            m_params.greenOffset = float(g);
            m_params.blueOffset = float(b);
        }
    }
    if (changed)
        emit colorParaChanged();
}

void KxDataViewer::setGrayScale(bool set)
{
    storeBool(&m_params.grayScale, set);
}

void KxDataViewer::setInvert(bool set)
{
    storeBool(&m_params.invert, set);
}

void KxDataViewer::setHistogramRange(int l, int r, double histGamma)
{
    bool hasFrame = false;
    {
        QMutexLocker lock(&m_frameMutex);
        m_params.leftLevel = l;
        m_params.rightLevel = r;
        m_params.levelGamma = histGamma;
        if (m_currentFrame) {
            // With the histogram enabled, setData reads the levels back from the frame into
            // m_params. Without this line the pass started below would restore the frame's
            // previous range.
            m_currentFrame->SetLevels(l, r, histGamma);
            hasFrame = true;
        }
    }
    // Without a frame the new levels simply wait in m_params. With one, the signal is sent even if
    // the values are unchanged.
    if (hasFrame)
        emit colorParaChanged();
}

void KxDataViewer::setFlip(bool set)
{
    QMutexLocker lock(&m_frameMutex);
    m_flip = set;
}

void KxDataViewer::setMirror(bool set)
{
    QMutexLocker lock(&m_frameMutex);
    m_mirror = set;
}

void KxDataViewer::setHistogramChannel(int channel)
{
    storeInt(&m_params.histogramChannel, channel);
}

void KxDataViewer::setBitDepth(int bitDepth)
{
    storeInt(&m_bitDepth, bitDepth);
}

// Applies a tone curve to the displayed copy and shows the result. The mapped pixels go into a new
// image and m_displayCopy stays unchanged, so repeated calls start from the same pixels instead of
// compounding. If red[100] is 130.7, a pixel with red 100 is shown with 130. The next pass
// replaces the result. Without a current frame, or without an RGB conversion for it, nothing
// changes.
void KxDataViewer::setColorTable(int channel, QVector<double> &red, QVector<double> &green,
                                 QVector<double> &blue)
{
    Q_UNUSED(channel);
    // The loop below reads entries 0 to 255 of each table, so shorter ones must be turned away
    // first.
    if (red.size() != 256 || green.size() != 256 || blue.size() != 256) {
        qWarning() << "setColorTable: tone tables need 256 entries each, got" << red.size()
                   << green.size() << blue.size();
        return;
    }
    ColorTables tone;
    for (int i = 0; i < 256; ++i) {
        tone.channel[0][i] = toneEntry(red[i]);
        tone.channel[1][i] = toneEntry(green[i]);
        tone.channel[2][i] = toneEntry(blue[i]);
    }
    {
        QMutexLocker lock(&m_frameMutex);
        if (!m_currentFrame)
            return;
        // A copy left from a frame of another size would show the wrong picture, so it is set
        // aside and a new one is converted from the current frame.
        if (m_displayCopy && sizeDiffers(*m_displayCopy, *m_currentFrame))
            m_discardedCopy = std::move(m_displayCopy);
        if (!m_displayCopy) {
            KxData *copy = m_currentFrame->ToRGB24();
            if (!copy)
                return;
            m_displayCopy.reset(copy);
        }
        const int width = m_displayCopy->m_width;
        const int height = m_displayCopy->m_height;
        QImage mapped(width, height, QImage::Format_RGB888);
        if (mapped.isNull())
            return;
        const uint8_t *src = m_displayCopy->m_data;
        for (int y = 0; y < height; ++y) {
            uint8_t *row = mapped.scanLine(y);
            // The source rows are packed, while the rows of mapped may be padded, so the two
            // pointers are worked out separately for each line.
            const uint8_t *in = src + size_t(y) * size_t(width) * 3;
            for (int x = 0; x < width; ++x) {
                row[3 * x] = tone.channel[0][in[3 * x]];
                row[3 * x + 1] = tone.channel[1][in[3 * x + 1]];
                row[3 * x + 2] = tone.channel[2][in[3 * x + 2]];
            }
        }
        m_displayImage = mapped;
    }
    emit frameChanged();
}

// ------------------------------------------------------------------- scene

void KxDataViewer::setOverlayerManager(INTERFACES::IOverlayerManager *manager)
{
    m_overlayerManager = manager;
    // Another implementation of the interface is stored as well, but it gets neither the ruler
    // theme nor the text and region connections.
    if (auto *layers = qobject_cast<MEASURE::OverlayerManager *>(manager)) {
        layers->SetRulerTheme(SettingsManager::instance()->windows_style);
        connect(this, &KxDataViewer::NotifyInputText, layers, &MEASURE::OverlayerManager::OnTextInput);
        connect(layers, &MEASURE::OverlayerManager::ResetROI, this, &KxDataViewer::OnResetROI);
    }
}

void KxDataViewer::OnResetROI() {}

INTERFACES::IOverlayerManager *KxDataViewer::overlayerManager() const
{
    return m_overlayerManager;
}

void KxDataViewer::setAnnotationManager(AnnotationManger *manager)
{
    m_annotationManager = manager;
}

AnnotationManger *KxDataViewer::annotationManager() const
{
    return m_annotationManager;
}

QRectF KxDataViewer::visibleSceneRect() const
{
    return mapToScene(rect()).boundingRect();
}

// Mode 1 shows one scene unit per pixel and mode 2 fits the whole scene. Any other value, such as
// the 0 that wheelEvent leaves, keeps the current scale. The scale display and the field of view
// are reported in each case.
void KxDataViewer::SetZoomMode(int mode)
{
    m_zoomMode = mode;
    if (mode == 1)
        setTransform(QTransform());
    else if (mode == 2)
        fitInView(sceneRect(), Qt::KeepAspectRatio);
    UIManager::instance()->DisplayScale(float(transform().m11()));
    viewport()->update();
    emit fieldOfViewChanged(visibleSceneRect());
}

int KxDataViewer::zoomMode() const
{
    return m_zoomMode;
}

double KxDataViewer::minScale() const
{
    return m_minScale;
}

void KxDataViewer::ZoomActualSizeAt(QPointF point)
{
    m_zoomMode = 1;
    setTransform(QTransform());
    UIManager::instance()->DisplayScale(float(transform().m11()));
    viewport()->update();
    emit fieldOfViewChanged(visibleSceneRect());
    // Centring turns the point into scroll positions at the current scale, so the transform has to
    // be reset before it.
    centerOn(point);
}

// Moves the content with the pointer: a drag of 10 pixels to the right lowers the horizontal value
// by 10. In a right-to-left layout the horizontal bar runs the other way, so its sign changes,
// while the vertical one is unaffected.
void KxDataViewer::scrollBy(QPoint delta)
{
    QScrollBar *h = horizontalScrollBar();
    h->setValue(isRightToLeft() ? h->value() + delta.x() : h->value() - delta.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
}

// Starting records the first point, and a second start during a pan is ignored. Stopping applies
// the movement left since the last recorded point and then clears the state.
void KxDataViewer::SetPanning(bool start, QPoint point)
{
    if (start) {
        if (m_panning)
            return;
        m_panning = true;
        m_lastPanPoint = point;
        viewport()->setCursor(Qt::ClosedHandCursor);
        return;
    }
    // The point (0, 0) stands for no recorded position, so a stop without a start does not scroll.
    if (m_lastPanPoint != QPoint(0, 0))
        scrollBy(point - m_lastPanPoint);
    if (m_panning) {
        m_panning = false;
        m_lastPanPoint = QPoint(0, 0);
        viewport()->setCursor(Qt::ArrowCursor);
    }
}

void KxDataViewer::PanTo(QPoint point)
{
    // The step is measured from the last recorded point, so SetPanning must have supplied the
    // first one; otherwise the view would jump by the whole distance from (0, 0).
    scrollBy(point - m_lastPanPoint);
    m_lastPanPoint = point;
    viewport()->update();
}

bool KxDataViewer::isPanning() const
{
    return m_panning;
}

void KxDataViewer::UpdateCursor()
{
    const bool drawing = m_annotationManager && m_annotationManager->currentType() != 0;
    viewport()->setCursor(drawing ? Qt::CrossCursor : Qt::ArrowCursor);
}

void KxDataViewer::setAnnotationTool(int type)
{
    if (m_annotationManager)
        m_annotationManager->setCurrentType(MEASURE::SHAPE_TYPE(type));
    // UpdateCursor asks the manager for its current type, so the new type must be set before this
    // call.
    UpdateCursor();
    if (m_annotationManager)
        m_annotationManager->setLabelHint(type != 0);
}

void KxDataViewer::SetWindowsStyle(int style)
{
    if (auto *layers = qobject_cast<MEASURE::OverlayerManager *>(m_overlayerManager.data()))
        layers->SetRulerTheme(style);
    if (m_annotationManager)
        m_annotationManager->refreshTree();
    viewport()->update();
}

bool KxDataViewer::isMovieMode() const
{
    return m_movieMode;
}

CGridLineItem *KxDataViewer::gridItem() const
{
    return m_gridItem;
}

CCrossItem *KxDataViewer::crossItem() const
{
    return m_crossItem;
}

void KxDataViewer::setCenterImgVis(bool vis)
{
    // The annotations are cleared whether the viewer is being shown or hidden.
    if (m_annotationManager)
        m_annotationManager->clear();
    viewport()->update();
    setVisible(vis);
}

void KxDataViewer::on_Setobjenble(bool enable)
{
    // Kept in a member as well, since the label may not exist yet when this is called.
    m_objectiveLabelEnabled = enable;
    if (m_magnificationLabel)
        m_magnificationLabel->setMenuEnabled(enable);
}

void KxDataViewer::onGridLineChanged(int val)
{
    m_gridItem->setStep(val);
}

void KxDataViewer::applyMeasureStyle(const GENERAL::MeasureProperty &style)
{
    onGridLineChanged(style.gridSize);
    viewport()->update();
}

void KxDataViewer::recomputeMinScale()
{
    const QRectF scene = sceneRect();
    // An empty scene would divide by zero, so the earlier limit stays.
    if (scene.width() <= 0 || scene.height() <= 0)
        return;
    // The limit is 60 percent of the scale that fits the scene. A viewport of 1000 by 800 with a
    // scene of 2000 by 1000 gives 0.3 and 0.48, and the smaller, 0.3, is used.
    m_minScale = std::min(viewport()->width() * 0.6 / scene.width(),
                          viewport()->height() * 0.6 / scene.height());
}

void KxDataViewer::onSceneRectChanged(const QRectF &rect)
{
    m_gridItem->setRect(rect);
    m_crossItem->setRect(rect);
    placeMagnificationLabel();
    // The limit depends on the scene's size, so it must follow each change before the next wheel
    // step uses it.
    recomputeMinScale();
    viewport()->update();
}

void KxDataViewer::SetMovieMode(bool set)
{
    m_movieMode = set;
}

void KxDataViewer::Update()
{
    // repaint draws before it returns, whereas update would only schedule the drawing.
    viewport()->repaint();
}

// Offers the press in a fixed order. The right button is left alone after the active signal. A
// visible region that can be moved, or an active ruler item, takes the press through the base
// view, and neither pan, tool nor plug-ins see it. The middle button starts a pan. What remains
// goes to the annotation tool and then to the plug-ins, but not to the base view.
void KxDataViewer::mousePressEvent(QMouseEvent *event)
{
    emit active();
    if (event->button() == Qt::RightButton)
        return;
    const bool regionGrabs = (m_aeItem && m_aeItem->isVisible() && m_aeItem->isMovableMode())
        || (m_roiItem && m_roiItem->isVisible() && m_roiItem->isMovableMode())
        || (m_rulerItem && m_rulerItem->isVisible() && m_rulerItem->isActive());
    if (regionGrabs) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        if (!m_panning) {
            m_panning = true;
            m_lastPanPoint = event->pos();
            viewport()->setCursor(Qt::ClosedHandCursor);
        }
        event->accept();
        return;
    }
    if (m_annotationManager)
        if (const std::shared_ptr<AnnotationTool> tool = m_annotationManager->getActivateTool())
            tool->mousePressEvent(event);
    UIManager::instance()->SendMousePressToPlugins(m_overlayerManager, event->pos().x(),
                                                   event->pos().y());
}

void KxDataViewer::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->pos();
    // A pan takes the whole event, so the markers, the tools and the pixel display stand still
    // until it ends.
    if (m_panning) {
        scrollBy(pos - m_lastPanPoint);
        m_lastPanPoint = pos;
        viewport()->update();
        event->accept();
        return;
    }
    // While a button is held Qt also delivers positions outside the widget, and those are dropped.
    if (pos.x() < 0 || pos.y() < 0 || pos.x() > width() || pos.y() > height())
        return;
    const QPointF scenePoint = mapToScene(pos);
    // The horizontal ruler's visibility decides for both markers.
    if (m_horizontalRuler && m_horizontalRuler->isVisible()) {
        m_horizontalRuler->setMarker(scenePoint.x());
        if (m_verticalRuler)
            m_verticalRuler->setMarker(scenePoint.y());
    }
    if (m_annotationManager)
        if (const std::shared_ptr<AnnotationTool> tool = m_annotationManager->getActivateTool())
            tool->mouseMoveEvent(event);
    // A false result from the plug-ins ends the handling before the pixel display, the magnifier
    // point and the base view.
    if (!UIManager::instance()->SendMouseMoveToPlugins(m_overlayerManager, pos.x(), pos.y()))
        return;

    bool read = false;
    QRgb pixel = 0;
    const int x = int(scenePoint.x());
    const int y = int(scenePoint.y());
    {
        const bool overlay = m_mergeItem && m_mergeItem->isVisible();
        const QImage overlayImage = overlay ? m_mergeItem->image() : QImage();
        QMutexLocker lock(&m_frameMutex);
        // The cast to int rounds towards zero, so a scene position of -0.5 would become pixel 0.
        // The sign is therefore tested on the unrounded point.
        if (m_currentFrame && scenePoint.x() >= 0 && scenePoint.y() >= 0
            && x < m_currentFrame->m_width && y < m_currentFrame->m_height) {
            const QImage &image = overlay ? overlayImage : m_displayImage;
            // The overlay and the display image can differ in size from the current frame, so the
            // position is checked against the image actually read.
            if (image.valid(x, y)) {
                pixel = image.pixel(x, y);
                read = true;
            }
        }
    }
    if (read)
        UIManager::instance()->DisplayPixelInfo(x, y, qRed(pixel), qGreen(pixel), qBlue(pixel), 0);
    m_magnifierPoint = pos;
    QGraphicsView::mouseMoveEvent(event);
}

void KxDataViewer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        SetPanning(false, event->pos());
        event->accept();
        // SetPanning leaves an arrow cursor, and this brings back the cross if a drawing tool is
        // still selected.
        UpdateCursor();
        return;
    }
    if (m_annotationManager) {
        if (const std::shared_ptr<AnnotationTool> tool = m_annotationManager->getActivateTool())
            tool->mouseReleaseEvent(event);
        // Asked only after the tool has handled the release, so the flag reflects the shape as it
        // now stands. keep_measure suppresses the call.
        if (m_annotationManager->activeItemFlag() && !SettingsManager::instance()->keep_measure)
            UIManager::instance()->onDragShape();
    }
    if (UIManager::instance()->SendMouseReleaseToPlugins(m_overlayerManager, event->pos().x(),
                                                         event->pos().y()))
        QGraphicsView::mouseReleaseEvent(event);
}

void KxDataViewer::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_annotationManager)
        if (const std::shared_ptr<AnnotationTool> tool = m_annotationManager->getActivateTool())
            tool->mouseDoubleClickEvent(event);
    QGraphicsView::mouseDoubleClickEvent(event);
}

void KxDataViewer::keyPressEvent(QKeyEvent *event)
{
    if (m_annotationManager)
        if (const std::shared_ptr<AnnotationTool> tool = m_annotationManager->getActivateTool())
            tool->keyPressEvent(event);
    QGraphicsView::keyPressEvent(event);
}

// Zooms by a factor of 1.2 per event and holds the scene point under the pointer in place. The
// scale stays between m_minScale and 5.0: from 4.5 a step up would give 5.4 and is cut to 5.0.
void KxDataViewer::wheelEvent(QWheelEvent *event)
{
    const double s = transform().m11();
    double target;
    if (event->angleDelta().y() > 0) {
        const double factor = 1.2;
        target = s * factor > 5.0 ? 5.0 : s * factor;
    } else {
        const double factor = 1.0 / 1.2;
        target = s * factor < m_minScale ? m_minScale : s * factor;
    }
    const QPoint pointer = event->position().toPoint();
    const QPointF scenePoint = mapToScene(pointer);
    // The view only ever scales, so the new matrix is the target scale itself
    // and the limits are met exactly.
    setTransform(QTransform::fromScale(target, target));
    // Mode 0 keeps a later resize from resetting the scale chosen with the wheel.
    m_zoomMode = 0;
    const QPointF mapped = transform().map(scenePoint);
    // The scroll value is the point's position at the new scale less the pointer's position. Scene
    // x 400 at scale 1.2 maps to 480, and with the pointer at 100 the bar is set to 380.
    horizontalScrollBar()->setValue(int(mapped.x() - pointer.x()));
    verticalScrollBar()->setValue(int(mapped.y() - pointer.y()));
    viewport()->update();
    emit fieldOfViewChanged(visibleSceneRect());
    event->accept();
}

void KxDataViewer::paintEvent(QPaintEvent *event)
{
    // wheelEvent changes the scale without reporting it, so the repaint it triggers does so here.
    UIManager::instance()->DisplayScale(float(transform().m11()));
    feedMagnifier();
    QGraphicsView::paintEvent(event);
}

void KxDataViewer::resizeEvent(QResizeEvent *event)
{
    placePlayBar();
    // Applying the mode again refits the scene to the new size in mode 2 and leaves a wheel zoom
    // untouched.
    SetZoomMode(m_zoomMode);
    placeMagnificationLabel();
    // The lower zoom limit depends on the viewport, which has just changed.
    recomputeMinScale();
    QGraphicsView::resizeEvent(event);
}

void KxDataViewer::dragEnterEvent(QDragEnterEvent *event)
{
    // An ignored drag is offered to the parent widget by Qt, while the base view would have handed
    // it to the scene.
    event->ignore();
}

void KxDataViewer::dragMoveEvent(QDragMoveEvent *event)
{
    event->ignore();
}

void KxDataViewer::dropEvent(QDropEvent *event)
{
    event->ignore();
}

} // namespace UI
} // namespace ORVIK
