#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ffmpeg {

// H.264 encoder over libavcodec and libswscale for live streaming: the
// codec library's encoder for the H.264 codec id, constant bit rate, no
// B-frames, YUV 4:2:0, parameter sets kept in the header (global header).
// Not thread-safe; one thread opens, encodes and closes.
class H264Encoder
{
public:
    enum PixelFormat { BGRA };

    H264Encoder();
    ~H264Encoder();
    H264Encoder(const H264Encoder &) = delete;
    H264Encoder &operator=(const H264Encoder &) = delete;

    // Closes first. width and height must be even and non-zero, frameRate
    // at least 1. False, after a line on standard error, when there is no
    // H.264 encoder or it does not open; error() then names the cause.
    bool Open(uint32_t width, uint32_t height, uint32_t bitRate, uint32_t frameRate,
              uint32_t gop, PixelFormat format = BGRA);
    void Close();
    bool isOpen() const;

    // Converts a BGRA picture of any size (bicubic, to the encoded size),
    // numbers it with the next presentation time (0, 1, 2 … from Open) and
    // encodes it; forceKey makes it an IDR picture from which the group of
    // pictures counts. Returns at most one packet (Annex B, beginning with a
    // 4-byte start code); empty when the encoder holds it back or fails.
    std::vector<uint8_t> Encode(const uint8_t *bgra, uint32_t width, uint32_t height,
                                int64_t pts = 0, bool forceKey = false);

    // The Annex B SPS and PPS of the open encoder; empty when closed.
    const std::vector<uint8_t> &GetHeader() const;
    // Name of the codec library's encoder ("libx264" on Debian).
    std::string codecName() const;
    std::string error() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ffmpeg
