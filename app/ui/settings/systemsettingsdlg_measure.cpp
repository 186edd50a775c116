// The Measure Property and Measure Settings pages of SystemsettingsDlg.
#include "systemsettingsdlg.h"

#include "component/dialogseam.h"
#include "component/exmessagebox.h"
#include "measureparameterfile.h"
#include "settingsmanager.h"
#include "systemsettingsform.h"
#include "userdatafile.h"
#include "component/valueslider.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

namespace ORVIK {
namespace UI {

namespace {

// Passed to GLOBAL::userDataFile by parameterFilePath; it names the file that holds the measure
// display record between runs.
const QString kParameterFile = QStringLiteral("measureparameter");

// One row per switch of the Measure Settings page, in the order of the
// flag indexes its slots pass.
struct MeasureFlag
{
    // A pointer to member rather than a pointer to a widget, so this static table can name a
    // control before any form exists; setupMeasureDataBoxes applies it to the live form.
    QCheckBox *SystemsettingsForm::*box; // null: no control
    // The exact text under which setMeasureFlag stores the value. Settings are looked up by this
    // text, so an edited key no longer matches values users have already saved, odd spellings
    // included.
    const char *key;
    bool GLOBAL::SettingsManager::*cached;
    bool broadcast; // emits OnMeasureChange after the write
};

using GLOBAL::SettingsManager;
using Form = SystemsettingsForm;

// Rows are found by position only: the first four follow FlagIndex, the rest follow kDataSlots.
// Moving a row silently ties a check box to another setting. For example, onCircleRadiusChanged
// passes kFirstDataFlag + 8 = 12, and row 12 is checkBox_Cir_Rad.
const MeasureFlag kMeasureFlags[] = {
    {&Form::measure_select_opt, "measure/keep_measure", &SettingsManager::keep_measure, true},
    {&Form::show_the_objective, "measure/show_objective", &SettingsManager::show_objective, true},
    {&Form::show_parallel_centerline, "measure/show_centerline", &SettingsManager::show_centerline,
     false},
    {nullptr, "measure/auto_save_property", &SettingsManager::auto_save_property, false},
    {&Form::checkBox_ElsMajor, "measure/show_ellipse_majorAxis",
     &SettingsManager::show_ellipse_majorAxis, true},
    {&Form::checkBox_ElsMinor, "measure/show_ellipse_minorAxis",
     &SettingsManager::show_ellipse_minorAxis, true},
    {&Form::checkBox_ElsPer, "measure/show_ellipse_perimeter",
     &SettingsManager::show_ellipse_perimeter, true},
    {&Form::checkBox_ElsArea, "measure/show_ellipse_area", &SettingsManager::show_ellipse_area,
     true},
    {&Form::checkBox_Rect_Wid, "measure/show_rectanle_wid", &SettingsManager::show_rectanle_wid,
     true},
    {&Form::checkBox_Rect_Hei, "measure/show_rectanle_hei", &SettingsManager::show_rectanle_hei,
     true},
    {&Form::checkBox_Rect_per, "measure/show_rectanle_perimeter",
     &SettingsManager::show_rectanle_perimeter, true},
    {&Form::checkBox_Rect_Area, "measure/show_rectanle_area", &SettingsManager::show_rectanle_area,
     true},
    {&Form::checkBox_Cir_Rad, "measure/show_circle_rad", &SettingsManager::show_circle_rad, true},
    {&Form::checkBox_Cir_Dia, "measure/show_circle_diameter",
     &SettingsManager::show_circle_diameter, true},
    {&Form::checkBox_Cir_Per, "measure/show_circle_permeter",
     &SettingsManager::show_circle_permeter, true},
    {&Form::checkBox_Cir_Area, "measure/show_circle_area", &SettingsManager::show_circle_area, true},
    {&Form::checkBox_Poly_Per, "measure/show_polygon_permeter",
     &SettingsManager::show_polygon_permeter, true},
    {&Form::checkBox_Poly_Area, "measure/show_polygon_area", &SettingsManager::show_polygon_area,
     true},
};

// Row numbers of the switches that come before the measurement data. kFirstDataFlag is 4, the
// number of those rows, so a new switch of that kind needs its name before kFirstDataFlag and its
// row at the same position in kMeasureFlags.
enum FlagIndex {
    kKeepMeasure,
    kShowObjective,
    kShowCenterline,
    kAutoSaveProperty,
    kFirstDataFlag,
};

// In the order of the line type list: the icon at index 0 is labelled 1, and the record's lineType
// is likewise the index plus one. setupMeasurePropertyPage loops over exactly five of them, so an
// added icon needs that bound raised too.
const char *const kLineTypeIcons[] = {
    ":/new/icon_files/resource/hi_dpi/property_icon/line_type_solid.png",
    ":/new/icon_files/resource/hi_dpi/property_icon/line_type_dash.png",
    ":/new/icon_files/resource/hi_dpi/property_icon/line_type_dot.png",
    ":/new/icon_files/resource/hi_dpi/property_icon/line_type_dash_dot.png",
    ":/new/icon_files/resource/hi_dpi/property_icon/line_type_dash_dot_dot.png",
};

// Loading and saving both ask here, so they address the same file.
QString parameterFilePath()
{
    return GLOBAL::userDataFile(kParameterFile);
}

} // namespace

// Ticks the measurement-data boxes from the SettingsManager cache and ties each one to its slot.
// The four rows before kFirstDataFlag are not handled here; one of them has a null box, which this
// loop must never dereference.
void SystemsettingsDlg::setupMeasureDataBoxes()
{
    step("measure data boxes");
    using Slot = void (SystemsettingsDlg::*)(bool);
    // Must keep the order of the data rows in kMeasureFlags, because entry i is connected to the
    // box of row kFirstDataFlag + i.
    static const Slot kDataSlots[] = {
        &SystemsettingsDlg::onEllipseMajorChanged,     &SystemsettingsDlg::onEllipseMinorChanged,
        &SystemsettingsDlg::onEllipsePerimeterChanged, &SystemsettingsDlg::onEllipseAreaChanged,
        &SystemsettingsDlg::onRectangleWidChanged,     &SystemsettingsDlg::onRectangleHeiChanged,
        &SystemsettingsDlg::onRectanglePerimeterChanged, &SystemsettingsDlg::onRectangleAreaChanged,
        &SystemsettingsDlg::onCircleRadiusChanged,     &SystemsettingsDlg::onCircleDiameterChanged,
        &SystemsettingsDlg::onCirclePerimeterChanged,  &SystemsettingsDlg::onCircleAreaChanged,
        &SystemsettingsDlg::onPolygonPerimeterChanged, &SystemsettingsDlg::onPolygonAreaChanged,
    };
    // Checks 14 slots + 4 earlier rows = 18 rows, so a row added without its slot stops the build.
    // It compares counts only; two swapped entries still compile.
    static_assert(sizeof kDataSlots / sizeof kDataSlots[0] + kFirstDataFlag
                      == sizeof kMeasureFlags / sizeof kMeasureFlags[0],
                  "one slot per measurement-data flag");
    auto settings = SettingsManager::instance();
    for (int i = 0; i < int(sizeof kDataSlots / sizeof kDataSlots[0]); ++i) {
        const MeasureFlag &row = kMeasureFlags[kFirstDataFlag + i];
        QCheckBox *box = m_form.get()->*row.box;
        // QCheckBox::clicked comes from user action and not from setChecked, so filling in the
        // stored state neither writes settings nor broadcasts.
        box->setChecked((*settings).*row.cached);
        connect(box, &QCheckBox::clicked, this, kDataSlots[i]);
    }
}

// Fills the page from the cached settings and puts unit and label state into the record.
// LoadMeasureProperty later replaces much of this with what the parameter file holds.
void SystemsettingsDlg::setupMeasurePropertyPage()
{
    step("measure property page");
    SystemsettingsForm *ui = m_form.get();
    auto settings = SettingsManager::instance();
    for (int i = 0; i < 5; ++i)
        ui->line_type->addItem(QIcon(QLatin1String(kLineTypeIcons[i])), QString::number(i + 1));
    // Added before the signal is connected: the first item moves the combo from index -1 to 0, and
    // with the slot attached that would overwrite the stored length_unit with the unit of entry 0.
    ui->measure_unit->addItems({tr("Pixel"), tr("Micron"), tr("Millimeter"), tr("Centimeter"),
                                tr("Inch")});
    const int entry = GENERAL::unitEntryOfCode(settings->length_unit);
    connect(ui->measure_unit, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SystemsettingsDlg::OnMeasureUnitChange);
    // Emits only when the index really changes. If the stored unit is entry 0, the combo already
    // stands there and OnMeasureUnitChange does not run, which is why the suffix and the record's
    // unit are also set directly below.
    ui->measure_unit->setCurrentIndex(entry);
    ui->grid_size->setSuffix(GENERAL::unitSuffixOfEntry(entry));
    m_measureProperty.unit = GENERAL::unitCodeOfEntry(entry);
    ui->show_label->setChecked(settings->show_measure_label);
    m_measureProperty.showLabel = settings->show_measure_label;
    ui->keep_ratio->setChecked(m_measureProperty.keepRatio);
    // The range is set before the value so that 255 is accepted, and the slot is connected last so
    // that this starting value is not broadcast.
    ui->slide_trans->setRange(0, 255, 1);
    ui->slide_trans->setValue(255);
    connect(ui->slide_trans, &ValueSlider::valueChanged, this,
            &SystemsettingsDlg::OnTransparentChanged);
}

// Receivers get the whole record, not just the changed field, so a slot must update
// m_measureProperty before calling this.
void SystemsettingsDlg::emitMeasureChange()
{
    emit OnMeasureChange(m_measureProperty);
}

// Reads the parameter file into the controls, then builds the record from them and broadcasts it
// once complete. Controls already connected, such as the unit list, may run their slots on the way
// and broadcast a partly updated record; the last emission is the one that carries everything.
void SystemsettingsDlg::LoadMeasureProperty()
{
    MeasureParameterFile file(parameterFilePath());
    MeasureParameterValues values;
    QString notice;
    const MeasureParameterFile::ReadStatus status = file.read(&values, &notice);
    if (!notice.isEmpty())
        GLOBAL::ExMessageBox::warningEx(this, tr("Warning"), notice);
    // Leaves the controls and the record as they were and broadcasts nothing.
    if (status == MeasureParameterFile::ReadStatus::OpenFailed) {
        GLOBAL::ExMessageBox::warningEx(
            this, tr("Error"),
            tr("%1:%2").arg(tr("Open the measure property file failed!"), GLOBAL::userDataFolder()));
        return;
    }
    // Replaces the whole set, so nothing the read may have put into values is mixed with the
    // defaults.
    if (status == MeasureParameterFile::ReadStatus::Defaults)
        values = MeasureParameterValues::defaults();

    SystemsettingsForm *ui = m_form.get();
    ui->show_label->setChecked(values.showLabel);
    // Without a unit in the file the stored "measure/length_unit" stands.
    if (values.measureUnit >= 0)
        ui->measure_unit->setCurrentIndex(values.measureUnit);
    ui->grid_size->setValue(values.gridSize);
    ui->line_size->setValue(values.lineSize);
    ui->line_type->setCurrentIndex(values.lineType);
    ui->line_color_button->setStyleSheet(SystemsettingsForm::colorButtonStyle(values.lineColor));
    ui->font_size_spin->setValue(values.fontSize);
    // Only the family comes from the file here; the size is kept apart in font_size_spin and the
    // record's fontSize.
    QFont font;
    font.setFamily(values.fontFamily);
    ui->fontComboBox->setCurrentFont(font);
    ui->font_color_button->setStyleSheet(SystemsettingsForm::colorButtonStyle(values.fontColor));
    ui->slide_trans->setValue(values.transparent);
    ui->keep_ratio->setChecked(values.keepRatio);

    // The record takes what the controls show, so an out-of-range value
    // read from the file reaches the viewers clamped as the page shows it.
    GENERAL::MeasureProperty &record = m_measureProperty;
    record.font = ui->fontComboBox->currentFont();
    record.fontSize = ui->font_size_spin->value();
    // Taken from the values read, because the colour button holds only a style sheet and has no
    // colour to read back. The line colour is handled the same way.
    record.fontColor = values.fontColor;
    // The list and the file count from 0, the record from 1: a dashed line is index 1 in the list
    // and lineType 2 here.
    record.lineType = ui->line_type->currentIndex() + 1;
    record.lineWidth = ui->line_size->value();
    record.lineColor = values.lineColor;
    record.showLabel = ui->show_label->isChecked();
    record.unit = GENERAL::unitCodeOfEntry(ui->measure_unit->currentIndex());
    record.transparency = ui->slide_trans->value();
    record.keepRatio = ui->keep_ratio->isChecked();
    record.gridSize = ui->grid_size->value();
    record.scaleBarSize = values.scaleBarSize;
    // Comes from the page's control, not from the file. Text that is not a number gives 0.
    record.decimalDigits = ui->cm_decimal->currentText().toInt();
    emitMeasureChange();
}

// Gathers the values partly from the controls and partly from the record, then writes them in one
// go. Failures are shown to the user but not returned, so a caller cannot tell whether the file
// was written.
void SystemsettingsDlg::SaveMeasureProperty()
{
    SystemsettingsForm *ui = m_form.get();
    QJsonObject members;
    members.insert(QStringLiteral("show_label"), ui->show_label->isChecked());
    // The position in the unit list, not the unit code held in the record; LoadMeasureProperty
    // passes it straight back to setCurrentIndex.
    members.insert(QStringLiteral("measure_unit"), ui->measure_unit->currentIndex());
    members.insert(QStringLiteral("grid_size"), ui->grid_size->value());
    members.insert(QStringLiteral("line_size"), ui->line_size->value());
    // Zero-based, unlike the record: lineType 2 is saved as 1. Writing the record's number instead
    // would shift the line type by one at each save and load.
    members.insert(QStringLiteral("line_type"), ui->line_type->currentIndex());
    // Colours come from the record, since the buttons only display them.
    members.insert(QStringLiteral("line_color"), GENERAL::colorWord(m_measureProperty.lineColor));
    members.insert(QStringLiteral("font_size"), ui->font_size_spin->value());
    members.insert(QStringLiteral("font_family"), ui->fontComboBox->currentFont().family());
    members.insert(QStringLiteral("font_color"), GENERAL::colorWord(m_measureProperty.fontColor));
    members.insert(QStringLiteral("transparent"), m_measureProperty.transparency);
    members.insert(QStringLiteral("keep_ratio"), m_measureProperty.keepRatio);

    MeasureParameterFile file(parameterFilePath());
    switch (file.write(members)) {
    case MeasureParameterFile::WriteStatus::Written:
        break;
    case MeasureParameterFile::WriteStatus::OpenFailed:
        GLOBAL::ExMessageBox::warningEx(
            this, tr("Error"),
            tr("%1:%2").arg(tr("Open the measure property file failed!"), GLOBAL::userDataFolder()));
        break;
    case MeasureParameterFile::WriteStatus::CannotKeep:
        GLOBAL::ExMessageBox::warningEx(
            this, tr("Error"),
            tr("The measure property file %1 cannot be read and no copy of it could be kept; it "
               "is left unchanged.")
                .arg(file.path()));
        break;
    }
}

bool SystemsettingsDlg::chooseColor(const QString &title, QColor *chosen)
{
    QColorDialog dialog(QColor(0, 0, 0), this);
    dialog.setWindowTitle(title);
    dialog.setOption(QColorDialog::ShowAlphaChannel);
    DialogSeam::exec(&dialog);
    // selectedColor is valid only after the user accepts, so this one test also covers cancelling.
    // The caller's colour is written only on success.
    const QColor color = dialog.selectedColor();
    if (!color.isValid())
        return false;
    *chosen = color;
    return true;
}

// Turns the list index into the record's one-based number, so index 0 becomes 1.
void SystemsettingsDlg::OnLineTypeChange(int idx)
{
    m_measureProperty.lineType = idx + 1;
    emitMeasureChange();
}

void SystemsettingsDlg::OnLineWidthChange(int val)
{
    m_measureProperty.lineWidth = val;
    emitMeasureChange();
}

// Cancelling changes neither the button nor the record.
void SystemsettingsDlg::OnLineColorClick()
{
    QColor color;
    if (!chooseColor(tr("Select Line Color"), &color))
        return;
    m_form->line_color_button->setStyleSheet(SystemsettingsForm::colorButtonStyle(color));
    // The record keeps the colour after a trip through the colour word, the form
    // SaveMeasureProperty writes, rather than the raw pick with its alpha channel.
    m_measureProperty.lineColor = GENERAL::opaqueColorOfWord(GENERAL::colorWord(color));
    emitMeasureChange();
}

void SystemsettingsDlg::OnMeasureFontChange(const QFont &font)
{
    m_measureProperty.font = font;
    emitMeasureChange();
}

// Changes the separate fontSize only; the size inside the record's QFont is left alone, so
// receivers must take the size from fontSize.
void SystemsettingsDlg::OnMeasureFontSizeChange(int sz)
{
    m_measureProperty.fontSize = sz;
    emitMeasureChange();
}

void SystemsettingsDlg::OnMeasureFontColorClick()
{
    QColor color;
    if (!chooseColor(tr("Select Font Color"), &color))
        return;
    m_form->font_color_button->setStyleSheet(SystemsettingsForm::colorButtonStyle(color));
    m_measureProperty.fontColor = GENERAL::opaqueColorOfWord(GENERAL::colorWord(color));
    emitMeasureChange();
}

// The cache is updated before the broadcast, so a receiver that reads SettingsManager finds the
// same state as in the record.
void SystemsettingsDlg::OnMeasureShowLabelCheck(bool checked)
{
    m_measureProperty.showLabel = checked;
    SettingsManager::instance()->show_measure_label = checked;
    emitMeasureChange();
}

// Runs for user choices and also when the load or the page setup moves the list to another entry.
void SystemsettingsDlg::OnMeasureUnitChange(int index)
{
    // The limit 5 matches the entries added in setupMeasurePropertyPage and must grow with them.
    // An index outside it, such as -1 for no selection, gives code 0 and leaves the old suffix on
    // grid_size.
    const bool known = index >= 0 && index < 5;
    if (known)
        m_form->grid_size->setSuffix(GENERAL::unitSuffixOfEntry(index));
    const int code = known ? GENERAL::unitCodeOfEntry(index) : 0;
    m_measureProperty.unit = code;
    SettingsManager::instance()->length_unit = code;
    emitMeasureChange();
}

// Held in the record only; it reaches the disk when SaveMeasureProperty writes the record.
void SystemsettingsDlg::OnKeepRatio(bool checked)
{
    m_measureProperty.keepRatio = checked;
    emitMeasureChange();
}

void SystemsettingsDlg::OnTransparentChanged(int value)
{
    m_measureProperty.transparency = value;
    emitMeasureChange();
}

void SystemsettingsDlg::OnGridWidthChange(int val)
{
    m_measureProperty.gridSize = val;
    emitMeasureChange();
}

// Kept twice, as an integer in the record and as a float in the SettingsManager cache.
void SystemsettingsDlg::OnScaleBarWidthChange(int val)
{
    m_measureProperty.scaleBarSize = val;
    SettingsManager::instance()->scalebar_value = float(val);
    emitMeasureChange();
}

// toInt yields 0 for text that is not a number, so empty text means no decimals.
void SystemsettingsDlg::on_cm_decimal_currentTextChanged(const QString &text)
{
    const int digits = text.toInt();
    m_measureProperty.decimalDigits = digits;
    SettingsManager::instance()->decimal_digits = digits;
    emitMeasureChange();
}

// Shared by the page's switch slots. The flag is used as an index without a range check, so it
// must lie between 0 and 17. Cache and store are written before the broadcast: the switches are
// not part of the record, so receivers have to look them up and would otherwise see the old state.
void SystemsettingsDlg::setMeasureFlag(int flag, bool checked)
{
    const MeasureFlag &row = kMeasureFlags[flag];
    (*SettingsManager::instance()).*row.cached = checked;
    QSettings().setValue(QLatin1String(row.key), checked);
    if (row.broadcast)
        emitMeasureChange();
}

void SystemsettingsDlg::onMeasureKeep(bool checked)
{
    setMeasureFlag(kKeepMeasure, checked);
}

void SystemsettingsDlg::onShowObjective(bool checked)
{
    setMeasureFlag(kShowObjective, checked);
}

// This row has broadcast set to false, so the change is cached and stored without an
// OnMeasureChange.
void SystemsettingsDlg::onShowParallelCenterline(bool checked)
{
    setMeasureFlag(kShowCenterline, checked);
}

// The row has no check box and does not broadcast; calling this slot only updates the cache and
// the store.
void SystemsettingsDlg::onAutoSaveProperty(bool checked)
{
    setMeasureFlag(kAutoSaveProperty, checked);
}

// First of the measurement-data slots. Their offsets from kFirstDataFlag run through ellipse 0 to
// 3, rectangle 4 to 7, circle 8 to 11 and polygon 12 to 13, and must match the table rows.
void SystemsettingsDlg::onEllipseMajorChanged(bool checked)
{
    setMeasureFlag(kFirstDataFlag, checked);
}

void SystemsettingsDlg::onEllipseMinorChanged(bool checked)
{
    setMeasureFlag(kFirstDataFlag + 1, checked);
}

void SystemsettingsDlg::onEllipsePerimeterChanged(bool checked)
{
    setMeasureFlag(kFirstDataFlag + 2, checked);
}

void SystemsettingsDlg::onEllipseAreaChanged(bool checked)
{
    setMeasureFlag(kFirstDataFlag + 3, checked);
}

void SystemsettingsDlg::onRectangleWidChanged(bool checked)
{
    setMeasureFlag(kFirstDataFlag + 4, checked);
}

void SystemsettingsDlg::onRectangleHeiChanged(bool checked)
{
    setMeasureFlag(kFirstDataFlag + 5, checked);
}

void SystemsettingsDlg::onRectanglePerimeterChanged(bool checked)
{
    setMeasureFlag(kFirstDataFlag + 6, checked);
}

void SystemsettingsDlg::onRectangleAreaChanged(bool checked)
{
    setMeasureFlag(kFirstDataFlag + 7, checked);
}

void SystemsettingsDlg::onCircleRadiusChanged(bool checked)
{
    setMeasureFlag(kFirstDataFlag + 8, checked);
}

void SystemsettingsDlg::onCircleDiameterChanged(bool checked)
{
    setMeasureFlag(kFirstDataFlag + 9, checked);
}

void SystemsettingsDlg::onCirclePerimeterChanged(bool checked)
{
    setMeasureFlag(kFirstDataFlag + 10, checked);
}

void SystemsettingsDlg::onCircleAreaChanged(bool checked)
{
    setMeasureFlag(kFirstDataFlag + 11, checked);
}

void SystemsettingsDlg::onPolygonPerimeterChanged(bool checked)
{
    setMeasureFlag(kFirstDataFlag + 12, checked);
}

// Offset 13 gives 4 + 13 = 17, the last row of kMeasureFlags; a further slot needs a new row
// first.
void SystemsettingsDlg::onPolygonAreaChanged(bool checked)
{
    setMeasureFlag(kFirstDataFlag + 13, checked);
}

} // namespace UI
} // namespace ORVIK
