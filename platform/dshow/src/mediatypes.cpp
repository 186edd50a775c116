/*
 * Converts between the small VideoFormat value and DirectShow's AM_MEDIA_TYPE, in both directions.
 * Going out, newMediaType allocates the outer structure and hands it to makeMediaType, which
 * allocates a VIDEOINFOHEADER and takes the buffer size from frameBytes. Going back,
 * readVideoFormat checks such a block and decodes it. Whoever holds a filled structure owns its
 * format block, which is why copyMediaType allocates a new one. The functions share no state.
 */
#include "mediatypes.h"

#include <cstdlib>
#include <cstring>

namespace DShowImpl {

// The frame rate is left out, so formats that differ only in framesPerSecond compare equal.
bool operator==(const VideoFormat &a, const VideoFormat &b)
{
    return a.subtype == b.subtype && a.width == b.width && a.height == b.height &&
           a.topDown == b.topDown;
}

size_t frameBytes(const VideoFormat &format)
{
    const size_t w = size_t(format.width);
    const size_t h = size_t(format.height);
    if (format.subtype == MEDIASUBTYPE_YUY2)
        return w * 2 * h;
    if (format.subtype == MEDIASUBTYPE_RGB3)
        return w * 3 * h;
    if (format.subtype == MEDIASUBTYPE_MJPG)
        return w * 3 * h + 4096;
    // Rounds the row up to a multiple of 4: width 5 needs 15 bytes and takes 16. A subtype not
    // matched above is sized this way too.
    return ((w * 3 + 3) & ~size_t(3)) * h;
}

HRESULT makeMediaType(const VideoFormat &format, AM_MEDIA_TYPE *type)
{
    if (!type)
        return E_POINTER;
    // Cleared before the allocation, so after E_OUTOFMEMORY the caller holds a structure with a
    // null pbFormat and nothing to free.
    std::memset(type, 0, sizeof *type);
    auto *info = static_cast<VIDEOINFOHEADER *>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (!info)
        return E_OUTOFMEMORY;
    std::memset(info, 0, sizeof *info);
    info->rcSource = RECT{0, 0, format.width, format.height};
    info->rcTarget = info->rcSource;
    // Frame time in units of 100 ns, truncated: 30 frames per second give 333333, which
    // readVideoFormat turns back into 30. A rate of zero gives 0 instead of a division by zero.
    info->AvgTimePerFrame = format.framesPerSecond > 0 ? 10000000 / format.framesPerSecond : 0;
    BITMAPINFOHEADER &bmi = info->bmiHeader;
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = format.width;
    bmi.biHeight = format.topDown ? -format.height : format.height;
    bmi.biPlanes = 1;
    bmi.biBitCount = format.subtype == MEDIASUBTYPE_YUY2 ? 16 : 24;
    // RGB24 is stored as BI_RGB (0); for YUY2 and MJPG the first GUID field is the FOURCC.
    bmi.biCompression = format.subtype == MEDIASUBTYPE_RGB24 ? 0 : format.subtype.Data1;
    bmi.biSizeImage = DWORD(frameBytes(format));
    info->dwBitRate = DWORD(uint64_t(bmi.biSizeImage) * 8 * uint64_t(format.framesPerSecond));

    type->majortype = MEDIATYPE_Video;
    type->subtype = format.subtype;
    type->bFixedSizeSamples = format.subtype != MEDIASUBTYPE_MJPG;
    type->bTemporalCompression = 0;
    type->lSampleSize = bmi.biSizeImage;
    type->formattype = FORMAT_VideoInfo;
    type->cbFormat = sizeof(VIDEOINFOHEADER);
    type->pbFormat = reinterpret_cast<BYTE *>(info);
    return S_OK;
}

AM_MEDIA_TYPE *newMediaType(const VideoFormat &format)
{
    auto *type = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type)
        return nullptr;
    if (FAILED(makeMediaType(format, type))) {
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

HRESULT copyMediaType(const AM_MEDIA_TYPE &from, AM_MEDIA_TYPE *to)
{
    if (!to)
        return E_POINTER;
    *to = from;
    // The assignment above also copied the source's block pointer. It is dropped so that the two
    // structures cannot free the same block.
    to->pbFormat = nullptr;
    to->cbFormat = 0;
    if (from.cbFormat && from.pbFormat) {
        to->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(from.cbFormat));
        if (!to->pbFormat) {
            // No reference has been taken yet, so a cleanup of the failed copy must not find the
            // source's pointer here.
            to->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(to->pbFormat, from.pbFormat, from.cbFormat);
        to->cbFormat = from.cbFormat;
    }
    if (to->pUnk)
        to->pUnk->AddRef();
    return S_OK;
}

bool readVideoFormat(const AM_MEDIA_TYPE &type, VideoFormat *format)
{
    if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo ||
        type.cbFormat < sizeof(VIDEOINFOHEADER) || !type.pbFormat)
        return false;
    // Copied out because a byte pointer gives no promise of alignment for the header.
    VIDEOINFOHEADER info;
    std::memcpy(&info, type.pbFormat, sizeof info);
    format->subtype = type.subtype;
    format->width = info.bmiHeader.biWidth;
    format->height = std::abs(info.bmiHeader.biHeight);
    format->topDown = info.bmiHeader.biHeight < 0;
    format->framesPerSecond =
        info.AvgTimePerFrame > 0 ? int(10000000 / info.AvgTimePerFrame) : 30;
    // The fields of format have been overwritten by now, even when a size that is not positive
    // makes this false.
    return format->width > 0 && format->height > 0;
}

const char *subtypeName(const GUID &subtype)
{
    if (subtype == MEDIASUBTYPE_RGB24)
        return "RGB24";
    if (subtype == MEDIASUBTYPE_YUY2)
        return "YUY2";
    if (subtype == MEDIASUBTYPE_MJPG)
        return "MJPG";
    if (subtype == MEDIASUBTYPE_RGB3)
        return "RGB3";
    return "other";
}

} // namespace DShowImpl
