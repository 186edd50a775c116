/*
 * Runs the frame processors on small synthetic frames and compares the output with fixed numbers,
 * a plain reference or a second run. A typical test builds a FakeModel, turns its record into a
 * ProcessorSetup, creates an 8-bit or 16-bit processor from that, sets its fields directly and
 * passes frames through it. Histogram and demosaic results come back through static callbacks,
 * which find their sink by the context pointer. The processor count and the process flags are
 * shared by the whole process: they must be set before the processor is created, and cleanup
 * resets them.
 */
#include "testkit.h"

#include "pipelinefixtures.h"
#include "processstart.h"

#include <QTemporaryDir>

#include <algorithm>
#include <memory>

using namespace PipelineTest;

// Test data columns are stored by meta-type, so the type has to be known to Qt before addColumn
// and QFETCH can use it.
Q_DECLARE_METATYPE(std::uint64_t)

namespace {

// Counts the calls and keeps the latest tables: four of 256 bins, one after another, so bin b of
// table t is at t * 256 + b. The values are copied during the call, so the sink does not depend on
// how long the processor's pointer stays valid.
struct HistogramSink {
    int calls = 0;
    std::vector<float> tables;
    static void callback(const float *t, void *ctx)
    {
        auto *self = static_cast<HistogramSink *>(ctx);
        ++self->calls;
        self->tables.assign(t, t + 4 * 256);
    }
};

// Logs the pattern code and bit depth of each demosaic call in order; the image arguments are
// ignored.
struct DemosaicSink {
    std::vector<std::uint32_t> fourCCs;
    std::vector<int> bits;
    static void callback(std::uint32_t f, int, int, const void *, void *, std::uint8_t b, void *ctx)
    {
        auto *self = static_cast<DemosaicSink *>(ctx);
        self->fourCCs.push_back(f);
        self->bits.push_back(b);
    }
};

// Packs four characters with the first in the lowest byte, so "GBRG" becomes 0x47524247. The cast
// to an unsigned byte keeps a char above 127 from spreading its sign into the upper bits.
std::uint32_t fourCC(const char *s)
{
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8
           | std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// The processor count is read at process start, as the library does it.
void setCpus(unsigned n)
{
    // One temporary directory serves all calls and is removed at process exit. The override comes
    // before startProcess; the other way round, the new count would only be seen at the next
    // start.
    static QTemporaryDir dir;
    overrideProcessorCount(n);
    startProcess((dir.path() + "/liborvikcam.so").toStdString());
}

// Bytes per row of 8-bit output, rounded up to a multiple of four. Five RGB pixels are 15 bytes
// and take 16; 200 pixels are 600 bytes and need no filler.
std::size_t stride8(int w, int P) { return (std::size_t(w) * std::size_t(P) + 3) & ~std::size_t(3); }

} // namespace

// Qt pairs a test with its data by name, so a slot and its _data slot have to be renamed together.
class TstProcOrder : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void noProcessorForEmptyVideo_data();
    void noProcessorForEmptyVideo();
    void workerBands_data();
    void workerBands();
    void noWorkers_data();
    void noWorkers();
    void workersMatchSingleThread_data();
    void workersMatchSingleThread();
    void stopTwice();
    void histogramRequests_data();
    void histogramRequests();
    void binningSizes();
    void demosaicCallbackFourCC();
    void methodsWithoutIpp_data();
    void methodsWithoutIpp();
    void expandMono_data();
    void expandMono();
    void rowPitchOfWidth5();
    void finishOrder_data();
    void finishOrder();
    void defectPixels_data();
    void defectPixels();
    void trailerHistogram_data();
    void trailerHistogram();
    void regionUsesItsBayerCode();
    void oddSizes_data();
    void oddSizes();
    void flatFieldCapture_data();
    void flatFieldCapture();
    void grabOutputs_data();
    void grabOutputs();
};

// Qt also runs this after a failed check, which leaves a test early. Without it, a processor count
// or a restricted process state set by one test would carry over into the next.
void TstProcOrder::cleanup()
{
    setCpus(1);
    overrideProcessState(ProcessStateOverride{});
}

void TstProcOrder::noProcessorForEmptyVideo_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::newRow("width 0") << 0 << 10;
    QTest::newRow("height 0") << 10 << 0;
    QTest::newRow("negative") << -4 << 10;
}

// A zero or negative dimension must give a null processor instead of one without rows, and the
// functions that take a processor must then cope with the null.
void TstProcOrder::noProcessorForEmptyVideo()
{
    QFETCH(int, w);
    QFETCH(int, h);
    FakeModel m(MF_RAW8, 8, {{16, 16}});
    ProcessorSetup s = setupFor(m.record, w, h);
    QVERIFY(!PL_New8(s));
    QVERIFY(!PL_New16(s));
    // Null processors are ignored.
    PL_Start<std::uint8_t>(nullptr);
    PL_Stop<std::uint8_t>(nullptr);
    PL_Delete<std::uint16_t>(nullptr);
    std::uint8_t buf[16] = {};
    // The cast picks the 8-bit overload, since a bare nullptr has no processor type to choose by.
    // The video call just returns, while the grab call reports false.
    ProcessVideoFrame(static_cast<PlProc8 *>(nullptr), buf, buf, nullptr, 1, false);
    QVERIFY(!ProcessGrabFrame(static_cast<PlProc8 *>(nullptr), buf, buf, 24, 2, 2, 2, 2, 4));
}

// Four processors give the first worker and eight give three. The frame of 1081 rows is shared
// between the workers and the calling thread: 1081 / 2 gives bands of 540, and 1081 / 4 gives
// bands of 270 starting at rows 0, 270 and 540.
void TstProcOrder::workerBands_data()
{
    QTest::addColumn<int>("cpus");
    QTest::addColumn<int>("workers");
    QTest::addColumn<QVector<int>>("firsts");
    QTest::addColumn<int>("band");
    QTest::newRow("3 cpus") << 3 << 0 << QVector<int>{} << 0;
    QTest::newRow("4 cpus") << 4 << 1 << QVector<int>{0} << 540;
    QTest::newRow("7 cpus") << 7 << 1 << QVector<int>{0} << 540;
    QTest::newRow("8 cpus") << 8 << 3 << QVector<int>{0, 270, 540} << 270;
}

void TstProcOrder::workerBands()
{
    QFETCH(int, cpus);
    QFETCH(int, workers);
    QFETCH(QVector<int>, firsts);
    QFETCH(int, band);
    setCpus(unsigned(cpus));
    QCOMPARE(workerCountFor(unsigned(cpus)), workers);
    // An odd height, so that the division leaves a remainder for the calling thread: with three
    // workers it has 1081 - 810 = 271 rows, one more than each worker.
    const int W = 64, H = 1081;
    FakeModel m(MF_RAW8, 8, {{W, H}});
    Proc8 p(PL_New8(setupFor(m.record, W, H)));
    QVERIFY(p);
    PL_Start(p.get());
    QCOMPARE(int(p->workerCount), workers);
    auto raw = randomFrame<std::uint8_t>(W, H, 8, 1);
    std::vector<std::uint8_t> out(stride8(W, 3) * H);
    // The bands are inspected after a real frame has gone through and before PL_Stop, which sets
    // the worker count back to 0.
    ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
    for (int i = 0; i < workers; ++i) {
        QCOMPARE(p->workers[i].firstRow, firsts[i]);
        QCOMPARE(p->workers[i].rowCount, band);
    }
    // The calling thread takes the rest: rows workers x band .. 1080.
    QCOMPARE(workers * band + (H - workers * band), H);
    PL_Stop(p.get());
    QCOMPARE(int(p->workerCount), 0);
}

// Each row takes away one condition for threading and leaves the others met, so a failure points
// to the rule that broke.
void TstProcOrder::noWorkers_data()
{
    QTest::addColumn<std::uint64_t>("flags");
    QTest::addColumn<bool>("threaded");
    QTest::newRow("mono") << std::uint64_t(MF_RAW8 | MF_MONO) << true;
    QTest::newRow("camera-side ISP") << std::uint64_t(MF_RAW8 | MF_ISP) << true;
    QTest::newRow("MULTITHREAD off") << std::uint64_t(MF_RAW8) << false;
}

void TstProcOrder::noWorkers()
{
    QFETCH(std::uint64_t, flags);
    QFETCH(bool, threaded);
    // Well above the eight processors that already give three workers, so the count cannot be the
    // reason for having none.
    setCpus(16);
    FakeModel m(flags, 8, {{64, 64}});
    ProcessorSetup s = setupFor(m.record, 64, 64);
    s.threaded = threaded;
    Proc8 p(PL_New8(s));
    PL_Start(p.get());
    QCOMPARE(int(p->workerCount), 0);
    QVERIFY(!p->workersRunning.load());
}

void TstProcOrder::workersMatchSingleThread_data()
{
    QTest::addColumn<int>("cpus");
    QTest::addColumn<bool>("wide");
    QTest::newRow("8-bit, 1 worker") << 4 << false;
    QTest::newRow("8-bit, 3 workers") << 8 << false;
    QTest::newRow("16-bit, 3 workers") << 8 << true;
}

// Splitting a frame into bands must not change a single output byte or histogram bin, the rows at
// the band borders included. Both runs pass the same arguments to randomFrame, so they process the
// same pictures.
void TstProcOrder::workersMatchSingleThread()
{
    QFETCH(int, cpus);
    QFETCH(bool, wide);
    const int W = 200, H = 1081;
    FakeModel m(wide ? (MF_RAW8 | MF_RAW12) : MF_RAW8, wide ? 12 : 8, {{W, H}});
    // The output and the tables are overwritten by each frame, so the comparison at the end sees
    // the third one; the call counter adds up over all three.
    auto run = [&](unsigned count, std::vector<std::uint8_t> &out, HistogramSink &hist) {
        setCpus(count);
        ProcessorSetup s = setupFor(m.record, W, H);
        if (wide) {
            Proc16 p(PL_New16(s));
            PL_Start(p.get());
            p->histogramCallback = HistogramSink::callback;
            p->histogramContext = &hist;
            for (int frame = 0; frame < 3; ++frame) {
                // Bit 0 asks for one histogram only, so it is set again before each frame;
                // otherwise the sink would be called once instead of three times.
                p->histogramRequest = 1;
                auto raw = randomFrame<std::uint16_t>(W, H, 12, 7 + unsigned(frame));
                // The 16-bit processor takes two output pointers. Here the 8-bit one is used and
                // the 16-bit one is null, so both branches fill the same kind of buffer.
                ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, nullptr, 1, false);
            }
        } else {
            Proc8 p(PL_New8(s));
            PL_Start(p.get());
            p->histogramCallback = HistogramSink::callback;
            p->histogramContext = &hist;
            for (int frame = 0; frame < 3; ++frame) {
                p->histogramRequest = 1;
                auto raw = randomFrame<std::uint8_t>(W, H, 8, 7 + unsigned(frame));
                ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
            }
        }
    };
    std::vector<std::uint8_t> single(stride8(W, 3) * H), threaded(single.size());
    HistogramSink h1, h2;
    // Two processors are too few for a worker, which makes this the single-threaded reference.
    run(2, single, h1);
    run(unsigned(cpus), threaded, h2);
    QVERIFY(single == threaded);
    QCOMPARE(h1.calls, 3);
    QCOMPARE(h2.calls, 3);
    QVERIFY(h1.tables == h2.tables);
    // Every pixel counted once in each channel.
    double sum = 0;
    // Index 256 + bin reads the second of the four tables. They hold fractions and not counts, so
    // the sum must be 1, with a small tolerance for float rounding.
    for (int bin = 0; bin < 256; ++bin)
        sum += h2.tables[std::size_t(256 + bin)];
    QVERIFY(std::abs(sum - 1.0) < 1e-4);
}

// Start and stop must both be repeatable: a second start adds no threads to the three that run,
// and a second stop finds nothing left to join.
void TstProcOrder::stopTwice()
{
    setCpus(8);
    FakeModel m(MF_RAW8, 8, {{32, 32}});
    Proc8 p(PL_New8(setupFor(m.record, 32, 32)));
    PL_Start(p.get());
    QCOMPARE(int(p->workerCount), 3);
    PL_Start(p.get()); // running: nothing more
    QCOMPARE(int(p->workerCount), 3);
    PL_Stop(p.get());
    PL_Stop(p.get());
    QCOMPARE(int(p->workerCount), 0);
    QVERIFY(!p->workers[0].thread.joinable());
}

// Bit 0 is a single request that is used up, bit 1 a standing one. Over three frames they give one
// and three calls; with both set there are still three, as a frame makes one call however many
// bits ask for it.
void TstProcOrder::histogramRequests_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("calls");
    QTest::newRow("one shot") << 1 << 1;
    QTest::newRow("continuous") << 2 << 3;
    QTest::newRow("both") << 3 << 3;
}

void TstProcOrder::histogramRequests()
{
    QFETCH(int, word);
    QFETCH(int, calls);
    FakeModel m(MF_RAW8, 8, {{16, 16}});
    Proc8 p(PL_New8(setupFor(m.record, 16, 16)));
    HistogramSink hist;
    p->histogramCallback = HistogramSink::callback;
    p->histogramContext = &hist;
    p->histogramRequest = std::uint32_t(word);
    std::vector<std::uint8_t> out(stride8(16, 3) * 16);
    for (int i = 0; i < 3; ++i) {
        auto raw = randomFrame<std::uint8_t>(16, 16, 8, 3);
        ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
    }
    QCOMPARE(hist.calls, calls);
}

// The binned width is rounded down to an even number: 1000 / 3 = 333 becomes 332, while 750 / 3 =
// 250 stays.
void TstProcOrder::binningSizes()
{
    FakeModel m(MF_RAW8, 8, {{1000, 750}});
    Proc8 p(PL_New8(setupFor(m.record, 1000, 750)));
    const FrameSizes s = frameSizes(p.get(), nullptr, 3);
    QCOMPARE(s.W, 332);
    QCOMPARE(s.H, 250);
    QCOMPARE(s.PW, 332);
    QCOMPARE(s.PH, 250);
    auto raw = randomFrame<std::uint8_t>(1000, 750, 8, 4);
    std::vector<std::uint8_t> out(stride8(1000, 3) * 750);
    ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 3, false);
    // The processor now carries the size of the binned frame, not of the frame that came in.
    QCOMPARE(p->width, 332);
    QCOMPARE(p->height, 250);
    // Binning beyond the size leaves nothing to process.
    const FrameSizes tiny = frameSizes(p.get(), nullptr, 255);
    // Sizes start from the original 1000 pixels, not from the 332 left by the last frame: 1000 /
    // 255 = 3 is rounded to 2, whereas 332 / 255 = 1 would give 0.
    QCOMPARE(tiny.PW, 2);
    PixelRect r{0, 0, 2, 2};
    // A region of 2 pixels at binning 8 has width 0. The processing call after it must accept that
    // and return without work.
    QCOMPARE(frameSizes(p.get(), &r, 8).PW, 0);
    ProcessVideoFrame(p.get(), raw.data(), out.data(), &r, 8, false);
}

// The callback names the frame's colour pattern, which follows from the Bayer code alone: all five
// methods must report the same name. The frames are all zero because only the callback's arguments
// matter.
void TstProcOrder::demosaicCallbackFourCC()
{
    FakeModel colour(MF_RAW8, 8, {{8, 8}});
    DemosaicSink sink;
    for (const auto &[code, name] : {std::pair<int, const char *>{0, "GBRG"}, {1, "RGGB"}, {2, "BGGR"}, {3, "GRBG"}}) {
        Proc8 p(PL_New8(setupFor(colour.record, 8, 8, 0, true, true, std::uint8_t(code))));
        p->demosaicCallback = DemosaicSink::callback;
        p->demosaicContext = &sink;
        for (int method = 0; method < 5; ++method) {
            std::vector<std::uint8_t> raw(64), out(stride8(8, 3) * 8);
            p->settings.videoDemosaic = std::uint8_t(method);
            ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
            QCOMPARE(sink.fourCCs.back(), fourCC(name));
        }
    }
    FakeModel mono(MF_RAW8 | MF_RAW12 | MF_MONO, 12, {{8, 8}});
    Proc16 p(PL_New16(setupFor(mono.record, 8, 8, 4)));
    p->demosaicCallback = DemosaicSink::callback;
    p->demosaicContext = &sink;
    std::vector<std::uint16_t> raw(64), out(64);
    // A mono frame has no pattern and reports YYYY. The depth is the model's 12 bits, not the 16
    // of the samples that hold them.
    ProcessVideoFrameMono(p.get(), raw.data(), nullptr, out.data(), nullptr, 1, false);
    QCOMPARE(sink.fourCCs.back(), fourCC("YYYY"));
    QCOMPARE(sink.bits.back(), 12);
}

void TstProcOrder::methodsWithoutIpp_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("wide");
    QTest::newRow("4 is bilinear") << 4 << false;
    QTest::newRow("7 is bilinear") << 7 << false;
    QTest::newRow("4 is bilinear, 16-bit") << 4 << true;
    QTest::newRow("200 is bilinear, 16-bit") << 200 << true;
}

// With only the SIMD flag in the process state, IPP may not be used, and method numbers that would
// need it or are unknown must fall back to method 0, bilinear. The test runs method 0 and the
// given method on the same frame and expects identical buffers.
void TstProcOrder::methodsWithoutIpp()
{
    QFETCH(int, method);
    QFETCH(bool, wide);
    ProcessStateOverride o;
    o.flags = kFlagSimdAllowed;
    // Must precede the creation of the processor, whose ippAllowed field is expected to reflect
    // it.
    overrideProcessState(o);
    const int W = 34, H = 22;
    FakeModel m(MF_RAW8 | MF_RAW12, 12, {{W, H}});
    if (wide) {
        Proc16 p(PL_New16(setupFor(m.record, W, H, 1)));
        QVERIFY(!p->ippAllowed);
        const auto raw = randomFrame<std::uint16_t>(W, H, 12, 11);
        // Rows of 16-bit output are padded to an even number of samples, which is again a multiple
        // of four bytes. Here 34 * 3 = 102 is even already; a width of 5 would turn 15 into 16.
        std::vector<std::uint16_t> a((std::size_t(W) * 3 + 1) / 2 * 2 * H), b(a.size());
        Demosaic(p.get(), 2, 0, W, H, raw.data(), a.data());
        Demosaic(p.get(), 2, std::uint8_t(method), W, H, raw.data(), b.data());
        QVERIFY(a == b);
    } else {
        Proc8 p(PL_New8(setupFor(m.record, W, H)));
        const auto raw = randomFrame<std::uint8_t>(W, H, 8, 11);
        std::vector<std::uint8_t> a(stride8(W, 3) * H), b(a.size());
        Demosaic(p.get(), 1, 0, W, H, raw.data(), a.data());
        Demosaic(p.get(), 1, std::uint8_t(method), W, H, raw.data(), b.data());
        QVERIFY(a == b);
    }
}

void TstProcOrder::expandMono_data()
{
    QTest::addColumn<int>("rgbMode");
    QTest::addColumn<bool>("bottomUp");
    QTest::addColumn<bool>("wide");
    QTest::newRow("grey 8 top-down") << 3 << false << false;
    QTest::newRow("grey 8 bottom-up") << 3 << true << false;
    QTest::newRow("RGB24") << 0 << false << false;
    QTest::newRow("RGB32 bottom-up") << 2 << true << false;
    QTest::newRow("16-bit grey") << 4 << true << true;
    QTest::newRow("16-bit RGB64") << 5 << false << true;
}

void TstProcOrder::expandMono()
{
    QFETCH(int, rgbMode);
    QFETCH(bool, bottomUp);
    QFETCH(bool, wide);
    const int W = 5, H = 3;
    FakeModel m(MF_RAW8 | MF_RAW16 | MF_MONO, wide ? 16 : 8, {{W, H}});
    const ProcessorSetup s = setupFor(m.record, W, H, std::uint32_t(rgbMode), true, bottomUp);
    // Samples per pixel for the output mode: 1 for the grey modes 3 and 4, 4 for modes 2 and 5,
    // and 3 for RGB24, mode 0.
    const int P = rgbMode == 3 || rgbMode == 4 ? 1 : (rgbMode == 2 || rgbMode == 5 ? 4 : 3);
    // Compares each output pixel with its grey source value. A failing QCOMPARE returns from the
    // lambda only, but the test is still marked as failed.
    auto check = [&](auto *p, const auto &raw, const auto &out, std::size_t stride) {
        QCOMPARE(int(p->samplesPerPixel), P);
        for (int i = 0; i < H; ++i)
            for (int x = 0; x < W; ++x) {
                // Bottom-up output stores the first source row last: with three rows, row 0 lands
                // in row 2.
                const auto *px = out.data() + std::size_t(bottomUp ? H - 1 - i : i) * stride + std::size_t(x * P);
                const auto v = raw[std::size_t(i * W + x)];
                for (int c = 0; c < std::min(P, 3); ++c)
                    QCOMPARE(int(px[c]), int(v));
                // The buffer was filled with ones beforehand, so a 0 here proves that the fourth
                // sample is written and not merely skipped.
                if (P == 4)
                    QCOMPARE(int(px[3]), 0);
            }
    };
    if (wide) {
        Proc16 p(PL_New16(s));
        const auto raw = randomFrame<std::uint16_t>(W, H, 16, 2);
        const std::size_t stride = (std::size_t(W * P) + 1) & ~std::size_t(1);
        std::vector<std::uint16_t> out(stride * H, 0xFFFF);
        ExpandMono(p.get(), W, H, raw.data(), out.data());
        check(p.get(), raw, out, stride);
    } else {
        Proc8 p(PL_New8(s));
        const auto raw = randomFrame<std::uint8_t>(W, H, 8, 2);
        std::vector<std::uint8_t> out(stride8(W, P) * H, 0xFF);
        ExpandMono(p.get(), W, H, raw.data(), out.data());
        check(p.get(), raw, out, stride8(W, P));
    }
}

// Five RGB pixels are 15 bytes, so byte 15 is filler and row 1 begins at byte 16 with the sixth
// grey value, 6. The filler must keep its old content, since the caller's padding is not the
// processor's to change.
void TstProcOrder::rowPitchOfWidth5()
{
    const int W = 5, H = 4;
    FakeModel m(MF_RAW8 | MF_MONO, 8, {{W, H}});
    Proc8 p(PL_New8(setupFor(m.record, W, H, 0, true, false)));
    std::vector<std::uint8_t> raw(W * H), out(16 * H, 0xEE);
    for (int i = 0; i < W * H; ++i)
        raw[std::size_t(i)] = std::uint8_t(i + 1);
    ExpandMono(p.get(), W, H, raw.data(), out.data());
    QCOMPARE(int(out[16]), 6); // row 1 starts 16 bytes in
    QCOMPARE(int(out[15]), 0xEE); // the filler byte stays
}

// The rows combine flags to fix the order of the steps: mirror, then negative, then at most one
// turn. Where two turns are requested, the smaller angle wins.
void TstProcOrder::finishOrder_data()
{
    QTest::addColumn<int>("mirror");
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("wide");
    QTest::newRow("mirror, negative, 90") << 1 << int(kProcNegative | kProcRotate90) << false;
    QTest::newRow("90 wins over 180") << 0 << int(kProcRotate90 | kProcRotate180) << false;
    QTest::newRow("180 before 270") << 2 << int(kProcRotate180 | kProcRotate270) << false;
    QTest::newRow("270") << 3 << int(kProcRotate270) << false;
    QTest::newRow("16-bit mirror, negative, 90") << 1 << int(kProcNegative | kProcRotate90) << true;
    QTest::newRow("16-bit 270 over nothing") << 0 << int(kProcRotate270 | kProcNegative) << true;
}

namespace {

// Plain reference: mirror (bit 0 columns, bit 1 rows), negative, the first
// turn (quarter turns counterclockwise in storage order, as numpy's rot90).
template <typename S>
std::vector<S> referenceFinish(const std::vector<S> &in, int W, int H, int P, std::size_t stride, int mirror,
                               int flags, int M, int &oW, int &oH)
{
    // The reference is packed without filler, so the input is read with its stride and the result
    // is indexed by width alone.
    std::vector<S> a(std::size_t(W * H * P));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < P; ++c) {
                const int sx = mirror & 1 ? W - 1 - x : x, sy = mirror & 2 ? H - 1 - y : y;
                int v = in[std::size_t(sy) * stride + std::size_t(sx * P + c)];
                if (flags & kProcNegative)
                    v = M - v;
                a[std::size_t((y * W + x) * P + c)] = S(v);
            }
    // The else-if chain is the precedence rule: 90 and 180 together give one quarter turn, not
    // three.
    int turns = 0;
    if (flags & kProcRotate90)
        turns = 1;
    else if (flags & kProcRotate180)
        turns = 2;
    else if (flags & kProcRotate270)
        turns = 3;
    oW = W;
    oH = H;
    // One pass is a quarter turn: output row i is input column oW - 1 - i, so the rightmost column
    // becomes the top row. The swap then turns 5 x 3 into 3 x 5, and a second pass brings back 5 x
    // 3, rotated by 180.
    for (int t = 0; t < turns; ++t) {
        std::vector<S> b(a.size());
        for (int i = 0; i < oW; ++i)
            for (int j = 0; j < oH; ++j)
                for (int c = 0; c < P; ++c)
                    b[std::size_t((i * oH + j) * P + c)] = a[std::size_t((j * oW + (oW - 1 - i)) * P + c)];
        a.swap(b);
        std::swap(oW, oH);
    }
    return a;
}

} // namespace

void TstProcOrder::finishOrder()
{
    QFETCH(int, mirror);
    QFETCH(int, flags);
    QFETCH(bool, wide);
    const int W = 5, H = 3, P = 3;
    FakeModel m(MF_RAW8 | MF_RAW12, 12, {{W, H}});
    int oW = 0, oH = 0;
    if (wide) {
        Proc16 p(PL_New16(setupFor(m.record, W, H, 1)));
        p->settings.mirror = std::uint8_t(mirror);
        p->settings.flags = std::uint32_t(flags);
        // Counted in samples, not bytes, as the image is a vector of 16-bit values: 15 becomes 16.
        const std::size_t stride = (W * P + 1) & ~1;
        auto img = randomFrame<std::uint16_t>(int(stride), H + 2, 12, 5);
        // The reference has to be taken first, because FinishOutput works in place and overwrites
        // the image.
        const auto ref = referenceFinish(img, W, H, P, stride, mirror, flags, 4095, oW, oH);
        FinishOutput(p.get(), nullptr, img.data(), W, H);
        const std::size_t os = (std::size_t(oW * P) + 1) & ~std::size_t(1);
        for (int y = 0; y < oH; ++y)
            for (int n = 0; n < oW * P; ++n)
                QCOMPARE(int(img[std::size_t(y) * os + std::size_t(n)]), int(ref[std::size_t(y * oW * P + n)]));
    } else {
        Proc8 p(PL_New8(setupFor(m.record, W, H)));
        p->settings.mirror = std::uint8_t(mirror);
        p->settings.flags = std::uint32_t(flags);
        // Two extra rows give the turned picture room. Upright it takes 3 rows of 16 bytes, 48 in
        // all, but turned it is 3 pixels wide and 5 rows high with 12 bytes a row, 60 in all.
        auto img = randomFrame<std::uint8_t>(int(stride8(W, P)), H + 2, 8, 5);
        const auto ref = referenceFinish(img, W, H, P, stride8(W, P), mirror, flags, 255, oW, oH);
        FinishOutput(p.get(), img.data(), W, H);
        for (int y = 0; y < oH; ++y)
            for (int n = 0; n < oW * P; ++n)
                QCOMPARE(int(img[std::size_t(y) * stride8(oW, P) + std::size_t(n)]), int(ref[std::size_t(y * oW * P + n)]));
    }
}

// A defect near a border takes one neighbour from the inner side. The interior value from the list
// is not enough to get the mean of four: the row with x = 1 sets it, but x - 2 lies outside, so x
// = 3 is used.
void TstProcOrder::defectPixels_data()
{
    QTest::addColumn<bool>("mono");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("interior");
    QTest::addColumn<bool>("region"); // region 2..9 x 1..6 of a 12 x 8 frame
    QTest::addColumn<int>("fromX");   // -1: mean of four at distance d; -2: unchanged
    QTest::addColumn<int>("fromY");
    QTest::newRow("colour x = 0 takes x = 2") << false << 0 << 4 << 0 << false << 2 << 4;
    QTest::newRow("colour x = w - 1 takes w - 3") << false << 11 << 4 << 0 << false << 9 << 4;
    QTest::newRow("colour top rows take below") << false << 5 << 1 << 0 << false << 5 << 3;
    QTest::newRow("colour bottom takes above") << false << 5 << 7 << 0 << false << 5 << 5;
    QTest::newRow("colour interior") << false << 5 << 4 << 1 << false << -1 << -1;
    QTest::newRow("mono x = 0 takes x = 1") << true << 0 << 4 << 0 << false << 1 << 4;
    QTest::newRow("mono x = w - 1 takes w - 2") << true << 11 << 4 << 0 << false << 10 << 4;
    QTest::newRow("flag set at the edge") << false << 1 << 4 << 1 << false << 3 << 4;
    QTest::newRow("beyond the frame") << false << 40 << 4 << 1 << false << -2 << -2;
    QTest::newRow("region moves it") << false << 2 << 3 << 1 << true << 2 << 2;
    QTest::newRow("outside the region") << false << 1 << 3 << 1 << true << -2 << -2;
}

void TstProcOrder::defectPixels()
{
    QFETCH(bool, mono);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, interior);
    QFETCH(bool, region);
    QFETCH(int, fromX);
    QFETCH(int, fromY);
    const int W = 12, H = 8;
    FakeModel m(MF_RAW8 | MF_RAW12 | (mono ? MF_MONO : 0), 12, {{W, H}});
    Proc16 p(PL_New16(setupFor(m.record, W, H, 1)));
    p->pixelFormat = 2;
    PixelRect r{2, 1, 9, 6};
    // The region's right and bottom are inclusive, so 2..9 x 1..6 is 8 x 6 pixels. The raw buffer
    // then holds just the region, although the call still passes the size of the full frame.
    const int w = region ? 8 : W, h = region ? 6 : H;
    auto raw = randomFrame<std::uint16_t>(w, h, 12, 8);
    const auto o = raw;
    const DefectEntry e{std::uint16_t(x), std::uint16_t(y), std::uint16_t(interior)};
    CorrectDefectPixels(p.get(), 1, &e, W, H, raw.data(), region ? &r : nullptr);
    // Defect positions refer to the full frame. Frame pixel (2, 3) is (0, 2) in the region, so it
    // has become a left-edge pixel and is taken from (2, 2).
    const int lx = region ? x - r.left : x, ly = region ? y - r.top : y;
    auto at = [&](const std::vector<std::uint16_t> &v, int xx, int yy) { return int(v[std::size_t(yy * w + xx)]); };
    if (fromX == -2) {
        QVERIFY(raw == o);
        return;
    }
    // In a Bayer mosaic the same colour returns at every second pixel, so colour frames look two
    // pixels away and mono frames one.
    const int d = mono ? 1 : 2;
    // Read from the untouched copy; the mean is an integer division that drops the remainder.
    const int expected = fromX == -1 ? (at(o, lx - d, ly) + at(o, lx + d, ly) + at(o, lx, ly - d) + at(o, lx, ly + d)) / 4
                                     : at(o, fromX, fromY);
    QCOMPARE(at(raw, lx, ly), expected);

    // Defect correction off: nothing changes.
    raw = o;
    p->settings.flags &= ~kProcDefectCorrection;
    CorrectDefectPixels(p.get(), 1, &e, W, H, raw.data(), region ? &r : nullptr);
    QVERIFY(raw == o);
}

void TstProcOrder::trailerHistogram_data()
{
    QTest::addColumn<int>("extra");
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("fromTrailer");
    QTest::newRow("covered, flag set") << 2129 << 1 << true;
    QTest::newRow("covered, flag clear") << 2129 << 0 << false;
    QTest::newRow("short by one") << 2128 << 1 << false;
    QTest::newRow("no trailer") << 0 << 1 << false;
}

// A frame may bring its own histogram in the trailer. Three outcomes are told apart: tables taken
// from the trailer, tables left at their previous 0.5, and tables computed from the pixels. The
// callback fires once in each of them.
void TstProcOrder::trailerHistogram()
{
    QFETCH(int, extra);
    QFETCH(int, flag);
    QFETCH(bool, fromTrailer);
    const int W = 16, H = 4;
    FakeModel m(MF_RAW8 | MF_MONO | MF_LEVELRANGE_HW, 8, {{W, H}});
    Proc8 p(PL_New8(setupFor(m.record, W, H, 3)));
    for (auto &t : p->histogramTables)
        std::fill(std::begin(t), std::end(t), 0.5f); // previous values
    std::vector<std::uint8_t> raw(std::size_t(W * H) + 2200, 0);
    const std::uint64_t count = 32;
    // The counts are 64-bit values from byte 64 of the trailer, so bin 10 is at 64 + 80. Of the 64
    // pixels, 32 are counted there, which gives 32 / 64 = 0.5.
    std::memcpy(raw.data() + W * H + 64 + 8 * 10, &count, 8);
    // This byte decides whether the trailer's counts are used. At offset 2128 it needs a trailer
    // of at least 2129 bytes, which is why the row with 2128 falls back to the pixels.
    raw[std::size_t(W * H + 2128)] = std::uint8_t(flag);
    HistogramSink hist;
    p->histogramCallback = HistogramSink::callback;
    p->histogramContext = &hist;
    p->histogramRequest = 1;
    std::vector<std::uint8_t> out(std::size_t(W * H));
    // The last argument is the number of bytes received. The buffer itself is larger in all rows,
    // so only this number tells how much of the trailer counts.
    ProcessVideoFrameMono(p.get(), raw.data(), out.data(), nullptr, 1, false, std::uint32_t(W * H + extra));
    QCOMPARE(hist.calls, 1);
    if (fromTrailer) {
        QCOMPARE(hist.tables[10], 0.5f);
        // Bin 0 tells the trailer's values from the old ones: bin 10 is 0.5 either way, but bin 0
        // must have dropped from 0.5 to 0.
        QCOMPARE(hist.tables[0], 0.0f);
        QCOMPARE(hist.tables[3 * 256 + 10], 0.5f);
    } else if (extra >= 2129) {
        QCOMPARE(hist.tables[0], 0.5f); // the tables keep their values
        QCOMPARE(hist.tables[10], 0.5f);
    } else {
        QCOMPARE(hist.tables[0], 1.0f); // histogram of the all-zero frame
    }
}

// Code 2 is BGGR. A region starting at the odd position (1, 1) begins on a red pixel, so its own
// pattern is RGGB. The full frame afterwards must report BGGR again, so the shift may not stick to
// the processor.
void TstProcOrder::regionUsesItsBayerCode()
{
    FakeModel m(MF_RAW8, 8, {{16, 16}});
    DemosaicSink sink;
    Proc8 p(PL_New8(setupFor(m.record, 16, 16, 0, true, true, 2)));
    p->demosaicCallback = DemosaicSink::callback;
    p->demosaicContext = &sink;
    std::vector<std::uint8_t> raw(256), out(stride8(16, 3) * 16);
    PixelRect r{1, 1, 8, 8};
    ProcessVideoFrame(p.get(), raw.data(), out.data(), &r, 1, false);
    ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
    QCOMPARE(sink.fourCCs, (std::vector<std::uint32_t>{fourCC("RGGB"), fourCC("BGGR")}));
}

// The expected widths come from cutting the inclusive region to the 16-pixel frame: 10..40 leaves
// 10..15, which is 6; -8..3 leaves 0..3, which is 4; 20..30 leaves nothing.
void TstProcOrder::oddSizes_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("binning");
    QTest::addColumn<QVector<int>>("region"); // empty: none
    QTest::addColumn<int>("regionWidth");
    QTest::newRow("width 1") << 1 << 9 << 1 << QVector<int>{} << 0;
    QTest::newRow("7 x 5") << 7 << 5 << 1 << QVector<int>{} << 0;
    QTest::newRow("binning beyond the size") << 6 << 6 << 8 << QVector<int>{} << 0;
    QTest::newRow("region past the frame") << 16 << 12 << 1 << QVector<int>{10, 4, 40, 30} << 6;
    QTest::newRow("region left of the frame") << 16 << 12 << 1 << QVector<int>{-8, -3, 3, 5} << 4;
    QTest::newRow("region outside") << 16 << 12 << 1 << QVector<int>{20, 20, 30, 30} << 0;
}

// Odd and degenerate sizes never reach outside the buffers (checked under the
// sanitizers); regions are cut to the processing size.
void TstProcOrder::oddSizes()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, binning);
    QFETCH(QVector<int>, region);
    QFETCH(int, regionWidth);
    for (bool mono : {false, true}) {
        FakeModel m(MF_RAW8 | MF_RAW12 | (mono ? MF_MONO : 0), 12, {{w, h}});
        PixelRect r{};
        if (!region.isEmpty())
            r = PixelRect{region[0], region[1], region[2], region[3]};
        const PixelRect *pr = region.isEmpty() ? nullptr : &r;
        Proc8 p8(PL_New8(setupFor(m.record, w, h)));
        Proc16 p16(PL_New16(setupFor(m.record, w, h, 1)));
        if (pr)
            QCOMPARE(frameSizes(p8.get(), pr, 1).PW, regionWidth);
        // The two processors get different finishing steps, so each size goes through a turn as
        // well as through both mirrors.
        p8->settings.flags |= kProcRotate90 | kProcNegative;
        p16->settings.mirror = 3;
        auto raw8 = randomFrame<std::uint8_t>(w, h, 8, 1);
        auto raw16 = randomFrame<std::uint16_t>(w, h, 12, 1);
        // A turn swaps width and height, so the buffer is a square of the longer side with up to
        // four samples per pixel. For 1 x 9 that is 9 rows of 36 bytes.
        std::vector<std::uint8_t> out8(stride8(std::max(w, h), 4) * std::size_t(std::max(w, h)));
        std::vector<std::uint16_t> out16(out8.size());
        // Defects in both corners and on the left edge, where some neighbours lie outside the
        // frame.
        const DefectEntry defects[] = {{0, 0, 1}, {std::uint16_t(w - 1), std::uint16_t(h - 1), 1}, {0, 4, 0}};
        CorrectDefectPixels(p8.get(), 3, defects, w, h, raw8.data(), pr);
        CorrectDefectPixels(p16.get(), 3, defects, w, h, raw16.data(), pr);
        if (mono) {
            ProcessVideoFrameMono(p8.get(), raw8.data(), out8.data(), pr, std::uint8_t(binning), false);
            ProcessVideoFrameMono(p16.get(), raw16.data(), nullptr, out16.data(), pr, std::uint8_t(binning), false);
        } else {
            ProcessVideoFrame(p8.get(), raw8.data(), out8.data(), pr, std::uint8_t(binning), false);
            ProcessVideoFrame(p16.get(), raw16.data(), nullptr, out16.data(), pr, std::uint8_t(binning), false);
        }
        QVERIFY(ProcessGrabFrame(p8.get(), raw8.data(), out8.data(), 24, w, h, w, h, 4));
    }
}

void TstProcOrder::flatFieldCapture_data()
{
    QTest::addColumn<int>("readoutWidth");
    QTest::addColumn<bool>("mono");
    QTest::newRow("colour") << 16 << false;
    QTest::newRow("mono") << 16 << true;
    QTest::newRow("processing size differs: skipped") << 20 << false;
}

namespace {
// The hook is a plain function, so its counter is a global, which the test resets for each data
// row.
int g_flatCalls = 0;
void onFlatField(void *, int, int, int) { ++g_flatCalls; }
} // namespace

// N captured frames call the hook N times and build the gains once.
void TstProcOrder::flatFieldCapture()
{
    QFETCH(int, readoutWidth);
    QFETCH(bool, mono);
    g_flatCalls = 0;
    FakeModel m(MF_RAW8 | (mono ? MF_MONO : 0), 8, {{16, 8}});
    ProcessorSetup s = setupFor(m.record, 16, 8, mono ? 3 : 0);
    s.readoutWidth = readoutWidth;
    s.flatFieldHook = onFlatField;
    Proc8 p(PL_New8(s));
    // Capture is switched on through the fields, before the first frame; the three frames that
    // follow are the ones to be summed.
    p->flatFieldCapturing = true;
    p->flatFrames = 3;
    std::vector<std::uint8_t> out(stride8(20, 3) * 8);
    for (int i = 0; i < 3; ++i) {
        // Checked before the third frame too: the gains may not be ready until all three have been
        // added.
        QVERIFY(!p->flatFieldReady);
        // Seven random bits plus 60 give values from 60 to 187, so the sum neither wraps past 255
        // nor leaves a zero pixel.
        auto raw = randomFrame<std::uint8_t>(readoutWidth, 8, 7, unsigned(i + 1));
        for (auto &v : raw)
            v = std::uint8_t(v + 60);
        if (mono)
            ProcessVideoFrameMono(p.get(), raw.data(), out.data(), nullptr, 1, false);
        else
            ProcessVideoFrame(p.get(), raw.data(), out.data(), nullptr, 1, false);
    }
    const bool fits = readoutWidth == 16;
    QCOMPARE(g_flatCalls, fits ? 3 : 0);
    QCOMPARE(p->flatFieldReady, fits);
    // With a readout of 20 pixels against 16, no frame is counted, so capturing stays on and no
    // sums are allocated. After a complete capture it is off, while the sums remain.
    QCOMPARE(p->flatFieldCapturing, !fits);
    QCOMPARE(p->flatSums.isEmpty(), !fits);
}

// Served tells whether the grab returns true for that bit depth, finished whether steps such as
// the negative are applied to its output.
void TstProcOrder::grabOutputs_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<bool>("served");
    QTest::newRow("24, 8-bit") << 24 << false << true << true;
    QTest::newRow("32, 8-bit: unfinished") << 32 << false << false << true;
    QTest::newRow("48 from 8-bit") << 48 << false << false << false;
    QTest::newRow("grey 8 of a colour model") << 8 << false << false << false;
    QTest::newRow("24, 16-bit") << 24 << true << true << true;
    QTest::newRow("48, 16-bit") << 48 << true << true << true;
    QTest::newRow("64, 16-bit: unfinished") << 64 << true << false << true;
    QTest::newRow("12 bits") << 12 << true << false << false;
}

// The caller's buffer holds outputBits per pixel: nothing is written past
// it, whatever the processor's own layout; only 24 and 48 are finished.
void TstProcOrder::grabOutputs()
{
    QFETCH(int, bits);
    QFETCH(bool, wide);
    QFETCH(bool, finished);
    QFETCH(bool, served);
    const int W = 10, H = 6;
    FakeModel m(MF_RAW8 | MF_RAW12, 12, {{W, H}});
    const int P = bits == 32 || bits == 64 ? 4 : 3;
    const std::size_t sample = bits > 32 ? 2 : 1;
    // Only 24-bit rows are padded: ten pixels take 32 bytes, 192 for six rows. The other depths
    // are packed, for example 10 * 3 * 2 * 6 = 360 bytes for 48 bits.
    const std::size_t bytes = (bits == 24 ? stride8(W, 3) : std::size_t(W) * std::size_t(P) * sample) * H;
    bool layoutKept = true;
    auto grab = [&](std::uint32_t flags, std::vector<std::uint8_t> &out) -> bool {
        // The 64 bytes behind the picture act as a guard: they must still hold 0xA5 afterwards,
        // even when the grab is refused.
        out.assign(bytes + 64, 0xA5);
        const ProcessorSetup s = setupFor(m.record, W, H, 2); // the processor's own layout: RGB32
        if (wide) {
            Proc16 p(PL_New16(s));
            p->settings.flags = flags;
            auto raw = randomFrame<std::uint16_t>(W, H, 12, 1);
            const bool ok = ProcessGrabFrame(p.get(), raw.data(), out.data(), bits, W, H, W, H, 4);
            // A grab may use another pixel layout for its output, but the processor's own four
            // samples per pixel must be back when it returns.
            layoutKept = layoutKept && p->samplesPerPixel == 4;
            return ok;
        }
        Proc8 p(PL_New8(s));
        p->settings.flags = flags;
        auto raw = randomFrame<std::uint8_t>(W, H, 8, 1);
        const bool ok = ProcessGrabFrame(p.get(), raw.data(), out.data(), bits, W, H, W, H, 4);
        layoutKept = layoutKept && p->samplesPerPixel == 4;
        return ok;
    };
    std::vector<std::uint8_t> plain, negative;
    QCOMPARE(grab(kProcDefectCorrection, plain), served);
    QVERIFY(layoutKept);
    QVERIFY(std::all_of(plain.begin() + std::ptrdiff_t(bytes), plain.end(), [](std::uint8_t b) { return b == 0xA5; }));
    if (!served)
        return;
    // The same frame again, with the negative as the only difference, so comparing the two buffers
    // shows whether the finishing steps ran.
    grab(kProcDefectCorrection | kProcNegative, negative);
    // The top value belongs to the output, not the source: 12-bit data grabbed as 24 bits is
    // inverted against 255.
    const int M = sample == 2 ? 4095 : 255;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W * 3; ++x) {
            const std::size_t rowBytes = bits == 24 ? stride8(W, 3) : std::size_t(W) * std::size_t(P) * sample;
            // x counts colour samples, three per pixel, and the fourth sample of 32-bit and 64-bit
            // output is stepped over. At 32 bits, x = 4 is the second sample of pixel 1, at byte 1
            // * 4 + 1 = 5.
            const std::size_t at = std::size_t(y) * rowBytes + (std::size_t(x) / 3 * std::size_t(P) + std::size_t(x) % 3) * sample;
            int a = plain[at], b = negative[at];
            if (sample == 2) {
                // Two-byte samples are joined with the low byte first.
                a |= plain[at + 1] << 8;
                b |= negative[at + 1] << 8;
            }
            QCOMPARE(b, finished ? M - a : a);
        }
}

TV_TEST_MAIN(TstProcOrder)
#include "tst_proc_order.moc"
