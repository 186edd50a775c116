/*
 * Turns one video frame into a normalised brightness histogram. The frame is mapped into memory,
 * its pixels are tallied into 256 counters by one of two loops, and the counters are then folded
 * into the requested number of bins. The pixel memory is valid just while the frame stays mapped,
 * so all reading happens before the unmap.
 */
#include "frameprocessor.h"

#include <QImage>

#include <algorithm>
#include <array>

namespace {

// Counts per sample value (0..255); binned afterwards, so the loops touch
// neither the bin formula nor floating point.
using ValueCounts = std::array<qint64, 256>;

void countLuma(const uchar *bits, int bytesPerLine, int width, int height, ValueCounts &counts)
{
    for (int y = 0; y < height; ++y) {
        const uchar *row = bits + qptrdiff(y) * bytesPerLine;
        for (int x = 0; x < width; ++x)
            ++counts[row[x]];
    }
}

void countRgb(const QImage &rgb, int width, int height, ValueCounts &counts)
{
    for (int y = 0; y < height; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            // The weights add up to 32 and the shift divides by 32, so gray stays within 0..255:
            // white gives 255 * 32 >> 5 = 255.
            const int gray = (qRed(row[x]) * 11 + qGreen(row[x]) * 16 + qBlue(row[x]) * 5) >> 5;
            ++counts[gray];
        }
    }
}

} // namespace

QVector<qreal> FrameProcessor::histogram(QVideoFrame frame, int levels)
{
    QVector<qreal> bins(std::max(levels, 0), 0.0);
    // An invalid frame fails to map and leaves here with all bins zero, which is how a histogram
    // gets reset.
    if (levels <= 0 || !frame.map(QAbstractVideoBuffer::ReadOnly))
        return bins;

    ValueCounts counts{};
    const int width = frame.width();
    const int height = frame.height();
    const QVideoFrame::PixelFormat format = frame.pixelFormat();
    if (format == QVideoFrame::Format_YUV420P || format == QVideoFrame::Format_NV12) {
        // The luma plane must hold height rows of at least width bytes.
        const int bytesPerLine = frame.bytesPerLine(0);
        if (width > 0 && height > 0 && bytesPerLine >= width &&
            qint64(bytesPerLine) * height <= frame.mappedBytes())
            countLuma(frame.bits(0), bytesPerLine, width, height, counts);
    } else {
        const QImage::Format imageFormat = QVideoFrame::imageFormatFromPixelFormat(format);
        if (imageFormat != QImage::Format_Invalid && width > 0 && height > 0) {
            // Rows as the frame lays them out (padded or tight), never assumed.
            const int bytesPerLine = frame.bytesPerLine();
            // Wraps the mapped pixels without copying them, so the view must not be used after the
            // unmap.
            const QImage view(frame.bits(), width, height, bytesPerLine, imageFormat);
            const int rowBytes = (view.depth() * width + 7) / 8;
            // The last row may lack its padding, so it counts with rowBytes instead of a full
            // bytesPerLine.
            if (!view.isNull() && bytesPerLine >= rowBytes &&
                qint64(bytesPerLine) * (height - 1) + rowBytes <= frame.mappedBytes())
                countRgb(view.convertToFormat(QImage::Format_RGB32), width, height, counts);
        }
    }

    for (int v = 0; v < 256; ++v)
        bins[int((qint64(v) * levels) >> 8)] += qreal(counts[v]);
    const qreal tallest = *std::max_element(bins.cbegin(), bins.cend());
    if (tallest > 0) {
        for (qreal &bin : bins)
            bin /= tallest;
    }
    frame.unmap();
    return bins;
}

void FrameProcessor::processFrame(QVideoFrame frame, int levels)
{
    // Emits for unmappable frames too; HistogramWidget relies on one answer per request to clear
    // its busy flag.
    emit histogramReady(histogram(frame, levels));
}
