/*
 * Collects the direction, range and step size of a Z stack and derives the number of frames from
 * them. Editing the range or the step runs updateFrameCount, which writes the result to the spin
 * box. GetZRange turns the range into start and end positions around the current Z position, using
 * the direction kept in rangeOption. The slots are connected by object name in setupUi, so they
 * already react while the constructor fills in its defaults.
 */
#include "zstacksettingdlg.h"

#include "electriczmanager.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <limits>

namespace ORVIK {
namespace UI {

namespace {

const char kStyleSheet[] = "font: 12pt \"\345\276\256\350\275\257\351\233\205\351\273\221\";";

QLabel *addLabel(QWidget *parent, QGridLayout *grid, const char *name, int row, int column)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    grid->addWidget(label, row, column);
    return label;
}

} // namespace

ZstackSettingdlg::ZstackSettingdlg(QWidget *parent) : QDialog(parent)
{
    setupUi();
    // Takes the "?" button off the title bar and keeps the other window flags.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The first item added becomes current, which already runs the combo slot with index 0.
    m_rangeCombo->addItem(tr("uptodown"));
    m_rangeCombo->addItem(tr("downtoup"));
    m_rangeCombo->setCurrentIndex(0);
    // The range entry is still empty at this point, so this change computes no frame count.
    m_stepEdit->setText(QStringLiteral("0.1"));
    // Now both entries have text, so the slot computes 50 / 0.1 + 1 = 501 frames and the spin box
    // limits that to 500.
    m_rangeEdit->setText(QStringLiteral("50"));
    // Has to come last: set any earlier, 101 would be overwritten by the count computed from the
    // two entries.
    m_frameSpin->setValue(101);
}

void ZstackSettingdlg::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ORVIK__UI__ZstackSettingdlg"));
    resize(400, 220);
    setStyleSheet(QString::fromUtf8(kStyleSheet));

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    auto *widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setMinimumWidth(100);
    auto *grid = new QGridLayout(widget);
    grid->setObjectName(QStringLiteral("gridLayout"));

    addLabel(widget, grid, "label", 0, 1);
    m_rangeCombo = new QComboBox(widget);
    m_rangeCombo->setObjectName(QStringLiteral("rangeopt_cmb"));
    m_rangeCombo->setMinimumWidth(100);
    grid->addWidget(m_rangeCombo, 0, 3, 1, 2);

    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    grid->addLayout(horizontalLayout, 1, 0);
    addLabel(widget, grid, "label_2", 1, 1);
    m_rangeEdit = new QLineEdit(widget);
    m_rangeEdit->setObjectName(QStringLiteral("zrange_edit"));
    m_rangeEdit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_rangeEdit->setFixedWidth(100);
    grid->addWidget(m_rangeEdit, 1, 3);
    addLabel(widget, grid, "label_5", 1, 4);

    addLabel(widget, grid, "label_3", 2, 1);
    m_stepEdit = new QLineEdit(widget);
    m_stepEdit->setObjectName(QStringLiteral("zstepsize_edit"));
    m_stepEdit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_stepEdit->setMaximumWidth(100);
    grid->addWidget(m_stepEdit, 2, 3);
    addLabel(widget, grid, "label_6", 2, 4);

    addLabel(widget, grid, "label_4", 3, 1);
    m_frameSpin = new QSpinBox(widget);
    m_frameSpin->setObjectName(QStringLiteral("framenum_spb"));
    // setValue clamps to these bounds, so a larger computed count shows as 500.
    m_frameSpin->setRange(0, 500);
    grid->addWidget(m_frameSpin, 3, 3);

    verticalLayout->addWidget(widget);
    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_buttonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    verticalLayout->addWidget(m_buttonBox);

    retranslateUi();
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Needs the object names given above; "zrange_edit", for example, is matched to
    // on_zrange_edit_textChanged.
    QMetaObject::connectSlotsByName(this);
}

// Each label is found by its object name and used unchecked, so the names here and in setupUi must
// agree.
void ZstackSettingdlg::retranslateUi()
{
    const char *context = "ORVIK::UI::ZstackSettingdlg";
    setWindowTitle(QCoreApplication::translate(context, "ZStack Setting"));
    findChild<QLabel *>(QStringLiteral("label"))->setText(QCoreApplication::translate(context, "Range Option:"));
    findChild<QLabel *>(QStringLiteral("label_2"))->setText(QCoreApplication::translate(context, "Z-Range:"));
    findChild<QLabel *>(QStringLiteral("label_3"))->setText(QCoreApplication::translate(context, "Step Size:"));
    findChild<QLabel *>(QStringLiteral("label_4"))->setText(QCoreApplication::translate(context, "Frame Numer:"));
    findChild<QLabel *>(QStringLiteral("label_5"))->setText(QCoreApplication::translate(context, "um"));
    findChild<QLabel *>(QStringLiteral("label_6"))->setText(QCoreApplication::translate(context, "um"));
}

// Returns 0 when the entry is empty or not a number, so a caller should check before dividing by
// it.
float ZstackSettingdlg::stepSize() const
{
    return m_stepEdit->text().toFloat();
}

// At position 100 with range 50, option 0 gives 100 to 150 and option 1 gives 50 to 100. Either
// pointer may be null if that end is not wanted. An unreadable range counts as 0, which makes both
// ends equal.
void ZstackSettingdlg::GetZRange(float *start, float *end)
{
    const float position = float(GLOBAL::ElectricZManager::instance()->GetPosition());
    const float range = m_rangeEdit->text().toFloat();
    float first;
    float last;
    if (rangeOption == 0) {
        first = position;
        last = position + range;
    } else if (rangeOption == 1) {
        first = position - range;
        last = position;
    } else {
        return;
    }
    if (start)
        *start = first;
    if (end)
        *end = last;
}

// Other values, such as the -1 Qt reports when nothing is selected, keep the last direction.
void ZstackSettingdlg::on_rangeopt_cmb_currentIndexChanged(int index)
{
    if (index == 0 || index == 1)
        rangeOption = index;
}

// Takes the new range from the argument and the step from its entry; with no step entered yet, the
// count stays as it is.
void ZstackSettingdlg::on_zrange_edit_textChanged(const QString &arg1)
{
    if (!m_stepEdit->text().isEmpty())
        updateFrameCount(arg1, m_stepEdit->text());
}

void ZstackSettingdlg::on_zstepsize_edit_textChanged(const QString &arg1)
{
    if (!m_rangeEdit->text().isEmpty())
        updateFrameCount(m_rangeEdit->text(), arg1);
}

// Counts both ends of the range: 20 um in steps of 0.5 gives 40 intervals and 41 frames. An
// incomplete last step is dropped, so 10 in steps of 3 gives 4 frames.
void ZstackSettingdlg::updateFrameCount(const QString &rangeText, const QString &stepText)
{
    const float range = rangeText.toFloat();
    bool stepOk = false;
    const float step = stepText.toFloat(&stepOk);
    // A negative range yields 0 frames before the step is even looked at.
    if (range < 0) {
        frameCount = 0;
    } else {
        // Prevents a division by zero while the operator is still typing, for instance at "0" on
        // the way to "0.5"; the last count stays.
        if (!stepOk || !(step != 0.0f) || !std::isfinite(step))
            return;
        // A negative step gets this far and is turned away by the sign of the quotient. As a float
        // the int maximum rounds up to 2147483648, so the comparison must be >=; the next float
        // below, 2147483520, still fits after adding one.
        const float quotient = range / step;
        // Keep the last count for quotients that are not finite or do not
        // fit an int once one is added.
        if (!std::isfinite(quotient) || quotient < 0.0f
            || quotient >= float(std::numeric_limits<int>::max()))
            return;
        frameCount = int(std::trunc(quotient)) + 1;
    }
    // The spin box may show less than frameCount, which keeps the unclamped value.
    m_frameSpin->setValue(frameCount);
}

} // namespace UI
} // namespace ORVIK
