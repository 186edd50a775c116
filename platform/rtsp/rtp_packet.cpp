/*
 * Cuts encoded pictures into RTP payloads and reads or writes the byte layouts around them: RTP
 * header, sender report, Base64 and the fmtp value. splitNalUnits finds units without copying
 * them, and packetizeH264 and h264Fmtp build on it, so the input must outlive the units. The put
 * and get helpers work byte by byte in network order, whatever the host's. No state is kept
 * between calls.
 */
#include "rtp_packet.h"

#include <algorithm>
#include <cstdio>

namespace xop {

namespace {

void put16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void put32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t get32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace

std::vector<NalUnit> splitNalUnits(const uint8_t *data, std::size_t size)
{
    std::vector<NalUnit> units;
    if (!data)
        return units;
    std::size_t start = 0;
    std::size_t i = 0;
    auto add = [&](std::size_t end) {
        // A 4-byte start code leaves one zero at the end of the unit before it.
        while (end > start && data[end - 1] == 0)
            --end;
        if (end > start)
            units.push_back({data + start, end - start});
    };
    // Written as a sum because size - 3 would wrap for inputs shorter than 3 bytes.
    while (i + 3 <= size) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            // For 00 00 00 01 65 the match comes at i = 1; the one zero before it is trimmed away,
            // so no unit is added and the next starts at 4.
            add(i);
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    // The last unit runs to the end of the data and keeps its trailing zeros. Input without a
    // start code becomes one unit.
    if (start < size)
        units.push_back({data + start, size - start});
    return units;
}

std::vector<RtpPayload> packetizeH264(const uint8_t *data, std::size_t size)
{
    std::vector<RtpPayload> payloads;
    for (const NalUnit &nal : splitNalUnits(data, size)) {
        if (nal.size <= kMaxRtpPayload) {
            payloads.push_back({std::vector<uint8_t>(nal.data, nal.data + nal.size), false});
            continue;
        }
        // Keeps the top three bits of the NAL header and puts type 28 (FU-A) in place of its own:
        // 0x65 gives 0x7C.
        const uint8_t indicator = static_cast<uint8_t>((nal.data[0] & 0xE0) | 28);
        const uint8_t type = nal.data[0] & 0x1F;
        // Two bytes of each fragment go to the FU indicator and FU header.
        const std::size_t chunk = kMaxRtpPayload - 2;
        // The NAL header byte is not sent, as the receiver rebuilds it from the two FU bytes. A
        // 3,000-byte unit leaves 2,999 bytes, sent as 1,398, 1,398 and 203.
        std::size_t offset = 1;
        while (offset < nal.size) {
            const std::size_t n = std::min(chunk, nal.size - offset);
            RtpPayload p;
            p.bytes.reserve(n + 2);
            uint8_t header = type;
            // Start bit on the first fragment, end bit on the last. They cannot meet in one
            // fragment: the shortest unit split here has 1,401 bytes and needs two.
            if (offset == 1)
                header |= 0x80;
            if (offset + n == nal.size)
                header |= 0x40;
            p.bytes.push_back(indicator);
            p.bytes.push_back(header);
            p.bytes.insert(p.bytes.end(), nal.data + offset, nal.data + offset + n);
            payloads.push_back(std::move(p));
            offset += n;
        }
    }
    // The marker belongs to the end of the picture, not to the end of each NAL unit.
    if (!payloads.empty())
        payloads.back().last = true;
    return payloads;
}

void writeRtpHeader(const RtpHeader &header, uint8_t out[kRtpHeaderSize])
{
    // Version 2 with no padding, extension or CSRCs.
    out[0] = 0x80;
    out[1] = static_cast<uint8_t>((header.marker ? 0x80 : 0) | (header.payloadType & 0x7F));
    put16(out + 2, header.sequence);
    put32(out + 4, header.timestamp);
    put32(out + 8, header.ssrc);
}

bool readRtpHeader(const uint8_t *data, std::size_t size, RtpHeader &out,
                   std::size_t &payloadOffset)
{
    if (!data || size < kRtpHeaderSize || (data[0] >> 6) != 2)
        return false;
    // The low four bits count CSRCs of 4 bytes each: a first byte of 0x82 puts the payload at 12 +
    // 8 = 20.
    std::size_t offset = kRtpHeaderSize + 4u * (data[0] & 0x0F);
    if (data[0] & 0x10) {
        if (size < offset + 4)
            return false;
        // The length counts 32-bit words after the extension's own 4-byte header, so a value of 2
        // skips 12 bytes.
        offset += 4 + 4u * ((uint32_t(data[offset + 2]) << 8) | data[offset + 3]);
    }
    std::size_t padding = 0;
    if (data[0] & 0x20)
        padding = data[size - 1];
    // Checked before any output is written, so a refused packet leaves out and payloadOffset as
    // they were. The padding is not reported to the caller.
    if (offset + padding > size)
        return false;
    out.marker = (data[1] & 0x80) != 0;
    out.payloadType = data[1] & 0x7F;
    out.sequence = static_cast<uint16_t>((data[2] << 8) | data[3]);
    out.timestamp = get32(data + 4);
    out.ssrc = get32(data + 8);
    payloadOffset = offset;
    return true;
}

std::vector<uint8_t> buildSenderReport(uint32_t ssrc, uint64_t ntpTime, uint32_t rtpTime,
                                       uint32_t packetCount, uint32_t octetCount)
{
    std::vector<uint8_t> r(28);
    r[0] = 0x80;
    r[1] = 200;
    put16(&r[2], 6); // length in 32-bit words minus one
    put32(&r[4], ssrc);
    put32(&r[8], static_cast<uint32_t>(ntpTime >> 32));
    put32(&r[12], static_cast<uint32_t>(ntpTime));
    put32(&r[16], rtpTime);
    put32(&r[20], packetCount);
    put32(&r[24], octetCount);
    return r;
}

std::string base64Encode(const uint8_t *data, std::size_t size)
{
    static const char kTable[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const uint32_t b0 = data[i];
        // Missing bytes of the last group count as zero and their characters become '='. A lone
        // 0x67 encodes as "Zw==".
        const uint32_t b1 = i + 1 < size ? data[i + 1] : 0;
        const uint32_t b2 = i + 2 < size ? data[i + 2] : 0;
        const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        out += kTable[(v >> 18) & 63];
        out += kTable[(v >> 12) & 63];
        out += i + 1 < size ? kTable[(v >> 6) & 63] : '=';
        out += i + 2 < size ? kTable[v & 63] : '=';
    }
    return out;
}

std::string h264Fmtp(const uint8_t *header, std::size_t size)
{
    std::string fmtp = "packetization-mode=1";
    const NalUnit *sps = nullptr;
    const NalUnit *pps = nullptr;
    const std::vector<NalUnit> units = splitNalUnits(header, size);
    for (const NalUnit &u : units) {
        const uint8_t type = u.data[0] & 0x1F;
        // The first SPS of at least 4 bytes and the first PPS are used; the size check covers the
        // three bytes read for the level below. An SPS starting 67 42 C0 1F gives 42C01F.
        if (type == 7 && !sps && u.size >= 4)
            sps = &u;
        else if (type == 8 && !pps)
            pps = &u;
    }
    if (!sps || !pps)
        return fmtp;
    char level[8];
    std::snprintf(level, sizeof level, "%02X%02X%02X", sps->data[1], sps->data[2], sps->data[3]);
    fmtp += ";profile-level-id=";
    fmtp += level;
    fmtp += ";sprop-parameter-sets=" + base64Encode(sps->data, sps->size) + "," +
            base64Encode(pps->data, pps->size);
    return fmtp;
}

} // namespace xop
