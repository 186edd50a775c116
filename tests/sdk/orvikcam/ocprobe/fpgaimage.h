/*
 * Builds a whole update image in memory from a layout description. The blocks are collected first,
 * then the header and a table of 9-byte entries are laid down and each block is appended while its
 * offset is filled in. Length and checksum come last because they depend on everything before
 * them.
 */
#pragma once

// Builds FPGA update images for the update's tests: header, block table,
// chunk counts, security blocks and data chunks, with knobs for faults.

#include "usb_jtag.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct FpgaImageLayout {
    std::string signature = "G4M-";
    std::vector<uint32_t> chunks {200}; // chunk count per component
    bool security = true;               // blocks 6 and 7
    bool dataBlock = true;              // block 8 (and 9, the same data)
    uint32_t expectedId = 0x0F8101CF;
    uint32_t idMask = 0x0FFF0FFF;
    bool wrongCrc = false;
    bool zeroLength = false;
};

// Data chunk k (0-based over all components): its index, then a pattern.
inline std::vector<uint8_t> fpgaChunk(uint32_t k)
{
    // Only the low 16 bits of the index are stored. Chunk 1 starts 1, 0, 46, since 31 + 14 + 1 is
    // 46.
    std::vector<uint8_t> c(16);
    c[0] = uint8_t(k);
    c[1] = uint8_t(k >> 8);
    for (size_t i = 2; i < 16; ++i)
        c[i] = uint8_t(k * 31 + i * 7 + 1);
    return c;
}

inline std::vector<uint8_t> fpgaImage(const FpgaImageLayout &s)
{
    const uint32_t t = 64;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> blocks;
    // Each count takes 22 bits, lowest bit first, with no padding between components: the second
    // one starts at bit 22, which is byte 2, bit 6. One component needs 3 bytes, plus 4 spare.
    std::vector<uint8_t> counts((s.chunks.size() * 22 + 7) / 8 + 4);
    for (size_t c = 0; c < s.chunks.size(); ++c)
        for (int b = 0; b < 22; ++b)
            if ((s.chunks[c] >> b) & 1)
                counts[(c * 22 + b) / 8] |= uint8_t(1 << ((c * 22 + b) % 8));
    blocks.push_back({5, counts});
    if (s.security) {
        blocks.push_back({6, std::vector<uint8_t>(32, 0x66)});
        blocks.push_back({7, std::vector<uint8_t>(32, 0x77)});
    }
    std::vector<uint8_t> data;
    uint32_t k = 0;
    for (uint32_t n : s.chunks)
        for (uint32_t j = 0; j < n; ++j) {
            const auto c = fpgaChunk(k++);
            data.insert(data.end(), c.begin(), c.end());
        }
    blocks.push_back({8, data});
    const uint32_t entries = uint32_t(blocks.size()) + 1; // + block 9
    std::vector<uint8_t> img(t + 9 * entries, 0);
    auto put = [&img](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            img[at + i] = uint8_t(v >> (8 * i));
    };
    std::memcpy(img.data(), s.signature.data(), std::min<size_t>(4, s.signature.size()));
    img[24] = uint8_t(t);
    put(37, s.expectedId, 4);
    put(41, s.idMask, 4);
    put(53, uint32_t(s.chunks.size()), 2);
    put(55, uint32_t(s.chunks.size()), 2);
    put(57, uint32_t(s.chunks.size()), 2);
    img[t - 1] = uint8_t(entries);
    uint32_t dataOffset = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const uint32_t off = uint32_t(img.size());
        img[t + 9 * i] = blocks[i].first;
        // Only the offset is zeroed for an absent block; its bytes are still appended, and block 9
        // gets the same zero.
        const bool absent = blocks[i].first == 8 && !s.dataBlock;
        put(t + 9 * i + 1, absent ? 0 : off, 4);
        if (blocks[i].first == 8)
            dataOffset = absent ? 0 : off;
        img.insert(img.end(), blocks[i].second.begin(), blocks[i].second.end());
    }
    img[t + 9 * blocks.size()] = 9;
    put(t + 9 * blocks.size() + 1, dataOffset, 4);
    img.resize(img.size() + 2);
    const uint32_t l = uint32_t(img.size());
    put(25, s.zeroLength ? 0 : l, 4);
    // The checksum covers the length field, so it is taken after that is written, and leaves out
    // its own two bytes. The default layout has 3382 bytes, of which 3380 are summed.
    uint16_t crc = orvikcam::Crc16Kermit(img.data(), l - 2);
    if (s.wrongCrc)
        crc ^= 0x5A5A;
    put(l - 2, crc, 2);
    return img;
}
