#pragma once

// The library's string hashes over bytes taken as signed 8-bit values
// widened to 32 bits, all in wrapping unsigned 32-bit arithmetic.

#include <cstddef>
#include <cstdint>

namespace qlink {

// Mixing hash (bucket function, l_hash.dx, broadcast check words).
std::uint32_t dxHash(const void *bytes, std::size_t n);
// Fingerprint hash (the map's fingerprint, l_hash.js); "" gives 1315423911.
std::uint32_t jsHash(const void *bytes, std::size_t n);
std::uint32_t rsHash(const void *bytes, std::size_t n);
std::uint32_t apHash(const void *bytes, std::size_t n);

} // namespace qlink
