/*
 * Turns captured frames into RGB888 pictures and back, and works out the scale between a still and
 * its preview. toImage chooses the conversion by m_type and compares the buffer's length with the
 * stated size before raw pixels are read. toRgbFrame packs picture rows into a new frame without
 * the padding QImage keeps. Failure, including a caught allocation error, comes back as a null
 * result, so callers test for that.
 */
#include "stillimage.h"

#include "frameimage.h"
#include "kxdata.h"

#include <QDebug>

#include <cstring>
#include <memory>
#include <new>

namespace ORVIK {
namespace UI {

using GENERAL::KxData;

namespace {

// Bytes the still's buffer really holds for its pixels, or 0.
bool holdsPixels(const KxData *still, int bytesPerPixel)
{
    if (!still->m_data || still->m_width <= 0 || still->m_height <= 0)
        return false;
    // Multiplied in 64 bits, because 40000 x 30000 x 3 bytes already exceeds an int. Both the used
    // length and the capacity must cover the result.
    const uint64_t need = uint64_t(still->m_width) * uint64_t(still->m_height)
                          * uint64_t(bytesPerPixel);
    return need <= still->m_len && need <= still->m_capacity;
}

QImage rgb48ToImage(const KxData *still)
{
    QImage image(still->m_width, still->m_height, QImage::Format_RGB888);
    if (image.isNull())
        return image;
    const int w = still->m_width;
    // Rows are addressed one by one because only the target is padded: at width 5 a source row
    // takes 30 bytes, a target row 15 padded to 16. A sample of 0x1234 becomes 0x12.
    for (int y = 0; y < still->m_height; ++y) {
        // Little-endian samples: the high byte is the second of each pair.
        const unsigned char *src = still->m_data + size_t(y) * size_t(w) * 6 + 1;
        uchar *dst = image.scanLine(y);
        for (int i = 0; i < w * 3; ++i)
            dst[i] = src[2 * i];
    }
    return image;
}

} // namespace

QImage StillImage::toImage(const KxData *still)
{
    if (!still)
        return QImage();
    try {
        switch (still->m_type) {
        case GENERAL::IMAGE_JPEG: {
            // The upper limit keeps the cast of the length to int below from overflowing.
            if (!still->m_data || still->m_len == 0 || still->m_len > still->m_capacity
                || still->m_len > uint64_t(INT32_MAX))
                return QImage();
            const QImage decoded = QImage::fromData(still->m_data, int(still->m_len), "JPG");
            // Converted because a decoded JPEG may have another format, such as grayscale.
            return decoded.isNull() ? decoded : decoded.convertToFormat(QImage::Format_RGB888);
        }
        case GENERAL::IMAGE_RGB24:
        case GENERAL::IMAGE_RGBA32:
        case GENERAL::IMAGE_GRAY8:
        case GENERAL::IMAGE_GRAY16: {
            if (!holdsPixels(still, KxData::BytesPerPixel(still->m_type)))
                return QImage();
            if (still->m_type == GENERAL::IMAGE_RGB24 || still->m_type == GENERAL::IMAGE_RGBA32)
                return still->ToQImage(false).convertToFormat(QImage::Format_RGB888);
            // The picture takes over the converted frame instead of copying it.
            return GENERAL::FrameImage::adoptRgb24(still->ToRGB24());
        }
        case GENERAL::IMAGE_RGB48:
            return holdsPixels(still, 6) ? rgb48ToImage(still) : QImage();
        default:
            return QImage();
        }
    } catch (const std::bad_alloc &) {
        qWarning() << "StillImage: out of memory for a" << still->m_width << "x"
                   << still->m_height << "still";
        return QImage();
    }
}

KxData *StillImage::toRgbFrame(const QImage &image)
{
    if (image.isNull() || image.width() < 4)
        return nullptr;
    const QImage rgb = image.format() == QImage::Format_RGB888
                           ? image
                           : image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return nullptr;
    // Clearing the two lowest bits rounds down to a multiple of 4: 1023 becomes 1020 and the last
    // three columns are dropped. The width test above keeps this from reaching 0.
    const int width = rgb.width() & ~3;
    const int height = rgb.height();
    KxData *frame = nullptr;
    try {
        frame = new KxData(width, height, GENERAL::IMAGE_RGB24);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    const size_t rowBytes = size_t(width) * 3;
    // The caller would get only null, so the frame has to be freed here.
    if (!frame->m_data || frame->m_capacity < rowBytes * size_t(height)) {
        delete frame;
        return nullptr;
    }
    unsigned char *dst = frame->GetData();
    // Copied by row since the strides differ: a picture 1023 wide has rows of 3072 bytes, the
    // frame's rows have 3060.
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + size_t(y) * rowBytes, rgb.constScanLine(y), rowBytes);
    return frame;
}

QSizeF StillImage::annotationScale(const QSize &still, const QSize &preview)
{
    // Each axis has its own factor: a still side of 4096 over a preview side of 1024 gives 4.0.
    // The 1.0 fallback also avoids a division by zero.
    auto factor = [](int stillSide, int previewSide) {
        return stillSide > 0 && previewSide > 0 ? double(stillSide) / previewSide : 1.0;
    };
    return QSizeF(factor(still.width(), preview.width()), factor(still.height(), preview.height()));
}

} // namespace UI
} // namespace ORVIK
