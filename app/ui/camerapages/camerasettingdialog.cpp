/*
 * Shows the capture settings on three tabs and writes each edit straight back, without an apply
 * step. buildForm creates the widgets and connects all of them but the two combo boxes; the
 * constructor then loads the settings cache into them and connects the combos last. From there
 * each slot copies one control into SettingsManager and, except for bit rate and frame rate, also
 * into the persistent store. That connection order decides which values are written while the
 * dialog is merely loading.
 */
#include "camerasettingdialog.h"

#include "cameramanager.h"
#include "settingsmanager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace ORVIK {
namespace UI {

using GLOBAL::CameraManager;
using GLOBAL::SettingsManager;

namespace {

// Looks texts up under the fixed context "CameraSettingDialog". The tr() calls in the constructor
// use the class's own context, which includes its namespaces, so a translation file needs entries
// under both.
QString tr2(const char *text)
{
    return QCoreApplication::translate("CameraSettingDialog", text);
}

// The registry store: opened per write, one key, let go.
void storeValue(const QString &key, const QVariant &value)
{
    // A default-constructed QSettings takes its location from the organization and application
    // names set on QCoreApplication, so these must be set before the first write.
    QSettings store;
    store.setValue(key, value);
}

// Converts a cached unsigned value for a spin box. The cap keeps the cast from turning a large
// value negative: 4294967295 becomes 2147483647, which the bit rate box then limits to 100000000,
// whereas a plain cast would give -1 and show 0.
int spinValue(unsigned int cached)
{
    return static_cast<int>(std::min<unsigned int>(cached, INT_MAX));
}

} // namespace

// Loads the cache into the controls. The check boxes are connected to clicked, which setChecked
// doesn't emit, so filling them writes nothing back.
CameraSettingDialog::CameraSettingDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Must come first: the widget pointers used below are null until it has run.
    buildForm();

    auto settings = SettingsManager::instance();
    // Set directly, because ticking the box from code doesn't run onAutoSave, which otherwise
    // keeps this group in step with it.
    m_saveRules->setEnabled(settings->auto_save);
    m_autoSave->setChecked(settings->auto_save);
    m_drawOverlay->setChecked(settings->draw_overlay_on_picture);
    m_autoSaveParam->setChecked(settings->enable_save_camera_param);

    // The numbers attached to the items are what is cached and stored, so the entries can be
    // reordered or translated without changing saved settings.
    m_nameRules->addItem(tr("by time"), 0);
    m_nameRules->addItem(tr("by serial number"), 1);
    // findData gives -1 for a rule that isn't listed; the first entry then stays selected and the
    // cached value is left as it is.
    const int rule = m_nameRules->findData(settings->name_rules);
    if (rule >= 0)
        m_nameRules->setCurrentIndex(rule);

    m_fileFormat->addItems({QStringLiteral("BMP"), QStringLiteral("PNG"), QStringLiteral("JPG"),
                            QStringLiteral("TIFF")});
    // The match is exact, so a cached "png" finds nothing: the combo stays on BMP and the cache
    // keeps "png" until the user picks another format.
    const int format = m_fileFormat->findText(settings->image_file_format, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (format >= 0)
        m_fileFormat->setCurrentIndex(format);

    m_highBitdepth->setChecked(settings->use_high_bitdepth);
    m_gray->setChecked(settings->use_gray_scale_image);

    // Connected already: a cached value outside the range comes back clamped.
    m_bitrate->setValue(spinValue(settings->bitrate));
    // For example, a cached 500 is limited to 300, and the resulting valueChanged makes
    // onFpsChanged write 300 to the cache.
    m_fps->setValue(spinValue(settings->fps));

    // Connected only after filling. The first addItem on an empty combo changes its index from -1
    // to 0, which would otherwise overwrite the cached rule or format before it was read.
    connect(m_nameRules, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CameraSettingDialog::onNameRulesChanged);
    connect(m_fileFormat, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CameraSettingDialog::onFileFormatChanged);
}

CameraSettingDialog::~CameraSettingDialog() = default;

// Builds the widget tree and makes the connections that may exist while the constructor loads
// values. Object names and texts are set here; the combo entries are added by the constructor.
void CameraSettingDialog::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CameraSettingDialog"));
    resize(409, 300);
    setStyleSheet(QStringLiteral("font: 12pt \"黑体\";"));
    setWindowTitle(tr2("Camera Settings Dialog"));

    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_4"));
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabWidget"));
    outer->addWidget(tabs);

    // Created without a parent; addTab below hands the page to the tab widget, which then owns it.
    auto *captureTab = new QWidget();
    captureTab->setObjectName(QStringLiteral("capture_tab"));
    auto *captureLayout = new QVBoxLayout(captureTab);
    captureLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_autoSave = new QCheckBox(tr2("Automatically save to system album"), captureTab);
    m_autoSave->setObjectName(QStringLiteral("check_box_auto_save_picture"));
    captureLayout->addWidget(m_autoSave);
    // A container for both combos and their labels, so that one setEnabled call greys out the
    // whole group when automatic saving is off.
    m_saveRules = new QWidget(captureTab);
    m_saveRules->setObjectName(QStringLiteral("save_rules_widgets"));
    m_saveRules->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *rulesForm = new QFormLayout(m_saveRules);
    rulesForm->setObjectName(QStringLiteral("formLayout"));
    auto *nameLabel = new QLabel(tr2("Naming Rules"), m_saveRules);
    nameLabel->setObjectName(QStringLiteral("label_name_rules"));
    m_nameRules = new QComboBox(m_saveRules);
    m_nameRules->setObjectName(QStringLiteral("combo_box_name_rules"));
    m_nameRules->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rulesForm->addRow(nameLabel, m_nameRules);
    auto *formatLabel = new QLabel(tr2("File Format"), m_saveRules);
    formatLabel->setObjectName(QStringLiteral("label_file_format"));
    m_fileFormat = new QComboBox(m_saveRules);
    m_fileFormat->setObjectName(QStringLiteral("combo_box_file_format"));
    m_fileFormat->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rulesForm->addRow(formatLabel, m_fileFormat);
    captureLayout->addWidget(m_saveRules);
    m_drawOverlay = new QCheckBox(tr2("Draw the overlay to the picture"), captureTab);
    m_drawOverlay->setObjectName(QStringLiteral("check_box_draw_overlayer"));
    captureLayout->addWidget(m_drawOverlay);
    m_autoSaveParam = new QCheckBox(tr2("Auto save camera param"), captureTab);
    m_autoSaveParam->setObjectName(QStringLiteral("auto_save_camera_param_check"));
    captureLayout->addWidget(m_autoSaveParam);
    auto *emptyRow = new QHBoxLayout();
    emptyRow->setObjectName(QStringLiteral("horizontalLayout"));
    captureLayout->addLayout(emptyRow);
    // Takes up the spare height, keeping the controls at the top of the tab.
    captureLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    tabs->addTab(captureTab, tr2("Capture"));

    auto *videoTab = new QWidget();
    videoTab->setObjectName(QStringLiteral("video_tab"));
    auto *videoForm = new QFormLayout(videoTab);
    videoForm->setObjectName(QStringLiteral("formLayout_2"));
    auto *bitrateLabel = new QLabel(tr2("Bitrate"), videoTab);
    bitrateLabel->setObjectName(QStringLiteral("label"));
    bitrateLabel->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    m_bitrate = new QSpinBox(videoTab);
    m_bitrate->setObjectName(QStringLiteral("bitrate"));
    m_bitrate->setMaximumWidth(100);
    // Needed before the constructor's setValue, since a QSpinBox otherwise stops at 99.
    m_bitrate->setRange(0, 100000000);
    videoForm->addRow(bitrateLabel, m_bitrate);
    auto *fpsLabel = new QLabel(tr2("FPS"), videoTab);
    fpsLabel->setObjectName(QStringLiteral("label_2"));
    fpsLabel->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    m_fps = new QSpinBox(videoTab);
    m_fps->setObjectName(QStringLiteral("fps"));
    m_fps->setMaximumWidth(100);
    m_fps->setRange(0, 300);
    videoForm->addRow(fpsLabel, m_fps);
    tabs->addTab(videoTab, tr2("Video"));

    auto *otherTab = new QWidget();
    otherTab->setObjectName(QStringLiteral("other_tab"));
    auto *otherLayout = new QVBoxLayout(otherTab);
    otherLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    auto *inner = new QWidget(otherTab);
    inner->setObjectName(QStringLiteral("widget"));
    auto *innerLayout = new QVBoxLayout(inner);
    innerLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    m_propertyButton = new QPushButton(tr2("Camera Property"), inner);
    m_propertyButton->setObjectName(QStringLiteral("propertyBtn"));
    innerLayout->addWidget(m_propertyButton);
    m_gray = new QCheckBox(tr2("Use gray mode"), inner);
    m_gray->setObjectName(QStringLiteral("gray_mode"));
    innerLayout->addWidget(m_gray);
    m_highBitdepth = new QCheckBox(tr2("High bitdepth"), inner);
    m_highBitdepth->setObjectName(QStringLiteral("high_bitdepth"));
    innerLayout->addWidget(m_highBitdepth);
    otherLayout->addWidget(inner);
    tabs->addTab(otherTab, tr2("Other"));
    tabs->setCurrentIndex(0);

    // Close carries the reject role, so the button ends the dialog through rejected. Nothing is
    // rolled back, as edits have already been written by then.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    outer->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_autoSave, &QCheckBox::clicked, this, &CameraSettingDialog::onAutoSave);
    connect(m_drawOverlay, &QCheckBox::clicked, this, &CameraSettingDialog::onDrawOverlay);
    connect(m_autoSaveParam, &QCheckBox::clicked, this,
            &CameraSettingDialog::onEnableAutoSaveCameraParam);
    // valueChanged also fires for setValue and, with the default keyboard tracking, while the user
    // types: entering 120 can pass 1 and 12 to the cache before 120.
    connect(m_bitrate, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &CameraSettingDialog::onBitrateChanged);
    connect(m_fps, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &CameraSettingDialog::onFpsChanged);
    connect(m_gray, &QCheckBox::clicked, this, &CameraSettingDialog::onGray);
    connect(m_highBitdepth, &QCheckBox::clicked, this, &CameraSettingDialog::onHighBitdepth);
    connect(m_propertyButton, &QPushButton::clicked, this, &CameraSettingDialog::onShowProperty);
}

// Runs on user clicks only; it keeps the naming and format group enabled exactly while automatic
// saving is on.
void CameraSettingDialog::onAutoSave(bool checked)
{
    m_saveRules->setEnabled(checked);
    storeValue(QStringLiteral("camera/auto_save"), checked);
    SettingsManager::instance()->auto_save = checked;
}

// Saves the data attached to the entry, not its position in the list.
void CameraSettingDialog::onNameRulesChanged(int index)
{
    const int rule = m_nameRules->itemData(index).toInt();
    SettingsManager::instance()->name_rules = rule;
    storeValue(QStringLiteral("camera/name_rules"), rule);
}

// The entry's text is itself the stored value, which is why the format names aren't passed through
// translation.
void CameraSettingDialog::onFileFormatChanged(int index)
{
    const QString format = m_fileFormat->itemText(index);
    SettingsManager::instance()->image_file_format = format;
    storeValue(QStringLiteral("camera/image_file_format"), format);
}

void CameraSettingDialog::onDrawOverlay(bool checked)
{
    storeValue(QStringLiteral("camera/draw_overlay_on_picture"), checked);
    SettingsManager::instance()->draw_overlay_on_picture = checked;
}

// After a click the setChecked call changes nothing; it matters when the slot is called directly,
// to make the box follow. It can't re-enter the slot, because setChecked doesn't emit clicked.
void CameraSettingDialog::onEnableAutoSaveCameraParam(bool check)
{
    m_autoSaveParam->setChecked(check);
    SettingsManager::instance()->enable_save_camera_param = check;
    storeValue(QStringLiteral("ganeral/enable_save_camera_param"), check);
}

// The box's range already excludes negatives; the lower limit covers direct calls, where -5 would
// otherwise wrap to a huge unsigned number.
void CameraSettingDialog::onBitrateChanged(int value)
{
    SettingsManager::instance()->bitrate = static_cast<unsigned int>(std::max(value, 0));
}

void CameraSettingDialog::onFpsChanged(int value)
{
    SettingsManager::instance()->fps = static_cast<unsigned int>(std::max(value, 0));
}

void CameraSettingDialog::onGray(bool checked)
{
    SettingsManager::instance()->use_gray_scale_image = checked;
    storeValue(QStringLiteral("camera/use_gray_scale_image"), checked);
}

void CameraSettingDialog::onHighBitdepth(bool checked)
{
    SettingsManager::instance()->use_high_bitdepth = checked;
    storeValue(QStringLiteral("camera/use_high_bitdepth"), checked);
}

// Hands this dialog to the camera manager's property call; neither the cache nor the store is
// touched here.
void CameraSettingDialog::onShowProperty()
{
    CameraManager::instance()->ShowSelectedPropertyDlg(this);
}

} // namespace UI
} // namespace ORVIK
