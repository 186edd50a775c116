/*
 * Builds the SDP lines of one H.264 track and gives its 90 kHz media clock. The bytes stored by
 * SetParameterSets stay unparsed until GetAttribute hands them to h264Fmtp, so they and the frame
 * rate must be in place before a client asks for the description.
 */
#include "h264source.h"

#include "rtp_packet.h"

#include <chrono>

namespace xop {

std::unique_ptr<H264Source> H264Source::CreateNew()
{
    return std::unique_ptr<H264Source>(new H264Source());
}

void H264Source::SetParameterSets(const uint8_t *header, std::size_t size)
{
    // A null header clears the stored sets, whatever size says.
    m_parameterSets.assign(header, header + (header ? size : 0));
}

std::string H264Source::GetMediaDescription() const
{
    return "m=video 0 RTP/AVP 96";
}

std::string H264Source::GetAttribute() const
{
    std::string lines = "a=rtpmap:96 H264/90000\r\na=fmtp:96 " +
                        h264Fmtp(m_parameterSets.data(), m_parameterSets.size()) + "\r\n";
    // Lets clients skip measuring the frame rate before the first picture.
    if (m_frameRate)
        lines += "a=framerate:" + std::to_string(m_frameRate) + "\r\n";
    return lines;
}

uint32_t H264Source::GetTimestamp()
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    // 1,500 microseconds become 2 ms and so 180 ticks. The product is formed in 64 bits, so the
    // final cast is a plain wrap.
    const uint64_t ms = static_cast<uint64_t>((us + 500) / 1000);
    return static_cast<uint32_t>(ms * 90);
}

} // namespace xop
