// The camera object's frame path on the simulated camera's ramp pattern
// (sample = position mod 256): 2 x 2 binning before the pipeline and in raw
// output, raw stills from the video stream, the extended callback and the
// buffer provider.

#include "camerafixture.h"
#include "logcapture.h"
#include "implcfg.h"
#include "implusb.h"
#include "islay.h"
#include "modelregistry.h"
#include "simrequests.h"
#include "winclock.h"

#include <QtTest>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

using namespace orvikcam;

namespace {

// Full frame size in samples. ramp() takes its row length from kW, so the expected pictures below
// hold only for a stream whose frame is 1920 samples wide.
constexpr std::uint32_t kW = 1920, kH = 1200;

// 1920 mod 256 is 128, so each row starts half the range away from the one above: (0, 0) is 0, (0,
// 1) is 128, (0, 2) is 0 again. Neighbouring rows therefore differ, while rows two apart are
// equal.
std::uint8_t ramp(std::uint32_t x, std::uint32_t y) { return std::uint8_t((std::size_t(y) * kW + x) & 0xFF); }

// 2 x 2 binning of the ramp's w x h part at (x0, y0) with the Bayer
// geometry: output row y reads rows r and r + 2 (r = 2y, or 2y - 1 for odd
// y), columns likewise. Factor 1: the part itself.
std::vector<std::uint8_t> binnedRamp(std::uint8_t mode, std::uint32_t x0 = 0, std::uint32_t y0 = 0,
                                     std::uint32_t w = kW, std::uint32_t h = kH, int factor = 2)
{
    // Without binning the part is copied sample for sample; the position counts from the full
    // frame's corner, so a part at (65, 33) begins with 193 (33 * 1920 + 65, mod 256).
    if (factor == 1) {
        std::vector<std::uint8_t> out(std::size_t(w) * h);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                out[std::size_t(y) * w + x] = ramp(x0 + x, y0 + y);
        return out;
    }
    // Both output sides are rounded down to even numbers, so the result still holds whole 2 x 2
    // Bayer cells.
    const std::uint32_t ow = (w / 2) & ~1u, oh = (h / 2) & ~1u;
    std::vector<std::uint8_t> out(std::size_t(ow) * oh);
    // Samples are widened to unsigned before they are added: four of them reach 1020, which a byte
    // could not hold.
    auto p = [&](std::uint32_t x, std::uint32_t y) { return unsigned(ramp(x0 + x, y0 + y)); };
    for (std::uint32_t y = 0; y < oh; ++y)
        for (std::uint32_t x = 0; x < ow; ++x) {
            // Output rows 0, 1, 2, 3 start at input rows 0, 1, 4, 5, so a sample is joined only
            // with samples of its own colour, two rows or columns on. The last of 600 output rows
            // reads 1197 and 1199, which is still inside 1200.
            const std::uint32_t r = 2 * y - (y & 1), c = 2 * x - (x & 1);
            const unsigned sum = p(c, r) + p(c + 2, r) + p(c, r + 2) + p(c + 2, r + 2);
            // Sums saturate for 0x00 and keep their low byte for 0x40; other modes give the
            // truncated average. For output (50, 0) the inputs are 100, 102, 100, 102, sum 404:
            // the three results are 255, 148 and 101.
            const unsigned v = mode == 0x00 ? std::min(sum, 255u) : mode == 0x40 ? (sum & 0xFF) : sum / 4;
            out[std::size_t(y) * ow + x] = std::uint8_t(v);
        }
    return out;
}

// Compares whole rows but only one row in seven to save time. The odd step visits even and odd
// rows alike, so both row phases of the ramp are checked. The buffer must hold w x h samples at
// packed rows.
bool isRamp(const std::uint8_t *p, std::uint32_t w, std::uint32_t h)
{
    for (std::uint32_t y = 0; y < h; y += 7)
        for (std::uint32_t x = 0; x < w; ++x)
            if (p[std::size_t(y) * w + x] != ramp(x, y))
                return false;
    return true;
}

// Push frames: copies of the first video frame and the first still, with
// their headers and info records; the provider's buffers when it is asked.
struct Capture {
    // Guards the copied pictures, their headers and info records, the still tag and the FourCC,
    // which the callbacks write while a test may be waiting. The counters and flags are atomic
    // instead, so waitUntil() can poll them without the lock.
    std::mutex mutex;
    std::vector<std::uint8_t> video, still;
    OrvikcamBitmapHeader videoHeader{}, stillHeader{};
    OrvikcamFrameInfo videoInfo{}, stillInfo{};
    std::uint64_t stillTag = 0;
    std::uint32_t fourCC = 0;
    std::atomic<int> frames{0}, stills{0}, nulls{0}, extended{0}, v4calls{0};
    // Calls of the provider, index 0 for kind 0 (video) and index 1 for every other kind.
    std::atomic<int> provided[2] = {};
    // Starts true and is only ever cleared, so one video frame in a foreign buffer is enough to
    // fail the test.
    std::atomic<bool> fromProvider{true};
    // Rewritten with each video frame when a raw copy is asked for: after stop() it holds the
    // verdict on the last one, and it stays false if no frame came.
    std::atomic<bool> rawCopyMatches{false};
    // A test sizes out and rawCopy before start and leaves them alone until stop, because
    // provide() hands out their addresses for each frame. The expected copy defaults to the
    // averaged full frame; tests with a region replace it.
    std::vector<std::uint8_t> out, rawCopy, expectedRawCopy = binnedRamp(0x80);
    bool withRawCopy = false;

    // Common end of the three callbacks. V1 brings a bitmap header, V4 an info record and the
    // extended callback both, so either pointer may be null, but with an image at least one must
    // be set.
    void keep(const void *image, const OrvikcamBitmapHeader *header, const OrvikcamFrameInfo *info, int isSnap)
    {
        // A null image marks the end of the stream; it is counted apart and never taken for a
        // frame.
        if (!image) {
            ++nulls;
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        auto &into = isSnap ? still : video;
        if (into.empty()) {
            // Without a header the length is taken as one byte per sample. That is exact for a raw
            // frame; of a 24-bit one it copies only about the first third, so tests that use V4
            // for processed frames look at the info record alone.
            const std::size_t bytes = header ? header->biSizeImage : std::size_t(info->width) * info->height;
            const auto *p = static_cast<const std::uint8_t *>(image);
            into.assign(p, p + bytes);
            if (header)
                (isSnap ? stillHeader : videoHeader) = *header;
            if (info)
                (isSnap ? stillInfo : videoInfo) = *info;
        }
        // Counted last and under the lock: a test that sees the counter rise and then takes the
        // mutex finds the copy, header and record complete.
        ++(isSnap ? stills : frames);
    }
    static void v1(const void *image, const void *header, int isSnap, void *context)
    {
        static_cast<Capture *>(context)->keep(image, static_cast<const OrvikcamBitmapHeader *>(header), nullptr,
                                              isSnap);
    }
    // The V4 callback has the same signature as V1, but its second argument is a frame info record
    // and not a bitmap header, hence the different cast.
    static void v4(const void *image, const void *header, int isSnap, void *context)
    {
        ++static_cast<Capture *>(context)->v4calls;
        static_cast<Capture *>(context)->keep(image, nullptr, static_cast<const OrvikcamFrameInfo *>(header), isSnap);
    }
    static void ext(const void *image, const OrvikcamBitmapHeader *header, int isSnap, void *rawCopy, void *,
                    const OrvikcamFrameInfo *info, std::uint8_t, std::uint32_t fourCC, std::uint64_t tag,
                    void *context)
    {
        auto *c = static_cast<Capture *>(context);
        ++c->extended;
        // The comparison has to happen inside the callback, since the next frame is written to the
        // same rawCopy buffer. The address is tested first, so the samples are read only if the
        // copy really went to the provider's buffer.
        if (image && !isSnap && c->withRawCopy)
            c->rawCopyMatches = rawCopy == c->rawCopy.data()
                                && std::memcmp(rawCopy, c->expectedRawCopy.data(), c->expectedRawCopy.size()) == 0;
        if (image && !isSnap && image != c->out.data())
            c->fromProvider = false;
        // The tag is stored before keep() counts the still, so a test waiting on stills finds it
        // set. The lock's block ends before keep() is called, because keep() locks the same
        // non-recursive mutex.
        if (image && isSnap) {
            std::lock_guard<std::mutex> lock(c->mutex);
            c->stillTag = tag;
        }
        // Only the first video frame passes here, as frames stays 0 until keep() has counted it;
        // the FourCC thus belongs to the frame that is kept.
        if (image && !isSnap && !c->frames) {
            std::lock_guard<std::mutex> lock(c->mutex);
            c->fourCC = fourCC;
        }
        c->keep(image, header, info, isSnap);
    }
    // Video frames all get the one buffer in out. For a still nothing is assigned, which leaves
    // the pointers as the caller set them and makes the library find a buffer itself.
    static void provide(int kind, void **buffer, void **rawCopyOut, void **, void *context)
    {
        auto *c = static_cast<Capture *>(context);
        ++c->provided[kind ? 1 : 0];
        if (kind == 0) {
            *buffer = c->out.data();
            if (c->withRawCopy)
                *rawCopyOut = c->rawCopy.data();
        }
    }
};

// Tells a row the pipeline has filled from one left at zero; the target buffers are cleared before
// start for this purpose.
bool anyNonZero(const std::uint8_t *p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i])
            return true;
    return false;
}

// An Islay whose device reports a still capability of its own.
struct IslayWithStill : CIslay {
    using CIslay::CIslay;
    IspOffsetRecord GetIspOffset() override
    {
        // The record is zeroed first, so the still entry is the only one that is set.
        IspOffsetRecord r{};
        r.entries[32] = 1;
        return r;
    }
};

} // namespace

// Each test builds a camera with make() or by hand, sets options straight on its device or store
// before start, waits for frames and stops the stream before it reads what Capture kept. Results
// are compared with pictures computed from the ramp, so a wrong crop, order or offset shows as a
// differing sample.
class TestFramePath : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;
    // Objects for cleanup() to close. They are entered right after creation, because a failing
    // QVERIFY leaves the test function at once and skips the rest of it.
    std::vector<BaseImpl *> m_objects;

    // The simulated camera is shaped before Create, so the object meets the right geometry, block
    // size and sensor when it opens. Returns null if the ramp pattern is refused; callers check
    // for that before they use the pointer.
    BaseImpl *make()
    {
        m_fixture.cam->setIslayGeometry(true);
        m_fixture.cam->setBlockSize(kSonyCmosModels[0].bulkSize);
        m_fixture.cam->setSensorI2c(0, 8);
        if (!m_fixture.cam->setPattern("ramp"))
            return nullptr;
        BaseImpl *c = ImplUsb<CIslay>::Create(u"0-3723", new Implcfg, FindModelByProductId(0x3723));
        m_objects.push_back(c);
        return c;
    }

private slots:
    void initTestCase()
    {
        // Set once for the whole class, so a test that needs another scale has to put 0.01 back.
        Win::Clock::setScale(0.01);
        setLogSink([](const char *) {});
        RegisterUsbModelFactories();
    }
    void init() { m_fixture.init(); }
    // Runs after failed tests as well. The camera objects are closed first, while the simulated
    // camera they use is still there.
    void cleanup()
    {
        for (BaseImpl *c : m_objects)
            c->close();
        m_objects.clear();
        m_fixture.cleanup();
    }

    // Raw output: the binned frame is the reference geometry, in each mode.
    void rawBinning_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("saturating sum") << 0x00;
        QTest::newRow("plain sum") << 0x40;
        QTest::newRow("average") << 0x80;
    }
    void rawBinning()
    {
        QFETCH(int, mode);
        BaseImpl *c = make();
        QVERIFY(c);
        c->m_store->setRawOutput(1);
        // The upper bits choose the mode and the low bits the factor: the plain sum by 2 is 0x42.
        // It is written before start, so the first frame is already binned.
        c->m_device->m_binning = std::uint8_t(mode | 2);
        Events e;
        // With only the event callback set the camera runs in pull mode: an event announces the
        // frame and PullImageV3 fetches it.
        QVERIFY(c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Events::callback, &e, nullptr, 0) >= 0);
        QVERIFY(waitUntil([&] { return e.count(ORVIKCAM_EVENT_IMAGE) >= 1; }));
        // Large enough for an unbinned frame, so a frame that was not binned fails the size checks
        // below and does not overrun the buffer.
        std::vector<std::uint8_t> out(std::size_t(kW) * kH);
        OrvikcamFrameInfo info{};
        QCOMPARE(c->PullImageV3(out.data(), 0, 0, &info), S_OK);
        QCOMPARE(info.width, 960u);
        QCOMPARE(info.height, 600u);
        const std::vector<std::uint8_t> expected = binnedRamp(std::uint8_t(mode));
        QVERIFY(std::memcmp(out.data(), expected.data(), expected.size()) == 0);
        c->stop();
    }

    // Processed output: the frame is binned before the pipeline (the raw copy
    // target sees the binned samples) and the pipeline fills the binned size.
    void processedBinning()
    {
        BaseImpl *c = make();
        QVERIFY(c);
        c->m_device->m_binning = 0x80 | 2;
        Capture cap;
        cap.withRawCopy = true;
        // Both targets are sized for the full frame although 960 x 600 is expected, which leaves
        // room if binning does not take place.
        cap.out.assign(paddedImageBytes(24, kW, kH), 0);
        cap.rawCopy.assign(std::size_t(kW) * kH, 0);
        QVERIFY(c->start(nullptr, nullptr, nullptr, reinterpret_cast<void *>(&Capture::ext),
                         reinterpret_cast<void *>(&Capture::provide), &cap, nullptr, nullptr, nullptr, 0) >= 0);
        // Two frames are awaited, so the provider must have been asked again after the first one.
        QVERIFY(waitUntil([&] { return cap.frames >= 2; }));
        c->stop();
        QVERIFY(cap.rawCopyMatches);
        QVERIFY(cap.fromProvider);
        QVERIFY(cap.provided[0] >= 2);
        std::lock_guard<std::mutex> lock(cap.mutex);
        QCOMPARE(cap.videoHeader.biWidth, 960);
        QCOMPARE(cap.videoHeader.biHeight, 600);
        QCOMPARE(cap.videoHeader.biBitCount, std::uint16_t(24));
        QCOMPARE(cap.videoInfo.width, 960u);
        // The last binned row is processed too.
        const std::size_t row = paddedImageBytes(24, 960, 1);
        QVERIFY(anyNonZero(cap.video.data() + row * 598, row));
        // Binning joins samples of one colour and keeps the order within the 2 x 2 cell, so the
        // FourCC is still that of the full frame's corner.
        QCOMPARE(cap.fourCC, c->rawFrameFourCC(0, 0));
    }

    // A region smaller than the frame: raw output gets its rows (binned or
    // not) with the FourCC of its corner; processed output crops it before
    // the pipeline (the raw copy target sees the cropped samples).
    void regionFrames_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::addColumn<int>("factor");
        QTest::newRow("raw") << true << 1;
        QTest::newRow("raw binned") << true << 2;
        QTest::newRow("processed") << false << 1;
        QTest::newRow("processed binned") << false << 2;
    }
    void regionFrames()
    {
        QFETCH(bool, raw);
        QFETCH(int, factor);
        BaseImpl *c = make();
        QVERIFY(c);
        // Given as left, top, right, bottom: 640 x 480 samples at (65, 33). Both corner
        // coordinates are odd on purpose, which shifts the Bayer order against the full frame and
        // makes a FourCC taken from the wrong corner visible.
        const RoiRect region{65, 33, 65 + 640, 33 + 480};
        c->m_device->m_roi = region;
        c->m_device->m_binning = std::uint8_t(0x80 | factor);
        c->m_store->setRawOutput(raw ? 1 : 0);
        Capture cap;
        cap.out.assign(paddedImageBytes(24, kW, kH), 0);
        cap.rawCopy.assign(std::size_t(kW) * kH, 0);
        cap.withRawCopy = !raw;
        // The expected samples follow the same corner and factor. Binned, the first one is (193 +
        // 195 + 193 + 195) / 4 = 194.
        cap.expectedRawCopy = binnedRamp(0x80, 65, 33, 640, 480, factor);
        // Raw rows are received through V1, processed ones through the extended callback, which
        // alone reports the raw copy.
        QVERIFY(c->start(&Capture::v1, nullptr, nullptr, raw ? nullptr : reinterpret_cast<void *>(&Capture::ext),
                         reinterpret_cast<void *>(&Capture::provide), &cap, nullptr, nullptr, nullptr, 0) >= 0);
        QVERIFY(waitUntil([&] { return cap.frames >= 2; }));
        c->stop();
        const int w = factor == 1 ? 640 : 320, h = factor == 1 ? 480 : 240;
        std::lock_guard<std::mutex> lock(cap.mutex);
        QCOMPARE(cap.videoHeader.biWidth, w);
        QCOMPARE(cap.videoHeader.biHeight, h);
        if (raw) {
            // For raw output the header's compression field carries the FourCC of the region's
            // corner. The next check makes sure that this corner and (0, 0) really have different
            // codes, without which the first would prove little.
            QCOMPARE(cap.videoHeader.biCompression, c->rawFrameFourCC(65, 33));
            QVERIFY(c->rawFrameFourCC(65, 33) != c->rawFrameFourCC(0, 0));
            QCOMPARE(cap.video.size(), cap.expectedRawCopy.size());
            QVERIFY(cap.video == cap.expectedRawCopy);
        } else {
            QCOMPARE(cap.videoHeader.biBitCount, std::uint16_t(24));
            QVERIFY(cap.rawCopyMatches);
        }
    }

    // The raw-frame callback sees every frame after crop and binning, also
    // those the frame-rate limiter stops (60 frames a second, target 10).
    void limiterStoppedFramesReachTheRawCallback()
    {
        // The camera's 60 frames a second are set against a limit of 10, so this test runs at
        // clock scale 1.0.
        Win::Clock::setScale(1.0);
        BaseImpl *c = make();
        QVERIFY(c);
        m_fixture.cam->setFramePace(60);
        c->putFrameRate(10);
        c->m_device->m_binning = 0x80 | 2;
        struct Raw {
            std::atomic<int> calls{0};
            std::atomic<bool> binned{true};
        } raw;
        // The callback takes its state from the context pointer, as a lambda with captures would
        // not convert to a function pointer. The expected frame is static so that it is computed
        // once and not for each frame.
        c->m_rawFrameCallback = [](const void *data, const RoiRect *region, std::uint8_t, void *context) {
            auto *r = static_cast<Raw *>(context);
            static const std::vector<std::uint8_t> expected = binnedRamp(0x80);
            // With no region set the callback must get a null region; a region, like a wrong
            // sample, clears binned for good.
            if (region || std::memcmp(data, expected.data(), expected.size()) != 0)
                r->binned = false;
            ++r->calls;
        };
        c->m_rawFrameContext = &raw;
        Capture cap;
        QVERIFY(c->start(&Capture::v1, nullptr, nullptr, nullptr, nullptr, &cap, nullptr, nullptr, nullptr, 0) >= 0);
        // Three calls more than delivered frames, for example 5 calls at 2 frames, show that the
        // callback also saw frames which the limiter held back.
        const bool stopped = waitUntil([&] { return cap.frames >= 2 && raw.calls >= cap.frames + 3; });
        c->stop();
        // Put back before the checks below, since a failing QVERIFY would return without reaching
        // this line.
        Win::Clock::setScale(0.01);
        QVERIFY(stopped);
        QVERIFY(raw.binned);
    }

    // A raw still on a camera-side ISP model whose device has its own still
    // capability: the ISP setting decides between the separate still grab
    // and the stream (on unless -1, or 0 with raw output).
    void rawStillOfTheDevice_data()
    {
        QTest::addColumn<int>("isp");
        QTest::addColumn<int>("rawOutput");
        QTest::addColumn<bool>("separate");
        QTest::newRow("on") << 1 << 1 << true;
        QTest::newRow("off") << -1 << 0 << false;
        QTest::newRow("default") << 0 << 0 << true;
        QTest::newRow("default, raw output") << 0 << 1 << false;
    }
    void rawStillOfTheDevice()
    {
        QFETCH(int, isp);
        QFETCH(int, rawOutput);
        QFETCH(bool, separate);
        // Set up by hand and not with make(), because this case needs its own device class, model
        // record and option store.
        m_fixture.cam->setIslayGeometry(true);
        m_fixture.cam->setBlockSize(kSonyCmosModels[0].bulkSize);
        m_fixture.cam->setSensorI2c(0, 8);
        QVERIFY(m_fixture.cam->setPattern("ramp"));
        // Static because the object is given its address and is closed only in cleanup(), after
        // this function has returned.
        static ModelRecord record = *FindModelByProductId(0x3723);
        record.flags |= MF_ISP;
        auto *store = new Implcfg;
        store->setIspSwitch(isp);
        store->setRawOutput(std::uint8_t(rawOutput));
        BaseImpl *c = ImplUsb<IslayWithStill>::Create(u"0-3723", store, &record);
        QVERIFY(c);
        m_objects.push_back(c);
        clearLog();
        // Which way the still was taken shows only in the log, so the log is kept for this test
        // and the silent sink returns after stop.
        setLogSink(keepLog);
        putFlags(0x200, 0x48300);
        Capture cap;
        const HRESULT started = c->start(nullptr, nullptr, &Capture::v4, nullptr, nullptr, &cap, nullptr, nullptr, nullptr, 0);
        QVERIFY2(started >= 0, qPrintable(QString::number(unsigned(started), 16) + QString::fromStdString(logText())));
        QVERIFY(waitUntil([&] { return cap.frames >= 1; }));
        // Asks for one raw still at the video resolution, with tag 0.
        QCOMPARE(c->snap(0xFFFFFFFFu, 1, true, 0), S_OK);
        const bool still = waitUntil([&] { return cap.stills >= 1; });
        c->stop();
        setLogSink([](const char *) {});
        putFlags(0, 0x48300);
        QVERIFY(still);
        QCOMPARE(logHas("still_grab: StillCapture"), separate);
    }

    // SnapR at the video resolution: the next frame of the stream as raw
    // samples, with the raw header, in push and in pull mode.
    void rawStillFromStream_data()
    {
        QTest::addColumn<int>("mode"); // 1 V1 push, 4 V4 push, 0 pull
        QTest::newRow("push V1") << 1;
        QTest::newRow("push V4") << 4;
        QTest::newRow("pull") << 0;
    }
    void rawStillFromStream()
    {
        QFETCH(int, mode);
        BaseImpl *c = make();
        QVERIFY(c);
        Capture cap;
        Events e;
        QVERIFY(c->start(mode == 1 ? &Capture::v1 : nullptr, nullptr, mode == 4 ? &Capture::v4 : nullptr, nullptr,
                         nullptr, &cap, Events::callback, &e, nullptr, 0) >= 0);
        // Either counter will do: pushed frames raise the first, pull mode only the second.
        QVERIFY(waitUntil([&] { return cap.frames >= 1 || e.count(ORVIKCAM_EVENT_IMAGE) >= 1; }));
        // Two stills are requested at once, so the test also covers a second one following
        // directly.
        QCOMPARE(c->snap(0xFFFFFFFFu, 2, true, 0), S_OK);
        if (mode) {
            QVERIFY(waitUntil([&] { return cap.stills >= 2; }));
            c->stop();
            std::lock_guard<std::mutex> lock(cap.mutex);
            // One byte per sample: 1920 * 1200 = 2304000 bytes, whether the length came from the
            // V1 header or the V4 record.
            QCOMPARE(cap.still.size(), std::size_t(kW) * kH);
            QVERIFY(isRamp(cap.still.data(), kW, kH));
            if (mode == 1) {
                QCOMPARE(cap.stillHeader.biBitCount, std::uint16_t(8));
                QCOMPARE(cap.stillHeader.biSizeImage, kW * kH);
                QCOMPARE(cap.stillHeader.biCompression, c->rawFrameFourCC(0, 0));
                // Rules out that the comparison above passed with zero on both sides.
                QVERIFY(cap.stillHeader.biCompression != 0);
            } else {
                QVERIFY(cap.stillInfo.flag & 0x8000);
                QCOMPARE(cap.stillInfo.width, kW);
            }
            return;
        }
        QVERIFY(waitUntil([&] { return e.count(ORVIKCAM_EVENT_STILLIMAGE) >= 2; }));
        // Paused, the pipeline soon holds no back-end buffer (one may be in
        // flight now, which only lowers this count).
        QCOMPARE(c->pause(true), S_OK);
        // Free and ready buffers are summed under the mutex that guards both lists, so a buffer
        // moving from one to the other is neither lost nor counted twice.
        auto pooled = [c] {
            std::lock_guard<std::mutex> lock(c->m_backMutex);
            return c->m_backFree.size() + c->m_backReady.size();
        };
        const std::size_t freeBefore = pooled();
        std::vector<std::uint8_t> out(std::size_t(kW) * kH + 16);
        OrvikcamFrameInfo info{};
        // Raw stills pass whatever bits the caller names, at packed rows.
        QCOMPARE(c->PullStillImageV3(out.data(), 24, 0, &info), S_OK);
        QCOMPARE(info.width, kW);
        QCOMPARE(info.height, kH);
        QVERIFY(info.flag & 0x8000);
        QVERIFY(isRamp(out.data(), kW, kH));
        QCOMPARE(c->PullStillImageV3(out.data(), 8, 0xFFFFFFFFu, &info), S_OK);
        // Both stills have been fetched by now, so a third pull finds none waiting.
        QCOMPARE(c->PullStillImageV3(out.data(), 8, 0, &info), E_PENDING);
        // Both still buffers joined the back-end pool.
        QVERIFY(waitUntil([&] { return pooled() >= freeBefore + 2; }));
        c->stop();
    }

    // A processed still from the video stream carries the still flag, in
    // push and in pull mode (where its record is no raw one).
    void processedStillFromStream_data()
    {
        QTest::addColumn<int>("mode"); // 4 V4 push, 0 pull
        QTest::newRow("push V4") << 4;
        QTest::newRow("pull") << 0;
    }
    void processedStillFromStream()
    {
        QFETCH(int, mode);
        BaseImpl *c = make();
        QVERIFY(c);
        Capture cap;
        Events e;
        QVERIFY(c->start(nullptr, nullptr, mode == 4 ? &Capture::v4 : nullptr, nullptr, nullptr, &cap,
                         Events::callback, &e, nullptr, 0) >= 0);
        QVERIFY(waitUntil([&] { return cap.frames >= 1 || e.count(ORVIKCAM_EVENT_IMAGE) >= 1; }));
        QCOMPARE(c->snap(0xFFFFFFFFu, 1, false, 0), S_OK);
        if (mode) {
            QVERIFY(waitUntil([&] { return cap.stills >= 1; }));
            c->stop();
            std::lock_guard<std::mutex> lock(cap.mutex);
            QVERIFY(cap.stillInfo.flag & 0x8000);
            QVERIFY(!(cap.videoInfo.flag & 0x8000));
            return;
        }
        QVERIFY(waitUntil([&] { return e.count(ORVIKCAM_EVENT_STILLIMAGE) >= 1; }));
        {
            // The queue is inspected while the still is waiting in it. The block ends the lock
            // before PullStillImageV3 is called.
            std::lock_guard<std::mutex> lock(c->m_backMutex);
            QVERIFY(!c->m_backStill.empty());
            QVERIFY(!c->m_backStill.front().raw);
        }
        std::vector<std::uint8_t> out(std::size_t(kW) * kH * 3 + 16);
        OrvikcamFrameInfo info{};
        QCOMPARE(c->PullStillImageV3(out.data(), 24, 0, &info), S_OK);
        QVERIFY(info.flag & 0x8000);
        QCOMPARE(info.width, kW);
        c->stop();
    }

    // Start clears the auto-exposure region display.
    void startClearsTheAeRegionDisplay()
    {
        BaseImpl *c = make();
        QVERIFY(c);
        QCOMPARE(c->put_AEAuxRectShow(1), S_OK);
        // Starts at a value that neither state uses, so a getter that writes nothing cannot pass.
        int show = -1;
        QCOMPARE(c->get_AEAuxRectShow(&show), S_OK);
        QCOMPARE(show, 1);
        Capture cap;
        QVERIFY(c->start(nullptr, nullptr, &Capture::v4, nullptr, nullptr, &cap, nullptr, nullptr, nullptr, 0) >= 0);
        QCOMPARE(c->get_AEAuxRectShow(&show), S_OK);
        QCOMPARE(show, 0);
        c->stop();
    }

    // The extended callback takes precedence, gets still tags, and ends the
    // stream with one null frame after an unplug.
    void extendedCallbackAndProvider()
    {
        BaseImpl *c = make();
        QVERIFY(c);
        // Static because m_model keeps pointing to it while the camera runs. It is filled afresh
        // from the registered record and swapped back at the end of the test.
        static ModelRecord withStills;
        withStills = *FindModelByProductId(0x3723);
        // Two still sizes make index 1 valid for the snap below, which yields a still 960 wide.
        withStills.stillResCount = 2;
        c->m_model = &withStills;
        Capture cap;
        cap.out.assign(paddedImageBytes(24, kW, kH), 0);
        // V4 and the extended callback are registered together with one context, so v4calls
        // staying at 0 shows which of them was used.
        QVERIFY(c->start(nullptr, nullptr, &Capture::v4, reinterpret_cast<void *>(&Capture::ext),
                         reinterpret_cast<void *>(&Capture::provide), &cap, nullptr, nullptr, nullptr, 0) >= 0);
        QVERIFY(waitUntil([&] { return cap.frames >= 2; }));
        // The tag needs more than 32 bits, so a cut anywhere on its way would show.
        QCOMPARE(c->snap(1, 1, false, 0x1234567890ull), S_OK);
        QVERIFY(waitUntil([&] { return cap.stills >= 1; }));
        QVERIFY(cap.provided[1] >= 1); // asked for the still; gave nothing, so a spare buffer served
        {
            std::lock_guard<std::mutex> lock(cap.mutex);
            QCOMPARE(cap.stillTag, 0x1234567890ull);
            QCOMPARE(cap.stillInfo.width, 960u);
        }
        QVERIFY(cap.fromProvider);
        QCOMPARE(cap.v4calls.load(), 0);
        Usb::Sim::unplugAll();
        QVERIFY(waitUntil([&] { return cap.nulls >= 1; }));
        c->stop();
        c->m_model = FindModelByProductId(0x3723);
        // Counted after stop(), so a second null frame sent while stopping would be noticed too.
        QCOMPARE(cap.nulls.load(), 1);
    }
};

// Supplies main() with a core application and no display. The moc output is included after it
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFramePath)
#include "tst_framepath.moc"
