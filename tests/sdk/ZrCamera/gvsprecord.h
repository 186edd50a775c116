#pragma once

// Frame records as the stream driver hands them out: camera address at 8,
// status at 12 (LE), the leader packet at 106, image payload at 150 or raw
// payload at 134, then the trailer bytes.

#include "gvcp_packet.h"

#include <cstdint>
#include <vector>

namespace gvsprecord {

inline std::vector<std::uint8_t> image(const Gvcp::Ip4 &camera, std::uint32_t status, std::uint16_t blockId,
                                       std::uint32_t pixelFormat, std::uint32_t width, std::uint32_t height,
                                       const std::vector<std::uint8_t> &payload, std::uint16_t type = 0x0001)
{
    std::vector<std::uint8_t> r(150 + payload.size() + 16, 0);
    std::copy(camera.begin(), camera.end(), r.begin() + 8);
    for (int i = 0; i < 4; ++i)
        r[12 + i] = std::uint8_t(status >> (8 * i));
    Gvcp::writeBe16(&r[108], blockId);
    r[110] = 0x01; // leader packet, id 0
    Gvcp::writeBe16(&r[116], type);
    Gvcp::writeBe32(&r[118], 0x01020304);
    Gvcp::writeBe32(&r[122], 0x05060708);
    Gvcp::writeBe32(&r[126], pixelFormat);
    Gvcp::writeBe32(&r[130], width);
    Gvcp::writeBe32(&r[134], height);
    std::copy(payload.begin(), payload.end(), r.begin() + 150);
    return r;
}

inline std::vector<std::uint8_t> raw(const Gvcp::Ip4 &camera, std::uint32_t status, std::uint16_t blockId,
                                     std::uint64_t announced, const std::vector<std::uint8_t> &payload)
{
    std::vector<std::uint8_t> r(134 + payload.size() + 12, 0);
    std::copy(camera.begin(), camera.end(), r.begin() + 8);
    for (int i = 0; i < 4; ++i)
        r[12 + i] = std::uint8_t(status >> (8 * i));
    Gvcp::writeBe16(&r[108], blockId);
    r[110] = 0x01;
    Gvcp::writeBe16(&r[116], 0x0002);
    Gvcp::writeBe32(&r[126], std::uint32_t(announced >> 32));
    Gvcp::writeBe32(&r[130], std::uint32_t(announced));
    std::copy(payload.begin(), payload.end(), r.begin() + 134);
    return r;
}

} // namespace gvsprecord
