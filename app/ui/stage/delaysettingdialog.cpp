/*
 * Builds a small modal form of a number, a unit and OK/Cancel, and turns the entry into
 * milliseconds. The constructor creates the widgets, then fills in the translated texts, and the
 * caller reads intervalMs after the dialog is accepted. The order of the unit entries is shared by
 * setupUi, retranslateUi and intervalMs and must stay the same in all three.
 */
#include "delaysettingdialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Octal escapes keep the bytes independent of the source file's encoding; they have to be read
// back with fromUtf8.
const char kStyleSheet[] = "font: 12pt \"\345\276\256\350\275\257\351\233\205\351\273\221\";";

} // namespace

DelaySettingDialog::DelaySettingDialog(QWidget *parent) : QDialog(parent)
{
    setupUi();
    // Clears only the "?" title bar button and keeps the other window flags.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

void DelaySettingDialog::setupUi()
{
    // A name set beforehand is kept.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("DelaySettingDialog"));
    resize(361, 98);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setStyleSheet(QString::fromUtf8(kStyleSheet));

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    auto *verticalLayout2 = new QVBoxLayout;
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout_2"));
    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    horizontalLayout->addWidget(m_label);

    m_spinBox = new QSpinBox(this);
    m_spinBox->setObjectName(QStringLiteral("spinBox"));
    // Starting at 1 rules out a zero or negative interval.
    m_spinBox->setMinimum(1);
    m_spinBox->setMaximum(999999999);
    m_spinBox->setValue(200);
    m_spinBox->setDisplayIntegerBase(10);
    horizontalLayout->addWidget(m_spinBox);

    m_comboBox = new QComboBox(this);
    m_comboBox->setObjectName(QStringLiteral("comboBox"));
    // The three empty entries must exist before retranslateUi, because setItemText ignores an
    // index that has no item.
    m_comboBox->addItems({QString(), QString(), QString()});
    horizontalLayout->addWidget(m_comboBox);

    verticalLayout2->addLayout(horizontalLayout);
    verticalLayout->addLayout(verticalLayout2);

    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_buttonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    verticalLayout->addWidget(m_buttonBox);

    retranslateUi();
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_comboBox->setCurrentIndex(0);
    QMetaObject::connectSlotsByName(this);
}

void DelaySettingDialog::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("DelaySettingDialog", "Dialog"));
    m_label->setText(QCoreApplication::translate("DelaySettingDialog", "Time Interval"));
    m_comboBox->setItemText(0, QCoreApplication::translate("DelaySettingDialog", "millisecond"));
    m_comboBox->setItemText(1, QCoreApplication::translate("DelaySettingDialog", "second"));
    m_comboBox->setItemText(2, QCoreApplication::translate("DelaySettingDialog", "minute"));
}

qint64 DelaySettingDialog::intervalMs() const
{
    // Widened before multiplying: 999999999 * 60000 is 59999999940000, far beyond a 32-bit int. An
    // entry of 2 minutes gives 120000.
    const qint64 value = m_spinBox->value();
    switch (m_comboBox->currentIndex()) {
    case 1:
        return value * 1000;
    case 2:
        return value * 60000;
    // Index 0, milliseconds, and also -1 when no entry is selected.
    default:
        return value;
    }
}
