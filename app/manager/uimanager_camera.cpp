/*
 * Connects the manager to the camera dock and forwards camera requests from the rest of the
 * program to it. createCameraDock builds the dock and gives it callbacks that lead back into the
 * manager for preview, recording and calibration. After that, control mostly runs the other way:
 * small methods check that camera_control exists and pass the call on, so without a dock they do
 * nothing or return an empty result. The rectangle methods go to the viewers instead, and some
 * methods also keep the buttons of the shared CustomToolbar in step.
 */
#include "uimanager.h"

#include "annotationmanger.h"
#include "cameracontrol.h"
#include "cameradockhost.h"
#include "cameramanager.h"
#include "camerasettingdialog.h"
#include "cameratoolbar.h"
#include "captureandrecord.h"
#include "cameraviewer.h"
#include "component/customtoolbar.h"
#include "component/toolbaractiontable.h"
#include "component/dialogseam.h"
#include "exposure.h"
#include "kxdataviewer.h"
#include "pictureviewer.h"
#include "whitebalance.h"

#include <QDebug>
#include <QPointer>
#include <QTabWidget>

namespace ORVIK {
namespace GLOBAL {

namespace {

// Show and hide operations of the dock by page key ("./customconfig.ini").
struct PageOperations
{
    // Compared as Latin-1 text with the caller's key, exactly and with case: "flip" would not find
    // the row "Flip".
    const char *key;
    // Member pointers let SetCameraPageShown call either operation on whichever dock exists at
    // that moment; the table itself holds no object.
    void (CameraControl::*show)();
    void (CameraControl::*hide)();
};

// A page that is to be switched through SetCameraPageShown needs a row here; a key without one is
// reported back as false.
const PageOperations kPageOperations[] = {
    {"CameraList", &CameraControl::ShowCameraList, &CameraControl::HideCameraList},
    {"CaptureRecord", &CameraControl::ShowCaptureRecord, &CameraControl::HideCaptureRecord},
    {"Exposure", &CameraControl::ShowExposure, &CameraControl::HideExposure},
    {"WhiteBalance", &CameraControl::ShowWhiteBalance, &CameraControl::HideWhiteBalance},
    {"BlackBalance", &CameraControl::ShowBlackBalance, &CameraControl::HideBlackBalance},
    {"Flip", &CameraControl::ShowFlip, &CameraControl::HideFlip},
    {"CameraParameter", &CameraControl::ShowCameraParameter, &CameraControl::HideCameraParameter},
    {"ExtendedProperties", &CameraControl::ShowExtendedProperties,
     &CameraControl::HideExtendedProperties},
};

} // namespace

// Builds the dock, places it as the first tab when there is a tab widget, then fills in the host
// callbacks and connects the signals. The order matters: the connections below reach into pages
// that belong to the new dock.
void UIManager::createCameraDock()
{
    // With a parent, Qt's object tree owns the dock. Without one the manager notes it in
    // m_ownedPanels.
    camera_control = new CameraControl(parent);
    if (!parent)
        m_ownedPanels.append(camera_control);
    if (left_tab) {
        left_tab->insertTab(0, camera_control, tr("Basic"));
        left_tab->setCurrentIndex(0);
    }

    // The dock lives as long as the main window, which outlives the manager
    // only during tear-down: every hook checks that the manager is there.
    QPointer<UIManager> self(this);
    // Each callback captures the guarded pointer, not a bare this, and has an answer for a missing
    // manager: nothing happens, or an empty text, false or a default calibration comes back.
    CameraDockHost host;
    host.startCameraViewer = [self](const QString &name) {
        if (self)
            self->StartCameraViewer(name);
    };
    host.closeCameraViewer = [self] {
        if (self)
            self->CloseCameraViewer();
    };
    host.cameraTabText = [self] { return self ? self->GetCameraTabText() : QString(); };
    host.closeCameraTab = [self] {
        if (self)
            self->onViewerTabClose(0);
    };
    host.startRecord = [self](const QString &file) { return self && self->StartRecord(file); };
    host.stopRecord = [self] {
        if (self)
            self->StopRecord();
    };
    // Read at the moment of the call, so the dock gets the values of the viewer that is current
    // then. Without a current viewer the calibration keeps its default values.
    host.currentCalibration = [self] {
        CameraDockHost::Calibration calibration;
        if (self && self->current_viewer) {
            calibration.objectiveName = self->current_viewer->objectiveName();
            calibration.zoomLensName = self->current_viewer->zoomLensName();
            calibration.measureScale = self->current_viewer->measureScale();
        }
        return calibration;
    };
    // Handed over only after every callback above is assigned, so the dock does not receive a
    // partly filled host.
    camera_control->setHost(host);

    // Qt drops these two connections when the manager is destroyed, because it is the receiver.
    // The source callbacks below have no such tie and therefore test self.
    connect(camera_control->exposurePage(), &Exposure::showAERectRequested, this,
            &UIManager::ShowAERect);
    connect(camera_control->whiteBalancePage(), &WhiteBalance::showAWBRectRequested, this,
            &UIManager::ShowAWBRect);
    camera_control->exposurePage()->setAERectSource([self] {
        return self && self->camera_viewer ? self->camera_viewer->aeRect() : QRect();
    });
    // GetCameraFrame(1) asks for the adjusted frame and gives null while no preview runs, so the
    // page has to expect a null frame.
    camera_control->exposurePage()->setFrameSource(
        [self]() -> GENERAL::KxData * { return self ? self->GetCameraFrame(1) : nullptr; });

    CustomToolbar *toolbar = CustomToolbar::instance();
    QPointer<CameraControl> dock(camera_control);
    connect(toolbar, &CustomToolbar::recordButtonCheckRequested, camera_control,
            [dock](bool checked) {
                if (dock)
                    dock->SetRecordChecked(checked);
            });
    // The tool bar is hidden: its recording (F10) shows its running time on
    // the dock's record display.
    if (camera_toolbar)
        connect(camera_toolbar, &CameraToolbar::recordTimeChanged,
                camera_control->captureRecordPage(), &CaptureAndRecord::showOtherRecording);
}

// Returns the dock, building it first when there is none. A dock built here is brought up to date
// with OnCameraOpen, but the tab, host callbacks and connections come only from createCameraDock.
CameraControl *UIManager::CreateCameraControl()
{
    if (!camera_control) {
        camera_control = new CameraControl(parent);
        if (!parent)
            m_ownedPanels.append(camera_control);
        camera_control->OnCameraOpen();
    }
    camera_control->AutoSaveCameraparameter();
    return camera_control;
}

void UIManager::cameraDockOpened()
{
    if (camera_control)
        camera_control->OnCameraOpen();
}

void UIManager::autoSaveCameraDock()
{
    // Without an open camera the pages hold their defaults, not the camera's
    // values: saving them would overwrite the last camera's set.
    if (camera_control && !CameraManager::instance()->IsNull())
        camera_control->AutoSaveCameraparameter();
}

void UIManager::ResetCameraList()
{
    if (camera_control)
        camera_control->ResetCameraList();
}

void UIManager::ResetPanels()
{
    if (camera_control)
        camera_control->ResetPanels();
}

void UIManager::ExpandCameraPage(const QString &key, bool expand)
{
    if (camera_control)
        camera_control->ExpandPage(key, expand);
}

// Looks the key up in kPageOperations and runs one of the row's two operations. For example "Flip"
// with shown false calls HideFlip and returns true; an unknown key, or no dock, returns false.
bool UIManager::SetCameraPageShown(const QString &key, bool shown)
{
    if (!camera_control)
        return false;
    for (const PageOperations &page : kPageOperations) {
        if (key == QLatin1String(page.key)) {
            (camera_control->*(shown ? page.show : page.hide))();
            return true;
        }
    }
    return false;
}

void UIManager::applyCameraDockStyle(int style)
{
    if (camera_control)
        camera_control->SetWindowStyle(style);
}

void UIManager::SaveCameraParameter(QString path)
{
    if (camera_control)
        camera_control->SaveCameraparameter(path);
}

// The argument is ignored: the file name comes from the current viewer. An image "a.png" leads to
// "a.png.ocam", the name under which SaveCurrentImage stores the parameters.
void UIManager::LoadCameraConfig(QString)
{
    if (!current_viewer || !camera_control)
        return;
    const QString path = current_viewer->filePath();
    if (path.isEmpty())
        return;
    camera_control->LoadCameraparameterFile(path + QStringLiteral(".ocam"));
}

void UIManager::OpenCamera(const QString &name)
{
    if (camera_control)
        camera_control->OpenCamera(name);
}

QStringList UIManager::CameraNames() const
{
    return camera_control ? QStringList(camera_control->CameraNames()) : QStringList();
}

void UIManager::recordingEnded()
{
    // Each stops only its own timer; the recorder is gone already.
    if (camera_control)
        camera_control->OnRecordClicked(false);
    if (camera_toolbar)
        camera_toolbar->onRecordButtonClick(false);
    CustomToolbar::instance()->setChecked(2, false); // "Record"
}

bool UIManager::ToggleRecord(bool start)
{
    if (!camera_control)
        return false;
    return camera_control->OnRecordClicked(start);
}

// Copies the broadcast action's state to the tool bar first, since this is needed with or without
// a dock. The dock then updates the camera buttons itself; only when there is none are they set
// here, by whether a camera is open.
void UIManager::UpdateCameraActions()
{
    if (actionBroadcast) {
        CustomToolbar::instance()->setEnabled(GLOBAL::kBroadcastCommand,
                                              actionBroadcast->isEnabled());
        CustomToolbar::instance()->setChecked(GLOBAL::kBroadcastCommand,
                                              actionBroadcast->isChecked());
    }
    if (camera_control) {
        camera_control->UpdateCameraActions();
        return;
    }
    // Record, Camera, Camera Delay, Camera Zstack, AntiShake.
    const bool open = !CameraManager::instance()->IsNull();
    CustomToolbar *toolbar = CustomToolbar::instance();
    for (int id : {2, 3, 4, 5, 19})
        toolbar->setEnabled(id, open);
}

void UIManager::CheckAWBRectButton(bool checked)
{
    if (camera_control)
        camera_control->SetAwbRectChecked(checked);
}

void UIManager::ShowAERect(bool show)
{
    qDebug() << "ShowAERect" << show;
    if (!camera_viewer || !camera_viewer->view())
        return;
    camera_viewer->ShowAERect(show ? 1 : 0);
}

void UIManager::ShowAWBRect(bool show)
{
    if (current_viewer)
        current_viewer->ShowAWBRect(show);
}

// Fills the caller's rectangle and returns the same pointer. It may be null, in which case nothing
// is written; without a camera viewer the result is an empty rectangle.
QRect *UIManager::GetAERect(QRect *out)
{
    if (out)
        *out = camera_viewer ? camera_viewer->aeRect() : QRect();
    return out;
}

void UIManager::ShowCameraSettingDialog()
{
    // No parent: the dialog is modal on its own, deleted when it ends.
    auto *dialog = new UI::CameraSettingDialog(nullptr);
    // Needs a dialog made with new, and the pointer must not be used once exec has returned.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    UI::DialogSeam::exec(dialog);
}

void UIManager::EnableHDWifiCamera(bool enable)
{
    if (camera_control)
        camera_control->EnableHDWifiCamera(enable);
}

void UIManager::EnablePloverWifiCamera(bool enable)
{
    if (camera_control)
        camera_control->EnablePloverWifiCamera(enable);
}

void UIManager::EnableDunlinWifiCamera(bool enable)
{
    if (camera_control)
        camera_control->EnableCurlewWifiCamera(enable);
}

// Does nothing when no camera is open. Otherwise the viewer is closed and the panels are reset
// before the camera itself is closed, and the play button is reset last.
void UIManager::closeCameraTab()
{
    if (CameraManager::instance()->IsNull())
        return;
    CloseCameraViewer();
    ResetPanels();
    CameraManager::instance()->Close();
    if (camera_toolbar)
        camera_toolbar->resetPlayButton();
}

} // namespace GLOBAL
} // namespace ORVIK
