/*
 * Builds a small form for naming a lens and entering its magnification and, if wanted, its hole
 * number. The constructor lays out the fields and wires the buttons, the getters read the fields
 * directly, and accept lets the dialog close only with a name. The hole row is visible unless
 * setZoomBodyMode hides it.
 */
#include "createobjectivedlg.h"

#include "component/exmessagebox.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace ORVIK {
namespace UI {

using GLOBAL::ExMessageBox;

CreateObjectiveDlg::CreateObjectiveDlg(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setObjectName(QStringLiteral("CreateObjectiveDlg"));
    resize(379, 200);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setStyleSheet(QString::fromUtf8("font: 12pt \"微软雅黑\";"));
    setWindowTitle(tr("Dialog"));

    auto *grid = new QGridLayout(this);
    auto *nameLabel = new QLabel(tr("Name"), this);
    nameLabel->setObjectName(QStringLiteral("label_name"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("editName"));
    auto *magnificationLabel = new QLabel(tr("Magnification"), this);
    magnificationLabel->setObjectName(QStringLiteral("label_magnification"));
    m_magnification = new QDoubleSpinBox(this);
    m_magnification->setObjectName(QStringLiteral("edit_magnification"));
    // The range comes before the value, because a spin box clamps setValue to its present range.
    m_magnification->setRange(0.1, 999.99);
    m_magnification->setSingleStep(0.5);
    m_magnification->setValue(1);
    m_magnification->setSuffix(QStringLiteral("x"));
    m_magnification->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_holeLabel = new QLabel(tr("HoleIndex"), this);
    m_holeLabel->setObjectName(QStringLiteral("label_holeindex"));
    m_holeIndex = new QDoubleSpinBox(this);
    m_holeIndex->setObjectName(QStringLiteral("edit_holeindex"));
    // Zero decimals keep the hole number whole although the box holds a double. This comes before
    // the range, whose bounds are rounded to the box's decimals.
    m_holeIndex->setDecimals(0);
    m_holeIndex->setRange(1, 12);
    m_holeIndex->setValue(1);
    m_holeIndex->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));

    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(magnificationLabel, 1, 0);
    grid->addWidget(m_magnification, 1, 1);
    grid->addWidget(m_holeLabel, 2, 0);
    grid->addWidget(m_holeIndex, 2, 1);
    grid->addWidget(buttons, 3, 1);

    // OK goes through the override and its name check; Cancel closes without it.
    connect(buttons, &QDialogButtonBox::accepted, this, &CreateObjectiveDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CreateObjectiveDlg::~CreateObjectiveDlg() = default;

// The getters read the widgets, so the values remain available after the dialog has closed, for as
// long as the dialog object lives.
QString CreateObjectiveDlg::name() const { return m_name->text(); }
double CreateObjectiveDlg::magnification() const { return m_magnification->value(); }
double CreateObjectiveDlg::holeIndex() const { return m_holeIndex->value(); }

void CreateObjectiveDlg::setZoomBodyMode(bool showHoleIndex)
{
    // Hiding does not reset the box: holeIndex() still returns its last value, 1 if untouched.
    m_holeLabel->setVisible(showHoleIndex);
    m_holeIndex->setVisible(showHoleIndex);
}

void CreateObjectiveDlg::accept()
{
    // Only a completely empty text is refused; a name made of spaces passes.
    if (m_name->text().isEmpty()) {
        ExMessageBox::warningEx(this, tr("Warning"), tr("Lens Name Empty!"), QMessageBox::Ok);
        return;
    }
    QDialog::accept();
}

} // namespace UI
} // namespace ORVIK
