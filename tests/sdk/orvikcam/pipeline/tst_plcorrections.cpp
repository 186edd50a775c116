/*
 * Tests the image corrections of the camera pipeline: white balance, black balance, vignetting,
 * defect repair, and flat and dark fields with their files. Most tests build a processor on a fake
 * camera model, ask for a one-shot measurement or set a status word, push synthetic frames through
 * it and compare samples, settings and return codes; the rest call a kernel directly on a small
 * buffer. Callbacks and debug lines end up in two file-level variables, g_reports and g_lines,
 * which init() empties before each run. The order inside a test matters: a request has to precede
 * the frame that serves it, and several checks depend on what an earlier frame left behind.
 */
#include "testkit.h"

#include "debugoutput.h"
#include "fixtures.h"
#include "pipelinefixtures.h"
#include "plbalance.h"
#include "plcalibration.h"
#include "plvignet.h"
#include "processstart.h"
#include "processstate.h"
#include "regkey.h"

#include <QFile>

#include <boost/property_tree/ptree.hpp>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using namespace PipelineTest;

namespace {

// Debug lines since the last clear. collect() appends to the list as the debug sink, and a test
// that needs to know which step logged a line clears it by hand first, as badFiles() does.
QStringList g_lines;
void collect(const char *text) { g_lines << QString::fromUtf8(text); }
bool logged(const QString &part)
{
    // A substring is enough, so a test can give just the start of a message, such as
    // "PL_DfcImport: mismatch", and leave out the numbers behind it.
    for (const QString &l : g_lines)
        if (l.contains(part))
            return true;
    return false;
}

// Call counts together with the values of the latest call. The counts show that a report came
// exactly as often as expected, which the values alone could not, since a repeated report would
// overwrite them with the same numbers.
struct Reports {
    int tempTintCalls = 0, temperature = 0, tint = 0;
    int gainCalls = 0, gains[3] = {};
    int flatCalls = 0, darkCalls = 0;
    int blackCalls = 0;
    std::uint16_t levels[3] = {};
};
Reports g_reports;
void onTempTint(void *, int t, int n)
{
    ++g_reports.tempTintCalls;
    g_reports.temperature = t;
    g_reports.tint = n;
}
void onGains(void *, const int g[3])
{
    ++g_reports.gainCalls;
    std::copy(g, g + 3, g_reports.gains);
}
void onFlat(void *, int, int, int) { ++g_reports.flatCalls; }
void onDark(void *, int, int, int) { ++g_reports.darkCalls; }
void onBlack(void *, const std::uint16_t l[3])
{
    ++g_reports.blackCalls;
    std::copy(l, l + 3, g_reports.levels);
}

// Works on its own copy of the setup and returns it with the five callbacks filled in. The
// handlers ignore their first argument and write to g_reports, so two processors in one test add
// to the same counters.
ProcessorSetup hooked(ProcessorSetup s)
{
    s.tempTintDone = onTempTint;
    s.wbGainsDone = onGains;
    s.flatFieldHook = onFlat;
    s.darkFieldHook = onDark;
    s.blackBalanceDone = onBlack;
    return s;
}

// Bytes in a row of w pixels with P samples each, rounded up to a multiple of 4. For example 6
// pixels of 3 samples take 18 bytes and give 20, while 64 pixels give 192 with no padding.
std::size_t stride8(int w, int P) { return (std::size_t(w) * std::size_t(P) + 3) & ~std::size_t(3); }

std::u16string u16(const QString &s) { return s.toStdU16String(); }

// Bayer code 1 (R G / G B) frame of w x h with the three colours' values.
std::vector<std::uint8_t> bayerFrame(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // Rows are packed without padding, unlike the output rows sized with stride8(). Even rows
    // alternate r and g, odd rows g and b, so half of the sites are green.
    std::vector<std::uint8_t> v(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[std::size_t(y) * w + x] = (y & 1) == 0 ? ((x & 1) == 0 ? r : g) : ((x & 1) == 0 ? g : b);
    return v;
}

} // namespace

// Qt Test runs a slot once for each row that its _data partner adds, and calls init() and
// cleanup() around every such run, so no row sees the reports of the one before.
class TstPlCorrections : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Tests compare absolute counts such as tempTintCalls == 1, so the counters have to start
        // from zero in every run.
        g_reports = Reports{};
        g_lines.clear();
        Win::setDebugOutputSink(collect);
        orvikcam::putFlags(0x200 | 0x100, 0x48300);
    }
    void cleanup()
    {
        Win::setDebugOutputSink(nullptr);
        // Passes the same second word as init(), but with 0 in place of the bits 0x200 and 0x100
        // that init() hands over.
        orvikcam::putFlags(0, 0x48300);
    }

    void regionPreparation_data();
    void regionPreparation();
    void whiteBalanceOfGreyFrame();
    void whiteBalanceBadRegionKeepsValues();
    void whiteBalanceServesOneFrame();
    void oneReportPerRequest_data();
    void oneReportPerRequest();
    void monoBlackBalanceTruncates();
    void deviceSumsNeedTheTrailer();
    void deviceWhiteBalanceBeforeBinning();
    void blackSubtraction();
    void vignetTables();
    void vignetSettings();
    void dynamicDefect_data();
    void dynamicDefect();
    void flatAndDarkKernels();
    void darkCaptureOfThreeFrames();
    void bayerDefectRepair();
    void disableDefectSwitch();
    void statusWords_data();
    void statusWords();
    void fileRoundTrip();
    void fullHdFlatFile();
    void badFiles_data();
    void badFiles();
    void secondImportIsSFalse();
    void colourInputCalibration();
};

// Rows for turning a requested region into frame coordinates. In the first, factor 2 turns 3 and
// 13 into 1 and 6, and the expected left and top are 0, the even number below 1.
void TstPlCorrections::regionPreparation_data()
{
    QTest::addColumn<QVector<int>>("region");
    QTest::addColumn<QVector<int>>("roi"); // empty: none
    QTest::addColumn<int>("factor");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVector<int>>("expected"); // left, top, right, bottom
    QTest::newRow("3..13 at factor 2") << QVector<int>{3, 3, 13, 13} << QVector<int>{} << 2 << true
                                       << QVector<int>{0, 0, 6, 6};
    QTest::newRow("clamped to the frame") << QVector<int>{-10, -5, 900, 900} << QVector<int>{} << 1 << true
                                          << QVector<int>{0, 0, 640, 480};
    // The roi origin is subtracted: 150 - 100 = 50, 120 - 100 = 20, and 200 - 100 = 100 for both
    // right and bottom.
    QTest::newRow("shifted into the roi") << QVector<int>{150, 120, 200, 200} << QVector<int>{100, 100, 500, 400}
                                          << 1 << true << QVector<int>{50, 20, 100, 100};
    // This region overlaps the roi between 100 and 200 but starts before it. It is refused, not
    // cut to the overlap, unlike the row above where a region beyond the frame is clamped.
    QTest::newRow("outside the roi") << QVector<int>{50, 50, 200, 200} << QVector<int>{100, 100, 500, 400} << 1
                                     << false << QVector<int>{};
    QTest::newRow("empty") << QVector<int>{20, 20, 20, 40} << QVector<int>{} << 1 << false << QVector<int>{};
    // Not empty as given, but 2 / 2 and 3 / 2 are both 1 in whole numbers, so nothing is left
    // after scaling. The check for an empty region therefore has to hold for the scaled values
    // too.
    QTest::newRow("empty once scaled") << QVector<int>{2, 2, 3, 3} << QVector<int>{} << 2 << false << QVector<int>{};
}

void TstPlCorrections::regionPreparation()
{
    QFETCH(QVector<int>, region);
    QFETCH(QVector<int>, roi);
    QFETCH(int, factor);
    QFETCH(bool, ok);
    QFETCH(QVector<int>, expected);
    const PixelRect r{region[0], region[1], region[2], region[3]};
    PixelRect hw{};
    if (!roi.isEmpty())
        hw = {roi[0], roi[1], roi[2], roi[3]};
    // Read further down only when the call succeeds; the failing rows carry an empty expected list
    // that has no elements to compare.
    BalanceRegion out{};
    QCOMPARE(PrepareBalanceRegion("WhiteBalanceInit", r, roi.isEmpty() ? nullptr : &hw, factor, 640, 480, false, &out),
             ok);
    // The text holds the numbers of the one failing row that has a roi. Another failing row with a
    // roi would need its own expected message.
    if (!roi.isEmpty() && !ok)
        QVERIFY(logged("WhiteBalanceInit: bad rc, ae = [50, 50, 200, 200], roi = [100, 100, 500, 400]"));
    if (ok)
        QCOMPARE((QVector<int>{out.left, out.top, out.right, out.bottom}), expected);
}

// A grey frame must give 6503 and 1000. The second half uses a frame whose red is 0, where a ratio
// of green to red has no value, and expects the same neutral pair instead of a failure or a
// missing report.
void TstPlCorrections::whiteBalanceOfGreyFrame()
{
    FakeModel m(MF_RAW8, 8, {{64, 32}});
    Proc8 p(PL_New8(hooked(setupFor(m.record, 64, 32))));
    QCOMPARE(PL_AwbOnce(p.get()), S_OK);
    auto raw = bayerFrame(64, 32, 90, 90, 90);
    std::vector<std::uint8_t> out(stride8(64, 3) * 32);
    ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
    QCOMPARE(g_reports.tempTintCalls, 1);
    QCOMPARE(g_reports.temperature, 6503);
    QCOMPARE(g_reports.tint, 1000);
    // The frame that serves the request also clears it, so the next measurement needs a new
    // PL_AwbOnce().
    QVERIFY(!p->wbOnceRequested);
    // Red sites all 0: neutral gains.
    QCOMPARE(PL_AwbOnce(p.get()), S_OK);
    raw = bayerFrame(64, 32, 0, 90, 40);
    ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
    QCOMPARE(g_reports.tempTintCalls, 2);
    QCOMPARE(g_reports.temperature, 6503);
    QCOMPARE(g_reports.tint, 1000);
}

// The frame is far from grey (200, 60, 30), so a report of 6503 and 1000 shows that nothing was
// measured from it. The request is still answered once, with the values held before.
void TstPlCorrections::whiteBalanceBadRegionKeepsValues()
{
    FakeModel m(MF_RAW8, 8, {{640, 480}});
    Proc8 p(PL_New8(hooked(setupFor(m.record, 640, 480))));
    // Right and bottom are inclusive in the stored region: 199 here appears as 200 in the logged
    // message.
    p->awbRegion = {50, 50, 199, 199};
    QCOMPARE(PL_AwbOnce(p.get()), S_OK);
    const PixelRect roi{100, 100, 499, 399}; // (100, 100, 500, 400), right and bottom exclusive
    // The raw frame has the size of the roi, 400 x 300, while the output buffer below is large
    // enough for the full 640 x 480.
    auto raw = bayerFrame(400, 300, 200, 60, 30);
    std::vector<std::uint8_t> out(stride8(640, 3) * 480);
    ProcessVideoFrame(p.get(), raw.data(), out.data(), &roi, 1, false);
    QVERIFY(logged("WhiteBalanceInit: bad rc, ae = [50, 50, 200, 200], roi = [100, 100, 500, 400]"));
    QCOMPARE(g_reports.tempTintCalls, 1); // reported with the old values
    QCOMPARE(g_reports.temperature, 6503);
    QCOMPARE(g_reports.tint, 1000);
}

// One request covers one frame: of the two frames after it only the first is reported. The red
// gain is 256 x 60 / 200 = 76.8, cut to 76, and the blue gain is exactly 512.
void TstPlCorrections::whiteBalanceServesOneFrame()
{
    FakeModel m(MF_RAW8, 8, {{64, 32}});
    Proc8 p(PL_New8(hooked(setupFor(m.record, 64, 32))));
    auto raw = bayerFrame(64, 32, 200, 60, 30);
    std::vector<std::uint8_t> out(stride8(64, 3) * 32);
    ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
    QCOMPARE(g_reports.tempTintCalls, 0); // no request, no report
    QCOMPARE(PL_AwbOnce(p.get()), S_OK);
    ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
    ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
    QCOMPARE(g_reports.tempTintCalls, 1);
    // Without a settings store the measured gains apply as they are: 256 x 60 / 200 and 256 x 60 / 30.
    QCOMPARE(p->wbGain[0], 76);
    QCOMPARE(p->wbGain[1], 256);
    QCOMPARE(p->wbGain[2], 512);
    // The same scene again gives the same gains: they do not build on the last ones.
    QCOMPARE(PL_AwbOnce(p.get()), S_OK);
    raw = bayerFrame(64, 32, 200, 60, 30); // the frames were balanced in place
    ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
    QCOMPARE(p->wbGain[0], 76);
    QCOMPARE(p->wbGain[2], 512);

    // A monochrome camera has no colours to balance. The call is refused, and it must not leave a
    // request pending that a later frame would try to serve.
    FakeModel mono(MF_RAW8 | MF_MONO, 8, {{64, 32}});
    Proc8 q(PL_New8(hooked(setupFor(mono.record, 64, 32, 3))));
    QCOMPARE(PL_AwbOnce(q.get()), E_NOTIMPL);
    QVERIFY(!q->wbOnceRequested);
    // The sample type is written out because a bare nullptr gives the compiler nothing to deduce
    // it from.
    QCOMPARE(PL_AwbOnce<std::uint8_t>(nullptr), E_UNEXPECTED);
}

void TstPlCorrections::oneReportPerRequest_data()
{
    QTest::addColumn<bool>("temptint");
    QTest::newRow("temperature and tint") << true;
    QTest::newRow("gains") << false;
}

// A grey frame: temperature/tint mode reports (6503, 1000), gain mode (0, 0, 0); once each.
void TstPlCorrections::oneReportPerRequest()
{
    QFETCH(bool, temptint);
    // Declared before the processor, so it is destroyed after it. The setup receives just the
    // address of the store, not the object.
    Implcfg store;
    store.ParseSpec(temptint ? "wb=temptint" : "wb=rgb");
    store.setTree(std::make_unique<boost::property_tree::ptree>());
    FakeModel m(MF_RAW8, 8, {{64, 32}});
    ProcessorSetup s = hooked(setupFor(m.record, 64, 32));
    s.store = &store;
    Proc8 p(PL_New8(s));
    // The two modes are started by different calls, PL_AwbOnce() for temperature and tint and
    // PL_AwbInit() for gains. Checking both counters afterwards shows that one mode does not also
    // report through the callback of the other.
    QCOMPARE(temptint ? PL_AwbOnce(p.get()) : PL_AwbInit(p.get()), S_OK);
    auto raw = bayerFrame(64, 32, 90, 90, 90);
    std::vector<std::uint8_t> out(stride8(64, 3) * 32);
    ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
    if (temptint) {
        QCOMPARE(g_reports.tempTintCalls, 1);
        QCOMPARE(g_reports.gainCalls, 0);
        QCOMPARE(g_reports.temperature, 6503);
        QCOMPARE(g_reports.tint, 1000);
    } else {
        QCOMPARE(g_reports.tempTintCalls, 0);
        QCOMPARE(g_reports.gainCalls, 1);
        // Reported gains are offsets around a neutral 0 here, unlike wbGain, where 256 is neutral.
        QCOMPARE((std::vector<int>(g_reports.gains, g_reports.gains + 3)), (std::vector<int>{0, 0, 0}));
    }
}

// Seven of every ten samples are 65 and three are 64, so the mean is (455 + 192) / 10 = 64.7.
// Rounding would give 65; the expected 64 pins truncation. The single mean goes into all three
// levels, in the settings as well as in the report.
void TstPlCorrections::monoBlackBalanceTruncates()
{
    FakeModel m(MF_RAW16 | MF_MONO, 12, {{40, 20}});
    Proc16 p(PL_New16(hooked(setupFor(m.record, 40, 20, 4))));
    // Inclusive edges again: 0..39 by 0..19 is the whole 40 x 20 frame, which the mean of 64.7
    // depends on.
    p->abbRegion = {0, 0, 39, 19};
    std::vector<std::uint16_t> raw(40 * 20);
    for (int i = 0; i < 40 * 20; ++i)
        raw[std::size_t(i)] = (i % 10) < 7 ? 65 : 64; // mean 64.7
    QCOMPARE(PL_AbbOnce(p.get()), S_OK);
    std::vector<std::uint16_t> out(40 * 20);
    ProcessVideoFrameMono(p.get(), raw.data(), nullptr, out.data(), nullptr, 1, false);
    QCOMPARE(g_reports.blackCalls, 1);
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(int(p->settings.blackLevel[c]), 64);
        QCOMPARE(int(g_reports.levels[c]), 64);
    }
}

// With ispBlackBalance set, the level comes from a sum the camera appends after the image. The
// image itself is all zeros, so the 37 at the end can only come from that trailer.
void TstPlCorrections::deviceSumsNeedTheTrailer()
{
    FakeModel m(MF_RAW16 | MF_MONO, 12, {{40, 20}});
    ProcessorSetup s = hooked(setupFor(m.record, 40, 20, 4));
    s.ispBlackBalance = 1;
    Proc16 p(PL_New16(s));
    p->abbRegion = {0, 0, 9, 9}; // 100 pixels
    // 64 extra samples are 128 bytes, more than the 72 trailer bytes that the test claims to have
    // received.
    std::vector<std::uint16_t> buffer(40 * 20 + 64, 0);
    const std::int64_t sum = 100 * 37;
    // The sum sits 24 bytes into the trailer, which starts right behind the 1600 image bytes. It
    // is 3700 for 100 pixels, and 3700 / 100 gives the level 37.
    std::memcpy(reinterpret_cast<std::uint8_t *>(buffer.data()) + 40 * 20 * 2 + 24, &sum, 8);
    std::vector<std::uint16_t> out(40 * 20);
    // Short of the trailer: nothing measured.
    QCOMPARE(PL_AbbOnce(p.get()), S_OK);
    // One byte less than the image plus 72. A trailer that is not complete must be ignored even
    // though the sum itself is present in the buffer.
    ProcessVideoFrameMono(p.get(), buffer.data(), nullptr, out.data(), nullptr, 1, false, 40 * 20 * 2 + 71);
    QCOMPARE(int(p->settings.blackLevel[0]), 0);
    QCOMPARE(PL_AbbOnce(p.get()), S_OK);
    ProcessVideoFrameMono(p.get(), buffer.data(), nullptr, out.data(), nullptr, 1, false, 40 * 20 * 2 + 72);
    QCOMPARE(int(p->settings.blackLevel[0]), 37);
}

// The camera's sums follow the frame as it was sent: with binning 2 the
// trailer still starts after 40 x 20 samples.
void TstPlCorrections::deviceWhiteBalanceBeforeBinning()
{
    FakeModel m(MF_RAW8 | MF_ISP, 8, {{40, 20}});
    Proc8 p(PL_New8(hooked(setupFor(m.record, 40, 20))));
    // 10 x 10 pixels, the count the sums below are built for: means of 50 for red, 100 for green
    // and 25 for blue.
    p->awbRegion = {0, 0, 9, 9};
    std::vector<std::uint8_t> buffer(40 * 20 + 72, 0);
    const std::int64_t sums[3] = {100 * 50, 100 * 100, 100 * 25};
    std::memcpy(buffer.data() + 40 * 20 + 24, sums, sizeof sums);
    // Binning by 2 makes the output 20 x 10, while the input and its trailer keep the size that
    // was sent.
    std::vector<std::uint8_t> out(stride8(20, 3) * 10);
    // The short count has to come first, while the gains are still 256. The complete trailer then
    // gives 256 x 100 / 50 = 512 for red and 256 x 100 / 25 = 1024 for blue.
    for (std::uint32_t received : {40u * 20 + 71, 40u * 20 + 72}) {
        QCOMPARE(PL_AwbOnce(p.get()), S_OK);
        // Set anew for each frame, since processing a frame puts it back to 0.
        p->receivedBytes = received;
        ProcessVideoFrame(p.get(), buffer.data(), out.data(), nullptr, 2, false);
        const bool covered = received == 40u * 20 + 72;
        QCOMPARE(p->wbGain[0], covered ? 512 : 256);
        QCOMPARE(p->wbGain[2], covered ? 1024 : 256);
        QCOMPARE(p->receivedBytes, 0u); // used by its own frame only
    }
}

// Subtraction stops at 0 instead of wrapping: 10 - 16 gives 0, where plain 8-bit arithmetic would
// give 250. A sample equal to the level, 16, also becomes 0.
void TstPlCorrections::blackSubtraction()
{
    const std::uint16_t levels[3] = {16, 16, 16};
    std::uint8_t raw8[4] = {10, 200, 16, 17};
    SubtractBlackBayer8(1, levels, 2, 2, raw8);
    QCOMPARE((std::vector<int>(raw8, raw8 + 4)), (std::vector<int>{0, 184, 0, 1}));
    // Per site: red 100, green 10, blue 1 on code 1 (R G / G B).
    const std::uint16_t sites[3] = {100, 10, 1};
    std::uint16_t raw16[4] = {1000, 1000, 1000, 1000};
    SubtractBlackBayer16(1, sites, 2, 2, raw16);
    QCOMPARE((std::vector<int>(raw16, raw16 + 4)), (std::vector<int>{900, 990, 990, 999}));
    // The 8-bit form takes the low byte.
    const std::uint16_t wide[3] = {0x0105, 0x0105, 0x0105};
    // The low byte of 0x0105 is 5, and 10 - 5 = 5. With the full level of 261 the result would be
    // 0, so this value tells the two apart.
    std::uint8_t raw[4] = {10, 10, 10, 10};
    SubtractBlackBayer8(2, wide, 2, 2, raw);
    QCOMPARE(int(raw[0]), 5);
}

void TstPlCorrections::vignetTables()
{
    // Chosen for a whole half diagonal: the corner is 20 columns and 15 rows from the centre, and
    // the root of 400 + 225 is 25. The map holds this radius for each pixel, and it is the index
    // into the gain table.
    const int w = 40, h = 30;
    std::vector<std::int32_t> map(std::size_t(w) * h);
    std::vector<double> gains(vignetGainCount(w, h));
    MakeVignetTables(w, h, 0.0, 0.125, map.data(), gains.data());
    for (double g : gains)
        QCOMPARE(g, 1.0);
    QCOMPARE(map[std::size_t(15) * w + 20], 0); // the centre
    QCOMPARE(map[0], 25);
    // Amount 0: every pixel within one step.
    std::vector<std::uint8_t> image(stride8(w, 3) * h);
    // Multiplying by 37 and keeping the low byte spreads the values over the 8-bit range, so the
    // one-step limit below is tried on dark and bright samples alike.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = std::uint8_t(i * 37);
    auto before = image;
    ApplyVignet8Bgr(image.data(), w, h, map.data(), gains.data(), 8, 3);
    for (std::size_t i = 0; i < image.size(); ++i)
        QVERIFY(std::abs(int(image[i]) - int(before[i])) <= 1);
    // A negative amount darkens toward the corners, a positive one brightens.
    MakeVignetTables(w, h, -0.5, 0.0, map.data(), gains.data());
    // Index 25 is the corner and index 10 lies on the way to it, so this checks the direction of
    // the falloff as well as its sign. The centre, index 0, keeps gain 1.
    QVERIFY(gains[25] < gains[10] && gains[10] < 1.0);
    QCOMPARE(gains[0], 1.0);
    MakeVignetTables(w, h, 0.5, 0.0, map.data(), gains.data());
    QVERIFY(gains[25] > 1.0);
    // Mid point 0.25: radii below a quarter of the half diagonal keep gain 1.
    MakeVignetTables(w, h, 0.5, 0.25, map.data(), gains.data());
    // A quarter of the half diagonal 25 is 6.25, so radius 6 is still inside the flat part and 7
    // is the first one outside.
    QCOMPARE(gains[6], 1.0);
    QVERIFY(gains[7] > 1.0);
}

// Out-of-range settings are clamped and still return S_OK: 200 becomes 100, 1e9 becomes 100.0 and
// a mid point of 0.5 becomes 0.25. NaN cannot be clamped to either end and is refused.
void TstPlCorrections::vignetSettings()
{
    FakeModel m(MF_RAW8, 8, {{64, 32}});
    Proc8 p(PL_New8(setupFor(m.record, 64, 32)));
    int v = 0;
    QCOMPARE(PL_SetVignetMidPointInt(p.get(), 200), S_OK);
    QCOMPARE(PL_GetVignetMidPointInt(p.get(), &v), S_OK);
    QCOMPARE(v, 100);
    QCOMPARE(PL_SetVignetAmountInt(p.get(), 50), S_OK);
    QCOMPARE(PL_GetVignetAmountInt(p.get(), &v), S_OK);
    // The getter may come back one lower than what was set, so either number passes.
    QVERIFY(v == 50 || v == 49);
    QCOMPARE(PL_SetVignetAmount(p.get(), 1e9), S_OK);
    double d = 0;
    QCOMPARE(PL_GetVignetAmount(p.get(), &d), S_OK);
    QCOMPARE(d, 100.0);
    QCOMPARE(PL_SetVignetMidPoint(p.get(), 0.5), S_OK);
    QCOMPARE(PL_GetVignetMidPoint(p.get(), &d), S_OK);
    QCOMPARE(d, 0.25);
    QCOMPARE(PL_SetVignetAmount(p.get(), std::nan("")), E_INVALIDARG);
    // Even with no processor the output is written: d goes from 0.25 to 0.125, while the return
    // code reports the error.
    QCOMPARE(PL_GetVignetMidPoint<std::uint8_t>(nullptr, &d), E_UNEXPECTED);
    QCOMPARE(d, 0.125);
    // Enabled: the frame builds the tables for its size.
    p->settings.vignetEnable = 1;
    QCOMPARE(PL_SetVignetAmount(p.get(), -0.4), S_OK);
    auto raw = bayerFrame(64, 32, 120, 120, 120);
    std::vector<std::uint8_t> out(stride8(64, 3) * 32);
    ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
    // The table size is recorded by the frame, not by the setter, so it can be checked only after
    // a frame has run.
    QCOMPARE(p->vignetWidth, 64);
    QCOMPARE(p->vignetHeight, 32);
    QVERIFY(out[std::size_t(16) * stride8(64, 3) + 32 * 3] > out[3 * 3]); // centre brighter than a corner
}

// T1 and T2 are the two thresholds passed to the filter, and around is the value of the
// neighbours. T2 acts as a percentage of the neighbours' mean: with 100 the pixel becomes 100,
// with 50 it becomes 50. The last two rows each switch the filter off through one threshold while
// the other would let it run.
void TstPlCorrections::dynamicDefect_data()
{
    QTest::addColumn<int>("t1");
    QTest::addColumn<int>("t2");
    QTest::addColumn<int>("around");
    QTest::addColumn<int>("expected");
    QTest::newRow("255 among 100s") << 20 << 100 << 100 << 100;
    QTest::newRow("255 among 200s stays") << 20 << 100 << 200 << 255;
    QTest::newRow("T2 50 halves the mean") << 20 << 50 << 100 << 50;
    QTest::newRow("T1 10 never runs") << 10 << 100 << 100 << 255;
    QTest::newRow("T2 0 never runs") << 50 << 0 << 100 << 255;
}

void TstPlCorrections::dynamicDefect()
{
    QFETCH(int, t1);
    QFETCH(int, t2);
    QFETCH(int, around);
    QFETCH(int, expected);
    const int w = 6, h = 5;
    // One and three samples per pixel give rows of 8 and 20 bytes, both padded at width 6, so a
    // filter that confused width with row length would miss the centre.
    for (int P : {1, 3}) {
        std::vector<std::uint8_t> image(stride8(w, P) * h, std::uint8_t(around));
        const std::size_t centre = 2 * stride8(w, P) + 2 * std::size_t(P);
        image[centre] = 255;
        // Just as bright as the centre, but without a full ring of neighbours; it has to keep its
        // value in every row of the table.
        image[0] = 255; // a border pixel
        DynamicDefect8Color(image.data(), w, h, P, t1, t2);
        QCOMPARE(int(image[centre]), expected);
        QCOMPARE(int(image[0]), 255);
        // The same scene in 16 bits with every value times 16, so the expected result is scaled by
        // 16 too. The corner sample 4095 is the border case here.
        std::vector<std::uint16_t> wide(std::size_t(w) * h, std::uint16_t(around * 16));
        wide[2 * w + 2] = 255 * 16;
        wide[w - 1] = 4095;
        DynamicDefect16Mono(wide.data(), w, h, 1, t1, t2);
        QCOMPARE(int(wide[2 * w + 2]), expected * 16);
        QCOMPARE(int(wide[w - 1]), 4095);
    }
    // Mono with three samples: the first tested, the replacement in all three.
    std::vector<std::uint8_t> mono(stride8(w, 3) * h, 100);
    // First sample of pixel 2 in row 2: two rows of 20 bytes plus 2 x 3. Its second sample is set
    // to a different value, 7, to show whether it is overwritten.
    const std::size_t c = 2 * stride8(w, 3) + 6;
    mono[c] = 255;
    mono[c + 1] = 7;
    DynamicDefect8Mono(mono.data(), w, h, 3, 20, 100);
    QCOMPARE(int(mono[c + 1]), t1 > 10 && t2 ? 100 : 100); // always written from the first sample's test
}

// Gains are fixed point with 4096 as 1.0, so 8192 doubles. Results stop at the largest value of
// the bit depth: 200 doubled is held at 255, and 3000 doubled at 4095 for 12 bits.
void TstPlCorrections::flatAndDarkKernels()
{
    struct Case {
        int bits;
        std::uint32_t gain;
        std::uint32_t in, out;
    } cases[] = {{8, 4096, 200, 200}, {8, 8192, 100, 200}, {8, 8192, 200, 255},
                 {12, 4096, 3000, 3000}, {12, 8192, 1000, 2000}, {12, 8192, 3000, 4095}};
    for (const Case &c : cases)
        for (bool simd : {false, true}) {
            // Each case runs with simd off and on, and both have to give the same number. The last
            // of the 64 samples is the one compared, so a loop that ended early would show.
            std::vector<std::uint32_t> gains(64, c.gain);
            if (c.bits == 8) {
                std::vector<std::uint8_t> raw(64, std::uint8_t(c.in));
                ApplyFlatField8Frame(8, 8, raw.data(), 8, gains.data(), simd);
                QCOMPARE(std::uint32_t(raw[63]), c.out);
            } else {
                std::vector<std::uint16_t> raw(64, std::uint16_t(c.in));
                ApplyFlatField16Frame(8, 8, raw.data(), c.bits, gains.data(), simd);
                QCOMPARE(std::uint32_t(raw[63]), c.out);
            }
        }
    // The dark value 20 is above the sample 15, and the result is held at 0.
    std::vector<std::uint8_t> raw(64, 15), dark(64, 20);
    SubtractDarkField8(8, 8, raw.data(), dark.data(), true);
    QCOMPARE(int(raw[5]), 0);
}

// The low byte of 0xFF000003 asks for three frames. Their levels are 10, 11 and 12, so the
// averaged dark frame must read 11. The field becomes ready only with the third frame, though the
// callback comes after each one.
void TstPlCorrections::darkCaptureOfThreeFrames()
{
    FakeModel m(MF_RAW8, 8, {{32, 16}});
    Proc8 p(PL_New8(hooked(setupFor(m.record, 32, 16))));
    QCOMPARE(PL_SetDfcStatus(p.get(), 0xFF000003u), S_OK);
    QCOMPARE(PL_DfcOnce(p.get()), S_OK);
    std::vector<std::uint8_t> out(stride8(32, 3) * 16);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!p->darkFieldReady);
        std::vector<std::uint8_t> raw(32 * 16, std::uint8_t(10 + i)); // mean 11
        raw[8 * 32 + 8] = 200;                                          // a hot pixel
        ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
        QCOMPARE(g_reports.darkCalls, i + 1);
    }
    QVERIFY(p->darkFieldReady);
    QVERIFY(!p->darkFieldCapturing);
    QCOMPARE(int(p->darkFrame.as<std::uint8_t>()[0]), 11);
    // The hot pixel is 200 in all three frames, so its mean stays 200 and stands out from the 11
    // around it. It is kept in the dark frame and also entered in the defect list.
    QCOMPARE(int(p->darkFrame.as<std::uint8_t>()[8 * 32 + 8]), 200);
    QCOMPARE(int(p->defects.size()), 1);
    QCOMPARE(int(p->defects[0].x), 8);
    // Enabled: the dark frame comes off the next frame.
    QCOMPARE(PL_SetDfcStatus(p.get(), 1), S_OK);
    QCOMPARE(PL_GetDfcStatus(p.get()), 1u);
    std::vector<std::uint8_t> raw(32 * 16, 15);
    // FlatDarkSteps() is called on its own here, so the test sets the height itself. With the dark
    // level 11, a sample of 15 becomes 4.
    p->height = 16;
    FlatDarkSteps(p.get(), raw.data(), 32, 16);
    QCOMPARE(int(raw[0]), 4);
}

// In a Bayer frame the nearest sites of the same colour are two pixels away, so the repair takes
// (10 + 20 + 30 + 40) / 4 = 25. The 250 right next to the defect belongs to another colour and
// must not raise the result.
void TstPlCorrections::bayerDefectRepair()
{
    FakeModel m(MF_RAW8, 8, {{20, 20}});
    Proc8 p(PL_New8(setupFor(m.record, 20, 20)));
    std::vector<std::uint8_t> raw(400, 0);
    raw[8 * 20 + 10] = 10;  // (10, 8)
    raw[12 * 20 + 10] = 20; // (10, 12)
    raw[10 * 20 + 8] = 30;  // (8, 10)
    raw[10 * 20 + 12] = 40; // (12, 10)
    raw[10 * 20 + 10] = 250;
    raw[10 * 20 + 11] = 250; // a neighbour at distance 1 is not used
    p->defects = {{10, 10}};
    p->height = 20;
    InterpolateDefects8(20, raw.data(), p.get());
    QCOMPARE(int(raw[10 * 20 + 10]), 25);
    // Monochrome: distance 1, and list order: the later entry sees the repaired one.
    FakeModel mono(MF_RAW8 | MF_MONO, 8, {{20, 20}});
    Proc8 q(PL_New8(setupFor(mono.record, 20, 20, 3)));
    std::vector<std::uint8_t> r(400, 100);
    r[5 * 20 + 5] = 255;
    r[5 * 20 + 6] = 255;
    // The order of this list decides the result. (5, 5) is repaired first and still sees 255 on
    // its right: 555 >> 2 = 138. (6, 5) then sees that 138 on its left: 438 >> 2 = 109.
    q->defects = {{5, 5}, {6, 5}};
    q->height = 20;
    InterpolateDefects8(20, r.data(), q.get());
    QCOMPARE(int(r[5 * 20 + 5]), (100 + 100 + 100 + 255) >> 2);
    QCOMPARE(int(r[5 * 20 + 6]), (100 + 100 + 100 + 138) >> 2);
    // Flag 0x1000 off: nothing.
    q->settings.flags &= ~kProcDefectCorrection;
    // Made defective again, because the earlier pass had already repaired it and an unchanged 138
    // would prove less.
    r[5 * 20 + 5] = 255;
    InterpolateDefects8(20, r.data(), q.get());
    QCOMPARE(int(r[5 * 20 + 5]), 255);
}

// Sets a registry value, starts the process state again so that it is read, and expects a listed
// defect to stay as it is. The processor is created after the restart, with the switch already in
// force.
void TstPlCorrections::disableDefectSwitch()
{
    RegValue v;
    v.type = REG_DWORD;
    const std::uint32_t one = 1;
    // A REG_DWORD is stored as its four raw bytes, so the number is copied in memory order and not
    // as text.
    v.data.assign(reinterpret_cast<const char *>(&one), reinterpret_cast<const char *>(&one) + 4);
    RegKey::setValue(RegRoot::LocalMachine, "SYSTEM", "DisableDefect", v);
    QTemporaryDir dir;
    startProcess(dir.filePath("liborvikcam.so").toStdString());
    QVERIFY(!loadSwitches().defectCorrection);
    FakeModel m(MF_RAW8, 8, {{20, 20}});
    Proc8 p(PL_New8(setupFor(m.record, 20, 20)));
    std::vector<std::uint8_t> raw(400, 10);
    raw[10 * 20 + 10] = 250;
    p->defects = {{10, 10}};
    p->height = 20;
    InterpolateDefects8(20, raw.data(), p.get());
    QCOMPARE(int(raw[10 * 20 + 10]), 250);
    // Removing the value is not enough on its own: the second startProcess() makes the switch be
    // read again, so that later tests have defect correction back.
    RegKey::removeValue(RegRoot::LocalMachine, "SYSTEM", "DisableDefect");
    startProcess(dir.filePath("liborvikcam.so").toStdString());
    QVERIFY(loadSwitches().defectCorrection);
}

// 0xFFFFFFFF clears, 1 enables, 0 disables, and 0xFF000000 plus a count from 1 to 255 sets the
// number of frames. The word read back is 1 for enabled and 2 for a field that is ready but off;
// that 2 is a result only, and writing it is refused.
void TstPlCorrections::statusWords_data()
{
    QTest::addColumn<bool>("ready");
    QTest::addColumn<unsigned>("value");
    QTest::addColumn<int>("result");
    QTest::addColumn<unsigned>("word");
    QTest::newRow("clear, none") << false << 0xFFFFFFFFu << int(S_FALSE) << 0u;
    QTest::newRow("clear, ready") << true << 0xFFFFFFFFu << int(S_OK) << 0u;
    QTest::newRow("on, none") << false << 1u << int(E_UNEXPECTED) << 0u;
    QTest::newRow("on, ready") << true << 1u << int(S_OK) << 1u;
    QTest::newRow("off, ready") << true << 0u << int(S_OK) << 2u;
    QTest::newRow("frames 5") << false << 0xFF000005u << int(S_OK) << 0u;
    QTest::newRow("frames 0") << false << 0xFF000000u << int(E_INVALIDARG) << 0u;
    QTest::newRow("frames 256") << false << 0xFF000100u << int(E_INVALIDARG) << 0u;
    QTest::newRow("other") << false << 2u << int(E_INVALIDARG) << 0u;
}

void TstPlCorrections::statusWords()
{
    QFETCH(bool, ready);
    QFETCH(unsigned, value);
    QFETCH(int, result);
    QFETCH(unsigned, word);
    FakeModel m(MF_RAW8, 8, {{16, 8}});
    Proc8 p(PL_New8(hooked(setupFor(m.record, 16, 8))));
    p->flatFieldReady = ready;
    QCOMPARE(int(PL_SetFfcStatus(p.get(), value)), result);
    QCOMPARE(PL_GetFfcStatus(p.get()), word);
    // Clearing reports through the callback only if there was a field to clear. Enabling,
    // disabling and setting the frame count stay silent.
    QCOMPARE(g_reports.flatCalls, value == 0xFFFFFFFFu && ready ? 1 : 0);
    if (value == 0xFF000005u) {
        QCOMPARE(p->flatFrames, 5u);
        QCOMPARE(PL_FfcOnce(p.get()), S_OK);
        // While a capture is pending, the frame count shows up from bit 16 on, so 5 reads as
        // 0x50000.
        QCOMPARE(PL_GetFfcStatus(p.get()), 5u << 16);
    }
}

// Exports a captured flat field, imports it into a second processor and exports again; equal bytes
// show that nothing is lost on the way. The header takes 25 bytes with the bit depth in the last
// one, followed by 4 bytes per pixel for a flat field.
void TstPlCorrections::fileRoundTrip()
{
    QTemporaryDir dir;
    const int W = 48, H = 32;
    FakeModel m(MF_RAW8, 8, {{W, H}});
    Proc8 p(PL_New8(hooked(setupFor(m.record, W, H))));
    QCOMPARE(PL_FfcOnce(p.get()), S_OK);
    std::vector<std::uint8_t> out(stride8(W, 3) * H);
    auto raw = randomFrame<std::uint8_t>(W, H, 7, 3);
    for (auto &v : raw)
        v = std::uint8_t(v + 60);
    ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
    QVERIFY(p->flatFieldReady);
    const QString a = dir.filePath("a.ffc"), b = dir.filePath("b.ffc");
    QCOMPARE(PL_FfcExport(p.get(), u16(a).c_str(), W, H), S_OK);
    const QByteArray file = TvTest::readFileBytes(a);
    QCOMPARE(file.size(), 25 + 4 * W * H);
    static const unsigned char magic[16] = {0x16, 0x97, 0x9B, 0x49, 0x41, 0xA2, 0xE8, 0x4E,
                                            0xB1, 0x9F, 0x9F, 0xB4, 0xE9, 0x0F, 0xE5, 0x17};
    QCOMPARE(file.left(16), QByteArray(reinterpret_cast<const char *>(magic), 16));
    QCOMPARE(int(std::uint8_t(file[24])), 8);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary left behind

    Proc8 q(PL_New8(hooked(setupFor(m.record, W, H))));
    // The capture above has already called the callback, so the count starts again to cover the
    // import alone.
    g_reports.flatCalls = 0;
    QCOMPARE(PL_FfcImport(q.get(), u16(a).c_str(), W, H), S_OK);
    QCOMPARE(g_reports.flatCalls, 1);
    QVERIFY(q->flatFieldReady);
    QVERIFY(!q->flatFieldEnabled); // an import never enables
    QCOMPARE(PL_FfcExport(q.get(), u16(b).c_str(), W, H), S_OK);
    QCOMPARE(TvTest::readFileBytes(b), file);

    // The dark field the same way, with its own magic and 1-byte samples.
    QCOMPARE(PL_DfcExport(q.get(), u16(dir.filePath("none.dfc")).c_str(), W, H), E_UNEXPECTED);
    // The dark field is filled in by hand instead of captured, since just the file format is of
    // interest here. An 8-bit processor stores one byte per pixel, which gives 25 + 1536 bytes.
    q->darkFieldReady = true;
    QVERIFY(q->darkFrame.allocate(std::size_t(W) * H));
    std::memset(q->darkFrame.data(), 7, std::size_t(W) * H);
    const QString d = dir.filePath("d.dfc");
    QCOMPARE(PL_DfcExport(q.get(), u16(d).c_str(), W, H), S_OK);
    const QByteArray dark = TvTest::readFileBytes(d);
    QCOMPARE(dark.size(), 25 + W * H);
    QCOMPARE(dark.left(4), QByteArray("\x6C\x6A\x0A\xF6", 4));
}

// A 1920 x 1080 raw flat field: 25 + 4 x 1920 x 1080 bytes behind the GUID's binary layout.
void TstPlCorrections::fullHdFlatFile()
{
    const int W = 1920, H = 1080;
    FakeModel m(MF_RAW8, 8, {{W, H}});
    Proc8 p(PL_New8(hooked(setupFor(m.record, W, H))));
    QCOMPARE(PL_FfcOnce(p.get()), S_OK);
    std::vector<std::uint8_t> raw(std::size_t(W) * H, 100), out(stride8(W, 3) * H);
    // One sample at half the level of the rest keeps the frame from being uniform.
    raw[0] = 50;
    ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
    QVERIFY(p->flatFieldReady);
    QTemporaryDir dir;
    const QString f = dir.filePath("f.ffc");
    QCOMPARE(PL_FfcExport(p.get(), u16(f).c_str(), W, H), S_OK);
    const QByteArray bytes = TvTest::readFileBytes(f);
    QCOMPARE(bytes.size(), 8294425);
    QCOMPARE(bytes.left(16).toHex(), QByteArray("16979b4941a2e84eb19f9fb4e90fe517"));
    // The size passed to the export is checked against the tables, so a width of 1922 is refused.
    // A target in a directory that does not exist gives the same code.
    QCOMPARE(PL_FfcExport(p.get(), u16(f).c_str(), W + 2, H), E_INVALIDARG); // beyond the tables
    QCOMPARE(PL_FfcExport(p.get(), u16(dir.filePath("missing/f.ffc")).c_str(), W, H), E_INVALIDARG);
}

// kind picks the damage that badFiles() does to a good file, and line is the log text expected for
// it. In the mismatch messages the first number of each pair comes from the file and the second
// from the processor, as in bitdepth(8, 12).
void TstPlCorrections::badFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("line");
    QTest::newRow("24 bytes") << "short header" << "PL_DfcImport: bad file format";
    QTest::newRow("one byte short") << "short data" << "PL_DfcImport: read file failed";
    QTest::newRow("8-bit file in PlProc16") << "depth" << "PL_DfcImport: mismatch, width(16, 16), height(8, 8), bitdepth(8, 12)";
    QTest::newRow("flat magic") << "magic" << "PL_DfcImport: mismatch";
    QTest::newRow("negative width") << "negative" << "PL_DfcImport: mismatch, width(-16, 16)";
    QTest::newRow("missing file") << "missing" << "PL_DfcImport: failed to open file";
}

void TstPlCorrections::badFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, line);
    QTemporaryDir dir;
    FakeModel m(MF_RAW16, 12, {{16, 8}});
    Proc16 p(PL_New16(hooked(setupFor(m.record, 16, 8))));
    // A loaded dark field of 5s that a bad file must leave alone.
    p->darkFieldReady = p->darkFieldEnabled = true;
    // The size is in bytes, hence the factor 2 for 16-bit samples.
    QVERIFY(p->darkFrame.allocate(16 * 8 * 2));
    std::fill_n(p->darkFrame.as<std::uint16_t>(), 16 * 8, std::uint16_t(5));
    const QString good = dir.filePath("good.dfc");
    QCOMPARE(PL_DfcExport(p.get(), u16(good).c_str(), 16, 8), S_OK);
    QByteArray bytes = TvTest::readFileBytes(good);
    // Each branch breaks one thing. For depth the data is also cut to one byte per pixel, so the
    // length agrees with the 8 in the header and the depth alone is wrong. For negative, the bytes
    // F0 FF FF FF at offset 16 are the little-endian width -16.
    if (kind == "short header")
        bytes = bytes.left(24);
    else if (kind == "short data")
        bytes.chop(1);
    else if (kind == "depth")
        bytes = bytes.left(25 + 16 * 8), bytes[24] = 8;
    else if (kind == "magic")
        bytes[0] = char(0x16);
    else if (kind == "negative")
        bytes[16] = char(0xF0), bytes[17] = bytes[18] = bytes[19] = char(0xFF);
    const QString bad = dir.filePath("bad.dfc");
    if (kind != "missing")
        QVERIFY(TvTest::writeTextFile(bad, bytes));
    // The export above may have logged and reported too; from here on only the import counts.
    g_lines.clear();
    g_reports.darkCalls = 0;
    QCOMPARE(PL_DfcImport(p.get(), u16(bad).c_str(), 16, 8), E_INVALIDARG);
    // Every kind returns E_INVALIDARG, so the log line is what shows that the intended check
    // refused the file.
    QVERIFY2(logged(line), qPrintable(g_lines.join("|")));
    QCOMPARE(g_reports.darkCalls, 0);
    QVERIFY(p->darkFieldReady);
    std::vector<std::uint16_t> raw(16 * 8, 100);
    p->height = 8;
    FlatDarkSteps(p.get(), raw.data(), 16, 8);
    // 100 - 5 = 95: the dark field of 5s is still in place and enabled, so the failed import
    // neither replaced nor switched it off.
    QCOMPARE(int(raw[0]), 95); // the old correction still applies
}

// Importing the same file a second time into the same processor returns S_FALSE and sends no
// further report, so darkCalls stays at 1.
void TstPlCorrections::secondImportIsSFalse()
{
    QTemporaryDir dir;
    FakeModel m(MF_RAW8, 8, {{16, 8}});
    Proc8 p(PL_New8(hooked(setupFor(m.record, 16, 8))));
    p->darkFieldReady = true;
    QVERIFY(p->darkFrame.allocate(16 * 8));
    std::memset(p->darkFrame.data(), 3, 16 * 8);
    const QString f = dir.filePath("f.dfc");
    QCOMPARE(PL_DfcExport(p.get(), u16(f).c_str(), 16, 8), S_OK);
    Proc8 q(PL_New8(hooked(setupFor(m.record, 16, 8))));
    QCOMPARE(PL_DfcImport(q.get(), u16(f).c_str(), 16, 8), S_OK);
    QVERIFY(logged("PL_DfcImport: ok"));
    QCOMPARE(g_reports.darkCalls, 1);
    QCOMPARE(PL_DfcImport(q.get(), u16(f).c_str(), 16, 8), S_FALSE);
    QVERIFY(logged("PL_DfcImport: sfalse"));
    QCOMPARE(g_reports.darkCalls, 1);
    // A size beyond the processor's tables is the mismatch line.
    Proc8 small(PL_New8(hooked(setupFor(m.record, 8, 8))));
    QCOMPARE(PL_DfcImport(small.get(), u16(f).c_str(), 16, 8), E_INVALIDARG);
    QVERIFY(logged("PL_DfcImport: mismatch"));
}

// 24-bit input (pixel format 8): three sums a pixel, three planes, three-plane files.
void TstPlCorrections::colourInputCalibration()
{
    // Frames hold blue, green, red, but planes and file run red first, so the three colours get
    // different values to catch a swap.
    const int W = 12, H = 6;
    FakeModel m(MF_RAW8, 8, {{W, H}});
    ProcessorSetup s = hooked(setupFor(m.record, W, H));
    s.pixelFormat = 8;
    Proc8 p(PL_New8(s));
    QCOMPARE(PL_SetDfcStatus(p.get(), 0xFF000002u), S_OK);
    QCOMPARE(PL_DfcOnce(p.get()), S_OK);
    const std::size_t pitch = stride8(W, 3);
    // Builds a frame of one colour with rows of pitch bytes; the arguments come in the memory
    // order blue, green, red.
    auto frame = [&](int b, int g, int r) {
        std::vector<std::uint8_t> img(pitch * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                std::uint8_t *px = img.data() + std::size_t(y) * pitch + std::size_t(x) * 3;
                px[0] = std::uint8_t(b), px[1] = std::uint8_t(g), px[2] = std::uint8_t(r);
            }
        return img;
    };
    // Means of the two frames: 5 for blue, 11 for green and 21 for red. Neither frame alone has
    // these values, so the planes must hold the average.
    auto a = frame(4, 10, 20), b = frame(6, 12, 22);
    ProcessVideoFrameColour(p.get(), nullptr, a.data(), nullptr, 1, false);
    QVERIFY(!p->darkFieldReady);
    ProcessVideoFrameColour(p.get(), nullptr, b.data(), nullptr, 1, false);
    QCOMPARE(g_reports.darkCalls, 2);
    QVERIFY(p->darkFieldReady);
    QCOMPARE(int(p->darkPlanes[0].data()[0]), 21); // red
    QCOMPARE(int(p->darkPlanes[1].data()[0]), 11);
    QCOMPARE(int(p->darkPlanes[2].data()[0]), 5);  // blue
    QCOMPARE(PL_SetDfcStatus(p.get(), 1), S_OK);
    // The correction is written back into the frame: 50 - 11 = 39 for green and 100 - 21 = 79 for
    // red, while blue, 3 - 5, is held at 0.
    auto c = frame(3, 50, 100);
    ProcessVideoFrameColour(p.get(), nullptr, c.data(), nullptr, 1, false);
    QCOMPARE(int(c[0]), 0); // the blue dark value was not below the sample
    QCOMPARE(int(c[1]), 39);
    QCOMPARE(int(c[2]), 79);

    QTemporaryDir dir;
    const QString f = dir.filePath("c.dfc");
    QCOMPARE(PL_DfcExport(p.get(), u16(f).c_str(), W, H), S_OK);
    const QByteArray bytes = TvTest::readFileBytes(f);
    // Three planes of 72 bytes behind the 25-byte header. The blue plane therefore starts at 25 +
    // 144 = 169.
    QCOMPARE(bytes.size(), 25 + 3 * W * H);
    QCOMPARE(int(std::uint8_t(bytes[25])), 21);                 // the red plane first
    QCOMPARE(int(std::uint8_t(bytes[25 + 2 * W * H])), 5);      // the blue plane last
    Proc8 q(PL_New8(hooked(s)));
    QCOMPARE(PL_DfcImport(q.get(), u16(f).c_str(), W, H), S_OK);
    const QString g = dir.filePath("d.dfc");
    QCOMPARE(PL_DfcExport(q.get(), u16(g).c_str(), W, H), S_OK);
    QCOMPARE(TvTest::readFileBytes(g), bytes);
    // A 16-bit processor keeps no colour-input planes.
    Proc16 wide(PL_New16(hooked(s)));
    // The same setup with 16-bit samples refuses the file with E_UNEXPECTED, not with the
    // E_INVALIDARG that a damaged or mismatched file gets.
    QCOMPARE(PL_DfcImport(wide.get(), u16(f).c_str(), W, H), E_UNEXPECTED);
}

// The test class is defined in a source file, not in a header, so its moc output is included at
// the very end, where the class is already complete.
TV_TEST_MAIN(TstPlCorrections)
#include "tst_plcorrections.moc"
