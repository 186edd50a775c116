/*
 * Feeds hand-made sums and dark frames straight to the calibration kernels and checks what they
 * leave in the processor: flat-field gains, averaged dark planes, the defect list, and white and
 * black balance. Each test makes its own processor, sets the few fields its kernel reads, calls
 * the kernel and then inspects the tables, the ready flags or the hook results. Hook results
 * arrive through counters at file scope, which a test must reset before its call. Refused input
 * matters as much as good input here: tables, flags and lists must then stay as they were.
 */
#include "testkit.h"

#include "kernelfixtures.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Returns a processor with just byte order, bit depth and Bayer code set. A test that needs frame
// counts, model flags, base gains or hooks sets them itself afterwards.
template <typename S>
std::unique_ptr<orvikcam::PlProc<S>> processor(bool bgr, int bits)
{
    auto proc = std::make_unique<orvikcam::PlProc<S>>();
    orvikcam::PL_SetByteOrder(proc.get(), bgr);
    proc->bitDepth = std::uint8_t(bits);
    // With code 1, blue sits at odd row and odd column and green where row plus column is odd,
    // which leaves red at (0, 0). The site arithmetic in the tests depends on this.
    proc->bayerCode = 1;
    return proc;
}

// The hooks are plain function pointers, so their results land in these globals. Only the counters
// are reset by the tests; g_wbGains keeps old values, so a count of 1 is what shows that its
// contents are fresh.
int g_wbCalls = 0;
int g_wbGains[3] = { 0, 0, 0 };
void wbDone(void *, const int gains[3])
{
    // The gains are copied during the callback, so the test needs the caller's array no longer
    // than the call itself.
    ++g_wbCalls;
    std::copy(gains, gains + 3, g_wbGains);
}

int g_bbCalls = 0;
void bbDone(void *, const std::uint16_t *)
{
    ++g_bbCalls;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot it is named after. As no processor is shared, the tests can run in any order.
class TstCalibration : public QObject
{
    Q_OBJECT

private slots:
    void bayerGains_data();
    void bayerGains();
    void rgbGainsNamePlanes_data();
    void rgbGainsNamePlanes();
    void zeroChannelLeavesTable_data();
    void zeroChannelLeavesTable();
    void darkPlanes();
    void darkPlanesNeedFrames();
    void defects_data();
    void defects();
    void defectsAppend();
    void whiteBalance_data();
    void whiteBalance();
    void blackBalance_data();
    void blackBalance();
};

void TstCalibration::bayerGains_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<quint32>("sum"); // every pixel but (1, 1)
    QTest::addColumn<quint32>("oddSum"); // pixel (1, 1)
    QTest::addColumn<quint32>("gain"); // expected gain at (0, 0)
    QTest::addColumn<quint32>("oddGain"); // expected gain at (1, 1)
    // A pixel equal to its channel's mean gets gain 1.0, which is 4096 in this fixed-point scale.
    QTest::newRow("uniform") << 8 << 5000u << 5000u << 4096u << 4096u;
    // Blue's mean is 8 x sum / 9; the pixel summed to 0 counts as 1, so its gain is mean x 4096, capped.
    QTest::newRow("zero counts as one, capped at 8 bits") << 8 << 5000u << 0u << 4096u << 16777215u;
    // The mean is 8 x 5000 / 9 = 4444.4, so the uncapped gain would be about 18.2 million. Both
    // caps equal 2^(32 - bits) - 1, which keeps gain times a full-scale sample within 32 bits:
    // 4095 x 1048575 is still below 2^32.
    QTest::newRow("zero counts as one, capped at 12 bits") << 12 << 5000u << 0u << 4096u << 1048575u;
    // The mean is 8 x 9 / 9 = 8 and the gain 8 x 4096 / 1 = 32768. The dark pixel enters the mean
    // as 0 and only its divisor is raised to 1; counting it as 1 in the mean too would give 33223.
    QTest::newRow("zero counts as one below the cap") << 16 << 9u << 0u << 4096u << 32768u;
}

void TstCalibration::bayerGains()
{
    QFETCH(int, bits);
    QFETCH(quint32, sum);
    QFETCH(quint32, oddSum);
    QFETCH(quint32, gain);
    QFETCH(quint32, oddGain);
    const int w = 6, h = 6;
    // The mosaic's gain table has one entry per pixel, so the same numbers are expected in both
    // byte orders.
    for (bool bgr : { true, false }) {
        auto proc = processor<std::uint16_t>(bgr, bits);
        std::vector<std::uint32_t> sums(w * h, sum);
        // (1, 1) is one of the nine blue sites of code 1.
        sums[1 * w + 1] = oddSum;
        orvikcam::BuildFlatFieldGainBayer(proc.get(), w, h, sums.data());
        QVERIFY(proc->flatFieldReady && proc->calibrationDone);
        const std::uint32_t *g = proc->flatGains.as<std::uint32_t>();
        // Pixel (0, 0) is a red site. It stays at its own gain whatever blue does, because each
        // channel is scaled against its own mean.
        QCOMPARE(g[0], gain);
        QCOMPARE(g[w + 1], oddGain);
    }
}

void TstCalibration::rgbGainsNamePlanes_data()
{
    QTest::addColumn<bool>("bgr");
    QTest::newRow("bgr") << true;
    QTest::newRow("rgb") << false;
}

// The sums come in interleaved, three per pixel, while the gains come out as three planes of w x h
// entries. The test checks that the byte order decides which plane a component ends up in.
void TstCalibration::rgbGainsNamePlanes()
{
    QFETCH(bool, bgr);
    const int w = 3, h = 2;
    auto proc = processor<std::uint8_t>(bgr, 8);
    // Component 0 halves at pixel 0: its plane (blue in bgr order) doubles there.
    std::vector<std::uint32_t> sums(w * h * 3, 1000);
    sums[0] = 500;
    orvikcam::BuildFlatFieldGainRgbB(proc.get(), w, h, sums.data());
    QVERIFY(proc->flatFieldReady);
    const std::uint32_t *planes = proc->flatGains.as<std::uint32_t>();
    // Component 0 is blue in bgr order, hence plane 2, and red in rgb order, hence plane 0.
    const int halvedPlane = bgr ? 2 : 0; // red, green, blue planes
    // The mean is 5500 / 6 = 916.67, so the dim pixel gets 7509 and its neighbours 3754 after
    // truncation. The neighbours fall below 4096 because the dim pixel is not part of their own
    // sum but does pull the mean down.
    const double mean = (5 * 1000.0 + 500) / 6;
    QCOMPARE(planes[halvedPlane * w * h], std::uint32_t(mean * 4096 / 500));
    QCOMPARE(planes[halvedPlane * w * h + 1], std::uint32_t(mean * 4096 / 1000));
    QCOMPARE(planes[1 * w * h], 4096u);
    // The plane at the opposite end, read at the last of its six pixels, must be untouched by the
    // dim component.
    QCOMPARE(planes[(2 - halvedPlane) * w * h + 5], 4096u);
}

void TstCalibration::zeroChannelLeavesTable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("width");
    QTest::newRow("bayer channel summed to 0") << "bayer" << 4;
    // At width 1 there is no odd column, so blue has no sites at all and its mean would be 0 / 0.
    QTest::newRow("bayer channel without pixels") << "bayer" << 1;
    QTest::newRow("rgb channel summed to 0") << "rgb" << 4;
}

// A single zero pixel is tolerated, but a channel whose total is 0 has no usable mean. The kernel
// must then give up before it writes anything, so that an earlier gain table survives.
void TstCalibration::zeroChannelLeavesTable()
{
    QFETCH(QString, kind);
    QFETCH(int, width);
    const int h = 4;
    auto proc = processor<std::uint8_t>(true, 8);
    QVERIFY(proc->flatGains.allocate(64 * 4));
    // A marker that no gain computation here would produce by chance; finding it again shows that
    // the table was not rewritten.
    proc->flatGains.as<std::uint32_t>()[0] = 1234;
    // Sized for three components per pixel; the Bayer case uses just the first width x h entries.
    std::vector<std::uint32_t> sums(width * h * 3, 100);
    if (kind == QLatin1String("bayer")) {
        for (int y = 1; y < h; y += 2)
            for (int x = 1; x < width; x += 2)
                sums[y * width + x] = 0; // blue of code 1
        orvikcam::BuildFlatFieldGainBayer(proc.get(), width, h, sums.data());
    } else {
        for (int i = 0; i < width * h; ++i)
            sums[i * 3 + 2] = 0;
        orvikcam::BuildFlatFieldGainRgb(proc.get(), width, h, sums.data());
    }
    QVERIFY(!proc->flatFieldReady && !proc->calibrationDone);
    QCOMPARE(proc->flatGains.as<std::uint32_t>()[0], 1234u);
}

void TstCalibration::darkPlanes()
{
    for (bool bgr : { true, false }) {
        auto proc = processor<std::uint8_t>(bgr, 8);
        proc->calibrationFrames = 4;
        // Two pixels of three components, summed over four frames. The division truncates: 123 / 4
        // gives 30 and 1023 / 4 gives 255, the largest 8-bit value.
        const std::uint32_t sums[6] = { 40, 80, 123, 4, 8, 1023 };
        orvikcam::AverageCalibrationFramesRgb(proc.get(), 2, 1, sums);
        QVERIFY(proc->darkFieldReady && proc->calibrationDone);
        const int red = bgr ? 2 : 0, blue = bgr ? 0 : 2;
        QCOMPARE(int(proc->darkPlanes[0].data()[0]), int(sums[red] / 4));
        QCOMPARE(int(proc->darkPlanes[2].data()[0]), int(sums[blue] / 4));
        QCOMPARE(int(proc->darkPlanes[1].data()[1]), 2);
        // The second pixel's red is 1023 / 4 = 255 in bgr order and 4 / 4 = 1 in rgb order, so
        // swapped planes cannot go unnoticed.
        QCOMPARE(int(proc->darkPlanes[0].data()[1]), bgr ? 255 : 1);
    }
}

// With no frames counted there is no divisor. The kernel must leave both flags down and not even
// allocate the planes.
void TstCalibration::darkPlanesNeedFrames()
{
    auto proc = processor<std::uint8_t>(true, 8);
    proc->calibrationFrames = 0;
    const std::uint32_t sums[3] = { 40, 80, 120 };
    orvikcam::AverageCalibrationFramesRgbB(proc.get(), 1, 1, sums);
    QVERIFY(!proc->darkFieldReady && !proc->calibrationDone);
    QVERIFY(proc->darkPlanes[0].isEmpty());
}

void TstCalibration::defects_data()
{
    QTest::addColumn<int>("sample"); // the green test pixel, 12 bits
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("background"); // green background; red and blue 0
    // The cut-off lies between 490 and 491: 0.587 x 490 / 16 = 17.98 and 0.587 x 491 / 16 = 18.01.
    // The list must not go below 470, since the partner pixel would then exceed 490 and count as a
    // second defect.
    for (int s : { 470, 480, 489, 490, 491, 492, 500 })
        QTest::newRow(qPrintable(QStringLiteral("green %1").arg(s))) << s << 68 << 123;
    // Green at 4000 weighs 146.75 on the 8-bit scale, far over 18, yet no defect is expected
    // because the other greens are just as bright. The limit therefore has to follow the frame's
    // mean.
    QTest::newRow("bright frame") << 4000 << 68 << 4000;
    // Four rows leave nothing inside the two-row borders, so the frame stays all 0 and the sample
    // is never placed.
    QTest::newRow("height 4") << 4000 << 4 << 123;
}

void TstCalibration::defects()
{
    // 68 x 68, 12 bits, code 1: greens at (even row, odd column) and (odd row,
    // even column). The test pixel and a partner sum to 960, so the weighted
    // mean on the 8-bit scale stays 0.587 (2048 x 123 + 960) / (4624 x 16) = 2.006.
    QFETCH(int, sample);
    QFETCH(int, height);
    QFETCH(int, background);
    const int w = 68;
    for (bool bgr : { true, false }) {
        auto proc = processor<std::uint16_t>(bgr, 12);
        std::vector<std::uint16_t> dark(std::size_t(w) * height, 0);
        for (int y = 2; y < height - 2; ++y)
            for (int x = 2; x < w - 2; ++x)
                if (((x ^ y) & 1) == 1)
                    dark[std::size_t(y) * w + x] = std::uint16_t(background);
        const int tx = 11, ty = 20, px = 31, py = 40; // both green
        // The planted pixels lie in rows 20 and 40; in a frame of four rows these writes would run
        // past the buffer.
        if (height > 40) {
            dark[ty * w + tx] = std::uint16_t(sample);
            dark[py * w + px] = std::uint16_t(background == 123 ? 960 - sample : background);
        }
        QVERIFY(proc->darkFrame.allocate(dark.size() * 2));
        std::memcpy(proc->darkFrame.data(), dark.data(), dark.size() * 2);
        (bgr ? orvikcam::DetectDefectPixels16Bgr : orvikcam::DetectDefectPixels16Rgb)(proc.get(), w, height);
        // The test's own prediction: the planted pixel is reported only against the dim
        // background, in a frame with an interior, and above the cut-off.
        const bool flagged = background == 123 && height > 4 && 0.587 * sample / 16 > 18;
        QCOMPARE(int(proc->defects.size()), flagged ? 1 : 0);
        if (flagged) {
            QCOMPARE(int(proc->defects[0].x), tx);
            QCOMPARE(int(proc->defects[0].y), ty);
        }
    }
}

void TstCalibration::defectsAppend()
{
    // 8-bit monochrome model: the sample itself is compared; a second run appends.
    auto proc = processor<std::uint8_t>(true, 8);
    proc->modelFlags |= orvikcam::MF_MONO;
    const int w = 10, h = 10;
    std::vector<std::uint8_t> dark(w * h, 1);
    dark[3 * w + 4] = 30;
    QVERIFY(proc->darkFrame.allocate(dark.size()));
    std::memcpy(proc->darkFrame.data(), dark.data(), dark.size());
    orvikcam::DetectDefectPixels8Rgb(proc.get(), w, h);
    dark[5 * w + 6] = 40;
    std::memcpy(proc->darkFrame.data(), dark.data(), dark.size());
    orvikcam::DetectDefectPixels8Bgr(proc.get(), w, h);
    // The first run finds (4, 3). The second still sees that pixel and adds it again along with
    // (6, 5), so the list holds three entries, one of them a duplicate; the kernel neither clears
    // nor merges.
    QCOMPARE(int(proc->defects.size()), 3);
    QCOMPARE(int(proc->defects[0].x), 4);
    QCOMPARE(int(proc->defects[0].y), 3);
    QCOMPARE(int(proc->defects[1].x), 4);
    QCOMPARE(int(proc->defects[2].x), 6);
    QCOMPARE(int(proc->defects[2].y), 5);
    // A dark frame smaller than the frame is not read.
    orvikcam::DetectDefectPixels8Bgr(proc.get(), w * 4, h * 4);
    // A 40 x 40 frame needs 1600 samples and the buffer holds 100, so the call must return without
    // adding to the list.
    QCOMPARE(int(proc->defects.size()), 3);
}

void TstCalibration::whiteBalance_data()
{
    QTest::addColumn<QVector<double>>("sums");
    QTest::addColumn<QVector<uint>>("counts");
    QTest::addColumn<QVector<int>>("base");
    QTest::addColumn<QVector<int>>("expected");
    // If any channel gives no usable ratio, all three gains fall back to the neutral 256, not just
    // the one at fault.
    QTest::newRow("red mean 0") << QVector<double> { 0, 100, 100 } << QVector<uint> { 10, 10, 10 }
                                << QVector<int> { 256, 256, 256 } << QVector<int> { 256, 256, 256 };
    QTest::newRow("equal means") << QVector<double> { 500, 500, 500 } << QVector<uint> { 10, 10, 10 }
                                 << QVector<int> { 256, 256, 256 } << QVector<int> { 256, 256, 256 };
    QTest::newRow("zero counts") << QVector<double> { 500, 500, 500 } << QVector<uint> { 0, 0, 0 }
                                 << QVector<int> { 256, 256, 256 } << QVector<int> { 256, 256, 256 };
    // Green is the reference and keeps 256; red needs 256 x 100 / 50 = 512 to match it.
    QTest::newRow("red half as bright") << QVector<double> { 50, 100, 100 } << QVector<uint> { 1, 1, 1 }
                                        << QVector<int> { 256, 256, 256 } << QVector<int> { 512, 256, 256 };
    // The base gain multiplies the measured mean. Red becomes 100 x 512 / 256 = 200 against
    // green's 100, so its gain is 128; blue's mean of 200 gives 128 as well.
    QTest::newRow("base gains count") << QVector<double> { 100, 100, 200 } << QVector<uint> { 1, 1, 1 }
                                         << QVector<int> { 512, 256, 256 } << QVector<int> { 128, 256, 128 };
    // Red would need 256 x 1e9 / 1e-6 = 2.56e17, which no 32-bit integer can hold.
    QTest::newRow("outside 32 bits") << QVector<double> { 1e-6, 1e9, 1e9 } << QVector<uint> { 1, 1, 1 }
                                     << QVector<int> { 256, 256, 256 } << QVector<int> { 256, 256, 256 };
    QTest::newRow("not a number") << QVector<double> { std::nan(""), 100, 100 } << QVector<uint> { 1, 1, 1 }
                                  << QVector<int> { 256, 256, 256 } << QVector<int> { 256, 256, 256 };
    QTest::newRow("zero base gain") << QVector<double> { 100, 100, 100 } << QVector<uint> { 1, 1, 1 }
                                       << QVector<int> { 0, 256, 256 } << QVector<int> { 256, 256, 256 };
}

void TstCalibration::whiteBalance()
{
    QFETCH(QVector<double>, sums);
    QFETCH(QVector<uint>, counts);
    QFETCH(QVector<int>, base);
    QFETCH(QVector<int>, expected);
    const std::uint32_t c[3] = { counts[0], counts[1], counts[2] };
    auto proc = processor<std::uint16_t>(true, 12);
    std::copy(base.begin(), base.end(), proc->baseWbGain);
    // The current gains play no part: the frame was measured before them.
    std::fill(proc->wbGain, proc->wbGain + 3, 300);
    proc->hooks.wbGainsDone = wbDone;
    g_wbCalls = 0;
    orvikcam::SetWhiteBalanceFromSumsB(proc.get(), sums.data(), c);
    // The hook must fire exactly once even when the gains fall back to neutral.
    QCOMPARE(g_wbCalls, 1);
    QCOMPARE((QVector<int> { g_wbGains[0], g_wbGains[1], g_wbGains[2] }), expected);
    QCOMPARE((QVector<int> { proc->wbGain[0], proc->wbGain[1], proc->wbGain[2] }), expected);
}

void TstCalibration::blackBalance_data()
{
    QTest::addColumn<QVector<double>>("sums");
    QTest::addColumn<QVector<uint>>("counts");
    QTest::addColumn<QVector<int>>("expected");
    // 99 / 10 = 9.9 becomes 9 and 301 / 100 = 3.01 becomes 3; the levels are never rounded up.
    QTest::newRow("truncated means") << QVector<double> { 99, 100, 301 } << QVector<uint> { 10, 10, 100 }
                                     << QVector<int> { 9, 10, 3 };
    // Unlike white balance, each channel stands alone here: the two without pixels become 0 and
    // green keeps its 10.
    QTest::newRow("count 0 gives 0") << QVector<double> { 99, 100, 300 } << QVector<uint> { 0, 10, 0 }
                                     << QVector<int> { 0, 10, 0 };
    QTest::newRow("clamped to 16 bits") << QVector<double> { 1e12, -5, std::nan("") } << QVector<uint> { 1, 1, 1 }
                                        << QVector<int> { 65535, 0, 0 };
}

void TstCalibration::blackBalance()
{
    QFETCH(QVector<double>, sums);
    QFETCH(QVector<uint>, counts);
    QFETCH(QVector<int>, expected);
    const std::uint32_t c[3] = { counts[0], counts[1], counts[2] };
    for (bool device : { false, true }) {
        auto proc = processor<std::uint8_t>(true, 8);
        proc->deviceBlackBalance = device;
        // The hook is installed in both passes, so the flag alone decides whether it is called.
        // The levels in the settings are written either way.
        proc->hooks.deviceBlackBalance = bbDone;
        g_bbCalls = 0;
        orvikcam::SetBlackBalanceFromSums(proc.get(), sums.data(), c);
        const std::uint16_t *l = proc->settings.blackLevel;
        QCOMPARE((QVector<int> { l[0], l[1], l[2] }), expected);
        QCOMPARE(g_bbCalls, device ? 1 : 0);
    }
}

TV_TEST_MAIN(TstCalibration)
#include "tst_calibration.moc"
