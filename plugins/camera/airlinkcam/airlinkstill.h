#pragma once

// A still picture from the camera's JPEG: decoded, scaled to 4608 x 3456
// when the camera sent its largest 2592 x 1944 and the still size asked for
// is the scaled one, and copied into a new RGB24 frame owned by the caller.
// Null when the bytes do not decode. Throws std::bad_alloc like new.

#include <QSize>

namespace ORVIK {
namespace GENERAL {
class KxData;
}
namespace PLUGIN {

extern const QSize kAirlinkLargestStill; // 2592 x 1944
extern const QSize kAirlinkScaledStill;  // 4608 x 3456

ORVIK::GENERAL::KxData *airlinkStillFrame(const unsigned char *jpeg, int length, const QSize &stillSize);

} // namespace PLUGIN
} // namespace ORVIK
