// The camera object's image and exposure properties on the simulated
// camera: a table of checks and results, and the caller's tone table owned
// by the SDK once handed over.

#include "logcapture.h"
#include "camerahandles.h"
#include "implcfg.h"
#include "implusb.h"
#include "islay.h"
#include "modelregistry.h"
#include "simrequests.h"

#include <QtTest>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace orvikcam;

namespace {


// Passed to start by tests that have no interest in events.
void dropEvent(unsigned, void *) {}

// Colour selects the registered record, Mono the altered copy built in initTestCase.
enum Model { Colour, Mono };

// One row: the operation on a started camera, its result, and what it left.
struct Case {
    const char *name;
    Model model;
    // Where several calls or an output value matter, the operation folds them into one result,
    // usually E_FAIL for a wrong value.
    std::function<HRESULT(BaseImpl &)> op;
    HRESULT expected;
    std::function<bool(BaseImpl &)> after; // null: nothing further
};

// Built once on the first call. table_data and table both index this same vector, so a row number
// stays valid between them.
const std::vector<Case> &cases()
{
    static const std::vector<Case> table = {
        {"AE target 15", Colour, [](BaseImpl &c) { return c.put_AutoExpoTarget(15); }, E_INVALIDARG, nullptr},
        {"AE target 221", Colour, [](BaseImpl &c) { return c.put_AutoExpoTarget(221); }, E_INVALIDARG, nullptr},
        {"AE target 16", Colour, [](BaseImpl &c) { return c.put_AutoExpoTarget(16); }, S_OK,
         [](BaseImpl &c) {
             std::uint16_t t = 0;
             // Setting the value already in force again gives S_OK here, unlike put_RealTime,
             // which answers S_FALSE.
             return c.get_AutoExpoTarget(&t) == S_OK && t == 16 && c.put_AutoExpoTarget(16) == S_OK;
         }},
        {"AE target 220", Colour, [](BaseImpl &c) { return c.put_AutoExpoTarget(220); }, S_OK,
         [](BaseImpl &c) {
             std::uint16_t t = 0;
             return c.get_AutoExpoTarget(&t) == S_OK && t == 220;
         }},
        {"AE range zeros", Colour, [](BaseImpl &c) { return c.put_AutoExpoRange(0, 0, 0, 0); }, S_OK,
         [](BaseImpl &c) {
             // The variables start with values other than the expected ones, so a getter that
             // writes nothing fails the row.
             std::uint32_t maxTime = 0, minTime = 1;
             std::uint16_t maxGain = 0, minGain = 1;
             // A maximum of 0 selects the default, 350000 for the time and 500 for the gain,
             // whereas a minimum of 0 is kept as 0.
             return c.get_AutoExpoRange(&maxTime, &minTime, &maxGain, &minGain) == S_OK && maxTime == 350000
                    && maxGain == 500 && minTime == 0 && minGain == 0;
         }},
        {"AE range inverted", Colour, [](BaseImpl &c) { return c.put_AutoExpoRange(1000, 2000, 500, 100); },
         E_INVALIDARG, [](BaseImpl &) { return logHas("SetAutoExpoRange: bad range, 1000, 2000, 500, 100"); }},
        {"AE range time too long", Colour, [](BaseImpl &c) { return c.put_AutoExpoRange(5000001, 0, 0, 0); },
         E_INVALIDARG, nullptr},
        {"TempTint 1999", Colour, [](BaseImpl &c) { return c.put_TempTint(1999, 1000); }, E_INVALIDARG, nullptr},
        {"TempTint tint 2501", Colour, [](BaseImpl &c) { return c.put_TempTint(6500, 2501); }, E_INVALIDARG,
         nullptr},
        {"TempTint 5000", Colour, [](BaseImpl &c) { return c.put_TempTint(5000, 1100); }, S_OK,
         [](BaseImpl &c) {
             int t = 0, n = 0;
             return c.get_TempTint(&t, &n) == S_OK && t == 5000 && n == 1100;
         }},
        {"TempTint mono", Mono, [](BaseImpl &c) { return c.put_TempTint(6500, 1000); }, E_NOTIMPL, nullptr},
        {"Chrome mono", Mono,
         [](BaseImpl &c) {
             // A mono camera still writes a value, 1, and signals with S_FALSE that it is fixed. A
             // different value becomes E_FAIL and so misses the expected result.
             int v = 0;
             const HRESULT hr = c.get_Chrome(&v);
             return v == 1 ? hr : E_FAIL;
         },
         S_FALSE, nullptr},
        {"BlackBalance 300 at 8 bits", Colour,
         [](BaseImpl &c) {
             // 300 is above 255, the largest 8-bit sample.
             const std::uint16_t v[3] = {300, 300, 300};
             return c.put_BlackBalance(v);
         },
         E_INVALIDARG, nullptr},
        {"BlackBalance unequal mono", Mono,
         [](BaseImpl &c) {
             // A mono camera has one channel, so three values that differ are refused; the next
             // row shows equal ones accepted.
             const std::uint16_t v[3] = {100, 120, 100};
             return c.put_BlackBalance(v);
         },
         E_INVALIDARG, nullptr},
        {"BlackBalance equal mono", Mono,
         [](BaseImpl &c) {
             const std::uint16_t v[3] = {100, 100, 100};
             return c.put_BlackBalance(v);
         },
         S_OK,
         [](BaseImpl &c) {
             std::uint16_t v[3] = {};
             return c.get_BlackBalance(v) == S_OK && v[0] == 100 && v[1] == 100 && v[2] == 100;
         }},
        {"Speed above maximum", Colour,
         [](BaseImpl &c) { return c.put_Speed(std::uint16_t(c.m_model->speedMax + 5)); }, S_OK,
         [](BaseImpl &c) {
             // A speed that is too high is lowered to the model's maximum and reported as success,
             // not refused.
             std::uint16_t v = 0;
             return c.get_Speed(&v) == S_OK && v == c.m_model->speedMax;
         }},
        {"RawFormat mono", Mono,
         [](BaseImpl &c) {
             std::uint32_t code = 0, bits = 0;
             const HRESULT hr = c.get_RawFormat(&code, &bits);
             // Code and bit depth are checked here, because the row itself compares nothing but
             // the result.
             return code == 0x59595959u && bits == 8 ? hr : E_FAIL;
         },
         S_OK, nullptr},
        {"RawFormat code 0", Colour,
         [](BaseImpl &c) {
             // Code 0 is a valid pattern and must not be taken for a missing one. The null second
             // pointer shows that the depth is optional.
             c.m_pipeline->bayerCode = 0;
             std::uint32_t code = 0;
             const HRESULT hr = c.get_RawFormat(&code, nullptr);
             return code == 0x47524247u ? hr : E_FAIL;
         },
         S_OK, nullptr},
        {"RawFormat no pattern", Colour,
         [](BaseImpl &c) {
             // Code 4 stands for no pattern here, and the call fails although neither output was
             // asked for.
             c.m_pipeline->bayerCode = 4;
             return c.get_RawFormat(nullptr, nullptr);
         },
         E_UNEXPECTED, nullptr},
        {"PixelSize past the count", Colour,
         [](BaseImpl &c) {
             // The count itself is the first index out of range, so this catches a comparison that
             // is off by one.
             float x = 0, y = 0;
             return c.get_PixelSize(c.m_model->videoResCount, &x, &y);
         },
         E_INVALIDARG, nullptr},
        {"Hue 181", Colour, [](BaseImpl &c) { return c.put_Hue(181); }, E_INVALIDARG, nullptr},
        {"Hue mono", Mono, [](BaseImpl &c) { return c.put_Hue(10); }, E_NOTIMPL, nullptr},
        {"Gamma 19", Colour, [](BaseImpl &c) { return c.put_Gamma(19); }, E_INVALIDARG, nullptr},
        {"Contrast keeps gamma", Colour,
         [](BaseImpl &c) {
             // Gamma is set first and moved off its default of 100, so that a contrast call that
             // resets it would be noticed.
             const HRESULT hr = c.put_Gamma(150);
             return hr < 0 ? hr : c.put_Contrast(-40);
         },
         S_OK,
         [](BaseImpl &c) {
             int contrast = 0, gamma = 0;
             // Contrast and gamma reach the processor in one call, so setting the contrast has to
             // pass the current gamma along; the log line shows the pair -40, 150.
             return c.get_Contrast(&contrast) == S_OK && c.get_Gamma(&gamma) == S_OK && contrast == -40
                    && gamma == 150 && logHas("PL_SetContrastGamma: -40, 150");
         }},
        {"Gains in temperature mode", Colour,
         [](BaseImpl &c) {
             // The camera starts in temperature mode, where gains cannot be set directly.
             const int g[3] = {1, 2, 3};
             return c.put_WhiteBalanceGain(g);
         },
         E_NOTIMPL, nullptr},
        {"RealTime 3", Colour, [](BaseImpl &c) { return c.put_RealTime(3); }, E_INVALIDARG, nullptr},
        {"RealTime twice", Colour,
         [](BaseImpl &c) {
             // The second call changes nothing and answers S_FALSE; a failure of the first is
             // returned as it is.
             const HRESULT hr = c.put_RealTime(2);
             return hr < 0 ? hr : c.put_RealTime(2);
         },
         S_FALSE, nullptr},
        {"Curve pair on a deep model", Colour,
         [](BaseImpl &c) {
             // A model with deep samples needs the 16-bit table as well, so the 8-bit one alone
             // gives E_POINTER.
             static const std::uint8_t t8[256] = {};
             return c.put_Curve(t8, nullptr);
         },
         E_POINTER, nullptr},
        {"Mode without skip", Colour, [](BaseImpl &c) { return c.put_Mode(1); }, E_NOTIMPL, nullptr},
        {"Null out", Colour, [](BaseImpl &c) { return c.get_ExpoTime(nullptr); }, E_POINTER, nullptr},
        {"Flip bits", Colour,
         [](BaseImpl &c) {
             // Both flips are switched on and one off again, which shows that clearing one leaves
             // the other set.
             c.put_HFlip(1);
             c.put_VFlip(1);
             return c.put_HFlip(0);
         },
         S_OK,
         [](BaseImpl &c) {
             int h = 1, v = 0;
             return c.get_HFlip(&h) == S_OK && c.get_VFlip(&v) == S_OK && h == 0 && v == 1;
         }},
        {"Negative", Colour, [](BaseImpl &c) { return c.put_Negative(5); }, S_OK,
         [](BaseImpl &c) {
             int v = 0;
             // Any nonzero value reads back as 1, while the log keeps the 5 the caller passed.
             return c.get_Negative(&v) == S_OK && v == 1 && logHas("PL_SetNegative: 5");
         }},
        {"AE region round trip", Colour,
         [](BaseImpl &c) {
             const RoiRect r{100, 100, 300, 200};
             return c.put_AEAuxRect(&r);
         },
         S_OK,
         [](BaseImpl &c) {
             // Starts as an empty rectangle, so the four edges must come from the getter.
             RoiRect r{};
             return c.get_AEAuxRect(&r) == S_OK && r.left == 100 && r.top == 100 && r.right == 300 && r.bottom == 200;
         }},
        {"Mode times without trigger", Colour, [](BaseImpl &c) { return c.put_ModeExpoTime(1, 1000); }, E_NOTIMPL,
         nullptr},
        {"Curve without curve support", Mono, [](BaseImpl &c) { return c.put_Curve(nullptr, nullptr); }, E_NOTIMPL,
         nullptr},
        {"Resolution value 0 reads 25", Mono, [](BaseImpl &c) { return HRESULT(c.GetResolutionValue()); }, 25,
         nullptr},
        {"Gamma fallback", Colour,
         [](BaseImpl &c) {
             // Deleting the processor affects this row alone, since each row makes its own camera.
             // The getter then fails but still writes the default gamma of 100.
             c.m_pipeline->DeleteProcessor();
             int gamma = 0;
             const HRESULT hr = c.get_Gamma(&gamma);
             return gamma == 100 ? hr : E_FAIL;
         },
         E_UNEXPECTED, nullptr},
    };
    return table;
}

// The 24-bit frames of a push stream, checked against a value.
struct Frames {
    // The counters are atomic because the callback updates them while the test polls them.
    std::atomic<int> frames{0};
    std::atomic<int> matching{0};
    // No byte is negative, so -1 means that no frame matches until a test sets a value.
    std::atomic<int> expected{-1};
    static void callback(const void *image, const void *header, int, void *context)
    {
        auto *f = static_cast<Frames *>(context);
        if (!image || !header)
            return;
        const auto *info = static_cast<const OrvikcamFrameInfo *>(header);
        const auto *px = static_cast<const std::uint8_t *>(image);
        // Starts out false when no value is expected, which also skips the loop below.
        bool all = f->expected >= 0;
        // Checks the first row only, three bytes per pixel; that is enough for a curve that maps
        // all levels to one value.
        for (std::uint32_t x = 0; all && x < info->width * 3; ++x)
            all = px[x] == f->expected;
        ++f->frames;
        if (all)
            ++f->matching;
    }
};

} // namespace

// Each test makes its cameras through make(), which records them in m_objects; cleanup() closes
// them and then takes down the simulated device. The table test runs one row of cases() at a time
// on a freshly started camera.
class TestProperties : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;
    // Lets cleanup() close a camera even when a failed check left the test early.
    std::vector<BaseImpl *> m_objects;
    ModelRecord m_mono{};
    // m_mono points into this vector, so it must not be resized once initTestCase has set it up.
    std::vector<ResolutionEntry> m_monoTable;

    const ModelRecord *islay() const { return FindModelByProductId(0x3723); }

    BaseImpl *make(Model model)
    {
        // The simulated device is configured before Create opens it, as the camera object works
        // from what the device reports.
        m_fixture.cam->setIslayGeometry(true);
        m_fixture.cam->setBlockSize(kSonyCmosModels[0].bulkSize);
        m_fixture.cam->setSensorI2c(0, 8);
        BaseImpl *c = ImplUsb<CIslay>::Create(u"0-3723", new Implcfg, model == Mono ? &m_mono : islay());
        m_objects.push_back(c);
        return c;
    }

private slots:
    void initTestCase()
    {
        Win::Clock::setScale(0.01);
        setLogSink(keepLog);
        putFlags(0x200, 0x48300);
        RegisterUsbModelFactories();
        // The lookup must succeed before the record is copied below.
        QVERIFY(islay());
        m_mono = *islay();
        // The mono variant's first resolution has no nominal frame rate.
        m_monoTable.assign(islay()->resTable, islay()->resTable + islay()->videoResCount);
        // The table is a copy, so the zero does not reach the registered model. GetResolutionValue
        // falls back to 25 for it, as a row of the table checks.
        m_monoTable[0].frameRate = 0;
        m_mono.resTable = m_monoTable.data();
        m_mono.flags |= MF_MONO;
        // Makes put_Curve answer E_NOTIMPL for the mono model, while the colour model keeps its
        // curve support.
        m_mono.hasCurve = 0;
    }
    void init()
    {
        m_fixture.init();
        // Rows look for text with logHas, so lines from an earlier row must be gone or they could
        // satisfy the check.
        clearLog();
    }
    void cleanup()
    {
        // Cameras close while the simulated device still exists; the fixture goes last.
        for (BaseImpl *c : m_objects)
            c->close();
        m_objects.clear();
        m_fixture.cleanup();
    }

    void table_data()
    {
        QTest::addColumn<int>("row");
        // The data holds just the index, and the test fetches the case, with its functions, from
        // the same vector.
        for (std::size_t i = 0; i < cases().size(); ++i)
            QTest::newRow(cases()[i].name) << int(i);
    }
    void table()
    {
        QFETCH(int, row);
        const Case &k = cases()[std::size_t(row)];
        BaseImpl *c = make(k.model);
        // Started without a frame callback; the properties need a running camera with a processor,
        // not its images.
        QVERIFY(c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, dropEvent, nullptr, nullptr, 0) >= 0);
        QVERIFY(c->m_pipeline->hasProcessor());
        // A mismatch returns from the test here, so the follow-up below sees only an operation
        // that ended as expected.
        QCOMPARE(unsigned(k.op(*c)), unsigned(k.expected));
        if (k.after)
            QVERIFY(k.after(*c));
    }

    // Without a processor the colour getters write their defaults.
    void fallbacksWithoutProcessor()
    {
        BaseImpl *c = make(Colour);
        c->m_pipeline->DeleteProcessor();
        // 7 is none of the defaults 0, 128 and 100, so a getter that fails without writing is
        // noticed.
        int hue = 7, saturation = 7, gamma = 7;
        QCOMPARE(c->get_Hue(&hue), E_UNEXPECTED);
        QCOMPARE(c->get_Saturation(&saturation), E_UNEXPECTED);
        QCOMPARE(c->get_Gamma(&gamma), E_UNEXPECTED);
        QCOMPARE(hue, 0);
        QCOMPARE(saturation, 128);
        QCOMPARE(gamma, 100);
    }

    // The SDK keeps its own copy of a tone curve: the caller's table is
    // overwritten and freed, and the stream still shows the curve.
    void curveTableOwned()
    {
        BaseImpl *c = make(Colour);
        QVERIFY(c->m_model->hasCurve);
        Frames f;
        QVERIFY(c->start(nullptr, nullptr, Frames::callback, nullptr, nullptr, &f, dropEvent, nullptr, nullptr, 0)
                >= 0);
        // Set before the curve is handed over, so that the frames counted first prove that a plain
        // image does not match.
        f.expected = 77;
        QVERIFY(waitUntil([&] { return f.frames >= 2; }));
        QCOMPARE(f.matching.load(), 0); // the check tells the curve from a plain frame
        auto *t8 = new std::uint8_t[256];
        auto *t16 = new std::uint16_t[65536];
        std::fill(t8, t8 + 256, std::uint8_t(77));
        // The deep table holds 77 scaled by 16, which is 1232, and the 24-bit frames are expected
        // to show 77.
        std::fill(t16, t16 + 65536, std::uint16_t(77 << 4));
        QCOMPARE(c->put_Curve(t8, t16), S_OK);
        // Zeroed before being freed: if the SDK still read the caller's memory, frames would turn
        // to 0 instead of staying at 77, even if the freed block were left untouched.
        std::fill(t8, t8 + 256, std::uint8_t(0));
        std::fill(t16, t16 + 65536, std::uint16_t(0));
        delete[] t8;
        delete[] t16;
        // A frame already in processing may show the old curve; then only the curve.
        QVERIFY(waitUntil([&] { return f.matching >= 1; }));
        // Counting starts afresh after the first match; from here at least ten more frames must
        // arrive, and all of them must show the curve.
        const int from = f.frames, matchedFrom = f.matching;
        QVERIFY(waitUntil([&] { return f.frames >= from + 10; }));
        QCOMPARE(f.matching - matchedFrom, f.frames - from);
        // The callback's context is the local f, so the stream stops before f goes out of scope.
        c->stop();
    }
};

QTEST_GUILESS_MAIN(TestProperties)
#include "tst_properties.moc"
