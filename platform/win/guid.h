/*
 * Converts GUIDs from braced text to the struct and from the struct to 16 bytes. The text has the
 * first three groups most significant digit first, while the bytes have them least significant
 * first, so the two orders differ.
 */
#pragma once

// GUIDs as text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and as their 16 bytes
// in the Windows order (the first three groups little-endian).

#include "hresult.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace Win {

using GuidBytes = std::array<std::uint8_t, 16>;

inline GuidBytes guidBytes(const GUID &g)
{
    // Shifts instead of copying the struct, so the result doesn't depend on the host's byte order:
    // Data1 0x00112233 becomes 33 22 11 00. Data4 is already a byte array and keeps its order.
    GuidBytes b{};
    for (int i = 0; i < 4; ++i)
        b[i] = std::uint8_t(g.Data1 >> (8 * i));
    b[4] = std::uint8_t(g.Data2);
    b[5] = std::uint8_t(g.Data2 >> 8);
    b[6] = std::uint8_t(g.Data3);
    b[7] = std::uint8_t(g.Data3 >> 8);
    std::memcpy(b.data() + 8, g.Data4, 8);
    return b;
}

// Nothing unless the text is exactly the braced form.
inline std::optional<GUID> parseGuid(std::string_view text)
{
    if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return std::nullopt;
    std::uint8_t digits[16];
    int n = 0;
    // Reads two digits per turn and steps over a dash at the start of a pair. The groups give 4 +
    // 2 + 2 + 2 + 6 = 16 bytes; a misplaced dash ends up as a bad digit and fails.
    for (std::size_t i = 1; i + 1 < text.size(); i += 2) {
        if (text[i] == '-')
            ++i;
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        const int hi = nibble(text[i]);
        const int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0 || n == 16)
            return std::nullopt;
        digits[n++] = std::uint8_t(hi << 4 | lo);
    }
    if (n != 16)
        return std::nullopt;
    GUID g;
    g.Data1 = std::uint32_t(digits[0]) << 24 | std::uint32_t(digits[1]) << 16 | std::uint32_t(digits[2]) << 8 | digits[3];
    g.Data2 = std::uint16_t(digits[4] << 8 | digits[5]);
    g.Data3 = std::uint16_t(digits[6] << 8 | digits[7]);
    std::memcpy(g.Data4, digits + 8, 8);
    return g;
}

} // namespace Win
