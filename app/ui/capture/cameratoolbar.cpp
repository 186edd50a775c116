/*
 * Drives camera selection, live view, stills, video recording, timed series and Z stacks from one
 * tool bar. Buttons, actions and the F8 and F10 keys lead to the same slots, which reach the
 * viewer through a hook if one is set and directly otherwise. A series is marked by delayTimerId,
 * seriesMode (manual stack) or m_motorisedRunning. The kinds share saveFolder and tiffWriter, so a
 * second one is refused while another runs. onPlay opens the camera and enables the capture
 * buttons; each series must close the writer when it ends.
 */
#include "cameratoolbar.h"

#include "cameramanager.h"
#include "cameraviewer.h"
#include "component/dialogseam.h"
#include "component/exmessagebox.h"
#include "delaysettingdialog.h"
#include "electriczmanager.h"
#include "kxdata.h"
#include "seriesnaming.h"
#include "settingsmanager.h"
#include "tifffile.h"
#include "zstacksettingdlg.h"

#include <QAction>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLCDNumber>
#include <QListView>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QTimerEvent>
#include <QToolButton>
#include <QUrl>

#include <climits>
#include <new>

using ORVIK::GENERAL::KxData;
using ORVIK::GENERAL::TiffFileWriter;
using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::ElectricZManager;
using ORVIK::GLOBAL::ExMessageBox;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::CameraViewer;
using ORVIK::UI::DialogSeam;

namespace {

const char kRecordIcon1[] = ":/new/icon_files/resource/hi_dpi/toolbar_icon/record_checked.png";
const char kRecordIcon2[] = ":/new/icon_files/resource/hi_dpi/toolbar_icon/record_checked_2.png";
// Handed to TiffFileWriter to tell a timed series from a Z stack.
const int kTimedKind = 1;
const int kZStackKind = 2;
// Shortest interval a timed series accepts: 199 ms is refused, 200 ms is taken.
const int kMinIntervalMs = 200;
const float kMinStep = 0.01f;
// Hang guard of waitForSettledFrame: a camera that stops sending frames.
const int kSettleGuardMs = 10000;

QToolButton *makeButton(QWidget *parent, const char *name, const QString &tip, bool checkable,
                        bool enabled)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumSize(32, 32);
    button->setCheckable(checkable);
    button->setEnabled(enabled);
    button->setToolTip(tip);
    return button;
}

QIcon recordIcon(bool first)
{
    QIcon icon;
    icon.addPixmap(QPixmap(QLatin1String(first ? kRecordIcon1 : kRecordIcon2)), QIcon::Normal,
                   QIcon::Off);
    return icon;
}

// Formats that GrabCameraImage passes on as they are; a picture in any other format is converted
// to RGB888 first.
bool isWritableFormat(QImage::Format format)
{
    return format == QImage::Format_RGB888 || format == QImage::Format_RGBA8888
           || format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16;
}

} // namespace

CameraToolbar::CameraToolbar(QWidget *parent)
    : QWidget(parent)
{
    setupUi();

    m_captureAction = new QAction(tr("Camera"), this);
    m_captureAction->setObjectName(QStringLiteral("capture_action"));
    connect(m_captureAction, &QAction::triggered, this, [this]() { onCapture(); });

    m_delayAction = new QAction(tr("Camera Delay"), this);
    m_delayAction->setObjectName(QStringLiteral("delay_capture_action"));
    m_delayAction->setCheckable(true);
    // onDelayCapture updates the button but not this action, so the action is set here from the
    // result. When the dialog is cancelled or the start is refused, both end up unchecked again.
    // Setting the check state does not emit triggered, so this handler is not entered a second
    // time.
    connect(m_delayAction, &QAction::triggered, this, [this](bool checked) {
        if (checked) {
            const bool started = onDelayCapture(true);
            m_delayAction->setChecked(started);
            m_delayButton->setChecked(started);
        } else {
            m_delayAction->setChecked(false);
            onDelayCapture(false);
        }
    });

    m_zstackAction = new QAction(tr("Camera Zstack"), this);
    m_zstackAction->setObjectName(QStringLiteral("zstack_capture_action"));
    m_zstackAction->setCheckable(true);
    connect(m_zstackAction, &QAction::triggered, this, [this](bool checked) {
        if (checked) {
            // Only an armed manual stack keeps running after the call; a
            // motorised stack has ended by then.
            const bool armed = onZstackCapture(true) && seriesMode;
            m_zstackAction->setChecked(armed);
            m_zstackButton->setChecked(armed);
        } else {
            onZstackCapture(false);
            m_zstackAction->setChecked(false);
        }
    });

    // The combo box is already connected, and the first item added to an empty one becomes
    // current. onSelectDevice therefore runs during this loop and selects that camera, without
    // opening it.
    const QList<QString> cameras = CameraManager::instance()->CameraList();
    for (const QString &name : cameras)
        m_cameraCombo->addItem(QIcon(), name);
}

// A running timed series loses its timer here. The record timer needs no such step, being a child
// object of the tool bar.
CameraToolbar::~CameraToolbar()
{
    if (delayTimerId)
        killTimer(delayTimerId);
}

void CameraToolbar::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CameraToolbar"));
    resize(446, 300);
    setStyleSheet(QStringLiteral("font: 12pt \"\u5FAE\u8F6F\u96C5\u9ED1\";"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setWindowTitle(tr("camera toolbar"));

    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);

    m_cameraCombo = new QComboBox(this);
    m_cameraCombo->setObjectName(QStringLiteral("camera_combo_box"));
    m_cameraCombo->setEditable(true);
    m_cameraCombo->setMaxCount(100);
    m_cameraCombo->setMinimumWidth(120);
    m_cameraCombo->setMaximumWidth(100);
    m_cameraCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_cameraCombo->setToolTip(tr("Select Camera"));
    m_cameraCombo->setView(new QListView(m_cameraCombo));
    layout->addWidget(m_cameraCombo);

    m_playButton = makeButton(this, "play_button", tr("Play"), true, true);
    m_recordButton = makeButton(this, "record_button", tr("Recode(F10)"), true, false);
    m_recordButton->setIconSize(QSize(30, 30));
    m_lcd = new QLCDNumber(this);
    m_lcd->setObjectName(QStringLiteral("lcd"));
    m_lcd->setDigitCount(8);
    m_lcd->setSegmentStyle(QLCDNumber::Flat);
    m_lcd->setFrameShape(QFrame::WinPanel);
    m_lcd->setFrameShadow(QFrame::Raised);
    // Shown by onRecordButtonClick while a recording runs and hidden again when it stops.
    m_lcd->hide();
    m_captureButton = makeButton(this, "capture_button", tr("Capture(F8)"), false, false);
    m_delayButton = makeButton(this, "delay_capture_button", tr("Start Delayed Capture"), true, false);
    m_zstackButton = makeButton(this, "zstack_capture_button", tr("Z-Stack Capture"), true, false);
    m_settingButton = makeButton(this, "camera_setting", tr("Camera Settings"), false, true);
    for (QWidget *widget : {static_cast<QWidget *>(m_playButton),
                            static_cast<QWidget *>(m_recordButton), static_cast<QWidget *>(m_lcd),
                            static_cast<QWidget *>(m_captureButton),
                            static_cast<QWidget *>(m_delayButton),
                            static_cast<QWidget *>(m_zstackButton),
                            static_cast<QWidget *>(m_settingButton)})
        layout->addWidget(widget);

    // clicked follows a user's click and not setChecked, so the code can correct a button's state
    // without starting or stopping anything. currentIndexChanged below is different: it also fires
    // when code changes the index.
    connect(m_recordButton, &QToolButton::clicked, this, &CameraToolbar::onRecordButtonClick);
    connect(m_cameraCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CameraToolbar::onSelectDevice);
    connect(m_playButton, &QToolButton::clicked, this, &CameraToolbar::onPlay);
    connect(m_captureButton, &QToolButton::clicked, this, [this]() { onCapture(); });
    connect(m_settingButton, &QToolButton::clicked, this, &CameraToolbar::onCameraSetting);
    // Stopping also returns true, so the result alone would leave the action checked after a stop;
    // hence the test of both values.
    connect(m_delayButton, &QToolButton::clicked, this, [this](bool checked) {
        const bool result = onDelayCapture(checked);
        m_delayAction->setChecked(checked && result);
    });
    // The return value cannot be used here: a motorised stack returns true although it is over by
    // then. seriesMode is true just while a manual stack is armed, which is the state the action
    // should show.
    connect(m_zstackButton, &QToolButton::clicked, this, [this](bool checked) {
        onZstackCapture(checked);
        m_zstackAction->setChecked(seriesMode);
    });
}

void CameraToolbar::setHooks(Hooks hooks)
{
    m_hooks = std::move(hooks);
}

void CameraToolbar::setCameraViewer(CameraViewer *viewer)
{
    m_viewer = viewer;
}

// A viewer given to setCameraViewer takes precedence over the manager's. Either source can yield
// null, so callers have to test the result.
CameraViewer *CameraToolbar::viewer() const
{
    if (m_viewer)
        return m_viewer.data();
    return CameraManager::instance()->cameraViewer();
}

// The one clock for file names, folder names and recording time, so a hook that replaces it
// affects them all.
QDateTime CameraToolbar::now() const
{
    return m_hooks.now ? m_hooks.now() : QDateTime::currentDateTime();
}

bool CameraToolbar::IsRecording() const
{
    return m_recordButton->isChecked();
}

void CameraToolbar::SetRecordChecked(bool checked)
{
    m_recordButton->setChecked(checked);
}

// Covers the five operating buttons, Play included. The camera list and the settings button keep
// their state, so a series does not lock them through this call.
void CameraToolbar::SetButtonsEnabled(bool enabled)
{
    for (QToolButton *button :
         {m_playButton, m_recordButton, m_captureButton, m_delayButton, m_zstackButton})
        button->setEnabled(enabled);
}

// Returns true when the key was used, which for F8 holds even if onCapture finds no camera and
// does nothing.
bool CameraToolbar::HandleKey(int key)
{
    if (key == Qt::Key_F8) {
        onCapture();
        return true;
    }
    if (key != Qt::Key_F10)
        return false;
    // Imitates a click, where the button has changed state before the slot runs. If the user then
    // cancels the file dialog or recording cannot start, onRecordButtonClick(true) unchecks the
    // button again.
    if (m_recordButton->isChecked()) {
        onRecordButtonClick(false);
        SetRecordChecked(false);
    } else {
        SetRecordChecked(true);
        onRecordButtonClick(true);
    }
    return true;
}

void CameraToolbar::SetWindowsStyle(int style)
{
    m_style = style;
}

// Reads the Play button instead of a flag of its own, so it also gives false while a Z stack keeps
// that button disabled.
bool CameraToolbar::isBroadcastControlEnabled() const
{
    return m_playButton->isEnabled();
}

// The three marks stand for the three kinds of series: a running timer, an armed manual stack and
// a motorised stack inside its call.
bool CameraToolbar::isSeriesRunning() const
{
    return delayTimerId != 0 || seriesMode || m_motorisedRunning;
}

// Gives a null image when there is no viewer or no preview, and callers take that as "no picture".
// The result is in one of the formats isWritableFormat lists, unless the conversion itself fails
// and gives null.
QImage CameraToolbar::GrabCameraImage(CameraViewer *viewer)
{
    if (!viewer || !viewer->IsPreviewing())
        return QImage();
    QImage image = viewer->GetPreviewImage();
    if (image.isNull() || isWritableFormat(image.format()))
        return image;
    QImage converted = image.convertToFormat(QImage::Format_RGB888);
    // Carries the text entries over to the converted image, so a picture that needed conversion is
    // saved with the same entries as one that did not.
    for (const QString &key : image.textKeys())
        converted.setText(key, image.text(key));
    return converted;
}

QImage CameraToolbar::grabImage()
{
    if (m_hooks.grabCameraImage)
        return m_hooks.grabCameraImage();
    return GrabCameraImage(viewer());
}

// The caller takes over the returned frame and must delete it; RunZStack does so with a
// unique_ptr. Null means that no frame could be had.
KxData *CameraToolbar::cameraFrame(bool adjusted)
{
    if (m_hooks.getCameraFrame)
        return m_hooks.getCameraFrame(adjusted);
    CameraViewer *view = viewer();
    if (!view || !view->IsPreviewing())
        return nullptr;
    return view->GetPreviewData(adjusted);
}

void CameraToolbar::startCameraViewer(const QString &camera)
{
    if (m_hooks.startCameraViewer) {
        m_hooks.startCameraViewer(camera);
        return;
    }
    if (CameraViewer *view = viewer())
        view->StartPreview();
}

void CameraToolbar::closeCameraViewer()
{
    if (m_hooks.closeCameraViewer) {
        m_hooks.closeCameraViewer();
        return;
    }
    if (CameraViewer *view = viewer())
        view->closeEvent(nullptr);
}

bool CameraToolbar::startRecord(const QString &file)
{
    if (m_hooks.startRecord)
        return m_hooks.startRecord(file);
    CameraViewer *view = viewer();
    return view && view->IsPreviewing() && view->StartRecord(file);
}

void CameraToolbar::stopRecord()
{
    if (m_hooks.stopRecord) {
        m_hooks.stopRecord();
        return;
    }
    if (CameraViewer *view = viewer())
        view->StopRecord();
}

// Reports a state change made by the program to whoever shows the tool bar entries. Id 4 is the
// timed series and 5 the Z stack; for any other id just the signal is sent.
void CameraToolbar::setEntryChecked(int id, bool checked)
{
    if (id == 4)
        m_delayAction->setChecked(checked);
    else if (id == 5)
        m_zstackAction->setChecked(checked);
    emit toolbarEntryChecked(id, checked);
}

void CameraToolbar::information(QWidget *parent, const QString &title, const QString &text)
{
    ExMessageBox::informationEx(parent, title, text, QMessageBox::Ok);
}

QString CameraToolbar::galleryFolder() const
{
    const auto settings = SettingsManager::instance();
    return SeriesNaming::galleryFolder(settings->gallery_path, settings->gallery_sub_path);
}

// Settings are read for every frame, so a naming rule or file format changed during a series
// applies from the next picture on.
QString CameraToolbar::frameFile(int counter) const
{
    const auto settings = SettingsManager::instance();
    const QString name = SeriesNaming::frameName(settings->name_rules, counter,
                                                 settings->custom_prefixes, now());
    return SeriesNaming::uniquePath(saveFolder, name,
                                    SeriesNaming::safeFormat(settings->image_file_format));
}

// mkpath also succeeds for a folder that already exists. Failure is reported as an empty string,
// which the callers test before they start.
QString CameraToolbar::makeSeriesFolder(const QString &folder) const
{
    const QString path = folder + QLatin1Char('/') + SeriesNaming::seriesFolderName(now());
    return QDir().mkpath(path) ? path : QString();
}

// Must run at the end of every series. timerEvent and RunZStack decide by tiffWriter alone whether
// to write pages or single files, so a writer left behind would swallow the pictures of a later
// folder series. Without a writer it does nothing.
void CameraToolbar::closeWriter()
{
    tiffWriter.reset();
}

// The click has already checked the button, so it is unchecked before the message appears.
void CameraToolbar::refuseSecondSeries(QToolButton *button)
{
    button->setChecked(false);
    information(this, tr("Warning"), tr("Another capture series is running"));
}

bool CameraToolbar::isCameraLost() const
{
    if (m_hooks.cameraLost)
        return m_hooks.cameraLost();
    // Reported from the plug-in's thread; the close it leads to waits for
    // the GUI thread, which a motorised stack holds.
    const CameraViewer *view = viewer();
    return view && view->isUnplugReported();
}

// Decides between the two kinds of Z stack: with an open stage onZstackCapture runs a motorised
// one, otherwise it arms a manual one.
bool CameraToolbar::isZDeviceOpen() const
{
    const std::shared_ptr<ElectricZManager> z = ElectricZManager::current();
    return z && z->IsOpen();
}

void CameraToolbar::onSelectDevice(int idx)
{
    // Choosing the camera that is already open keeps it open. For another one the viewer is closed
    // before the camera, the same order as in onPlay.
    if (idx != openedIndex && openedIndex != -1) {
        qDebug() << "CameraToolbar::onSelectDevice" << openedIndex;
        closeCameraViewer();
        CameraManager::instance()->Close();
        openedIndex = -1;
    }
    m_playButton->setChecked(idx == openedIndex);
    // This only selects; the camera is opened by the next onPlay(true).
    CameraManager::instance()->SelectCamera(m_cameraCombo->currentText());
}

// Starts or stops the live view. Stopping closes the viewer but not the camera, and openedIndex
// stays set, so playing the same entry again skips Open and just restarts the viewer.
void CameraToolbar::onPlay(bool checked)
{
    const auto cameras = CameraManager::instance();
    QToolButton *const four[] = {m_recordButton, m_captureButton, m_delayButton, m_zstackButton};
    if (!checked) {
        for (QToolButton *button : four)
            button->setEnabled(false);
        closeCameraViewer();
        return;
    }
    for (QToolButton *button : four)
        button->setEnabled(true);
    const int current = m_cameraCombo->currentIndex();
    if (openedIndex == current) {
        qDebug() << "CameraToolbar::onPlay 1" << current;
    } else {
        if (openedIndex != -1) {
            qDebug() << "CameraToolbar::onPlay21" << current;
            closeCameraViewer();
            cameras->Close();
            openedIndex = -1;
        }
        // openedIndex is -1 at this point, so after a failed Open the next click tries again
        // instead of taking the camera for open. The four buttons enabled above are disabled
        // again.
        if (!cameras->Open(m_cameraCombo->currentText())) {
            m_playButton->setChecked(false);
            for (QToolButton *button : four)
                button->setEnabled(false);
            return;
        }
        openedIndex = current;
    }
    startCameraViewer(m_cameraCombo->currentText());
    cameras->Play();
}

// Takes one picture by one of three routes: into an armed manual stack, as a copy of the shown
// frame for two cameras known by name, or as a still from the camera according to its trigger
// mode. The manual stack comes first, so while it is armed each capture belongs to it.
void CameraToolbar::onCapture()
{
    const auto cameras = CameraManager::instance();
    if (cameras->IsNull())
        return;

    if (seriesMode) {
        // Without a picture (camera lost, viewer stopped) nothing is stored
        // or counted; the stack stays armed.
        if (isCameraLost())
            return;
        const QImage image = grabImage();
        if (image.isNull())
            return;
        // The setting is read again for each picture, while the writer was made when the stack was
        // armed; if TIFF output was switched on in between, there is no writer and the call ends.
        if (SettingsManager::instance()->zstack_totiff) {
            if (!tiffWriter)
                return;
            if (!tiffWriter->WriteImage(image)) {
                information(nullptr, QString(), tr("ZStack capture exceeds tiff memory limit"));
                emit galleryFolderChanged(galleryFolder());
                emit captureNumberChanged(-1);
                closeWriter();
                // The pages written so far are kept; the series ends here so
                // that later captures are stills again, not silently dropped.
                seriesMode = false;
                // Undoes what StartManualZStack did to the buttons. setEntryChecked then updates
                // the action, which the Z stack button's own state does not reach.
                SetButtonsEnabled(true);
                m_zstackButton->setToolTip(tr("Z-Stack Capture"));
                m_zstackButton->setChecked(false);
                setEntryChecked(5, false);
                return;
            }
        } else if (!image.save(frameFile(seriesCount + 1))) {
            return; // skipped, as a file that cannot be written
        }
        // Raised only once the picture is stored. A failed save leaves the number free for the
        // next attempt, so the files are numbered 1, 2, 3 without a gap.
        ++seriesCount;
        emit captureNumberChanged(seriesCount);
        return;
    }

    const int mode = cameras->GetTriggerMode();
    const QString name = cameras->GetName();
    CameraViewer *view = viewer();
    if (name == QLatin1String("Vyra4KCam") || name == QLatin1String("Lumenera")) {
        if (!view)
            return;
        // A copy of the shown frame, taken under the lock the frame path
        // holds while it hands frames to the view.
        KxData *copy = view->GetPreviewData(false);
        // Handed over outside the lock: the receiver may save or open it.
        if (copy)
            emit view->postImage(copy, false);
        return;
    }
    // In mode 0 Capture returns the still, which is then passed to the viewer's receiver or
    // deleted here when there is no viewer.
    if (mode == 0) {
        KxData *still = cameras->Capture();
        if (view)
            emit view->postImage(still, false); // the receiver owns it now
        else
            delete still;
    } else if (mode == 1 || mode == 2) {
        // Push modes: the still comes through the still callback.
        cameras->Capture();
    }
}

// On start it asks for a file, begins recording and only then sets up the timer and display, so a
// cancelled dialog or a failed start leaves nothing to undo but the button. On stop it resets the
// display state and ends the recording.
void CameraToolbar::onRecordButtonClick(bool checked)
{
    if (checked) {
        const QString start = QUrl::fromLocalFile(SettingsManager::instance()->dialogFolder()).toLocalFile();
        const QString file = DialogSeam::getSaveFileName(this, tr("Save Video"), start,
                                                         tr("MP4 File(*.mp4)"));
        if (file.isEmpty()) {
            m_recordButton->setChecked(false);
            return;
        }
        if (!startRecord(QUrl::fromLocalFile(file).toLocalFile())) {
            // Nothing records: no running timer, no checked button.
            m_recordButton->setChecked(false);
            return;
        }
        m_recordButton->setChecked(true);
        delete recordTimer;
        // Reference for timerUpDate, which compares its tick count with the time since this
        // moment.
        m_recordStart = now();
        recordTimer = new QTimer(this);
        connect(recordTimer, &QTimer::timeout, this, &CameraToolbar::timerUpDate);
        recordTimer->start(1000);
        m_recordTimeText = QStringLiteral("00:00:00");
        m_lcd->display(m_recordTimeText);
        m_lcd->show();
        emit recordTimeChanged(m_recordTimeText);
        return;
    }
    m_recordButton->setChecked(false);
    // The timer marks a recording in progress. A second stop, for example after a lost camera has
    // ended the recording already, returns here and does not call stopRecord again.
    if (!recordTimer)
        return;
    recordTimer->stop();
    // Also reached from the timer's own tick (camera lost).
    recordTimer->deleteLater();
    recordTimer = nullptr;
    // Both counters belong to one recording; without the reset the next one would continue from
    // the old time.
    blinkPhase = 0;
    recordSeconds = 0;
    m_recordButton->setIcon(QIcon());
    m_lcd->hide();
    m_recordTimeText.clear();
    stopRecord();
    emit recordTimeChanged(QString());
}

// Runs once a second while recording: it swaps the button's icon, advances the time and sends it
// out. It is also where a lost camera is noticed during a recording.
void CameraToolbar::timerUpDate()
{
    if (recordTimer && isCameraLost()) {
        // No more frames: the file is finished with what it has.
        onRecordButtonClick(false);
        return;
    }
    m_recordButton->setIcon(recordIcon(blinkPhase == 1));
    blinkPhase = blinkPhase ? 0 : 1;
    ++recordSeconds;
    // Ticks missed while the GUI thread was held (a motorised stack) are
    // made up from the clock.
    if (m_recordStart.isValid()) {
        // If 12 ticks were counted but 20 seconds have passed, the count jumps to 20. A smaller
        // value is ignored, so a clock set back does not make the display run backwards. The upper
        // bound keeps the cast to int in range.
        const qint64 elapsed = m_recordStart.secsTo(now());
        if (elapsed > recordSeconds && elapsed < INT_MAX)
            recordSeconds = int(elapsed);
    }
    // 3725 seconds become 01:02:05: 3725 / 3600 = 1 hour, the remaining 125 / 60 = 2 minutes, and
    // 3725 % 60 = 5 seconds.
    m_recordTimeText = QString::asprintf("%02d:%02d:%02d", recordSeconds / 3600,
                                         recordSeconds % 3600 / 60, recordSeconds % 60);
    m_lcd->display(m_recordTimeText);
    emit recordTimeChanged(m_recordTimeText);
}

void CameraToolbar::setButtonIcon(int frame)
{
    m_recordButton->setIcon(recordIcon(frame != 0));
}

void CameraToolbar::onCameraSetting()
{
    if (m_hooks.showCameraSettingDialog)
        m_hooks.showCameraSettingDialog();
}

// Forgets the open camera without closing it or its viewer, so the next onPlay(true) goes through
// Open again.
void CameraToolbar::resetPlayButton()
{
    openedIndex = -1;
    m_playButton->setChecked(false);
}

// With false, the live view can be neither stopped with the Play button nor moved to another
// camera through the list.
void CameraToolbar::NotifyBroadcast(bool enable)
{
    m_playButton->setEnabled(enable);
    m_cameraCombo->setEnabled(enable);
}

// Starts or ends the timed series. Starting returns true if the series runs afterwards, including
// when it was running already; false means it was cancelled, refused or could not be set up, with
// the button back in its idle state. Ending returns true in either case.
bool CameraToolbar::onDelayCapture(bool checked)
{
    if (!checked) {
        m_delayButton->setToolTip(tr("Start Delayed Capture"));
        m_delayButton->setChecked(false);
        if (!delayTimerId)
            return true; // nothing runs; another series' writer is not ours
        // The timer goes first, so no further tick can ask for the writer that is closed next.
        killTimer(delayTimerId);
        delayTimerId = 0;
        closeWriter();
        emit captureNumberChanged(-1);
        emit galleryFolderChanged(galleryFolder());
        return true;
    }

    if (isSeriesRunning()) {
        if (delayTimerId)
            return true; // already running
        refuseSecondSeries(m_delayButton);
        return false;
    }

    m_delayButton->setToolTip(tr("End Delayed Capture"));
    DelaySettingDialog dialog(this);
    if (DialogSeam::exec(&dialog) != QDialog::Accepted) {
        m_delayButton->setToolTip(tr("Start Delayed Capture"));
        m_delayButton->setChecked(false);
        return false;
    }

    const auto settings = SettingsManager::instance();
    // Read once, so the kind of path asked for and the kind of output created below agree even if
    // the setting changes meanwhile.
    const bool toTiff = settings->zstack_totiff;
    QString target;
    if (settings->auto_save) {
        target = galleryFolder();
        QDir().mkpath(target);
        // Called for folder output too, where the name itself is not used. The target then remains
        // the gallery folder, and makeSeriesFolder adds the series' own folder below it.
        const QString name = SeriesNaming::tiffName(settings->name_rules, &settings->name_number,
                                                    settings->custom_prefixes, now());
        if (toTiff)
            target = SeriesNaming::uniquePath(target, name, QStringLiteral("tiff"));
    } else {
        target = toTiff ? DialogSeam::getSaveFileName(this, tr("Save Tiff File"),
                                                      settings->dialogFolder(),
                                                      tr("Tiff File(*.tiff)"))
                        : DialogSeam::getExistingDirectory(this, tr("Save Folder"),
                                                           settings->dialogFolder(),
                                                           QFileDialog::ShowDirsOnly);
        if (target.isEmpty()) {
            m_delayButton->setToolTip(tr("Start Delayed Capture"));
            m_delayButton->setChecked(false);
            return false;
        }
        settings->last_folder = target;
    }
    saveFolder = target;

    // Checked as a 64-bit value before it is narrowed, since startTimer takes an int; a longer
    // interval would otherwise be cut to a wrong one.
    const qint64 interval = dialog.intervalMs();
    if (interval < kMinIntervalMs || interval > INT_MAX) {
        m_delayButton->setToolTip(tr("Start Delayed Capture"));
        m_delayButton->setChecked(false);
        information(this, tr("Warning"),
                    interval < kMinIntervalMs ? tr("The interval is too short")
                                              : tr("The interval is too long"));
        return false;
    }
    delayInterval = int(interval);

    // The name counter is raised before a picture is written, so the first file gets number 1. The
    // shown counter follows afterwards and leaves out a page the TIFF writer refused.
    delayNameCounter = 0;
    delayShownCounter = 0;
    bool made = false;
    try {
        if (toTiff) {
            // Whether the writer could create its file is judged by the file's existence, so that
            // failure takes the same way out as a folder that could not be made.
            tiffWriter.reset(new TiffFileWriter(saveFolder, kTimedKind));
            made = QFileInfo::exists(saveFolder);
        } else {
            saveFolder = makeSeriesFolder(saveFolder);
            made = !saveFolder.isEmpty();
        }
        if (made) {
            // The first picture comes after one full interval, not at once. A coarse timer may be
            // off by up to 5 percent, which is 10 ms at the shortest interval. An id of 0 means
            // that no timer could be started.
            delayTimerId = startTimer(delayInterval, Qt::CoarseTimer);
            made = delayTimerId != 0;
        }
    } catch (const std::exception &) {
        made = false;
    }
    // -1 is sent around a series, in place of a picture count; here it comes before the first
    // count.
    emit captureNumberChanged(-1);
    if (!made) {
        delayTimerId = 0;
        closeWriter();
        information(this, tr("Failed"), tr("Can not create file!"));
        m_delayButton->setToolTip(tr("Start Delayed Capture"));
        m_delayButton->setChecked(false);
        return false;
    }
    return true;
}

// Takes one picture of the timed series per tick. Events of other timers go to the base class, and
// a missing picture or a refused page ends the series.
void CameraToolbar::timerEvent(QTimerEvent *event)
{
    if (!delayTimerId || event->timerId() != delayTimerId) {
        QWidget::timerEvent(event);
        return;
    }
    // A lost camera ends the series like a null grab: the view may still
    // show the last frame until the unplug is handled.
    const QImage image = isCameraLost() ? QImage() : grabImage();
    if (image.isNull()) {
        setEntryChecked(4, false);
        onDelayCapture(false);
        return;
    }
    ++delayNameCounter;
    if (!tiffWriter) {
        const QString path = frameFile(delayNameCounter);
        // PNG compression is slow, so those files are written on the thread pool and do not hold
        // up the GUI thread. The lambda has its own copies of image and path, and the path is
        // settled before it starts, so later ticks cannot affect it.
        const QString format = SettingsManager::instance()->image_file_format.toLower();
        if (format == QLatin1String("png"))
            QThreadPool::globalInstance()->start([image, path]() { image.save(path); });
        else
            image.save(path);
    } else if (!tiffWriter->WriteImage(image)) {
        // The series is ended before the message is shown, so no tick can arrive while the box is
        // open.
        onDelayCapture(false);
        information(nullptr, QString(), tr("Capture exceeds tiff memory limit"));
        setEntryChecked(4, false);
        return;
    }
    ++delayShownCounter;
    emit captureNumberChanged(delayShownCounter);
}

// Gives the path a Z stack is written to: a file name for TIFF output, otherwise the parent folder
// in which the caller makes the series folder. An empty result means the stack must not start.
QString CameraToolbar::AskSeriesPath(QWidget *parent)
{
    const auto settings = SettingsManager::instance();
    if (settings->auto_save) {
        QString path = galleryFolder();
        QDir().mkpath(path);
        // Made (and the running number advanced) even when not used.
        const QString name = SeriesNaming::tiffName(settings->name_rules, &settings->name_number,
                                                    settings->custom_prefixes, now());
        if (settings->zstack_totiff)
            path = SeriesNaming::uniquePath(path, name, QStringLiteral("tiff"));
        return path;
    }
    if (settings->zstack_totiff) {
        // A local copy, because the dialog gets a pointer to it and may write the chosen filter
        // back; the setting stays as it was.
        QString filter = settings->default_ext_name;
        return DialogSeam::getSaveFileName(parent, tr("Save Tiff File"), settings->dialogFolder(),
                                           tr("Tiff File(*.tiff)"), &filter);
    }
    return DialogSeam::getExistingDirectory(parent, tr("Save Folder"), settings->dialogFolder(),
                                            QFileDialog::ShowDirsOnly);
}

// Prepares a stack whose pictures the user takes one by one. The caller has set seriesMode
// already; on failure it is cleared here, so that later captures are ordinary stills.
bool CameraToolbar::StartManualZStack()
{
    // Only two controls remain in use: Capture adds a picture and the Z stack button ends the
    // series. This happens before the path is asked for, so the failure branch has to enable
    // everything again.
    SetButtonsEnabled(false);
    m_captureButton->setEnabled(true);
    m_zstackButton->setEnabled(true);
    m_zstackButton->setToolTip(tr("ZStack Images are Capturing"));
    saveFolder = AskSeriesPath(this);
    bool made = !saveFolder.isEmpty();
    if (made) {
        if (SettingsManager::instance()->zstack_totiff) {
            tiffWriter.reset(new TiffFileWriter(saveFolder, kZStackKind));
            made = QFileInfo::exists(saveFolder);
        } else {
            saveFolder = makeSeriesFolder(saveFolder);
            made = !saveFolder.isEmpty();
        }
        // Reached just when a path was chosen but the output could not be made. A cancelled dialog
        // skips this block and gets no error message.
        if (!made) {
            closeWriter();
            information(this, tr("Failed"), tr("Can not create file!"));
        }
    }
    if (!made) {
        seriesMode = false;
        SetButtonsEnabled(true);
        m_zstackButton->setToolTip(tr("Z-Stack Capture"));
        m_zstackButton->setChecked(false);
    }
    return made;
}

// Runs the whole motorised stack in one call: move to the start, then for each picture wait for a
// settled frame, store it and step on. The writer or folder must be set up beforehand. The result
// tells why it ended, and m_stackPages how many pictures were stored.
CameraToolbar::StackEnd CameraToolbar::RunZStack(float step, float start, int count, int direction)
{
    m_stackPages = 0;
    const std::shared_ptr<ElectricZManager> z = ElectricZManager::current();
    // Without a stage nothing is stored, and the caller reports that no photos were collected
    // because m_stackPages is still 0.
    if (!z || !z->IsOpen())
        return StackEnd::Finished;
    z->SetMode(2, 2);
    z->SetStep(step);
    z->SetSpeed(1500.0, 2400.0);
    z->MoveTo(start);
    if (!z->WaitForMove())
        return StackEnd::StageTimeout;
    for (int n = 0; n < count; ++n) {
        // The view keeps showing the last frame of a lost camera: no more
        // pages from it.
        if (isCameraLost())
            return StackEnd::CameraLost;
        waitForSettledFrame();
        // Tested again because the wait can last for seconds and the camera may be lost during it.
        if (isCameraLost())
            return StackEnd::CameraLost;
        const std::unique_ptr<KxData> frame(cameraFrame(true));
        // A missing frame is skipped, but the stage still steps, so the later pictures are taken
        // at their intended heights. A refused TIFF page ends the stack, while a single file that
        // cannot be saved is merely not counted.
        if (frame) {
            if (tiffWriter) {
                if (!tiffWriter->WriteKxData(frame.get()))
                    return StackEnd::PageRefused;
                ++m_stackPages;
            } else {
                const QImage image = frame->ToQImage(false);
                if (!image.isNull() && image.save(frameFile(n)))
                    ++m_stackPages;
            }
        }
        // Sends the loop index, which starts at 0 and advances even when nothing was stored; the
        // final message relies on m_stackPages instead.
        emit captureNumberChanged(n);
        // The step also follows the last picture, so a stack of five makes five steps.
        z->Step(direction);
        if (!z->WaitForMove())
            return StackEnd::StageTimeout;
    }
    return StackEnd::Finished;
}

// Waits until the viewer has shown new frames after a stage move, so that the picture is not one
// from before or during it. It gives up when the viewer disappears, stops its preview or exceeds
// the time guard, and the caller then carries on with what is there.
void CameraToolbar::waitForSettledFrame()
{
    // Guarded, because events run inside the loop and the viewer may be deleted meanwhile.
    const QPointer<CameraViewer> view = viewer();
    if (!view || !view->IsPreviewing())
        return;
    // The next frame may have been exposed while the stage was still moving, so the one after it
    // is awaited: with 40 frames shown, the wait ends at 42.
    const quint64 wanted = view->shownFrames() + 2;
    // Frames may reach the view through the GUI thread: keep its events
    // (but not the user's) running meanwhile.
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer guard;
    guard.start();
    connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (!view || view->shownFrames() >= wanted || guard.elapsed() > kSettleGuardMs
            || !view->IsPreviewing())
            loop.quit();
    });
    poll.start(5);
    // If the frames have arrived already, the loop is not entered at all. Otherwise the timer
    // looks every 5 ms.
    if (view->shownFrames() < wanted)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Starts or ends a Z stack. Without an open stage, true on start means that a manual stack is
// armed and continues through onCapture. With a stage the whole stack runs within this call, so it
// is over when the function returns.
bool CameraToolbar::onZstackCapture(bool checked)
{
    if (!checked) {
        if (!seriesMode)
            return true; // a motorised stack has ended already; nothing is armed
        // Cleared before the messages below, so a capture triggered meanwhile is an ordinary still
        // and does not go into the finished stack.
        seriesMode = false;
        SetButtonsEnabled(true);
        m_zstackButton->setToolTip(tr("Z-Stack Capture"));
        m_zstackButton->setChecked(false);
        if (seriesCount != 0) {
            information(nullptr, QString(), tr("ZStack Capture Finish"));
            emit galleryFolderChanged(galleryFolder());
            emit captureNumberChanged(-1);
        } else {
            information(nullptr, QString(), tr("No photos are collected"));
        }
        closeWriter();
        return true;
    }

    // A manual stack that is armed already is not refused like the other two; the next test simply
    // reports success for it.
    if (delayTimerId || m_motorisedRunning) {
        refuseSecondSeries(m_zstackButton);
        return false;
    }
    if (seriesMode)
        return true; // already armed

    if (!isZDeviceOpen()) {
        // Set before the preparation, which clears it again if no output can be made. The count
        // must start at 0 because it numbers the files and decides the closing message.
        seriesMode = true;
        seriesCount = 0;
        return StartManualZStack();
    }

    ORVIK::UI::ZstackSettingdlg dialog(this);
    if (DialogSeam::exec(&dialog) != QDialog::Accepted) {
        m_zstackButton->setChecked(false);
        return false;
    }
    // The buttons stay disabled for the whole run, so each way out from here on must enable them
    // again: the failures through cancel, the normal end further down.
    SetButtonsEnabled(false);
    m_zstackButton->setToolTip(tr("ZStack Images are Capturing"));
    saveFolder = AskSeriesPath(this);
    const auto cancel = [this]() {
        SetButtonsEnabled(true);
        m_zstackButton->setToolTip(tr("Z-Stack Capture"));
        m_zstackButton->setChecked(false);
        return false;
    };
    if (saveFolder.isEmpty())
        return cancel();
    zStep = dialog.stepSize();
    // Written as a negated comparison so that NaN is refused along with small steps; 0.005 fails
    // and 0.01f is accepted.
    if (!(zStep >= kMinStep)) {
        cancel();
        information(this, tr("Warning"), tr("The step size is too short"));
        return false;
    }
    bool made = false;
    if (SettingsManager::instance()->zstack_totiff) {
        tiffWriter.reset(new TiffFileWriter(saveFolder, kZStackKind));
        made = QFileInfo::exists(saveFolder);
    } else {
        saveFolder = makeSeriesFolder(saveFolder);
        made = !saveFolder.isEmpty();
    }
    if (!made) {
        closeWriter();
        cancel();
        information(this, tr("Failed"), tr("Can not create file!"));
        return false;
    }
    dialog.GetZRange(&zStart, &zEnd);
    const int count = dialog.frameCount;
    // Option 1 steps in direction 1, every other option in direction 2.
    const int direction = dialog.rangeOption == 1 ? 1 : 2;

    // Set around the run alone. Events are handled while it waits for frames, and the flag makes a
    // timed series or a second stack refused during that time.
    m_motorisedRunning = true;
    const StackEnd end = RunZStack(zStep, zStart, count, direction);
    m_motorisedRunning = false;

    SetButtonsEnabled(true);
    m_zstackButton->setToolTip(tr("Z-Stack Capture"));
    m_zstackButton->setChecked(false);
    // Done before the messages and the gallery signal, so the file is finished by the time anyone
    // is told about it.
    closeWriter();
    switch (end) {
    case StackEnd::Finished:
        // Null frames store nothing; the writer has removed an empty file.
        information(nullptr, QString(),
                    m_stackPages > 0 ? tr("ZStack Capture Finish") : tr("No photos are collected"));
        break;
    // Pictures stored before an early stop are kept, which is why the gallery signal below is sent
    // for every outcome.
    case StackEnd::PageRefused:
        information(nullptr, QString(), tr("ZStack capture exceeds tiff memory limit"));
        break;
    case StackEnd::StageTimeout:
        information(this, tr("Warning"),
                    tr("The Z stage did not finish its move in time; the Z-stack was stopped"));
        break;
    case StackEnd::CameraLost:
        information(this, tr("Warning"), tr("The camera was lost; the Z-stack was stopped"));
        break;
    }
    emit galleryFolderChanged(galleryFolder());
    emit captureNumberChanged(-1);
    // True even if the stack stopped early: the user has been told by message, and the callers
    // look at seriesMode to see that nothing is armed.
    return true;
}
