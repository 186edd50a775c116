#pragma once

// Checks of the record fields an operation reads. Buffers are raw pointers:
// where the record carries no byte lengths, an operation trusts the sizes the
// record gives once they are positive and their byte count fits in memory.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ORVIK {
namespace ALGORITHM {

// Bytes of height x width x channels samples of bytesPerSample bytes; false
// when a size is not positive or the product exceeds PTRDIFF_MAX.
bool imageBytes(int32_t height, int32_t width, int32_t channels, size_t bytesPerSample,
                size_t *bytes);

// A buffer list as a record passes it: count is the record's count field
// (0 = not given, the whole list); false when count is negative, exceeds the
// list or is below needed, or one of the first needed pointers is null.
bool hasBuffers(const std::vector<unsigned char *> &buffers, int32_t count, size_t needed);

// Whether the optional byte length of buffer index of lengths (empty list or
// index past it: not given) covers needed bytes.
bool lengthCovers(const std::vector<uint64_t> &lengths, size_t index, size_t needed);

} // namespace ALGORITHM
} // namespace ORVIK
