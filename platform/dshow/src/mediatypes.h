#pragma once

// Video media types of the layer: FORMAT_VideoInfo blocks made with
// CoTaskMemAlloc, so callers free them as DirectShow's.

#include "dshow.h"

namespace DShowImpl {

struct VideoFormat
{
    GUID subtype = GUID_NULL;
    int width = 0;
    int height = 0;
    bool topDown = false; // RGB24 only: negative biHeight
    int framesPerSecond = 30;
};

bool operator==(const VideoFormat &a, const VideoFormat &b);

// Bytes of one frame of the format (DIB rows padded to 4 bytes for RGB24,
// width * 2 for YUY2, width * 3 for RGB3, an upper bound for MJPG).
size_t frameBytes(const VideoFormat &format);

// Fills type (allocating its format block) with a video info header for format.
HRESULT makeMediaType(const VideoFormat &format, AM_MEDIA_TYPE *type);
AM_MEDIA_TYPE *newMediaType(const VideoFormat &format);
// Deep copy into an empty structure.
HRESULT copyMediaType(const AM_MEDIA_TYPE &from, AM_MEDIA_TYPE *to);
// The format a media type describes; false unless it is video with a
// FORMAT_VideoInfo block of at least a VIDEOINFOHEADER.
bool readVideoFormat(const AM_MEDIA_TYPE &type, VideoFormat *format);
const char *subtypeName(const GUID &subtype);

} // namespace DShowImpl
