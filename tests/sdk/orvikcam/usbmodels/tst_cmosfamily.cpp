// The CMOS models whose sensor sits behind the USB controller: register
// writes of their routines, read from the simulated camera's decoded log,
// and frames of the programmed size.

#include "canna.h"
#include "eigg.h"
#include "lismore.h"
#include "raasay.h"
#include "sanda.h"
#include "orvikcamgeometry.h"
#include "modelregistry.h"
#include "pipelinefixtures.h"
#include "simrequests.h"

#include <QtTest>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

using namespace orvikcam;
using PipelineTest::FakeModel;
using Writes = std::vector<std::pair<int, int>>;

namespace {

constexpr std::uint64_t kBase = MF_CMOS | MF_RAW8;

std::vector<std::pair<int, int>> sizesOf(CmosModel m)
{
    switch (m) {
    case CmosModel::Eigg: return {{3584, 2746}, {1792, 1372}, {896, 680}};
    case CmosModel::Canna: return {{4096, 3286}, {2048, 1644}, {1024, 822}};
    case CmosModel::Raasay: return {{1600, 1200}, {800, 600}};
    case CmosModel::Lismore: return {{2048, 1536}, {1024, 768}, {680, 510}};
    default: return {{2592, 1944}, {1280, 960}, {640, 480}};
    }
}

std::uint64_t flagsOf(CmosModel m, bool usb3)
{
    switch (m) {
    case CmosModel::Eigg:
    case CmosModel::Canna: return kBase | MF_BIN_OR_SKIP | (usb3 ? MF_SUPERSPEED : MF_USB2_LINK);
    case CmosModel::Sanda: return kBase | MF_BIN_OR_SKIP | MF_SENSOR_CROP;
    case CmosModel::Lismore: return kBase | MF_SENSOR_CROP;
    default: return kBase;
    }
}

std::u16string pathOf(std::uint16_t pid)
{
    char t[16];
    std::snprintf(t, sizeof t, "0-%04x", pid);
    return std::u16string(t, t + std::strlen(t));
}

bool contains(const Writes &w, const Writes &run) { return std::search(w.begin(), w.end(), run.begin(), run.end()) != w.end(); }

int lastValue(const Writes &w, int reg)
{
    for (auto it = w.rbegin(); it != w.rend(); ++it)
        if (it->first == reg)
            return it->second;
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(Writes)

namespace QTest {
template <>
char *toString(const Writes &w)
{
    QByteArray t;
    for (const auto &p : w)
        t += QByteArray("{0x") + QByteArray::number(p.first, 16) + ", " + QByteArray::number(p.second) + "} ";
    return qstrdup(t.constData());
}
} // namespace QTest

class TestCmosFamily : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;
    std::unique_ptr<FakeModel> m_record;
    Implcfg m_store;

    void plug(std::uint16_t pid)
    {
        Usb::Sim::unplugAll();
        m_fixture.cam = std::make_shared<Usb::OrvikcamSimCamera>(pid, 7);
        Usb::Sim::plug(m_fixture.cam);
    }

    // A model on a freshly plugged camera with product id pid, opened.
    template <typename M>
    std::unique_ptr<M> make(CmosModel which, std::uint16_t pid, bool usb3 = true, bool open = true)
    {
        plug(pid);
        m_record = std::make_unique<FakeModel>(flagsOf(which, usb3), 8, sizesOf(which));
        const std::u16string path = pathOf(pid);
        auto m = std::make_unique<M>(&m_record->record, &m_store, path.c_str());
        if (open && m->OpenCmos() != S_OK)
            return nullptr;
        return m;
    }

    // A model with its processor made, started flag on, the DC light mode.
    template <typename M>
    void prime(M &m, std::uint32_t exposure)
    {
        m.PlbNew(nullptr);
        m.proc8->settings.exposureTime = exposure;
        m.proc8->settings.lightFrequency = 2;
        m.started = true;
    }

    // A model of either kind on a camera that frames by its geometry rule.
    struct Streaming {
        std::unique_ptr<CCmosModel> device;
        PlBase *pipeline = nullptr;
        std::function<HRESULT(std::uint8_t)> start;
        std::function<void(std::uint8_t, bool)> switchTo;
        std::function<void()> stop;
    };
    // registered: the registry's record of pid, else a made one.
    Streaming streaming(CmosModel which, std::uint16_t pid, bool usb3, std::uint16_t fpga, bool registered = false)
    {
        plug(pid);
        auto &cam = *m_fixture.cam;
        cam.setFpgaVersion(fpga);
        m_record = std::make_unique<FakeModel>(flagsOf(which, usb3), 8, sizesOf(which));
        const ModelRecord *record = registered ? FindModelByProductId(pid) : &m_record->record;
        const std::u16string path = pathOf(pid);
        Streaming out;
        auto build = [&](auto *typed) {
            using T = std::remove_pointer_t<decltype(typed)>;
            auto p = std::make_unique<T>(record, &m_store, path.c_str());
            T *raw = p.get();
            out.pipeline = raw;
            out.start = [raw](std::uint8_t r) { return raw->StartCamera(r); };
            out.switchTo = [raw](std::uint8_t r, bool still) { raw->SwitchStill(r, still); };
            out.stop = [raw] { raw->StopCamera(); };
            out.device = std::move(p);
        };
        switch (which) {
        case CmosModel::Eigg: build((CEigg *)nullptr); cam.setGeometryRule([](auto &r) { return Usb::eiggGeometry(r, true); }); break;
        case CmosModel::Canna: build((CCanna *)nullptr); cam.setGeometryRule(Usb::cannaGeometry); break;
        case CmosModel::Raasay: build((CRaasay *)nullptr); cam.setGeometryRule(Usb::raasayGeometry); break;
        case CmosModel::Lismore: build((CLismore *)nullptr); cam.setGeometryRule(Usb::lismoreGeometry); break;
        default: build((CSanda *)nullptr); cam.setGeometryRule(Usb::sandaGeometry); break;
        }
        return out;
    }

    Writes writes(std::uint8_t code = 0x0B) const
    {
        Writes out;
        for (const auto &r : matching(m_fixture.cam->requests(), code))
            out.emplace_back(r.index, r.value);
        return out;
    }

    void clear() { m_fixture.cam->clearRequests(); }

private slots:
    void initTestCase() { SimCameraPlug::initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup()
    {
        m_record.reset();
        m_fixture.cleanup();
    }

    void linearTables_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<QVector<int>>("head");
        QTest::newRow("Eigg") << int(CmosModel::Eigg) << QVector<int>{0, 0, 0, 0, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11};
        QTest::newRow("Canna") << int(CmosModel::Canna) << QVector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 3};
        QTest::newRow("Raasay") << int(CmosModel::Raasay) << QVector<int>{0, 0, 1, 1, 2, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14};
        QTest::newRow("Lismore") << int(CmosModel::Lismore) << QVector<int>{0, 0, 1, 1, 2, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14};
        QTest::newRow("Sanda") << int(CmosModel::Sanda) << QVector<int>{0, 0, 1, 1, 2, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    }
    void linearTables()
    {
        QFETCH(int, model);
        QFETCH(QVector<int>, head);
        const auto *t = CmosLinearTable(CmosModel(model));
        QVERIFY(t);
        for (int i = 0; i < head.size(); ++i)
            QCOMPARE(int((*t)[size_t(i)]), head[i]);
        QCOMPARE(int(t->back()), 255);
        for (int i = 0; i < 256; ++i) {
            const int v = (*t)[size_t(i)];
            QVERIFY2(v >= i - 15 && v <= i + 5, qPrintable(QString::number(i)));
            if (i)
                QVERIFY(v >= (*t)[size_t(i - 1)]);
        }
        QVERIFY(!CmosLinearTable(CmosModel::EiggV4));
    }

    void linearTableInstalled()
    {
        auto m = make<CSanda>(CmosModel::Sanda, 0x6512, true, false);
        QCOMPARE(m->linearTable8.size(), size_t(256));
        QCOMPARE(int(m->linearTable8[6]), 4);
        QVERIFY(m->linearTable16.empty());
        QCOMPARE(m->triggerModeTime, 2000000u);
        QCOMPARE(m->exposureMin, 294u);
        QCOMPARE(m->videoModeTime, 70000u);
    }

    void regionArithmetic_data()
    {
        QTest::addColumn<QVector<int>>("in");
        QTest::addColumn<QVector<int>>("out");
        QTest::newRow("all zero") << QVector<int>{0, 0, 0, 0} << QVector<int>{0, 0, 1024, 768};
        QTest::newRow("inside") << QVector<int>{8, 4, 100, 50} << QVector<int>{8, 4, 100, 50};
        QTest::newRow("right before left") << QVector<int>{100, 4, 8, 50} << QVector<int>{0, 0, 1024, 768};
        QTest::newRow("bottom at top") << QVector<int>{8, 50, 100, 50} << QVector<int>{0, 0, 1024, 768};
        QTest::newRow("beyond") << QVector<int>{1000, 700, 5000, 5000} << QVector<int>{1000, 700, 1024, 768};
        QTest::newRow("negative") << QVector<int>{-20, -4, 100, 50} << QVector<int>{0, 0, 100, 50};
    }
    void regionArithmetic()
    {
        QFETCH(QVector<int>, in);
        QFETCH(QVector<int>, out);
        const RoiRect r = CmosRegion(RoiRect{in[0], in[1], in[2], in[3]}, 1024, 768);
        QCOMPARE((QVector<int>{r.left, r.top, r.right, r.bottom}), out);
    }

    void exposureRegister()
    {
        QCOMPARE(Cmos8ExposureLines(2000000, 48, 1305), 73563u);
        QCOMPARE(int(Cmos8ExposureRegister(73563)), 65535); // not 8027
        QCOMPARE(int(Cmos8ExposureRegister(8027)), 8027);
        QCOMPARE(Cmos8ExposureLines(100, 48, 0), 0u);
    }

    // ---- Eigg

    void eiggGain()
    {
        auto m = make<CEigg>(CmosModel::Eigg, 0x3010);
        QVERIFY(m);
        clear();
        QCOMPARE(m->SetExpoGain(100), S_OK);
        QCOMPARE(writes(), (Writes{{0x0104, 0x0100}, {0x3056, 0x1069}, {0x3058, 0x1078}, {0x305A, 0x10D2},
                                   {0x305C, 0x1069}, {0x0104, 0}}));
        QCOMPARE(int(EiggGainCode(300)), 0x1180 + 315 / 4);
    }

    void eiggLongExposure()
    {
        auto m = make<CEigg>(CmosModel::Eigg, 0x3010);
        QVERIFY(m);
        m->resolution = 2;
        m->skip = 1;
        m->SetLineLength();
        QCOMPARE(m->m_lineLength, 1200u);
        clear();
        QCOMPARE(m->WriteExposure(2000000, 3), S_OK);
        QCOMPARE(writes(), (Writes{{0x300C, 4800}, {0x3012, 33333}}));
        clear();
        QCOMPARE(m->WriteExposure(10000, 3), S_OK);
        QCOMPARE(writes(), (Writes{{0x3012, (800000 - 1010) / 4800}}));
        QCOMPARE(m->m_lineLength, 4800u);
        clear();
        QCOMPARE(m->WriteExposure(1, 0), S_OK); // below the overhead: no wrapped count
        QCOMPARE(writes(), (Writes{{0x3012, 0}}));
    }

    void eiggStillAtTheSlowestClock()
    {
        auto m = make<CEigg>(CmosModel::Eigg, 0x3010);
        QVERIFY(m);
        prime(*m, 10000);
        m->resolution = 1;
        m->frameRateLevel = 3;
        clear();
        m->SwitchStill(0, true);
        Writes w = writes();
        QVERIFY(contains(w, {{0x0100, 0}, {0x0306, 40}, {0x0100, 0x0100}, {0x3012, (10000 * 50 - 1010) / 3720}}));
        QCOMPARE(w.back(), std::make_pair(0x301A, 0x10DE));
        clear();
        m->SwitchStill(1, false);
        w = writes();
        QVERIFY(contains(w, {{0x0100, 0}, {0x0306, 64}, {0x0100, 0x0100}, {0x3012, (10000 * 80 - 1010) / 2040}}));
    }

    void eiggSkip_data()
    {
        QTest::addColumn<bool>("usb3");
        QTest::addColumn<int>("skipping");
        QTest::addColumn<int>("binning");
        QTest::newRow("USB3") << true << 2040 << 3400;
        QTest::newRow("USB2") << false << 4200 << 4200;
    }
    void eiggSkip()
    {
        QFETCH(bool, usb3);
        QFETCH(int, skipping);
        QFETCH(int, binning);
        auto m = make<CEigg>(CmosModel::Eigg, usb3 ? 0x3010 : 0x4010, usb3);
        QVERIFY(m);
        prime(*m, 10000);
        m->resolution = 1;
        for (int s : {0, 1}) {
            m->skip = std::uint32_t(s);
            clear();
            m->SetSkip(s);
            const Writes w = writes();
            QCOMPARE(lastValue(w, 0x300C), s ? skipping : binning);
            QCOMPARE(lastValue(w, 0x3040), 0x0041 * 3 + 0x0200 + (s ? 0 : 0x0400));
            QCOMPARE(w.front(), std::make_pair(0x0100, 0));
            QCOMPARE(lastValue(w, 0x3012), (10000 * 50 - 1010) / (s ? skipping : binning));
        }
    }

    void eiggSpeedReportsAFailedWrite()
    {
        auto m = make<CEigg>(CmosModel::Eigg, 0x3010);
        QVERIFY(m);
        clear();
        m_fixture.cam->failRequests(1, 121); // the stream-off write: not looked at
        QCOMPARE(m->SetFrameRate(2, 0), S_OK);
        QCOMPARE(m_fixture.cam->requests().size(), size_t(3));
        clear();
        m_fixture.cam->failRequests(3, 121); // the multiplier and stream-on fail: reported
        QVERIFY(m->SetFrameRate(1, 0) < 0);
        QCOMPARE(m_fixture.cam->requests().size(), size_t(3)); // every write still made
        clear();
        QCOMPARE(m->SetFrameRate(1, 0), S_OK);
        QCOMPARE(writes(), (Writes{{0x0100, 0}, {0x0306, 48}, {0x0100, 0x0100}}));
    }

    void eiggStart()
    {
        auto m = make<CEigg>(CmosModel::Eigg, 0x3010);
        QVERIFY(m);
        m->frameRateLevel = 3;
        clear();
        QCOMPARE(m->StartCamera(0), S_OK);
        const Writes w = writes();
        QCOMPARE(w[0], std::make_pair(0x0103, 0x0100));
        QCOMPARE(w[1], std::make_pair(0x0100, 0));
        QCOMPARE(w[25], std::make_pair(0x301E, 0x00A8));
        QVERIFY(contains(w, {{0x300C, 3720}, {0x301A, 0x50DC}, {0x0100, 0}, {0x0306, 64}}));
        QVERIFY(m->m_revision3); // simulated revision 0x0110
    }

    // ---- Canna

    void cannaLineLengths_data()
    {
        QTest::addColumn<bool>("usb3");
        QTest::addColumn<uint>("level");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<bool>("skipping");
        QTest::addColumn<bool>("variant");
        QTest::addColumn<uint>("length");
        QTest::newRow("variant, level 2, skip") << true << 2u << 2 << true << true << 1800u;
        QTest::newRow("plain, level 2, skip") << true << 2u << 2 << true << false << 1950u;
        QTest::newRow("variant, level 2, bin") << true << 2u << 2 << false << true << 2700u;
        QTest::newRow("plain, level 2, bin") << true << 2u << 2 << false << false << 2400u;
        QTest::newRow("variant, level 3, skip") << true << 3u << 2 << true << true << 1500u;
        QTest::newRow("USB2 level 0 index 0") << false << 0u << 0 << true << false << 15000u;
        QTest::newRow("USB2 level 3 index 2 bin") << false << 3u << 2 << false << false << 6000u;
        QTest::newRow("other level") << true << 7u << 1 << true << false << 4500u;
    }
    void cannaLineLengths()
    {
        QFETCH(bool, usb3);
        QFETCH(uint, level);
        QFETCH(int, resolution);
        QFETCH(bool, skipping);
        QFETCH(bool, variant);
        QFETCH(uint, length);
        QCOMPARE(CannaLineLength(usb3, level, std::uint8_t(resolution), skipping, variant), length);
    }

    void cannaFpgaVariant_data()
    {
        QTest::addColumn<int>("fpga");
        QTest::addColumn<bool>("inRange");
        QTest::newRow("0x04FF") << 0x04FF << false;
        QTest::newRow("0x0500") << 0x0500 << true;
        QTest::newRow("0x0FFF") << 0x0FFF << true;
        QTest::newRow("0x1000") << 0x1000 << false;
    }
    void cannaFpgaVariant()
    {
        QFETCH(int, fpga);
        QFETCH(bool, inRange);
        plug(0x3B14);
        m_fixture.cam->setFpgaVersion(std::uint16_t(fpga));
        m_record = std::make_unique<FakeModel>(flagsOf(CmosModel::Canna, true), 8, sizesOf(CmosModel::Canna));
        CCanna m(&m_record->record, &m_store, u"0-3b14");
        QCOMPARE(m.OpenCmos(), S_OK);
        QCOMPARE(int(m.m_fpgaVersion), fpga);
        QCOMPARE(matching(m_fixture.cam->requests(), 0x0C).size(), size_t(2));
        QCOMPARE(int(m.GetModelByte()), 1);
        std::uint16_t v = 0;
        QCOMPARE(m.GetFpgaVersion(&v), inRange ? S_OK : E_NOTIMPL);
        QCOMPARE(m.FrameExtra(), inRange ? 52u : 0u);
        m.resolution = 1;
        clear();
        m.SetReadoutMode();
        const Writes f = writes(0x0D);
        const Writes expected = inRange ? Writes{{0x2000, 1}, {0xA200, 512}, {0xA400, 1644}, {0xA600, 1}, {0xA800, 0},
                                                 {0x0000, (2048 + 4) / 4 - 3}}
                                        : Writes{{0x0000, (2048 + 4) / 4 - 3}};
        QCOMPARE(f, expected);
        const Writes w = writes();
        QCOMPARE(lastValue(w, 0x034C), 2052);
        QCOMPARE(lastValue(w, 0x0344), 286);
        QCOMPARE(lastValue(w, 0x0348), 4093 + 286 + 4);
    }

    void cannaPlain()
    {
        auto m = make<CCanna>(CmosModel::Canna, 0x3014);
        QVERIFY(m);
        QCOMPARE(int(m->GetModelByte()), 0);
        QVERIFY(matching(m_fixture.cam->requests(), 0x0C).empty());
        std::uint16_t v = 0;
        QCOMPARE(m->GetFpgaVersion(&v), E_NOTIMPL);
        m->resolution = 0;
        clear();
        m->SetReadoutMode();
        QVERIFY(writes(0x0D).empty());
        QCOMPARE(lastValue(writes(), 0x034C), 4096);
        QCOMPARE(lastValue(writes(), 0x0344), 288);
    }

    void cannaSilentIdentity()
    {
        auto m = make<CCanna>(CmosModel::Canna, 0x3014);
        QVERIFY(m);
        m_fixture.cam->setSensorIdentity(-1);
        clear();
        const std::uint32_t t0 = Win::GetTickCount();
        QCOMPARE(m->StartCamera(0), E_GEN_FAILURE);
        QVERIFY(Win::GetTickCount() - t0 >= 3000);
        QVERIFY(writes().empty());
        // An identity that reads, but not 0x2E, waits as long.
        m_fixture.cam->setSensorIdentity(0x2D00);
        QCOMPARE(m->StartSensor(), E_GEN_FAILURE);
        m_fixture.cam->setSensorIdentity(0x2E00);
        QCOMPARE(m->StartSensor(), S_OK);
        const auto reads = matching(m_fixture.cam->requests(), 0x0A);
        QVERIFY(!reads.empty());
        QCOMPARE(int(reads.back().wireIndex), 0); // plain, not scrambled
        QCOMPARE(int(reads.back().wireValue), 0);
    }

    void cannaExposureWritesTheLineLengthBack()
    {
        auto m = make<CCanna>(CmosModel::Canna, 0x3014);
        QVERIFY(m);
        m->resolution = 2;
        m->skip = 1;
        QCOMPARE(m->SetFrameRate(3, 0), S_OK);
        QCOMPARE(m->m_lineLength, 1800u);
        clear();
        QCOMPARE(m->SetExpoTime(2000000, 0), S_OK);
        const int lines = int((2000000 * 95.83 - 1340.0) / 1800);
        QVERIFY(lines > 65535 && lines / 2 <= 65535);
        QCOMPARE(writes(), (Writes{{0x300C, 3600}, {0x3012, lines / 2}}));
        clear();
        QCOMPARE(m->SetExpoTime(10000, 0), S_OK);
        QCOMPARE(writes(), (Writes{{0x300C, 1800}, {0x3012, int((10000 * 95.83 - 1340.0) / 1800)}}));
        QCOMPARE(m->m_lineLength, 1800u);
    }

    void cannaStillAndBack_data()
    {
        QTest::addColumn<bool>("usb3");
        QTest::addColumn<int>("still");
        QTest::addColumn<int>("back");
        QTest::newRow("USB3") << true << 5700 << 4500;
        QTest::newRow("USB2") << false << 15000 << 11400;
    }
    void cannaStillAndBack()
    {
        QFETCH(bool, usb3);
        QFETCH(int, still);
        QFETCH(int, back);
        auto m = make<CCanna>(CmosModel::Canna, usb3 ? 0x3014 : 0x4014, usb3);
        QVERIFY(m);
        prime(*m, 10000);
        m->frameRateLevel = 3;
        m->resolution = 0;
        clear();
        m->SwitchStill(0, true);
        Writes w = writes();
        QCOMPARE(w.front(), std::make_pair(0x300C, still));
        QCOMPARE(w[1], std::make_pair(0x3012, int((10000 * 95.83 - 1340.0) / still)));
        QCOMPARE(w.back(), std::make_pair(0x301A, 0x10DE));
        QCOMPARE(m->frameRateLevel, std::uint16_t(3));
        clear();
        m->SwitchStill(0, false);
        w = writes();
        QCOMPARE(w.front(), std::make_pair(0x300C, back));
        QCOMPARE(w[1], std::make_pair(0x3012, int((10000 * 95.83 - 1340.0) / back)));
    }

    void cannaSkipOnTheVariant()
    {
        plug(0x3B14);
        m_fixture.cam->setFpgaVersion(0x0600);
        m_record = std::make_unique<FakeModel>(flagsOf(CmosModel::Canna, true), 8, sizesOf(CmosModel::Canna));
        CCanna m(&m_record->record, &m_store, u"0-3b14");
        QCOMPARE(m.OpenCmos(), S_OK);
        prime(m, 10000);
        m.resolution = 2;
        m.frameRateLevel = 2;
        m.skip = 1;
        clear();
        m.SetSkip(true);
        // The mode register: the index with the readout, 0 while the speed is set, the index again.
        const Writes fpga = writes(0x0D);
        QCOMPARE(fpga.front(), std::make_pair(0x2000, 2));
        QCOMPARE(fpga[fpga.size() - 2], std::make_pair(0x2000, 0));
        QCOMPARE(fpga.back(), std::make_pair(0x2000, 2));
        const Writes w = writes();
        QCOMPARE(w.front(), std::make_pair(0x0100, 0));
        QVERIFY(contains(w, {{0x300C, 1800}}));
        QCOMPARE(lastValue(w, 0x3040), 0x0041 * 7 + 0x0200);
        QCOMPARE(lastValue(w, 0x0100), 0x0100);
        QCOMPARE(lastValue(w, 0x3012), int((10000 * 99.0 - 1340.0) / 1800));
    }

    // ---- Raasay

    void raasayRoiMode()
    {
        auto m = make<CRaasay>(CmosModel::Raasay, 0x6201);
        QVERIFY(m);
        prime(*m, 10000);
        clear();
        QCOMPARE(m->PutRoiMode(1, 900, -5), S_OK);
        QVERIFY(m_fixture.cam->requests().empty());
        std::int32_t mode = 0, x = -1, y = -1;
        QCOMPARE(m->GetRoiMode(&mode, &x, &y), S_OK);
        QCOMPARE(mode, 1);
        QCOMPARE(x, 800);
        QCOMPARE(y, 0);
        QCOMPARE(m->GetRoiMode(nullptr, nullptr, nullptr), S_OK);
        QCOMPARE(m->PutRoiMode(1, 40, 30), S_OK);
        m->resolution = 1;
        m->frameRateLevel = 0;
        clear();
        QCOMPARE(m->SetExpoTime(10000, 0), S_OK);
        QCOMPARE(writes(), (Writes{{0x09, int((10000 * 48 + 3036) / 6072)}}));
        clear();
        m->SwitchStill(1, false);
        const Writes w = writes();
        QVERIFY(contains(w, {{0x22, 0}, {0x23, 0}, {0x01, 188 + 30}, {0x02, 256 + 40}, {0x03, 599}, {0x04, 799}}));
        QCOMPARE(w.back(), std::make_pair(0x0B, 1));
        // Resolution 0: neither window nor row time changes.
        m->resolution = 0;
        clear();
        QCOMPARE(m->SetExpoTime(10000, 0), S_OK);
        QCOMPARE(writes(), (Writes{{0x09, int((10000 * 48 + 5736) / 11472)}}));
    }

    void raasayStillFromLevel5()
    {
        auto m = make<CRaasay>(CmosModel::Raasay, 0x6201);
        QVERIFY(m);
        prime(*m, 10000);
        m->resolution = 1;
        m->frameRateLevel = 5;
        clear();
        m->SwitchStill(0, true);
        const Writes w = writes();
        QVERIFY(contains(w, {{0x05, 899}, {0x06, 100}, {0x0A, 0x8002}, {0x09, int((10000 * 48 + 5736) / 11472)}}));
        QVERIFY(contains(w, {{0x22, 0}, {0x23, 0}, {0x0B, 1}}));
    }

    void raasaySpeedReportsAFailedWrite()
    {
        auto m = make<CRaasay>(CmosModel::Raasay, 0x6201);
        QVERIFY(m);
        m->resolution = 0;
        clear();
        m_fixture.cam->failRequests(1, 121);
        QVERIFY(m->SetFrameRate(3, 0) < 0);
        QCOMPARE(m_fixture.cam->requests().size(), size_t(3)); // every write still made
        clear();
        QCOMPARE(m->SetFrameRate(3, 0), S_OK);
        QCOMPARE(writes(), (Writes{{0x05, 1499}, {0x06, 100}, {0x0A, 0x8000}}));
        clear();
        QCOMPARE(m->SetFrameRate(6, 0), S_OK);
        QVERIFY(writes().empty());
        QCOMPARE(int(RaasayGainCode(300)), 256 + 45);
        QCOMPARE(int(RaasayGainCode(0)), 256 + 15);
    }

    // ---- Lismore

    void lismoreSpeedMarksTheRegion()
    {
        auto m = make<CLismore>(CmosModel::Lismore, 0x6310);
        QVERIFY(m);
        prime(*m, 10000);
        m->resolution = 1;
        m->frameRateLevel = 0;
        m->m_roiPending = 0;
        clear();
        QCOMPARE(static_cast<PlBase &>(*m).SetFrameRate(3, false, 0), S_OK);
        QVERIFY(m_fixture.cam->requests().empty());
        QCOMPARE(int(m->m_roiPending), 1);
        QCOMPARE(static_cast<PlBase &>(*m).SetFrameRate(3, false, 0), S_FALSE);
        m->m_roiPending = 0;
        QCOMPARE(static_cast<PlBase &>(*m).SetFrameRate(3, true, 0), S_OK);
        QCOMPARE(int(m->m_roiPending), 1);
        QVERIFY(m_fixture.cam->requests().empty());
        // The next region write programs window, clock, blanking, then the exposure.
        m->ReapplyRoi(0, 0);
        const Writes w = writes();
        QCOMPARE(w, (Writes{{0x01, 20}, {0x02, 32}, {0x03, 1535}, {0x04, 2047}, {0x22, 0x11}, {0x23, 0x11},
                            {0x0A, 0x8000}, {0x05, 549}, {0x06, 250},
                            {0x09, int((10000 * 48 + 2268 / 2) / 2268)}})); // 1024 + 549 + 695 clocks a row
        QCOMPARE(int(m->m_roiPending), 0);
    }

    void lismoreLevels_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<int>("level");
        QTest::addColumn<Writes>("expected"); // 0x0A, 0x05, 0x06
        const int clock[6] = {0x8002, 0x8001, 0x8001, 0x8000, 0x8000, 0x8000};
        const int full[6][2] = {{899, 100}, {1299, 150}, {899, 100}, {1299, 200}, {1099, 150}, {899, 100}};
        const int reduced[6][2] = {{349, 150}, {449, 200}, {349, 150}, {549, 250}, {449, 200}, {349, 150}};
        for (int r = 0; r < 3; ++r)
            for (int l = 0; l < 6; ++l) {
                const int *b = r ? reduced[l] : full[l];
                QTest::addRow("index %d level %d", r, l) << r << l << Writes{{0x0A, clock[l]}, {0x05, b[0]}, {0x06, b[1]}};
            }
    }
    void lismoreLevels()
    {
        QFETCH(int, resolution);
        QFETCH(int, level);
        QFETCH(Writes, expected);
        auto m = make<CLismore>(CmosModel::Lismore, 0x6310);
        QVERIFY(m);
        prime(*m, 10000);
        m->resolution = std::uint8_t(resolution);
        m->frameRateLevel = std::uint16_t(level);
        clear();
        m->WriteRoi(RoiRect{0, 0, 0, 0});
        const Writes w = writes();
        QCOMPARE(Writes(w.begin() + 6, w.begin() + 9), expected);
        QCOMPARE(m->m_hBlank, std::uint16_t(expected[1].second));
        const int width = resolution == 0 ? 2048 : resolution == 1 ? 1024 : 680;
        QCOMPARE(int(m->m_windowWidth), width);
    }

    void raasayLevels_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<int>("level");
        QTest::addColumn<Writes>("expected");
        const int clock[6] = {0x8002, 0x8001, 0x8001, 0x8000, 0x8000, 0x8000};
        const int h0[6] = {899, 1199, 899, 1499, 1199, 899}, h1[6] = {349, 699, 349, 999, 699, 349};
        for (int l = 0; l < 6; ++l) {
            QTest::addRow("index 0 level %d", l) << 0 << l << Writes{{0x05, h0[l]}, {0x06, 100}, {0x0A, clock[l]}};
            QTest::addRow("index 1 level %d", l) << 1 << l << Writes{{0x05, h1[l]}, {0x06, 150}, {0x0A, clock[l]}};
        }
    }
    void raasayLevels()
    {
        QFETCH(int, resolution);
        QFETCH(int, level);
        QFETCH(Writes, expected);
        auto m = make<CRaasay>(CmosModel::Raasay, 0x6201);
        QVERIFY(m);
        m->resolution = std::uint8_t(resolution);
        clear();
        QCOMPARE(m->SetFrameRate(std::uint32_t(level), 0), S_OK);
        QCOMPARE(writes(), expected);
        const std::uint32_t rows[2][6] = {{11472, 6336, 5736, 3468, 3168, 2868}, {7376, 4388, 3688, 2494, 2194, 1844}};
        QCOMPARE(RaasayRowTime(std::uint8_t(resolution), false, std::uint32_t(level)), rows[resolution][level]);
    }

    void sandaClocks_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<uint>("mhz");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("n");
        QTest::newRow("0/0") << 0 << 0 << 12u << 24 << 24;
        QTest::newRow("1/2") << 1 << 2 << 15u << 30 << 24;
        QTest::newRow("2/1") << 2 << 1 << 20u << 20 << 12;
        QTest::newRow("3/2") << 3 << 2 << 24u << 24 << 12;
        QTest::newRow("4/0") << 4 << 0 << 21u << 21 << 12;
        QTest::newRow("5/1") << 5 << 1 << 28u << 28 << 12;
        QTest::newRow("6/0") << 6 << 0 << 30u << 20 << 8;
        QTest::newRow("6/2") << 6 << 2 << 45u << 30 << 8;
        QTest::newRow("above 6") << 7 << 1 << 48u << 16 << 4;
    }
    void sandaClocks()
    {
        QFETCH(int, level);
        QFETCH(int, resolution);
        QFETCH(uint, mhz);
        QFETCH(int, m);
        QFETCH(int, n);
        const SandaClock c = SandaClockOf(std::uint32_t(level), std::uint8_t(resolution));
        QCOMPARE(c.mhz, mhz);
        QCOMPARE(int(c.m), m);
        QCOMPARE(int(c.n), n);
        QCOMPARE(12 * m / n, int(mhz));
    }

    void lismoreAlign_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<QVector<int>>("in");
        QTest::addColumn<QVector<int>>("out");
        QTest::newRow("index 2") << 2 << QVector<int>{7, 3, 100, 9} << QVector<int>{6, 2, 102, 10};
        QTest::newRow("index 2, multiples") << 2 << QVector<int>{6, 2, 102, 10} << QVector<int>{6, 2, 102, 10};
        QTest::newRow("index 1") << 1 << QVector<int>{7, 3, 99, 9} << QVector<int>{6, 2, 100, 10};
        QTest::newRow("index 0") << 0 << QVector<int>{7, 3, 99, 9} << QVector<int>{7, 2, 99, 10};
    }
    void lismoreAlign()
    {
        QFETCH(int, resolution);
        QFETCH(QVector<int>, in);
        QFETCH(QVector<int>, out);
        auto m = make<CLismore>(CmosModel::Lismore, 0x6310, true, false);
        m->resolution = std::uint8_t(resolution);
        const RoiRect r = m->AlignRoi(RoiRect{in[0], in[1], in[2], in[3]});
        QCOMPARE((QVector<int>{r.left, r.top, r.right, r.bottom}), out);
    }

    void lismoreLongExposureOnANarrowRegion()
    {
        auto m = make<CLismore>(CmosModel::Lismore, 0x6310);
        QVERIFY(m);
        prime(*m, 2000000);
        m->resolution = 1;
        m->frameRateLevel = 3;
        clear();
        m->WriteRoi(RoiRect{10, 10, 12, 20});
        const Writes w = writes();
        QCOMPARE(lastValue(w, 0x04), 2 * 2 - 1);
        QCOMPARE(lastValue(w, 0x03), 2 * 10 - 1);
        QCOMPARE(lastValue(w, 0x09), 65535);
        // A reversed region is the full window, not a wrapped one.
        clear();
        m->WriteRoi(RoiRect{100, 10, 12, 20});
        QCOMPARE(lastValue(writes(), 0x04), 2047);
        QCOMPARE(lastValue(writes(), 0x03), 1535);
    }

    void lismoreNarrowRegionUsesTheMinimumRowTime()
    {
        auto m = make<CLismore>(CmosModel::Lismore, 0x6310);
        QVERIFY(m);
        prime(*m, 10000);
        m->resolution = 2;
        m->frameRateLevel = 5;
        clear();
        m->WriteRoi(RoiRect{0, 0, 12, 12});
        QCOMPARE(lastValue(writes(), 0x09), (10000 * 48 + 1947 / 2) / 1947);
        QCOMPARE(lastValue(writes(), 0x01), 22);
        QCOMPARE(lastValue(writes(), 0x04), 3 * 12 - 1);
    }

    void lismoreStill()
    {
        auto m = make<CLismore>(CmosModel::Lismore, 0x6310);
        QVERIFY(m);
        prime(*m, 10000);
        m->resolution = 1;
        m->frameRateLevel = 5;
        m->m_roiPending = 0;
        clear();
        m->SwitchStill(0, true);
        const Writes w = writes();
        QCOMPARE(w, (Writes{{0x01, 20}, {0x02, 32}, {0x03, 1535}, {0x04, 2047}, {0x22, 0}, {0x23, 0}, {0x0A, 0x8002},
                            {0x05, 899}, {0x06, 100}, {0x09, int((10000 * 48 + 4 * 3316 / 2) / (4 * 3316))},
                            {0x0B, 1}}));
        m->SwitchStill(1, false);
        QCOMPARE(int(m->m_roiPending), 1);
    }

    // ---- Sanda

    void sandaExposureAndSkip()
    {
        auto m = make<CSanda>(CmosModel::Sanda, 0x6512);
        QVERIFY(m);
        prime(*m, 10000);
        m->resolution = 1;
        m->skip = 0;
        m->frameRateLevel = 6;
        m->SetReadoutMode();
        clear();
        QCOMPARE(m->SetExpoTime(10000, 0), S_OK);
        QCOMPARE(writes(), (Writes{{0x08, 0}, {0x09, 84}}));
        m->skip = 1;
        clear();
        m->SetSkip(true);
        const Writes w = writes();
        QCOMPARE(w, (Writes{{0x22, 0x01}, {0x23, 0x01}, {0x05, 640}, {0x08, 0}, {0x09, 164}}));
    }

    void sandaClockAndGain()
    {
        auto m = make<CSanda>(CmosModel::Sanda, 0x6512);
        QVERIFY(m);
        m->resolution = 1;
        clear();
        QCOMPARE(m->SetFrameRate(6, 0), S_OK);
        QCOMPARE(writes(), (Writes{{0x10, 0x51}, {0x11, 28 * 256 + 1}, {0x12, 7}, {0x10, 0x53}}));
        clear();
        QCOMPARE(m->SetFrameRate(9, 0), S_OK);
        QCOMPARE(lastValue(writes(), 0x11), 16 * 256 + 1);
        QCOMPARE(lastValue(writes(), 0x12), 3);
        clear();
        QCOMPARE(m->SetExpoGain(100), S_OK);
        QCOMPARE(writes(), (Writes{{0x2B, 256 + 12}, {0x2C, 256 + 16}, {0x2D, 256 + 17}, {0x2E, 256 + 12}}));
        QCOMPARE(int(SandaGainCode(50)), 256 + 12);
    }

    void sandaAlignAndRegion()
    {
        auto m = make<CSanda>(CmosModel::Sanda, 0x6512);
        QVERIFY(m);
        prime(*m, 10000);
        m->resolution = 2;
        RoiRect r = m->AlignRoi(RoiRect{13, 0, 13, 8});
        QCOMPARE(r.left, 8);
        QCOMPARE(r.right, 16);
        m->resolution = 1;
        m->skip = 0;
        m->SetReadoutMode();
        clear();
        m->WriteRoi(RoiRect{8, 4, 108, 54});
        const Writes w = writes();
        QVERIFY(contains(w, {{0x01, 2 * 4 + 66}, {0x02, 2 * 8 + 32}, {0x03, 2 * 50 - 1}, {0x04, 2 * 100 - 1},
                             {0x22, 0x11}, {0x23, 0x11}, {0x05, 1860}}));
        QCOMPARE(m->m_hBlank, 1860u);
        QCOMPARE(m->m_windowWidth, 100u);
    }

    void sandaColour_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<bool>("wbGain");
        QTest::newRow("0x6510, WBGAIN on") << 0x6510 << true;
        QTest::newRow("0x6510, WBGAIN off") << 0x6510 << false;
        QTest::newRow("0x6512") << 0x6512 << true;
    }
    void sandaColour()
    {
        QFETCH(int, pid);
        QFETCH(bool, wbGain);
        plug(std::uint16_t(pid));
        m_record = std::make_unique<FakeModel>(flagsOf(CmosModel::Sanda, true), 8, sizesOf(CmosModel::Sanda));
        for (auto &g : m_record->record.wbGain)
            g = 300;
        const std::u16string path = pathOf(std::uint16_t(pid));
        CSanda m(&m_record->record, &m_store, path.c_str());
        QCOMPARE(m.OpenCmos(), S_OK);
        m.useInitWbGain = wbGain;
        QCOMPARE(m.StartCamera(1), S_OK);
        QVERIFY(m.proc8);
        if (pid == 0x6510) {
            QCOMPARE(m.colorMatrix[1], kSandaMatrix[1]);
            QVERIFY(m.proc8->matrixActive);
            QVERIFY(!m.useInitWbGain);
            if (wbGain)
                QCOMPARE(m.proc8->baseWbGain[0], 256);
        } else {
            QCOMPARE(m.colorMatrix[1], 0.0);
            QVERIFY(m.useInitWbGain);
            QCOMPARE(m.proc8->baseWbGain[0], 300);
        }
    }

    // ---- open and frames

    void openTable_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("pid");
        QTest::addColumn<bool>("reset");
        QTest::newRow("Eigg") << int(CmosModel::Eigg) << 0x3010 << true;
        QTest::newRow("Canna") << int(CmosModel::Canna) << 0x4014 << true;
        QTest::newRow("Raasay") << int(CmosModel::Raasay) << 0x6201 << false;
        QTest::newRow("Lismore") << int(CmosModel::Lismore) << 0x6310 << false;
        QTest::newRow("Sanda") << int(CmosModel::Sanda) << 0x6510 << false;
    }
    void openTable()
    {
        QFETCH(int, model);
        QFETCH(int, pid);
        QFETCH(bool, reset);
        const CmosModel which = CmosModel(model);
        std::unique_ptr<CCmosModel> m;
        switch (which) {
        case CmosModel::Eigg: m = make<CEigg>(which, std::uint16_t(pid), true, false); break;
        case CmosModel::Canna: m = make<CCanna>(which, std::uint16_t(pid), false, false); break;
        case CmosModel::Raasay: m = make<CRaasay>(which, std::uint16_t(pid), true, false); break;
        case CmosModel::Lismore: m = make<CLismore>(which, std::uint16_t(pid), true, false); break;
        default: m = make<CSanda>(which, std::uint16_t(pid), true, false); break;
        }
        QCOMPARE(m->m_hrOpen, E_UNEXPECTED);
        QCOMPARE(m->OpenCmos(), S_OK);
        QCOMPARE(m->m_open.resetPort, reset);
        QCOMPARE(m->m_blockSize, CmosValues(which).bulkSize);
        QCOMPARE(std::uint32_t(m->m_endpoint), std::uint32_t(CmosValues(which).endpoint));
        clear();
        QCOMPARE(m->OpenCmos(), S_OK); // already open: nothing again
        QVERIFY(m_fixture.cam->requests().empty());
    }

    void frames_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("pid");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<bool>("skipping");
        QTest::addColumn<bool>("region");
        QTest::addColumn<bool>("still");
        QTest::addColumn<uint>("bytes");
        QTest::addColumn<int>("reads");
        QTest::newRow("Eigg 896, still") << int(CmosModel::Eigg) << 0x3010 << 2 << true << false << true << 896u * 680 + 1 << 2;
        QTest::newRow("Eigg 1792, video") << int(CmosModel::Eigg) << 0x3010 << 1 << false << false << false << 1792u * 1372 + 1 << 1;
        QTest::newRow("Eigg region ignored") << int(CmosModel::Eigg) << 0x3010 << 2 << true << true << false << 896u * 680 + 1 << 1;
        QTest::newRow("Canna plain, still") << int(CmosModel::Canna) << 0x3014 << 2 << true << false << true << 1024u * 822 << 2;
        QTest::newRow("Canna variant") << int(CmosModel::Canna) << 0x3B14 << 2 << false << false << false << 1024u * 822 + 52 << 1;
        QTest::newRow("Raasay, still") << int(CmosModel::Raasay) << 0x6201 << 1 << false << true << true << 800u * 600 << 1;
        QTest::newRow("Lismore full") << int(CmosModel::Lismore) << 0x6310 << 2 << false << false << false << 680u * 510 << 1;
        QTest::newRow("Lismore region") << int(CmosModel::Lismore) << 0x6310 << 1 << false << true << false << 96u * 40 << 1;
        QTest::newRow("Sanda skipping, still") << int(CmosModel::Sanda) << 0x6512 << 1 << true << false << true << 1280u * 960 << 1;
        QTest::newRow("Sanda region") << int(CmosModel::Sanda) << 0x6512 << 2 << false << true << false << 96u * 40 << 1;
    }
    void frames()
    {
        QFETCH(int, model);
        QFETCH(int, pid);
        QFETCH(int, resolution);
        QFETCH(bool, skipping);
        QFETCH(bool, region);
        QFETCH(bool, still);
        QFETCH(uint, bytes);
        QFETCH(int, reads);
        const CmosModel which = CmosModel(model);
        const RoiRect roi {16, 8, 16 + 96, 8 + 40};
        Streaming t = streaming(which, std::uint16_t(pid), true, 0x0600);
        auto &cam = *m_fixture.cam;
        CCmosModel *m = t.device.get();
        PlBase *pl = t.pipeline;
        pl->skip = skipping;
        if (region)
            m->m_storedRoi = roi;
        QCOMPARE(m->OpenCmos(), S_OK);
        QCOMPARE(t.start(std::uint8_t(resolution)), S_OK);
        if (region && (which == CmosModel::Lismore || which == CmosModel::Sanda))
            m->bWriteRoi(roi);
        std::vector<std::uint8_t> buffer(CmosValues(which).eSize);
        for (int i = 0; i < 3; ++i) {
            FrameRecord record;
            record.buffer = buffer.data();
            record.pixelFormat = 0;
            if (still)
                record.info.flags |= 0x8000;
            int w = 0, h = 0;
            QVERIFY(pl->resolutionSize(std::uint8_t(resolution), w, h));
            m->m_frameReads = 0;
            const std::uint64_t before = cam.frameNumber();
            QCOMPARE(pl->ReadFrame(&record, w, h, region ? &roi : nullptr, nullptr), 1);
            QCOMPARE(record.received, bytes);
            QCOMPARE(int(m->m_frameReads), reads);
            QVERIFY(cam.frameNumber() - before >= std::uint64_t(reads));
            const std::vector<std::uint8_t> expected = cam.expectedFrame(cam.frameNumber());
            QCOMPARE(expected.size(), size_t(bytes));
            QVERIFY(std::equal(expected.begin(), expected.end(), buffer.begin()));
        }
    }

    // Every product id of the seven rows: open, start, frames, a still
    // switch and back, "Skip" both ways where the model has it, stop.
    void everyProductId_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("pid");
        QTest::addColumn<bool>("usb3");
        for (const CmosRegistryRow &row : kCmosRows)
            for (std::uint16_t pid : row.productIds)
                if (pid)
                    QTest::addRow("%s 0x%04x", CmosValues(row.model).name, pid)
                        << int(row.model) << int(pid) << row.superSpeed;
    }
    void everyProductId()
    {
        QFETCH(int, model);
        QFETCH(int, pid);
        QFETCH(bool, usb3);
        const CmosModel which = CmosModel(model);
        QVERIFY(FindModelByProductId(std::uint16_t(pid)));
        Streaming t = streaming(which, std::uint16_t(pid), usb3, 0x0700, true);
        auto &cam = *m_fixture.cam;
        CCmosModel *m = t.device.get();
        PlBase *pl = t.pipeline;
        auto start = t.start;
        auto switchTo = t.switchTo;
        auto stop = t.stop;
        QCOMPARE(m->OpenCmos(), S_OK);
        QCOMPARE(std::uint16_t(m->m_productId), std::uint16_t(pid));
        std::vector<std::uint8_t> buffer(CmosValues(which).eSize);
        const std::uint32_t extra = which == CmosModel::Eigg ? 1 : which == CmosModel::Canna && (pid & 0x0F00) == 0x0B00 ? 52 : 0;
        auto frames = [&](std::uint8_t r, int n) {
            int w = 0, h = 0;
            if (!pl->resolutionSize(r, w, h))
                return false;
            if (m->m_roiPending) // as the camera object's grab thread does first
                m->ReapplyRoi(0, 0);
            for (int i = 0; i < n; ++i) {
                FrameRecord record;
                record.buffer = buffer.data();
                record.pixelFormat = 0;
                if (pl->ReadFrame(&record, w, h, nullptr, nullptr) != 1 || record.received != std::uint32_t(w * h) + extra)
                    return false;
                const std::vector<std::uint8_t> expected = cam.expectedFrame(cam.frameNumber());
                if (expected.size() != record.received || !std::equal(expected.begin(), expected.end(), buffer.begin()))
                    return false;
            }
            return true;
        };
        QCOMPARE(start(1), S_OK);
        QVERIFY(frames(1, 3));
        switchTo(0, true);
        QVERIFY(frames(0, 1));
        switchTo(1, false);
        QVERIFY(frames(1, 1));
        if (pl->model->flags & MF_BIN_OR_SKIP) {
            for (bool s : {false, true}) {
                pl->skip = s;
                m->SetSkip(s);
                QVERIFY(frames(1, 3));
            }
        }
        stop();
        if (which == CmosModel::Eigg || which == CmosModel::Canna)
            QCOMPARE(int(cam.reg(0x0100)), 0);
        else if (which != CmosModel::Sanda) // its stop pulses the reset: 1, 10 ms, 0
            QCOMPARE(int(cam.reg(0x0D)), 1);
        clear();
        QVERIFY(cam.requests().empty());
    }

    // "Skip" on the models without a bin/skip readout: nothing is sent, not
    // even the exposure again.
    void skipWithoutBinOrSkip_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("pid");
        QTest::newRow("Raasay") << int(CmosModel::Raasay) << 0x6201;
        QTest::newRow("Lismore") << int(CmosModel::Lismore) << 0x6310;
    }
    void skipWithoutBinOrSkip()
    {
        QFETCH(int, model);
        QFETCH(int, pid);
        Streaming t = streaming(CmosModel(model), std::uint16_t(pid), false, 0);
        QCOMPARE(t.device->OpenCmos(), S_OK);
        QCOMPARE(t.start(1), S_OK);
        if (t.device->m_roiPending)
            t.device->ReapplyRoi(0, 0);
        clear();
        for (bool s : {true, false}) {
            t.pipeline->skip = s;
            t.device->SetSkip(s);
        }
        QVERIFY(m_fixture.cam->requests().empty());
    }

    void registryRows()
    {
        for (const CmosRegistryRow &row : kCmosRows) {
            const CmosModelValues &v = CmosValues(row.model);
            for (std::uint16_t pid : row.productIds) {
                if (!pid)
                    continue;
                const ModelRecord *r = FindModelByProductId(pid);
                QVERIFY(r);
                QCOMPARE(SlotOf(r), int(row.slot));
                QCOMPARE(bool(r->flags & MF_SUPERSPEED), row.superSpeed);
                const std::uint32_t reduced = r->videoResCount - 1;
                QCOMPARE(std::uint32_t(v.readoutEntries),
                         r->videoResCount + ((r->flags & MF_BIN_OR_SKIP) ? reduced : 0));
                const ResolutionEntry &largest = r->resTable[0];
                QCOMPARE(CmosFrameBufferSize(largest.width, largest.height), v.eSize);
            }
        }
    }

    void eiggRevision_data()
    {
        QTest::addColumn<int>("revision");
        QTest::addColumn<bool>("extra");
        QTest::newRow("2") << 0x0002 << false;
        QTest::newRow("3") << 0x0003 << true;
    }
    void eiggRevision()
    {
        QFETCH(int, revision);
        QFETCH(bool, extra);
        auto m = make<CEigg>(CmosModel::Eigg, 0x3010, true, false);
        m_fixture.cam->setRevision(std::uint16_t(revision));
        m_fixture.cam->setGeometryRule([extra](auto &r) { return Usb::eiggGeometry(r, extra); });
        QCOMPARE(m->OpenCmos(), S_OK);
        QCOMPARE(m->StartCamera(2), S_OK);
        QCOMPARE(m->m_revision3, extra);
        std::vector<std::uint8_t> buffer(896 * 681);
        FrameRecord record;
        record.buffer = buffer.data();
        record.pixelFormat = 0;
        QCOMPARE(m->ReadFrame(&record, 896, 680, nullptr, nullptr), 1);
        QCOMPARE(record.received, 896u * 680 + (extra ? 1 : 0));
    }

    void stillGrabReadsTwice()
    {
        auto m = make<CEigg>(CmosModel::Eigg, 0x3010);
        QVERIFY(m);
        m_fixture.cam->setGeometryRule([](auto &r) { return Usb::eiggGeometry(r, true); });
        QCOMPARE(m->StartCamera(2), S_OK);
        m->m_frameReads = 0;
        GrabResult result;
        m->PlbGrabFrame(&result, nullptr, nullptr, 0, nullptr, 2, 4);
        QCOMPARE(result.status, 1);
        QCOMPARE(int(m->m_frameReads), 2);
        // A first read that gets nothing ends the grab with its result.
        m_fixture.cam->setSilent(true);
        m->m_frameReads = 0;
        std::vector<std::uint8_t> buffer(896 * 681);
        FrameRecord record;
        record.buffer = buffer.data();
        record.pixelFormat = 0;
        record.info.flags = 0x8000;
        QVERIFY(m->ReadFrame(&record, 896, 680, nullptr, nullptr) <= 0);
        QCOMPARE(int(m->m_frameReads), 1);
    }

    void notStreamingSendsNothing()
    {
        static const std::map<uint16_t, uint32_t> none32;
        static const Usb::OrvikcamSimCamera::RegisterFile none;
        static const Usb::OrvikcamSimCamera::Bridge2630State noBridge;
        const auto view = [](const Usb::OrvikcamSimCamera::RegisterFile &r) {
            return Usb::OrvikcamSimCamera::RegisterView{r, none32, none32, none, noBridge};
        };
        Usb::OrvikcamSimCamera::RegisterFile regs;
        QCOMPARE(Usb::raasayGeometry(view(regs)).width, 0u);
        regs[0x0D] = 0;
        regs[0x03] = 1199;
        regs[0x04] = 1599;
        regs[0x22] = 0x11;
        regs[0x23] = 0x11;
        const auto g = Usb::raasayGeometry(view(regs));
        QCOMPARE(g.width, 800u);
        QCOMPARE(g.height, 600u);
        QCOMPARE(g.block, 800u * 128);
        regs[0x0D] = 1;
        QCOMPARE(Usb::raasayGeometry(view(regs)).width, 0u);
        Usb::OrvikcamSimCamera::RegisterFile r16;
        r16[0x034C] = 1792;
        r16[0x034E] = 1372;
        QCOMPARE(Usb::eiggGeometry(view(r16), false).width, 0u);
        r16[0x0100] = 0x0100;
        QCOMPARE(Usb::eiggGeometry(view(r16), false).block, 0x38000u);
    }
};

QTEST_GUILESS_MAIN(TestCmosFamily)
#include "tst_cmosfamily.moc"
