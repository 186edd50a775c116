// Every simulated camera through its plug-in shows the simulated
// microscope: exposure scales the level, a stage move shifts the picture by
// the move over the pixel's size on the specimen, and the sharpness peaks at
// the focus.
#include "cameraplugintestutil.h"
#include "dshowlayer.h"
#include "framerecorder.h"
#include "imagemeasure.h"
#include "lucamsim.h"
#include "simscope.h"
#include "simusbcameras.h"
#include "testkit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using ORVIK::INTERFACES::DeviceHandle;
using ORVIK::INTERFACES::ICamera;
using TvTest::FrameRecorder;
using TvTest::GreyImage;

namespace {

struct Kind
{
    QString plugin;
    QString device;
    double pixelSizeUm = 0;
    double exposure = 0; // the plug-in's exposure value of the first level
    // The channel whose level the exposure check reads (-1: the mean of all).
    int levelChannel = -1;
    std::function<void()> prepare;
    // Frames the simulated camera has sent whole, where known: the live
    // frames are some of them, in order.
    std::function<uint64_t()> framesSent;
};

Kind kindOf(const QString &name)
{
    Kind k;
    if (name == "dshowsource") {
        k.plugin = "libdshowsource.so";
        k.device = "UVC Camera";
        k.pixelSizeUm = 3.0;
        k.exposure = 200;
        k.prepare = []() {
            DShowLayer::simClear();
            DShowLayer::SimDevice d;
            d.captureSizes = {{1024, 768}};
            d.framesPerSecond = 60;
            DShowLayer::simAddDevice(d);
        };
    } else if (name == "lumenera_source") {
        k.plugin = "liblumenera_source.so";
        k.device = "Lumenera_0";
        k.pixelSizeUm = LucamSim::kPixelSizeUm;
        k.exposure = 10;
        k.prepare = []() {
            LucamSim::reset();
            LucamSim::setCameraCount(1);
            LucamSim::setFormat(1, 1024, 768);
            LucamSim::setFrameIntervalMs(1, 10);
        };
    } else if (name == "VyraCamera") {
        k.plugin = "libVyraCamera.so";
        k.device = "OC Islay 2.3MP";
        k.pixelSizeUm = Usb::kIslayPixelUm;
        k.exposure = 8; // ms
        // The SDK's colour stage lifts red and blue of a neutral raw picture
        // on a curve (flat raw 40 -> 155, 40, 170; 80 -> 220, 73, 233) with
        // white balance, gamma and contrast at their defaults; green passes
        // the raw level through.
        k.levelChannel = 1;
        k.prepare = []() {
            Usb::Sim::unplugAll();
            const int id = TvTest::plugIslay();
            auto cam = std::dynamic_pointer_cast<Usb::OrvikcamSimCamera>(Usb::Sim::model(id));
            cam->setSpecimen(Usb::islayExposure, Usb::kIslayReferenceExposure, Usb::kIslayPixelUm);
        };
    } else if (name == "OrvikCameraPlugin") {
        k.plugin = "libOrvikCameraPlugin.so";
        k.device = "Avocet";
        k.pixelSizeUm = Usb::kAvocetPixelUm;
        // ms; above the 4K frame's 28.5 ms, so each doubling also
        // lengthens the frame.
        k.exposure = 40;
        auto model = std::make_shared<std::shared_ptr<Usb::AvocetModel>>();
        k.prepare = [model]() {
            Usb::Sim::unplugAll();
            TvTest::plugAvocet(3, model.get());
            (*model)->setFrameSource(
                Usb::SimFrameSource::specimen(1, Usb::SimFrameSource::Mosaic::GBRG, Usb::kAvocetPixelUm));
        };
        // Its queues (packets, frames) hold several 8 MP frames when the
        // host falls behind: more than any depth measured on an idle stream.
        k.framesSent = [model]() { return *model ? (*model)->framesStreamed() : 0; };
    }
    return k;
}

class Session
{
public:
    explicit Session(const Kind &kind) : m_kind(kind)
    {
        QString error;
        m_camera = TvTest::loadCameraPlugin(TvTest::builtPlugin(kind.plugin), &error);
        if (!m_camera) {
            m_error = error;
            return;
        }
        kind.prepare();
        if (m_camera->ValidDeviceCount() < 1) { // also the SDK's enumeration
            m_error = "no device";
            return;
        }
        m_handle = m_camera->Open(kind.device);
        if (!m_handle) {
            m_error = "cannot open " + kind.device;
            return;
        }
        m_camera->SetCallback(&m_recorder, m_handle, &FrameRecorder::onLive);
        if (!m_camera->Play(m_handle))
            m_error = "cannot play";
        m_camera->SetAutoExpose(m_handle, false);
    }
    ~Session()
    {
        if (m_handle)
            m_camera->Close(m_handle);
    }
    QString error() const { return m_error; }
    bool setExposure(double v) { return m_camera->SetExposeValue(m_handle, v); }

    // Frames already under way when something changes: grab() skips them.
    void setFramesUnderWay(int frames) { m_underWay = frames; }

    // A frame made after everything set so far (the next ones after those
    // already under way); with frames > 0, the frames-th live frame from now.
    GreyImage grab(int channel = -1, int frames = 0)
    {
        int count;
        {
            std::lock_guard<std::mutex> lock(m_recorder.mutex);
            count = m_recorder.liveCount;
        }
        int target = count + (frames > 0 ? frames : m_underWay);
        if (frames == 0 && m_kind.framesSent) {
            // The frame under way may show the old state, the one after it
            // not; the n-th live frame is at best the n-th sent.
            target = std::max<int64_t>(target, int64_t(m_kind.framesSent()) + 2);
        }
        if (!m_recorder.waitLive(target, 60000))
            return GreyImage();
        const FrameRecorder::Frame f = m_recorder.lastLive();
        const int pixels = f.size.width() * f.size.height();
        const int bytes = pixels ? f.rgb.size() / pixels : 0;
        // 1 or 3 samples of 8 bits, or of 16 (2 or 6 bytes).
        const int sampleBytes = (bytes == 2 || bytes == 6) ? 2 : 1;
        if (channel >= 0 && bytes == 3) {
            GreyImage g;
            g.width = f.size.width();
            g.height = f.size.height();
            g.v.resize(size_t(pixels));
            for (int i = 0; i < pixels; ++i)
                g.v[size_t(i)] = float(uint8_t(f.rgb[i * 3 + channel]));
            return g;
        }
        return GreyImage::fromSamples(f.rgb.constData(), f.size.width(), f.size.height(),
                                      size_t(f.size.width()) * size_t(bytes), bytes / sampleBytes, sampleBytes);
    }

private:
    Kind m_kind;
    ICamera *m_camera = nullptr;
    DeviceHandle m_handle = 0;
    FrameRecorder m_recorder;
    QString m_error;
    int m_underWay = 3;
};

} // namespace

class TestScopeCameras : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void microscope_data();
    void microscope();
};

void TestScopeCameras::initTestCase()
{
    SimScope::setSpecimenScene(true);
    // orvikcamera reads its settings from the working folder when the
    // Avocet plug-in loads it (a test beside this one may have put it there).
    QFile::copy(TvTest::binDir() + "/Setting.ini", QDir::current().filePath("Setting.ini"));
    QVERIFY(QFile::exists(QDir::current().filePath("Setting.ini")));
}

void TestScopeCameras::init()
{
    SimScope::reset();
}

void TestScopeCameras::microscope_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *k : {"dshowsource", "lumenera_source", "VyraCamera", "OrvikCameraPlugin"})
        QTest::newRow(k) << QString(k);
}

void TestScopeCameras::microscope()
{
    QFETCH(QString, kind);
    const Kind k = kindOf(kind);
    Session s(k);
    QVERIFY2(s.error().isEmpty(), qPrintable(s.error()));

    // How many frames the camera's pipeline holds, as measured: the live
    // frames after a 100 um stage move until the picture has moved. Every
    // grab below skips twice that (a loaded machine deepens the queues).
    const double p = k.pixelSizeUm / 4;
    SimScope::setMagnification(4);
    SimScope::setStageXY(2000, -1500);
    const GreyImage still = s.grab();
    SimScope::setStageXY(2100, -1500);
    int depth = 1;
    for (; depth <= 120; ++depth)
        if (std::fabs(TvTest::measuredShift(still, s.grab(-1, 1), -100 / p, 0).dx) > 1)
            break;
    QVERIFY2(depth <= 120, "the picture did not follow the stage");
    s.setFramesUnderWay(2 * depth + 1);
    SimScope::setStageXY(0, 0);

    // Exposure: twice the time, twice the level (below saturation).
    QVERIFY(s.setExposure(k.exposure));
    const double one = TvTest::meanLevel(s.grab(k.levelChannel));
    QVERIFY(s.setExposure(2 * k.exposure));
    const double two = TvTest::meanLevel(s.grab(k.levelChannel));
    QVERIFY2(one > 0 && std::fabs(two / one - 2) < 0.2,
             qPrintable(QString("%1 -> %2").arg(one).arg(two)));

    // Stage: 100 um at 4x.
    SimScope::setMagnification(4);
    SimScope::setStageXY(2000, -1500);
    const GreyImage a = s.grab();
    SimScope::setStageXY(2100, -1500);
    const GreyImage b = s.grab();
    const TvTest::Shift x = TvTest::measuredShift(a, b, -100 / p, 0);
    QVERIFY2(std::fabs(std::fabs(x.dx) - 100 / p) < 0.5 && std::fabs(x.dy) < 0.5,
             qPrintable(QString("X: %1, %2 for %3 (peak %4)").arg(x.dx).arg(x.dy).arg(100 / p).arg(x.peak)));
    SimScope::setStageXY(2100, -1400);
    const GreyImage c = s.grab();
    const TvTest::Shift y = TvTest::measuredShift(b, c, 0, -100 / p);
    QVERIFY2(std::fabs(std::fabs(y.dy) - 100 / p) < 0.5 && std::fabs(y.dx) < 0.5,
             qPrintable(QString("Y: %1, %2 for %3 (peak %4)").arg(y.dx).arg(y.dy).arg(100 / p).arg(y.peak)));

    // Focus: sharpest at the focus, falling for 5 steps either side.
    SimScope::setMagnification(10);
    SimScope::setFocusZ(50);
    const double step = SimScope::depthOfField(10) / 12;
    const std::string problem = TvTest::focusSweepProblem(
        [&](double z) {
            SimScope::setStageZ(z);
            return s.grab();
        },
        50, step);
    QVERIFY2(problem.empty(), problem.c_str());
}

TV_TEST_MAIN(TestScopeCameras)
#include "tst_scopecameras.moc"
