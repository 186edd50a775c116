/*
 * Asks for a whole-number length in the user's display unit and converts it to pixels. The
 * constructor builds the form and picks the unit label from the settings. OK goes through a range
 * check that either closes the dialog or keeps it open with a warning, while Cancel closes it
 * unchecked. The length is computed on request from the spin box and the current settings, so it
 * should be read after acceptance.
 */
#include "scaledlg.h"

#include "component/exmessagebox.h"
#include "settingsmanager.h"
#include "unitscale.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QSpinBox>

#include <climits>

namespace ORVIK {
namespace UI {

using GLOBAL::ExMessageBox;
using GLOBAL::SettingsManager;

ScaleDlg::ScaleDlg(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setObjectName(QStringLiteral("ScaleDlg"));
    setFixedSize(280, 170);
    setStyleSheet(QString::fromUtf8("font: 12pt \"微软雅黑\";"));
    setWindowTitle(tr("Scale"));

    auto *grid = new QGridLayout(this);
    m_value = new QSpinBox(this);
    m_value->setObjectName(QStringLiteral("spinBox"));
    m_value->setMinimumWidth(100);
    m_value->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_value->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    // Must come before setValue: a new QSpinBox ends at 99, so 100 would be clamped to 99.
    m_value->setRange(10, 10000);
    m_value->setValue(100);
    m_unit = new QLabel(this);
    m_unit->setObjectName(QStringLiteral("label"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    grid->addItem(new QSpacerItem(16, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 0);
    grid->addWidget(m_value, 0, 1);
    grid->addWidget(m_unit, 0, 2, 1, 2);
    grid->addItem(new QSpacerItem(47, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 4);
    grid->addItem(new QSpacerItem(16, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 0);
    grid->addWidget(buttons, 1, 1, 1, 2);
    grid->addItem(new QSpacerItem(91, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 3, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { accepted(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { rejected(); });

    // Out-of-range values can be typed and are refused on OK.
    m_value->setRange(INT_MIN, INT_MAX);
    // A unit outside 0 to 4 leaves the label empty.
    switch (SettingsManager::instance()->displayLengthUnit()) {
    case 0:
        m_unit->setText(tr(" pixels"));
        break;
    case 1:
        m_unit->setText(tr(" cm"));
        break;
    case 2:
        m_unit->setText(tr(" mm"));
        break;
    case 3:
        m_unit->setText(tr(" \u00b5m"));
        break;
    case 4:
        m_unit->setText(tr(" inch"));
        break;
    default:
        break;
    }
}

ScaleDlg::~ScaleDlg() = default;

void ScaleDlg::accepted()
{
    const int v = m_value->value();
    // Both limits are inclusive: 10 and 10000 close the dialog, 9 and 10001 bring up the warning
    // and leave the typed number in place.
    if (v >= 10 && v <= 10000) {
        accept();
        return;
    }
    ExMessageBox::warningEx(this, tr("Waring"), tr("Please enter an integer between 10 and 10000."),
                            QMessageBox::Ok);
    m_value->setFocus();
}

void ScaleDlg::rejected()
{
    reject();
}

double ScaleDlg::pixelLength() const
{
    const auto settings = SettingsManager::instance();
    // Does not repeat the range check. With a divisor of 0.5, an entry of 100 gives 200.
    return double(m_value->value()) / unitScaleFor(settings->length_unit, settings->scale);
}

} // namespace UI
} // namespace ORVIK
