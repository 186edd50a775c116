#pragma once

#include <QString>

namespace ORVIK {
namespace GENERAL {

class KxData;

// Reads a "JUN-" raw frame file: a 275-byte header ("JUN-", a version letter
// 'A'..'G', bits per pixel at byte 9, width and height at bytes 11 and 15,
// little-endian), then 0, 4 or 8 bytes by version, then the pixels. 8 bits
// give GRAY8, 15 or 16 GRAY16, 24 RGB24. A new frame owned by the caller, or
// null when the file is not such a file or holds fewer pixel bytes than its
// header claims (checked before the frame is allocated).
KxData *readRawFrameFile(const QString &path);

} // namespace GENERAL
} // namespace ORVIK
