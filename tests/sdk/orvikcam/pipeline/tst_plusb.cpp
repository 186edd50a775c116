// The USB model pattern: one object as device and pipeline, its limits,
// preset defaults, open and frame read against the simulated camera.

#include "pipelinefixtures.h"
#include "plusb.h"
#include "simrequests.h"

#include <QtTest>

#include <cstring>
#include <memory>

using namespace orvikcam;
using PipelineTest::FakeModel;

namespace {

// A model of the pattern over any constants row.
class CTestModel : public CSonyCmosModel, public PlUsb<CTestModel>
{
public:
    // The body runs after both bases are constructed, so AttachModel can rely on the
    // CSonyCmosModel and the PlUsb part alike. Both bases get the same record and store pointers,
    // and the caller keeps ownership of the objects behind them; the tests declare those before
    // the model so that they outlive it.
    CTestModel(const SonyCmosConstants &c, const ModelRecord *record, Implcfg *store)
        : CSonyCmosModel(c, nullptr, record, store, u"0-3723")
        , PlUsb<CTestModel>(record, store, c.bayer, SonyCmosResolutionCount(c), c.eSize)
    {
        AttachModel();
    }
};

// Looks a constants row up by its exact, case-sensitive name. A name that is not in the table
// yields row 0 and no failure, so the spelling in a test has to match the table.
const SonyCmosConstants &named(const char *name)
{
    for (const SonyCmosConstants &c : kSonyCmosModels)
        if (std::strcmp(c.name, name) == 0)
            return c;
    return kSonyCmosModels[0];
}

// Reads four bytes with the lowest first, whatever the byte order or alignment of the host. Each
// byte is widened to 32 unsigned bits before its shift, so a top byte of 0xFF cannot overflow a
// signed int. The bytes 40 4B 4C 00 give 0x004C4B40, which is 5000000.
std::uint32_t le32(const PresetRecord &r, std::size_t at)
{
    return std::uint32_t(r[at]) | std::uint32_t(r[at + 1]) << 8 | std::uint32_t(r[at + 2]) << 16 |
           std::uint32_t(r[at + 3]) << 24;
}

} // namespace

// Qt Test calls init and cleanup around each data row, not just around each test function, so
// register values and recorded requests are set up inside the test that needs them.
class TestPlUsb : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;

private slots:
    void initTestCase() { SimCameraPlug::initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    // The model is reached through several pointers that must all lead to one object. The two
    // resolutions of the fake record also give two defect lists, one for each.
    void oneObjectBothParts()
    {
        FakeModel fm(MF_RAW8, 8, {{1920, 1200}, {960, 600}});
        Implcfg store;
        CTestModel m(named("CIslay"), &fm.record, &store);
        QCOMPARE(m.device, static_cast<ICam *>(&m));
        // The pipeline part holds a pointer to the device part's resolution, not a copy, so the
        // value 1 written below is seen through it without any further call.
        QCOMPARE(m.m_resolutionIndex, &m.resolution);
        m.resolution = 1;
        QCOMPARE(int(*m.m_resolutionIndex), 1);
        QCOMPARE(m.defectLists.size(), size_t(2));
        QCOMPARE(m.m_lineLength, named("CIslay").lineLength);
    }

    // The starting values are caps cut to the model's own range. Gain 1600 is capped at 500, while
    // 300 lies below the cap and stays. A longest exposure of 100000 pulls both the 350000
    // auto-exposure time and the 5000000 trigger time down to 100000.
    void limits_data()
    {
        QTest::addColumn<int>("gainMax");
        QTest::addColumn<uint>("expoMin");
        QTest::addColumn<uint>("expoMax");
        QTest::addColumn<int>("aeMaxGain");
        QTest::addColumn<uint>("aeMaxTime");
        QTest::addColumn<uint>("triggerTime");
        QTest::newRow("wide range") << 1600 << 244u << 15000000u << 500 << 350000u << 5000000u;
        QTest::newRow("low gain ceiling") << 300 << 244u << 15000000u << 300 << 350000u << 5000000u;
        QTest::newRow("short maximum") << 500 << 20u << 100000u << 500 << 100000u << 100000u;
    }
    void limits()
    {
        QFETCH(int, gainMax);
        QFETCH(uint, expoMin);
        QFETCH(uint, expoMax);
        QFETCH(int, aeMaxGain);
        QFETCH(uint, aeMaxTime);
        QFETCH(uint, triggerTime);
        FakeModel fm(MF_RAW8, 8, {{64, 32}});
        fm.record.gainMax = std::uint16_t(gainMax);
        // A copy, so that the changed limits do not reach the shared table and the other tests. It
        // is declared before the model, which is built on a reference to it.
        SonyCmosConstants c = named("CIslay");
        c.expoMin = expoMin;
        c.expoMax = expoMax;
        // Keeps the row consistent: without this the last data row could have a default exposure
        // above its maximum of 100000.
        c.expoDefault = std::min(c.expoDefault, expoMax);
        Implcfg store;
        CTestModel m(c, &fm.record, &store);
        QCOMPARE(int(m.aeMaxGain), aeMaxGain);
        QCOMPARE(m.aeMaxTime, aeMaxTime);
        QCOMPARE(m.aeMinTime, expoMin);
        QCOMPARE(m.exposureMin, expoMin);
        QCOMPARE(m.exposureMax, expoMax);
        QCOMPARE(m.exposureDefault, c.expoDefault);
        QCOMPARE(m.videoModeTime, c.expoDefault);
        // Video mode starts from the constants row's default exposure, but trigger mode starts
        // from its own capped value, so the two columns must not be merged.
        QCOMPARE(m.triggerModeTime, triggerTime);
    }

    void triggerWait()
    {
        FakeModel fm(MF_RAW8, 8, {{64, 32}});
        Implcfg store;
        CTestModel m(named("CIslay"), &fm.record, &store);
        int a = 0, b = 0, c = 0;
        m.GetTriggerWaitParameters(&a, &b, &c);
        QCOMPARE(a, 102);
        QCOMPARE(b, 4000);
        QCOMPARE(c, 8000);
        m.GetTriggerWaitParameters(nullptr, &b, nullptr); // outputs are optional
        QCOMPARE(m.GetOption84(), 0u);
        QVERIFY(!m.IsDefectMapOnDevice());
    }

    // The format column is the code expected in the preset's flags word, where it sits from bit 16
    // upwards; the model's flags alone decide it here.
    void presetDefaults_data()
    {
        QTest::addColumn<qulonglong>("flags");
        QTest::addColumn<uint>("format");
        QTest::addColumn<int>("blackLevel");
        QTest::newRow("raw 8") << qulonglong(MF_RAW8) << 0u << 0;
        QTest::newRow("packed colour, black level") << qulonglong(MF_FORMAT8 | MF_BLACKLEVEL) << 8u << 1;
        QTest::newRow("complementary") << qulonglong(MF_COMPLEMENTARY8) << 9u << 0;
    }
    void presetDefaults()
    {
        QFETCH(qulonglong, flags);
        QFETCH(uint, format);
        QFETCH(int, blackLevel);
        FakeModel fm(flags, 8, {{64, 32}});
        Implcfg store;
        CTestModel m(named("CIslay"), &fm.record, &store);
        PresetRecord r{};
        // The flags word's other bits stay; its old format bits go.
        for (int i = 0; i < 4; ++i)
            r[kPresetFlagsOffset + size_t(i)] = 0xFF;
        m.FillPresetDefaults(&r);
        QCOMPARE(le32(r, kPresetTriggerTimeOffset), 5000000u);
        QCOMPARE(le32(r, kPresetVideoTimeOffset), named("CIslay").expoDefault);
        // The word started as all ones, so a format bit left over from before would show up. For
        // format 8 the format field must hold 8 << 16 = 0x80000, with each bit outside the mask
        // still set.
        QCOMPARE(le32(r, kPresetFlagsOffset), (0xFFFFFFFFu & ~kPresetFormatMask) | format << 16);
        QCOMPARE(int(r[kPresetBlackLevelOffset] | r[kPresetBlackLevelOffset + 1] << 8), blackLevel);
        // A null record has to be accepted without a write; the test passes if the call returns.
        m.FillPresetDefaults(nullptr);
    }

    // The signature is the value the simulated camera returns from register 0xFFFF. The last row
    // has none either, yet must succeed because the updatefw option lifts the requirement.
    void open_data()
    {
        QTest::addColumn<int>("signature");
        QTest::addColumn<QString>("options");
        QTest::addColumn<HRESULT>("hr");
        QTest::newRow("signature") << 0x264A << "" << S_OK;
        QTest::newRow("no signature") << 0x1234 << "" << E_GEN_FAILURE;
        QTest::newRow("firmware update opens at once") << 0 << "updatefw=1" << S_OK;
    }
    void open()
    {
        QFETCH(int, signature);
        QFETCH(QString, options);
        QFETCH(HRESULT, hr);
        m_fixture.cam->setReg(0xFFFF, uint16_t(signature));
        FakeModel fm(MF_RAW8, 8, {{2048, 1536}, {1024, 768}});
        Implcfg store(u"Test", options.toStdString());
        CTestModel m(named("CJura"), &fm.record, &store);
        // Drops whatever was recorded up to here, so that the count below covers the open alone.
        m_fixture.cam->clearRequests();
        const std::uint32_t t0 = Win::GetTickCount();
        // The qualified name selects the PlUsb implementation directly, without virtual dispatch.
        QCOMPARE(m.PlUsb<CTestModel>::EnsureOpen(nullptr, nullptr), hr);
        const std::uint32_t took = Win::GetTickCount() - t0;
        QCOMPARE(m.m_hrOpen, hr);
        // Opening waits for the signature only when it is missing: with it (or
        // for an update) the open reads it at most once, however long the
        // machine takes, where a clock time bound would measure the machine.
        std::size_t signatureReads = 0;
        for (const auto &r : matching(m_fixture.cam->requests(), 0x0A))
            signatureReads += r.index == 0xFFFF ? 1 : 0;
        signatureReads /= 2; // a register read goes out twice
        if (hr < 0)
            QVERIFY(took >= 2000);
        else
            QVERIFY2(signatureReads <= 1, qPrintable(QString::number(signatureReads)));
        // The first result is kept, failure included: a second call must return the same code and
        // send nothing to the camera, so a failed open is not retried by calling again.
        m_fixture.cam->clearRequests();
        QCOMPARE(m.PlUsb<CTestModel>::EnsureOpen(nullptr, nullptr), hr);
        QVERIFY(m_fixture.cam->requests().empty());
    }

    void readFrame_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("result");
        QTest::newRow("8 bits") << 64 << 32 << 0 << 1;
        QTest::newRow("16 bits") << 64 << 32 << 2 << 1;
        QTest::newRow("empty size") << 0 << 32 << 0 << -1;
        QTest::newRow("negative size") << -64 << 32 << 0 << -1;
    }
    // Checks one good read per sample width and that a bad size or a null record returns -1. The
    // simulated frame stays 64 x 32 in all rows; only the requested size changes.
    void readFrame()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, format);
        QFETCH(int, result);
        const int bps = isWideFormat(std::uint8_t(format)) ? 2 : 1;
        m_fixture.cam->setFrame(64, 32, uint32_t(bps));
        const SonyCmosConstants &c = named("CIslay");
        m_fixture.cam->setBlockSize(c.bulkSize);
        FakeModel fm(MF_RAW8, 8, {{64, 32}});
        Implcfg store;
        CTestModel m(c, &fm.record, &store);
        QCOMPARE(m.PlUsb<CTestModel>::EnsureOpen(nullptr, nullptr), S_OK);
        m_fixture.cam->clearRequests();
        // Room for the widest row: 64 x 32 pixels of 2 bytes plus the 4-byte trailer, 4100 bytes.
        // The 8-bit row fills just 2052 of them, which is why the comparison further down stops at
        // the end of the expected frame.
        std::vector<uint8_t> buffer(64 * 32 * 2 + 4);
        FrameRecord record;
        record.buffer = buffer.data();
        record.pixelFormat = std::uint8_t(format);
        QCOMPARE(m.PlUsb<CTestModel>::ReadFrame(&record, width, height, nullptr, nullptr), result);
        // An empty or negative size must be turned down before any transfer, so the request log is
        // still empty.
        if (result != 1) {
            QVERIFY(m_fixture.cam->requests().empty());
            return;
        }
        const auto expected = m_fixture.cam->expectedFrame(1);
        QCOMPARE(record.received, uint32_t(expected.size()));
        QVERIFY(std::equal(expected.begin(), expected.end(), buffer.begin()));
        QCOMPARE(record.info.flags & 3u, 1u); // a 4-byte trailer: the frame counter, no time
        QCOMPARE(record.info.sequence, 1u);
        QCOMPARE(m.PlUsb<CTestModel>::ReadFrame(nullptr, width, height, nullptr, nullptr), -1);
    }

    // With 91201 ticks a frame, frame 1 must carry the timestamp 1000, the one millisecond of the
    // row's name counted in microseconds. The last row pairs a lower FPGA value with a shorter
    // trailer and must yield no time.
    void timedTrailer_data()
    {
        QTest::addColumn<int>("fpga");
        QTest::addColumn<uint>("trailer");
        QTest::addColumn<qulonglong>("ticksPerFrame");
        QTest::addColumn<bool>("timed");
        QTest::addColumn<qulonglong>("timestamp"); // of frame 1
        QTest::newRow("tick 0") << 0x0642 << 60u << 0ull << true << 0ull;
        QTest::newRow("one ms a frame") << 0x0642 << 60u << 91201ull << true << 1000ull;
        QTest::newRow("below the FPGA range") << 0x01FF << 52u << 91201ull << false << 0ull;
    }
    void timedTrailer()
    {
        QFETCH(int, fpga);
        QFETCH(uint, trailer);
        QFETCH(qulonglong, ticksPerFrame);
        QFETCH(bool, timed);
        QFETCH(qulonglong, timestamp);
        const SonyCmosConstants &c = named("CJura");
        auto &cam = *m_fixture.cam;
        // Both registers are set before EnsureOpen, so the signature and the FPGA value are in
        // place whenever the open reads them.
        cam.setReg(0xFFFF, c.ready[0]);
        cam.setReg(0xFEFF, uint16_t(fpga));
        cam.setFrame(64, 32, 1);
        cam.setTrailer(trailer, ticksPerFrame);
        cam.setBlockSize(c.bulkSize);
        FakeModel fm(MF_RAW8, 8, {{64, 32}});
        Implcfg store;
        CTestModel m(c, &fm.record, &store);
        QCOMPARE(m.PlUsb<CTestModel>::EnsureOpen(nullptr, nullptr), S_OK);
        // Sized exactly to pixels plus trailer, 2048 + 60 = 2108 bytes in the timed rows, so the
        // whole vector can be compared with the expected frame.
        std::vector<uint8_t> buffer(64 * 32 + trailer);
        FrameRecord record;
        record.buffer = buffer.data();
        record.pixelFormat = 0;
        QCOMPARE(m.PlUsb<CTestModel>::ReadFrame(&record, 64, 32, nullptr, nullptr), 1);
        QCOMPARE(record.received, uint32_t(buffer.size()));
        QVERIFY(buffer == cam.expectedFrame(1));
        // Bit 0 stands for the frame counter and bit 1 for the time, so only both together count
        // as timed.
        QCOMPARE((record.info.flags & 3u) == 3u, timed);
        if (timed) {
            QCOMPARE(record.info.sequence, 1u);
            QCOMPARE(qulonglong(record.info.timestamp), timestamp);
        }
    }

    // Setting the level that is already in force must return S_FALSE, a success code meaning
    // nothing was done, and cause no traffic. The started flag is set by hand because no stream
    // runs here.
    void unchangedSpeedIsSilent()
    {
        FakeModel fm(MF_RAW8, 8, {{64, 32}});
        Implcfg store;
        CTestModel m(named("CIslay"), &fm.record, &store);
        QCOMPARE(m.PlUsb<CTestModel>::EnsureOpen(nullptr, nullptr), S_OK);
        m.started = true;
        m_fixture.cam->clearRequests();
        QCOMPARE(m.PlBase::SetFrameRate(m.frameRateLevel, false, 0), S_FALSE);
        QVERIFY(m_fixture.cam->requests().empty());
    }
};

QTEST_GUILESS_MAIN(TestPlUsb)
#include "tst_plusb.moc"
