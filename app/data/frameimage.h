#pragma once

#include <QImage>

namespace ORVIK {
namespace GENERAL {

class KxData;

// Pictures that take over a frame instead of copying its pixels.
class FrameImage
{
public:
    // An RGB888 picture over an IMAGE_RGB24 frame's raw buffer (rows of
    // width * 3 bytes) that owns the frame from here on: the frame is freed
    // with the last copy of the picture. Null, with the frame freed, for a
    // null frame, another type, an empty size or a buffer shorter than its
    // pixels. Writing into the picture writes into the frame's buffer.
    static QImage adoptRgb24(KxData *frame);
};

} // namespace GENERAL
} // namespace ORVIK
