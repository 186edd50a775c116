// Resolution, region of interest and small properties of the camera object
// on the simulated USB camera, with test model records (640 x 480, 1024 x 770
// and 800 x 480) appended to the registry.

#include "implcfg.h"
#include "implusb.h"
#include "islay.h"
#include "logcapture.h"
#include "modelregistry.h"
#include "resolution.h"
#include "simrequests.h"

#include <QtTest>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace orvikcam;

namespace orvikcam {
// QCOMPARE needs this operator, and finds it by argument-dependent lookup because it sits in
// RoiRect's own namespace.
bool operator==(const RoiRect &a, const RoiRect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Makes a failed QCOMPARE print the four edges. The returned string is allocated with new[], and
// QTest deletes it.
char *toString(const RoiRect &r)
{
    return QTest::toString(QString::asprintf("(%d, %d, %d, %d)", r.left, r.top, r.right, r.bottom));
}
} // namespace orvikcam

// Needed before RoiRect can be a test data column; the macro has to stand at global scope.
Q_DECLARE_METATYPE(orvikcam::RoiRect)

namespace {

constexpr std::uint16_t kTestPid = 0x7E01;

// The sizes are chosen for the tests: 480 occurs in entries 0 and 2, so a lookup by height is
// ambiguous, and 770 halves to the odd 385. Entry 2 is the one with the ratio 2:1 that eSize reads
// back.
const ResolutionEntry kTable[] = {{640, 480, 30, 1, 1}, {1024, 770, 15, 1, 1}, {800, 480, 25, 2, 1}};
// The real-size variant: the second entry reads out larger than it is offered.
const ResolutionEntry kRealTable[] = {{640, 480, 30, 1, 1}, {1040, 780, 15, 1, 1}, {800, 480, 25, 2, 1}};

// A test record on the Islay record's base with the test tables and flags.
const ModelRecord *appendTestModel(const char16_t *name, std::uint64_t flags, const ResolutionEntry *real)
{
    ModelRecord r = *FindModelByProductId(0x3723);
    r.displayName = name;
    r.flags = flags;
    r.productIds[0] = kTestPid;
    r.productIds[1] = r.productIds[2] = 0;
    // Three video sizes but two still sizes: index 2 is valid for video and out of range for
    // stills, which eSize checks.
    r.videoResCount = 3;
    r.stillResCount = 2;
    r.defaultResolution = 0;
    r.finalResTable = real;
    // Set on every test record, also on those without MF_FAN, so smallProperties can show that the
    // flag and not this number decides whether a fan is reported.
    r.fanSpeedMax = 3;
    return ModelAt(AppendModelRecord(r, kTable));
}

// Frames of the test sizes: the resolution's size at the sensor's sample width.
Usb::OrvikcamSimCamera::Geometry testGeometry(const Usb::OrvikcamSimCamera::RegisterView &view,
                                             const std::atomic<int> &resolution)
{
    // A value of 1 in register 0x0200 means two bytes per sample; any other value, or a register
    // not yet written, means one.
    const auto it = view.regs.find(0x0200);
    const std::uint32_t bytes = it != view.regs.end() && it->second == 1 ? 2 : 1;
    const ResolutionEntry &e = kTable[resolution.load()];
    return {e.width, e.height, bytes};
}

// Context of the frame callback. The test thread sets tryRoi and reads the counters and results
// while the callback may be writing them, hence the atomics.
struct Pushed {
    BaseImpl *camera = nullptr;
    std::atomic<int> frames{0};
    std::atomic<int> roiResult{0};
    std::atomic<int> roiNResult{0};
    std::atomic<bool> tryRoi{false};
    static void callback(const void *image, const void *, int, void *context)
    {
        auto *p = static_cast<Pushed *>(context);
        // A call without an image is not a frame and must not advance the counter the tests wait
        // on.
        if (!image)
            return;
        // The exchange takes the request and clears it in one step, so one request leads to one
        // attempt, however many frames follow.
        if (p->tryRoi.exchange(false)) {
            // The same rectangle is accepted in putRoi, so a refusal here comes from the calling
            // thread and not from the numbers.
            p->roiResult = p->camera->put_Roi(0, 0, 100, 50);
            const std::uint32_t x = 0, y = 0, w = 64, h = 64;
            p->roiNResult = p->camera->put_RoiN(&x, &y, &w, &h, 1);
        }
        // Counted after the results are stored, so a frame that made an attempt shows up in the
        // count only once its results are in place.
        ++p->frames;
    }
};

} // namespace

// Each test builds a camera object on one of three model records, calls its methods, and compares
// both the return codes and the state underneath: the device's rectangle, the pipeline, the
// settings store and the captured log. QTest runs init and cleanup around every data row, so rows
// start with a newly plugged simulated camera and an empty log.
class TestResolution : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;
    // Objects not closed yet: make adds, close removes, and cleanup closes what is left. A failed
    // QCOMPARE returns from the test at once, so this list is what gets such an object closed.
    std::vector<BaseImpl *> m_objects;
    // Index into kTable for the simulated frames. It stays 0 here, so the camera delivers 640 x
    // 480.
    std::atomic<int> m_simResolution{0};
    const ModelRecord *m_colour = nullptr;
    const ModelRecord *m_realSize = nullptr;
    const ModelRecord *m_thermo = nullptr;
    QTemporaryDir m_dir;

    // The record is passed in directly because all test records share one product id, and a lookup
    // by id could not tell them apart.
    BaseImpl *make(const ModelRecord *record, const std::string &store = std::string())
    {
        BaseImpl *c = ImplUsb<CIslay>::Create(u"0-7e01", new Implcfg(u"test", store), record);
        m_objects.push_back(c);
        return c;
    }
    void close(BaseImpl *c)
    {
        // Taken off the list before closing, so cleanup does not close the same object a second
        // time.
        m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), c), m_objects.end());
        c->close();
    }
    // Objects made with the same name use the same file, which is how the reopen tests hand
    // settings from one object to the next.
    std::string jsonStore(const char *name) const
    {
        return "json=" + m_dir.filePath(QString::fromLatin1(name)).toStdString();
    }
    // The rectangle as the device holds it, rows counted from the bottom; all zeros means no
    // region. Comparing it shows what went below the public get_Roi.
    static RoiRect deviceRoi(const BaseImpl *c) { return c->m_device->m_roi; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Win::Clock::setScale(0.01);
        // Several tests count or order log lines, so the sink has to be in place before any camera
        // object is made.
        setLogSink(keepLog);
        putFlags(0x200, 0x48300);
        RegisterUsbModelFactories();
        // The records differ only in name, flags and real-size table. A failed check here makes
        // QTest skip all the tests.
        m_colour = appendTestModel(u"test 640", MF_CMOS | MF_RAW12, nullptr);
        m_realSize = appendTestModel(u"test real size", MF_CMOS | MF_RAW12, kRealTable);
        m_thermo = appendTestModel(u"test thermo",
                                   MF_CMOS | MF_RAW12 | MF_MONO | MF_TEMPERATURE | MF_FAN | MF_TEC_ONOFF | MF_TEC, nullptr);
        QVERIFY(m_colour && m_realSize && m_thermo);
    }
    void init()
    {
        m_fixture.init(kTestPid);
        m_simResolution = 0;
        m_fixture.cam->setBlockSize(kSonyCmosModels[0].bulkSize);
        m_fixture.cam->setSensorI2c(0, 8);
        m_fixture.cam->setGeometryRule(
            [this](const Usb::OrvikcamSimCamera::RegisterView &v) { return testGeometry(v, m_simResolution); });
        // Cleared last, so lines logged while plugging the camera do not enter a test's counts.
        // The lock is needed because camera threads may log at the same time.
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log.clear();
    }
    void cleanup()
    {
        // Objects are closed while the simulated camera is still plugged in; the fixture goes
        // last.
        for (BaseImpl *c : m_objects)
            c->close();
        m_objects.clear();
        m_fixture.cleanup();
    }

    // Width and height both, only one of them, or neither.
    void lookUp_data()
    {
        QTest::addColumn<unsigned>("width");
        QTest::addColumn<unsigned>("height");
        QTest::addColumn<int>("index");
        QTest::newRow("both") << 1024u << 770u << 1;
        QTest::newRow("height shared by two: the first") << 0u << 480u << 0;
        QTest::newRow("width only") << 800u << 0u << 2;
        QTest::newRow("both zero") << 0u << 0u << -1;
        // Both numbers occur in the table, but in different entries, so matching them separately
        // would wrongly succeed.
        QTest::newRow("no such pair") << 640u << 770u << -1;
    }
    void lookUp()
    {
        QFETCH(unsigned, width);
        QFETCH(unsigned, height);
        QFETCH(int, index);
        BaseImpl *c = make(m_colour);
        // Starting from entry 1 tells a refused call, which must leave 1, from one that fell back
        // to entry 0.
        QCOMPARE(c->put_eSize(1), S_OK);
        QCOMPARE(c->put_Size(width, height), index < 0 ? E_INVALIDARG : S_OK);
        std::uint32_t now = 99;
        QCOMPARE(c->get_eSize(&now), S_OK);
        QCOMPARE(int(now), index < 0 ? 1 : index);
    }

    void eSize()
    {
        BaseImpl *c = make(m_colour);
        // Three video sizes make 2 the last valid index.
        QCOMPARE(c->put_eSize(3), E_INVALIDARG);
        QCOMPARE(c->put_eSize(0), S_OK); // unchanged
        QCOMPARE(c->put_Roi(0, 0, 100, 50), S_OK);
        QCOMPARE(c->put_eSize(1), S_OK);
        QVERIFY(logCount("SetRes: res = 1") == 1);
        // The region belonged to resolution 0 and none is stored for resolution 1, so the switch
        // leaves the device without one.
        QCOMPARE(deviceRoi(c), RoiRect{});
        QCOMPARE(c->m_pipeline->resolution, std::uint8_t(1));
        int w = 0, h = 0;
        QCOMPARE(c->get_Size(&w, &h), S_OK);
        QCOMPARE(w, 1024);
        QCOMPARE(h, 770);
        QCOMPARE(c->get_eSize(nullptr), E_POINTER);
        int n = 0, d = 0;
        QCOMPARE(c->get_ResolutionRatio(2, &n, &d), S_OK);
        QCOMPARE(n, 2);
        QCOMPARE(c->get_ResolutionRatio(3, &n, &d), E_INVALIDARG);
        // A null height pointer is accepted; index 1 is the last still size.
        QCOMPARE(c->get_StillResolution(1, &w, nullptr), S_OK);
        QCOMPARE(w, 1024);
        QCOMPARE(c->get_StillResolution(2, &w, &h), E_INVALIDARG);
    }

    // The device rectangle is bottom row first; keys per resolution.
    void putRoi_data()
    {
        QTest::addColumn<unsigned>("x");
        QTest::addColumn<unsigned>("y");
        QTest::addColumn<unsigned>("w");
        QTest::addColumn<unsigned>("h");
        QTest::addColumn<int>("result");
        QTest::addColumn<RoiRect>("rect");
        // Reading with a default of -2 tells a key never written from a cleared region, which
        // stores -1.
        QTest::addColumn<int>("stored"); // "roi0"; -2: not written
        const RoiRect none{};
        QTest::newRow("region") << 0u << 0u << 100u << 50u << int(S_OK) << RoiRect{0, 430, 100, 480} << 0;
        // With y = 20 the bottom edge is 480 - 20 = 460 and the top is 460 - 50 = 410.
        QTest::newRow("offset region") << 10u << 20u << 100u << 50u << int(S_OK) << RoiRect{10, 410, 110, 460} << 0;
        // No region was set before, so clearing changes nothing and gives S_FALSE; the key is
        // written all the same.
        QTest::newRow("clear") << 0u << 0u << 0u << 0u << int(S_FALSE) << none << -1;
        // A region of the full 640 x 480 counts as no region and ends in the same state as the
        // clear row.
        QTest::newRow("whole frame") << 0u << 0u << 640u << 480u << int(S_FALSE) << none << -1;
        QTest::newRow("width below 8") << 2u << 2u << 6u << 8u << int(E_INVALIDARG) << none << -2;
        QTest::newRow("odd") << 1u << 0u << 8u << 8u << int(E_INVALIDARG) << none << -2;
        QTest::newRow("only width zero") << 0u << 0u << 0u << 8u << int(E_INVALIDARG) << none << -2;
        QTest::newRow("only height zero") << 0u << 0u << 8u << 0u << int(E_INVALIDARG) << none << -2;
        QTest::newRow("past the right edge") << 632u << 0u << 16u << 8u << int(E_INVALIDARG) << none << -2;
        // 474 + 8 = 482 is past 480, though each number alone fits.
        QTest::newRow("past the bottom") << 0u << 474u << 8u << 8u << int(E_INVALIDARG) << none << -2;
        // 0xFFFFFFF8 + 16 wraps to 8, so a plain sum would pass the edge check.
        QTest::newRow("offset wraps in 32 bits") << 0xFFFFFFF8u << 0u << 16u << 8u << int(E_INVALIDARG) << none
                                                 << -2;
        QTest::newRow("height wraps in 32 bits") << 0u << 0xFFFFFFF8u << 8u << 16u << int(E_INVALIDARG) << none
                                                 << -2;
    }
    void putRoi()
    {
        QFETCH(unsigned, x);
        QFETCH(unsigned, y);
        QFETCH(unsigned, w);
        QFETCH(unsigned, h);
        QFETCH(int, result);
        QFETCH(RoiRect, rect);
        QFETCH(int, stored);
        BaseImpl *c = make(m_colour, jsonStore("put.json"));
        QCOMPARE(int(c->put_Roi(x, y, w, h)), result);
        QCOMPARE(deviceRoi(c), rect);
        QCOMPARE(c->m_store->GetInt("roi0", -2), stored);
        std::uint32_t gx = 1, gy = 1, gw = 1, gh = 1;
        QCOMPARE(c->get_Roi(&gx, &gy, &gw, &gh), S_OK);
        if (result == S_OK) {
            QCOMPARE(gx, x);
            QCOMPARE(gy, y);
            QCOMPARE(gw, w);
            QCOMPARE(gh, h);
            QCOMPARE(c->m_store->GetInt("xWidth0", -2), int(w));
            QCOMPARE(c->m_store->GetInt("yHeight0", -2), int(h));
            QCOMPARE(c->put_Roi(x, y, w, h), S_FALSE); // the same again
        } else {
            // Without a region get_Roi reports the full frame, not zeros.
            QCOMPARE(gw, 640u);
            QCOMPARE(gh, 480u);
        }
    }

    void roiRestoredOnReopen()
    {
        const std::string store = jsonStore("reopen.json");
        BaseImpl *c = make(m_colour, store);
        QCOMPARE(c->put_Roi(10, 20, 100, 50), S_OK);
        // Writes the store to its file, so the object made after the close can read the region
        // back.
        QCOMPARE(c->m_store->dump(nullptr), S_OK);
        close(c);
        c = make(m_colour, store);
        QCOMPARE(deviceRoi(c), (RoiRect{10, 410, 110, 460}));
        std::uint32_t x = 0, y = 0, w = 0, h = 0;
        QCOMPARE(c->get_Roi(&x, &y, &w, &h), S_OK);
        QCOMPARE((std::vector<unsigned>{x, y, w, h}), (std::vector<unsigned>{10, 20, 100, 50}));
        // The region of another resolution is restored with that resolution.
        QCOMPARE(c->put_eSize(1), S_OK);
        // Keys carry the resolution's index, so this region is kept beside that of resolution 0.
        // Its device rows run from 770 - 384 = 386 to 770.
        QCOMPARE(c->put_Roi(0, 0, 512, 384), S_OK);
        QCOMPARE(c->put_eSize(0), S_OK);
        QCOMPARE(deviceRoi(c), (RoiRect{10, 410, 110, 460}));
        QCOMPARE(c->put_eSize(1), S_OK);
        QCOMPARE(deviceRoi(c), (RoiRect{0, 386, 512, 770}));
    }

    // Stored keys are untrusted: a rectangle put_Roi refuses is not restored.
    void badStoredRoi_data()
    {
        QTest::addColumn<QVector<int>>("keys"); // roi0, xOffset0, xWidth0, yOffset0, yHeight0
        // 600 + 100 = 700 is past the width of 640.
        QTest::newRow("past the edge") << QVector<int>{0, 600, 100, 0, 50};
        QTest::newRow("odd") << QVector<int>{0, 1, 100, 0, 50};
        QTest::newRow("negative") << QVector<int>{0, -2, 100, 0, 50};
        // roi0 has to hold the resolution's own index, here 0; with 1 the other keys are ignored
        // although they form a valid rectangle.
        QTest::newRow("other resolution") << QVector<int>{1, 0, 100, 0, 50};
        // Read as unsigned, -8 is 0xFFFFFFF8, and adding 16 wraps to 8.
        QTest::newRow("wrapping") << QVector<int>{0, -8, 16, 0, 50};
    }
    void badStoredRoi()
    {
        QFETCH(QVector<int>, keys);
        const std::string store = jsonStore("bad.json");
        BaseImpl *c = make(m_colour, store);
        // Must stay in the order of the columns in badStoredRoi_data, since the loop pairs names
        // and values by position.
        const char *names[] = {"roi0", "xOffset0", "xWidth0", "yOffset0", "yHeight0"};
        for (int i = 0; i < 5; ++i)
            c->m_store->PutI32(names[i], keys[i]);
        QCOMPARE(c->m_store->dump(nullptr), S_OK);
        close(c);
        // The restore happens while the second object is created, so no put_Roi call is involved
        // and the stored values alone decide.
        c = make(m_colour, store);
        QCOMPARE(deviceRoi(c), RoiRect{});
        int w = 0, h = 0;
        QCOMPARE(c->get_FinalSize(&w, &h), S_OK);
        QCOMPARE(w, 640);
        QCOMPARE(h, 480);
    }

    void finalSize_data()
    {
        QTest::addColumn<unsigned>("resolution");
        QTest::addColumn<QVector<unsigned>>("roi");
        QTest::addColumn<int>("binning");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("whole") << 0u << QVector<unsigned>{0, 0, 0, 0} << 1 << 640 << 480;
        QTest::newRow("region") << 0u << QVector<unsigned>{0, 0, 100, 50} << 1 << 100 << 50;
        QTest::newRow("bin 2 of 1024 x 770: 385 to 384") << 1u << QVector<unsigned>{0, 0, 0, 0} << 2 << 512 << 384;
        // 0x42 bins by 2 as well: 100 / 2 = 50, and 50 / 2 = 25 is lowered to 24.
        QTest::newRow("bin 2 of a region") << 0u << QVector<unsigned>{0, 0, 100, 50} << 0x42 << 50 << 24;
        // 640 / 3 gives 213, lowered to the even 212; 480 / 3 = 160 is even already.
        QTest::newRow("bin 3") << 0u << QVector<unsigned>{0, 0, 0, 0} << 3 << 212 << 160;
    }
    void finalSize()
    {
        QFETCH(unsigned, resolution);
        QFETCH(QVector<unsigned>, roi);
        QFETCH(int, binning);
        QFETCH(int, width);
        QFETCH(int, height);
        BaseImpl *c = make(m_colour);
        QCOMPARE(c->put_eSize(resolution), S_OK);
        // Rows with an all-zero region get S_FALSE, which is still a success, so the test is for
        // >= 0.
        QVERIFY(c->put_Roi(roi[0], roi[1], roi[2], roi[3]) >= 0);
        // Set on the device directly, so only the size calculation is under test and not the
        // binning option.
        c->m_device->m_binning = std::uint8_t(binning);
        int w = 0, h = 0;
        QCOMPARE(c->get_FinalSize(&w, nullptr), E_POINTER);
        QCOMPARE(c->get_FinalSize(&w, &h), S_OK);
        QCOMPARE(w, width);
        QCOMPARE(h, height);
        // A quarter turn swaps the sides after region and binning are applied.
        QCOMPARE(c->m_pipeline->PL_SetRotate(90), S_OK);
        QCOMPARE(c->get_FinalSize(&w, &h), S_OK);
        QCOMPARE(w, height);
        QCOMPARE(h, width);
    }

    // A resolution read out at another size: no region, the nominal size.
    void realSizeTable()
    {
        BaseImpl *c = make(m_realSize);
        QCOMPARE(c->put_Roi(0, 0, 100, 50), S_OK); // entry 0 is at its real size
        QCOMPARE(c->put_eSize(1), S_OK);
        // Entry 1 is offered as 1024 x 770 but read out as 1040 x 780; the rectangle itself was
        // accepted above with entry 0.
        QCOMPARE(c->put_Roi(0, 0, 100, 50), E_NOTIMPL);
        std::uint32_t x = 0;
        QCOMPARE(c->get_Roi(&x, nullptr, nullptr, nullptr), E_NOTIMPL);
        int w = 0, h = 0;
        QCOMPARE(c->get_FinalSize(&w, &h), S_OK);
        QCOMPARE(w, 1024);
        QCOMPARE(h, 770);
    }

    // The bridge: a good value covers failed reads for less than 1000 ms.
    void temperatureBridge_data()
    {
        QTest::addColumn<int>("readHr");
        QTest::addColumn<int>("value");
        QTest::addColumn<unsigned>("after"); // ms after a good read of 250
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("out");
        QTest::newRow("failure at 500 ms") << int(E_FAIL) << 0 << 500u << int(S_OK) << 250;
        QTest::newRow("failure at 999 ms") << int(0x8007001F) << 0 << 999u << int(S_OK) << 250;
        // At exactly 1000 ms the bridge has ended, so the read's own error code comes back and the
        // output stays at its initial -1.
        QTest::newRow("failure at 1000 ms") << int(0x8007001F) << 0 << 1000u << int(0x8007001F) << -1;
        QTest::newRow("out of range at 500 ms") << int(S_OK) << 1001 << 500u << int(S_OK) << 250;
        // The read succeeded but its value is outside the accepted range, so there is no error
        // code to pass on and E_FAIL stands in.
        QTest::newRow("out of range at 1000 ms") << int(S_OK) << -1001 << 1000u << int(E_FAIL) << -1;
        QTest::newRow("good value") << int(S_OK) << -55 << 3000u << int(S_OK) << -55;
    }
    void temperatureBridge()
    {
        QFETCH(int, readHr);
        QFETCH(int, value);
        QFETCH(unsigned, after);
        QFETCH(int, result);
        QFETCH(int, out);
        // The caller owns the last good value and its tick; the first call below fills them and
        // the second one uses them.
        std::int16_t last = kNoTemperature, got = -1;
        std::uint32_t tick = 0;
        // 0xFFFFFF00 + 500 wraps to 244. Only an unsigned subtraction of the ticks still gives 500
        // ms.
        const std::uint32_t t0 = 0xFFFFFF00u; // the tick counter wraps in between
        QCOMPARE(BridgeTemperature(S_OK, 250, t0, last, tick, &got), S_OK);
        got = -1;
        QCOMPARE(int(BridgeTemperature(HRESULT(readHr), std::int16_t(value), t0 + after, last, tick, &got)), result);
        QCOMPARE(int(got), out);
        // Without a good value there is nothing to bridge.
        std::int16_t none = kNoTemperature;
        // One millisecond is well inside the window, so only the missing good value can cause the
        // refusal.
        std::uint32_t noneTick = t0;
        got = -1;
        QCOMPARE(BridgeTemperature(E_FAIL, 0, t0 + 1, none, noneTick, &got), E_FAIL);
        QCOMPARE(int(got), -1);
    }

    void smallProperties()
    {
        BaseImpl *colour = make(m_colour);
        std::int16_t t = 0;
        // This record lacks the temperature, fan and cooler flags, so the related calls give
        // E_NOTIMPL.
        QCOMPARE(colour->get_Temperature(&t), E_NOTIMPL);
        QCOMPARE(colour->get_FanMaxSpeed(), E_NOTIMPL);
        QCOMPARE(colour->get_MonoMode(), S_FALSE);
        QCOMPARE(colour->put_Temperature(-100), E_NOTIMPL);
        std::uint32_t v = 0;
        QCOMPARE(colour->get_TecState(&v), E_NOTIMPL);
        close(colour);
        BaseImpl *c = make(m_thermo);
        QCOMPARE(c->get_Temperature(nullptr), E_POINTER);
        // The speed itself comes back in place of a status code, 3 from the record.
        QCOMPARE(c->get_FanMaxSpeed(), HRESULT(3));
        QCOMPARE(c->get_MonoMode(), S_OK);
        QCOMPARE(c->get_TecState(nullptr), E_POINTER);
        QCOMPARE(c->get_TecState(&v), S_OK);
        QCOMPARE(v, c->m_pipeline->tec);
        QCOMPARE(c->put_Temperature(1000), E_INVALIDARG);
        c->put_Temperature(-100); // the pipeline keeps it; this device has no target register
        std::int32_t target = 0;
        QCOMPARE(c->get_TecTarget(&target), S_OK);
        QCOMPARE(target, -100);
        std::uint16_t lo = 0, hi = 0;
        QCOMPARE(c->get_ExpoAGainRange(&lo, &hi, nullptr), S_OK);
        QCOMPARE(lo, m_thermo->gainMin);
        QCOMPARE(hi, m_thermo->gainMax);
        QCOMPARE(c->get_FrameRate(nullptr, nullptr, nullptr), E_POINTER);
        QCOMPARE(c->put_VignetMidPointInt(200), S_OK);
        int mid = 0;
        QCOMPARE(c->get_VignetMidPointInt(&mid), S_OK);
        // A midpoint of 200 is accepted but limited to 100.
        QCOMPARE(mid, 100);
    }

    // The cooler path's busy flag: a reader held up by another one gives up
    // after 5 s of the clock, and so does the cooler switch.
    void coolerBusyBounded()
    {
        BaseImpl *c = make(m_thermo);
        // Set by hand to play another reader that never finishes.
        c->m_pipeline->tecBusy = true;
        const std::int64_t t0 = Win::Clock::nowMs();
        std::int16_t t = 0;
        QCOMPARE(c->get_Temperature(&t), E_FAIL);
        // Measured on the same adjustable clock whose speed initTestCase sets, so this is not 5 s
        // of real time.
        QVERIFY(Win::Clock::nowMs() - t0 >= 5000);
        QCOMPARE(c->m_pipeline->SetTec(1), E_FAIL);
        // A caller that gave up must leave the flag set, because it belongs to the holder.
        QVERIFY(c->m_pipeline->tecBusy);
        c->m_pipeline->tecBusy = false;
        // Free again: this device reads no temperature, and the flag is released.
        QCOMPARE(c->get_Temperature(&t), E_NOTIMPL);
        QVERIFY(!c->m_pipeline->tecBusy);
    }

    void regionList()
    {
        BaseImpl *c = make(m_colour);
        const std::uint32_t x[] = {0, 64}, y[] = {0, 0}, w[] = {64, 64}, h[] = {64, 64}, odd[] = {63, 64};
        QCOMPARE(c->put_RoiN(x, y, w, nullptr, 2), E_POINTER);
        QCOMPARE(c->put_RoiN(x, y, odd, h, 2), E_INVALIDARG);
        // 0xFFFFFFF8 + 64 wraps to 56, so the list form needs the same overflow check as put_Roi.
        const std::uint32_t wide[] = {0xFFFFFFF8u, 16};
        QCOMPARE(c->put_RoiN(wide, y, w, h, 1), E_INVALIDARG);
        // The first two calls passed two regions and the third only one. The count of 2 shows that
        // the line is logged even for calls whose arguments are refused.
        QVERIFY(logCount("put_RoiN: Num = 2") == 2);
        // This model reads out one region only: the device refuses a list.
        QCOMPARE(c->put_RoiN(x, y, w, h, 2), E_NOTIMPL);
        QVERIFY(c->m_device->m_roiList.empty());
    }

    // While started: the same region gives S_FALSE without a restart; a new
    // one restarts once and clears dark field, then flat field; from a frame
    // callback both region forms are refused and the stream runs on.
    void startedRegion()
    {
        BaseImpl *c = make(m_colour, "god");
        Pushed p;
        p.camera = c;
        QVERIFY(c->start(nullptr, nullptr, Pushed::callback, nullptr, nullptr, &p, nullptr, nullptr, nullptr, 0) >= 0);
        // If no frame arrives the captured log is printed, since it is the only trace of how far
        // the start went.
        if (!waitUntil([&] { return p.frames > 0; }, 5000)) {
            std::lock_guard<std::mutex> lock(g_logMutex);
            for (const auto &l : g_log)
                qDebug("%s", l.c_str());
            QFAIL("no frame");
        }
        const int stops = logCount("stopStep: <--");
        QCOMPARE(c->put_Roi(0, 0, 320, 240), S_OK);
        QCOMPARE(logCount("stopStep: <--"), stops + 1);
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            // Each keeps the position of the last match; 0 stands for not found.
            std::size_t dark = 0, flat = 0;
            for (std::size_t i = 0; i < g_log.size(); ++i) {
                if (g_log[i].find("PL_SetDfcStatus: 0xffffffff") != std::string::npos)
                    dark = i;
                if (g_log[i].find("PL_SetFfcStatus: 0xffffffff") != std::string::npos)
                    flat = i;
            }
            QVERIFY(dark && flat > dark);
        }
        QCOMPARE(c->put_Roi(0, 0, 320, 240), S_FALSE);
        QCOMPARE(logCount("stopStep: <--"), stops + 1);
        // Streaming has to be running again after the restart, because tryRoi is only noticed
        // inside a frame callback.
        const int before = p.frames;
        QVERIFY(waitUntil([&] { return p.frames > before; }));
        p.tryRoi = true;
        QVERIFY(waitUntil([&] { return !p.tryRoi && p.frames > before + 1; }));
        QCOMPARE(HRESULT(p.roiResult), RPC_E_WRONG_THREAD);
        QCOMPARE(HRESULT(p.roiNResult), RPC_E_WRONG_THREAD);
        const int later = p.frames;
        // Three more frames show that the refused calls did not stop the stream.
        QVERIFY(waitUntil([&] { return p.frames > later + 2; }));
        QVERIFY(c->m_started);
        std::uint32_t frames = 0, ms = 0, total = 0;
        QCOMPARE(c->get_FrameRate(&frames, &ms, &total), S_OK);
        QVERIFY(total >= frames && total > 0);
        c->stop();
    }
};

// Runs without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TestResolution)
#include "tst_resolution.moc"
