/*
 * Feeds hand-made media samples to DShowCallback and checks what its live callback hands out. A
 * test sets the callback and the format, calls SampleCB directly on its own thread and reads the
 * recorder straight afterwards, without waiting. The cases cover row order, padding, dropped
 * samples and reuse of the frame object, and a larger picture is compared with ffmpeg's own
 * conversion.
 */
#include "../framerecorder.h"
#include "dibconversion.h"
#include "dshowcallback.h"
#include "testkit.h"

#include <QProcess>
#include <QStandardPaths>

using ORVIK::PLUGIN::DShowCallback;
using TvTest::FrameRecorder;

namespace {

// A media sample over test bytes.
class TestSample : public IMediaSample
{
public:
    explicit TestSample(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    // Fixed counts: the sample lives on the test's stack, so Release must not delete it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // The pointer leads into m_bytes and ends with the sample. Non-const data() detaches the
    // array, so writes through it would not reach the shared constants.
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE **buffer) override
    {
        *buffer = reinterpret_cast<BYTE *>(m_bytes.data());
        return S_OK;
    }
    LONG STDMETHODCALLTYPE GetSize() override { return LONG(m_bytes.size()); }
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return LONG(m_bytes.size()); }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME *, REFERENCE_TIME *) override { return S_OK; }

private:
    QByteArray m_bytes;
};

// Takes int because values such as 0xEE do not fit a signed char, and a braced list rejects such
// narrowing.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// 2 x 2, stride 8 (6 bytes of pixels, 2 pad bytes 0xEE). Pixel k has
// B = 0x10 k + 1, G = 0x10 k + 2, R = 0x10 k + 3.
const QByteArray kBottomRow = bytes({0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0xEE, 0xEE}); // pixels 1, 2
const QByteArray kTopRow = bytes({0x31, 0x32, 0x33, 0x41, 0x42, 0x43, 0xEE, 0xEE});    // pixels 3, 4
// Pixels 3, 4, 1, 2 with the channels swapped and the pad bytes gone: 0x31 0x32 0x33 becomes 0x33
// 0x32 0x31.
const QByteArray kExpected =
    bytes({0x33, 0x32, 0x31, 0x43, 0x42, 0x41, 0x13, 0x12, 0x11, 0x23, 0x22, 0x21});

} // namespace

class TestDShowCallback : public QObject
{
    Q_OBJECT

private slots:
    void twoByTwo_data();
    void twoByTwo();
    void dropped_data();
    void dropped();
    void reuseAndReplace();
    void matchesFfmpeg();
};

void TestDShowCallback::twoByTwo_data()
{
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<int>("biHeight");
    QTest::newRow("bottom-up") << kBottomRow + kTopRow << 2;
    QTest::newRow("top-down") << kTopRow + kBottomRow << -2;
    QTest::newRow("longer than needed") << kBottomRow + kTopRow + bytes({1, 2, 3}) << 2;
}

// A biHeight of -2 still has to be reported as a height of 2, with the same picture as the
// bottom-up sample.
void TestDShowCallback::twoByTwo()
{
    QFETCH(QByteArray, sample);
    QFETCH(int, biHeight);
    DShowCallback cb;
    FrameRecorder r;
    cb.liveCallback().set(&r, &FrameRecorder::onLive);
    cb.setFormat(2, biHeight);
    TestSample s(sample);
    QCOMPARE(cb.SampleCB(0, &s), HRESULT(0));
    QCOMPARE(r.liveCount, 1);
    QCOMPARE(r.live.first().size, QSize(2, 2));
    QCOMPARE(r.live.first().rgb, kExpected);
}

void TestDShowCallback::dropped_data()
{
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<bool>("hasCallback");
    QTest::addColumn<bool>("hasFormat");
    // w x 3 = 6 is no multiple of 4: 12 bytes (w x 3 x h) are short of 16.
    QTest::newRow("unpadded, short of stride x h") << kBottomRow.left(6) + kTopRow.left(6) << true << true;
    // Two rows of stride 8 need 16 bytes; 15 drop the whole frame, not just its last pixel.
    QTest::newRow("one byte short") << (kBottomRow + kTopRow).left(15) << true << true;
    QTest::newRow("empty") << QByteArray() << true << true;
    QTest::newRow("before SetCallback") << kBottomRow + kTopRow << false << true;
    QTest::newRow("before Play") << kBottomRow + kTopRow << true << false;
}

// A dropped sample still answers 0 (S_OK) and must leave nothing behind that disturbs the next
// good one.
void TestDShowCallback::dropped()
{
    QFETCH(QByteArray, sample);
    QFETCH(bool, hasCallback);
    QFETCH(bool, hasFormat);
    DShowCallback cb;
    FrameRecorder r;
    if (hasCallback)
        cb.liveCallback().set(&r, &FrameRecorder::onLive);
    if (hasFormat)
        cb.setFormat(2, 2);
    TestSample s(sample);
    QCOMPARE(cb.SampleCB(0, &s), HRESULT(0));
    QCOMPARE(r.liveCount, 0);
    // A later good sample is delivered as usual.
    cb.liveCallback().set(&r, &FrameRecorder::onLive);
    cb.setFormat(2, 2);
    TestSample good(kBottomRow + kTopRow);
    cb.SampleCB(0, &good);
    QCOMPARE(r.liveCount, 1);
    QCOMPARE(r.live.first().rgb, kExpected);
}

void TestDShowCallback::reuseAndReplace()
{
    DShowCallback cb;
    FrameRecorder r;
    cb.liveCallback().set(&r, &FrameRecorder::onLive);
    cb.setFormat(2, 2);
    TestSample a(kBottomRow + kTopRow);
    cb.SampleCB(0, &a);
    cb.SampleCB(0, &a);
    QCOMPARE(r.liveCount, 2);
    // Same size, same object: the recorded pointers are compared, not the pixels.
    QCOMPARE(r.live.at(0).object, r.live.at(1).object);
    // Another size: a new object (the old one is freed after this callback).
    cb.setFormat(4, 1);
    // Four pixels fill 12 bytes, a multiple of 4, so this row has no padding.
    TestSample b(bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    cb.SampleCB(0, &b);
    QCOMPARE(r.liveCount, 3);
    QCOMPARE(r.live.at(2).size, QSize(4, 1));
    QCOMPARE(r.live.at(2).rgb, bytes({3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
}

void TestDShowCallback::matchesFfmpeg()
{
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty())
        QSKIP("ffmpeg not installed (Debian package ffmpeg)");
    const int w = 64;
    const int h = 48;
    // s.raw: tight BGR24 rows, top-down as ffmpeg reads them, seen by the
    // grabber as a bottom-up DIB (w x 3 = 192 is a multiple of 4).
    QByteArray raw(w * h * 3, 0);
    // The row term sets the rows apart: row 1 starts with 203, and no two of the 48 rows share a
    // first byte, so a wrong row order cannot pass unnoticed.
    for (int i = 0; i < raw.size(); ++i)
        raw[i] = char((i * 37 + (i / 192) * 11) & 255);
    {
        // The inner block closes the file, which flushes it before ffmpeg reads it.
        QFile f("s.raw");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(raw);
    }
    // vflip does the row reversal that the callback does for a positive biHeight, and rgb24 the
    // channel swap.
    QProcess p;
    p.start(ffmpeg, {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "64x48", "-i",
                     "s.raw", "-vf", "vflip", "-f", "rawvideo", "-pix_fmt", "rgb24", "ref.raw"});
    // Also false when ffmpeg could not be started.
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QFile ref("ref.raw");
    QVERIFY(ref.open(QIODevice::ReadOnly));
    const QByteArray expected = ref.readAll();

    DShowCallback cb;
    FrameRecorder r;
    cb.liveCallback().set(&r, &FrameRecorder::onLive);
    cb.setFormat(w, h);
    TestSample s(raw);
    cb.SampleCB(0, &s);
    QCOMPARE(r.liveCount, 1);
    QCOMPARE(r.live.first().rgb, expected);
}

TV_TEST_MAIN(TestDShowCallback)
#include "tst_dshowcallback.moc"
