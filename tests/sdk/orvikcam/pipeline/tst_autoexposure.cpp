// Metering of the host auto exposure against a plain reference: the
// rectangle's samples read bottom-up, sorted for the percentile.

#include "pipelinefixtures.h"

#include "autoexposure.h"

#include <QtTest>

#include <algorithm>
#include <functional>

using namespace PipelineTest;

namespace {

// Samples of the rectangle (clipped), frame rows bottom-up.
template <typename Sample>
std::vector<std::uint32_t> regionSamples(const std::vector<Sample> &frame, int w, int h, const AeRect &rc)
{
    // The rectangle's right and bottom edges are exclusive, and its row 0 is the last row of the
    // buffer. With h = 8, y = 0 reads buffer row 7 and y = 7 reads buffer row 0. The order of the
    // samples matters to neither use in reference(), which sums them or sorts them first.
    std::vector<std::uint32_t> out;
    // Clipping both ends to the frame keeps the index below in range for rectangles that stick
    // out. A rectangle that misses the frame, or has equal edges, leaves the loops without a pass,
    // and the empty result becomes -1 in reference().
    for (int y = std::max(rc.top, 0); y < std::min(rc.bottom, h); ++y)
        for (int x = std::max(rc.left, 0); x < std::min(rc.right, w); ++x)
            out.push_back(frame[std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)]);
    return out;
}

// Plain average (percent 0) or the mean of the brightest percent, in 8 bits.
int reference(std::vector<std::uint32_t> v, int percent, int bits)
{
    // -1 stands for "nothing metered", as in the functions under test. It must come before the
    // arithmetic: n would be 0 for the plain average, a division by zero, and 1 for a percentile,
    // a read past the end.
    if (v.empty())
        return -1;
    // The plain average takes every sample, so no sort is needed for it.
    std::size_t n = v.size();
    if (percent > 0) {
        // The share is rounded down but never below one sample. The "partly outside" rows clip to
        // 20 x 6 = 120 samples: 1 % gives 1, 50 % gives 60 and 99 % gives 118. A single sample at
        // 1 % would give 0 and is raised to 1.
        n = std::max<std::size_t>(v.size() * std::size_t(percent) / 100, 1);
        // Descending order puts the brightest samples first, so the first n are the percentile.
        // The vector is passed by value, so the caller's copy keeps its order.
        std::sort(v.begin(), v.end(), std::greater<>());
    }
    // Samples above the depth count as the depth's maximum, for example 4096 as 4095 at 12 bits.
    // The clamp comes after the sort and cannot disturb it, since it keeps the order of the
    // values.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += std::min<std::uint32_t>(v[i], (1u << bits) - 1);
    std::uint64_t avg = sum / n;
    // The average is brought to the 8-bit scale after the division, so the low bits still count in
    // the sum: 4095 at 12 bits becomes 4095 >> 4 = 255.
    if (bits > 8)
        avg >>= (bits - 8);
    return int(std::min<std::uint64_t>(avg, 255));
}

} // namespace

// The tests go from the inside out. The metering functions are checked first on bare buffers, then
// AutoExposure() for one step at a time, then the path from a finished frame to the device write
// and the event, and last whole searches. The later groups take a fresh AeCamera per test or data
// row, because a step changes the settings and status kept in the processor.
class TstAutoExposure : public QObject
{
    Q_OBJECT
private slots:
    void metering_data();
    void metering();
    void rowsAreReadBottomUp();
    void deviceSumsAndPackedFormats();
    void searchStep_data();
    void searchStep();
    void handOffWritesAndRaises();
    void regionOfInterest();
    void deviceStatistics();
    void converges_data();
    void converges();
};

void TstAutoExposure::metering_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QVector<int>>("rect");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("percent"); // 0: the plain average
    // A fifth of the frame in each direction, starting at two fifths. The size is added to the
    // start so that both divisions truncate on their own: 77 x 41 gives columns 30..45 and rows
    // 16..24, whereas 3 * 77 / 5 would end at column 46.
    const auto centre = [](int w, int h) {
        return QVector<int>{2 * w / 5, 2 * h / 5, 2 * w / 5 + w / 5, 2 * h / 5 + h / 5};
    };
    for (int bits : {8, 12, 16}) {
        for (int percent : {0, 1, 50, 99}) {
            const QByteArray tag = QByteArray::number(bits) + " bits, " + QByteArray::number(percent) + " %";
            QTest::newRow(tag + ", centre of odd width") << 77 << 41 << centre(77, 41) << bits << percent;
            QTest::newRow(tag + ", whole frame") << 33 << 9 << QVector<int>{0, 0, 33, 9} << bits << percent;
            // Three sides lie outside. What is left of the rectangle is columns 0..20 and rows
            // 10..16, which includes buffer sample 0 that metering() raises above the depth.
            QTest::newRow(tag + ", partly outside") << 20 << 16 << QVector<int>{-5, 10, 30, 40} << bits << percent;
        }
    }
    // The left edge equals the width, so the clip leaves no column and both sides must give -1.
    QTest::newRow("empty clip") << 20 << 16 << QVector<int>{20, 0, 30, 16} << 8 << 0;
    QTest::newRow("empty rectangle") << 20 << 16 << QVector<int>{5, 5, 5, 9} << 12 << 50;
    // One sample at 1 % exercises the minimum of one sample in the percentile.
    QTest::newRow("one pixel") << 20 << 16 << QVector<int>{3, 4, 4, 5} << 8 << 1;
}

void TstAutoExposure::metering()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QVector<int>, rect);
    QFETCH(int, bits);
    QFETCH(int, percent);
    const AeRect rc{rect[0], rect[1], rect[2], rect[3]};
    if (bits == 8) {
        // The 8-bit functions take no depth argument, which is why this depth has a branch of its
        // own.
        const auto frame = randomFrame<std::uint8_t>(w, h, 8, 7);
        // One bin per possible 8-bit value. The caller owns the histogram and hands it to the
        // percentile variant, while the plain average needs none.
        std::vector<std::uint32_t> hist(256);
        const int expected = reference(regionSamples(frame, w, h, rc), percent, 8);
        const int got = percent ? PeakAverageIntensityByte(w, h, rc, frame.data(), percent, hist.data())
                                : GetAverageIntensityByte(w, h, rc, frame.data());
        QCOMPARE(got, expected);
    } else {
        // One bit above the depth in some samples: counted in the top bin, never past the histogram.
        auto frame = randomFrame<std::uint16_t>(w, h, bits, 11);
        // One bin per value of the depth: 4096 at 12 bits, 65536 at 16. A sample of 4096 at 12
        // bits would index one past the end if it were not counted in the top bin.
        std::vector<std::uint32_t> hist(std::size_t(1) << bits);
        if (percent) {
            // At 12 bits this stores 4096, one above the maximum. At 16 bits no larger value fits
            // the type, so 0xFFFF is used. Sample 0 is the left end of the rectangle's last row,
            // so it is metered by the "whole frame" and "partly outside" rows but not by the
            // centre.
            frame[0] = std::uint16_t(std::min(0xFFFF, 1 << bits));
            const int got = PeakAverageIntensityUshort(w, h, rc, frame.data(), percent, hist.data(), bits);
            QCOMPARE(got, reference(regionSamples(frame, w, h, rc), percent, bits));
        } else {
            const int got = GetAverageIntensityUshort(w, h, rc, frame.data(), bits);
            QCOMPARE(got, reference(regionSamples(frame, w, h, rc), 0, bits));
        }
    }
}

void TstAutoExposure::rowsAreReadBottomUp()
{
    // Buffer rows 0..3 bright, 4..7 dark: rectangle rows 0..3 are the dark ones.
    const int w = 6, h = 8;
    // Both levels are flat, so the result tells directly which buffer rows were read.
    std::vector<std::uint8_t> frame(std::size_t(w * h), 10);
    std::fill(frame.begin(), frame.begin() + 4 * w, std::uint8_t(200));
    std::vector<std::uint32_t> hist(256);
    QCOMPARE(GetAverageIntensityByte(w, h, AeRect{0, 0, w, 4}, frame.data()), 10);
    QCOMPARE(GetAverageIntensityByte(w, h, AeRect{0, 4, w, 8}, frame.data()), 200);
    // Rectangle rows 2 and 3 are dark, rows 4 and 5 bright: 12 of the 24 samples are 200, and 50 %
    // takes exactly those 12. One more sample would pull the mean below 200.
    QCOMPARE(PeakAverageIntensityByte(w, h, AeRect{0, 2, w, 6}, frame.data(), 50, hist.data()), 200);
    // A null frame is answered with -1, although the rectangle itself is valid.
    QCOMPARE(GetAverageIntensityByte(w, h, AeRect{0, 0, w, 8}, nullptr), -1);
}

void TstAutoExposure::deviceSumsAndPackedFormats()
{
    // Device sums behind a 4 x 2 image: (0.299 x 1000 + 0.587 x 2000 + 0.114 x 3000) / 8 = 226.
    const AeRect all{0, 0, 4, 2};
    // The image takes 4 x 2 x 1 = 8 bytes and the three 64-bit sums 24, which makes the length of
    // 32 passed below. The image bytes stay 0, so a result of 226 can come from the sums alone.
    std::vector<std::uint8_t> buf(8 + 24, 0);
    const std::int64_t sums[3] = {1000, 2000, 3000};
    std::memcpy(buf.data() + 8, sums, sizeof sums);
    QCOMPARE(GetAverageIntensityIsp(4, 2, all, buf.data(), 1, 8, 0, 32), 226);
    QCOMPARE(GetAverageIntensityIsp(4, 2, all, buf.data(), 1, 8, 0, 31), -1); // trailer cut short
    QCOMPARE(GetAverageIntensityIsp(4, 2, all, buf.data(), 1, 8, 0, 0), -1);  // length unknown
    // A rectangle beside the image gives -1 even though the sums are present.
    QCOMPARE(GetAverageIntensityIsp(4, 2, AeRect{4, 0, 8, 2}, buf.data(), 1, 8, 0, 32), -1);
    // 16-bit data at 10 bits, format 8: three samples per pixel, sums at 3 x 8 x 2 bytes.
    std::vector<std::uint8_t> wide(48 + 24, 0);
    // (0.299 x 4000 + 0.587 x 8000 + 0.114 x 12000) / 8 = 907.5 at 10 bits. Two bits fewer bring
    // it to 226, the same level as the 8-bit case.
    const std::int64_t wideSums[3] = {4000, 8000, 12000};
    std::memcpy(wide.data() + 48, wideSums, sizeof wideSums);
    QCOMPARE(GetAverageIntensityIsp(4, 2, all, wide.data(), 2, 10, 8, 72), 226);

    // 4:2:2 frames, 4 x 2 pixels, luma 116 where it is read: (116 - 16) x 1.164 = 116.
    std::vector<std::uint8_t> yuv(16, 0);
    // Format 11 has its luma in the odd bytes. The even bytes stay 0, so reading one of them would
    // lower the average.
    for (std::size_t i = 1; i < yuv.size(); i += 2)
        yuv[i] = 116;
    QCOMPARE(GetAverageIntensityYuv(4, 2, all, yuv.data(), 11), 116);
    std::vector<std::uint8_t> yuv6(16, 0);
    // Format 6 has the luma pair in the upper half of each 4-byte group, so only bytes 2, 3, 6 and
    // 7 of the 8-byte row are set.
    for (std::size_t row = 0; row < 2; ++row)
        for (std::size_t b : {2, 3, 6, 7})
            yuv6[row * 8 + b] = 116;
    QCOMPARE(GetAverageIntensityYuv(4, 2, all, yuv6.data(), 6), 116);
    // From column 1 the second step would start at the next row: one step of two
    // bytes per row, 2 x 232 / 6.
    const std::vector<std::uint8_t> flat(16, 116);
    // The divisor stays the 3 x 2 = 6 pixels of the rectangle although four bytes are summed,
    // hence 464 / 6 = 77 and not 116.
    QCOMPARE(GetAverageIntensityYuv(4, 2, AeRect{1, 0, 4, 2}, flat.data(), 6), 77);
    // Formats 5 and 7 are not metered. The rows of searchStep() for these two formats show the
    // result: no step is taken.
    QCOMPARE(GetAverageIntensityYuv(4, 2, all, yuv.data(), 5), -1);
    QCOMPARE(GetAverageIntensityYuv(4, 2, all, yuv.data(), 7), -1);
    // The rectangle begins at row 2 of a frame with two rows, so nothing is left after clipping.
    QCOMPARE(GetAverageIntensityYuv(4, 2, AeRect{0, 2, 4, 4}, yuv.data(), 11), -1);

    const std::vector<std::uint8_t> comp(8, 100);
    // A flat 100 has to meter as 150, one and a half times the sample value.
    QCOMPARE(GetAverageIntensityComplementary(4, 2, all, comp.data()), 150);
    QCOMPARE(GetAverageIntensityComplementary(4, 2, AeRect{0, 0, 0, 2}, comp.data()), -1);
}

namespace {

// A started 64 x 48 camera; the AE ranges 100..350000 us and 100..500 %.
struct AeCamera {
    // The order of these members matters. The camera holds pointers to the record and the store,
    // so both must be built before it and destroyed after it.
    FakeModel m{MF_CMOS | MF_RAW8, 8, {{64, 48}}};
    Implcfg store;
    FakeCamera cam{&m.record, &store, 1};

    AeCamera()
    {
        // This start creates the 8-bit processor, so it has to precede the dereference below.
        cam.InitPipeLineStep1(0);
        PlProc8 &p = *cam.proc8;
        p.aeMinTime = 100;
        p.aeMaxTime = 350000;
        p.aeMinGain = 100;
        p.aeMaxGain = 500;
        // With target 120 and threshold 5, a brightness of 116 to 124 is stable; a distance of
        // exactly 5 is not.
        p.settings.aeTarget = 120;
        p.settings.aeThreshold = 5;
        // Percent 0 selects the plain average, so a flat frame meters as its own value.
        p.settings.aePercent = 0;
        // The start may have talked to the device. Clearing the list leaves later comparisons with
        // the calls of the test alone.
        cam.fake.calls.clear();
    }
};

} // namespace

// The first nine columns are the state before one call of AutoExposure(), the last four the
// returned code and the time, gain and mode after it. Mode 1 searches continuously and mode 2
// once, after which the mode is 0.
void TstAutoExposure::searchStep_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("lightFrequency");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("format");
    QTest::addColumn<uint>("time");
    QTest::addColumn<int>("gain");
    QTest::addColumn<bool>("stale");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("code");
    QTest::addColumn<uint>("newTime");
    QTest::addColumn<int>("newGain");
    QTest::addColumn<int>("modeAfter");
    // The time is scaled by target over brightness: 10000 x 120 / 230 = 5217, rounded down.
    QTest::newRow("230 is not over exposure: proportional step") << 0 << 2 << 1 << 0 << 10000u << 100 << false << 0
                                                                   << 230 << 0 << 5217u << 100 << 1;
    // From 231 up no proportion is computed. The time drops straight to aeMinTime, 100 us.
    QTest::newRow("231 is over exposure: the minimum time") << 0 << 2 << 1 << 0 << 10000u << 100 << false << 0 << 231
                                                            << 0 << 100u << 100 << 1;
    // 125 is 5 away from 120, so a step is still due: 10000 x 120 / 125 = 9600.
    QTest::newRow("distance equal to the threshold is not stable") << 0 << 2 << 1 << 0 << 10000u << 100 << false << 0
                                                                   << 125 << 0 << 9600u << 100 << 1;
    QTest::newRow("continuous: stable frame reports") << 0 << 2 << 1 << 0 << 10000u << 100 << false << 0 << 124
                                                      << 13 << 10000u << 100 << 1;
    // The product of time and gain stays the same, 10000 x 200 = 20000 x 100. This call trades
    // gain for time and leaves the missing brightness to a later frame.
    QTest::newRow("policy 1 folds the gain into the time") << 1 << 1 << 1 << 0 << 10000u << 200 << false << 0 << 60
                                                           << 0 << 20000u << 100 << 1;
    // Policy 0 can only raise the time, which is already at aeMaxTime. The single search therefore
    // gives up with code 14 and switches itself off.
    QTest::newRow("once at the maximum time on a dark scene") << 0 << 2 << 2 << 0 << 350000u << 100 << false << 0
                                                              << 10 << 14 << 350000u << 100 << 0;
    QTest::newRow("once stable ends the search") << 0 << 2 << 2 << 0 << 10000u << 100 << false << 0 << 120 << 13
                                                 << 10000u << 100 << 0;
    // A stale frame was taken with settings other than the current ones. Stepping on it would
    // correct the same error twice.
    QTest::newRow("stale frame moves nothing") << 0 << 2 << 1 << 0 << 10000u << 100 << true << 0 << 60 << 0
                                               << 10000u << 100 << 1;
    // With interval 1 the step is taken in spite of the mismatch: 10000 x 120 / 60 = 20000.
    QTest::newRow("every stale frame counts at interval 1") << 0 << 2 << 1 << 0 << 10000u << 100 << true << 1 << 60
                                                            << 0 << 20000u << 100 << 1;
    // The same factor of two goes to the gain, 100 to 200 %, which is inside the range up to 500
    // %.
    QTest::newRow("policy 2 moves the gain only") << 2 << 2 << 1 << 0 << 10000u << 100 << false << 0 << 60 << 0
                                                  << 10000u << 200 << 1;
    QTest::newRow("format 5 takes no step") << 0 << 2 << 1 << 5 << 10000u << 100 << false << 0 << 60 << 0 << 10000u
                                            << 100 << 1;
    QTest::newRow("format 7 takes no step") << 0 << 2 << 1 << 7 << 10000u << 100 << false << 0 << 60 << 0 << 10000u
                                            << 100 << 1;
}

void TstAutoExposure::searchStep()
{
    QFETCH(int, policy);
    QFETCH(int, lightFrequency);
    QFETCH(int, mode);
    QFETCH(int, format);
    QFETCH(uint, time);
    QFETCH(int, gain);
    QFETCH(bool, stale);
    QFETCH(int, interval);
    QFETCH(int, brightness);
    QFETCH(int, code);
    QFETCH(uint, newTime);
    QFETCH(int, newGain);
    QFETCH(int, modeAfter);
    AeCamera c;
    // The period is written to the model's record after the start, so the row with interval 1
    // relies on the step reading it from there.
    c.m.record.aePeriod = std::uint32_t(interval);
    PlProc8 &p = *c.cam.proc8;
    p.settings.aePolicy = std::uint8_t(policy);
    p.settings.lightFrequency = std::uint8_t(lightFrequency);
    p.settings.aeMode = std::uint32_t(mode);
    p.pixelFormat = std::uint8_t(format);
    p.settings.exposureTime = time;
    p.settings.gain = std::uint16_t(gain);
    FrameInfo info{};
    // One microsecond of difference is enough to make the frame stale.
    info.exposureTime = stale ? time + 1 : time;
    info.gain = std::uint16_t(gain);
    // The frame is flat, so its average is the wanted brightness wherever the AE rectangle lies.
    const std::vector<std::uint8_t> frame(64 * 48, std::uint8_t(brightness));
    QCOMPARE(int(AutoExposure(&p, frame.data(), 64, 48, nullptr, info)), code);
    QCOMPARE(uint(p.settings.exposureTime), newTime);
    QCOMPARE(int(p.settings.gain), newGain);
    QCOMPARE(int(p.settings.aeMode), modeAfter);
}

void TstAutoExposure::handOffWritesAndRaises()
{
    AeCamera c;
    PlProc8 &p = *c.cam.proc8;
    p.settings.aePolicy = 0;
    p.settings.lightFrequency = 2;
    // Time and gain are set by hand before auto exposure is switched on; they are the point the
    // search starts from and must match the frame's info below.
    QCOMPARE(c.cam.PL_SetExpoTime(10000), S_OK);
    QCOMPARE(c.cam.PL_SetExpoGain(100), S_OK);
    QCOMPARE(c.cam.PL_SetAutoExpoEnable(1), S_OK);
    std::vector<std::uint32_t> events;
    // The hook receives a pointer, so the code is copied out at once instead of keeping the
    // pointer.
    c.cam.eventHook = [&](const std::uint32_t *e) { events.push_back(*e); };
    c.cam.fake.calls.clear();

    std::vector<std::uint8_t> frame(64 * 48, 60);
    FrameRecord record;
    record.buffer = frame.data();
    record.pixelFormat = 0;
    record.info.exposureTime = 10000;
    record.info.gain = 100;
    c.cam.AfterFrameRead(&record);
    // 60 against a target of 120 doubles the time. The gain did not change, so no gain write may
    // appear.
    QCOMPARE(c.cam.fake.calls, (std::vector<std::string>{"SetExpoTime 20000"}));
    QCOMPARE(c.cam.appliedExposure.load(), 20000u);
    QVERIFY(events.empty());

    std::fill(frame.begin(), frame.end(), std::uint8_t(121));
    // The second frame has to carry the time just written, or it would count as stale. 121 is
    // within the threshold, so this frame ends in the event instead of a write.
    record.info.exposureTime = 20000;
    c.cam.AfterFrameRead(&record);
    QCOMPARE(events, (std::vector<std::uint32_t>{kAeEventConverged}));
    QCOMPARE(c.cam.fake.calls.size(), std::size_t(1)); // nothing new to write

    // Trigger mode without auto exposure in trigger: no step.
    c.cam.fake.m_triggerMode = 1;
    c.cam.AfterFrameRead(&record);
    // The frame is still a stable one and would raise another event if a step were taken. The
    // unchanged count thus proves that the trigger mode held it back, and the next call proves
    // that aeInTrigger lets it through.
    QCOMPARE(events.size(), std::size_t(1));
    c.cam.aeInTrigger = 1;
    c.cam.AfterFrameRead(&record);
    QCOMPARE(events.size(), std::size_t(2));
}

void TstAutoExposure::regionOfInterest()
{
    AeCamera c;
    PlProc8 &p = *c.cam.proc8;
    p.settings.aePolicy = 0;
    p.settings.lightFrequency = 2;
    p.settings.aeMode = 1;
    p.settings.exposureTime = 10000;
    p.settings.gain = 100;
    // The AE rectangle is in sensor coordinates, while the frame passed in covers just a part of
    // the sensor.
    p.aeRegion = PixelRect{25, 19, 37, 28};
    FrameInfo info{};
    info.exposureTime = 10000;
    info.gain = 100;
    // A 20 x 16 part of the sensor from (20, 15): the AE rectangle lies inside,
    // shifted to (5, 4)..(17, 13). Dark there, bright elsewhere.
    std::vector<std::uint8_t> part(20 * 16, 250);
    // The rectangle's rows count from the bottom, so row y lies at buffer row 15 - y. If the
    // bright surroundings were metered instead, 250 would count as over exposure and the time
    // would fall to 100.
    for (int y = 4; y < 13; ++y)
        for (int x = 5; x < 17; ++x)
            part[std::size_t(15 - y) * 20 + std::size_t(x)] = 60;
    const AeRect inside{20, 15, 40, 31};
    QCOMPARE(int(AutoExposure(&p, part.data(), 20, 16, &inside, info)), 0);
    QCOMPARE(p.settings.exposureTime, 20000u); // metered 60: twice the time

    // A part that does not hold the AE rectangle: no step.
    p.settings.exposureTime = 10000;
    // The status left by the first step is cleared, so that the second call starts afresh and its
    // result depends on the rectangle alone.
    p.aeStatus = 0;
    // This part begins at column 30, but the AE rectangle begins at 25. A partial overlap is not
    // enough for a step.
    const AeRect beside{30, 15, 50, 31};
    QCOMPARE(int(AutoExposure(&p, part.data(), 20, 16, &beside, info)), 0);
    QCOMPARE(p.settings.exposureTime, 10000u);
}

void TstAutoExposure::deviceStatistics()
{
    // The device's own numbers: the average, or the peak while a percentile
    // is asked for; the frame and the rectangle are not read.
    AeCamera c;
    PlProc8 &p = *c.cam.proc8;
    p.deviceStatistics = true;
    p.settings.aePolicy = 0;
    p.settings.lightFrequency = 2;
    p.settings.aeMode = 1;
    p.settings.exposureTime = 10000;
    p.settings.gain = 100;
    // Metering the frame over this rectangle would give nothing and take no step, so the doubled
    // time below can only come from the device's average.
    p.aeRegion = PixelRect{500, 500, 600, 600}; // outside the frame
    std::vector<std::uint8_t> frame(64 * 48, 250);
    FrameInfo info{};
    info.exposureTime = 10000;
    info.gain = 100;
    info.averageBrightness = 60;
    info.peakBrightness = 240;
    QCOMPARE(int(AutoExposure(&p, frame.data(), 64, 48, nullptr, info)), 0);
    QCOMPARE(p.settings.exposureTime, 20000u); // metered 60
    p.settings.exposureTime = 10000;
    p.aeStatus = 0;
    p.settings.aePercent = 10;
    // The average now sits on the target. Were it used, the search would report convergence; the
    // drop to 100 us shows that the peak was taken.
    info.averageBrightness = 120;
    QCOMPARE(int(AutoExposure(&p, frame.data(), 64, 48, nullptr, info)), 0);
    QCOMPARE(p.settings.exposureTime, 100u); // peak 240: over exposure, the shortest time
    // Back at percent 0 the average of 120 counts again, with the peak still at 240.
    p.settings.aePercent = 0;
    p.settings.exposureTime = 10000;
    p.aeStatus = 0;
    QCOMPARE(int(AutoExposure(&p, frame.data(), 64, 48, nullptr, info)), int(kAeEventConverged));
}

void TstAutoExposure::converges_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("lightFrequency");
    QTest::addColumn<double>("scene"); // brightness per microsecond at 100 %
    // Scenes inside each policy's reach from 10000 us at 100 %: without
    // flicker rounding any; with it, the target must fall on whole periods
    // (time-only policies) or within the gain range at a period.
    struct Case {
        int policy, lightFrequency;
        double scene;
    };
    // The time needed at 100 % is 120 / scene. For 0.004 that is 30000 us and for 0.0048 it is
    // 25000 us, both whole periods. 0.0003 needs 400000 us, more than aeMaxTime, so the gain has
    // to help. 0.005 at light 1 needs 24000 us, which lies between two periods.
    const Case cases[] = {{0, 2, 0.005},  {0, 2, 0.05},   {1, 2, 0.0005}, {1, 2, 0.005},  {1, 2, 0.05},
                          {2, 2, 0.005},  {3, 2, 0.0005}, {3, 2, 0.005},  {3, 2, 0.05},   {0, 1, 0.004},
                          {1, 1, 0.004},  {1, 1, 0.0003}, {2, 1, 0.004},  {3, 1, 0.004},  {0, 0, 0.0048},
                          {1, 0, 0.0048}, {1, 0, 0.0003}, {2, 0, 0.0048}, {3, 0, 0.0048},
                          // Between two periods: the gain is tuned at the held time.
                          {1, 1, 0.005},  {1, 0, 0.0055}};
    for (const Case &k : cases)
        QTest::newRow(qPrintable(QString("policy %1, light %2, scene %3").arg(k.policy).arg(k.lightFrequency).arg(k.scene)))
            << k.policy << k.lightFrequency << k.scene;
}

void TstAutoExposure::converges()
{
    QFETCH(int, policy);
    QFETCH(int, lightFrequency);
    QFETCH(double, scene);
    AeCamera c;
    PlProc8 &p = *c.cam.proc8;
    p.settings.aePolicy = std::uint8_t(policy);
    p.settings.lightFrequency = std::uint8_t(lightFrequency);
    p.settings.aeMode = 1;
    p.settings.exposureTime = 10000;
    p.settings.gain = 100;
    std::vector<std::uint8_t> frame(64 * 48);
    // Kept outside the lambda so that the checks and messages below can see the last frame's
    // brightness.
    int bri = 0;
    // Frames of the scene until the search reports it converged (at most 50).
    const auto run = [&](double light) {
        std::uint32_t code = 0;
        int frames = 0;
        while (frames < 50 && code != kAeEventConverged) {
            // The frame shows the time and gain it was taken with.
            FrameInfo info{};
            info.exposureTime = p.settings.exposureTime;
            info.gain = p.settings.gain;
            // Brightness grows with light, time and gain and saturates at 255: 0.05 at 10000 us
            // would be 500. Such a search starts in the over exposure branch, not with a
            // proportional step.
            bri = int(std::min(255.0, light * info.exposureTime * info.gain / 100.0));
            std::fill(frame.begin(), frame.end(), std::uint8_t(bri));
            code = AutoExposure(&p, frame.data(), 64, 48, nullptr, info);
            ++frames;
        }
        return code == kAeEventConverged ? frames : -1;
    };
    const int frames = run(scene);
    QVERIFY2(frames > 0, qPrintable(QString("last brightness %1, time %2, gain %3")
                                        .arg(bri)
                                        .arg(p.settings.exposureTime)
                                        .arg(p.settings.gain)));
    // The search's own report is not taken on trust: the last frame must really be within the
    // threshold of the target.
    QVERIFY(std::abs(bri - 120) < 5);
    qDebug("%d frames", frames);
    // The light changes while the search is on: it finds the target again.
    QVERIFY2(run(scene * 0.6) > 0, qPrintable(QString("after the change: brightness %1").arg(bri)));
    QVERIFY(std::abs(bri - 120) < 5);
}

QTEST_GUILESS_MAIN(TstAutoExposure)
#include "tst_autoexposure.moc"
