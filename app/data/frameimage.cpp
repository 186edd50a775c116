/*
 * Wraps a frame's pixels in a QImage without copying them and registers freeFrame as the image's
 * cleanup function. Until the image has taken over, a unique_ptr holds the frame, so each early
 * return frees it.
 */
#include "frameimage.h"

#include "kxdata.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace ORVIK {
namespace GENERAL {

namespace {

void freeFrame(void *frame)
{
    delete static_cast<KxData *>(frame);
}

} // namespace

QImage FrameImage::adoptRgb24(KxData *frame)
{
    std::unique_ptr<KxData> owned(frame);
    if (!owned || owned->m_type != IMAGE_RGB24 || !owned->m_data || owned->m_width <= 0
        || owned->m_height <= 0
        || uint64_t(owned->m_width) > uint64_t(std::numeric_limits<int>::max() / 3))
        return QImage();
    // The width check above keeps width * 3 within the int that QImage takes as line length.
    const uint64_t bytes = uint64_t(owned->m_width) * uint64_t(owned->m_height) * 3;
    if (bytes > owned->m_len || bytes > owned->m_capacity)
        return QImage();
    QImage image(owned->m_data, owned->m_width, owned->m_height, owned->m_width * 3,
                 QImage::Format_RGB888, freeFrame, owned.get());
    // A null picture keeps no reference to the frame, which is freed here.
    if (!image.isNull())
        owned.release();
    return image;
}

} // namespace GENERAL
} // namespace ORVIK
