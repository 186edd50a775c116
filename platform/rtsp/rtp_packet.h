#pragma once

// H.264 over RTP (RFC 3550, RFC 6184) and the SDP attributes of an H.264
// track: pure functions, no I/O.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xop {

constexpr std::size_t kRtpHeaderSize = 12;
// Largest RTP payload; packets stay below common path MTUs.
constexpr std::size_t kMaxRtpPayload = 1400;
constexpr uint8_t kH264PayloadType = 96;

struct NalUnit {
    const uint8_t *data;
    std::size_t size;
};

// NAL units of an Annex B byte string, split at 3- and 4-byte start codes.
// A leading start code is optional (the server's frames begin at the first
// NAL header). Empty units are left out.
std::vector<NalUnit> splitNalUnits(const uint8_t *data, std::size_t size);

// One RTP payload of a picture and whether it ends the picture (marker).
struct RtpPayload {
    std::vector<uint8_t> bytes;
    bool last = false;
};

// Payloads of one picture: a NAL unit of up to kMaxRtpPayload bytes as a
// single NAL unit packet, a longer one as FU-A fragments.
std::vector<RtpPayload> packetizeH264(const uint8_t *data, std::size_t size);

struct RtpHeader {
    bool marker = false;
    uint8_t payloadType = kH264PayloadType;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
};

void writeRtpHeader(const RtpHeader &header, uint8_t out[kRtpHeaderSize]);
// False when the bytes are no RTP version 2 packet; skips CSRCs and
// extension and sets payloadOffset.
bool readRtpHeader(const uint8_t *data, std::size_t size, RtpHeader &out,
                   std::size_t &payloadOffset);

// RTCP sender report without report blocks (28 bytes).
std::vector<uint8_t> buildSenderReport(uint32_t ssrc, uint64_t ntpTime, uint32_t rtpTime,
                                       uint32_t packetCount, uint32_t octetCount);

std::string base64Encode(const uint8_t *data, std::size_t size);

// "packetization-mode=1;profile-level-id=XXXXXX;sprop-parameter-sets=A,B"
// from an Annex B header holding the SPS and PPS; just the packetization
// mode when it holds none.
std::string h264Fmtp(const uint8_t *header, std::size_t size);

} // namespace xop
