// The 1920 x 1200 model: its exposure, gain and speed arithmetic, and the
// sensor writes of start, exposure and still switch on the simulated camera.

#include "islay.h"
#include "pipelinefixtures.h"
#include "simrequests.h"
#include "sonyfixture.h"

#include <QtTest>

#include <utility>
#include <vector>

using namespace orvikcam;
using PipelineTest::FakeModel;
using Writes = std::vector<std::pair<int, int>>;

// Checks the 1920 x 1200 model on two levels: its arithmetic functions against tables of expected
// values, and its control calls by the requests they leave on the simulated camera. The usual path
// is to build CIslay on a FakeModel and an Implcfg, open it, clear the request log, make a call
// and compare what sensorWrites returns. The log lives in m_fixture, so clearing it after the open
// keeps the open's own requests out of the comparison. The register bytes expected from the calls
// are those of the arithmetic rows, so a change to a formula shows up in both places.
Q_DECLARE_METATYPE(Writes)

class TestIslay : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;

    // The 0x26 writes since the last clear, as {register, value}.
    Writes sensorWrites() const
    {
        // The list keeps the order of the log, and reading it does not clear it. A test that
        // compares the whole list must therefore call clearRequests just before the call it
        // measures.
        Writes out;
        for (const auto &r : matching(m_fixture.cam->requests(), 0x26))
            out.emplace_back(r.index, r.value);
        // Setting ISLAY_DUMP in the environment prints the whole log, not just the 0x26 writes,
        // which helps when an index such as w[103] no longer matches.
        if (qEnvironmentVariableIsSet("ISLAY_DUMP"))
            for (const auto &r : m_fixture.cam->requests())
                qDebug("%02x %04x %04x", r.code, r.index, r.value);
        return out;
    }

private slots:
    void initTestCase() { SimCameraPlug::initTestCase(); }
    // Qt Test runs init and cleanup around every data row as well as every plain test, so rows do
    // not share a camera session.
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    void exposureLines_data()
    {
        SonySim::exposureLinesColumns();
        // Columns are time in microseconds, line length, resolution, frame length and shutter. The
        // exposure is the gap between the last two: 1320 - 1311 = 9 here and 660 - 651 = 9 in the
        // binned row, since time and line length are the same.
        QTest::newRow("short, full frame") << 244u << 4500u << 0 << 1320u << 1311u;
        QTest::newRow("short, binned") << 244u << 4500u << 1 << 660u << 651u;
        // Past the base of 1320 the frame grows to hold the exposure and the shutter stays at 0.
        // The next row pins the edge, where 39473 us needs just one line more than the base.
        QTest::newRow("long still") << 40000u << 4500u << 0 << 1338u << 0u;
        QTest::newRow("lines at the base") << 39473u << 4500u << 0 << 1321u << 0u;
        // The frame length is capped at 0x1FFFF = 131071, the largest 17-bit value. 40000 us
        // already takes over 1300 lines, so a hundred times that at a shorter line would run past
        // the cap.
        QTest::newRow("131071 lines or more") << 4000000u << 3750u << 0 << 0x1FFFFu << 0u;
        // A time of 0 must not wrap around in unsigned arithmetic; it yields the smallest gap,
        // 1320 - 1318.
        QTest::newRow("below the offset: one line") << 0u << 4500u << 0 << 1320u << 1318u;
    }
    void exposureLines() { SonySim::checkExposureLines(IslayExposureLines); }

    void gainAndSpeed()
    {
        QCOMPARE(IslayGainCode(100), std::uint16_t(0));
        // The codes fit steps of 0.3 dB: 5000 % is a factor of 50, or 33.98 dB, and 33.98 / 0.3 =
        // 113.3, cut to 113.
        QCOMPARE(IslayGainCode(5000), std::uint16_t(113));
        QCOMPARE(IslayGainCode(99), std::uint16_t(0)); // below 100 % the log would go negative
        QCOMPARE(IslayGainCode(0), std::uint16_t(0));
        // The arguments are speed level, USB 3 or not, resolution and full bit depth. Resolution 1
        // at full depth has a longer line than resolution 0, 5400 against 5250.
        QCOMPARE(IslayLineLength(0, true, 0, false), 4500u);
        QCOMPARE(IslayLineLength(0, true, 0, true), 5250u);
        QCOMPARE(IslayLineLength(0, true, 1, true), 5400u);
        QCOMPARE(IslayLineLength(0, false, 0, false), 9500u);
        QCOMPARE(IslayLineLength(1, false, 1, true), 10500u);
        QCOMPARE(IslayLineLength(2, false, 1, false), 3750u);
        // A level beyond the table must not read out of bounds; 7 gives the same 3750 as level 2.
        QCOMPARE(IslayLineLength(7, false, 0, true), 3750u);
    }

    void exposureAndGainWrites()
    {
        FakeModel fm(MF_RAW8 | MF_SUPERSPEED, 8, {{1920, 1200}, {960, 600}});
        Implcfg store;
        CIslay m(&fm.record, &store, u"0-3723");
        QCOMPARE(m.PlUsb<CIslay>::EnsureOpen(nullptr, nullptr), S_OK);
        m.resolution = 0;
        // The speed has to be set before the exposure, because SetExpoTime turns microseconds into
        // lines with the m_lineLength stored here.
        QCOMPARE(m.CIslay::SetFrameRate(0, 0), S_OK);
        QCOMPARE(m.m_lineLength, 4500u);
        m_fixture.cam->clearRequests();
        QCOMPARE(m.CIslay::SetExpoTime(244, 0), S_OK);
        // These are the numbers of the "short, full frame" row, low byte first: 1320 = 0x0528 goes
        // to 0x3018 and 0x3019, and 1311 = 0x051F to 0x3020 and 0x3021. The writes of 1 and 0 to
        // 0x3001 bracket the group, so they must stay its first and last entries.
        const Writes expo {{0x3001, 1}, {0x3018, 0x28}, {0x3019, 0x05}, {0x301A, 0},
                           {0x3020, 0x1F}, {0x3021, 0x05}, {0x3022, 0}, {0x3001, 0}};
        QCOMPARE(sensorWrites(), expo);
        m_fixture.cam->clearRequests();
        QCOMPARE(m.CIslay::SetExpoGain(100), S_OK);
        QCOMPARE(m.CIslay::SetExpoGain(5000), S_OK);
        // The gain is a single write without the 0x3001 bracket. A code of 0 is still sent, and
        // 0x71 is the 113 from gainAndSpeed.
        QCOMPARE(sensorWrites(), (Writes {{0x3014, 0x00}, {0x3014, 0x71}}));
    }

    void start()
    {
        FakeModel fm(MF_RAW8 | MF_SUPERSPEED, 8, {{1920, 1200}, {960, 600}});
        Implcfg store;
        CIslay m(&fm.record, &store, u"0-3723");
        QCOMPARE(m.PlUsb<CIslay>::EnsureOpen(nullptr, nullptr), S_OK);
        m_fixture.cam->setSensorI2c(2, 8);
        m_fixture.cam->clearRequests();
        QCOMPARE(m.StartSensor(), S_OK);
        // The simulated sensor was set up with 2 above, and the start has to go on asking through
        // at least three 0x27 requests before it succeeds. With -1, as in
        // silentSensorFailsTheStart, it gives up.
        QVERIFY(matching(m_fixture.cam->requests(), 0x27).size() >= 3);
        const Writes w = sensorWrites();
        // Guards the fixed indices below, the highest of which is 105. Adding or removing a table
        // entry shifts w[103] to w[105] together.
        QVERIFY(w.size() > 105);
        QCOMPARE(w[0], std::make_pair(0x3003, 1));
        QCOMPARE(w[1], std::make_pair(0x3001, 1));
        QCOMPARE(w[2], std::make_pair(0x311D, 0x0A));
        QCOMPARE(w[103], std::make_pair(0x3001, 0)); // the table's last write; its pause sends nothing
        QCOMPARE(w[104], std::make_pair(0x3001, 1));
        QCOMPARE(w[105], std::make_pair(0x3044, 0x61));
        QCOMPARE(w.back(), std::make_pair(0x3000, 0));
    }

    void startThroughThePipeline()
    {
        FakeModel fm(MF_RAW8 | MF_SUPERSPEED, 8, {{1920, 1200}, {960, 600}});
        Implcfg store;
        CIslay m(&fm.record, &store, u"0-3723");
        QCOMPARE(m.PlUsb<CIslay>::EnsureOpen(nullptr, nullptr), S_OK);
        m_fixture.cam->setSensorI2c(0, 8);
        m_fixture.cam->clearRequests();
        QCOMPARE(m.StartCamera(1), S_OK);
        QCOMPARE(int(m.resolution), 1);
        QVERIFY(m.hasProcessor());
        const Writes w = sensorWrites();
        QVERIFY(!w.empty());
        // The start begins by writing 1 to 0x3003, the same write StopCamera sends on its own in
        // stopAndIsp, and ends with 0 in 0x3000.
        QCOMPARE(w.front(), std::make_pair(0x3003, 1));
        // The binned mode table, then the start table's last write.
        QVERIFY(std::find(w.begin(), w.end(), std::make_pair(0x3018, 0x94)) != w.end());
        QCOMPARE(w.back(), std::make_pair(0x3000, 0));
    }

    void streams_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<uint>("bytes");
        // One byte per pixel and 4 more: 1920 * 1200 + 4 = 2304004, and 960 * 600 + 4 = 576004.
        QTest::newRow("full frame") << 0 << 2304004u;
        QTest::newRow("binned") << 1 << 576004u;
    }
    void streams()
    {
        QFETCH(int, resolution);
        QFETCH(uint, bytes);
        FakeModel fm(MF_RAW8 | MF_SUPERSPEED, 8, {{1920, 1200}, {960, 600}});
        Implcfg store;
        CIslay m(&fm.record, &store, u"0-3723");
        // The geometry and block size are given to the simulated camera before the model opens it
        // and starts streaming.
        m_fixture.cam->setIslayGeometry(true);
        m_fixture.cam->setBlockSize(kSonyCmosModels[0].bulkSize);
        m_fixture.cam->setSensorI2c(0, 8);
        QCOMPARE(m.PlUsb<CIslay>::EnsureOpen(nullptr, nullptr), S_OK);
        QCOMPARE(m.StartCamera(std::uint8_t(resolution)), S_OK);
        // Five frames go through the grab path first, so the direct read below is taken from a
        // stream already running.
        for (int i = 0; i < 5; ++i) {
            GrabResult result;
            m.PlbGrabFrame(&result, nullptr, nullptr, 0, nullptr, std::uint8_t(resolution), 4);
            QCOMPARE(result.status, 1);
        }
        std::vector<uint8_t> buffer(bytes);
        FrameRecord record;
        record.buffer = buffer.data();
        record.pixelFormat = 0;
        const int w = resolution ? 960 : 1920, h = resolution ? 600 : 1200;
        QCOMPARE(m.PlUsb<CIslay>::ReadFrame(&record, w, h, nullptr, nullptr), 1);
        QCOMPARE(record.received, bytes);
        // The frame number is asked for after the read, so the comparison is with the frame just
        // delivered. It covers the whole buffer, including the 4 bytes after the pixels.
        QVERIFY(buffer == m_fixture.cam->expectedFrame(m_fixture.cam->frameNumber()));
    }

    void bitDepthRewritesSpeedAndExposure()
    {
        FakeModel fm(MF_RAW8 | MF_RAW12 | MF_SUPERSPEED, 12, {{1920, 1200}, {960, 600}});
        Implcfg store;
        CIslay m(&fm.record, &store, u"0-3723");
        QCOMPARE(m.PlUsb<CIslay>::EnsureOpen(nullptr, nullptr), S_OK);
        m.resolution = 0;
        m.frameRateLevel = 0;
        m.pixelFormat = 2; // full depth
        m.appliedExposure = 244;
        m_fixture.cam->clearRequests();
        m.CIslay::SetBitDepth(true);
        QCOMPARE(int(m_fixture.cam->reg(0x0200)), 1);
        QCOMPARE(m.m_lineLength, 5250u);
        const Writes w = sensorWrites();
        QCOMPARE(w.size(), size_t(12)); // line-length group, then the exposure group
        // 5250 is 0x1482, sent as 0x82 and then 0x14. The first group is 4 writes, w[0] to w[3],
        // with 0x3001 at both ends; the exposure group's 8 follow, so its 0x3018 is w[5].
        QCOMPARE(w[1], std::make_pair(0x301B, 5250 & 0xFF));
        QCOMPARE(w[2], std::make_pair(0x301C, 5250 >> 8));
        QCOMPARE(w[5].first, 0x3018);
    }

    void pipelineSpeedRewritesTheExposure_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("writes");
        QTest::newRow("unchanged") << 1 << false << 0;
        // Forcing resends both groups, 4 + 8 = 12 writes, though the level stays at 1. Without it
        // an unchanged level sends nothing and returns S_FALSE.
        QTest::newRow("unchanged, forced") << 1 << true << 12;
        QTest::newRow("new level") << 2 << false << 12;
    }
    void pipelineSpeedRewritesTheExposure()
    {
        QFETCH(int, level);
        QFETCH(bool, force);
        QFETCH(int, writes);
        FakeModel fm(MF_CMOS | MF_RAW8 | MF_SUPERSPEED, 8, {{1920, 1200}, {960, 600}});
        Implcfg store;
        CIslay m(&fm.record, &store, u"0-3723");
        QCOMPARE(m.PlUsb<CIslay>::EnsureOpen(nullptr, nullptr), S_OK);
        m.PlbNew(nullptr); // the exposure rewrite takes the processor's requested time
        QVERIFY(m.proc8);
        m.proc8->settings.exposureTime = 244;
        m.proc8->settings.lightFrequency = 2;
        m.started = true;
        m.frameRateLevel = 1;
        m.appliedExposure = 244;
        m_fixture.cam->clearRequests();
        QCOMPARE(m.PlBase::SetFrameRate(std::uint32_t(level), force, 0), writes ? S_OK : S_FALSE);
        const Writes w = sensorWrites();
        QCOMPARE(int(w.size()), writes);
        if (writes) {
            QCOMPARE(w[1].first, 0x301B);
            QCOMPARE(w[5].first, 0x3018); // the exposure at the new line length
            // The expected shutter is computed for the new level's line length; a rewrite that
            // still used the old length would differ in w[8], the fifth write of the exposure
            // group.
            const IslayExposure e = IslayExposureLines(244, IslayLineLength(std::uint32_t(level), true, 0, false), 0);
            QCOMPARE(w[8], std::make_pair(0x3020, int(e.shutter & 0xFF)));
        }
    }

    void failedOpenFailsTheStart()
    {
        FakeModel fm(MF_RAW8 | MF_SUPERSPEED, 8, {{1920, 1200}, {960, 600}});
        Implcfg store;
        CIslay m(&fm.record, &store, u"0-3723");
        // The stored open result is preset and EnsureOpen is not called, so StartCamera has to
        // hand back this code before it sends a single request.
        m.m_hrOpen = E_GEN_FAILURE;
        m_fixture.cam->clearRequests();
        QCOMPARE(m.StartCamera(0), E_GEN_FAILURE);
        QVERIFY(m_fixture.cam->requests().empty());
    }

    void stopAndIsp()
    {
        FakeModel fm(MF_RAW8 | MF_SUPERSPEED, 8, {{1920, 1200}, {960, 600}});
        Implcfg store;
        CIslay m(&fm.record, &store, u"0-3723");
        QCOMPARE(m.PlUsb<CIslay>::EnsureOpen(nullptr, nullptr), S_OK);
        m_fixture.cam->clearRequests();
        m.StopCamera();
        QCOMPARE(sensorWrites(), (Writes {{0x3003, 1}}));
        m.EnableIsp();
        QCOMPARE(int(m_fixture.cam->reg(0xFC00)), 1);
        QCOMPARE(int(m_fixture.cam->reg(0xF800)), 1);
    }

    void silentSensorFailsTheStart()
    {
        FakeModel fm(MF_RAW8 | MF_SUPERSPEED, 8, {{1920, 1200}, {960, 600}});
        Implcfg store;
        CIslay m(&fm.record, &store, u"0-3723");
        QCOMPARE(m.PlUsb<CIslay>::EnsureOpen(nullptr, nullptr), S_OK);
        m_fixture.cam->setSensorI2c(-1, 8);
        m_fixture.cam->clearRequests();
        const std::uint32_t t0 = Win::GetTickCount();
        QCOMPARE(m.StartSensor(), E_GEN_FAILURE);
        // The start keeps trying for at least two seconds before it fails, so this test is slow by
        // design. Nothing may be written to a sensor that did not answer.
        QVERIFY(Win::GetTickCount() - t0 >= 2000);
        QVERIFY(sensorWrites().empty());
    }

    void stillSwitch_data()
    {
        QTest::addColumn<qulonglong>("flags");
        QTest::addColumn<uint>("lineLength");
        QTest::addColumn<int>("frameLow");
        QTest::addColumn<int>("frameHigh");
        // 0x053A is 1338, the frame length of the "long still" row for 40000 us at 4500.
        QTest::newRow("USB3") << qulonglong(MF_RAW8 | MF_SUPERSPEED) << 4500u << 0x3A << 0x05;
        // 40000 us at 9500: 633 lines, under the base.
        QTest::newRow("USB2") << qulonglong(MF_RAW8) << 9500u << 0x28 << 0x05;
    }
    void stillSwitch()
    {
        QFETCH(qulonglong, flags);
        QFETCH(uint, lineLength);
        QFETCH(int, frameLow);
        QFETCH(int, frameHigh);
        FakeModel fm(flags, 8, {{1920, 1200}, {960, 600}});
        Implcfg store;
        CIslay m(&fm.record, &store, u"0-3723");
        QCOMPARE(m.PlUsb<CIslay>::EnsureOpen(nullptr, nullptr), S_OK);
        m.resolution = 1;
        m.frameRateLevel = 2;
        // The still's time is expected to be 40000 us, four times this one, as 1920 x 1200 has
        // four times the pixels of 960 x 600.
        m.appliedExposure = 10000;
        m_fixture.cam->clearRequests();
        m.SwitchStill(0, true);
        QCOMPARE(int(m.resolution), 0);
        // The still runs at the line length of level 0, 4500 or 9500, although the stored level is
        // 2.
        QCOMPARE(m.m_lineLength, lineLength);
        QCOMPARE(m.frameRateLevel, std::uint16_t(2)); // the still's speed leaves the stored level
        const Writes w = sensorWrites();
        const IslayExposure e = IslayExposureLines(40000, lineLength, 0);
        Writes expo {{0x3001, 1}, {0x3018, frameLow}, {0x3019, frameHigh}, {0x301A, 0},
                     {0x3020, int(e.shutter & 0xFF)}, {0x3021, int(e.shutter >> 8)}, {0x3022, 0}, {0x3001, 0}};
        // The exposure group is searched for as an unbroken run, because the switch also sends
        // other writes whose number is not fixed here.
        auto at = std::search(w.begin(), w.end(), expo.begin(), expo.end());
        QVERIFY(at != w.end());
        QCOMPARE(w.back(), std::make_pair(0x3000, 0));
    }
};

QTEST_GUILESS_MAIN(TestIslay)
#include "tst_islay.moc"
