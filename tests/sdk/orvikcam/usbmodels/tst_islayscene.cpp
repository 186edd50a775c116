// Auto exposure of a USB model against the simulated camera's scene: the
// model's sensor writes light the scene, its frames are read and metered,
// and the search settles on the target. The grab loop stands in for the
// camera object's grab thread.

#include "autoexposure.h"
#include "islay.h"
#include "orvikcamgeometry.h"
#include "pipelinefixtures.h"
#include "simrequests.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <iterator>

#include <vector>

using namespace orvikcam;
using PipelineTest::FakeModel;

// Closes the loop between exposure control and picture: the exposure and gain the model writes to
// the sensor set the brightness of the simulated scene, its frames carry that brightness back, and
// the auto-exposure step meters them and writes again. lightScene prepares the camera, a hook on
// the model collects event codes, and grabUntilConverged reads frames until the converged event is
// among them. The scene has to be lit before the model starts, and the event list must be empty
// when grabbing begins, because an old converged event would end the loop at the first frame.
class TestIslayScene : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;

    // The simulated camera in the binned mode's geometry, lit by its scene.
    void lightScene(double k)
    {
        m_fixture.cam->setIslayGeometry(true);
        // The factor k is the brightness per microsecond at 100 % gain: 0.003 needs 40000 us to
        // reach a level of 120.
        m_fixture.cam->setScene(Usb::islayExposure, k);
        m_fixture.cam->setBlockSize(kSonyCmosModels[0].bulkSize);
        m_fixture.cam->setSensorI2c(0, 8);
    }

    // Binned frames read and handed to the auto-exposure step as the grab
    // thread does, until the converged event (at most 50): the frames taken,
    // -1 when none converged or a read failed. buffer keeps the last frame.
    static int grabUntilConverged(CIslay &m, std::vector<std::uint8_t> &buffer, const std::vector<std::uint32_t> &events)
    {
        const int w = 960, h = 600;
        // A binned frame is a little larger than its pixels, so the buffer has 4096 bytes to
        // spare. It is allocated once and overwritten by each read.
        buffer.assign(std::size_t(w) * h + 4096, 0);
        for (int frames = 1; frames <= 50; ++frames) {
            // Each pass uses a fresh record and keeps the order prepare, read, after-read. The
            // metering in the last step works on the frame just read and may change the exposure
            // for later ones.
            FrameRecord record;
            record.buffer = buffer.data();
            m.PrepareFrame(&record);
            // Failures come back as -1 because the Qt Test macros return without a value and
            // cannot be used in a function that returns int.
            if (m.PlUsb<CIslay>::ReadFrame(&record, w, h, nullptr, nullptr) != 1)
                return -1;
            m.AfterFrameRead(&record);
            if (std::find(events.begin(), events.end(), kAeEventConverged) != events.end())
                return frames;
        }
        return -1;
    }

private slots:
    void initTestCase() { SimCameraPlug::initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    void sceneFollowsTheSensorWrites()
    {
        FakeModel fm(MF_CMOS | MF_RAW8 | MF_SUPERSPEED, 8, {{1920, 1200}, {960, 600}});
        Implcfg store;
        CIslay m(&fm.record, &store, u"0-3723");
        m_fixture.cam->setScene(Usb::islayExposure, 0.006);
        QCOMPARE(m.PlUsb<CIslay>::EnsureOpen(nullptr, nullptr), S_OK);
        m.resolution = 0;
        QCOMPARE(m.CIslay::SetFrameRate(0, 0), S_OK);
        QCOMPARE(m.CIslay::SetExpoTime(10000, 0), S_OK);
        QCOMPARE(m.CIslay::SetExpoGain(100), S_OK);
        const double at10ms = m_fixture.cam->sceneLevel();
        // 0.006 * 10000 us = 60 at 100 % gain. The tolerance is there because the sensor takes
        // whole lines, not microseconds.
        QVERIFY(std::abs(at10ms - 60) < 1);
        QCOMPARE(m.CIslay::SetExpoTime(20000, 0), S_OK);
        QVERIFY(std::abs(m_fixture.cam->sceneLevel() - 120) < 1);
        // The gain multiplies the level: 120 * 1.995 = 239.4, which is why the next check allows 2
        // instead of 1.
        QCOMPARE(m.CIslay::SetExpoGain(200), S_OK); // code 20: 199.5 %
        QVERIFY(std::abs(m_fixture.cam->sceneLevel() - 240) < 2);
        QCOMPARE(m.CIslay::SetExpoTime(40000, 0), S_OK);
        // 0.006 * 40000 * 1.995 is about 479, so the level stops at the 8-bit maximum and can be
        // compared exactly.
        QCOMPARE(m_fixture.cam->sceneLevel(), 255.0); // saturated
    }

    void defectMapFromTheCameraMemory()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("d.bin");
        QProcess mk;
        // The memory block is built by a separate Python script, so the reader is checked against
        // data it did not produce itself. python3 must be on the path.
        mk.start("python3", {MKDEFECT_SCRIPT, file, "--lists", "[[[1,0,[3],[0]]],[[0,0,[7],[9]]]]", "--serial",
                             "OC230101120000ABCDEFGHIJ1234567"});
        // The exit code means something only once the process has ended, so the wait is checked
        // first.
        QVERIFY(mk.waitForFinished(60000));
        QCOMPARE(mk.exitCode(), 0);
        std::ifstream in(file.toStdString(), std::ios::binary);
        const std::vector<std::uint8_t> block{std::istreambuf_iterator<char>(in), {}};
        m_fixture.cam->setDefectMemory(block);
        FakeModel fm(MF_CMOS | MF_RAW8 | MF_SUPERSPEED, 8, {{1920, 1200}, {960, 600}});
        Implcfg store;
        CIslay m(&fm.record, &store, u"0-3723");
        QCOMPARE(m.PlUsb<CIslay>::EnsureOpen(nullptr, nullptr), S_OK);
        QCOMPARE(m.PlbInitDefect(), S_OK);
        // The script was given two outer lists, and they must arrive as two in the same order. The
        // serial passed to it has to come back from GetSerial as well.
        QCOMPARE(int(m.defectLists.size()), 2);
        QCOMPARE(int(m.defectLists[0].entries.at(0).x), 255);
        QCOMPARE(int(m.defectLists[1].entries.at(0).y), 7);
        QCOMPARE(QByteArray(m.GetSerial()), QByteArray("OC230101120000ABCDEFGHIJ1234567"));
    }

    void storedAutoExposureConvergesAndIsStored()
    {
        // The store asks for auto exposure; the start steps take it from there.
        QTemporaryDir dir;
        const QString path = dir.filePath("islay.json");
        {
            // The inner block closes the file, and so flushes it, before the store opens the same
            // path.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"AutoExposureEnable\": \"1\"}");
        }
        FakeModel fm(MF_CMOS | MF_RAW8 | MF_SUPERSPEED, 8, {{1920, 1200}, {960, 600}});
        Implcfg store(u"Islay", "json=" + path.toStdString());
        QVERIFY(store.tree());
        CIslay m(&fm.record, &store, u"0-3723");
        lightScene(0.003);
        std::vector<std::uint32_t> events;
        m.eventHook = [&](const std::uint32_t *code) { events.push_back(*code); };
        QCOMPARE(m.PlUsb<CIslay>::EnsureOpen(nullptr, nullptr), S_OK);
        // The order matters: First, StartCamera and InitPipeLineStep2 bring the stored settings
        // into the processor. The test never enables auto exposure itself, so aeMode being 1 shows
        // that the value came from the JSON file.
        QCOMPARE(m.First(1), S_OK);
        QCOMPARE(m.StartCamera(1), S_OK);
        QCOMPARE(m.InitPipeLineStep2(), S_OK);
        QVERIFY(m.proc8);
        QCOMPARE(m.proc8->settings.aeMode, 1u);
        std::vector<std::uint8_t> buffer;
        const int frames = grabUntilConverged(m, buffer, events);
        QVERIFY(frames > 0);
        // No target is set here, so this also pins the default target to about 120.
        QVERIFY(std::abs(m_fixture.cam->sceneLevel() - 120) < 5);
        // The time and gain found by the search are taken before the stop, to be compared with
        // what reaches the file.
        const std::uint32_t time = m.proc8->settings.exposureTime;
        const std::uint16_t gain = m.proc8->settings.gain;
        m.StopCamera();
        // FlushCfg hands the settings to the store, and only then does dump write them out; the
        // other way round, the file would miss the converged values.
        m.FlushCfg();
        QCOMPARE(store.dump(nullptr), S_OK);
        // Read back by an independent JSON reader.
        QProcess jq;
        jq.start("jq", {"-r", "\"\\(.ExposureTime) \\(.ExposureAGain)\"", path});
        QVERIFY(jq.waitForFinished(60000));
        QCOMPARE(jq.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(jq.readAllStandardOutput()).trimmed(), QString("%1 %2").arg(time).arg(gain));
    }

    void autoExposureConverges_data()
    {
        QTest::addColumn<double>("k");
        QTest::addColumn<int>("policy");
        // At 100 % gain, a level of 120 takes 120 / 0.001 = 120000 us here, 2400 us in the bright
        // scene and 30000 us in the last row.
        QTest::newRow("dark scene, time first") << 0.001 << 1;
        QTest::newRow("bright scene, time first") << 0.05 << 1;
        QTest::newRow("time only") << 0.004 << 0;
    }
    void autoExposureConverges()
    {
        QFETCH(double, k);
        QFETCH(int, policy);
        FakeModel fm(MF_CMOS | MF_RAW8 | MF_SUPERSPEED, 8, {{1920, 1200}, {960, 600}});
        Implcfg store;
        CIslay m(&fm.record, &store, u"0-3723");
        lightScene(k);
        std::vector<std::uint32_t> events;
        m.eventHook = [&](const std::uint32_t *code) { events.push_back(*code); };
        QCOMPARE(m.PlUsb<CIslay>::EnsureOpen(nullptr, nullptr), S_OK);
        QCOMPARE(m.StartCamera(1), S_OK);
        QCOMPARE(m.InitPipeLineStep2(), S_OK);
        QVERIFY(m.proc8);
        // Policy, target and threshold are set before auto exposure is enabled, so the search uses
        // them from its first frame.
        m.proc8->settings.aePolicy = std::uint8_t(policy);
        m.proc8->settings.aeTarget = 120;
        m.proc8->settings.aeThreshold = 5;
        QCOMPARE(m.PL_SetAutoExpoEnable(1), S_OK);
        const int w = 960, h = 600;
        std::vector<std::uint8_t> buffer;
        const int frames = grabUntilConverged(m, buffer, events);
        QVERIFY2(frames > 0, qPrintable(QString("time %1, gain %2, level %3")
                                            .arg(m.appliedExposure.load())
                                            .arg(m.appliedGain.load())
                                            .arg(m_fixture.cam->sceneLevel())));
        // The raw AE region of the last frame: the scene at the exposure and gain last written.
        const PixelRect r = m.proc8->aeRegion;
        double sum = 0;
        // Rows of the region count from the opposite end of the raw buffer: with h = 600, y = 0 is
        // buffer row 599. Right and bottom are exclusive, which makes the divisor below the exact
        // number of pixels summed.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                sum += buffer[std::size_t(h - 1 - y) * w + std::size_t(x)];
        const double mean = sum / double((r.right - r.left) * (r.bottom - r.top));
        // The limit of 5 equals aeThreshold. An empty region would give 0 / 0, which is not a
        // number, and fail here rather than pass.
        QVERIFY2(std::abs(mean - 120) <= 5, qPrintable(QString::number(mean)));
        qDebug("%d frames", frames);
    }
};

QTEST_GUILESS_MAIN(TestIslayScene)
#include "tst_islayscene.moc"
