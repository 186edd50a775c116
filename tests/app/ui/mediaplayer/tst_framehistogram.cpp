/*
 * Checks the brightness histogram that FrameProcessor makes of a video frame, and how
 * HistogramWidget hands frames to it and reports results. The helpers build frames in memory from
 * a layout and a fill function, so each expected bin can be worked out by hand. Bins are scaled so
 * that the fullest one is 1.0; they don't add up to 1. The last two tests leave the pixel values
 * aside and look at frames that arrive during work and at a widget destroyed early.
 */
#include "frameprocessor.h"
#include "histogramwidget.h"
#include "testkit.h"

#include <QSignalSpy>
#include <QVideoFrame>

#include <cstring>
#include <functional>

class TestFrameHistogram : public QObject
{
    Q_OBJECT

private slots:
    void histogramOfFrame_data();
    void histogramOfFrame();
    void paddingBytesAreNotCounted_data();
    void paddingBytesAreNotCounted();
    void busyWidgetDropsValidFramesOnly();
    void destroyedWhileWorking();
};

namespace {

using Fill = std::function<void(uchar *bits, int bytesPerLine, int width, int height)>;

// A frame of the given layout whose mapped bytes are first set to 0xEE (so
// padding read as pixels lands in a bin of its own), then filled in.
QVideoFrame makeFrame(QVideoFrame::PixelFormat format, int width, int height, int bytesPerLine,
                      int bytes, const Fill &fill)
{
    // The pixel memory may be touched only between map and unmap. If mapping fails the caller gets
    // an invalid frame, whose histogram is all zeros, so the rows that expect a filled bin fail.
    QVideoFrame frame(bytes, QSize(width, height), bytesPerLine, format);
    if (!frame.map(QAbstractVideoBuffer::WriteOnly))
        return QVideoFrame();
    std::memset(frame.bits(), 0xEE, size_t(frame.mappedBytes()));
    fill(frame.bits(), bytesPerLine, width, height);
    frame.unmap();
    return frame;
}

// Rows of width samples of value v in the first plane (luma), chroma left.
Fill lumaRows(int value)
{
    // Only width bytes of each row are written, so padding and the chroma planes keep 0xEE. A
    // histogram that read either as brightness would fill bin 119.
    return [value](uchar *bits, int bpl, int w, int h) {
        for (int y = 0; y < h; ++y)
            std::memset(bits + y * bpl, value, size_t(w));
    };
}

// 32-bit pixels, the left half argb1 and the right half argb2.
Fill halves32(quint32 left, quint32 right)
{
    return [left, right](uchar *bits, int bpl, int w, int h) {
        for (int y = 0; y < h; ++y) {
            // The row offset is counted in bytes and must be added before the cast. The stride has
            // to be a multiple of 4 to keep the pixels aligned.
            auto *row = reinterpret_cast<quint32 *>(bits + y * bpl);
            for (int x = 0; x < w; ++x)
                row[x] = x < w / 2 ? left : right;
        }
    };
}

// Keys must lie between 0 and kLevels - 1, as they index the vector directly. Bins not named are
// expected to be exactly 0.
QVector<qreal> onlyBins(QMap<int, qreal> bins)
{
    QVector<qreal> out(HistogramWidget::kLevels, 0.0);
    for (auto it = bins.cbegin(); it != bins.cend(); ++it)
        out[it.key()] = it.value();
    return out;
}

} // namespace

void TestFrameHistogram::histogramOfFrame_data()
{
    QTest::addColumn<QVideoFrame>("frame");
    QTest::addColumn<QVector<qreal>>("expected");

    const int w = 16, h = 8;
    // With 128 levels a luma of 200 falls into bin (200 * 128) >> 8 = 100, and the 3 of the next
    // row into (3 * 128) >> 8 = 1.
    QTest::newRow("yuv420p gray 200")
        << makeFrame(QVideoFrame::Format_YUV420P, w, h, w, w * h * 3 / 2, lumaRows(200))
        << onlyBins({{100, 1.0}});
    QTest::newRow("nv12 gray 3")
        << makeFrame(QVideoFrame::Format_NV12, w, h, w, w * h * 3 / 2, lumaRows(3))
        << onlyBins({{1, 1.0}});
    // gray (255 * 11) >> 5 = 87, bin (87 * 128) >> 8 = 43.
    QTest::newRow("rgb32 red")
        << makeFrame(QVideoFrame::Format_RGB32, w, h, w * 4, w * h * 4,
                     halves32(0xffff0000u, 0xffff0000u))
        << onlyBins({{43, 1.0}});
    // 64 white and 64 black pixels tie for the fullest bin, so both read 1.0 and not 0.5. White is
    // gray 255, bin (255 * 128) >> 8 = 127.
    QTest::newRow("argb32 white and black")
        << makeFrame(QVideoFrame::Format_ARGB32, w, h, w * 4, w * h * 4,
                     halves32(0xffffffffu, 0xff000000u))
        << onlyBins({{0, 1.0}, {127, 1.0}});
    QTest::newRow("uyvy has no image format")
        << makeFrame(QVideoFrame::Format_UYVY, w, h, w * 2, w * h * 2, lumaRows(200))
        << QVector<qreal>(HistogramWidget::kLevels, 0.0);
    QTest::newRow("invalid") << QVideoFrame() << QVector<qreal>(HistogramWidget::kLevels, 0.0);
}

void TestFrameHistogram::histogramOfFrame()
{
    QFETCH(QVideoFrame, frame);
    QFETCH(QVector<qreal>, expected);
    QCOMPARE(FrameProcessor::histogram(frame, HistogramWidget::kLevels), expected);
    // Zero levels must give an empty list for valid and invalid frames alike.
    QVERIFY(FrameProcessor::histogram(frame, 0).isEmpty());
}

void TestFrameHistogram::paddingBytesAreNotCounted_data()
{
    QTest::addColumn<QVideoFrame>("frame");
    QTest::addColumn<QVector<qreal>>("expected");

    // Padding 0xEE would land in bin 119; a sheared row mixes the halves.
    const int w = 6, h = 5;
    QTest::newRow("rgb32 padded rows")
        << makeFrame(QVideoFrame::Format_RGB32, w, h, w * 4 + 12, (w * 4 + 12) * h,
                     halves32(0xffffffffu, 0xff000000u))
        << onlyBins({{0, 1.0}, {127, 1.0}});
    // Rows hold 6 pixels in a stride of 16, so 10 bytes of each are padding. The 160 bytes leave
    // room for the 80 of luma and for chroma rows rounded up from the odd height.
    QTest::newRow("yuv420p padded rows")
        << makeFrame(QVideoFrame::Format_YUV420P, w, h, 16, 16 * h * 2, lumaRows(200))
        << onlyBins({{100, 1.0}});
    // 5 pixels of 3 bytes: rows of 15 bytes, no multiple of 4.
    QTest::newRow("rgb24 tight odd width")
        << makeFrame(QVideoFrame::Format_RGB24, 5, 3, 15, 45,
                     [](uchar *bits, int bpl, int width, int height) {
                         // The first 6 bytes of a row are 2 white pixels and the other 9 are 3
                         // black ones. Black is the fullest bin at 1.0, so white reads 2/3.
                         for (int y = 0; y < height; ++y)
                             for (int x = 0; x < width * 3; ++x)
                                 bits[y * bpl + x] = x < 6 ? 0xff : 0x00;
                     })
        << onlyBins({{0, 1.0}, {127, 2.0 / 3.0}});
}

void TestFrameHistogram::paddingBytesAreNotCounted()
{
    QFETCH(QVideoFrame, frame);
    QFETCH(QVector<qreal>, expected);
    const QVector<qreal> bins = FrameProcessor::histogram(frame, HistogramWidget::kLevels);
    QCOMPARE(bins.size(), expected.size());
    for (int i = 0; i < bins.size(); ++i)
        QVERIFY2(qAbs(bins[i] - expected[i]) < 1e-9, qPrintable(QString::number(i)));
}

void TestFrameHistogram::busyWidgetDropsValidFramesOnly()
{
    HistogramWidget widget;
    // The spy has to exist before the first frame goes in, or an early change would be missed.
    QSignalSpy changed(&widget, &HistogramWidget::histogramChanged);
    const int w = 8, h = 4;
    const QVideoFrame gray =
        makeFrame(QVideoFrame::Format_YUV420P, w, h, w, w * h * 3 / 2, lumaRows(200));
    // The three calls follow each other without a return to the event loop, so the second meets a
    // busy widget. Two changes are expected: one for the first frame and one for the invalid one.
    widget.processFrame(gray);
    QVERIFY(widget.isBusy());
    widget.processFrame(gray); // dropped
    widget.processFrame(QVideoFrame()); // never dropped
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 10000);
    QVERIFY(!widget.isBusy());
    // The invalid frame came last: all zeros.
    QCOMPARE(widget.histogram(), QVector<qreal>(HistogramWidget::kLevels, 0.0));
    // The extra wait gives a wrongly queued third result time to show up.
    QTest::qWait(50);
    QCOMPARE(changed.count(), 2);
}

void TestFrameHistogram::destroyedWhileWorking()
{
    const int w = 640, h = 480;
    const QVideoFrame frame = makeFrame(QVideoFrame::Format_RGB32, w, h, w * 4, w * h * 4,
                                        halves32(0xff102030u, 0xff405060u));
    // Each widget goes out of scope right after it got its frame, while the work on 640 x 480
    // pixels may still be running. There is nothing to compare: the test passes if no round
    // crashes or hangs.
    for (int i = 0; i < 5; ++i) {
        HistogramWidget widget;
        widget.processFrame(frame);
    }
}

TV_TEST_MAIN(TestFrameHistogram)
#include "tst_framehistogram.moc"
