// Frame delivery: processing a front frame, the push callbacks, the pull
// queues with their copy, and the synchronous trigger.

#include "baseimpl.h"

#include "cpufeatures.h"
#include "frameutils.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "pixelconversions.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

namespace orvikcam {

// The V2 pulls copy the leading 24 bytes of an OrvikcamFrameInfo into the caller's struct, so a
// change of these sizes would break the layout shared with callers.
static_assert(sizeof(OrvikcamFrameInfo) == 40);
static_assert(sizeof(OrvikcamFrameInfoV2) == 24);
static_assert(sizeof(OrvikcamBitmapHeader) == 40);
static_assert(sizeof(FrameInfo) == sizeof(OrvikcamFrameInfo));

namespace {

// Both tables are indexed by pixel format 0 to 11. The bits describe the pixel in the header and
// the bytes its storage: format 2 has 12 bits kept in 2 bytes. Code that reads them checks for f <
// 12 first and falls back to 8 bits or 1 byte.
constexpr std::uint8_t kRawBits[12] = {8, 10, 12, 14, 16, 12, 16, 24, 24, 8, 12, 12};
constexpr std::uint8_t kRawBytes[12] = {1, 2, 2, 2, 2, 2, 2, 3, 3, 1, 2, 2};

// Options 1, 4 and 5 deliver 16-bit samples, the others 8-bit ones. CheckBits draws the same line.
bool sixteenBitOption(std::uint32_t e) { return e == 1 || e == 4 || e == 5; }

// The start column lets the vector version hand over the pixels it could not take.
void rgb24ToRgb32Scalar(const std::uint8_t *s, std::uint8_t *d, std::uint32_t from, std::uint32_t width)
{
    for (std::uint32_t x = from; x < width; ++x) {
        d[4 * x] = s[3 * x];
        d[4 * x + 1] = s[3 * x + 1];
        d[4 * x + 2] = s[3 * x + 2];
        d[4 * x + 3] = 0;
    }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) void rgb24ToRgb32Ssse3(const std::uint8_t *s, std::uint8_t *d, std::uint32_t width)
{
    // An index of -1 makes the shuffle write 0, which gives the fourth byte of each pixel. Source
    // bytes 12 to 15 are loaded but not used, so the next load starts at byte 12.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    // Six remaining pixels are 18 bytes, enough for a 16-byte load, while five would be only 15.
    // For width 10 the loop runs at x = 0 and x = 4, and the scalar tail does pixels 8 and 9.
    std::uint32_t x = 0;
    // Each load reads 16 bytes for 4 pixels: only while it stays inside the row.
    for (; x + 6 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 3 * std::size_t(x)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 4 * std::size_t(x)), _mm_shuffle_epi8(v, spread));
    }
    rgb24ToRgb32Scalar(s, d, x, width);
}
#endif

// One row of 24-bit pixels to 32 bits, the fourth byte 0.
void rgb24ToRgb32Row(const std::uint8_t *s, std::uint8_t *d, std::uint32_t width)
{
#if defined(__x86_64__) || defined(__i386__)
    // The vector function is compiled for SSSE3 whatever the build's baseline, so it may run only
    // after this check; elsewhere it could hit an illegal instruction.
    if (cpuFeatures().ssse3) {
        rgb24ToRgb32Ssse3(s, d, width);
        return;
    }
#endif
    rgb24ToRgb32Scalar(s, d, 0, width);
}

} // namespace

// Pairs the caller's bit depth with the current RGB option: 8, 24 and 32 go with options 0, 2 and
// 3, while 16, 48 and 64 go with 1, 4 and 5. So 24 bits with option 2 passes and 48 bits with
// option 2 is refused. A depth of 0 passes with any option up to 5.
HRESULT CheckBits(int bits, std::uint32_t e)
{
    if (bits == 0) {
        if (e <= 5)
            return S_OK;
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: E_INVALIDARG, e = %u", "CheckBits", e);
        return E_INVALIDARG;
    }
    if (bits == 8 || bits == 24 || bits == 32) {
        if (e == 0 || e == 2 || e == 3)
            return S_OK;
    } else if (bits == 16 || bits == 48 || bits == 64) {
        if (e == 1 || e == 4 || e == 5)
            return S_OK;
    } else {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: E_INVALIDARG, bits = %d", "CheckBits", bits);
        return E_INVALIDARG;
    }
    ORVIKCAM_LOG_IF(kLogErrorMask, "%s: E_INVALIDARG, e = %u, bits = %d", "CheckBits", e, bits);
    return E_INVALIDARG;
}

// Pitches 0 and 0xFFFFFFFF select a default layout and so fit by definition. A non-zero
// rawBytesPerPixel means a raw frame, for which bits is ignored. At width 1000 and 24 bits a row
// needs 3000 bytes, so a pitch of 2999 is refused.
bool RowPitchFits(std::uint32_t width, int bits, std::uint32_t rowPitch, int rawBytesPerPixel)
{
    if (rowPitch == 0 || rowPitch == 0xFFFFFFFFu)
        return true;
    const std::size_t packed = rawBytesPerPixel ? std::size_t(width) * std::size_t(rawBytesPerPixel)
                                                : std::size_t(bits / 8) * width;
    return rowPitch >= packed;
}

HRESULT CopyRawFrame(const std::uint8_t *src, std::uint32_t width, std::uint32_t height, int bpp, void *buffer,
                     std::uint32_t rowPitch)
{
    // Raw rows are stored without padding. Here pitch 0 means packed rows as well, unlike in
    // CopyPulledFrame, where 0 means rows padded to 4 bytes.
    const std::size_t row = std::size_t(width) * std::size_t(bpp);
    std::size_t pitch = row;
    if (rowPitch != 0 && rowPitch != 0xFFFFFFFFu) {
        if (rowPitch < row) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: E_OUTOFMEMORY, rowpitch = %d", "pullbuffer", int(rowPitch));
            return E_OUTOFMEMORY;
        }
        pitch = rowPitch;
    }
    auto *dst = static_cast<std::uint8_t *>(buffer);
    if (pitch == row) {
        std::memcpy(dst, src, row * height);
        return S_OK;
    }
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(dst + y * pitch, src + y * row, row);
    return S_OK;
}

HRESULT CopyPulledFrame(const std::uint8_t *src, std::uint32_t width, std::uint32_t height, std::uint32_t e,
                        void *buffer, int bits, std::uint32_t rowPitch)
{
    if (bits == 0)
        return S_OK; // nothing is defined for 0 bits: the frame is consumed, the buffer left alone
    const int srcBits = rgbOptionBits(e);
    // Processed rows are padded to a multiple of 4 bytes. A 24-bit row of 5 pixels has 120 bits,
    // and (120 + 31) / 32 * 4 gives 16 bytes, one of them padding. Pixels of 32 and 64 bits fill
    // whole words and need no rounding.
    const std::size_t srcRow = (srcBits == 32 || srcBits == 64) ? std::size_t(srcBits / 8) * width
                                                                 : (std::size_t(srcBits) * width + 31) / 32 * 4;
    const std::size_t packed = std::size_t(bits / 8) * width;
    // Pitch 0 gives the padded row, 0xFFFFFFFF the tight one, and any other value is used as given
    // if a row fits in it. For 5 pixels of 24 bits that is 16 bytes, 15 bytes, or at least 15.
    std::size_t pitch;
    if (rowPitch == 0)
        pitch = (bits == 32 || bits == 64) ? packed : (std::size_t(bits) * width + 31) / 32 * 4;
    else if (rowPitch == 0xFFFFFFFFu)
        pitch = packed;
    else if (rowPitch < packed) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: E_OUTOFMEMORY, rowpitch = %d", "pullbuffer", int(rowPitch));
        return E_OUTOFMEMORY;
    } else
        pitch = rowPitch;
    auto *dst = static_cast<std::uint8_t *>(buffer);
    const int srcPixel = srcBits / 8;
    const bool same = srcBits == bits;
    // With the same depth and the same pitch the two layouts are identical, so one copy takes all
    // rows, padding included.
    if (same && pitch == srcRow) {
        std::memcpy(dst, src, srcRow * height);
        return S_OK;
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t *s = src + y * srcRow;
        std::uint8_t *d = dst + y * pitch;
        if (same) {
            // Copies the pixels only, so the bytes between the end of a row and the caller's pitch
            // stay untouched.
            std::memcpy(d, s, packed);
            continue;
        }
        if (!sixteenBitOption(e)) {
            // One loop per case, the choice made once a row.
            if (bits == 8) {
                // Takes the first byte of each source pixel; the other channels are not weighed
                // in.
                for (std::uint32_t x = 0; x < width; ++x)
                    d[x] = s[std::size_t(x) * srcPixel];
            } else if (bits == 24 && e == 3) {
                for (std::uint32_t x = 0; x < width; ++x)
                    d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
            } else if (bits == 24) {
                for (std::uint32_t x = 0; x < width; ++x)
                    std::memcpy(d + 3 * x, s + std::size_t(x) * srcPixel, 3);
            } else if (bits == 32 && e == 3) {
                // Writes the three colour bytes from the grey value and leaves the fourth as the
                // buffer had it.
                for (std::uint32_t x = 0; x < width; ++x)
                    d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = s[x];
            } else if (bits == 32) {
                rgb24ToRgb32Row(s, d, width);
            }
        } else {
            const auto *s16 = reinterpret_cast<const std::uint16_t *>(s);
            auto *d16 = reinterpret_cast<std::uint16_t *>(d);
            // Counts 16-bit samples per source pixel: a 48-bit pixel has 6 bytes, so n is 3 and
            // pixel x starts at sample 3 * x. The 6-byte copies below move three such samples.
            const int n = srcPixel / 2;
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint16_t *p = s16 + std::size_t(x) * n;
                switch (bits) {
                case 16:
                    d16[x] = p[0];
                    break;
                case 48:
                    if (e == 4)
                        d16[3 * x] = d16[3 * x + 1] = d16[3 * x + 2] = p[0];
                    else
                        std::memcpy(d16 + 3 * x, p, 6);
                    break;
                case 64:
                    if (e == 4)
                        d16[4 * x] = d16[4 * x + 1] = d16[4 * x + 2] = p[0];
                    else
                        std::memcpy(d16 + 4 * x, p, 6);
                    break;
                }
            }
        }
    }
    return S_OK;
}

// ---- processing --------------------------------------------------------------

namespace {

std::size_t rawBytesPerPixel(std::uint8_t f) { return f < 12 ? kRawBytes[f] : 1; }

bool sameRect(const RoiRect &a, const RoiRect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The region's rows out of a frame laid out as the readout window, packed
// into dst (dst may be src: rows only move towards the start).
void copyRegionRows(const std::uint8_t *src, std::uint8_t *dst, const RoiRect &region, const RoiRect &readout,
                    std::size_t bpp)
{
    // Negative extents are clamped to 0, so an inverted region copies nothing instead of turning
    // into a huge unsigned size.
    const std::size_t w = std::size_t(std::max(0, region.right - region.left));
    const std::size_t h = std::size_t(std::max(0, region.bottom - region.top));
    if (sameRect(region, readout)) {
        if (src != dst)
            std::memmove(dst, src, w * h * bpp);
        return;
    }
    const std::size_t stride = std::size_t(std::max(0, readout.right - readout.left)) * bpp;
    // Byte offset of the region's top left corner within the readout window. With a readout of
    // 1000 x 800 at the origin, a region from (100, 50) to (300, 150) and 2 bytes per pixel, it is
    // (100 + 1000 * 50) * 2 = 100200; rows of 400 bytes are then taken 2000 bytes apart.
    const std::size_t first = (std::size_t(std::max(0, region.left - readout.left))
                               + std::size_t(std::max(0, readout.right - readout.left))
                                     * std::size_t(std::max(0, region.top - readout.top)))
                              * bpp;
    // Rows must go from top to bottom: when dst is src, each row lands at or before its source, so
    // no row still to be read is overwritten. A row may overlap its own target, hence memmove.
    for (std::size_t y = 0; y < h; ++y)
        std::memmove(dst + y * w * bpp, src + first + y * stride, w * bpp);
}

// Puts the first character into the lowest byte, so 'Y', '4', '1', '1' gives 0x31313459 and reads
// in order in little-endian memory.
constexpr std::uint32_t fourCC(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16
           | std::uint32_t(std::uint8_t(d)) << 24;
}

} // namespace

// Names the layout of a raw frame whose first pixel is at (x, y) of the sensor image. For Bayer
// formats the offset matters, because a crop can start on another colour of the pattern; callers
// pass the region's left and top. The result is 0 when no code applies, as for a Bayer code above
// 3 or a missing pipeline on a colour camera.
std::uint32_t BaseImpl::rawFrameFourCC(int x, int y) const
{
    if (flags() & MF_MONO)
        return fourCC('Y', 'Y', 'Y', 'Y');
    const std::uint8_t f = m_pipeline ? m_pipeline->pixelFormat : 0;
    if (f <= 4) {
        const std::uint8_t code = m_pipeline ? m_pipeline->currentBayerCode() : 4;
        if (code > 3)
            return 0;
        static constexpr std::uint32_t kBayer[4] = {fourCC('G', 'B', 'R', 'G'), fourCC('R', 'G', 'G', 'B'),
                                                    fourCC('B', 'G', 'G', 'R'), fourCC('G', 'R', 'B', 'G')};
        return kBayer[BayerCodeAtOffset(code, x, y)];
    }
    switch (f) {
    case 5:
        return fourCC('Y', '4', '1', '1');
    case 6:
        return 0x59595556u;
    case 7:
        return 0x34343459u;
    case 8:
        return fourCC('R', 'G', 'B', '8');
    case 9:
    case 10:
        return fourCC('R', 'G', 'G', 'B');
    case 11:
        return fourCC('U', 'Y', 'V', 'Y');
    default:
        return 0;
    }
}

// Raw frames are described by their storage, without row padding: 1920 x 1080 in format 2 gives 12
// bits and 1920 * 1080 * 2 = 4147200 bytes. Processed frames take the depth of the current RGB
// option and a padded size, and leave the compression field 0.
OrvikcamBitmapHeader BaseImpl::frameHeader(std::uint32_t w, std::uint32_t h, bool raw, std::uint8_t f,
                                           std::uint32_t fourCCValue) const
{
    OrvikcamBitmapHeader header{};
    header.biSize = 40;
    header.biWidth = int(w);
    header.biHeight = int(h);
    header.biPlanes = 1;
    if (raw) {
        header.biBitCount = f < 12 ? kRawBits[f] : 8;
        header.biCompression = fourCCValue;
        header.biSizeImage = std::uint32_t(std::size_t(w) * h * rawBytesPerPixel(f));
    } else {
        const int bits = rgbOptionBits(m_pipeline ? m_pipeline->rgbMode : 0);
        header.biBitCount = std::uint16_t(bits);
        header.biSizeImage = std::uint32_t(paddedImageBytes(bits, w, h));
    }
    return header;
}

void BaseImpl::prepareFrame(FrontNode &node, std::uint8_t *out, bool still, bool process, PreparedFrame &frame,
                            void *rawCopy)
{
    // The stages run in a fixed order: complementary conversion, crop, binning, then the pipeline.
    // Most of this happens in place in the node's buffer, so a node must pass through here only
    // once. With process false the prepared raw data stays in that buffer and only the description
    // is returned.
    std::uint32_t resW = 0, resH = 0;
    resolutionSize(m_resolution, resW, resH);
    // A record without a known format takes the pipeline's current one.
    const std::uint8_t f = node.record.pixelFormat < 12 ? node.record.pixelFormat : m_pipeline->pixelFormat;
    const std::size_t bpp = rawBytesPerPixel(f);
    auto *data = static_cast<std::uint8_t *>(node.record.buffer);
    frame = PreparedFrame{};
    frame.pixelFormat = f;
    frame.hasRegion = node.record.cropped;
    // An all-zero readout window stands for the full frame of the current resolution.
    RoiRect readout = node.record.readout;
    if (!readout.left && !readout.top && !readout.right && !readout.bottom)
        readout = RoiRect{0, 0, std::int32_t(resW), std::int32_t(resH)};
    const RoiRect region = node.record.region;
    std::uint32_t w = resW, h = resH;
    if (frame.hasRegion) {
        w = std::uint32_t(std::max(0, region.right - region.left));
        h = std::uint32_t(std::max(0, region.bottom - region.top));
    }
    // The crop has not happened yet, so the data still covers the whole readout window and the
    // conversion must be given that size, not the region's.
    if (flags() & 0x300000000ull)
        ConvertComplementary(data, frame.hasRegion ? std::uint32_t(readout.right - readout.left) : w,
                             frame.hasRegion ? std::uint32_t(readout.bottom - readout.top) : h, f);
    const std::uint8_t factor = node.binFactor;
    frame.raw = process && m_store && m_store->rawOutput();
    // Raw output skips the pipeline. A cropped frame is copied first and binned in the output; a
    // full one is binned in the node's buffer and then copied. Binning updates w and h, so the
    // size and header below describe the binned frame.
    if (frame.raw) {
        if (frame.hasRegion) {
            copyRegionRows(data, out, region, readout, bpp);
            Binning(out, w, h, factor, node.binMode, f);
        } else {
            Binning(data, w, h, factor, node.binMode, f);
            std::memcpy(out, data, std::size_t(w) * h * bpp);
        }
        frame.width = w;
        frame.height = h;
        frame.fourCC = frame.hasRegion ? rawFrameFourCC(region.left, region.top) : rawFrameFourCC(0, 0);
        frame.header = frameHeader(w, h, true, f, frame.fourCC);
        return;
    }
    if (frame.hasRegion) {
        // Crops within the same buffer, after which the region's rows lie packed at its start.
        if (!sameRect(region, readout))
            copyRegionRows(data, data, region, readout, bpp);
        frame.region = region;
        // Mirrors the region vertically for an upside-down image. With a height of 1000, rows 100
        // to 300 become 700 to 900. The unflipped region is kept for the fourCC, which depends on
        // the sensor position.
        if (m_pipeline->upsideDown) {
            frame.region.top = std::int32_t(resH) - region.bottom;
            frame.region.bottom = std::int32_t(resH) - region.top;
        }
    }
    // Binning overwrites w and h; the old values are the only way to tell below whether it did
    // anything.
    const std::uint32_t unbinnedWidth = w, unbinnedHeight = h;
    Binning(data, w, h, factor, node.binMode, f);
    // Called before the pipeline runs, which gets the same writable buffer. With process false
    // rawFrameOnly makes the call itself, so the condition keeps a frame from being reported
    // twice.
    if (process && m_rawFrameCallback)
        m_rawFrameCallback(data, frame.hasRegion ? &frame.region : nullptr, f, m_rawFrameContext);
    // The copy holds the cropped and binned raw data, so the target needs room for w * h * bpp
    // bytes at their present values.
    if (rawCopy)
        std::memcpy(rawCopy, data, std::size_t(w) * h * bpp);
    if (process && out) {
        const RoiRect *r = frame.hasRegion ? &frame.region : nullptr;
        // The pipeline takes the binned frame and the factor; a format the
        // kernels leave alone goes through at its full size.
        const bool binned = w != unbinnedWidth || h != unbinnedHeight;
        const std::uint8_t binning = binned ? factor : 1;
        if (isWideFormat(f)) {
            // Exactly one of the two output pointers is set: the 16-bit one for options 1, 4 and
            // 5, otherwise the 8-bit one. Both point to the same memory.
            const bool wide = sixteenBitOption(m_pipeline->rgbMode);
            m_pipeline->ProcessFrame16(reinterpret_cast<std::uint16_t *>(data), wide ? nullptr : out,
                                       wide ? reinterpret_cast<std::uint16_t *>(out) : nullptr, r, binning,
                                       still ? 1 : 0, node.record.received);
        } else {
            m_pipeline->ProcessFrame8(data, out, r, binning, still ? 1 : 0, node.record.received);
        }
        // A quarter turn exchanges the sides, and the header and frame size built below must
        // describe the turned image.
        if (m_pipeline->IsRotatedQuarter())
            std::swap(w, h);
    }
    frame.width = w;
    frame.height = h;
    if (!process)
        frame.fourCC = frame.hasRegion ? rawFrameFourCC(region.left, region.top) : rawFrameFourCC(0, 0);
    frame.header = frameHeader(w, h, !process, f, frame.fourCC);
}

// The returned size is that of the finished image, after crop, binning and rotation, and can
// differ from the size in the node's record.
bool BaseImpl::processInto(FrontNode &node, std::uint8_t *out, std::uint32_t &width, std::uint32_t &height,
                           bool still)
{
    PreparedFrame frame;
    prepareFrame(node, out, still, true, frame);
    width = frame.width;
    height = frame.height;
    return true;
}

// Converts into the m_complementary scratch block and copies the result back, so callers see an
// in-place change. The scratch block must hold a full readout window. Without the flags, the block
// or the data nothing happens.
void BaseImpl::ConvertComplementary(void *data, std::uint32_t width, std::uint32_t height, std::uint8_t format)
{
    if (!(flags() & 0x300000000ull) || !m_complementary || !data)
        return;
    const std::size_t bytes = std::size_t(width) * height * (format < 12 ? kRawBytes[format] : 1);
    if (format == 10)
        ComplementaryToPrimary12(static_cast<const std::uint16_t *>(data),
                                 reinterpret_cast<std::uint16_t *>(m_complementary), std::int32_t(width),
                                 std::int32_t(height));
    else
        ComplementaryToPrimary8(static_cast<const std::uint8_t *>(data), m_complementary, std::int32_t(width),
                                std::int32_t(height));
    std::memcpy(data, m_complementary, bytes);
}

// Live frames are dropped unless the pipeline is running; stills and forced calls go through
// regardless. Just one callback is called, the newest interface registered: m_v4, then m_v2, then
// m_v1. Only m_v1 receives the bitmap header, the other two get the frame info.
void BaseImpl::callPush(const void *image, const OrvikcamBitmapHeader *header, const OrvikcamFrameInfo *info,
                        int isSnap, bool force)
{
    if (m_pipelineState != kThreadRunning && !isSnap && !force)
        return;
    if (m_v4)
        m_v4(image, info, isSnap, m_context);
    else if (m_v2)
        m_v2(image, info, isSnap, m_context);
    else if (m_v1)
        m_v1(image, header, isSnap, m_context);
}

BaseImpl::ProvidedBuffers BaseImpl::provideBuffers(int kind) const
{
    ProvidedBuffers b;
    // The provider may leave the buffer null; deliverFrame then writes to its own output block.
    if (auto provider = reinterpret_cast<BufferProvider>(m_provider)) {
        void *buffer = nullptr;
        provider(kind, &buffer, &b.rawCopy, &b.second, m_context);
        b.buffer = static_cast<std::uint8_t *>(buffer);
    }
    return b;
}

// The extended callback takes precedence over the push callbacks and is the only one given the raw
// copy and the second buffer. The push goes out with force set, as the callers have already judged
// the pipeline state. False means that nobody was registered to receive the frame.
bool BaseImpl::handOff(const void *image, const OrvikcamBitmapHeader &header, int isSnap,
                       const ProvidedBuffers &targets, const OrvikcamFrameInfo &info, std::uint8_t pixelFormat,
                       std::uint32_t fourCCValue, std::uint64_t tag)
{
    if (ExtendedCallback extended = extendedCallback()) {
        extended(image, &header, isSnap, targets.rawCopy, targets.second, &info, pixelFormat, fourCCValue, tag,
                 m_context);
        return true;
    }
    if (!(m_v1 || m_v2 || m_v4))
        return false;
    callPush(image, &header, &info, isSnap, true);
    return true;
}

void BaseImpl::deliverFrame(FrontNode &node, std::uint8_t *out, bool still, bool draining)
{
    // The buffers are requested before processing, so the pipeline writes straight into the
    // receiver's memory and no further copy is needed.
    const ProvidedBuffers targets = m_provider ? provideBuffers(0) : ProvidedBuffers{};
    std::uint8_t *output = targets.buffer ? targets.buffer : out;
    PreparedFrame frame;
    prepareFrame(node, output, still, true, frame, targets.rawCopy);
    ++m_pipelineFrames;
    OrvikcamFrameInfo info = PublicFrameInfo(node.record.info);
    // The record's info carries the size as captured; the receiver needs the size after crop,
    // binning and rotation.
    info.width = frame.width;
    info.height = frame.height;
    // After a device failure the frames read before it still go out (the
    // status turns negative before the state drops to 0).
    const bool failing = draining || m_status < 0;
    if (m_pipelineState == kThreadRunning || failing)
        handOff(output, frame.header, still ? 1 : 0, targets, info, frame.pixelFormat,
                frame.hasRegion ? rawFrameFourCC(node.record.region.left, node.record.region.top)
                                : rawFrameFourCC(0, 0),
                0);
}

void BaseImpl::rawFrameOnly(FrontNode &node)
{
    if (!m_rawFrameCallback)
        return;
    PreparedFrame frame;
    // With process false prepareFrame needs no output block and leaves the cropped and binned data
    // in the node's buffer, which is what the callback gets.
    prepareFrame(node, nullptr, false, false, frame);
    m_rawFrameCallback(node.record.buffer, frame.hasRegion ? &frame.region : nullptr, frame.pixelFormat,
                       m_rawFrameContext);
}

// Large enough for 8 bytes per pixel at resolution 0 and for the padded image in both
// orientations. The orientations can differ: with rows padded to 4 bytes, a 24-bit image of 5 x 3
// takes 48 bytes and one of 3 x 5 takes 60.
std::size_t BaseImpl::spareStillBytes(std::uint32_t resolution) const
{
    std::uint32_t w = 0, h = 0, w0 = 0, h0 = 0;
    resolutionSize(resolution, w, h);
    resolutionSize(0, w0, h0);
    const int bits = rgbOptionBits(m_pipeline ? m_pipeline->rgbMode : 0);
    return std::max({std::size_t(w0) * h0 * 8, paddedImageBytes(bits, w, h), paddedImageBytes(bits, h, w)});
}

void BaseImpl::deliverRawStill(FrontNode &node)
{
    PreparedFrame frame;
    prepareFrame(node, nullptr, true, false, frame);
    OrvikcamFrameInfo info = PublicFrameInfo(node.record.info);
    info.width = frame.width;
    info.height = frame.height;
    info.flag |= 0x8000;
    const std::size_t bytes = std::size_t(frame.width) * frame.height * rawBytesPerPixel(frame.pixelFormat);
    // A push callback reads the still directly from the node's buffer during the call. In pull
    // mode the still outlives this call in m_backStill, so it needs a block of its own.
    if (!pullMode()) {
        if (m_pipelineState == kThreadRunning)
            handOff(node.record.buffer, frame.header, 1, ProvidedBuffers{}, info, frame.pixelFormat, frame.fourCC, 0);
        return;
    }
    std::uint8_t *buffer = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_backMutex);
        if (!m_spare.empty()) {
            buffer = m_spare.back();
            m_spare.pop_back();
        }
    }
    // Allocated outside the lock so that pulls are not held up. The block later circulates in the
    // free queue, so it gets at least the general still size even when this frame is smaller.
    if (!buffer)
        buffer = alignedBlock(std::max(bytes, spareStillBytes(m_resolution)), true);
    if (!buffer) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: E_OUTOFMEMORY", "rawstill");
        return;
    }
    std::memcpy(buffer, node.record.buffer, bytes);
    BackRecord rec;
    rec.data = buffer;
    rec.info = info;
    rec.pixelFormat = frame.pixelFormat;
    rec.spare = false; // joins the free queue once pulled
    rec.raw = true;
    {
        std::lock_guard<std::mutex> lock(m_backMutex);
        m_backStill.push_back(rec);
    }
    // Sent after the record is queued and the lock released, so a handler that pulls at once finds
    // the still and can take m_backMutex.
    if (m_pipelineState == kThreadRunning)
        EvtCallback(ORVIKCAM_EVENT_STILLIMAGE);
}

// ---- pulls -------------------------------------------------------------------

HRESULT BaseImpl::pullbuffer(std::deque<BackRecord> &queue, bool still, void *buffer, int bits, int rowPitch,
                             OrvikcamFrameInfo *info)
{
    const bool rawOption = m_store && m_store->rawOutput();
    const std::uint32_t e = m_pipeline ? m_pipeline->rgbMode : 0;
    // Live pulls are checked before the queue is touched, so a wrong bit depth costs no frame. Raw
    // output has no depth to convert to and skips the check.
    if (!still && !rawOption) {
        const HRESULT hr = CheckBits(bits, e);
        if (hr < 0)
            return hr;
    }
    BackRecord rec;
    {
        std::lock_guard<std::mutex> lock(m_backMutex);
        // A front record without data or with a zero size counts as not ready, the same as an
        // empty queue.
        if (queue.empty() || !queue.front().data || !queue.front().info.width || !queue.front().info.height) {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: E_PENDING", "pullbuffer");
            return E_PENDING;
        }
        if (!buffer) {
            if (info)
                *info = queue.front().info;
            return S_OK;
        }
        // A row pitch too small for the frame leaves it queued.
        const BackRecord &next = queue.front();
        const bool raw = rawOption || next.raw;
        if (!RowPitchFits(next.info.width, bits, std::uint32_t(rowPitch),
                          raw ? (next.pixelFormat < 12 ? kRawBytes[next.pixelFormat] : 1) : 0)) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: E_OUTOFMEMORY, rowpitch = %d", "pullbuffer", rowPitch);
            return E_OUTOFMEMORY;
        }
        // Once popped, the record belongs to this thread alone, so the large pixel copy can run
        // without the lock and does not block the threads that fill the queues.
        rec = queue.front();
        queue.pop_front();
    }
    HRESULT hr = S_OK;
    // Whether a still is raw is known only from its record, so its depth is checked here and not
    // at the top.
    if (still && !rec.raw)
        hr = CheckBits(bits, e);
    if (hr >= 0) {
        if (info)
            *info = rec.info;
        if (rawOption || rec.raw)
            hr = CopyRawFrame(rec.data, rec.info.width, rec.info.height,
                              rec.pixelFormat < 12 ? kRawBytes[rec.pixelFormat] : 1, buffer, std::uint32_t(rowPitch));
        else
            hr = CopyPulledFrame(rec.data, rec.info.width, rec.info.height, e, buffer, bits, std::uint32_t(rowPitch));
    }
    {
        // The block goes back whether or not the copy succeeded; otherwise each refused pull would
        // shrink the pool. Spare blocks return to m_spare, the others to the free queue.
        std::lock_guard<std::mutex> lock(m_backMutex);
        if (rec.spare)
            m_spare.push_back(rec.data);
        else
            m_backFree.push_back(rec);
    }
    // Notified after the lock is released, so a woken waiter can take m_backMutex straight away
    // and find the returned block.
    m_backCv.notify_all();
    if (!still) {
        ++m_pullOk;
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: hr = 0x%08x, ok = %u", "pullimageV3", unsigned(hr), m_pullOk.load());
    } else {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: hr = 0x%08x", "pullstillimageV3", unsigned(hr));
    }
    return hr;
}

HRESULT BaseImpl::pullFrom(bool still, void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info)
{
    std::deque<BackRecord> &q = still ? m_backStill : m_backReady;
    // A null buffer only peeks: it reports the front frame's info, leaves the frame queued and
    // ignores bits and rowPitch.
    if (!buffer) {
        std::lock_guard<std::mutex> lock(m_backMutex);
        if (q.empty()) {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: pending", "peekbuffer");
            return E_PENDING;
        }
        if (info)
            *info = q.front().info;
        return S_OK;
    }
    return pullbuffer(q, still, buffer, bits, rowPitch, info);
}

HRESULT BaseImpl::PullImageV3(void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info)
{
    return pullFrom(false, buffer, bits, rowPitch, info);
}

HRESULT BaseImpl::PullStillImageV3(void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info)
{
    return pullFrom(true, buffer, bits, rowPitch, info);
}

HRESULT BaseImpl::PullImageV2(void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info)
{
    // The caller's struct may be just the 24-byte V2 form, so the full info goes to a local first
    // and only its leading part is copied out. On failure the caller's struct stays unchanged.
    OrvikcamFrameInfo local{};
    const HRESULT hr = pullFrom(false, buffer, bits, rowPitch, &local);
    if (hr >= 0 && info)
        std::memcpy(info, &local, sizeof(OrvikcamFrameInfoV2));
    return hr;
}

HRESULT BaseImpl::PullStillImageV2(void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info)
{
    // As in PullImageV2, keeps the full info away from a struct that may hold only 24 bytes.
    OrvikcamFrameInfo local{};
    const HRESULT hr = pullFrom(true, buffer, bits, rowPitch, &local);
    if (hr >= 0 && info)
        std::memcpy(info, &local, sizeof(OrvikcamFrameInfoV2));
    return hr;
}

HRESULT BaseImpl::triggersync(std::uint32_t timeout, void *buffer, int bits, int rowPitch, OrvikcamFrameInfo *info)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: timeout = %u, bits = %d, rowpitch = %d", "triggersync", timeout, bits,
                    rowPitch);
    if (!buffer)
        return E_POINTER;
    if (!m_started)
        return E_UNEXPECTED;
    if (!pullMode()) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: triggersync must pull mode", "triggersync");
        return E_UNEXPECTED;
    }
    // Created on the first call and kept for later ones.
    if (!m_triggerSync)
        m_triggerSync = std::make_unique<Win::AutoResetEvent>(false);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu", "trigger", std::uint16_t(1));
    if (!inTriggerMode()) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: trigger must trigger mode", "trigger");
        return E_UNEXPECTED;
    }
    // A set left from an earlier frame would end the wait before this one's.
    m_triggerSync->reset();
    // Set before the trigger is fired, so a frame that arrives very quickly still finds a waiter
    // marked.
    m_triggerSyncWaiting = true;
    // Cameras with either flag are triggered through the device. For the others the trigger is
    // done in software: flushFrames runs first, then the countdown is set to 1, and the event
    // comes last so that the thread it wakes sees the new count.
    if (flags() & (MF_TRIGGER_SOFTWARE | MF_TRIGGER_EXTERNAL)) {
        const HRESULT hr = m_device->Trigger(1);
        if (hr < 0) {
            m_triggerSyncWaiting = false;
            return hr;
        }
    } else {
        flushFrames(3);
        m_triggerCountdown = 1;
        if (m_softTrigger)
            m_softTrigger->set();
    }
    // Stays -1 when the caller passes 0xFFFFFFFF; other non-zero timeouts are used as
    // milliseconds.
    std::int64_t waitMs = -1;
    if (timeout == 0) {
        int p = 0, q = 0;
        m_pipeline->GetTriggerWaitParameters(&p, &q, nullptr);
        // The exposure comes from whichever processor exists, 8-bit first; triggerModeTime serves
        // when there is none.
        std::uint32_t e = m_pipeline->triggerModeTime;
        if (m_pipeline->proc8)
            e = m_pipeline->proc8->settings.exposureTime;
        else if (m_pipeline->proc16)
            e = m_pipeline->proc16->settings.exposureTime;
        // The exposure's microseconds counted as milliseconds, as the interface documents.
        std::uint64_t first = (std::uint64_t(e) * std::uint64_t(std::max(p, 0)) + 50) / 100;
        // p acts as a percentage and the 50 rounds to the nearest whole number. With e = 10000, p
        // = 150 and q = 500 the wait is 15000 + 500 = 15500 ms. A product beyond 32 bits is
        // dropped, leaving q alone.
        if (first > 0xFFFFFFFFull)
            first = 0;
        waitMs = std::int64_t(first) + q;
    } else if (timeout != 0xFFFFFFFFu) {
        waitMs = timeout;
    }
    m_triggerSync->wait(waitMs);
    m_triggerSyncWaiting = false;
    // The outcome of the wait is not consulted; the queue decides. A frame that arrives just as
    // the time runs out is still returned, and only an empty queue becomes a timeout.
    const HRESULT hr = pullbuffer(m_backReady, false, buffer, bits, rowPitch, info);
    return hr == E_PENDING ? RPC_E_TIMEOUT : hr;
}

} // namespace orvikcam
