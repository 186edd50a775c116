/*
 * Checks the camera API against a simulated camera: handles, property ranges, bad arguments,
 * streaming callbacks, automatic exposure and the end of a stream. init() resets the simulator
 * before each test, so a test starts with one closed camera and 32 x 16 frames. Frames reach a
 * Counter through its static callback while the test thread polls, so the two sides share only
 * atomics and a buffer under a mutex. A callback is registered first, then streaming starts, and a
 * Counter must outlive the stream.
 */
#include "lucamapi.h"
#include "lucamsim.h"
#include "testkit.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Receiver for one registered callback. The test passes its address as the context and reads the
// fields while frames arrive. sleepMs is a plain int and has to be set before streaming starts.
struct Counter
{
    std::atomic<int> frames{0};
    // Number of callbacks now running. It is raised first and dropped last, so zero after a stop
    // or close means that none is still at work.
    std::atomic<int> inside{0};
    std::atomic<uint32_t> length{0};
    int sleepMs = 0;
    std::mutex mutex;
    // Copy of the newest frame, guarded by the mutex. It is taken before the callback alters the
    // buffer.
    std::vector<uint8_t> last;
    static void callback(void *context, uint8_t *data, uint32_t length)
    {
        auto *c = static_cast<Counter *>(context);
        ++c->inside;
        c->length = length;
        {
            std::lock_guard<std::mutex> lock(c->mutex);
            c->last.assign(data, data + length);
        }
        data[0] ^= 0xff; // callbacks may change the buffer; the next one sees the camera's bytes
        if (c->sleepMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(c->sleepMs));
        // Counted only after the copy is made, so a reader that sees frames >= 1 can rely on a
        // filled last.
        ++c->frames;
        --c->inside;
    }
};

} // namespace

class TestLucamApi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void openAndClose();
    void properties_data();
    void properties();
    void nullArguments();
    void streaming();
    void closeWaitsForCallbacks();
    void autoExposureSteers();
    void streamEnds_data();
    void streamEnds();
};

void TestLucamApi::init()
{
    LucamSim::reset();
    LucamSim::setFrameIntervalMs(1, 2);
    // A frame then has 32 * 16 = 512 bytes, the size that the streaming tests expect.
    LucamSim::setFormat(1, 32, 16);
}

void TestLucamApi::openAndClose()
{
    QCOMPARE(LucamNumCameras(), 1);
    // Camera numbers start at 1: with one camera, both 0 and 2 are refused.
    QVERIFY(!LucamCameraOpen(0));
    QVERIFY(!LucamCameraOpen(2));
    LUCAM_HANDLE h = LucamCameraOpen(1);
    QVERIFY(h);
    QVERIFY(!LucamCameraOpen(1)); // already open
    QVERIFY(LucamCameraClose(h));
    // A handle is spent after its first close, and the second close must report failure.
    QVERIFY(!LucamCameraClose(h));
    QVERIFY(!LucamCameraClose(nullptr));
    int dummy = 0;
    QVERIFY(!LucamCameraClose(&dummy)); // not a handle of the API
    LucamSim::setCameraCount(3);
    QCOMPARE(LucamNumCameras(), 3);
}

void TestLucamApi::properties_data()
{
    QTest::addColumn<uint>("property");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<float>("value");
    QTest::newRow("exposure") << uint(LUCAM_PROP_EXPOSURE) << 0.05f << 1000.f << 30.f;
    QTest::newRow("gamma") << uint(LUCAM_PROP_GAMMA) << 0.f << 100.f << 50.f;
    QTest::newRow("gain") << uint(LUCAM_PROP_GAIN) << 1.f << 16.f << 1.f;
    QTest::newRow("max width") << uint(LUCAM_PROP_MAX_WIDTH) << 2592.f << 2592.f << 2592.f;
    QTest::newRow("max height") << uint(LUCAM_PROP_MAX_HEIGHT) << 1944.f << 1944.f << 1944.f;
}

void TestLucamApi::properties()
{
    QFETCH(uint, property);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(float, value);
    LUCAM_HANDLE h = LucamCameraOpen(1);
    QVERIFY(h);
    float lo = 0, hi = 0, def = 0, v = 0;
    int32_t flags = 0;
    QVERIFY(LucamPropertyRange(h, property, &lo, &hi, &def, &flags));
    QCOMPARE(lo, min);
    QCOMPARE(hi, max);
    QVERIFY(LucamGetProperty(h, property, &v, &flags));
    QCOMPARE(v, value);
    // The two sensor sizes have equal minimum and maximum and refuse even a write of the value
    // they already hold.
    const bool writable = property != LUCAM_PROP_MAX_WIDTH && property != LUCAM_PROP_MAX_HEIGHT;
    QCOMPARE(bool(LucamSetProperty(h, property, max, 0)), writable);
    QVERIFY(!LucamSetProperty(h, property, max + 1, 0)); // outside the range
    // NaN is neither below the minimum nor above the maximum, so a check for being outside the
    // range would let it through.
    QVERIFY(!LucamSetProperty(h, property, std::numeric_limits<float>::quiet_NaN(), 0));
    QVERIFY(!LucamGetProperty(h, 999, &v, &flags));
    LucamCameraClose(h);
    QVERIFY(!LucamGetProperty(h, property, &v, &flags)); // closed
    // v held the property's value after the successful read, so a zero here shows that a failing
    // read clears it.
    QCOMPARE(v, 0.f);
}

void TestLucamApi::nullArguments()
{
    LUCAM_HANDLE h = LucamCameraOpen(1);
    int32_t flags = 0;
    float v = 0;
    // The handle and the property are valid, so the null pointer alone accounts for the refusal.
    QVERIFY(!LucamGetProperty(h, LUCAM_PROP_GAIN, nullptr, &flags));
    QVERIFY(!LucamGetProperty(h, LUCAM_PROP_GAIN, &v, nullptr));
    QVERIFY(!LucamPropertyRange(h, LUCAM_PROP_GAIN, nullptr, &v, &v, &flags));
    QVERIFY(!LucamGetFormat(h, nullptr, &v));
    QCOMPARE(LucamAddStreamingCallback(h, nullptr, nullptr), -1);
    QCOMPARE(LucamAddStreamingCallback(nullptr, &Counter::callback, nullptr), -1);
    QVERIFY(!LucamStreamVideoControl(h, 7, nullptr));
    QVERIFY(!LucamContinuousAutoExposureEnable(h, 100, 0, 0, 0, 0, 0)); // empty area
    // The area starts at 2500 and is 200 wide, so it ends at 2700, past the maximum width of 2592.
    QVERIFY(!LucamDigitalWhiteBalance(h, 2500, 0, 200, 10)); // beyond the sensor
    LucamCameraClose(h);
}

void TestLucamApi::streaming()
{
    LUCAM_HANDLE h = LucamCameraOpen(1);
    LUCAM_FRAME_FORMAT format;
    float rate = 0;
    QVERIFY(LucamGetFormat(h, &format, &rate));
    QCOMPARE(format.width, 32u);
    QCOMPARE(format.height, 16u);
    Counter a, b;
    QVERIFY(LucamAddStreamingCallback(h, &Counter::callback, &a) >= 0);
    QVERIFY(LucamAddStreamingCallback(h, &Counter::callback, &b) >= 0);
    QCOMPARE(LucamSim::counters(1).registrations, 2);
    QTest::qWait(30);
    QCOMPARE(a.frames.load(), 0); // nothing before control 1
    QVERIFY(LucamStreamVideoControl(h, LUCAM_START_STREAMING, nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(a.frames >= 3 && b.frames >= 3, 15000);
    QVERIFY(LucamStreamVideoControl(h, LUCAM_STOP_STREAMING, nullptr));
    // The count is taken after the stop has returned. It must not grow during the wait, and no
    // callback may still be inside.
    const int stopped = a.frames;
    QCOMPARE(a.inside.load(), 0);
    QTest::qWait(30);
    QCOMPARE(a.frames.load(), stopped); // none after control 3
    QCOMPARE(a.length.load(), 32u * 16u);
    // Each callback saw the camera's own bytes (the first one's change undone).
    {
        std::lock_guard<std::mutex> la(a.mutex);
        std::lock_guard<std::mutex> lb(b.mutex);
        QCOMPARE(a.last.size(), size_t(512));
        // The first three bytes carry the frame number, lowest byte first: 5, 1, 0 means 261. The
        // comparison starts after byte 3 and computes each pixel from that number; byte 70 is
        // column 6 of row 2.
        for (size_t i = 4; i < 512; ++i)
            QCOMPARE(a.last[i], LucamSim::pixel(0, int64_t(uint32_t(a.last[0]) | uint32_t(a.last[1]) << 8 |
                                                            uint32_t(a.last[2]) << 16),
                                                uint32_t(i % 32), uint32_t(i / 32), 1.0f));
        // The first callback flips byte 0 after copying. Equal copies, byte 0 included, show that
        // the flip did not reach the second callback.
        QCOMPARE(b.last, a.last);
    }
    LucamCameraClose(h);
}

void TestLucamApi::closeWaitsForCallbacks()
{
    LUCAM_HANDLE h = LucamCameraOpen(1);
    Counter c;
    // Each callback lingers for 20 ms, so the close below can overlap one.
    c.sleepMs = 20;
    LucamAddStreamingCallback(h, &Counter::callback, &c);
    LucamStreamVideoControl(h, LUCAM_START_STREAMING, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(c.inside > 0, 15000);
    QVERIFY(LucamCameraClose(h)); // while a callback runs
    // The close may return only when the running callback has left. The Counter lives on this
    // stack, and a later callback would write to memory that is gone.
    QCOMPARE(c.inside.load(), 0);
    const int closed = c.frames;
    QTest::qWait(50);
    QCOMPARE(c.frames.load(), closed);
}

void TestLucamApi::autoExposureSteers()
{
    LUCAM_HANDLE h = LucamCameraOpen(1);
    Counter c;
    LucamAddStreamingCallback(h, &Counter::callback, &c);
    QVERIFY(LucamContinuousAutoExposureEnable(h, 40, 0, 0, 32, 16, 0.0f));
    QVERIFY(LucamStreamVideoControl(h, LUCAM_START_STREAMING, nullptr));
    // The frame mean starts near 127 at the default exposure and falls
    // toward the target.
    QTRY_VERIFY_WITH_TIMEOUT(LucamSim::value(1, LUCAM_PROP_EXPOSURE) < 15.f, 15000);
    // The macro evaluates the lambda anew on each poll, so it sees the newest frame and holds the
    // lock only while summing. The four leading bytes aren't image data and are left out. Before
    // the first frame the size test makes the result false. The band from 25 to 55 allows 15
    // levels around the target of 40.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&]() {
            std::lock_guard<std::mutex> lock(c.mutex);
            double sum = 0;
            for (size_t i = 4; i < c.last.size(); ++i)
                sum += c.last[i];
            const double mean = sum / double(c.last.size() - 4);
            return c.last.size() == 512 && mean > 25 && mean < 55;
        }(),
        15000);
    QVERIFY(LucamContinuousAutoExposureDisable(h));
    const LucamSim::Counters k = LucamSim::counters(1);
    QCOMPARE(k.aeEnables, 1);
    QCOMPARE(k.aeDisables, 1);
    QCOMPARE(int(k.aeTarget), 40);
    LucamCameraClose(h);
}

void TestLucamApi::streamEnds_data()
{
    QTest::addColumn<bool>("unplug");
    QTest::newRow("stream error") << false;
    QTest::newRow("unplug") << true;
}

void TestLucamApi::streamEnds()
{
    QFETCH(bool, unplug);
    LUCAM_HANDLE h = LucamCameraOpen(1);
    Counter c;
    LucamAddStreamingCallback(h, &Counter::callback, &c);
    LucamStreamVideoControl(h, LUCAM_START_STREAMING, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(c.frames >= 2, 15000);
    if (unplug)
        LucamSim::unplug(1);
    else
        LucamSim::failStream(1);
    QTRY_VERIFY_WITH_TIMEOUT(!LucamSim::counters(1).streaming, 15000);
    // A callback that had begun when streaming ended gets time to finish before the count is
    // taken.
    QTest::qWait(30);
    const int ended = c.frames;
    QTest::qWait(30);
    QCOMPARE(c.frames.load(), ended);
    float v = 0;
    int32_t flags = 0;
    // After a stream error the camera still answers on the open handle; after an unplug it
    // doesn't, and it leaves the camera count. The handle must still be closed in both cases.
    QCOMPARE(bool(LucamGetProperty(h, LUCAM_PROP_GAIN, &v, &flags)), !unplug);
    QCOMPARE(LucamNumCameras(), unplug ? 0 : 1);
    QVERIFY(LucamCameraClose(h));
}

TV_TEST_MAIN(TestLucamApi)
#include "tst_lucamapi.moc"
