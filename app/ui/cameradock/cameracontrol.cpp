/*
 * Runs the camera dock, a window whose tool box holds the pages for choosing and adjusting a
 * camera. Play events enter at OnPlayEvent(), which switches pages on or off to suit the camera
 * family. Page changes enter at OnCameraParameterChange(), which refreshes the cached values and
 * saves them under the current channel. In the other direction a stored set is read from a file,
 * passes through applySet() and LoadCameraparameter(), and reaches first the camera and then the
 * pages. The save methods build a CameraParameterSet from the pages or the cache and hand it to
 * writeFile().
 */
#include "cameracontrol.h"

#include "blackbalance.h"
#include "cameradockhost.h"
#include "cameralist.h"
#include "cameramanager.h"
#include "cameraparameter.h"
#include "cameraparameterfile.h"
#include "cameraparameterset.h"
#include "captureandrecord.h"
#include "component/customconfig.h"
#include "component/customtoolbar.h"
#include "component/exmessagebox.h"
#include "component/toolbox.h"
#include "exposure.h"
#include "extendedproperties.h"
#include "flip.h"
#include "settingsmanager.h"
#include "userdatafile.h"
#include "whitebalance.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonObject>
#include <QSettings>
#include <QtMath>

using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::CustomToolbar;
using ORVIK::GLOBAL::ExMessageBox;
using ORVIK::GLOBAL::SettingsManager;

namespace {

// Tool-box order; the key names the page in "./customconfig.ini".
const char *const kKeys[] = {"CameraList", "CaptureRecord", "Exposure",        "WhiteBalance",
                             "BlackBalance", "Flip",        "CameraParameter", "ExtendedProperties"};
// Each title stands at the same index as its key above and its value in Page, so a new page must
// go to the same place in all three. QT_TRANSLATE_NOOP only marks the text; insertPage()
// translates it.
const char *const kTitles[] = {
    QT_TRANSLATE_NOOP("CameraControl", "Camera List"),
    QT_TRANSLATE_NOOP("CameraControl", "Capture and Record"),
    QT_TRANSLATE_NOOP("CameraControl", "Exposure"),
    QT_TRANSLATE_NOOP("CameraControl", "White Balance"),
    QT_TRANSLATE_NOOP("CameraControl", "Black Balance"),
    QT_TRANSLATE_NOOP("CameraControl", "Flip"),
    QT_TRANSLATE_NOOP("CameraControl", "Camera Parameter"),
    QT_TRANSLATE_NOOP("CameraControl", "Extended Properties"),
};
// The values serve as array indexes, tool box positions and loop bounds. The constructor relies on
// the order: its disabling loop skips only the first page, and its insert loop stops before the
// last one, which is inserted on request.
enum Page {
    kCameraListPage,
    kCaptureRecordPage,
    kExposurePage,
    kWhiteBalancePage,
    kBlackBalancePage,
    kFlipPage,
    kCameraParameterPage,
    kExtendedPropertiesPage,
    kPageCount
};

const int kCameraCommands[] = {2, 3, 4, 5}; // then 19, "AntiShake"
const int kAntiShakeCommand = 19;

const char kDisabledDark[] = "QWidget:disabled{background-color:#444444;}";

// A missing setting counts as style 1, the one that gives the black balance page its dark sheet
// for the disabled state.
int storedWindowsStyle()
{
    return QSettings().value(QStringLiteral("ganeral/windows_style"), 1).toInt();
}

QString sizeText(const QSize &size) { return CaptureAndRecord::sizeText(size); }

} // namespace

// Creates all eight pages whether or not they will be shown, since OnPlayEvent(), the getters and
// the Show methods use the pointers without a null check.
CameraControl::CameraControl(QWidget *parent)
    : QMainWindow(parent), m_host(std::make_shared<CameraDockHost>())
{
    buildForm();
    setWindowTitle(tr("Camera Control"));

    toolBoxWidget = new ToolBox(this);
    cameraList = new CameraList(this, this);
    captureRecord = new CaptureAndRecord(this);
    exposure = new Exposure(this);
    whiteBalance = new WhiteBalance(this);
    cameraParameter = new CameraParameter(this, this);
    flipPageWidget = new Flip(this);
    extendedProperties = new ExtendedProperties(this);
    blackBalance = new BlackBalance(this);
    cameraList->setHost(m_host);
    captureRecord->setHost(m_host);
    // The loop starts after the camera list, so a camera can be picked there while the other pages
    // wait for a play event.
    for (int i = kCaptureRecordPage; i < kPageCount; ++i)
        pageWidget(i)->setEnabled(false);
    // A page shows only inside the tool box; left out, it would sit on the dock.
    for (int i = kCameraListPage; i < kPageCount; ++i)
        pageWidget(i)->hide();

    bool listInserted = false;
    for (int i = kCameraListPage; i <= kCameraParameterPage; ++i) {
        // A hidden page does not shift the others: with Exposure (2) left out, WhiteBalance is
        // still inserted with index 3.
        if (!ReadIni_UI(QLatin1String(kKeys[i])))
            continue;
        if (i == kBlackBalancePage && storedWindowsStyle() == 1)
            blackBalance->setStyleSheet(QLatin1String(kDisabledDark));
        insertPage(i);
        listInserted = listInserted || i == kCameraListPage;
    }
    if (listInserted) {
        // The list's signal and this window's signal of the same name both lead to OnPlayEvent(),
        // so a play change can be reported through either object.
        connect(cameraList, &CameraList::PlayEvent, this, &CameraControl::OnPlayEvent);
        connect(this, &CameraControl::PlayEvent, this, &CameraControl::OnPlayEvent);
    }
    // Read for the log only: the page is inserted by ShowExtendedProperties.
    ReadIni_UI(QLatin1String(kKeys[kExtendedPropertiesPage]));

    setCentralWidget(toolBoxWidget);
    // Must come after the pages are built, because it reads its values from them. It runs before
    // the change signals are connected, so the cache is filled before the first save can use it.
    CollectCameraValues();

    // These four signals lead to a file write in OnCameraParameterChange(), so a page that emits
    // on every slider step causes a write on every step.
    connect(captureRecord, &CaptureAndRecord::cameraParameterChange, this,
            &CameraControl::OnCameraParameterChange);
    connect(exposure, &Exposure::cameraParameterChange, this,
            &CameraControl::OnCameraParameterChange);
    connect(whiteBalance, &WhiteBalance::cameraParameterChange, this,
            &CameraControl::OnCameraParameterChange);
    connect(flipPageWidget, &Flip::cameraParameterChange, this,
            &CameraControl::OnCameraParameterChange);
}

CameraControl::~CameraControl() = default;

void CameraControl::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CameraControl"));
    resize(400, 300);
    setMinimumSize(0, 0);
    setWindowTitle(QStringLiteral("Form"));
}

// Assigns into the shared object instead of replacing the pointer, so whoever holds the pointer
// handed out in the constructor sees the new content. A new object here would leave them with the
// old one.
void CameraControl::setHost(const CameraDockHost &host)
{
    *m_host = host;
}

const CameraDockHost &CameraControl::host() const
{
    return *m_host;
}

// The default branch covers the extended properties page and also an index outside Page, so a
// wrong index gives that page and not null.
QWidget *CameraControl::pageWidget(int index) const
{
    switch (index) {
    case kCameraListPage:
        return cameraList;
    case kCaptureRecordPage:
        return captureRecord;
    case kExposurePage:
        return exposure;
    case kWhiteBalancePage:
        return whiteBalance;
    case kBlackBalancePage:
        return blackBalance;
    case kFlipPage:
        return flipPageWidget;
    case kCameraParameterPage:
        return cameraParameter;
    default:
        return extendedProperties;
    }
}

// One index picks the title, the widget and the key, so the arrays and pageWidget() must agree on
// the order. The title is translated at the time of the call.
void CameraControl::insertPage(int index)
{
    toolBoxWidget->addWidget(index, tr(kTitles[index]), pageWidget(index),
                             QLatin1String(kKeys[index]));
}

bool CameraControl::ReadIni_UI(QString key)
{
    return ORVIK::GLOBAL::readUiDisplay(key);
}

// The stored set is applied only when enable_save_camera_param is on; the extended page follows
// the camera in either case.
void CameraControl::OnCameraOpen()
{
    if (SettingsManager::instance()->enable_save_camera_param)
        LoadCameraparameter();
    extendedProperties->setEnabled(CameraManager::instance()->HasExtendedSettings());
}

// Announces the change first, then brings the pages into their state for playing or stopped. What
// holds for cameras in general is set before the exceptions for one family, which override it, so
// the order of the steps matters.
void CameraControl::OnPlayEvent(bool enable)
{
    const std::shared_ptr<CameraManager> camera = CameraManager::instance();
    // A lambda, so that the name is asked from the manager at each use and not held from before
    // the signal below was handled.
    auto family = [&camera] { return camera->GetName(); };
    qDebug().noquote() << QStringLiteral("OnPlayEvent:") + family();
    emit cameraPreviewChanged(enable);
    captureRecord->UpdateResolutionLists(enable);
    exposure->ApplyPlayState(enable);
    whiteBalance->ApplyPlayState(enable);
    blackBalance->setEnabled(enable && (family() == QLatin1String("VyraCam") ||
                                        family() == QLatin1String("Avocet")));
    // With DirectShow the flip page gets false even while playing; for other families it follows
    // enable.
    flipPageWidget->SetPlaying(family() != QLatin1String("DirectShow") ? enable : false);
    cameraParameter->setEnabled(enable);
    extendedProperties->EnableOnPlay(enable);
    // Gamma is switched on for every family first, so that a camera opened after the one excluded
    // below gets the control back.
    exposure->SetGammaEnabled(true);
    // Has to follow the general steps: it takes back the gamma line above and the
    // setEnabled(enable) of the parameter page, which would otherwise leave those controls on for
    // this family.
    if (family() == QLatin1String("Heron Wi-Fi Camera")) {
        exposure->SetGammaEnabled(false);
        whiteBalance->SetAwbRectEnabled(false);
        cameraParameter->setEnabled(false);
    }
    whiteBalance->SetAwbRectChecked(false);
}

// Puts the dock into its state without a running camera. The exposure timers are stopped
// explicitly, because disabling a widget does not stop a timer and a late tick could still act on
// the page.
void CameraControl::ResetPanels()
{
    cameraList->StopAndReset();
    captureRecord->setEnabled(false);
    exposure->StopTimers();
    exposure->SetPageEnabled(false);
    whiteBalance->SetPageEnabled(false);
    blackBalance->setEnabled(false);
    flipPageWidget->setEnabled(false);
    cameraParameter->setEnabled(false);
    extendedProperties->setEnabled(false);
    CustomToolbar *toolbar = CustomToolbar::instance();
    // The toolbar is separate from the pages, so disabling them does not reach its commands; 2 to
    // 5 and then 19 are switched off one by one.
    for (int id : kCameraCommands)
        toolbar->setEnabled(id, false);
    toolbar->setEnabled(kAntiShakeCommand, false);
}

void CameraControl::UpdateCameraActions()
{
    cameraList->UpdateCameraActions();
}

// The Show methods insert a page at its own index without asking the ini, so a page left out at
// the start can still be brought in.
void CameraControl::ShowCameraList() { insertPage(kCameraListPage); }
void CameraControl::ShowCaptureRecord() { insertPage(kCaptureRecordPage); }
void CameraControl::ShowExposure() { insertPage(kExposurePage); }
void CameraControl::ShowWhiteBalance() { insertPage(kWhiteBalancePage); }

void CameraControl::ShowBlackBalance()
{
    // The style is read again because the setting may have changed since the constructor ran. With
    // another style the page keeps the sheet it has.
    if (storedWindowsStyle() == 1)
        blackBalance->setStyleSheet(QLatin1String(kDisabledDark));
    insertPage(kBlackBalancePage);
}

void CameraControl::ShowFlip() { insertPage(kFlipPage); }
void CameraControl::ShowCameraParameter() { insertPage(kCameraParameterPage); }
void CameraControl::ShowExtendedProperties() { insertPage(kExtendedPropertiesPage); }
// The Hide methods rely on the page object staying alive: OnPlayEvent(), currentSet() and other
// methods go on using the pointer while the page is out of the tool box.
void CameraControl::HideCameraList() { toolBoxWidget->removeWidget(cameraList); }
void CameraControl::HideCaptureRecord() { toolBoxWidget->removeWidget(captureRecord); }
void CameraControl::HideExposure() { toolBoxWidget->removeWidget(exposure); }
void CameraControl::HideWhiteBalance() { toolBoxWidget->removeWidget(whiteBalance); }
void CameraControl::HideBlackBalance() { toolBoxWidget->removeWidget(blackBalance); }
void CameraControl::HideFlip() { toolBoxWidget->removeWidget(flipPageWidget); }
void CameraControl::HideCameraParameter() { toolBoxWidget->removeWidget(cameraParameter); }
void CameraControl::HideExtendedProperties() { toolBoxWidget->removeWidget(extendedProperties); }

void CameraControl::ExpandPage(QString key, bool expand)
{
    toolBoxWidget->expandPage(key, expand);
}

void CameraControl::SetWindowStyle(int style)
{
    toolBoxWidget->SetWindowsStyle(style);
    // This sheet colours the widget in every state, unlike kDisabledDark, whose selector matches
    // only disabled widgets. It goes by the argument and not by the stored setting.
    blackBalance->setStyleSheet(style == 1 ? QStringLiteral("QWidget{background-color:#444444;}")
                                           : QStringLiteral("QWidget{background-color:#e6e6e6;}"));
}

// Copies the page values into the fields that cachedSet() reads. The flags are made by comparing
// with 0, so any other value counts as on.
void CameraControl::CollectCameraValues()
{
    previewHeight = captureRecord->previewHeight();
    previewWidth = captureRecord->previewWidth();
    stillcapHeight = captureRecord->captureHeight();
    stillcapWidth = captureRecord->captureWidth();
    tempTint = whiteBalance->GetTempTint();
    autoae = exposure->GetAutoExpose() != 0;
    autoawb = whiteBalance->GetAutoWhiteBalance() != 0;
    bflip = flipPageWidget->GetFlip() != 0;
    bmirror = flipPageWidget->GetMirror() != 0;
    brightness = exposure->GetBrightness();
    expose = exposure->GetExposeValue();
    gain = exposure->GetGain();
    gamma = exposure->GetGamma();
}

void CameraControl::ResetCameraList() { cameraList->ResetCameraList(); }
QList<QString> CameraControl::CameraNames() const { return cameraList->CameraNames(); }
void CameraControl::OpenCamera(QString name) { cameraList->OpenCamera(name); }
void CameraControl::EnableHDWifiCamera(bool enable) { cameraList->EnableHDWifiCamera(enable); }
void CameraControl::EnablePloverWifiCamera(bool enable) { cameraList->EnablePloverWifiCamera(enable); }
void CameraControl::EnableCurlewWifiCamera(bool enable) { cameraList->EnableCurlewWifiCamera(enable); }

bool CameraControl::OnRecordClicked(bool checked) { return captureRecord->on_tb_record_clicked(checked); }
void CameraControl::SetRecordChecked(bool checked) { captureRecord->setRecordChecked(checked); }
bool CameraControl::IsRecordChecked() const { return captureRecord->isRecordChecked(); }
void CameraControl::ApplyResolutionText(QString text) { captureRecord->OnResolutionChanged(text); }
void CameraControl::ApplyCaptureSizeText(QString text) { captureRecord->OnCaptureSizeChanged(text); }
bool CameraControl::IsAutoExposeChecked() const { return exposure->IsAutoExposeChecked(); }
void CameraControl::SetAutoExposeChecked(bool checked) { exposure->SetAutoExposeChecked(checked); }
bool CameraControl::IsWhiteBalanceActive() const { return whiteBalance->GetAutoWhiteBalance() != 0; }
void CameraControl::SetAwbRectChecked(bool checked) { whiteBalance->SetAwbRectChecked(checked); }

// This file is used with a single set under the key "gen"; the one below holds a set for each
// channel name at its top level.
QString CameraControl::cameraParameterPath()
{
    return ORVIK::GLOBAL::userDataFile(QStringLiteral("cameraparameter"));
}

QString CameraControl::fluoParameterPath()
{
    return ORVIK::GLOBAL::userDataFile(QStringLiteral("fluo_cameraparameter"));
}

// Reads the pages at the moment of the call, whereas cachedSet() returns what the last
// CollectCameraValues() stored. The two flags add parts that do not come from the pages: white
// balance gains asked from the camera and the calibration asked from the host. A part not
// requested stays at its defaults, so the flags have to fit the key list that the caller passes to
// writeTo().
CameraParameterSet CameraControl::currentSet(bool withCameraWB, bool withCalibration) const
{
    CameraParameterSet s;
    s.cameraName = SettingsManager::instance()->last_camere_name;
    s.bflip = flipPageWidget->GetFlip() != 0;
    s.bmirror = flipPageWidget->GetMirror() != 0;
    s.autoawb = whiteBalance->GetAutoWhiteBalance() != 0;
    s.tempTint = whiteBalance->GetTempTint();
    s.autoae = exposure->GetAutoExpose() != 0;
    s.expose = exposure->GetExposeValue();
    s.brightness = exposure->GetBrightness();
    s.gamma = exposure->GetGamma();
    s.gain = exposure->GetGain();
    s.previewWidth = captureRecord->previewWidth();
    s.previewHeight = captureRecord->previewHeight();
    s.stillcapWidth = captureRecord->captureWidth();
    s.stillcapHeight = captureRecord->captureHeight();
    if (withCameraWB) {
        const std::shared_ptr<CameraManager> camera = CameraManager::instance();
        s.wbRed = camera->GetParameter(QStringLiteral("WB_RED"));
        s.wbGreen = camera->GetParameter(QStringLiteral("WB_GREEN"));
        s.wbBlue = camera->GetParameter(QStringLiteral("WB_BLUE"));
    }
    // The host may have supplied no callback; the test keeps an empty one from being called, and
    // the set then goes without objective, zoom lens and scale.
    if (withCalibration && m_host->currentCalibration) {
        const CameraDockHost::Calibration calibration = m_host->currentCalibration();
        s.objectName = calibration.objectiveName;
        s.lensName = calibration.zoomLensName;
        s.measureScale = calibration.measureScale;
    }
    return s;
}

// Only the camera name is read afresh. The rest comes from the cache, so CollectCameraValues() has
// to run first for the set to be up to date.
CameraParameterSet CameraControl::cachedSet() const
{
    CameraParameterSet s;
    s.cameraName = SettingsManager::instance()->last_camere_name;
    s.bflip = bflip;
    s.bmirror = bmirror;
    s.autoawb = autoawb;
    s.tempTint = tempTint;
    s.autoae = autoae;
    s.expose = expose;
    s.brightness = brightness;
    s.gamma = gamma;
    s.gain = gain;
    s.previewWidth = previewWidth;
    s.previewHeight = previewHeight;
    s.stillcapWidth = stillcapWidth;
    s.stillcapHeight = stillcapHeight;
    return s;
}

void CameraControl::showError(const QString &text)
{
    ExMessageBox::warningEx(this, tr("Error"), text);
}

void CameraControl::showOpenFailed()
{
    ExMessageBox::warningEx(this, QStringLiteral("Error"),
                            tr("%1:%2").arg(QStringLiteral("Open the settings file failed!"),
                                            ORVIK::GLOBAL::userDataFolder()));
}

void CameraControl::tellBackup(const QString &path, const QString &backup)
{
    showError(tr("%1 could not be read. It was kept as %2 and replaced.").arg(path, backup));
}

// Returns true when root was written, also when an unreadable old file was first kept as a backup.
// With quiet set no message box opens, but a problem is still logged.
bool CameraControl::writeFile(CameraParameterFile &file, const QJsonObject &root, bool quiet)
{
    const CameraParameterFile::WriteResult result = file.write(root);
    switch (result) {
    case CameraParameterFile::WriteResult::Written:
        return true;
    case CameraParameterFile::WriteResult::WrittenAfterBackup:
        qWarning().noquote() << QStringLiteral("%1 could not be read; kept as %2")
                                    .arg(file.path(), file.backupPath());
        if (!quiet)
            tellBackup(file.path(), file.backupPath());
        return true;
    // Old content is not given up for new: if it cannot be kept, the new values are not written
    // and the caller gets false.
    case CameraParameterFile::WriteResult::BackupFailed:
        qWarning().noquote() << QStringLiteral("%1 could not be read nor kept; not replaced")
                                    .arg(file.path());
        if (!quiet)
            showError(tr("%1 could not be read and could not be kept as %2, so it was not "
                         "replaced.")
                          .arg(file.path(), file.backupPath()));
        return false;
    case CameraParameterFile::WriteResult::Failed:
        qDebug().noquote() << "QIODevice::ReadWrite | QIODevice::Text error!" << file.path();
        if (!quiet)
            showOpenFailed();
        return false;
    }
    // Reached only by a value that no case names, which counts as not written.
    return false;
}

// Works in three stages: bring the numbers into range, hand them to the camera, then show the same
// clamped numbers on the pages. TempTint goes to the white balance page alone, without a camera
// call here. The sizes come last and are matched against what the camera offers.
void CameraControl::LoadCameraparameter(bool autoawb_, double expose_, int brightness_,
                                        int gamma_, int TempTint, bool autoae_, int gain_,
                                        bool bflip_, bool bmirror_, int preview_width,
                                        int preview_height, int stillcap_width,
                                        int stillcap_height)
{
    Q_UNUSED(autoawb_); // stored, never applied
    qDebug() << "LoadCameraparameter start";
    const std::shared_ptr<CameraManager> camera = CameraManager::instance();

    // A set may come from outside (an image's file): its values are brought
    // into what a camera takes before anything is applied.
    CameraParameterSet s;
    // Only these four numbers go through the clamp; flags, TempTint and sizes are used as passed.
    // The exposure range is that of the current camera, so the same stored set can end up with
    // another exposure on another camera.
    s.expose = expose_;
    s.brightness = brightness_;
    s.gamma = gamma_;
    s.gain = gain_;
    s = s.clampedFor(camera->GetExposeRange());
    // An exposure that is still NaN or infinite after the clamp is passed neither to the camera
    // nor to the page; the other values are applied all the same.
    const bool exposeUsable = qIsFinite(s.expose);

    if (exposeUsable)
        camera->SetExposeValue(s.expose);
    camera->SetAutoExpose(autoae_);
    camera->SetTargetBrightness(s.brightness);
    camera->SetGammaValue(s.gamma);
    camera->SetGain(s.gain);
    camera->SetFlip(bflip_);
    camera->SetMirror(bmirror_);

    whiteBalance->SetTempTint(TempTint);
    exposure->ApplyAutoExpose(autoae_ ? 1 : 0);
    if (exposeUsable)
        exposure->SetExposeValue(s.expose);
    exposure->SetBrightness(s.brightness);
    exposure->SetGamma(s.gamma);
    exposure->SetGain(s.gain);
    flipPageWidget->SetFlipChecked(bflip_ ? 1 : 0);
    flipPageWidget->SetMirrorChecked(bmirror_ ? 1 : 0);

    const QSize preview(preview_width, preview_height);
    const QSize still(stillcap_width, stillcap_height);
    // A stored size is applied only if the camera lists it. With 1920 x 1080 stored and only 1280
    // x 720 on offer, the preview loop finds no match and no size is set.
    const QList<QSize> previews = camera->PreviewList();
    const QList<QSize> stills = camera->CaptureList();
    for (const QSize &size : previews) {
        if (size != preview)
            continue;
        camera->SetCurrentPreviewSize(size);
        captureRecord->OnResolutionChanged(sizeText(size));
    }
    // For the still size the page method is the only call made, while a preview size is also set
    // on the camera directly.
    for (const QSize &size : stills) {
        if (size == still)
            captureRecord->OnCaptureSizeChanged(sizeText(size));
    }
}

// The arguments are matched by position, and int, bool and double convert into each other without
// an error. Keep the order in step with LoadCameraparameter(): a swapped gamma and gain would
// compile and reach the wrong controls.
void CameraControl::applySet(const CameraParameterSet &s)
{
    if (s.isNeverApplied())
        return;
    LoadCameraparameter(s.autoawb, s.expose, s.brightness, s.gamma, s.tempTint, s.autoae, s.gain,
                        s.bflip, s.bmirror, s.previewWidth, s.previewHeight, s.stillcapWidth,
                        s.stillcapHeight);
}

// Applies the automatically saved set. Only an unreadable file is reported to the user; if "gen"
// is missing, empty or no object, toObject() gives an empty object and nothing changes.
void CameraControl::LoadCameraparameter()
{
    CameraParameterFile file(cameraParameterPath());
    if (file.read() == CameraParameterFile::Content::Unreadable) {
        showError(tr("Load camera parameter failed. please check the auto save camera parameter "
                     "first."));
        return;
    }
    qDebug().noquote() << "LoadCameraparameter last_camera_name:"
                       << SettingsManager::instance()->last_camere_name;
    const QJsonObject gen = file.root().value(QStringLiteral("gen")).toObject();
    if (gen.isEmpty())
        return;
    const CameraParameterSet s = CameraParameterSet::fromJson(gen);
    qDebug() << "exposeval_json:" << gen.value(QStringLiteral("expose"));
    qDebug() << "exposeval_double:" << s.expose;
    applySet(s);
}

// Does the same for a file named by the caller, but needs an open camera. That is tested first, so
// no file is read when there is nothing to apply it to.
void CameraControl::LoadCameraparameterFile(QString path)
{
    if (CameraManager::instance()->IsNull()) {
        showError(tr("Please Open Camera fisrt."));
        return;
    }
    CameraParameterFile file(path);
    // The existence test comes first, so read() is not called for a missing path, and the user
    // gets the same message as for an unreadable file.
    if (!QFileInfo::exists(path) || file.read() == CameraParameterFile::Content::Unreadable) {
        showError(tr("Load camera parameter failed. please check the auto save camera parameter "
                     "first."));
        return;
    }
    const QJsonObject gen = file.root().value(QStringLiteral("gen")).toObject();
    if (gen.isEmpty())
        return;
    applySet(CameraParameterSet::fromJson(gen));
}

// Starts from what was read and replaces only "gen", so other entries at the top level survive the
// save.
void CameraControl::AutoSaveCameraparameter()
{
    CameraParameterFile file(cameraParameterPath());
    if (file.read() == CameraParameterFile::Content::Unreadable) {
        showOpenFailed();
        return;
    }
    QJsonObject root = file.root();
    QJsonObject gen = root.value(QStringLiteral("gen")).toObject();
    currentSet(false, false).writeTo(&gen, CameraParameterSet::kBasicKeys);
    root.insert(QStringLiteral("gen"), gen);
    writeFile(file, root);
}

// Writes a set to the given path, with failures going to the log and not to a message box. What is
// written depends on what the file already holds: a full set for an empty one, an update for a
// JSON object, nothing for other content.
void CameraControl::SaveCameraparameter(QString path)
{
    if (!SettingsManager::instance()->enable_save_picture_param)
        return;
    CameraParameterFile file(path);
    switch (file.read()) {
    case CameraParameterFile::Content::Unreadable:
        qDebug().noquote() << "QIODevice::ReadWrite | QIODevice::Text error!" << path;
        return;
    case CameraParameterFile::Content::Empty: {
        QJsonObject gen;
        currentSet(true, true).writeTo(&gen, CameraParameterSet::kImageKeys);
        writeFile(file, QJsonObject{{QStringLiteral("gen"), gen}}, true);
        return;
    }
    case CameraParameterFile::Content::Object: {
        QJsonObject root = file.root();
        QJsonObject gen = root.value(QStringLiteral("gen")).toObject();
        // An update asks the host for the calibration again but not the camera for its white
        // balance gains. They are at their defaults in this set, so a key list that named them
        // would put defaults over the stored gains.
        currentSet(false, true).writeTo(&gen, CameraParameterSet::kImageUpdateKeys);
        root.insert(QStringLiteral("gen"), gen);
        writeFile(file, root, true);
        return;
    }
    case CameraParameterFile::Content::ParseError:
    case CameraParameterFile::Content::NotObject:
        return; // not ours to replace
    }
}

// The cache has to be refreshed first, because cachedSet() reads it further down. The channel file
// is then read, changed in one entry and written back whole, which keeps the sets of the other
// channels.
void CameraControl::OnCameraParameterChange()
{
    CollectCameraValues();
    CameraParameterFile file(fluoParameterPath());
    if (file.read() == CameraParameterFile::Content::Unreadable) {
        showOpenFailed();
        return;
    }
    QJsonObject root = file.root();
    QJsonObject set = root.value(m_fluoChannel).toObject();
    // A channel that already has a set gets the keys of kBasicUpdateKeys from the cache. One
    // without a set, or with an empty one, gets a new set with kBasicKeys read from the pages.
    if (!set.isEmpty()) {
        cachedSet().writeTo(&set, CameraParameterSet::kBasicUpdateKeys);
    } else {
        set = QJsonObject();
        currentSet(false, false).writeTo(&set, CameraParameterSet::kBasicKeys);
    }
    root.insert(m_fluoChannel, set);
    writeFile(file, root);
}

// Applies the set stored for the named channel, provided a camera is open. A file that is empty or
// holds JSON other than an object is started anew with the present values under this channel;
// after a parse error nothing is applied or written.
void CameraControl::onChangeFluoChannel(QString fluo)
{
    if (CameraManager::instance()->IsNull())
        return;
    CameraParameterFile file(fluoParameterPath());
    switch (file.read()) {
    case CameraParameterFile::Content::Unreadable:
        showOpenFailed();
        return;
    case CameraParameterFile::Content::ParseError:
        return;
    case CameraParameterFile::Content::Object: {
        const QJsonObject set = file.root().value(fluo).toObject();
        // A channel without a stored set leaves both the camera and the file as they are.
        if (!set.isEmpty())
            applySet(CameraParameterSet::fromJson(set));
        return;
    }
    case CameraParameterFile::Content::Empty:
    case CameraParameterFile::Content::NotObject: {
        QJsonObject set;
        currentSet(false, false).writeTo(&set, CameraParameterSet::kBasicKeys);
        writeFile(file, QJsonObject{{fluo, set}});
        return;
    }
    }
}
