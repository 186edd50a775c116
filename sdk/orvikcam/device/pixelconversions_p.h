#pragma once

// The 4:2:2 loops: the table-driven ones are the reference of the vector
// paths (tests); a vector loop answers the groups it did and leaves at least
// one to the caller.

#include <cstdint>

namespace orvikcam::scalar {

void YuvToBgr24(const std::uint8_t *input, std::uint8_t *output, std::int32_t width, std::int32_t height);
void YuvToBgr24Alt(const std::uint8_t *input, std::uint8_t *output, std::int32_t width, std::int32_t height);

} // namespace orvikcam::scalar

namespace orvikcam::avx2 {

std::int64_t YuvToBgr24(const std::uint8_t *input, std::uint8_t *output, std::int64_t groups);
std::int64_t YuvToBgr24Alt(const std::uint8_t *input, std::uint8_t *output, std::int64_t groups);

} // namespace orvikcam::avx2
