// The 6-megapixel Sony CCD models: blanking, exposure and gain arithmetic,
// and the 32-bit register traffic of open, start, speed, exposure, trigger,
// temperature, stop and frame reads on the simulated camera.

#include "ccdtrace.h"
#include "orvikcamgeometry.h"
#include "pipelinefixtures.h"
#include "sonyccd6m.h"

#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace orvikcam;
using PipelineTest::FakeModel;
using Personality = Usb::OrvikcamSimCamera::Personality;

// Lets the enum travel in a QVariant, which addColumn<SonyCcdKind> and QFETCH need; it must stand
// at global scope, before their first use.
Q_DECLARE_METATYPE(SonyCcdKind)

namespace {

constexpr const char16_t *kPath = u"0-3723";

// The registry's flags of each kind's USB3 row and its USB2 twin.
std::uint64_t flagsOf(SonyCcdKind k, bool usb3)
{
    // Rows are indexed by the enum's numeric value, so their order is bound to SonyCcdKind. Column
    // 1 is the value for usb3 and column 0 the one for the twin; in each row the two differ just
    // in bits 0x40 and 0x100.
    static const std::uint64_t f[4][2] = {{0x811B4592, 0x811B44D2}, {0x811B4582, 0x811B44C2},
                                          {0x81084112, 0x81084052}, {0x81084102, 0x81084042}};
    return f[int(k)][usb3 ? 1 : 0];
}

// Builds a registry record without the registry. The models take the address of fm->record, so the
// returned object has to outlive them; the tests declare it before the model. Resolution 0 is 2748
// x 2200 and resolution 1 is 2748 x 1092.
std::unique_ptr<FakeModel> record(SonyCcdKind k, bool usb3)
{
    auto fm = std::make_unique<FakeModel>(flagsOf(k, usb3), 14, std::vector<std::pair<int, int>> {{2748, 2200}, {2748, 1092}});
    fm->record.gainMax = 4700;
    return fm;
}

} // namespace

// Drives the four CCD kinds on a simulated camera that init() plugs and switches to the CCD
// personality before each test. Tests script the camera's answers (identity, FPGA version, ready
// state), then run the model, clearing the recorded requests before the step under test, and
// compare the 32-bit register writes that follow. Where whole write lists are compared, a
// reordering inside a model fails here even if the final register values agree.
class TestSonyCcd6m : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;
    Usb::OrvikcamSimCamera &cam() { return *m_fixture.cam; }

private slots:
    void initTestCase() { SimCameraPlug::initTestCase(); }
    void init()
    {
        m_fixture.init();
        cam().setPersonality(Personality::SonyCcd);
    }
    void cleanup() { m_fixture.cleanup(); }

    void arithmetic()
    {
        // The last argument picks the 50 MHz clock over 53.846 MHz: 10000 us x 53.846 / 3184 =
        // 169.1 and 10000 x 50 / 3184 = 157.03, both cut down.
        QCOMPARE(SonyCcdExposureLines(10000, 3184, false), 169u);
        QCOMPARE(SonyCcdExposureLines(10000, 3184, true), 157u);
        QCOMPARE(SonyCcdExposureLines(0, 3184, false), 1u);
        QCOMPARE(SonyCcdExposureLines(10000, 0, true), 1u); // no line length: the minimum
        QCOMPARE(SonyCcdExposureLines(0xFFFFFFFFu, 1, false), 1u); // above 32 bits
        QCOMPARE(SonyCcdGainCode(100), std::uint16_t(89));
        // From 100 to 1000 the code rises by 558; the same step down from 89 would be negative,
        // and 10 gives 0. At the other end 4700 gives 1023, the largest ten-bit value.
        QCOMPARE(SonyCcdGainCode(1000), std::uint16_t(647));
        QCOMPARE(SonyCcdGainCode(4700), std::uint16_t(1023));
        QCOMPARE(SonyCcdGainCode(0), std::uint16_t(0));
        QCOMPARE(SonyCcdGainCode(10), std::uint16_t(0));
    }

    // These clocks are added to the base line length of 3184. Rona at level 0 on USB 2 with 8 bits
    // takes 1450 and so runs at 4634, the value usb2Speed() finds again.
    void blanking_data()
    {
        QTest::addColumn<SonyCcdKind>("kind");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("usb3");
        QTest::addColumn<bool>("high");
        QTest::addColumn<uint>("c");
        QTest::newRow("RonaMono 1 USB3") << SonyCcdKind::RonaMono << 1 << true << false << 0u;
        QTest::newRow("RonaMono 0 USB2 high") << SonyCcdKind::RonaMono << 0 << false << true << 5000u;
        QTest::newRow("Rona 0 USB2 8-bit") << SonyCcdKind::Rona << 0 << false << false << 1450u;
        QTest::newRow("Rona 1 USB3") << SonyCcdKind::Rona << 1 << true << false << 30u;
        QTest::newRow("FoulaMono 0 USB3") << SonyCcdKind::FoulaMono << 0 << true << false << 30u;
        QTest::newRow("Foula 1 USB2 high") << SonyCcdKind::Foula << 1 << false << true << 3990u;
        QTest::newRow("level 2") << SonyCcdKind::Foula << 2 << false << true << 0u;
    }
    void blanking()
    {
        QFETCH(SonyCcdKind, kind);
        QFETCH(int, level);
        QFETCH(bool, usb3);
        QFETCH(bool, high);
        QFETCH(uint, c);
        QCOMPARE(SonyCcdBlanking(kind, std::uint32_t(level), usb3, high), c);
    }

    void exposureAtEachClock_data()
    {
        QTest::addColumn<int>("fpga");
        QTest::addColumn<uint>("shutter");
        // Register 0x75 holds the frame length less the exposure lines, shifted left by 14: (2261
        // - 169) << 14 = 0x20B0000 and, at 50 MHz, (2261 - 157) << 14 = 0x20E0000.
        QTest::newRow("53.846 MHz") << 0x501 << 0x20B0000u;
        QTest::newRow("50 MHz at FPGA 0x500") << 0x500 << 0x20E0000u;
    }
    void exposureAtEachClock()
    {
        QFETCH(int, fpga);
        QFETCH(uint, shutter);
        auto fm = record(SonyCcdKind::RonaMono, true);
        Implcfg store;
        CRonaMono m(&fm->record, &store, kPath);
        QCOMPARE(m.OpenDevice(false), S_OK);
        // Set by hand after the open, so that the same simulated camera serves both clocks.
        m.m_fpgaVersion = std::uint16_t(fpga);
        QCOMPARE(m.SetFrameRate(1, 0), S_OK);
        QCOMPARE(m.m_lineLength, 3184u);
        cam().clearRequests();
        QCOMPARE(m.SetExpoTime(10000, 0), S_OK);
        QCOMPARE(reg32Writes(cam()), (RegWrites {{0x75, shutter}, {0x4000, 2261}}));
        // At or past the frame length: the frame grows, the shutter is one line.
        cam().clearRequests();
        // 200000 us is about 3382 lines at 53.846 MHz and 3140 at 50 MHz, both past 2261.
        QCOMPARE(m.SetExpoTime(200000, 0), S_OK);
        const RegWrites w = reg32Writes(cam());
        QCOMPARE(w[0], std::make_pair(0x75u, 1u << 14));
        QVERIFY(w[1].second > 2261);
    }

    void usb2Speed()
    {
        auto fm = record(SonyCcdKind::Rona, false);
        Implcfg store;
        CRona m(&fm->record, &store, kPath);
        QCOMPARE(m.OpenDevice(false), S_OK);
        cam().clearRequests();
        QCOMPARE(m.SetFrameRate(0, 0), S_OK);
        // 3184 plus the blanking of 1450. The same 1450 goes into several of the timing words
        // below, so those have to be recomputed whenever the line length changes.
        QCOMPARE(m.m_lineLength, 4634u);
        const RegWrites w = reg32Writes(cam());
        QCOMPARE(w.size(), std::size_t(18));
        QCOMPARE(w[0], std::make_pair(0x1800u, 1886u));
        QCOMPARE(w[1], std::make_pair(0x1900u, 4634u));
        QCOMPARE(w[2], std::make_pair(0x2100u, 61u));
        QCOMPARE(w[3], std::make_pair(0x2200u, 2261u));
        QCOMPARE(w[4], std::make_pair(0x1000u, 1886u));
        QCOMPARE(w[11], std::make_pair(0x3Au, (1450u << 13) + 0x2EE000));
        QCOMPARE(w[13], std::make_pair(0x4D8u, 0x1A02177u + 1450));
        QCOMPARE(w[17], std::make_pair(0x50Au, (1450u << 13) + 1450 + 0x32C17B));
    }

    void foulaIdentity_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("code");
        QTest::newRow("0x99280695") << 0x99280695u << 0xA2F07u;
        QTest::newRow("0x99280694") << 0x99280694u << 0xA2504u;
    }
    void foulaIdentity()
    {
        QFETCH(uint, identity);
        QFETCH(uint, code);
        auto fm = record(SonyCcdKind::Foula, true);
        Implcfg store;
        CFoula m(&fm->record, &store, kPath);
        cam().setCcdIdentity(identity);
        QCOMPARE(m.OpenDevice(false), S_OK);
        cam().clearRequests();
        QCOMPARE(m.StartCamera(0), S_OK);
        const RegWrites w = reg32Writes(cam());
        // The request for the identity comes first, since its answer decides the code written to
        // 0x138 two writes later.
        QCOMPARE(w[0], std::make_pair(0xFFFBu, 0x0694u));
        QCOMPARE(w[1], std::make_pair(0x0000u, 20u));
        QCOMPARE(w[2], std::make_pair(0x138u, code));
        QCOMPARE(w[3], std::make_pair(0x5000u, 0u));
        // The readout tables of resolution 0, then speed, exposure and the
        // 800 ms free run; in video mode frames run again.
        QCOMPARE(w[4], std::make_pair(0x560u, 1u));
        // 0x898 is 2200, the line count of resolution 0; the closing 0x1500 word, 0xFFFF, is also
        // the one trigger mode 0 ends with.
        QCOMPARE(lastWrite(w, 0x1400), 0x898u);
        QCOMPARE(lastWrite(w, 0x1500), 0xFFFFu);
        QVERIFY(matching(cam().requests(), 0x0C).size() >= 1);
    }

    void ronaStartReadsTheFpga()
    {
        auto fm = record(SonyCcdKind::Rona, true);
        Implcfg store;
        CRona m(&fm->record, &store, kPath);
        cam().setCcdFpgaVersion(0x500);
        QCOMPARE(m.OpenDevice(false), S_OK);
        m.resolution = 1;
        QCOMPARE(m.StartCamera(1), S_OK);
        QCOMPARE(int(m.m_fpgaVersion), 0x500);
        QCOMPARE(m.m_firstLine, 140u);
        QCOMPARE(m.m_frameLength, 1301u);
        std::uint16_t v = 0;
        QCOMPARE(m.GetFpgaVersion(&v), S_OK);
        QCOMPARE(int(v), 0x500);
        QCOMPARE(int(cam().reg32(0x138)), 0xA2504);
        // 0x444 is 1092, the line count of resolution 1.
        QCOMPARE(int(cam().reg32(0x1400)), 0x444);
        QCOMPARE(m.GetOption84(), 106u);
    }

    void triggerModes_data()
    {
        QTest::addColumn<SonyCcdKind>("kind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<RegWrites>("writes");
        QTest::newRow("Rona 0") << SonyCcdKind::Rona << 0 << RegWrites {{0x1500, 0}, {0x1500, 0xFFFF}};
        QTest::newRow("Rona 1") << SonyCcdKind::Rona << 1 << RegWrites {{0x1500, 0}, {0x1500, 0}, {0x2500, 1}};
        QTest::newRow("Rona 2") << SonyCcdKind::Rona << 2
                                << RegWrites {{0x1500, 0}, {0x1500, 0}, {0x2500, 0}, {0x1500, 0}, {0x1500, 1}};
        QTest::newRow("Foula 1") << SonyCcdKind::Foula << 1 << RegWrites {{0x1500, 0}, {0x1500, 0}};
        QTest::newRow("Foula 2: the reset only") << SonyCcdKind::Foula << 2 << RegWrites {};
        QTest::newRow("FoulaMono 2: the reset only") << SonyCcdKind::FoulaMono << 2 << RegWrites {};
    }
    void triggerModes()
    {
        QFETCH(SonyCcdKind, kind);
        QFETCH(int, mode);
        QFETCH(RegWrites, writes);
        auto fm = record(kind, true);
        Implcfg store;
        // The common class takes the kind as an argument, so one body covers kinds that differ in
        // their writes.
        CSonyCcdModel m(kind, &fm->record, &store, kPath);
        QCOMPARE(m.OpenDevice(false), S_OK);
        m.m_triggerMode = std::uint8_t(mode);
        cam().clearRequests();
        m.ApplyTriggerMode();
        QCOMPARE(reg32Writes(cam()), writes);
        // One 0x2A request goes out in each row, and where no writes are expected it is the whole
        // traffic.
        QCOMPARE(matching(cam().requests(), 0x2A).size(), std::size_t(1));
        if (writes.empty())
            QCOMPARE(cam().requests().size(), std::size_t(1));
    }

    // Without the ready answer the open waits at least 2000 ms and fails, and a start on that
    // model fails as well. The inner scope destroys the first model before the second one opens
    // the same path.
    void silentReadyFailsTheOpen()
    {
        auto fm = record(SonyCcdKind::RonaMono, true);
        Implcfg store;
        cam().setCcdReady(false);
        {
            CRonaMono m(&fm->record, &store, kPath);
            const std::int64_t t0 = Win::Clock::nowMs();
            QCOMPARE(m.OpenDevice(false), E_GEN_FAILURE);
            QVERIFY(Win::Clock::nowMs() - t0 >= 2000);
            QCOMPARE(m.StartCamera(0), E_GEN_FAILURE);
        }
        // A firmware update opens without the signature.
        CRonaMono u(&fm->record, &store, kPath);
        QCOMPARE(u.OpenDevice(true), S_OK);
    }

    // The open does not notice an unknown identity. The start waits at least 3000 ms for a known
    // one, then gives up before any sensor set-up: the identity request is its sole register
    // write.
    void silentIdentityFailsTheStart()
    {
        auto fm = record(SonyCcdKind::FoulaMono, true);
        Implcfg store;
        CFoulaMono m(&fm->record, &store, kPath);
        cam().setCcdIdentity(0x12345678);
        QCOMPARE(m.OpenDevice(false), S_OK);
        cam().clearRequests();
        const std::int64_t t0 = Win::Clock::nowMs();
        QCOMPARE(m.StartCamera(0), E_GEN_FAILURE);
        QVERIFY(Win::Clock::nowMs() - t0 >= 3000);
        QCOMPARE(reg32Writes(cam()), (RegWrites {{0xFFFB, 0x0694}}));
    }

    void temperature()
    {
        auto fm = record(SonyCcdKind::Rona, true);
        Implcfg store;
        CRona m(&fm->record, &store, kPath);
        QCOMPARE(m.OpenDevice(false), S_OK);
        cam().setCcdTemperature(-153);
        std::int16_t t = 0;
        QCOMPARE(m.GetTemperature(&t), S_OK);
        QCOMPARE(int(t), -153);
        QCOMPARE(m.GetTemperature(nullptr), E_POINTER);
        CFoula f(&fm->record, &store, kPath);
        // This model is not opened here: the refusal comes from the kind and needs no camera.
        QCOMPARE(f.GetTemperature(&t), E_NOTIMPL);
        QCOMPARE(f.GetOption84(), 0u);
    }

    void gainAndDepth()
    {
        auto fm = record(SonyCcdKind::RonaMono, false);
        Implcfg store;
        CRonaMono m(&fm->record, &store, kPath);
        QCOMPARE(m.OpenDevice(false), S_OK);
        cam().clearRequests();
        m.SetExpoGain(100);
        m.SetExpoGain(1000);
        m.SetExpoGain(4700);
        QCOMPARE(reg32Writes(cam()), (RegWrites {{0x105, 89}, {0x105, 647}, {0x105, 1023}}));
        // The depth follows into the blanking.
        m.started = true;
        m.pixelFormat = 3;
        cam().clearRequests();
        m.SetBitDepth(true);
        const RegWrites w = reg32Writes(cam());
        QCOMPARE(w[0], std::make_pair(0x5000u, 1u));
        QCOMPARE(m.m_lineLength, 3184u + 5000);
    }

    void streams_data()
    {
        QTest::addColumn<SonyCcdKind>("kind");
        QTest::addColumn<bool>("usb3");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("resolution");
        QTest::newRow("CRonaMono") << SonyCcdKind::RonaMono << true << 0 << 0;
        QTest::newRow("CRonaMono twin, high depth") << SonyCcdKind::RonaMono << false << 3 << 0;
        QTest::newRow("CRona") << SonyCcdKind::Rona << true << 3 << 0;
        QTest::newRow("CRona twin, binned") << SonyCcdKind::Rona << false << 0 << 1;
        QTest::newRow("CFoulaMono") << SonyCcdKind::FoulaMono << true << 0 << 0;
        QTest::newRow("CFoula twin, high depth") << SonyCcdKind::Foula << false << 3 << 0;
    }
    void streams()
    {
        QFETCH(SonyCcdKind, kind);
        QFETCH(bool, usb3);
        QFETCH(int, format);
        QFETCH(int, resolution);
        auto fm = record(kind, usb3);
        Implcfg store;
        CSonyCcdModel m(kind, &fm->record, &store, kPath);
        cam().setGeometryRule(Usb::sonyCcdGeometry);
        const int height = resolution ? 1092 : 2200;
        cam().setBlockSize(m.isRona() ? 2748 * 256 : CSonyCcdModel::kBlockSize);
        m.pixelFormat = std::uint8_t(format);
        QCOMPARE(m.PlUsb<CSonyCcdModel>::EnsureOpen(nullptr, nullptr), S_OK);
        QCOMPARE(m.StartCamera(std::uint8_t(resolution)), S_OK);
        std::vector<std::uint8_t> buffer(CSonyCcdModel::kFrameBufferBytes);
        FrameRecord rec;
        rec.buffer = buffer.data();
        rec.pixelFormat = std::uint8_t(format);
        // One or two bytes a pixel plus 4 trailing bytes that count as received: 2748 x 2200 + 4 =
        // 6045604 for the first row, 12091204 at two bytes, 3000820 for the binned one.
        const std::uint32_t bytes = 2748u * std::uint32_t(height) * (format ? 2 : 1) + 4;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(m.PlUsb<CSonyCcdModel>::ReadFrame(&rec, 2748, height, nullptr, nullptr), 1);
            QCOMPARE(rec.received, bytes);
        }
        // Each read overwrites the buffer, so the camera's current frame is the one to compare
        // with, trailing bytes included.
        const auto f = cam().expectedFrame(cam().frameNumber());
        QCOMPARE(f.size(), std::size_t(bytes));
        QVERIFY(std::equal(f.begin(), f.end(), buffer.begin()));
        cam().clearRequests();
        m.StopCamera();
        QCOMPARE(reg32Writes(cam()), (RegWrites {{0x1500, 0}, {0x1500, 0}}));
        // Stopped: no frame comes.
        QCOMPARE(int(cam().reg32(0x1500)), 0);
    }
};

QTEST_GUILESS_MAIN(TestSonyCcd6m)
#include "tst_sonyccd6m.moc"
