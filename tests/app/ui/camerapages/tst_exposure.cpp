/*
 * Checks the exposure page: its exposure slider and spin box, gain, gamma, brightness, auto
 * exposure and region metering. Most tests open a fake camera after the page exists, act on a
 * widget or slot and compare the calls written after a LogMark. In manual mode the page writes to
 * the camera; in auto mode it polls the camera and mirrors its values without writing. Region
 * metering takes its rectangle, its frames and its clock from functions the tests supply, so it
 * runs without real frames or waiting. One test uses a simulated device and real frames instead,
 * when the environment enables it.
 */
#include "testkit.h"

#include "camerapagesfixture.h"
#include "cameramanager.h"
#include "exposure.h"
#include "kxdata.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMutex>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>

#include <cmath>
#include <limits>
#include <memory>

using CameraPagesTest::LogMark;
using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::CameraManager;

namespace {

// A frame whose rows above `split` hold `top` in every byte and the others
// `bottom` (RGB24), or an RGBA32 frame of the same size.
KxData *splitFrame(int width, int height, int split, int top, int bottom,
                   ORVIK::GENERAL::image_type type = ORVIK::GENERAL::IMAGE_RGB24)
{
    // Each call makes a new heap frame; the tests don't delete it after the frame source has
    // handed it over.
    auto *frame = new KxData(width, height, type);
    const int bytes = KxData::BytesPerPixel(type);
    unsigned char *p = frame->GetData();
    // Rows are filled one after another with no padding. For a 40 pixel wide RGB24 frame a row is
    // 120 bytes, so with split 15 the rows 0 to 14 hold top and row 15 starts at byte 1800 with
    // bottom.
    for (int y = 0; y < height; ++y)
        std::fill(p + size_t(y) * width * bytes, p + size_t(y + 1) * width * bytes,
                  static_cast<unsigned char>(y < split ? top : bottom));
    return frame;
}

// Mean sample and count of the live frames a camera pushes.
struct FrameMeans
{
    // Guards frames and mean, so the callback may run on another thread than the test that reads
    // them.
    QMutex mutex;
    int frames = 0;
    double mean = 0;

    // A static function with a context pointer, because the camera takes the object and the
    // function as two separate arguments.
    static bool take(void *context, KxData *frame)
    {
        auto *self = static_cast<FrameMeans *>(context);
        // An empty frame is skipped and not counted; it would otherwise lead to a division by zero
        // below.
        if (!frame || !frame->m_data || frame->m_len == 0)
            return true;
        // The sum is built outside the lock, so a reader waits for no more than the two
        // assignments.
        double sum = 0;
        for (uint64_t i = 0; i < frame->m_len; ++i)
            sum += frame->m_data[i];
        QMutexLocker lock(&self->mutex);
        // The mean is set under the same lock as the count, so a reader that sees the new count
        // also gets this mean or a later one.
        self->mean = sum / double(frame->m_len);
        ++self->frames;
        return true;
    }
    int count()
    {
        QMutexLocker lock(&mutex);
        return frames;
    }
    double last()
    {
        QMutexLocker lock(&mutex);
        return mean;
    }
};

// The camera host over the built DirectShow plug-in (its folder is only
// read), whose simulated "UVC Camera" the environment switches on.
bool installDirectShow()
{
    // The old host is released before the folder is set, so the next instance() is created over
    // the new folder.
    CameraManager::release();
    const QString folder = TvTest::binDir() + QStringLiteral("/Plugins");
    // Reports a plug-in that wasn't built here, before the host is pointed at the folder.
    if (!QFile::exists(folder + QStringLiteral("/libdshowsource.so")))
        return false;
    CameraManager::setPluginFolder(folder);
    return true;
}

// Gives null when no child has both the name and the type. Asking for QWidget finds a control by
// its name alone, whatever its class.
template <class T> T *child(QWidget *page, const char *name)
{
    return page->findChild<T *>(QLatin1String(name));
}

} // namespace

class TestExposure : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Exposure> m_page;
    // Time in milliseconds that the page reads through setClock(). Tests move it by hand, so the
    // 500 ms metering interval can be tested without waiting. Metering tests set a start value
    // before they switch the region on.
    qint64 m_now = 0;

    QCheckBox *autoBox() { return child<QCheckBox>(m_page.get(), "auto_expose"); }
    QDoubleSpinBox *exposeSpin() { return child<QDoubleSpinBox>(m_page.get(), "expose_spinBox"); }
    QSlider *exposeSlider() { return child<QSlider>(m_page.get(), "expose_slider"); }
    QSlider *gainSlider() { return child<QSlider>(m_page.get(), "gain_slider"); }
    QSpinBox *gainSpin() { return child<QSpinBox>(m_page.get(), "gain_spinBox"); }
    QSlider *brightnessSlider() { return child<QSlider>(m_page.get(), "brightness_slider"); }
    QSlider *gammaSlider() { return child<QSlider>(m_page.get(), "gamma_slider"); }

    // fakecam with the given family and device, range 0-1000, opened after
    // the page exists (so the page hears the range and unit).
    void openCamera(const QString &family = QStringLiteral("FakeCam"),
                    const QString &device = QStringLiteral("Fake A"))
    {
        // The range 0 to 1000 differs from the page's initial 0 to 1024, so a test can tell that
        // the camera's range has arrived.
        QVERIFY(CameraPagesTest::installFakecam({{"family", family},
                                                 {"devices", QJsonArray{device}},
                                                 {"exposeRange", QJsonArray{0, 1000}}}));
        m_page.reset(new Exposure());
        m_page->setClock([this] { return m_now; });
        QVERIFY(CameraManager::instance()->Open(device));
    }

    // Manual exposure with the page playing.
    void playManual()
    {
        // Auto exposure has to go off before play starts: the page begins with it on, and would
        // otherwise start polling with the exposure and gain controls disabled.
        m_page->ApplyAutoExpose(0);
        m_page->ApplyPlayState(true);
        QVERIFY(m_page->isEnabled());
        QVERIFY(exposeSpin()->isEnabled());
    }

    // isEnabled() also takes the parents into account, so this is false for any control while the
    // whole page is disabled.
    bool controlsEnabled(std::initializer_list<const char *> names)
    {
        for (const char *name : names) {
            if (!child<QWidget>(m_page.get(), name)->isEnabled())
                return false;
        }
        return true;
    }

    // Not the opposite of controlsEnabled(): for a mix of enabled and disabled controls both
    // return false. A disabled page satisfies it too, so tests start play first.
    bool controlsDisabled(std::initializer_list<const char *> names)
    {
        for (const char *name : names) {
            if (child<QWidget>(m_page.get(), name)->isEnabled())
                return false;
        }
        return true;
    }

private slots:
    void cleanup()
    {
        // The page goes before the camera host it works with.
        m_page.reset();
        CameraManager::release();
    }

    void construction()
    {
        QVERIFY(CameraPagesTest::installFakecam({}));
        m_page.reset(new Exposure());
        QVERIFY(!m_page->isEnabled());
        QCOMPARE(m_page->objectName(), QString("Exposure"));
        QCOMPARE(m_page->GetAutoExpose(), 1);
        QCOMPARE(m_page->GetExposeValue(), 10.0);
        QCOMPARE(m_page->GetBrightness(), 120);
        QCOMPARE(m_page->GetGamma(), 50);
        QCOMPARE(m_page->GetGain(), 0);
        QCOMPARE(exposeSpin()->decimals(), 3);
        // Without keyboard tracking a typed number is reported once, on Enter or loss of focus,
        // and not after each digit. The single write expected in typedValueMovesSliderWithOneWrite
        // depends on it.
        QVERIFY(!exposeSpin()->keyboardTracking());
        QCOMPARE(exposeSpin()->minimum(), 0.0);
        // This range applies until a camera reports its own, and stays when the reported one isn't
        // finite.
        QCOMPARE(exposeSpin()->maximum(), 1024.0);
        QCOMPARE(exposeSpin()->suffix(), QString("ms"));
        QCOMPARE(exposeSlider()->maximum(), 1024);
        QCOMPARE(child<QSpinBox>(m_page.get(), "brightness_spinBox")->maximum(), 255);
        QCOMPARE(gainSlider()->maximum(), 255);
        QCOMPARE(gammaSlider()->maximum(), 100);
        // The recorded state is already 1 while the box is still unchecked; starting play brings
        // the box in line.
        QVERIFY(!autoBox()->isChecked());
        QVERIFY(!m_page->isPolling());
        QVERIFY(!m_page->isRegionMetering());
    }

    void rangeAndUnitFromCamera_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("UVC Camera shows no unit") << "UVC Camera" << "";
        QTest::newRow("other devices show ms") << "Fake A" << "ms";
    }

    void rangeAndUnitFromCamera()
    {
        QFETCH(QString, device);
        QFETCH(QString, suffix);
        openCamera(QStringLiteral("FakeCam"), device);
        QCOMPARE(exposeSpin()->suffix(), suffix);
        QCOMPARE(exposeSpin()->maximum(), 1000.0);
        QCOMPARE(exposeSlider()->maximum(), 1000);
        QCOMPARE(m_page->exposeMax(), 1000.0);
    }

    // Bad ranges leave finite, usable controls.
    void badRanges_data()
    {
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("safeMin");
        QTest::addColumn<double>("safeMax");
        QTest::newRow("degenerate") << 5.0 << 5.0 << 5.0 << 5.0;
        // The two ends are swapped: 500 and 2 give the range 2 to 500.
        QTest::newRow("reversed") << 500.0 << 2.0 << 2.0 << 500.0;
        // Both ends are raised to 0, which leaves a range of a single point.
        QTest::newRow("negative") << -10.0 << -1.0 << 0.0 << 0.0;
        QTest::newRow("infinite keeps the old range") << 0.0 << inf << 0.0 << 1024.0;
        QTest::newRow("NaN keeps the old range") << nan << nan << 0.0 << 1024.0;
        // The slider works with int positions, so the upper end is cut to the largest 32-bit int.
        QTest::newRow("beyond int") << 0.0 << 1e15 << 0.0 << 2147483647.0;
    }

    void badRanges()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, safeMin);
        QFETCH(double, safeMax);
        QVERIFY(CameraPagesTest::installFakecam({}));
        m_page.reset(new Exposure());
        // Called directly with no camera open, so a refused range leaves the initial 0 to 1024 in
        // place.
        m_page->GetCameraExposeRange(qMakePair(min, max));
        QCOMPARE(m_page->exposeMin(), safeMin);
        QCOMPARE(m_page->exposeMax(), safeMax);
        QVERIFY(exposeSlider()->minimum() <= exposeSlider()->maximum());
        QVERIFY(exposeSlider()->minimum() >= 0);
        // The controls still work: a slider move and a typed value stay finite.
        m_page->ApplyAutoExpose(0);
        // Halving before adding 1 can't overflow, even with the maximum at the top of int. In a
        // range of a single point the slider clamps the position and stays where it is.
        exposeSlider()->setValue(exposeSlider()->maximum() / 2 + 1);
        QVERIFY(std::isfinite(exposeSpin()->value()));
        // Lies 100 above the upper end, so the spin box has to clamp it.
        exposeSpin()->setValue(safeMax + 100.0);
        QVERIFY(std::isfinite(m_page->GetExposeValue()));
        QVERIFY(exposeSpin()->value() <= safeMax);
        QVERIFY(exposeSlider()->value() >= exposeSlider()->minimum());
    }

    void typedValueMovesSliderWithOneWrite()
    {
        openCamera();
        playManual();
        LogMark mark;
        // The spin box's inner line edit gets the keys, as it does when a user types.
        QLineEdit *edit = exposeSpin()->findChild<QLineEdit *>();
        QVERIFY(edit);
        exposeSpin()->setFocus();
        // Selecting the old text makes the typed digits replace it.
        exposeSpin()->selectAll();
        QTest::keyClicks(edit, "75.86");
        QTest::keyClick(edit, Qt::Key_Enter);
        QCOMPARE(exposeSpin()->value(), 75.86);
        // One position of slack allows for rounding between the typed value and the whole slider
        // steps.
        QVERIFY2(std::abs(exposeSlider()->value() - 500) <= 1, qPrintable(QString::number(exposeSlider()->value())));
        // The typed 75.86 is written once and not followed by 75.858, the value of position 500:
        // moving the slider along must not send its own value to the camera.
        QCOMPARE(mark.writes(), QStringList{"SetExposeValue 1 75.86"});
        QCOMPARE(m_page->GetExposeValue(), 75.86);
    }

    void sliderMoveSetsCurveValue()
    {
        openCamera();
        playManual();
        QSignalSpy changes(m_page.get(), &Exposure::cameraParameterChange);
        LogMark mark;
        exposeSlider()->setValue(500);
        // The slider isn't linear: the middle of 0 to 1000 gives 75.858 and not 500. The result is
        // rounded to the spin box's three decimals.
        QCOMPARE(exposeSpin()->value(), 75.858);
        QCOMPARE(mark.writes(), QStringList{"SetExposeValue 1 75.858"});
        QCOMPARE(m_page->GetExposeValue(), 75.858);
        QVERIFY(changes.count() >= 1);
    }

    void typedValueOutOfRangeIsClamped()
    {
        openCamera();
        playManual();
        LogMark mark;
        exposeSpin()->setValue(5000.0);
        QCOMPARE(exposeSpin()->value(), 1000.0);
        QCOMPARE(exposeSlider()->value(), 1000);
        // The camera sees the clamped 1000 and nothing else, never the 5000 that was asked for.
        QCOMPARE(mark.writes(), QStringList{"SetExposeValue 1 1000"});
    }

    // With a lower end of 0, the values 0.5 and 0.7 get a step of 0.01, while 3.0 and 50.0 get a
    // step of 1. Going down and up again checks that the step changes in both directions.
    void fineStepNearTheLowerEnd()
    {
        openCamera();
        playManual();
        exposeSpin()->setValue(50.0);
        QCOMPARE(exposeSpin()->singleStep(), 1.0);
        exposeSpin()->setValue(0.5);
        QCOMPARE(exposeSpin()->singleStep(), 0.01);
        exposeSpin()->setValue(0.7);
        QCOMPARE(exposeSpin()->singleStep(), 0.01);
        exposeSpin()->setValue(3.0);
        QCOMPARE(exposeSpin()->singleStep(), 1.0);
    }

    void gainGammaBrightnessReachTheCamera_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("write");
        QTest::newRow("gain") << "gain_slider" << 42 << "SetGain 1 42";
        QTest::newRow("gamma") << "gamma_slider" << 33 << "SetGammaValue 1 33";
        QTest::newRow("brightness") << "brightness_slider" << 140 << "SetTargetBrightness 1 140";
    }

    void gainGammaBrightnessReachTheCamera()
    {
        QFETCH(QString, slider);
        QFETCH(int, value);
        QFETCH(QString, write);
        openCamera();
        playManual();
        LogMark mark;
        m_page->findChild<QSlider *>(slider)->setValue(value);
        // The slider and its spin box both change, but the camera gets a single call.
        QCOMPARE(mark.writes(), QStringList{write});
        // Derives "gain_spinBox" from "gain_slider", so a new data row needs a pair of widgets
        // named this way.
        const QString spinName = QString(slider).replace("_slider", "_spinBox");
        QCOMPARE(m_page->findChild<QSpinBox *>(spinName)->value(), value);
    }

    void checkingAutoExpose()
    {
        openCamera();
        playManual();
        // A gain other than 0 is set first, so the reset to 0 that comes with auto exposure shows
        // up as a call.
        gainSlider()->setValue(40);
        LogMark mark;
        autoBox()->setChecked(true);
        // The whole list is compared: auto exposure goes on first, then gain drops to 0, and no
        // exposure value is written.
        QCOMPARE(mark.writes(), (QStringList{"SetAutoExpose 1 true", "SetGain 1 0"}));
        QVERIFY(controlsDisabled({"label_expose", "expose_slider", "expose_spinBox", "label_gain",
                                  "gain_slider", "gain_spinBox"}));
        // Brightness is the target of auto exposure, so its controls are enabled in auto mode and
        // disabled in manual mode.
        QVERIFY(controlsEnabled({"label_brightness", "brightness_slider", "brightness_spinBox"}));
        QCOMPARE(m_page->GetAutoExpose(), 1);
        QVERIFY(m_page->isPolling());
    }

    void uncheckingAutoExposeReadsTheCamera()
    {
        openCamera();
        m_page->ApplyPlayState(true);
        QVERIFY(autoBox()->isChecked());
        auto camera = CameraManager::instance();
        // Set on the camera behind the page's back: the page can show 33.5 and 17 just by reading
        // them when auto exposure goes off.
        camera->SetExposeValue(33.5);
        camera->SetGain(17);
        LogMark mark;
        autoBox()->setChecked(false);
        QVERIFY(mark.lines().contains("GetExposeValue 1"));
        QVERIFY(mark.lines().contains("GetGain 1"));
        QCOMPARE(exposeSpin()->value(), 33.5);
        QCOMPARE(gainSlider()->value(), 17);
        QCOMPARE(m_page->GetExposeValue(), 33.5);
        QCOMPARE(m_page->GetGain(), 17);
        QVERIFY(controlsEnabled({"expose_slider", "expose_spinBox", "gain_slider", "gain_spinBox"}));
        QVERIFY(controlsDisabled({"label_brightness", "brightness_slider", "brightness_spinBox"}));
        QVERIFY(!m_page->isPolling());
    }

    void pollMirrorsWithoutWriting()
    {
        openCamera();
        m_page->ApplyPlayState(true);
        QVERIFY(m_page->isPolling());
        auto camera = CameraManager::instance();
        QSignalSpy changes(m_page.get(), &Exposure::cameraParameterChange);
        const double exposures[] = {12.5, 75.858, 400.0};
        const int gains[] = {3, 9, 27};
        for (int tick = 0; tick < 3; ++tick) {
            camera->SetExposeValue(exposures[tick]);
            camera->SetGain(gains[tick]);
            // A new mark in each round, placed after the test's own setter calls, leaves just what
            // the poll logs.
            LogMark mark;
            m_page->pollCamera();
            QCOMPARE(mark.writes(), QStringList());
            QCOMPARE(exposeSpin()->value(), exposures[tick]);
            // The expected position comes from the page's own conversion, so the slider is checked
            // against the same curve that manual moves use.
            QCOMPARE(exposeSlider()->value(), m_page->ExposeToSliderPosition(exposures[tick]));
            QCOMPARE(gainSlider()->value(), gains[tick]);
            QCOMPARE(gainSpin()->value(), gains[tick]);
            QCOMPARE(m_page->GetExposeValue(), exposures[tick]);
            QCOMPARE(m_page->GetGain(), gains[tick]);
        }
        // Each of the 3 ticks brings a new exposure and a new gain, and each of these is signalled
        // once: 3 x 2 = 6.
        QCOMPARE(changes.count(), 6);
    }

    void pollWithoutCameraReadsZero()
    {
        QVERIFY(CameraPagesTest::installFakecam({}));
        m_page.reset(new Exposure());
        m_page->OnAutoExposeChecked(0);
        // The page starts with an exposure of 10, so the 0 read afterwards shows that the poll
        // replaced it even with no camera open.
        m_page->pollCamera();
        QCOMPARE(m_page->GetExposeValue(), 0.0);
        QCOMPARE(m_page->GetGain(), 0);
    }

    void playStateReappliesManualValues()
    {
        openCamera();
        m_page->ApplyAutoExpose(0);
        m_page->SetExposeValue(75.86);
        m_page->SetGain(12);
        // Written straight to the camera, so 61 can reach the gamma slider just by being read back
        // when play starts.
        CameraManager::instance()->SetGammaValue(61);
        m_page->ApplyPlayState(false);
        QVERIFY(!m_page->isEnabled());
        LogMark mark;
        m_page->ApplyPlayState(true);
        QVERIFY(m_page->isEnabled());
        const QStringList writes = mark.writes();
        // Auto exposure must go off before the manual values are sent. value(0) gives an empty
        // string for an empty list, so a missing call fails the comparison and doesn't crash.
        QCOMPARE(writes.value(0), QString("SetAutoExpose 1 false"));
        QVERIFY(writes.contains("SetExposeValue 1 75.86"));
        QVERIFY(std::abs(exposeSlider()->value() - 500) <= 1);
        QCOMPARE(gammaSlider()->value(), 61);
        QVERIFY(controlsEnabled({"expose_slider", "expose_spinBox", "gain_slider", "gain_spinBox"}));
        QVERIFY(!m_page->isPolling());
    }

    // The simulated UVC camera through the page: typed exposures reach the
    // device, whose frames brighten in proportion (no threshold).
    void simulatedCameraFollowsTypedExposure()
    {
        if (qgetenv("TV_SIMULATED_DEVICES") != "1")
            QSKIP("TV_SIMULATED_DEVICES=1 is not set");
        QVERIFY(installDirectShow());
        m_page.reset(new Exposure());
        m_page->setClock([this] { return m_now; });
        const std::shared_ptr<CameraManager> camera = CameraManager::instance();
        QVERIFY(camera->Open(QStringLiteral("UVC Camera")));
        static FrameMeans means; // outlives the camera, which cleanup() closes
        camera->SetCallback(&means, &FrameMeans::take);
        QVERIFY(camera->Play());
        m_page->ApplyAutoExpose(0);
        m_page->ApplyPlayState(true);
        m_page->SetGamma(0); // the device's own tone curve: the sensor's response
        QCOMPARE(camera->GetGammaValue(), 0);
        QLineEdit *edit = exposeSpin()->findChild<QLineEdit *>();
        QVERIFY(edit);
        QVector<double> seen;
        // Each exposure doubles the one before, which gives the simple ratios 2, 4 and 8 checked
        // at the end.
        for (int exposure : {50, 100, 200, 400}) {
            exposeSpin()->setFocus();
            exposeSpin()->selectAll();
            QTest::keyClicks(edit, QString::number(exposure));
            QTest::keyClick(edit, Qt::Key_Enter);
            QCOMPARE(camera->GetExposeValue(), double(exposure));
            // Frames rendered before the change may still be on their way.
            const int after = means.count() + 3;
            // Waits for three frames beyond those already counted, for at most 10 seconds, so that
            // last() is taken from a frame made with the new exposure.
            QTRY_VERIFY_WITH_TIMEOUT(means.count() >= after, 10000);
            seen << means.last();
        }
        // The measuring is done, so the camera is closed before the checks, any of which may leave
        // the test early.
        camera->Close();
        // This mean is the divisor below; close to 0 it would make the ratios meaningless.
        QVERIFY2(seen[0] > 2, qPrintable(QString::number(seen[0])));
        for (int i = 1; i < seen.size(); ++i) {
            const double ratio = seen[i] / seen[0];
            // The mean must grow by 2 to the power i within 10 percent: for i = 3 the ratio has to
            // lie between 7.2 and 8.8.
            QVERIFY2(qAbs(ratio - double(1 << i)) < 0.1 * (1 << i),
                     qPrintable(QStringLiteral("means %1 %2 %3 %4")
                                    .arg(seen[0]).arg(seen[1]).arg(seen[2]).arg(seen[3])));
        }
    }

    void playStateWithAutoExposeStartsPolling()
    {
        openCamera();
        LogMark mark;
        m_page->ApplyPlayState(true);
        QVERIFY(autoBox()->isChecked());
        QVERIFY(mark.writes().contains("SetAutoExpose 1 true"));
        QVERIFY(m_page->isPolling());
        QVERIFY(controlsDisabled({"expose_slider", "expose_spinBox", "gain_slider", "gain_spinBox"}));
        // Stops the polling but leaves auto exposure on, which is why enabling the page again
        // starts the polling anew.
        m_page->StopTimers();
        QVERIFY(!m_page->isPolling());
        m_page->SetPageEnabled(false);
        QVERIFY(!m_page->isEnabled());
        m_page->SetPageEnabled(true);
        QVERIFY(m_page->isPolling());
    }

    void gammaEnabling()
    {
        openCamera();
        // Play is started first, since on a disabled page the gamma controls would count as
        // disabled in any case.
        m_page->ApplyPlayState(true);
        m_page->SetGammaEnabled(false);
        QVERIFY(controlsDisabled({"gamma_slider", "label_gamma", "gamma_spinBox"}));
        m_page->SetGammaEnabled(true);
        QVERIFY(controlsEnabled({"gamma_slider", "label_gamma", "gamma_spinBox"}));
    }

    void defaults_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("gamma");
        // One camera family has its own default gamma of 20; the other row stands for the general
        // default of 50.
        QTest::newRow("Godwit(C)") << "Godwit(C)" << 20;
        QTest::newRow("other camera") << "FakeCam" << 50;
    }

    void defaults()
    {
        QFETCH(QString, family);
        QFETCH(int, gamma);
        openCamera(family);
        m_page->ApplyPlayState(true);
        // Manual mode and a brightness of 60 move the page away from its defaults, so that
        // ApplyDefaults() has something to change.
        m_page->ApplyAutoExpose(0);
        m_page->SetBrightness(60);
        LogMark mark;
        m_page->ApplyDefaults();
        QCOMPARE(m_page->GetAutoExpose(), 1);
        QVERIFY(autoBox()->isChecked());
        QCOMPARE(brightnessSlider()->value(), 120);
        QCOMPARE(m_page->GetBrightness(), 120);
        QCOMPARE(gammaSlider()->value(), gamma);
        QCOMPARE(m_page->GetGamma(), gamma);
        // The writes are checked for presence alone; their order and any further calls are left
        // open.
        QVERIFY(mark.writes().contains("SetAutoExpose 1 true"));
        QVERIFY(mark.writes().contains(QStringLiteral("SetGammaValue 1 %1").arg(gamma)));
        QVERIFY(controlsDisabled({"expose_slider", "expose_spinBox", "gain_slider", "gain_spinBox"}));
    }

    void autoExposeCheckFromTheDock()
    {
        openCamera();
        m_page->ApplyPlayState(true);
        QVERIFY(m_page->IsAutoExposeChecked());
        m_page->SetAutoExposeChecked(false);
        QVERIFY(!m_page->IsAutoExposeChecked());
        QCOMPARE(m_page->GetAutoExpose(), 0);
    }

    void regionToggleShowsTheRectangle()
    {
        openCamera();
        QSignalSpy shows(m_page.get(), &Exposure::showAERectRequested);
        QSignalSpy changes(m_page.get(), &Exposure::cameraParameterChange);
        m_page->ApplyPlayState(true);
        // Drops the signals sent while play started, so the count below belongs to the click.
        changes.clear();
        QTest::mouseClick(child<QCheckBox>(m_page.get(), "chk_expose_region"), Qt::LeftButton);
        QCOMPARE(shows.count(), 1);
        QCOMPARE(shows.at(0).at(0).toBool(), true);
        QVERIFY(m_page->isRegionMetering());
        QCOMPARE(changes.count(), 1);
        m_page->OnAutoExposeRegion(false);
        QCOMPARE(shows.at(1).at(0).toBool(), false);
        QVERIFY(!m_page->isRegionMetering());
    }

    void regionEnabledByTheHost()
    {
        openCamera(QStringLiteral("FakeCam"), QStringLiteral("Avocet 1"));
        // The page isn't playing and is therefore disabled itself; isEnabledTo() leaves that out
        // and shows the state of the box alone.
        QVERIFY(!child<QCheckBox>(m_page.get(), "chk_expose_region")->isEnabledTo(m_page.get()));
        CameraManager::release();
        openCamera();
        QVERIFY(child<QCheckBox>(m_page.get(), "chk_expose_region")->isEnabledTo(m_page.get()));
    }

    // One metering tick: slider target 120, the frame's mean 100 unless the
    // row says otherwise; the tick runs tickAfter ms after the region was
    // switched on.
    void meterTick_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("cameraTarget");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        QTest::addColumn<int>("frameType");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<int>("tickAfter");
        QTest::addColumn<QStringList>("writes");
        const int rgb = ORVIK::GENERAL::IMAGE_RGB24;
        const QRect all(0, 0, 40, 30);
        const QRect topHalf(0, 0, 40, 15);
        const QRect bottomHalf(0, 15, 40, 15);
        // The frame's mean is compared with the slider target of 120, but the camera's own target
        // is what gets scaled: 100 x 1.3 = 130 here, 100 x 0.7 = 70 in the next row.
        QTest::newRow("darker raises by 30 %")
            << "FakeCam" << 100 << 100 << 100 << rgb << all << 600 << QStringList{"SetTargetBrightness 1 130"};
        QTest::newRow("brighter lowers by 30 %")
            << "FakeCam" << 100 << 160 << 160 << rgb << all << 600 << QStringList{"SetTargetBrightness 1 70"};
        // Rows 0 to 14 hold 110 and rows 15 to 29 hold 130, so the mean is exactly 120 and nothing
        // is written.
        QTest::newRow("within the band") << "FakeCam" << 100 << 110 << 130 << rgb << all << 600 << QStringList();
        // 200 x 1.3 = 260 is beyond 255, and the step is dropped, not cut to 255.
        QTest::newRow("raise would reach 255") << "FakeCam" << 200 << 100 << 100 << rgb << all << 600 << QStringList();
        // Scaling 0 would give 0 again, so no call is made.
        QTest::newRow("camera target 0") << "FakeCam" << 0 << 100 << 100 << rgb << all << 600 << QStringList();
        QTest::newRow("sooner than 500 ms") << "FakeCam" << 100 << 100 << 100 << rgb << all << 300 << QStringList();
        // Proves that the rectangle is metered and not the whole frame: the frame's mean is (220 +
        // 10) / 2 = 115, but the top half reads 220 and lowers the target, and in the next row the
        // bottom half reads 10 and raises it.
        QTest::newRow("top-bright frame, top half meters bright")
            << "FakeCam" << 100 << 220 << 10 << rgb << topHalf << 600 << QStringList{"SetTargetBrightness 1 70"};
        QTest::newRow("top-bright frame, bottom half meters dark")
            << "FakeCam" << 100 << 220 << 10 << rgb << bottomHalf << 600 << QStringList{"SetTargetBrightness 1 130"};
        // The rectangle spans x -20 to 59 and y -40 to 9. Cut to the frame, it leaves rows 0 to 9,
        // which all hold 220, so the target goes down.
        QTest::newRow("rectangle partly outside")
            << "FakeCam" << 100 << 220 << 10 << rgb << QRect(-20, -40, 80, 50) << 600
            << QStringList{"SetTargetBrightness 1 70"};
        // This rectangle isn't empty, so a frame is still fetched, but nothing of the rectangle
        // lies inside it.
        QTest::newRow("rectangle outside the frame")
            << "FakeCam" << 100 << 100 << 100 << rgb << QRect(100, 100, 10, 10) << 600 << QStringList();
        QTest::newRow("empty rectangle") << "FakeCam" << 100 << 100 << 100 << rgb << QRect() << 600 << QStringList();
        // A frame is fetched, but this format isn't metered.
        QTest::newRow("RGBA32 frame")
            << "FakeCam" << 100 << 100 << 100 << int(ORVIK::GENERAL::IMAGE_RGBA32) << all << 600 << QStringList();
        // For this family and the next the page passes the rectangle to the camera and neither
        // fetches a frame nor changes the target.
        QTest::newRow("Avocet meters itself")
            << "Avocet" << 100 << 100 << 100 << rgb << QRect(4, 5, 20, 10) << 600
            << QStringList{"SetAEAuxRect 1 4,5,20,10"};
        QTest::newRow("VyraCam meters itself")
            << "VyraCam" << 100 << 100 << 100 << rgb << QRect(4, 5, 20, 10) << 600
            << QStringList{"SetAEAuxRect 1 4,5,20,10"};
    }

    void meterTick()
    {
        QFETCH(QString, family);
        QFETCH(int, cameraTarget);
        QFETCH(int, top);
        QFETCH(int, bottom);
        QFETCH(int, frameType);
        QFETCH(QRect, rect);
        QFETCH(int, tickAfter);
        QFETCH(QStringList, writes);
        openCamera(family);
        m_page->SetBrightness(120);
        // Has to come after SetBrightness(), which sends its own 120 to the camera; the test needs
        // the slider's target and the camera's target to differ.
        CameraManager::instance()->SetTargetBrightness(cameraTarget);
        int framesMade = 0;
        m_page->setAERectSource([rect] { return rect; });
        m_page->setFrameSource([&] {
            ++framesMade;
            return splitFrame(40, 30, 15, top, bottom, ORVIK::GENERAL::image_type(frameType));
        });
        m_now = 1000;
        m_page->OnAutoExposeRegion(true);
        // The interval counts from the moment the region was switched on, so even the first tick
        // is skipped when it comes after 300 ms.
        m_now += tickAfter;
        LogMark mark;
        m_page->meterRegion();
        QCOMPARE(mark.writes(), writes);
        const bool selfMetering = family != "FakeCam";
        // No frame may be fetched when the camera meters by itself or the rectangle is empty. In
        // the remaining rows, the one with the early tick included, exactly one is fetched.
        QCOMPARE(framesMade, selfMetering || rect.isEmpty() ? 0 : 1);
    }

    // The region goes on at 5000 and the ticks follow at 5600, 5900 and 6200. The second comes 300
    // ms after the last adjustment and does nothing. The third is 600 ms after that adjustment and
    // works, so a skipped tick must not restart the interval.
    void meterAtMostEvery500ms()
    {
        openCamera();
        m_page->SetBrightness(120);
        CameraManager::instance()->SetTargetBrightness(100);
        m_page->setAERectSource([] { return QRect(0, 0, 40, 30); });
        m_page->setFrameSource([] { return splitFrame(40, 30, 15, 100, 100); });
        m_now = 5000;
        m_page->OnAutoExposeRegion(true);
        m_now += 600;
        LogMark first;
        m_page->meterRegion();
        QCOMPARE(first.writes(), QStringList{"SetTargetBrightness 1 130"});
        m_now += 300;
        LogMark second;
        m_page->meterRegion();
        QCOMPARE(second.writes(), QStringList());
        m_now += 300;
        LogMark third;
        m_page->meterRegion();
        // 130 * 1.3 = 169.
        QCOMPARE(third.writes(), QStringList{"SetTargetBrightness 1 169"});
    }

    void meterWithoutLiveFrameEnds()
    {
        openCamera();
        m_page->setAERectSource([] { return QRect(0, 0, 10, 10); });
        m_page->setFrameSource([] { return static_cast<KxData *>(nullptr); });
        m_now = 1000;
        m_page->OnAutoExposeRegion(true);
        // Moves well past the 500 ms interval, so the missing frame, and not the timing, is what
        // stops the metering.
        m_now += 1000;
        LogMark mark;
        m_page->meterRegion();
        QCOMPARE(mark.writes(), QStringList());
    }

    void meterWithoutHooksEnds()
    {
        openCamera();
        m_now = 1000;
        // Neither a rectangle source nor a frame source is set; the tick has to cope with both
        // being absent.
        m_page->OnAutoExposeRegion(true);
        m_now += 1000;
        LogMark mark;
        m_page->meterRegion();
        QCOMPARE(mark.writes(), QStringList());
    }

    void noCameraStillRecordsPageState()
    {
        QVERIFY(CameraPagesTest::installFakecam({}));
        m_page.reset(new Exposure());
        // The host exists but no camera is open. The setters below must still record their values
        // on the page.
        QVERIFY(CameraManager::instance()->IsNull());
        m_page->ApplyPlayState(true);
        m_page->ApplyAutoExpose(0);
        m_page->SetGain(30);
        m_page->SetBrightness(90);
        m_page->SetExposeValue(20.0);
        QCOMPARE(m_page->GetGain(), 30);
        QCOMPARE(m_page->GetBrightness(), 90);
        QCOMPARE(m_page->GetExposeValue(), 20.0);
        // The whole log can be searched without a mark, because installFakecam() removed the old
        // one; no line may contain "Set".
        QCOMPARE(CameraPagesTest::logLines().filter("Set").size(), 0);
    }
};

TV_TEST_MAIN(TestExposure)
#include "tst_exposure.moc"
