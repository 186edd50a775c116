#pragma once

// Byte buffer record: bytes in use are [start, end) of capacity bytes.

#include <cstddef>
#include <cstdint>

namespace qlink {

struct BufferRecord {
    unsigned char *data = nullptr;
    std::int32_t capacity = 0;
    std::int32_t start = 0;
    std::int32_t end = 0;
};

// Frees old data, allocates capacity bytes and copies n of bytes (n > 0);
// start 0, end n. False (record released) when capacity is negative, n
// exceeds it, or the allocation fails.
bool bufferInit(BufferRecord *buffer, std::int32_t capacity, const void *bytes, std::int32_t n);
// A text with room for its NUL: capacity is the smallest multiple of 4 above
// length + 1; end is the length.
bool bufferInitText(BufferRecord *buffer, const char *text, std::size_t length);
// Capacity of a text buffer for a text of this length (2 gives 4, 3 gives 8).
std::int32_t textCapacity(std::size_t length);
void bufferRelease(BufferRecord *buffer);

} // namespace qlink
