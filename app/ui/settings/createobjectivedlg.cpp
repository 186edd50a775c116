/*
 * Builds the small form in which an objective or zoom lens is entered, and hands its values out
 * through getters. The dialog stores nothing itself: the caller reads the fields after it was
 * accepted. setZoomBodyMode() chooses whether the hole index is part of the form.
 */
#include "createobjectivedlg.h"

#include "component/exmessagebox.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ORVIK {
namespace UI {

CreateObjectiveDlg::CreateObjectiveDlg(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CreateObjectiveDlg"));
    setWindowTitle(tr("Dialog"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("Name"));
    m_magnification = new QDoubleSpinBox(this);
    m_magnification->setObjectName(QStringLiteral("Magnification"));
    // The range is set before the value, since a spin box clamps to its current range. Steps down
    // from 1 give 0.5 and then 0.1, not 0.
    m_magnification->setRange(0.1, 999.99);
    m_magnification->setSingleStep(0.5);
    m_magnification->setValue(1);
    m_magnification->setSuffix(QStringLiteral("x"));
    m_holeIndex = new QDoubleSpinBox(this);
    m_holeIndex->setObjectName(QStringLiteral("HoleIndex"));
    // No decimals, so the double that holeIndex() returns is a whole number.
    m_holeIndex->setDecimals(0);
    m_holeIndex->setRange(1, 12);
    m_holeIndex->setValue(1);
    // Kept as a member so that setZoomBodyMode() can hide the label together with its field.
    m_holeLabel = new QLabel(tr("HoleIndex"), this);

    auto *fields = new QFormLayout;
    fields->addRow(new QLabel(tr("Name"), this), m_name);
    fields->addRow(new QLabel(tr("Magnification"), this), m_magnification);
    fields->addRow(m_holeLabel, m_holeIndex);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Goes to this class's accept(), which can refuse to close.
    connect(buttons, &QDialogButtonBox::accepted, this, &CreateObjectiveDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CreateObjectiveDlg::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(buttons);
}

QString CreateObjectiveDlg::name() const
{
    return m_name->text();
}

double CreateObjectiveDlg::magnification() const
{
    return m_magnification->value();
}

double CreateObjectiveDlg::holeIndex() const
{
    return m_holeIndex->value();
}

void CreateObjectiveDlg::setZoomBodyMode(bool showHole)
{
    // Hiding does not reset the field: holeIndex() still returns its last value, 1 if it was never
    // changed.
    m_holeLabel->setVisible(showHole);
    m_holeIndex->setVisible(showHole);
}

void CreateObjectiveDlg::accept()
{
    if (m_name->text().isEmpty()) {
        GLOBAL::ExMessageBox::warningEx(this, tr("Warning"), tr("Lens Name Empty!"));
        return;
    }
    QDialog::accept();
}

} // namespace UI
} // namespace ORVIK
