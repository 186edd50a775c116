#pragma once

#include "pictureviewer.h"

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QMutex>
#include <QRect>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class COrvikAlgorithmDllLite;
class QCloseEvent;
class QLabel;
class QPixmap;
class QResizeEvent;

namespace ORVIK {
namespace GENERAL {
class KxData;
}
namespace UTILS {
class RecordThread;
}

namespace UI {

class GrabThread;

// The live-view tab: starts the open camera's stream (pull mode through a
// GrabThread, push mode through the plug-in's callbacks), crops each live
// frame in place to the full-HD region of interest, stabilises it when
// anti-shake is on, hands it to the view, feeds the recorder and reports the
// frame rate. Stills from the still callback go out through postImage.
//
// Ownership: live frames stay the plug-in's; the view copies what it keeps.
// A still emitted by postImage belongs to its receiver (onPostImage frees it).
//
// Threads: SetPreviewData and the callbacks run on the plug-in's frame thread
// or the GrabThread; everything else on the GUI thread. The view mutex guards
// stabilisation, the hand-over to the view and the recorder copy, and the
// recorder pointer itself.
//
// Region of interest: frame pixel coordinates, (0, 0) the top-left pixel;
// clamped to the frame before cropping.
class CameraViewer : public PictureViewer
{
    Q_OBJECT

public:
    // Milliseconds of a steady clock, for the frame rate.
    using Clock = std::function<int64_t()>;

    // Calls into panels that come later; unset hooks do nothing.
    struct Hooks
    {
        std::function<void()> unplugged;               // UIManager::onUnplugCam
        std::function<void(bool)> showMagnification;   // UIManager::ShowMagnification
        // A recording ended by itself or failed to finish (the user is told
        // why): the record buttons show it stopped.
        std::function<void()> recordingFailed;
    };

    explicit CameraViewer(QWidget *parent = nullptr);
    ~CameraViewer() override;

    void setHooks(Hooks hooks);
    // Replaces the frame-rate clock (tests); null restores the steady clock.
    void setClock(Clock clock);

    // Always true. Data mode 0 starts a GrabThread, 1 and 2 install the
    // live, still and microscope callbacks, other modes neither.
    bool StartPreview();
    void SetPreviewData(GENERAL::KxData *frame);
    // A new copy of the shown frame (owned by the caller), with the view's
    // colour adjustments when adjusted is true; null when nothing is shown.
    GENERAL::KxData *GetPreviewData(bool adjusted);
    QImage GetPreviewImage() const;
    bool IsPreviewing() const;
    void SetAntiShake(bool enable);
    bool isAntiShakeAvailable() const;
    // Width rounded down to a multiple of 4; a null rectangle leaves the mode.
    void SetHDROIRect(const QRect &rect);
    QRect hdRoiRect() const;
    bool isHDROIMode() const;
    void leaveHDROIMode();
    void SetWindowStyle(int style);

    // A second call while recording does nothing (true). A file that cannot
    // take a recording (RecordThread::targetProblem) starts nothing: the user
    // is told why and the answer is false. A recorder that fails later (the
    // encoder, the file) ends the recording with its file closed, and the
    // user is told why (Hooks::recordingFailed first).
    bool StartRecord(QString file);
    void StopRecord();
    bool isRecording() const;

    // True once the plug-in reported the camera lost (a null live frame)
    // since the last StartPreview; any thread.
    bool isUnplugReported() const { return m_unplugReported.load(); }
    // Counts a live frame for the frame rate (frame thread).
    void countFrame();
    int frameCounter() const;
    // Live frames handed to the view since it was made; never reset (any
    // thread).
    quint64 shownFrames() const { return m_shownFrames.load(); }
    QString caption() const { return m_caption; }
    // The idle picture as shown (scaled to the widget), null while hidden.
    QPixmap placeholderPicture() const;

    // Still callback body: crops the still to the region of interest scaled
    // to the still size, then emits postImage (still, false), a null still
    // too.
    void handleStill(GENERAL::KxData *still);
    // Live callback body: counts the frame and, while previewing, shows it; a
    // null frame reports the unplug once per preview.
    void handleLive(GENERAL::KxData *frame);

    // Crops frame in place to region (clamped to the frame), read by its
    // type. JPEG and unknown types, and empty regions, change nothing. True
    // when the frame was cropped.
    static bool cropInPlace(GENERAL::KxData *frame, const QRect &region);
    // Region in preview coordinates scaled to still coordinates, width
    // rounded down to a multiple of 4. An empty preview or still size, or
    // equal sizes, give the region unchanged.
    static QRect scaleRegion(const QRect &region, const QSize &preview, const QSize &still);

signals:
    void cameraUnplug();
    void frameSpeed(QString fps, int timeout);
    void postImage(ORVIK::GENERAL::KxData *data, bool needLoadImageControlParam);
    void postImage(ORVIK::GENERAL::KxData *data);
    void GetMicroscopeBrightness(int nval);
    void GetMagnification(QString magnification);

public slots:
    // Takes the still (null: a copy of the shown frame): offers it to the
    // processing plug-ins, then saves it by the naming rules or opens it in
    // a tab; a GRAY16 still is saved as TIFF after asking. Frees it exactly
    // once, or hands it to the tab that keeps it.
    void onPostImage(ORVIK::GENERAL::KxData *data, bool needLoadImageControlParam = false);
    void onImageVisChanged(bool visable);
    void onAvocetExInfo();

public:
    // Stops the live view; also called directly (event may be null) when the
    // camera is closed.
    void closeEvent(QCloseEvent *event) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Shapes belong to the camera they were drawn on: when another camera
    // starts, the live view's shapes are put aside under the previous
    // camera's name and the new camera's own (if any) come back.
    void useShapesOf(const QString &camera);

    void showPlaceholder(int style);
    void scalePlaceholder();
    void stabilise(GENERAL::KxData *frame);
    void feedRecorder(GENERAL::KxData *frame);
    void reportFrameRate();
    void stopGrabThread();
    void applyBackground(int style);
    int64_t now() const;
    // A started recorder of width x height into file; m_viewMutex held.
    void startRecorderLocked(const QString &file, int width, int height);
    // Stops and frees the recorder; a failure it met is reported when report is true.
    void stopRecorder(bool report);
    void onRecorderFailed(UTILS::RecordThread *recorder);

    GrabThread *m_grabThread = nullptr;
    QLabel *m_placeholder = nullptr; // the idle picture over the view
    int m_placeholderStyle = 0;
    UTILS::RecordThread *m_recorder = nullptr; // guarded by m_viewMutex on the frame path
    // A recording asked for before the camera's first frame: it starts with
    // that frame's size (guarded by m_viewMutex).
    QString m_pendingRecordFile;
    std::atomic<bool> m_previewing{false};
    mutable QMutex m_roiMutex; // guards m_hdRoi (GUI writes, frame thread reads)
    QRect m_hdRoi;
    std::unique_ptr<COrvikAlgorithmDllLite> m_algorithm;
    std::atomic<bool> m_takeReference{true};
    int m_referenceWidth = 0;
    int m_referenceHeight = 0;
    mutable QMutex m_viewMutex;
    std::atomic<int> m_frameCounter{0};
    std::atomic<quint64> m_shownFrames{0};
    std::atomic<int> m_frameHeight{0};
    std::atomic<int> m_frameWidth{0};
    int64_t m_clockStart = 0;

    Clock m_clock;
    Hooks m_hooks;
    QString m_caption;
    QString m_deviceName; // of the open camera, read at StartPreview
    QString m_shapesCamera; // whose shapes the view shows
    QHash<QString, QJsonObject> m_cameraShapes; // put aside, by camera name
    std::atomic<bool> m_unplugReported{false};
    int m_recordInputs = 0;
};

} // namespace UI
} // namespace ORVIK
