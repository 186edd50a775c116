/*
 * Keeps three things in step: the controls on the page, the fields that remember their values, and
 * the camera. For gain, gamma and brightness the slider writes to the camera and the spin box
 * mirrors it; for exposure the spin box writes and the slider feeds it through ExposureCurve.
 * While auto exposure is on, a timer reads exposure and gain back and shows them with signals
 * blocked, so that readings aren't sent out again. A second timer meters a rectangle of the live
 * image and adjusts the camera's brightness target. The page starts disabled, and ApplyPlayState
 * enables it and pushes the stored values.
 */
#include "exposure.h"

#include "cameramanager.h"
#include "exposurecurve.h"
#include "kxdata.h"
#include "component/kxslider.h"
#include "regionmeter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <memory>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::CameraManager;

namespace {

constexpr int kAcquireIntervalMs = 300;
// Shorter than the 500 ms that must pass between target changes, so with ticks at about 300 and
// 600 ms the first change can come at the second one.
constexpr int kRegionIntervalMs = 300;

QString trExposure(const char *text)
{
    return QCoreApplication::translate("Exposure", text);
}

// Puts the label at the left and the field at the right, with a stretching gap between. The
// returned row has no parent until the caller adds it to a layout.
QHBoxLayout *labelledRow(QLabel *label, QWidget *spin)
{
    auto *row = new QHBoxLayout();
    row->addWidget(label);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(spin);
    return row;
}

KxSlider *horizontalSlider(const QString &name, int maximum, QWidget *parent)
{
    auto *slider = new KxSlider(parent);
    slider->setObjectName(name);
    slider->setOrientation(Qt::Horizontal);
    slider->setRange(0, maximum);
    return slider;
}

QSpinBox *intSpin(const QString &name, int maximum, QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(0, maximum);
    return spin;
}

// Cameras with these names are given the rectangle itself by meterRegion; for others the page
// computes the mean brightness. The comparison is exact and case-sensitive.
bool isSelfMeteringCamera(const QString &family)
{
    return family == QLatin1String("Avocet") || family == QLatin1String("VyraCam");
}

} // namespace

// The order matters: build, show the stored values, connect, then disable until a camera plays.
Exposure::Exposure(QWidget *parent)
    : QWidget(parent)
{
    buildForm();
    // The controls show the stored values from the start; the connections
    // that would write them to a camera are made below.
    m_exposeSpin->setValue(m_exposeValue);
    m_exposeSlider->setValue(ExposeToSliderPosition(m_exposeValue));
    // Slider and spin box are both set here because the connections that mirror one into the other
    // don't exist yet.
    const struct
    {
        KxSlider *slider;
        QSpinBox *spin;
        int value;
    } shown[] = {{m_brightnessSlider, m_brightnessSpin, m_brightness},
                 {m_gainSlider, m_gainSpin, m_gain},
                 {m_gammaSlider, m_gammaSpin, m_gamma}};
    for (const auto &control : shown) {
        control.slider->setValue(control.value);
        control.spin->setValue(control.value);
    }

    m_acquireTimer = new QTimer(this);
    m_acquireTimer->setInterval(kAcquireIntervalMs);

    // Only the sliders are tied to the camera slots. Typing 40 into the gain box moves the slider,
    // which calls OnGainChanged(40) once; the slider's echo to the box changes nothing, so the
    // loop ends there.
    connect(m_gainSlider, &QSlider::valueChanged, this, &Exposure::OnGainChanged);
    connect(m_gammaSlider, &QSlider::valueChanged, this, &Exposure::OnGammaChanged);
    connect(m_brightnessSlider, &QSlider::valueChanged, this, &Exposure::OnBrightnessChanged);

    // stateChanged also fires when code changes the box, so setChecked elsewhere on this page runs
    // the full switch. The region box uses clicked and reacts to the user alone.
    connect(m_autoExposeBox, &QCheckBox::stateChanged, this, &Exposure::OnAutoExposeChecked);
    connect(m_regionBox, &QCheckBox::clicked, this, &Exposure::OnAutoExposeRegion);

    // Mind the names: the slot called after the spin box receives slider moves, and the one called
    // after the slider receives spin box changes.
    connect(m_exposeSlider, &QSlider::valueChanged, this, &Exposure::OnExposeSpinBoxValueChange);

    connect(m_gainSlider, &QSlider::valueChanged, m_gainSpin, &QSpinBox::setValue);
    connect(m_gammaSlider, &QSlider::valueChanged, m_gammaSpin, &QSpinBox::setValue);
    connect(m_brightnessSlider, &QSlider::valueChanged, m_brightnessSpin, &QSpinBox::setValue);

    const auto spinChanged = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
    // Slots run in the order they were connected. This one needs the previous m_exposeValue to
    // work out the step, so it must come before OnExposeChanged, which overwrites that field.
    connect(m_exposeSpin, spinChanged, this, &Exposure::OnExposeSliderValueChange);
    connect(m_exposeSpin, spinChanged, this, &Exposure::OnExposeChanged);

    const auto intChanged = QOverload<int>::of(&QSpinBox::valueChanged);
    connect(m_gainSpin, intChanged, m_gainSlider, &QSlider::setValue);
    connect(m_gammaSpin, intChanged, m_gammaSlider, &QSlider::setValue);
    connect(m_brightnessSpin, intChanged, m_brightnessSlider, &QSlider::setValue);

    CameraManager *camera = CameraManager::instance().get();
    connect(camera, &CameraManager::signal_isAutoExposeEnable, this,
            &Exposure::onSetAutoExposEnble);
    // The page listens to its own signals: pollCamera emits the readings, and these slots display
    // them.
    connect(this, &Exposure::exposeValueChange, this, &Exposure::OnExposeValueChanged);
    connect(this, &Exposure::gainValueChange, this, &Exposure::OnGainValueChanged);
    connect(camera, &CameraManager::signal_sendCameraExposeRange, this,
            &Exposure::GetCameraExposeRange);
    connect(camera, &CameraManager::signal_sendUnit, this, &Exposure::setExposeUnit);
    connect(this, &Exposure::exposeAcquireTimerStateChange, this,
            &Exposure::onExposeAcquireTimerStateChange);

    connect(m_acquireTimer, &QTimer::timeout, this, &Exposure::pollCamera);

    setEnabled(false);
}

Exposure::~Exposure() = default;

void Exposure::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Exposure"));
    resize(300, 400);
    setStyleSheet(QStringLiteral("font: 10pt \"微软雅黑\";"));
    setWindowTitle(trExposure("Form"));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("widget"));
    auto *column = new QVBoxLayout(inner);
    column->setObjectName(QStringLiteral("verticalLayout"));
    grid->addWidget(inner, 0, 0);

    m_autoExposeBox = new QCheckBox(trExposure("Auto Expose"), inner);
    m_autoExposeBox->setObjectName(QStringLiteral("auto_expose"));
    column->addWidget(m_autoExposeBox);

    m_brightnessLabel = new QLabel(trExposure("Brightness"), inner);
    m_brightnessLabel->setObjectName(QStringLiteral("label_brightness"));
    m_brightnessSpin = intSpin(QStringLiteral("brightness_spinBox"), 255, inner);
    column->addLayout(labelledRow(m_brightnessLabel, m_brightnessSpin));
    m_brightnessSlider = horizontalSlider(QStringLiteral("brightness_slider"), 255, inner);
    column->addWidget(m_brightnessSlider);

    m_exposeLabel = new QLabel(trExposure("Expose"), inner);
    m_exposeLabel->setObjectName(QStringLiteral("label_expose"));
    m_exposeSpin = new QDoubleSpinBox(inner);
    m_exposeSpin->setObjectName(QStringLiteral("expose_spinBox"));
    m_exposeSpin->setDecimals(3);
    // Reports a typed exposure only once it is complete, so entering 125 doesn't send 1 and 12 to
    // the camera first.
    m_exposeSpin->setKeyboardTracking(false);
    // Must precede the constructor's setValue, which would otherwise be limited to the default
    // range of the spin box.
    m_exposeSpin->setRange(m_exposeMin, m_exposeMax);
    m_exposeSpin->setSuffix(QStringLiteral("ms"));
    column->addLayout(labelledRow(m_exposeLabel, m_exposeSpin));
    m_exposeSlider = horizontalSlider(QStringLiteral("expose_slider"), 1024, inner);
    column->addWidget(m_exposeSlider);

    m_gainLabel = new QLabel(trExposure("Gain"), inner);
    m_gainLabel->setObjectName(QStringLiteral("label_gain"));
    m_gainSpin = intSpin(QStringLiteral("gain_spinBox"), 255, inner);
    column->addLayout(labelledRow(m_gainLabel, m_gainSpin));
    m_gainSlider = horizontalSlider(QStringLiteral("gain_slider"), 255, inner);
    column->addWidget(m_gainSlider);

    m_gammaLabel = new QLabel(trExposure("Gamma"), inner);
    m_gammaLabel->setObjectName(QStringLiteral("label_gamma"));
    m_gammaSpin = intSpin(QStringLiteral("gamma_spinBox"), 100, inner);
    column->addLayout(labelledRow(m_gammaLabel, m_gammaSpin));
    m_gammaSlider = horizontalSlider(QStringLiteral("gamma_slider"), 100, inner);
    column->addWidget(m_gammaSlider);

    m_regionBox = new QCheckBox(trExposure("AutoExpose Region"), inner);
    m_regionBox->setObjectName(QStringLiteral("chk_expose_region"));
    column->addWidget(m_regionBox);
}

// Builds the curve from the current limits on each call, so a new camera range takes effect
// without anything to refresh.
int Exposure::ExposeToSliderPosition(double x) const
{
    return ExposureCurve(m_exposeMin, m_exposeMax).exposureToPosition(x);
}

double Exposure::SliderPositionToExpose(int p) const
{
    ExposureCurve curve(m_exposeMin, m_exposeMax);
    // The slider's end is a whole number while the camera's limit may not be. With a maximum of
    // 33.3 the slider ends at 33, and this makes that position give 33.3.
    if (p >= m_exposeSlider->maximum())
        return m_exposeMax;
    return curve.positionToExposure(p);
}

// A slider move reaches the camera through the spin box: its valueChanged runs OnExposeChanged. If
// the rounded value equals the one already shown, nothing is emitted and the camera isn't written.
void Exposure::OnExposeSpinBoxValueChange(int position)
{
    // The spin box rounds to its decimals; keep what it shows (and sent).
    m_exposeSpin->setValue(SliderPositionToExpose(position));
    m_exposeValue = m_exposeSpin->value();
}

void Exposure::OnExposeSliderValueChange(double value)
{
    // Compares the new value with the previous one, so it has to run before the field is updated
    // below.
    m_exposeSpin->setSingleStep(ExposureCurve::stepFor(value, m_exposeValue, m_exposeMin));
    {
        // Without the block, the slider would answer with its own whole-number position converted
        // back to an exposure, replacing the value the user typed.
        const QSignalBlocker blocker(m_exposeSlider);
        m_exposeSlider->setValue(ExposeToSliderPosition(value));
    }
    m_exposeValue = value;
}

// The page's route for a changed exposure to the camera, whether it was typed, dragged or set by
// code.
void Exposure::OnExposeChanged(double value)
{
    CameraManager::instance()->SetExposeValue(value);
    m_exposeValue = value;
    emit cameraParameterChange();
}

void Exposure::OnGainChanged(int value)
{
    CameraManager::instance()->SetGain(value);
    m_gain = value;
    emit cameraParameterChange();
}

void Exposure::OnGammaChanged(int value)
{
    CameraManager::instance()->SetGammaValue(value);
    m_gamma = value;
    emit cameraParameterChange();
}

void Exposure::OnBrightnessChanged(int value)
{
    CameraManager::instance()->SetTargetBrightness(value);
    m_brightness = value;
    emit cameraParameterChange();
}

// Gamma is left out because it stays adjustable in both modes.
void Exposure::setExposeGainEnabled(bool enable)
{
    for (QWidget *w : {static_cast<QWidget *>(m_exposeLabel), static_cast<QWidget *>(m_exposeSlider),
                       static_cast<QWidget *>(m_exposeSpin), static_cast<QWidget *>(m_gainLabel),
                       static_cast<QWidget *>(m_gainSlider), static_cast<QWidget *>(m_gainSpin)})
        w->setEnabled(enable);
}

void Exposure::setBrightnessEnabled(bool enable)
{
    m_brightnessLabel->setEnabled(enable);
    m_brightnessSlider->setEnabled(enable);
    m_brightnessSpin->setEnabled(enable);
}

// Switches between automatic and manual control. Brightness is the target for automatic mode,
// exposure and gain are the manual settings, so one group is enabled while the other is disabled.
void Exposure::OnAutoExposeChecked(int state)
{
    const bool on = state != 0;
    auto camera = CameraManager::instance();
    camera->SetAutoExpose(on);
    setBrightnessEnabled(on);
    setExposeGainEnabled(!on);
    if (on) {
        // Automatic mode starts from gain 0; if the slider stood elsewhere, this also writes 0 to
        // the camera. Later polls show the gain the camera reports.
        m_gainSlider->setValue(0);
    } else {
        // Manual mode takes over the exposure and gain the camera currently reports, so the page
        // continues from there and not from older values.
        const double value = camera->GetExposeValue();
        m_exposeSpin->setValue(value);
        m_exposeValue = value;
        m_gainSlider->setValue(static_cast<int>(camera->GetGain()));
        setBrightnessEnabled(false);
    }
    m_autoExpose = on ? 1 : 0;
    // Starts or stops the polling timer through onExposeAcquireTimerStateChange.
    emit exposeAcquireTimerStateChange(on);
    emit cameraParameterChange();
}

void Exposure::onExposeAcquireTimerStateChange(const bool &running)
{
    if (!m_acquireTimer)
        return;
    if (running)
        m_acquireTimer->start();
    else
        m_acquireTimer->stop();
}

bool Exposure::isPolling() const
{
    return m_acquireTimer && m_acquireTimer->isActive();
}

// Reads the camera and passes the values on as signals, so other objects can follow them as well
// as this page.
void Exposure::pollCamera()
{
    auto camera = CameraManager::instance();
    emit exposeValueChange(camera->GetExposeValue());
    emit gainValueChange(camera->GetGain());
}

// Shows a reading without sending it back. With both controls blocked neither updates the other,
// so each is set here. The field keeps the unrounded reading, while the box shows three decimals.
void Exposure::OnExposeValueChanged(const double &val)
{
    const QSignalBlocker sliderBlock(m_exposeSlider);
    const QSignalBlocker spinBlock(m_exposeSpin);
    m_exposeSlider->setValue(ExposeToSliderPosition(val));
    m_exposeSpin->setValue(val);
    m_exposeValue = val;
    emit cameraParameterChange();
}

// Counterpart of OnExposeValueChanged for gain; without the blocks each poll that found a new gain
// would write it back to the camera.
void Exposure::OnGainValueChanged(const int &val)
{
    const QSignalBlocker sliderBlock(m_gainSlider);
    const QSignalBlocker spinBlock(m_gainSpin);
    m_gainSlider->setValue(val);
    m_gainSpin->setValue(val);
    m_gain = val;
    emit cameraParameterChange();
}

void Exposure::GetCameraExposeRange(const QPair<double, double> &range)
{
    double min = range.first;
    double max = range.second;
    // Works on local copies, so a rejected range leaves the previous limits in force.
    if (!ExposureCurve::sanitizeRange(&min, &max)) {
        qWarning() << "GetCameraExposeRange ignores the range" << range.first << range.second;
        return;
    }
    m_exposeMin = min;
    m_exposeMax = max;
    {
        // Narrowing a range can move the current value: going from a maximum of 1024 to 33 changes
        // a shown 100 to 33. The blocks keep that from being sent to the camera as if the user had
        // chosen it; m_exposeValue stays as it was.
        const QSignalBlocker sliderBlock(m_exposeSlider);
        const QSignalBlocker spinBlock(m_exposeSpin);
        m_exposeSpin->setRange(m_exposeMin, m_exposeMax);
        const ExposureCurve curve(m_exposeMin, m_exposeMax);
        m_exposeSlider->setRange(curve.sliderMinimum(), curve.sliderMaximum());
    }
    qInfo() << "GetCameraExposeRange Min:" << m_exposeMin << " Max: " << m_exposeMax;
}

// The argument is a device name, not a unit; it only decides whether the box shows "ms".
void Exposure::setExposeUnit(const QString &deviceName)
{
    m_exposeSpin->setSuffix(deviceName == QLatin1String("UVC Camera") ? QString() : QStringLiteral("ms"));
}

// Affects only whether the box can be clicked; a metering timer that is already running carries
// on.
void Exposure::onSetAutoExposEnble(bool enable)
{
    m_regionBox->setEnabled(enable);
}

qint64 Exposure::now() const
{
    if (m_clock)
        return m_clock();
    // Shared by all pages and started at the first reading, so values count from that moment and
    // mean something only as differences.
    static QElapsedTimer monotonic;
    if (!monotonic.isValid())
        monotonic.start();
    return monotonic.elapsed();
}

void Exposure::setAERectSource(AERectSource source)
{
    m_aeRectSource = std::move(source);
}

// The source must return a new frame on each call, since meterRegion deletes what it gets.
void Exposure::setFrameSource(FrameSource source)
{
    m_frameSource = std::move(source);
}

void Exposure::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

// Ends a running timer before starting another, so at most one region timer exists.
void Exposure::OnAutoExposeRegion(bool checked)
{
    emit showAERectRequested(checked);
    if (m_regionTimerId != 0) {
        killTimer(m_regionTimerId);
        m_regionTimerId = 0;
    }
    if (checked) {
        m_regionTimerId = startTimer(kRegionIntervalMs, Qt::CoarseTimer);
        // Starts the waiting period afresh, so the first target change can't come right after the
        // box is ticked.
        m_lastAdjustTime = now();
    }
    emit cameraParameterChange();
}

// The polling timer is a separate QTimer object, so its ticks don't arrive here; the id check
// filters out anything but region metering.
void Exposure::timerEvent(QTimerEvent *event)
{
    if (m_regionTimerId != 0 && event->timerId() == m_regionTimerId)
        meterRegion();
}

// One metering step: compare the mean brightness inside the rectangle with the wanted one and, if
// enough time has passed, move the camera's target a step. Each missing input ends the step
// without a change.
void Exposure::meterRegion()
{
    // The slider holds what the user wants and stays the reference; the steps below move only the
    // camera's own target.
    const int target = m_brightnessSlider->value();
    const QRect rect = m_aeRectSource ? m_aeRectSource() : QRect();
    auto camera = CameraManager::instance();
    // Tested before the rectangle is checked, so these cameras are also given an empty one.
    if (isSelfMeteringCamera(camera->GetName())) {
        camera->SetAEAuxRect(rect);
        return;
    }
    if (rect.width() <= 0 || rect.height() <= 0 || !m_frameSource)
        return;

    int mean = 0;
    {
        // Owns the frame copy and frees it at the end of this block; the pixel pointer taken from
        // it must not be used beyond that.
        const std::unique_ptr<KxData> frame(m_frameSource());
        if (!frame)
            return;
        const unsigned char *rgb = frame->GetDisplayData();
        if (!rgb)
            return;
        if (!RegionMeter::meanOver(rgb, frame->m_width, frame->m_height, rect, &mean))
            return;
    }

    const RegionMeter::Direction direction = RegionMeter::directionFor(target, mean);
    if (direction == RegionMeter::Direction::None)
        return;
    const qint64 current = now();
    // A tick that comes too early is dropped, not queued; the next one measures again on a newer
    // frame.
    if (current - m_lastAdjustTime < RegionMeter::kAdjustIntervalMs)
        return;
    const int next = RegionMeter::nextTarget(direction, camera->GetTargetBrightness());
    // A negative result means there is no further step to take.
    if (next < 0)
        return;
    // Goes straight to the camera, not through the slider, so m_brightness and the user's wanted
    // value don't drift with the adjustments.
    camera->SetTargetBrightness(next);
    m_lastAdjustTime = current;
}

// isEnabled is false for a child of a disabled page, so callers must enable the page before
// calling this.
void Exposure::startAcquireIfArmed()
{
    if (m_autoExposeBox->isEnabled() && m_autoExposeBox->isChecked())
        m_acquireTimer->start();
}

// Called with true, it brings the camera to the state stored on the page; with false it only
// disables the page, and stopping the timers is left to StopTimers.
void Exposure::ApplyPlayState(bool playing)
{
    if (!playing) {
        setEnabled(false);
        return;
    }
    setEnabled(true);
    startAcquireIfArmed();
    // If this changes the box, OnAutoExposeChecked runs and starts or stops polling. That is what
    // starts it on the first play, when the box is still unticked but m_autoExpose is 1.
    m_autoExposeBox->setChecked(m_autoExpose != 0);
    auto camera = CameraManager::instance();
    // Repeated because an unchanged box emits nothing, and the camera still has to be told the
    // mode.
    camera->SetAutoExpose(m_autoExpose != 0);
    setExposeGainEnabled(m_autoExpose == 0);
    if (m_autoExpose == 0) {
        const QSignalBlocker blocker(m_exposeSlider);
        // Sent directly, since the spin box stays silent when it already shows this value.
        camera->SetExposeValue(m_exposeValue);
        m_exposeSpin->setValue(m_exposeValue);
        m_exposeSlider->setValue(ExposeToSliderPosition(m_exposeValue));
    }
    showAndApply(m_gainSlider, m_gain, &Exposure::OnGainChanged);
    showAndApply(m_brightnessSlider, m_brightness, &Exposure::OnBrightnessChanged);
    // Gamma is read back from the camera: the page shows and keeps its value.
    showAndApply(m_gammaSlider, camera->GetGammaValue(), &Exposure::OnGammaChanged);
}

// For example, with the slider at 120 and a stored brightness of 120, setValue would emit nothing,
// so the slot is called directly; with the slider at 80, setValue moves it and the signal calls
// the slot.
void Exposure::showAndApply(KxSlider *slider, int value, void (Exposure::*slot)(int))
{
    if (slider->value() == value)
        (this->*slot)(value);
    else
        slider->setValue(value);
}

// Unlike ApplyPlayState, this enables the page without pushing stored values to the camera.
void Exposure::SetPageEnabled(bool enable)
{
    setEnabled(enable);
    if (enable)
        startAcquireIfArmed();
}

void Exposure::SetGammaEnabled(bool enable)
{
    m_gammaSlider->setEnabled(enable);
    m_gammaLabel->setEnabled(enable);
    m_gammaSpin->setEnabled(enable);
}

// Leaves the check boxes alone. Polling can resume through startAcquireIfArmed, while region
// metering starts again only through OnAutoExposeRegion.
void Exposure::StopTimers()
{
    if (m_regionTimerId != 0) {
        killTimer(m_regionTimerId);
        m_regionTimerId = 0;
    }
    m_acquireTimer->stop();
}

void Exposure::ApplyDefaults()
{
    m_autoExpose = 1;
    m_autoExposeBox->setChecked(true);
    // Called explicitly because setChecked does nothing when the box is already ticked, and the
    // camera must be switched to automatic in either case.
    OnAutoExposeChecked(1);
    setExposeGainEnabled(false);
    m_exposeSpin->setValue(m_exposeValue);
    m_gainSlider->setValue(m_gain);
    m_brightnessSlider->setValue(m_brightness);
    m_gammaSlider->setValue(m_gamma);
    // These last steps set the actual defaults: brightness 120, and gamma 20 for "Godwit(C)" or 50
    // for other cameras.
    m_brightnessSlider->setValue(120);
    const bool godwit = CameraManager::instance()->GetName() == QLatin1String("Godwit(C)");
    m_gammaSlider->setValue(godwit ? 20 : 50);
}

// With 0, OnAutoExposeChecked replaces exposure and gain with the camera's readings, so a caller
// restoring its own values has to set them after this call. Other values end up as 1: passing 2
// leaves m_autoExpose at 1.
void Exposure::ApplyAutoExpose(int value)
{
    m_autoExpose = value;
    m_autoExposeBox->setChecked(value != 0);
    OnAutoExposeChecked(m_autoExpose);
    setExposeGainEnabled(m_autoExpose == 0);
    m_exposeSpin->setValue(m_exposeValue);
    m_gainSlider->setValue(m_gain);
    m_brightnessSlider->setValue(m_brightness);
    m_gammaSlider->setValue(m_gamma);
}

int Exposure::GetAutoExpose() const
{
    return m_autoExpose;
}

int Exposure::GetBrightness() const
{
    return m_brightness;
}

double Exposure::GetExposeValue() const
{
    return m_exposeValue;
}

int Exposure::GetGain() const
{
    return m_gain;
}

int Exposure::GetGamma() const
{
    return m_gamma;
}

// Moving the slider also writes the camera through OnBrightnessChanged, which stores the slider's
// value: 300 moves it to 255 and the field follows. If the slider doesn't move, the field keeps
// the argument and the camera isn't written.
void Exposure::SetBrightness(int value)
{
    m_brightness = value;
    m_brightnessSlider->setValue(value);
}

void Exposure::SetGain(int value)
{
    m_gain = value;
    m_gainSlider->setValue(value);
}

void Exposure::SetGamma(int value)
{
    m_gamma = value;
    m_gammaSlider->setValue(value);
}

// A change in the spin box sends the value on and stores it as rounded there: 10.12345 becomes
// 10.123.
void Exposure::SetExposeValue(double value)
{
    m_exposeValue = value;
    m_exposeSpin->setValue(value);
}

bool Exposure::IsAutoExposeChecked() const
{
    return m_autoExposeBox->isChecked();
}

// Ticking a box that is already in the wanted state runs nothing, so the camera isn't told again.
void Exposure::SetAutoExposeChecked(bool checked)
{
    m_autoExposeBox->setChecked(checked);
}
