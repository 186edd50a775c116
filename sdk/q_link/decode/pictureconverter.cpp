/*
 * Converts decoded 4:2:0 frames into pictures that own their pixel buffer. convert checks the
 * frame, then either copies the three planes or sends the frame through the scaler to a packed RGB
 * layout, and stamps the time last. The scaler context is kept between calls and rebuilt when size
 * or range changes, so one converter must not be used by two threads at once.
 */
#include "pictureconverter.h"

#include "qlinkpicture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <new>

namespace qlink {

void freePicture(Picture *picture)
{
    if (!picture)
        return;
    std::free(picture->buffer);
    std::free(picture);
}

namespace {

constexpr int roundUp4(int n)
{
    // Adding 3 and clearing the low two bits rounds up: 213 becomes 216, while 216 stays.
    return (n + 3) & ~3;
}

AVPixelFormat targetFormat(int code)
{
    switch (code) {
    case kPictureArgb8888:
        return AV_PIX_FMT_ARGB;
    case kPictureRgb888:
        return AV_PIX_FMT_RGB24;
    case kPictureAbgr8888:
        return AV_PIX_FMT_ABGR;
    case kPictureBgr888:
        return AV_PIX_FMT_BGR24;
    case kPictureRgba8888:
        return AV_PIX_FMT_RGBA;
    case kPictureBgra8888:
        return AV_PIX_FMT_BGRA;
    // Unknown codes end here, and scale then gives no picture. The planar code does too, but
    // convert sends it to copyPlanes.
    default:
        return AV_PIX_FMT_NONE;
    }
}

Picture *newPicture(int format, const AVFrame *frame, std::size_t bytes)
{
    // calloc leaves the planes, start and end zero, so callers fill in only the planes they use.
    auto *picture = static_cast<Picture *>(std::calloc(1, sizeof(Picture)));
    if (!picture)
        return nullptr;
    // malloc(0) may return null, which would look like a lack of memory, hence at least one byte.
    picture->buffer = static_cast<std::uint8_t *>(std::malloc(bytes ? bytes : 1));
    if (!picture->buffer) {
        std::free(picture);
        return nullptr;
    }
    picture->format = format;
    picture->width = frame->width;
    picture->height = frame->height;
    picture->capacity = std::int32_t(bytes);
    return picture;
}

} // namespace

PictureConverter::PictureConverter(int formatCode) : m_format(formatCode) {}

PictureConverter::~PictureConverter()
{
    sws_freeContext(m_scaler);
}

Picture *PictureConverter::convert(const AVFrame *frame, std::int64_t timestamp)
{
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P)
        return nullptr;
    // The upper bound keeps sizes within 32 bits: 16384 * 16384 * 4 is 1073741824, which still
    // fits the capacity field.
    if (frame->width <= 0 || frame->height <= 0 || frame->width > 16384 || frame->height > 16384)
        return nullptr;
    Picture *picture = m_format == kPictureYuv420pSeparate ? copyPlanes(frame) : scale(frame);
    if (picture)
        picture->timestamp = timestamp;
    return picture;
}

Picture *PictureConverter::copyPlanes(const AVFrame *frame)
{
    const int width[3] = {frame->width, frame->width / 2, frame->width / 2};
    const int rows[3] = {frame->height, frame->height / 2, frame->height / 2};
    int strides[3];
    std::size_t bytes = 0;
    for (int p = 0; p < 3; ++p) {
        // A 426x240 frame has strides 428, 216 and 216, so 102720 + 25920 + 25920 = 154560 bytes.
        // U then starts at offset 102720 and V at 128640.
        strides[p] = roundUp4(width[p]);
        bytes += std::size_t(strides[p]) * std::size_t(rows[p]);
    }
    Picture *picture = newPicture(kPictureYuv420pSeparate, frame, bytes);
    if (!picture)
        return nullptr;
    std::uint8_t *out = picture->buffer;
    for (int p = 0; p < 3; ++p) {
        picture->planes[p] = {out, strides[p]};
        for (int y = 0; y < rows[p]; ++y) {
            std::uint8_t *row = out + std::size_t(y) * std::size_t(strides[p]);
            // Rows are copied one by one because the frame's linesize usually differs from the
            // picture's stride. The padding is cleared so that no uninitialised heap bytes leave
            // with the picture.
            std::memcpy(row, frame->data[p] + std::ptrdiff_t(y) * frame->linesize[p], std::size_t(width[p]));
            std::memset(row + width[p], 0, std::size_t(strides[p] - width[p]));
        }
        out += std::size_t(strides[p]) * std::size_t(rows[p]);
    }
    return picture;
}

Picture *PictureConverter::scale(const AVFrame *frame)
{
    const AVPixelFormat target = targetFormat(m_format);
    if (target == AV_PIX_FMT_NONE)
        return nullptr;
    // The scaler reads YUV420P; a full-range (JPEG) picture says so through its range.
    const bool fullRange = frame->format == AV_PIX_FMT_YUVJ420P || frame->color_range == AVCOL_RANGE_JPEG;
    // Range is part of the test because it is set on the context only when that is made.
    if (!m_scaler || m_scalerWidth != frame->width || m_scalerHeight != frame->height
        || m_scalerFullRange != fullRange) {
        sws_freeContext(m_scaler);
        m_scaler = sws_getContext(frame->width, frame->height, AV_PIX_FMT_YUV420P, frame->width, frame->height, target,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
        // After a failure the context is null, so the next frame tries again.
        m_scalerWidth = m_scaler ? frame->width : 0;
        m_scalerHeight = m_scaler ? frame->height : 0;
        m_scalerFullRange = fullRange;
        if (!m_scaler)
            return nullptr;
        ++m_scalersMade;
        if (fullRange) {
            int *inverse = nullptr, *table = nullptr, srcRange = 0, dstRange = 0, brightness = 0, contrast = 0,
                saturation = 0;
            // Reads the current settings and writes them back with only the source range changed
            // to 1 (full).
            if (sws_getColorspaceDetails(m_scaler, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                         &saturation)
                >= 0)
                sws_setColorspaceDetails(m_scaler, inverse, 1, table, dstRange, brightness, contrast, saturation);
        }
    }
    // Alignment 1 means rows without padding: 426 pixels of RGB24 take 1278 bytes. The fill call
    // below must use the same alignment, or its planes would not match this size.
    const int bytes = av_image_get_buffer_size(target, frame->width, frame->height, 1);
    if (bytes <= 0)
        return nullptr;
    Picture *picture = newPicture(m_format, frame, std::size_t(bytes));
    if (!picture)
        return nullptr;
    std::uint8_t *data[4] = {};
    int linesize[4] = {};
    if (av_image_fill_arrays(data, linesize, picture->buffer, target, frame->width, frame->height, 1) < 0) {
        freePicture(picture);
        return nullptr;
    }
    sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, data, linesize);
    picture->planes[0] = {data[0], linesize[0]};
    return picture;
}

} // namespace qlink
