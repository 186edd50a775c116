/*
 * Turns one frame's packet table into contiguous image data. The payload total is checked against
 * a required minimum and the buffer's capacity before any byte is copied, so a rejected frame
 * leaves the buffer as it was. The copied length then anchors the trailer: each field is found by
 * counting back from the end of the data, and a flag records which values were read.
 */
#include "gige_frame.h"

#include "gige_packet.h"
#include "orvikcamlog.h"

#include <cmath>
#include <cstring>

namespace gige {

namespace {

bool twoBytesPerPixel(std::uint32_t format)
{
    return (format >= 1 && format <= 4) || format == 10;
}

// Width of a trailer field by id; 0 for ids that are ignored.
std::size_t fieldWidth(std::uint16_t id)
{
    switch (id) {
    case 0: case 2: case 5: return 4;
    case 1: return 8;
    case 3: case 4: return 2;
    default: return 0;
    }
}

} // namespace

// A buffer region replaces width and height entirely. An empty or inverted region counts as zero
// pixels, leaving only the trailer length as the minimum. For example, 640 x 480 in a two-byte
// format with a 32-byte trailer needs 640 * 480 * 2 + 32 = 614432 bytes.
std::size_t expectedFrameBytes(const orvikcam::FrontBuffer &buffer, const GigeCameraInfo &info, std::uint32_t width,
                               std::uint32_t height)
{
    std::uint64_t pixels = std::uint64_t(width) * height;
    if (buffer.hasRegion)
        pixels = std::uint64_t(buffer.right > buffer.left ? buffer.right - buffer.left : 0)
            * (buffer.bottom > buffer.top ? buffer.bottom - buffer.top : 0);
    return std::size_t(pixels * (twoBytesPerPixel(buffer.pixelFormat) ? 2 : 1)) + info.trailerLength;
}

bool assembleFrame(const GPkt *const *packets, std::size_t count, orvikcam::FrontBuffer &buffer,
                   const GigeCameraInfo &info, std::uint32_t width, std::uint32_t height)
{
    std::size_t sum = 0;
    // Null table entries add nothing here and are skipped again in the copy loop, so both loops
    // must agree on what counts.
    for (std::size_t i = 0; i < count; ++i)
        sum += packets[i] ? packets[i]->length : 0;
    const std::size_t expected = expectedFrameBytes(buffer, info, width, height);
    if (sum < expected) {
        ORVIKCAM_LOG_IF(orvikcam::kLogNormalMask, "%s: bad length, want(%d) > get(%d)", "onframe", int(expected),
                        int(sum));
        return false;
    }
    if (!buffer.data || sum > buffer.capacity) {
        ORVIKCAM_LOG_IF(orvikcam::kLogNormalMask, "%s: bad length, get(%d) > capacity(%d)", "onframe", int(sum),
                        int(buffer.capacity));
        return false;
    }
    buffer.trailerLength = info.trailerLength;
    // Payloads are packed back to back: a null or empty packet leaves no gap, and the write
    // position ends exactly at sum.
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (packets[i] && packets[i]->length) {
            std::memcpy(buffer.data + at, packets[i]->payload, packets[i]->length);
            at += packets[i]->length;
        }
    orvikcam::FrameInfo &fi = buffer.info;
    // Clears bits 0 to 5 before the fields are read and leaves the higher bits alone.
    fi.flags &= ~std::uint32_t(0x3F); // what the delivery filled stays
    for (const GigeTrailerField &field : info.trailerFields) {
        const std::size_t width = fieldWidth(field.id);
        // Only fields that lie wholly inside the copied data.
        if (width == 0 || field.offset <= 0 || std::size_t(field.offset) < width || std::size_t(field.offset) > sum)
            continue;
        // The offset is a distance from the end of the data. With sum 1000, offset 12 and width 4,
        // bytes 988 to 991 are read; an offset equal to the width is the last field.
        const std::uint8_t *p = buffer.data + sum - std::size_t(field.offset);
        switch (field.id) {
        case 0:
            fi.sequence = readU32(p);
            fi.flags |= orvikcam::kFrameInfoSequence;
            break;
        case 1: {
            // Zero, negative, NaN or infinite frequencies skip the field, leaving the timestamp
            // unchanged and its flag unset.
            if (!(info.tickFrequency > 0) || !std::isfinite(info.tickFrequency))
                break;
            std::uint64_t raw = 0;
            std::memcpy(&raw, p, 8);
            const double value = double(raw) / info.tickFrequency;
            // Converting a double of 2^64 or more to a 64-bit integer is undefined, so such values
            // saturate. Smaller ones lose their fraction: 1001 ticks at frequency 10 give 100.
            fi.timestamp = value >= 18446744073709551615.0 ? ~std::uint64_t(0) : std::uint64_t(value);
            fi.flags |= orvikcam::kFrameInfoTimestamp;
            break;
        }
        case 2:
            fi.exposureTime = readU32(p);
            fi.flags |= orvikcam::kFrameInfoExposureTime;
            break;
        case 3:
            fi.gain = readU16(p);
            fi.flags |= orvikcam::kFrameInfoGain;
            break;
        case 4:
            fi.blackLevel = readU16(p);
            fi.flags |= orvikcam::kFrameInfoBlackLevel;
            break;
        case 5:
            std::memcpy(&fi.averageBrightness, p, 4);
            fi.flags |= orvikcam::kFrameInfoValue5;
            break;
        }
    }
    if ((fi.flags & 0x03) == 0x03)
        ORVIKCAM_LOG_IF(orvikcam::kLogDetailMask, "seq = %u, ts = %llu", fi.sequence,
                        static_cast<unsigned long long>(fi.timestamp));
    return true;
}

} // namespace gige
