/*
 * Turns a line of known pixel length and the physical length typed for it into a scale record, and
 * keeps that record in the calibration table. The line arrives through setPixelLength, while the
 * lists are filled from the calibration store and the settings. On OK the inputs are checked, the
 * record is built and either takes the place of one with the same objective and zoom lens or is
 * appended. It becomes the current calibration only after the store has accepted the table.
 */
#include "calibrationdialog.h"

#include "calibrationmanager.h"
#include "component/exmessagebox.h"
#include "settingsmanager.h"
#include "uimanager.h"

#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace ORVIK {
namespace MEASURE {

using GLOBAL::CalibrationManager;
using GLOBAL::ExMessageBox;
using GLOBAL::SettingsManager;
using GLOBAL::UIManager;

namespace {

// Unit list: record datum and factor to micrometres, by position.
struct UnitEntry
{
    const char *text;
    int datum;
    float factor;
};
// The unit box is filled in this order and scaleFor indexes the table by the box's position, so
// both follow any reordering together. Records hold the datum instead: micron is position 0 but is
// stored as 2.
const UnitEntry kUnits[] = {
    {QT_TRANSLATE_NOOP("CalibrationDialog", "micron"), 2, 1.0f},
    {QT_TRANSLATE_NOOP("CalibrationDialog", "millimeter"), 1, 1000.0f},
    {QT_TRANSLATE_NOOP("CalibrationDialog", "centimetre"), 0, 10000.0f},
};

// The number a JSON member holds; fallback when it is none.
double numberOr(const QJsonValue &value, double fallback)
{
    // A number written as a JSON string is not a double, so it gives the fallback too.
    return value.isDouble() ? value.toDouble() : fallback;
}

// Sort key: the whole number left after dropping the last character, so "10X" gives 10. What is
// not a whole number, as in "2.5X", gives 0 and sorts ahead of the positive ones.
int objectiveKey(const QString &name)
{
    bool ok = false;
    const int number = name.left(name.size() - 1).toInt(&ok);
    return ok ? number : 0;
}

} // namespace

CalibrationDialog::CalibrationDialog(QWidget *parent)
    : UI::ViewerCalibrationDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CalibrationDialog"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(446, 285);
    setStyleSheet(QString::fromUtf8("font: 12pt \"微软雅黑\";"));
    setWindowTitle(tr("Calibration Dialog"));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *nameLabel = new QLabel(tr("Calibration Name"), this);
    nameLabel->setObjectName(QStringLiteral("label_0"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    grid->addWidget(nameLabel, 0, 0, 1, 2);
    grid->addWidget(m_name, 0, 2);

    auto *objectiveLabel = new QLabel(tr("Objective"), this);
    objectiveLabel->setObjectName(QStringLiteral("objective_label"));
    auto *row1 = new QHBoxLayout;
    row1->setObjectName(QStringLiteral("horizontalLayout"));
    m_objective = new QComboBox(this);
    m_objective->setObjectName(QStringLiteral("objective_combo"));
    m_objective->setEditable(false);
    auto *pixelLabel = new QLabel(tr("Pixel Size"), this);
    pixelLabel->setObjectName(QStringLiteral("pixel_size_label"));
    m_pixelSize = new QDoubleSpinBox(this);
    m_pixelSize->setObjectName(QStringLiteral("pixel_size_value"));
    // Display only: the scale is computed from m_pixelLength, which keeps the decimals this box
    // rounds away.
    m_pixelSize->setEnabled(false);
    m_pixelSize->setDecimals(2);
    // The default maximum of 99.99 would cut off longer lines.
    m_pixelSize->setMaximum(99999999);
    row1->addWidget(m_objective);
    row1->addWidget(pixelLabel);
    row1->addWidget(m_pixelSize);
    grid->addWidget(objectiveLabel, 1, 0);
    grid->addLayout(row1, 1, 1, 1, 2);

    auto *unitLabel = new QLabel(tr("Unit"), this);
    unitLabel->setObjectName(QStringLiteral("physical_size_unit_label"));
    auto *row2 = new QHBoxLayout;
    row2->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_unit = new QComboBox(this);
    m_unit->setObjectName(QStringLiteral("physical_size_unit_combo"));
    auto *physicalLabel = new QLabel(tr("Physical Size"), this);
    physicalLabel->setObjectName(QStringLiteral("physical_size_label"));
    m_physicalSize = new QDoubleSpinBox(this);
    m_physicalSize->setObjectName(QStringLiteral("physical_size_value"));
    m_physicalSize->setDecimals(4);
    // Zero stands for "not entered yet" and is refused by accept(). With four decimals the
    // smallest usable length is 0.0001.
    m_physicalSize->setRange(0, 100000);
    row2->addWidget(m_unit);
    row2->addWidget(physicalLabel);
    row2->addWidget(m_physicalSize);
    grid->addWidget(unitLabel, 2, 0);
    grid->addLayout(row2, 2, 1, 1, 2);

    m_zoomLensLabel = new QLabel(tr("ZoomLens"), this);
    m_zoomLensLabel->setObjectName(QStringLiteral("labelZoomLens"));
    m_zoomLens = new QComboBox(this);
    m_zoomLens->setObjectName(QStringLiteral("comboBoxZoomLens"));
    grid->addWidget(m_zoomLensLabel, 3, 0);
    grid->addWidget(m_zoomLens, 3, 1, 1, 2);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    m_buttons->setOrientation(Qt::Horizontal);
    grid->addWidget(m_buttons, 4, 2);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &CalibrationDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CalibrationDialog::reject);
    setTabOrder(m_name, m_objective);
    setTabOrder(m_objective, m_physicalSize);

    for (const UnitEntry &unit : kUnits)
        m_unit->addItem(tr(unit.text), unit.datum);
    m_unit->setCurrentIndex(0);
    // Needs the objective and zoom lens widgets above to exist already.
    loadLists();
}

// Objectives and zoom lenses are read again at every opening: one added in
// the settings after the viewer was made is offered at once. A choice of the
// previous use that still exists stays chosen; otherwise the current
// objective (zoom lens) of the settings, else the first.
void CalibrationDialog::loadLists()
{
    const auto store = CalibrationManager::instance();
    const auto settings = SettingsManager::instance();
    // Must be read before clear(), which empties the current text.
    const QString previousObjective = m_objective->currentText();
    m_objective->clear();
    const QJsonObject objectives = store->GetObjectiveInfo();
    // The item data is the magnification that buildRecord stores; an objective without a numeric
    // one gets 0.
    for (const QString &name : sortedObjectives(objectives.keys()))
        m_objective->addItem(name, numberOr(objectives.value(name).toObject().value("magnification"), 0.0));
    int objective = previousObjective.isEmpty() ? -1 : m_objective->findText(previousObjective);
    if (objective < 0)
        objective = m_objective->findText(settings->objective_name);
    // findText gives -1 when neither name is listed, which becomes the first entry. With no
    // objectives at all the box keeps index -1 and an empty text.
    m_objective->setCurrentIndex(std::max(0, objective));

    const bool zoom = zoomLensesEnabled();
    m_zoomLensLabel->setVisible(zoom);
    m_zoomLens->setVisible(zoom);
    const QString previousLens = m_zoomLens->currentText();
    // Cleared even when zoom lenses are off, so a lens chosen earlier is forgotten once the dialog
    // loads its lists with them disabled.
    m_zoomLens->clear();
    if (zoom) {
        const QJsonObject lenses = store->GetZoomLens();
        for (auto it = lenses.begin(); it != lenses.end(); ++it)
            m_zoomLens->addItem(it.key(), numberOr(it.value(), 1.0));
        int current = previousLens.isEmpty() ? -1 : m_zoomLens->findText(previousLens);
        if (current < 0 && !settings->zoomLensName.isEmpty())
            current = m_zoomLens->findText(settings->zoomLensName);
        m_zoomLens->setCurrentIndex(std::max(0, current));
    }
}

CalibrationDialog::~CalibrationDialog() = default;

// JSON object keys come in text order, which puts "100X" before "10X"; sorting by number gives 4X,
// 10X, 100X. The sort is stable, so names with equal keys keep the order they came in.
QStringList CalibrationDialog::sortedObjectives(const QStringList &names)
{
    QStringList sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return objectiveKey(a) < objectiveKey(b);
    });
    return sorted;
}

// Micrometres per pixel. For example, 0.5 millimeter (position 1, factor 1000) over 250 pixels
// gives 1000 * 0.5 / 250 = 2. A position outside the table is clamped, so -1 counts as micron. The
// division is done in float, and a zero pixel length gives an infinite or NaN result that accept()
// has to filter out.
double CalibrationDialog::scaleFor(int unitIndex, double physicalLength, double pixelLength)
{
    const float factor = kUnits[qBound(0, unitIndex, 2)].factor;
    return double(factor * float(physicalLength) / float(pixelLength));
}

bool CalibrationDialog::zoomLensesEnabled() const
{
    return SettingsManager::instance()->enable_zoomLens;
}

// Only the first length is used; the second is ignored.
void CalibrationDialog::setPixelLength(double width, double)
{
    m_pixelLength = width;
    m_pixelSize->setValue(width);
}

// The unit and the pixel length keep their last values, so a newly drawn line has to be passed to
// setPixelLength as well.
void CalibrationDialog::resetInputs()
{
    m_name->clear();
    m_physicalSize->setValue(0);
    loadLists();
}

// Reads the widgets as they stand and checks nothing; accept() has already made sure that the name
// is filled in and the scale is finite.
QJsonObject CalibrationDialog::buildRecord() const
{
    const double scale = scaleFor(m_unit->currentIndex(), m_physicalSize->value(), m_pixelLength);
    QJsonObject record;
    // A fresh id each time, even when the record will replace an older one.
    record.insert("id", QUuid::createUuid().toString());
    record.insert("name", m_name->text());
    record.insert("objectiveName", m_objective->currentText());
    // Rounded to float precision and widened again; 0 when there is no objective to choose.
    record.insert("objective", m_objective->count() ? double(float(m_objective->currentData().toDouble())) : 0.0);
    // One line yields one scale, so both directions get the same value.
    record.insert("scale_h", scale);
    record.insert("scale_v", scale);
    record.insert("unit", m_unit->currentData().toInt());
    if (zoomLensesEnabled()) {
        bool ok = false;
        const double lens = m_zoomLens->currentData().toDouble(&ok);
        record.insert("zoomLensName", m_zoomLens->currentText());
        // With no lens in the list the item data is invalid and does not convert, which leaves the
        // neutral factor 1.
        record.insert("zoomLens", ok ? double(float(lens)) : 1.0);
    } else {
        // accept() looks for this same name when zoom lenses are off, so the two literals must
        // stay equal.
        record.insert("zoomLensName", QStringLiteral("default"));
        record.insert("zoomLens", 1.0);
    }
    return record;
}

void CalibrationDialog::accept()
{
    auto &box = ExMessageBox::instance(this);
    if (box)
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (m_name->text().isEmpty()) {
        ExMessageBox::warningEx(this, tr("The calibration name cannot be empty"),
                                tr("Please input a calibration name!"));
        return;
    }
    // The exact comparison works because the box rounds to four decimals: an untouched or too
    // small entry is exactly 0.
    if (m_physicalSize->value() == 0.0) {
        ExMessageBox::warningEx(this, tr("Prompt message"),
                                tr("Please enter the horizontal physical length!"));
        return;
    }
    // A ruler dragged to a point has no length: its scale would be infinite.
    const double scale = scaleFor(m_unit->currentIndex(), m_physicalSize->value(), m_pixelLength);
    // The negated comparison also catches NaN. The scale is tested separately because a tiny
    // positive length, such as 1e-50, becomes 0 as a float and makes the scale infinite.
    if (!(m_pixelLength > 0.0) || !std::isfinite(m_pixelLength) || !std::isfinite(scale)) {
        ExMessageBox::warningEx(this, tr("Prompt message"),
                                tr("The calibration line has no length, please draw it again!"));
        return;
    }

    const QJsonObject record = buildRecord();
    qDebug() << "+++++++++++++++" << record;

    const bool zoom = zoomLensesEnabled();
    const QString objectiveName = m_objective->currentText();
    const QString lensName = zoom ? m_zoomLens->currentText() : QStringLiteral("default");
    auto store = CalibrationManager::instance();
    // A local copy: nothing reaches the store before SetCalibrationTable, so leaving early keeps
    // the stored table as it was.
    QJsonArray table = store->GetCalibrationTable();
    bool matched = false;
    for (int i = 0; i < table.size(); ++i) {
        // Objective and zoom lens together identify a calibration; its name may differ.
        const QJsonObject old = table.at(i).toObject();
        if (old.value("objectiveName").toString() != objectiveName
            || old.value("zoomLensName").toString() != lensName)
            continue;
        // Made without an objective, the record is named by its calibration.
        QString text = old.value("objectiveName").toString();
        if (text.isEmpty())
            text = QStringLiteral("\"%1\"").arg(old.value("name").toString());
        // Gives, for example, 10X_0.5X in the question.
        if (zoom)
            text += QStringLiteral("_") + old.value("zoomLensName").toString();
        text += tr(" has been calibrated, do you want to override it?");
        // Any answer but Yes gives up the whole save and leaves the dialog open with its inputs.
        if (ExMessageBox::questionEx(this, tr("Warning"), text) != QMessageBox::Yes)
            return;
        table.replace(i, record);
        matched = true;
    }
    if (!matched)
        table.append(record);
    qDebug() << "-------------" << QJsonDocument(table).toJson(QJsonDocument::Compact);
    // The store has shown its error box; the old calibration stays current.
    if (!store->SetCalibrationTable(table))
        return;
    // The id is new even after an override, so the setting must move to it; the old id is no
    // longer in the replaced entry.
    SettingsManager::instance()->calibration_id = record.value("id").toString();
    UIManager::instance()->UpdateCalibration();
    QDialog::accept();
}

// Only hides the dialog, without calling QDialog::reject, so a cancel emits neither rejected nor
// finished. The inputs stay until resetInputs().
void CalibrationDialog::reject()
{
    hide();
}

} // namespace MEASURE
} // namespace ORVIK
