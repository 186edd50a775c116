#include "systemsettingsdlg.h"

#include "component/customconfig.h"
#include "objectivechangerport.h"
#include "settingsmanager.h"
#include "systemsettingsform.h"

#include "component/checkbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

namespace ORVIK {
namespace UI {

SystemsettingsDlg::SystemsettingsDlg(QWidget *parent)
    : QDialog(parent)
    , m_form(std::make_unique<SystemsettingsForm>())
{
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
    SaveMeasureProperty();
    m_port.reset();
    m_form.reset();
}

void SystemsettingsDlg::setupForm()
{
    step("form");
    m_form->setupUi(this);
    SystemsettingsForm *ui = m_form.get();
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
    m_form->tabWidget->setCurrentIndex(0);
}

void SystemsettingsDlg::hideTabBar()
{
    step("tab bar");
    m_form->tabWidget->tabBar()->hide();
    m_form->label_fps->hide();
    m_form->fps->hide();
}

void SystemsettingsDlg::connectNavigation()
{
    step("navigation");
    connect(m_form->listWidget, &QListWidget::currentRowChanged, m_form->tabWidget,
            &QTabWidget::setCurrentIndex);
    m_form->tabWidget->setCurrentIndex(0);
    m_form->listWidget->setCurrentRow(0);
}

void SystemsettingsDlg::setupCameraPageFirst()
{
    step("camera page, first part");
    auto settings = GLOBAL::SettingsManager::instance();
    m_form->show_the_objective->setChecked(settings->show_objective);
    m_form->show_parallel_centerline->setChecked(settings->show_centerline);
    m_form->measure_select_opt->setChecked(settings->keep_measure);
}

void SystemsettingsDlg::setupObjectivePage()
{
    step("objective page");
}

void SystemsettingsDlg::setupSerialPort()
{
    step("serial port");
    m_port = std::make_unique<ObjectiveChangerPort>();
}

void SystemsettingsDlg::setupUiDisplayPage()
{
    step("ui display page");
}

void SystemsettingsDlg::setupCameraPageSecond()
{
    step("camera page, second part");
    const int digits = GLOBAL::SettingsManager::instance()->decimal_digits;
    m_form->cm_decimal->setCurrentText(digits >= 1 && digits <= 3 ? QString::number(digits)
                                                                  : QStringLiteral("2"));
    m_measureProperty.decimalDigits = m_form->cm_decimal->currentText().toInt();
}

void SystemsettingsDlg::setupOtherPage()
{
    step("other page");
}

void SystemsettingsDlg::finishPages()
{
    step("finish");
    auto settings = GLOBAL::SettingsManager::instance();
    m_form->label_edf_method->hide();
    m_form->EDFcomboBox->hide();
    m_form->groupBox_ZoomBody->setVisible(settings->enable_zoomLens);
    m_form->edit_custom_prefixes->setText(settings->custom_prefixes);
    m_form->cb_extendedProperties->hide();
    m_form->check_box_auto_open_camera->hide();
}

bool SystemsettingsDlg::isSerialOpen() const
{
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
    m_form->edit_custom_prefixes->setText(GLOBAL::SettingsManager::instance()->custom_prefixes);
}

bool SystemsettingsDlg::ReadIni(const QString &page) const
{
    return GLOBAL::openCustomConfig()->value(QStringLiteral("UIDisplay/") + page, true).toBool();
}

void SystemsettingsDlg::setPageShown(const QString &page, bool shown)
{
    GLOBAL::openCustomConfig()->setValue(QStringLiteral("UIDisplay/") + page, shown);
}

void SystemsettingsDlg::SetCameraListChecked(bool checked)
{
    setPageShown(QStringLiteral("CameraList"), checked);
}

void SystemsettingsDlg::SetCameraParameterChecked(bool checked)
{
    setPageShown(QStringLiteral("CameraParameter"), checked);
}

void SystemsettingsDlg::SetCaptureRecordChecked(bool checked)
{
    setPageShown(QStringLiteral("CaptureRecord"), checked);
}

void SystemsettingsDlg::SetExposureChecked(bool checked)
{
    setPageShown(QStringLiteral("Exposure"), checked);
}

void SystemsettingsDlg::SetExtendedPropertiesChecked(bool checked)
{
    setPageShown(QStringLiteral("ExtendedProperties"), checked);
}

void SystemsettingsDlg::SetFlipChecked(bool checked)
{
    setPageShown(QStringLiteral("Flip"), checked);
}

void SystemsettingsDlg::SetWhiteBalanceChecked(bool checked)
{
    setPageShown(QStringLiteral("WhiteBalance"), checked);
}

void SystemsettingsDlg::SetBlackBalanceChecked(bool checked)
{
    setPageShown(QStringLiteral("BlackBalance"), checked);
}

} // namespace UI
} // namespace ORVIK
