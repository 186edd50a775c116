/*
 * Builds the adjustment form from a table of rows and relays the user's changes as signals. Each
 * spin box and slider drive one another, and the slider's change alone reaches the handler that
 * emits. Those handler connections are kept so that they can be taken down while code writes the
 * sliders, and put back afterwards; the spin boxes keep following meanwhile. The curve editor
 * sends previews while it is open, and its result decides whether the adjustments are reset or the
 * display is rebuilt.
 */
#include "advancepanel.h"

#include "algorithmlibrary.h"
#include "ccurvewidget.h"
#include "component/dialogseam.h"
#include "component/exmessagebox.h"
#include "orvikalgorithm.h"
#include "settingsmanager.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>

using ORVIK::GENERAL::AlgorithmLibrary;
using ORVIK::GLOBAL::ExMessageBox;
using ORVIK::GLOBAL::SettingsManager;

namespace ORVIK {
namespace UI {

namespace {

struct RowSpec
{
    const char *name; // object name stem: label_<name>, <name>_spinBox, <name>_slider
    const char *text;
    int minimum;
    int maximum;
};

// Indexed by the Row enum, as are the arrays of initial values, loaded values and handlers; a
// reordering has to be made in all of them. The texts are only marked for translation here, and
// tr() in buildForm looks them up.
const RowSpec kRows[] = {
    {"hue", QT_TRANSLATE_NOOP("ORVIK::UI::AdvancePanel", "Hue"), -360, 360},
    {"saturation", QT_TRANSLATE_NOOP("ORVIK::UI::AdvancePanel", "Saturation"), -256, 256},
    {"brightness", QT_TRANSLATE_NOOP("ORVIK::UI::AdvancePanel", "Brightness"), -255, 255},
    {"contrast", QT_TRANSLATE_NOOP("ORVIK::UI::AdvancePanel", "Contrast"), -100, 100},
    {"red", QT_TRANSLATE_NOOP("ORVIK::UI::AdvancePanel", "Red"), -100, 100},
    {"green", QT_TRANSLATE_NOOP("ORVIK::UI::AdvancePanel", "Green"), -100, 100},
    {"blue", QT_TRANSLATE_NOOP("ORVIK::UI::AdvancePanel", "Blue"), -100, 100},
};

} // namespace

// The order matters: widgets first, then ranges and values, and connections last, so that filling
// in the stored settings sends nothing.
AdvancePanel::AdvancePanel(QWidget *parent)
    : QWidget(parent)
{
    buildForm();

    // The object only tells whether the editor can compute curves.
    if (!AlgorithmLibrary::create())
        m_curve->hide();

    const std::shared_ptr<SettingsManager> settings = SettingsManager::instance();
    const int initial[kRowCount] = {settings->hue,       settings->saturation,
                                    settings->brightness, settings->contrast,
                                    settings->red_scale, settings->green_scale,
                                    settings->blue_scale};
    for (int row = 0; row < kRowCount; ++row) {
        // Ranges come before values because setValue clamps: a new slider spans 0 to 99 and would
        // turn a stored -50 into 0.
        m_sliders[row]->setRange(kRows[row].minimum, kRows[row].maximum);
        m_spins[row]->setRange(kRows[row].minimum, kRows[row].maximum);
        m_sliders[row]->setValue(initial[row]);
        m_spins[row]->setValue(initial[row]);
        // Affects dragging only. A value set from code or through the spin box still emits
        // valueChanged at once.
        m_sliders[row]->setTracking(false);
    }
    m_gray->setChecked(settings->gray);
    m_invert->setChecked(settings->invert);

    connectSliders();
    for (int row = 0; row < kRowCount; ++row) {
        QSlider *slider = m_sliders[row];
        QSpinBox *spin = m_spins[row];
        // The two-way link does not loop, because setting an equal value emits nothing: typing 30
        // moves the slider to 30, whose signal finds the spin box already at 30.
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), slider, &QSlider::setValue);
        connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
    }
    // clicked, unlike toggled, is not emitted by setChecked, so LoadViewerParameters and onDefault
    // can set the boxes without sending anything.
    connect(m_gray, &QCheckBox::clicked, this, &AdvancePanel::onGrayScale);
    connect(m_invert, &QCheckBox::clicked, this, &AdvancePanel::onInvert);
    connect(m_default, &QPushButton::clicked, this, &AdvancePanel::onDefault);
    // Connects the curve button to on_pushButton_curve_clicked through its object name, so it has
    // to run after buildForm, and renaming either one breaks the link without a compile error.
    QMetaObject::connectSlotsByName(this);
}

AdvancePanel::~AdvancePanel()
{
    SettingsManager::instance()->SaveAll();
    disconnectSliders();
}

// Creates and names the widgets only; ranges, values and connections are left to the constructor.
void AdvancePanel::buildForm()
{
    setObjectName(QStringLiteral("AdvancePanel"));
    resize(250, 616);
    setMinimumWidth(250);
    setStyleSheet(QString::fromUtf8("font: 10pt \"微软雅黑\";"));
    setWindowTitle(tr("Form"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);

    auto *contents = new QWidget(scroll);
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    auto *layout = new QVBoxLayout(contents);
    for (int row = 0; row < kRowCount; ++row) {
        const QString stem = QString::fromLatin1(kRows[row].name);
        auto *line = new QHBoxLayout;
        auto *label = new QLabel(tr(kRows[row].text), contents);
        label->setObjectName(QStringLiteral("label_") + stem);
        label->setMinimumWidth(80);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto *spin = new QSpinBox(contents);
        spin->setObjectName(stem + QStringLiteral("_spinBox"));
        spin->setFixedWidth(60);
        auto *slider = new QSlider(Qt::Horizontal, contents);
        slider->setObjectName(stem + QStringLiteral("_slider"));
        slider->setSingleStep(1);
        line->addWidget(label);
        line->addWidget(spin);
        // The slider takes the width left over by the label and the fixed spin box.
        line->addWidget(slider, 1);
        layout->addLayout(line);
        m_spins[row] = spin;
        m_sliders[row] = slider;
    }
    m_gray = new QCheckBox(tr("Gray Scale"), contents);
    m_gray->setObjectName(QStringLiteral("gray_scale_check"));
    layout->addWidget(m_gray);
    m_invert = new QCheckBox(tr("Invert"), contents);
    m_invert->setObjectName(QStringLiteral("invert_check"));
    layout->addWidget(m_invert);
    m_curve = new QPushButton(tr("Curve"), contents);
    m_curve->setObjectName(QStringLiteral("pushButton_curve"));
    layout->addWidget(m_curve);
    m_default = new QPushButton(tr("Default"), contents);
    m_default->setObjectName(QStringLiteral("default_button"));
    m_default->setMinimumHeight(26);
    layout->addWidget(m_default);
    layout->addStretch(1);
    // QScrollArea expects the widget's layout to be installed before this call; it then owns the
    // contents.
    scroll->setWidget(contents);
}

// Can be called repeatedly: a stored connection that is still live tests true and is skipped, so
// no handler runs twice for one change.
void AdvancePanel::connectSliders()
{
    using Slot = void (AdvancePanel::*)(int);
    const Slot handlers[kRowCount] = {&AdvancePanel::onHueChanged,
                                      &AdvancePanel::onSaturationChanged,
                                      &AdvancePanel::onBrightnessChanged,
                                      &AdvancePanel::onContrastChanged,
                                      &AdvancePanel::onRedGainChanged,
                                      &AdvancePanel::onGreenGainChanged,
                                      &AdvancePanel::onBlueGainChanged};
    for (int row = 0; row < kRowCount; ++row) {
        if (!m_sliderConnections[row]) {
            m_sliderConnections[row] =
                connect(m_sliders[row], &QSlider::valueChanged, this, handlers[row]);
        }
    }
}

// Removes only the connections to the panel's handlers; the links between sliders and spin boxes
// stay.
void AdvancePanel::disconnectSliders()
{
    for (QMetaObject::Connection &connection : m_sliderConnections) {
        disconnect(connection);
        // An empty handle tests false, which lets connectSliders connect this row again.
        connection = QMetaObject::Connection();
    }
}

void AdvancePanel::setCurveCommitHook(CurveCommitHook hook)
{
    m_commitCurve = std::move(hook);
}

void AdvancePanel::LoadViewerParameters(int red, int green, int blue, int brightness,
                                        int contrast, int hue, int saturation, bool gray,
                                        bool mirror, bool flip, bool invert)
{
    Q_UNUSED(mirror);
    Q_UNUSED(flip);
    disconnectSliders();
    // Reorders the arguments, which start with red, into Row order. Only the sliders are written;
    // their links carry the values to the spin boxes, and values out of range are clamped.
    const int values[kRowCount] = {hue, saturation, brightness, contrast, red, green, blue};
    for (int row = 0; row < kRowCount; ++row)
        m_sliders[row]->setValue(values[row]);
    m_gray->setChecked(gray);
    m_invert->setChecked(invert);
    // Has to follow the writes. If it were left out, the sliders would still move but no longer
    // send anything.
    connectSliders();
}

void AdvancePanel::UpdateControlState(bool live)
{
    m_sliders[Hue]->setEnabled(true);
    m_sliders[Saturation]->setEnabled(true);
    // Only the curve button depends on live; hue and saturation are enabled in both cases.
    m_curve->setEnabled(!live);
    // Disabled widgets show their tool tip: the reason the editor is not offered.
    m_curve->setToolTip(live ? tr("The tone curve edits a captured or opened image, not the live view")
                             : QString());
}

void AdvancePanel::onHueChanged(int val) { emit SetHue(val); }
void AdvancePanel::onSaturationChanged(int val) { emit SetSaturation(val); }
void AdvancePanel::onBrightnessChanged(int val) { emit SetBrightness(val); }
void AdvancePanel::onContrastChanged(int val) { emit SetContrast(val); }
void AdvancePanel::onRedGainChanged(int) { sendGains(); }
void AdvancePanel::onGreenGainChanged(int) { sendGains(); }
void AdvancePanel::onBlueGainChanged(int) { sendGains(); }
void AdvancePanel::onGrayScale(bool set) { emit SetGrayScale(set); }
void AdvancePanel::onInvert(bool set) { emit SetInvert(set); }
void AdvancePanel::onMirror(bool set) { emit SetMirror(set); }
void AdvancePanel::onFlip(bool set) { emit SetFlip(set); }

// The signal carries all three offsets, so a change to one is sent with the current value of the
// others: red moved to 10 beside green 0 and blue -5 emits (10, 0, -5).
void AdvancePanel::sendGains()
{
    emit SetRGBScale(m_sliders[Red]->value(), m_sliders[Green]->value(), m_sliders[Blue]->value());
}

// Sends every zero explicitly instead of relying on the sliders, since a slider already at 0 would
// emit nothing. With the handlers connected, offsets of 10, 20 and 30 would also go out step by
// step as (0, 20, 30), (0, 0, 30) and (0, 0, 0).
void AdvancePanel::onDefault()
{
    disconnectSliders();
    m_invert->setChecked(false);
    emit SetInvert(false);
    emit SetRGBScale(0, 0, 0);
    emit SetBrightness(0);
    emit SetContrast(0);
    emit SetHue(0);
    emit SetSaturation(0);
    emit SetGrayScale(false);
    // Follows the parameters so that the rebuild it asks for can use the new values.
    emit OnColorParaChanged();
    for (QSlider *slider : m_sliders)
        slider->setValue(0);
    m_gray->setChecked(false);
    connectSliders();
}

void AdvancePanel::on_pushButton_curve_clicked()
{
    const bool dark = SettingsManager::instance()->windows_style != 0;
    const QColor curveColor = dark ? QColor(255, 255, 255) : QColor(40, 40, 40);
    const QColor background = dark ? QColor(50, 50, 50) : QColor(240, 240, 240);

    // Has no parent widget; the unique_ptr deletes the editor on each way out, including the early
    // return.
    const std::unique_ptr<CCurveWidget> editor(new CCurveWidget(nullptr, curveColor, background));
    // Passes each table on as a preview while the dialog is still open, before the user has
    // accepted anything.
    connect(editor.get(), &CCurveWidget::colorTableChanged, this, &AdvancePanel::SetColorTable);
    if (DialogSeam::exec(editor.get()) != QDialog::Accepted) {
        // The preview has already been sent, so cancelling asks for a rebuild from the frame and
        // parameters to take it off the display.
        emit OnColorParaChanged();
        return;
    }
    // Calling an empty std::function would throw, so a hook that was not set counts as having no
    // viewer.
    const CurveCommit result = m_commitCurve ? m_commitCurve() : CurveCommit::NoViewer;
    switch (result) {
    case CurveCommit::Copied:
        // The frame now contains the adjustments that were on display, so they go back to zero;
        // otherwise they would be applied a second time.
        onDefault();
        break;
    case CurveCommit::NotCopied:
        ExMessageBox::warningEx(this, tr("Warning"),
                                tr("The tone curve can only be applied to 8-bit colour images."));
        // The frame was left unchanged, so the previewed curve has to be dropped just as after a
        // cancel.
        emit OnColorParaChanged();
        break;
    case CurveCommit::NoViewer:
        break;
    }
}

} // namespace UI
} // namespace ORVIK
