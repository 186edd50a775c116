#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>

namespace ORVIK {
namespace GENERAL {
class KxData;
}
namespace UI {

// Conversions between stills (frames read by their image_type) and the
// 8-bit RGB pictures that viewer tabs and image files use. Pure functions;
// any thread.
class StillImage
{
public:
    // An RGB888 picture of the still: JPEG decoded; RGB24 as is; GRAY8 and
    // GRAY16 through ToRGB24; RGBA32 without its alpha; RGB48 by the high
    // byte of each sample. Null for a null, empty, short, undecodable or
    // unknown still.
    static QImage toImage(const GENERAL::KxData *still);
    // A new IMAGE_RGB24 frame (owned by the caller) of image converted to
    // RGB888, its width cut down to a multiple of 4. Null when the image is
    // null, narrower than 4 pixels or too large to allocate.
    static GENERAL::KxData *toRgbFrame(const QImage &image);
    // Factors from live-view (preview) pixels to still pixels, per axis:
    // still / preview; 1.0 on an axis where either size is not positive.
    static QSizeF annotationScale(const QSize &still, const QSize &preview);
};

} // namespace UI
} // namespace ORVIK
