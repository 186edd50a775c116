#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xop {

// The H.264 video track of a media session: its SDP lines and clock.
class H264Source
{
public:
    static std::unique_ptr<H264Source> CreateNew();

    // The encoder's Annex B SPS and PPS, announced in the SDP. Set before
    // the session is added to a server.
    void SetParameterSets(const uint8_t *header, std::size_t size);

    // Frames per second announced in the SDP (a=framerate); 0 announces none.
    void SetFrameRate(uint32_t frameRate) { m_frameRate = frameRate; }

    std::string GetMediaDescription() const; // "m=video 0 RTP/AVP 96"
    std::string GetAttribute() const; // rtpmap, fmtp and framerate lines, CRLF-ended

    // Steady clock in milliseconds, rounded to the nearest, times 90
    // (wraps modulo 2^32).
    static uint32_t GetTimestamp();

private:
    H264Source() = default;
    std::vector<uint8_t> m_parameterSets;
    uint32_t m_frameRate = 0;
};

} // namespace xop
