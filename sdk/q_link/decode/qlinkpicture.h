#pragma once

// q_link picture: one decoded picture as the SDK hands it out, 76 bytes
// packed on 4-byte boundaries. The caller owns it once given out and frees it
// with freePicture (the pixel buffer, then the record).

#include <cstdint>

namespace qlink {

// Output format codes ("pix_fmt" option), stored in each picture.
enum PictureFormat : std::int32_t {
    kPictureArgb8888 = 1,
    kPictureRgb888 = 3,
    kPictureYuv420pSeparate = 6, // the default
    kPictureAbgr8888 = 41,
    kPictureBgr888 = 43,
    kPictureRgba8888 = 45,
    kPictureBgra8888 = 47,
};

#pragma pack(push, 4)
struct PicturePlane {
    std::uint8_t *data;
    std::int32_t stride;
};

struct Picture {
    std::int32_t format;
    std::int64_t timestamp; // microseconds, from the media header of the decoded frame
    std::int32_t width;
    std::int32_t height;
    // Code 6: Y, U, V in the one buffer; other codes: packed pixels in plane 0,
    // planes 1 and 2 null with stride 0.
    PicturePlane planes[3];
    std::uint8_t *buffer; // owned pixel buffer
    std::int32_t capacity;
    std::int32_t start;   // 0
    std::int32_t end;     // 0
};
#pragma pack(pop)
static_assert(sizeof(PicturePlane) == 12, "picture plane is 12 bytes");
static_assert(sizeof(Picture) == 76, "q_link picture is 76 bytes");

// Frees the pixel buffer and the record; null is ignored.
void freePicture(Picture *picture);

} // namespace qlink
