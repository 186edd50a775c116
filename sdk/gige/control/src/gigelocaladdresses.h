#pragma once

// The host's own IPv4 addresses as discovery walks them: the host name's
// address list (gethostname with a 128-byte buffer, then the resolver), at
// most 256, in the resolver's order; empty when either step fails.
// TV_GIGE_LOCAL_ADDRESSES (comma-separated dotted addresses) replaces the
// lookup, so tests name the subnets discovery sends to; malformed entries
// are skipped.

#include <array>
#include <cstdint>
#include <vector>

namespace GigeControl {

constexpr std::size_t kMaxLocalAddresses = 256;

// Addresses as 4 bytes in network order.
std::vector<std::array<std::uint8_t, 4>> ListLocalAddresses();

} // namespace GigeControl
