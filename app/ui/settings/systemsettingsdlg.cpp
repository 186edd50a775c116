/*
 * Runs the settings dialog: it fills the pages from the settings cache, the custom configuration
 * and QSettings, and connects the controls to slots. The constructor works through the pages in a
 * fixed order, and whether a control is connected before or after its value is set decides if
 * loading runs its slot. The measure properties are loaded after the pages are set up and saved in
 * the destructor. The serial calls go to an ObjectiveChangerPort that the dialog owns.
 */
#include "systemsettingsdlg.h"

#include "component/customconfig.h"
#include "objectivechangerport.h"
#include "settingsmanager.h"
#include "systemsettingsform.h"

#include "component/checkbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QRadioButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

#include <limits>

namespace ORVIK {
namespace UI {

// The order matters: the form has to exist before a page is touched, the first camera page assigns
// the ini keys that the UI display page reads, and finishPages() sets the prefix after its slot
// was connected.
SystemsettingsDlg::SystemsettingsDlg(QWidget *parent)
    : QDialog(parent)
    , m_form(std::make_unique<SystemsettingsForm>())
{
    // Registers the type with Qt's meta-object system, which a queued signal needs to copy such an
    // argument.
    qRegisterMetaType<GENERAL::MeasureProperty>();
    setObjectName(QStringLiteral("SystemsettingsDlg"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    step("dialog");
    setupForm();
    setupMeasureDataBoxes();
    hideTabBar();
    connectNavigation();
    setupCameraPageFirst();
    setupObjectivePage();
    setupSerialPort();
    setupUiDisplayPage();
    setupMeasurePropertyPage();
    setupCameraPageSecond();
    setupOtherPage();
    step("load measure property");
    LoadMeasureProperty();
    finishPages();
}

SystemsettingsDlg::~SystemsettingsDlg()
{
    // Saved first, while the form and its widgets are still there; the port and the form are
    // released afterwards.
    SaveMeasureProperty();
    m_port.reset();
    m_form.reset();
}

void SystemsettingsDlg::setupForm()
{
    step("form");
    m_form->setupUi(this);
    SystemsettingsForm *ui = m_form.get();
    // These connections exist before any page is filled. currentIndexChanged, valueChanged and
    // currentTextChanged also fire when code changes the value, so filling a page can run their
    // slots. The clicked signals do not fire on setChecked(), so loading a check box leaves those
    // slots alone.
    connect(ui->line_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SystemsettingsDlg::OnLineTypeChange);
    connect(ui->line_size, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SystemsettingsDlg::OnLineWidthChange);
    connect(ui->line_color_button, &QPushButton::clicked, this,
            &SystemsettingsDlg::OnLineColorClick);
    connect(ui->fontComboBox, &QFontComboBox::currentFontChanged, this,
            &SystemsettingsDlg::OnMeasureFontChange);
    connect(ui->font_size_spin, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SystemsettingsDlg::OnMeasureFontSizeChange);
    connect(ui->font_color_button, &QPushButton::clicked, this,
            &SystemsettingsDlg::OnMeasureFontColorClick);
    connect(ui->show_label, &QCheckBox::clicked, this, &SystemsettingsDlg::OnMeasureShowLabelCheck);
    connect(ui->keep_ratio, &QCheckBox::clicked, this, &SystemsettingsDlg::OnKeepRatio);
    connect(ui->grid_size, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SystemsettingsDlg::OnGridWidthChange);
    connect(ui->cm_decimal, &QComboBox::currentTextChanged, this,
            &SystemsettingsDlg::on_cm_decimal_currentTextChanged);
    connect(ui->measure_select_opt, &QCheckBox::clicked, this, &SystemsettingsDlg::onMeasureKeep);
    connect(ui->show_the_objective, &QCheckBox::clicked, this,
            &SystemsettingsDlg::onShowObjective);
    connect(ui->show_parallel_centerline, &QCheckBox::clicked, this,
            &SystemsettingsDlg::onShowParallelCenterline);
    connectPageControls();
    m_form->tabWidget->setCurrentIndex(0);
}

void SystemsettingsDlg::hideTabBar()
{
    step("tab bar");
    m_form->tabWidget->tabBar()->hide();
    // The frame rate is hidden but stays in use: the camera page still loads its stored value.
    m_form->label_fps->hide();
    m_form->fps->hide();
}

void SystemsettingsDlg::connectNavigation()
{
    step("navigation");
    // The list replaces the hidden tab bar. Row n shows page n, so list rows and tabs must be kept
    // in the same order.
    connect(m_form->listWidget, &QListWidget::currentRowChanged, m_form->tabWidget,
            &QTabWidget::setCurrentIndex);
    m_form->tabWidget->setCurrentIndex(0);
    m_form->listWidget->setCurrentRow(0);
}

void SystemsettingsDlg::setupCameraPageFirst()
{
    step("camera page, first part");
    auto settings = GLOBAL::SettingsManager::instance();
    SystemsettingsForm *ui = m_form.get();
    // With no stored path the field shows the program's folder. The connection to
    // onGalleryPathChanged is made further down, so showing this fallback does not run that slot.
    ui->edit_gallery_path->setText(settings->gallery_path.isEmpty()
                                       ? QCoreApplication::applicationDirPath()
                                       : settings->gallery_path);

    // Pairs each panel check box with its configuration key. setupUiDisplayPage() reads the keys
    // back through iniKey(), so it must run after this.
    const struct
    {
        CheckBox *box;
        const char *key;
    } panels[] = {{ui->cb_cameraList, "CameraList"},
                  {ui->cb_captureRecord, "CaptureRecord"},
                  {ui->cb_exposure, "Exposure"},
                  {ui->cb_whiteBalance, "WhiteBalance"},
                  {ui->cb_blackBalance, "BlackBalance"},
                  {ui->cb_flip, "Flip"},
                  {ui->cb_cameraParameter, "CameraParameter"},
                  {ui->cb_extendedProperties, "ExtendedProperties"}};
    for (const auto &panel : panels)
        panel.box->setIniKey(QLatin1String(panel.key));
    // The stack slots are connected already: this writes the stored choice back.
    if (settings->zstack_totiff)
        ui->ckbTiff->setChecked(true);
    else
        ui->ckbFolder->setChecked(true);

    ui->check_box_auto_save_picture->setChecked(settings->auto_save);
    // The naming controls can be used just while automatic saving is on.
    ui->save_rules_widgets->setEnabled(settings->auto_save);
    ui->check_box_draw_overlayer->setChecked(settings->draw_overlay_on_picture);
    ui->show_the_objective->setChecked(settings->show_objective);

    // Each entry's data is the stored rule number and here equals its index; the test for index 2
    // below relies on that.
    ui->combo_box_name_rules->addItem(tr("by time"), 0);
    ui->combo_box_name_rules->addItem(tr("by serial number"), 1);
    ui->combo_box_name_rules->addItem(tr("by custom prefixes and time"), 2);
    // findData() returns -1 for an unknown rule, so a stored 7 selects entry 0, "by time".
    const int rule = ui->combo_box_name_rules->findData(settings->name_rules);
    ui->combo_box_name_rules->setCurrentIndex(rule >= 0 ? rule : 0);
    // The prefix matters for the third rule alone, so its field and label are disabled for the
    // others.
    const bool custom = ui->combo_box_name_rules->currentIndex() == 2;
    ui->edit_custom_prefixes->setEnabled(custom);
    ui->label_custom_prefixes->setEnabled(custom);
    if (!custom)
        ui->label_custom_prefixes->setStyleSheet(
            QStringLiteral("background-color:rgba(255,255,255,0);"));
    ui->combo_box_file_format->addItems(
        {QStringLiteral("BMP"), QStringLiteral("PNG"), QStringLiteral("JPG"), QStringLiteral("TIFF")});
    // The match is exact and case-sensitive: "PNG" selects entry 1, while "png" is not found and
    // falls back to BMP.
    const int format = ui->combo_box_file_format->findText(
        settings->image_file_format, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    ui->combo_box_file_format->setCurrentIndex(format >= 0 ? format : 0);

    ui->high_bitdepth->setChecked(settings->use_high_bitdepth);
    ui->gray_mode->setChecked(settings->use_gray_scale_image);
    ui->chx_enhance_mode->setChecked(settings->use_enhance_image);

    // The spin boxes are connected already: a stored value outside the range
    // reaches the cache clamped.
    const auto spinValue = [](unsigned value) {
        // Capped before the cast so that a large unsigned value cannot turn negative: 3000000000
        // becomes 2147483647, which the spin box then limits to its own maximum.
        return int(qMin<unsigned>(value, unsigned(std::numeric_limits<int>::max())));
    };
    ui->bitrate->setValue(spinValue(settings->bitrate));
    ui->fps->setValue(spinValue(settings->fps));

    // Connected after the lists are filled and selected. A stored rule or format that fell back to
    // entry 0 is therefore not overwritten by these slots until the selection changes.
    connect(ui->combo_box_name_rules, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SystemsettingsDlg::onNameRulesChanged);
    connect(ui->combo_box_file_format, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SystemsettingsDlg::onFileFormatChanged);
    connect(ui->edit_gallery_path, &QLineEdit::textChanged, this,
            &SystemsettingsDlg::onGalleryPathChanged);
    // Before its value (set at the end of construction): a stored prefix is
    // written back.
    connect(ui->edit_custom_prefixes, &QLineEdit::textChanged, this,
            &SystemsettingsDlg::onCustomPrefixesChanged);

    ui->show_parallel_centerline->setChecked(settings->show_centerline);
    ui->measure_select_opt->setChecked(settings->keep_measure);
}

void SystemsettingsDlg::setupObjectivePage()
{
    step("objective page");
    LoadObjectiveList();
    loadZoomLensList();
    m_form->checkBoxZoomLens->setChecked(GLOBAL::SettingsManager::instance()->enable_zoomLens);
}

void SystemsettingsDlg::setupSerialPort()
{
    step("serial port");
    // The port object lists the system's ports as it is built, so the names are those present when
    // this dialog was constructed.
    m_port = std::make_unique<ObjectiveChangerPort>();
}

void SystemsettingsDlg::setupUiDisplayPage()
{
    step("ui display page");
    SystemsettingsForm *ui = m_form.get();
    CheckBox *const boxes[] = {ui->cb_cameraList,         ui->cb_cameraParameter,
                               ui->cb_captureRecord,      ui->cb_exposure,
                               ui->cb_extendedProperties, ui->cb_whiteBalance,
                               ui->cb_blackBalance,       ui->cb_flip};
    // Read once, before the loop, so that all eight boxes take the same branch even if the first
    // write creates the group. Without the group, the current check states are stored as the
    // starting values.
    const bool exists =
        GLOBAL::openCustomConfig()->childGroups().contains(QStringLiteral("UIDisplay"));
    for (CheckBox *box : boxes) {
        if (exists) {
            // Keeps the box from announcing a value that was just read from the configuration.
            const QSignalBlocker blocker(box);
            box->setChecked(ReadIni(box->iniKey()));
        } else {
            WriteIni(box->iniKey(), box->isChecked());
        }
    }
}

void SystemsettingsDlg::setupCameraPageSecond()
{
    step("camera page, second part");
    auto settings = GLOBAL::SettingsManager::instance();
    SystemsettingsForm *ui = m_form.get();
    ui->hdWifiCamera->setChecked(settings->enable_hdWifi_camera);
    ui->ploverWifiCamera->setChecked(settings->enable_plover_wifi_camera);
    ui->heronWifiCamera->setChecked(settings->enable_dunlincam_wifi_camera);
    connect(ui->hdWifiCamera, &QCheckBox::clicked, this, &SystemsettingsDlg::OnHDWifiCamera);
    connect(ui->ploverWifiCamera, &QCheckBox::clicked, this,
            &SystemsettingsDlg::OnPloverWifiCamera);
    connect(ui->heronWifiCamera, &QCheckBox::clicked, this,
            &SystemsettingsDlg::OnDunlinWifiCamera);

    // A stored 0 days stays cached until the spin box changes (it shows 1).
    ui->check_box_auto_clean_data->setChecked(settings->enable_auto_clean_data);
    ui->slider_interval->setEnabled(settings->enable_auto_clean_data);
    // Limited to 1 to 180, so a stored 400 shows as 180. The slot is connected below, which leaves
    // the cached 400 in place until the value is changed.
    ui->slider_interval->setValue(qBound(1, settings->clean_data_items, 180));
    ui->check_box_keep_in_preview->setChecked(settings->keep_in_preview);
    ui->check_box_auto_open_camera->setChecked(settings->auto_open_camera);
    // The log setting is switched off each time the dialog is built, whatever was stored, and its
    // check box is hidden.
    settings->enable_avocet_log = false;
    ui->check_box_enable_avocet_log->setChecked(false);
    ui->check_box_enable_avocet_log->hide();
    ui->check_box_enable_avocet_log->setChecked(settings->enable_avocet_log);
    connect(ui->check_box_auto_clean_data, &QCheckBox::clicked, this,
            &SystemsettingsDlg::onAutoCleanData);
    connect(ui->slider_interval, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SystemsettingsDlg::onSliderValueChanged);
    connect(ui->check_box_keep_in_preview, &QCheckBox::clicked, this,
            &SystemsettingsDlg::onKeepInPreview);
    connect(ui->check_box_auto_open_camera, &QCheckBox::clicked, this,
            &SystemsettingsDlg::onAutoOpenCamera);
    connect(ui->check_box_enable_avocet_log, &QCheckBox::clicked, this,
            &SystemsettingsDlg::onEnableAvocetLog);

    // One to three digits are accepted; any other stored number, such as 5, selects "2".
    const int digits = settings->decimal_digits;
    m_form->cm_decimal->setCurrentText(digits >= 1 && digits <= 3 ? QString::number(digits)
                                                                  : QStringLiteral("2"));
    // Set directly because the combo box sends no signal when its text was already the right one.
    // Taken from the box, so the property matches what is shown.
    m_measureProperty.decimalDigits = m_form->cm_decimal->currentText().toInt();

    ui->auto_save_pic_param_check->setChecked(settings->enable_save_picture_param);
    ui->auto_save_camera_param_check->setChecked(settings->enable_save_camera_param);
}

void SystemsettingsDlg::setupOtherPage()
{
    step("other page");
    SystemsettingsForm *ui = m_form.get();
    QSettings store;
    // Both thresholds are written on every construction and replace what was stored. The spelling
    // of the keys is part of the stored format: under another spelling, the reads below would find
    // nothing and return their fallbacks.
    store.setValue(QStringLiteral("ganeral/EDF_sim_threshold"), 95);
    store.setValue(QStringLiteral("ganeral/Stitch_sim_threshold"), 95);
    ui->EDFShiftCheckBox->setChecked(
        store.value(QStringLiteral("ganeral/EDF_enable_shift"), true).toBool());
    // An index outside the list selects method 0. The combo box is hidden later in finishPages()
    // but keeps this selection.
    const int method = store.value(QStringLiteral("ganeral/EDF_method"), 0).toInt();
    ui->EDFcomboBox->setCurrentIndex(method >= 0 && method < ui->EDFcomboBox->count() ? method
                                                                                      : 0);
    const int sharpness =
        store.value(QStringLiteral("ganeral/Stitch_sharpness_threshold"), 60).toInt();
    // Only 8 and 70 have buttons of their own. Everything else, including the fallback 60, shows
    // as the middle quality.
    if (sharpness == 8)
        ui->radioButton_low->setChecked(true);
    else if (sharpness == 70)
        ui->radioButton_high->setChecked(true);
    else
        ui->radioButton_mid->setChecked(true);
    ui->stitch_merge_checkBox->setChecked(
        store.value(QStringLiteral("ganeral/Stitch_enable_merge"), true).toBool());

    // Connected last because stateChanged and currentTextChanged also fire when code sets a value;
    // loading the page must not run onPluginVal.
    connect(ui->EDFShiftCheckBox, &QCheckBox::stateChanged, this, &SystemsettingsDlg::onPluginVal);
    connect(ui->stitch_merge_checkBox, &QCheckBox::stateChanged, this,
            &SystemsettingsDlg::onPluginVal);
    for (QRadioButton *quality : {ui->radioButton_low, ui->radioButton_mid, ui->radioButton_high})
        connect(quality, &QRadioButton::clicked, this, &SystemsettingsDlg::onPluginVal);
    connect(ui->EDFcomboBox, &QComboBox::currentTextChanged, this,
            &SystemsettingsDlg::onPluginVal);
}

// Comes after all pages are filled. The widgets hidden here still exist and keep their values, so
// code that reads or sets them goes on working.
void SystemsettingsDlg::finishPages()
{
    step("finish");
    auto settings = GLOBAL::SettingsManager::instance();
    m_form->label_edf_method->hide();
    m_form->EDFcomboBox->hide();
    m_form->groupBox_ZoomBody->setVisible(settings->enable_zoomLens);
    // The slot is connected by now, so a prefix that differs from the field's text runs
    // onCustomPrefixesChanged.
    m_form->edit_custom_prefixes->setText(settings->custom_prefixes);
    m_form->cb_extendedProperties->hide();
    m_form->check_box_auto_open_camera->hide();
}

bool SystemsettingsDlg::isSerialOpen() const
{
    // The port is created partway through construction and released in the destructor before the
    // form, so the serial methods check for null and then report closed, send nothing or return an
    // empty list.
    return m_port && m_port->isOpen();
}

void SystemsettingsDlg::SendSeriesInfo(const QString &cmdstr)
{
    if (m_port)
        m_port->send(cmdstr);
}

bool SystemsettingsDlg::openSerialDevice(const QString &path)
{
    return m_port && m_port->openDevice(path);
}

QStringList SystemsettingsDlg::serialPortNames() const
{
    return m_port ? m_port->portNames() : QStringList();
}

void SystemsettingsDlg::UpdateCustomPrefix()
{
    // Changing the text sends textChanged, so onCustomPrefixesChanged runs as it does for typed
    // input; an unchanged text sends nothing.
    m_form->edit_custom_prefixes->setText(GLOBAL::SettingsManager::instance()->custom_prefixes);
}

bool SystemsettingsDlg::ReadIni(const QString &page) const
{
    return GLOBAL::readUiDisplay(page);
}

void SystemsettingsDlg::WriteIni(const QString &page, bool shown)
{
    GLOBAL::writeUiDisplay(page, shown);
}

// Like the setters below, this changes the box without blocking its signals. A real change is
// announced to whatever is connected, unlike the loading in setupUiDisplayPage(); setting the
// state it already has announces nothing.
void SystemsettingsDlg::SetCameraListChecked(bool checked)
{
    m_form->cb_cameraList->setChecked(checked);
}

void SystemsettingsDlg::SetCameraParameterChecked(bool checked)
{
    m_form->cb_cameraParameter->setChecked(checked);
}

void SystemsettingsDlg::SetCaptureRecordChecked(bool checked)
{
    m_form->cb_captureRecord->setChecked(checked);
}

void SystemsettingsDlg::SetExposureChecked(bool checked)
{
    m_form->cb_exposure->setChecked(checked);
}

void SystemsettingsDlg::SetExtendedPropertiesChecked(bool checked)
{
    // This box is hidden in finishPages(), but its state can still be changed here.
    m_form->cb_extendedProperties->setChecked(checked);
}

void SystemsettingsDlg::SetFlipChecked(bool checked)
{
    m_form->cb_flip->setChecked(checked);
}

void SystemsettingsDlg::SetWhiteBalanceChecked(bool checked)
{
    m_form->cb_whiteBalance->setChecked(checked);
}

void SystemsettingsDlg::SetBlackBalanceChecked(bool checked)
{
    m_form->cb_blackBalance->setChecked(checked);
}

} // namespace UI
} // namespace ORVIK
