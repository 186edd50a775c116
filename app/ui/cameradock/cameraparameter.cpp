/*
 * Stores the current camera settings under a name in a JSON parameter file and puts them back on
 * the dock's pages and the camera. Saving gathers white balance channels from the camera and the
 * rest from the settings and pages into a CameraParameterSet; loading goes the other way after
 * clamping. The file is read afresh for each reload, save, load and delete, and the combo box
 * merely mirrors its keys, refilled once a write has succeeded. Restoring defaults works without
 * the file.
 */
#include "cameraparameter.h"

#include "blackbalance.h"
#include "cameradockpages.h"
#include "cameramanager.h"
#include "cameraparameterfile.h"
#include "cameraparameterset.h"
#include "captureandrecord.h"
#include "component/dialogseam.h"
#include "component/exmessagebox.h"
#include "exposure.h"
#include "flip.h"
#include "settingsmanager.h"
#include "userdatafile.h"
#include "whitebalance.h"

#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QJsonObject>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtMath>

using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::ExMessageBox;
using ORVIK::GLOBAL::SettingsManager;

namespace {

// Key of the automatic set, which shares the file with the named ones and is kept out of the combo
// box.
const QString kGen = QStringLiteral("gen");

} // namespace

// ReloadList asks the dock for the file path right here, so dock must not be null and must be able
// to answer parameterFilePath() already. The page starts disabled, but its list is filled.
CameraParameter::CameraParameter(CameraDockPages *dock, QWidget *parent)
    : QWidget(parent), m_dock(dock)
{
    buildForm();
    setEnabled(false);
    ReloadList();
}

CameraParameter::~CameraParameter() = default;

void CameraParameter::buildForm()
{
    setObjectName(QStringLiteral("CameraParameter"));
    resize(204, 236);
    setStyleSheet(QStringLiteral("font: 10pt \"微软雅黑\";"));
    setWindowTitle(QStringLiteral("Form"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("widget"));
    outer->addWidget(body);
    auto *grid = new QGridLayout(body);
    grid->setObjectName(QStringLiteral("gridLayout"));

    m_list = new QComboBox(body);
    m_list->setObjectName(QStringLiteral("rem_list"));
    // The buttons get body as parent, which owns and deletes them; the members are plain pointers
    // to them.
    auto button = [body](const char *name, const QString &text) {
        auto *b = new QPushButton(text, body);
        b->setObjectName(QLatin1String(name));
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        return b;
    };
    m_default = button("defaultbtn", tr("Default"));
    m_load = button("loadBtn", tr("Load"));
    m_delete = button("deleteBtn", tr("Delete"));
    m_save = button("saveBtn", tr("Save"));
    grid->addWidget(m_list, 0, 0, 1, 2);
    grid->addWidget(m_default, 1, 0);
    grid->addWidget(m_load, 1, 1);
    grid->addWidget(m_delete, 2, 0);
    grid->addWidget(m_save, 2, 1);

    connect(m_default, &QPushButton::clicked, this, &CameraParameter::OnDefaultRem);
    connect(m_load, &QPushButton::clicked, this, &CameraParameter::OnLoadRem);
    connect(m_delete, &QPushButton::clicked, this, &CameraParameter::OnDeleteRem);
    connect(m_save, &QPushButton::clicked, this, &CameraParameter::OnSaveRem);
}

// Also used when a write fails. The text names the user data folder, so the user can see where the
// file is expected.
void CameraParameter::showOpenFailed()
{
    ExMessageBox::warningEx(this, tr("Error"),
                            tr("%1:%2").arg(QStringLiteral("Open the settings file failed!"),
                                            ORVIK::GLOBAL::userDataFolder()));
}

// Keys arrive sorted, so a file with "slide", "gen" and "blood" gives the entries "blood" and
// "slide". Clearing drops the selection, and the first entry added becomes the current one, even
// right after saving a different name.
void CameraParameter::fillList(const QJsonObject &root)
{
    m_list->clear();
    for (const QString &key : root.keys()) {
        if (key != kGen)
            m_list->addItem(key);
    }
}

// An unreadable file leaves the entries already shown in place; otherwise the list is rebuilt from
// whatever root the file yields.
void CameraParameter::ReloadList()
{
    CameraParameterFile file(m_dock->parameterFilePath());
    if (file.read() == CameraParameterFile::Content::Unreadable) {
        showOpenFailed();
        return;
    }
    fillList(file.root());
}

// Saves the present values under a name typed by the user. An existing set of that name is updated
// without a question, and the other sets are carried over because the whole root is read first and
// written back.
void CameraParameter::OnSaveRem()
{
    bool ok = false;
    const QString name = ORVIK::UI::DialogSeam::getText(
        nullptr, tr("Save Camera Settings"), tr("Name :"), QLineEdit::Normal, QString(), &ok);
    // ok tells a cancelled dialog, which ends quietly, from a confirmed but empty name, which gets
    // a message below.
    if (!ok)
        return;
    // An entry without a name could be neither loaded nor deleted.
    if (name.isEmpty()) {
        ExMessageBox::warningEx(this, tr("Save Camera Settings"), tr("Please enter a name."));
        return;
    }
    CameraParameterFile file(m_dock->parameterFilePath());
    const CameraParameterFile::Content content = file.read();
    if (content == CameraParameterFile::Content::Unreadable) {
        showOpenFailed();
        return;
    }
    const std::shared_ptr<CameraManager> camera = CameraManager::instance();
    CameraParameterSet values;
    // White balance channels are asked of the camera itself, whereas the exposure, flip and size
    // values below come from the pages.
    values.wbRed = camera->GetParameter(QStringLiteral("WB_RED"));
    values.wbGreen = camera->GetParameter(QStringLiteral("WB_GREEN"));
    values.wbBlue = camera->GetParameter(QStringLiteral("WB_BLUE"));
    // Leaves before write(), so a file for which this answers true keeps its content and the list
    // is unchanged.
    if (file.hasForeignText())
        return;

    values.cameraName = SettingsManager::instance()->last_camere_name;
    Flip *flip = m_dock->flipPage();
    values.bflip = flip->GetFlip() != 0;
    values.bmirror = flip->GetMirror() != 0;
    WhiteBalance *whiteBalance = m_dock->whiteBalancePage();
    values.autoawb = whiteBalance->GetAutoWhiteBalance() != 0;
    values.tempTint = whiteBalance->GetTempTint();
    Exposure *exposure = m_dock->exposurePage();
    values.autoae = exposure->GetAutoExpose() != 0;
    values.expose = exposure->GetExposeValue();
    values.brightness = exposure->GetBrightness();
    values.gamma = exposure->GetGamma();
    values.gain = exposure->GetGain();
    CaptureAndRecord *capture = m_dock->captureRecordPage();
    values.previewWidth = capture->previewWidth();
    values.previewHeight = capture->previewHeight();
    values.stillcapWidth = capture->captureWidth();
    values.stillcapHeight = capture->captureHeight();

    QJsonObject root = file.root();
    // Starts from the stored set, so keys that writeTo does not touch survive an update. For a new
    // name the value is undefined and toObject() gives an empty object.
    QJsonObject set = root.value(name).toObject();
    values.writeTo(&set, CameraParameterSet::kNamedKeys);
    root.insert(name, set);
    if (!CameraParameterFile::isWritten(file.write(root))) {
        showOpenFailed();
        return;
    }
    // Reached after a successful write, so the combo box does not offer a set that is missing from
    // the file.
    fillList(root);
}

// Applies the chosen set to the pages first and then to the camera. An empty list, an unreadable
// file or a set that is missing or empty ends the method before anything is changed.
void CameraParameter::OnLoadRem()
{
    const QString name = m_list->currentText();
    if (name.isEmpty())
        return;
    CameraParameterFile file(m_dock->parameterFilePath());
    if (file.read() == CameraParameterFile::Content::Unreadable) {
        showOpenFailed();
        return;
    }
    const QJsonObject set = file.root().value(name).toObject();
    if (set.isEmpty())
        return;
    const std::shared_ptr<CameraManager> camera = CameraManager::instance();
    // The set may have been saved with another camera, so its values are limited using the
    // exposure range of the present one before use.
    const CameraParameterSet values =
        CameraParameterSet::fromJson(set).clampedFor(camera->GetExposeRange());

    Exposure *exposure = m_dock->exposurePage();
    exposure->ApplyAutoExpose(values.autoae ? 1 : 0);
    // NaN or infinity is not passed on; the exposure page then keeps its value while the remaining
    // settings are still applied.
    if (qIsFinite(values.expose))
        exposure->SetExposeValue(values.expose);
    exposure->SetBrightness(values.brightness);
    exposure->SetGamma(values.gamma);
    exposure->SetGain(values.gain);
    Flip *flip = m_dock->flipPage();
    flip->SetFlipChecked(values.bflip ? 1 : 0);
    flip->SetMirrorChecked(values.bmirror ? 1 : 0);
    CaptureAndRecord *capture = m_dock->captureRecordPage();
    capture->setPreviewWidth(values.previewWidth);
    capture->setPreviewHeight(values.previewHeight);
    capture->setCaptureWidth(values.stillcapWidth);
    capture->setCaptureHeight(values.stillcapHeight);

    camera->SetFlip(values.bflip);
    camera->SetMirror(values.bmirror);
    camera->SetParameter(QStringLiteral("WB_RED"), values.wbRed);
    camera->SetParameter(QStringLiteral("WB_GREEN"), values.wbGreen);
    camera->SetParameter(QStringLiteral("WB_BLUE"), values.wbBlue);

    const QSize preview(values.previewWidth, values.previewHeight);
    const QSize still(values.stillcapWidth, values.stillcapHeight);
    // Both lists are taken as local copies before a size is changed, so the loops do not depend on
    // what the camera reports after the switch.
    const QList<QSize> previews = camera->PreviewList();
    const QList<QSize> stills = camera->CaptureList();
    // A stored size is sent to the camera when it matches an offered one exactly. With 3840x2160
    // and 1920x1080 offered, a stored 1920x1080 is selected and its text shown, while 1280x720
    // matches nothing and no preview size is sent.
    for (const QSize &size : previews) {
        if (size != preview)
            continue;
        camera->SetCurrentPreviewSize(size);
        m_dock->ApplyResolutionText(CaptureAndRecord::sizeText(size));
    }
    // Still sizes are matched separately from preview sizes, so one can apply while the other
    // finds no match.
    for (const QSize &size : stills) {
        if (size != still)
            continue;
        camera->SetCurrentCaptureSize(size);
        m_dock->ApplyCaptureSizeText(CaptureAndRecord::sizeText(size));
    }
}

// Removes the chosen set from a freshly read root, so sets written since the list was last filled
// are kept.
void CameraParameter::OnDeleteRem()
{
    const QString name = m_list->currentText();
    if (name.isEmpty())
        return;
    CameraParameterFile file(m_dock->parameterFilePath());
    const CameraParameterFile::Content content = file.read();
    if (content == CameraParameterFile::Content::Unreadable) {
        showOpenFailed();
        return;
    }
    // Without a JSON object in the file there is no set to remove, and returning here avoids
    // writing a file for nothing.
    if (content != CameraParameterFile::Content::Object)
        return;
    QJsonObject root = file.root();
    // Changes a local copy. If the write fails, the method returns before fillList, so the entry
    // stays in the combo box.
    root.remove(name);
    if (!CameraParameterFile::isWritten(file.write(root))) {
        showOpenFailed();
        return;
    }
    fillList(root);
}

// Resets the resolutions, then the camera, then the value pages. The parameter file is neither
// read nor written, so saved sets and the combo box selection stay as they are.
void CameraParameter::OnDefaultRem()
{
    qDebug() << "OnDefaultRem start";
    m_dock->captureRecordPage()->ResetResolutions();
    const std::shared_ptr<CameraManager> camera = CameraManager::instance();
    // Fixed start values go straight to the camera, with both automatic modes switched off so that
    // they do not go on adjusting exposure and white balance.
    camera->SetExposeValue(10.0);
    camera->SetAutoExpose(false);
    camera->SetWhiteBalance(3000);
    camera->SetAutoWhiteBalance(false);
    camera->SetFlip(false);
    camera->SetMirror(false);
    camera->SetParameter(QStringLiteral("WB_RED"), 0);
    camera->SetParameter(QStringLiteral("WB_GREEN"), 0);
    camera->SetParameter(QStringLiteral("WB_BLUE"), 0);
    // The pages hold their own values, which OnSaveRem reads, so they have to be reset along with
    // the camera or a later save would store the old ones.
    m_dock->exposurePage()->ApplyDefaults();
    m_dock->whiteBalancePage()->ClearAutoWhiteBalance();
    m_dock->blackBalancePage()->ResetDefault();
    m_dock->flipPage()->ResetDefault();
}
