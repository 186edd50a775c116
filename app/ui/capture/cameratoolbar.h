#pragma once

#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLCDNumber;
class QTimer;
class QTimerEvent;
class QToolButton;

namespace ORVIK {
namespace GENERAL {
class KxData;
class TiffFileWriter;
}
namespace UI {
class CameraViewer;
}
}

// The controller of camera capture: selects and plays the camera, takes
// stills, records MP4 with a running time, runs the timed capture series and
// the Z-stack series (motorised over the Z stage, or by hand). Created hidden;
// the customisable tool bar shows its capture, delayed and Z-stack actions
// (commands 3, 4, 5), F8 and F10 reach onCapture and the record toggle. The
// hidden buttons keep the states the slots read (record checked: recording
// runs; play checked: the camera plays).
//
// Series targets: a folder of frame files named by SeriesNaming, or one
// multi-page TIFF ("ganeral/zstack_totiff"); kind 1 timed, 2 Z-stack. One
// series at a time: the timed series and the Z-stacks share the writer, so
// starting one while another runs is refused.
//
// Z-stack units: micrometres. The motorised stack runs on the GUI thread to
// its end (each stage wait bounded by ElectricZManager::WaitForMove).
//
// An unplugged camera (reported by the viewer's frame path, before the GUI
// thread gets to close it) ends a timed series and a motorised stack, both
// keeping the frames stored so far, and a recording started here. Without a
// picture an armed manual stack stores and counts nothing.
//
// Threads: GUI thread only; PNG frames of the timed series are saved on the
// global thread pool, each task owning its image and path copies.
class CameraToolbar : public QWidget
{
    Q_OBJECT

public:
    // The camera viewer operations of the main window's manager. Unset hooks
    // act on the camera viewer directly (setCameraViewer, else the camera
    // host's viewer); showCameraSettingDialog unset does nothing.
    struct Hooks
    {
        std::function<void(const QString &camera)> startCameraViewer;
        std::function<void()> closeCameraViewer;
        std::function<bool(const QString &file)> startRecord;
        std::function<void()> stopRecord;
        std::function<void()> showCameraSettingDialog;
        // The displayed picture with its text keys; null when not previewing.
        std::function<QImage()> grabCameraImage;
        // A new copy of the displayed frame owned by the caller, or null.
        std::function<ORVIK::GENERAL::KxData *(bool adjusted)> getCameraFrame;
        // Series names and folders, and the recording time (tests); unset:
        // the current time.
        std::function<QDateTime()> now;
        // True once the camera is lost (unplugged); unset: the camera
        // viewer's unplug report.
        std::function<bool()> cameraLost;
    };

    explicit CameraToolbar(QWidget *parent = nullptr);
    ~CameraToolbar() override;

    void setHooks(Hooks hooks);
    void setCameraViewer(ORVIK::UI::CameraViewer *viewer);

    // Commands 3 (capture), 4 (timed series, checkable) and 5 (Z-stack,
    // checkable) of the customisable tool bar. Triggering a checkable one
    // runs its series slot with the checked value; the action is unchecked
    // again when the series did not start.
    QAction *captureAction() const { return m_captureAction; }
    QAction *delayCaptureAction() const { return m_delayAction; }
    QAction *zstackCaptureAction() const { return m_zstackAction; }

    bool IsRecording() const;
    void SetRecordChecked(bool checked);
    void SetButtonsEnabled(bool enabled);
    // F8: onCapture. F10: toggles the recording. True when the key was one of them.
    bool HandleKey(int key);
    void SetWindowsStyle(int style);
    bool isBroadcastControlEnabled() const;

    // The displayed picture of viewer, as GrabCameraImage: null when it does
    // not preview; formats the TIFF writer refuses become Format_RGB888,
    // text keys kept.
    static QImage GrabCameraImage(ORVIK::UI::CameraViewer *viewer);

    // State for the tool bar's owner and tests.
    bool isSeriesRunning() const;
    bool isSeriesMode() const { return seriesMode; }
    bool isDelayRunning() const { return delayTimerId != 0; }
    int delayTimerIdentifier() const { return delayTimerId; }
    int intervalMs() const { return delayInterval; }
    QString seriesTarget() const { return saveFolder; }
    int openedCameraIndex() const { return openedIndex; }
    // What the LCD shows, "hh:mm:ss".
    QString recordTimeText() const { return m_recordTimeText; }

signals:
    // UIManager::DisplayDelayCaptureNumber: a negative number clears it.
    void captureNumberChanged(int number);
    // The gallery shows folder (the gallery folder, after a series).
    void galleryFolderChanged(const QString &folder);
    // Checks or unchecks entry id of the customisable tool bar.
    void toolbarEntryChecked(int id, bool checked);
    // The running time of this tool bar's recording, "hh:mm:ss" from
    // "00:00:00" at its start; empty when it ends.
    void recordTimeChanged(const QString &text);

public slots:
    void onSelectDevice(int idx);
    void onPlay(bool checked);
    void onCapture();
    void onRecordButtonClick(bool checked);
    void timerUpDate();
    void setButtonIcon(int frame);
    void onCameraSetting();
    void resetPlayButton();
    bool onDelayCapture(bool checked);
    void NotifyBroadcast(bool enable);
    bool onZstackCapture(bool checked);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    enum class StackEnd { Finished, PageRefused, StageTimeout, CameraLost };

    void setupUi();
    // Runs the stack; why it ended.
    StackEnd RunZStack(float step, float start, int count, int direction);
    // Waits until the view has shown two live frames more than now, so the
    // next page is exposed after the stage settled (the first may have been
    // exposed during the move). Gives up after a hang guard; without a
    // previewing view returns at once.
    void waitForSettledFrame();
    QString AskSeriesPath(QWidget *parent);
    bool StartManualZStack();
    bool isZDeviceOpen() const;
    bool isCameraLost() const;
    ORVIK::UI::CameraViewer *viewer() const;
    QDateTime now() const;
    QString galleryFolder() const;
    QString frameFile(int counter) const;
    // A new dated folder below folder; empty when it cannot be made.
    QString makeSeriesFolder(const QString &folder) const;
    QImage grabImage();
    ORVIK::GENERAL::KxData *cameraFrame(bool adjusted);
    void startCameraViewer(const QString &camera);
    void closeCameraViewer();
    bool startRecord(const QString &file);
    void stopRecord();
    void setEntryChecked(int id, bool checked);
    void closeWriter();
    void refuseSecondSeries(QToolButton *button);
    void information(QWidget *parent, const QString &title, const QString &text);

    QTimer *recordTimer = nullptr;
    int blinkPhase = 0;
    int recordSeconds = 0;
    int openedIndex = -1;
    int delayTimerId = 0;
    int delayInterval = 0;
    float zStep = 0;
    float zStart = 0;
    float zEnd = 0;
    bool seriesMode = false;
    int delayNameCounter = 0;
    int delayShownCounter = 0;
    int seriesCount = 0;
    std::unique_ptr<ORVIK::GENERAL::TiffFileWriter> tiffWriter;
    QString saveFolder;

    QComboBox *m_cameraCombo = nullptr;
    QToolButton *m_playButton = nullptr;
    QToolButton *m_recordButton = nullptr;
    QLCDNumber *m_lcd = nullptr;
    QToolButton *m_captureButton = nullptr;
    QToolButton *m_delayButton = nullptr;
    QToolButton *m_zstackButton = nullptr;
    QToolButton *m_settingButton = nullptr;
    QAction *m_captureAction = nullptr;
    QAction *m_delayAction = nullptr;
    QAction *m_zstackAction = nullptr;

    Hooks m_hooks;
    QPointer<ORVIK::UI::CameraViewer> m_viewer;
    bool m_motorisedRunning = false;
    int m_stackPages = 0;     // frames the motorised stack stored
    QDateTime m_recordStart;  // the recording time catches up after a blocked GUI thread
    int m_style = 0;
    QString m_recordTimeText;
};
