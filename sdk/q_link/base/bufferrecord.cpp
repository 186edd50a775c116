/*
 * Manages malloc-backed byte buffers; initialising one first frees what it held, so the record
 * must already be valid or zeroed.
 */
#include "bufferrecord.h"

#include <cstdlib>
#include <cstring>

namespace qlink {

std::int32_t textCapacity(std::size_t length)
{
    if (length > 0x7FFFFFF0u)
        return -1;
    // A length of 5 gives 6 / 4 * 4 + 4 = 8. The limit above keeps the sum within 32 signed bits.
    return std::int32_t((length + 1) / 4 * 4 + 4);
}

bool bufferInit(BufferRecord *buffer, std::int32_t capacity, const void *bytes, std::int32_t n)
{
    if (!buffer)
        return false;
    // Runs before the checks, so bytes must not point into this buffer.
    bufferRelease(buffer);
    if (capacity < 0 || n < 0 || n > capacity || (n > 0 && !bytes))
        return false;
    // Asks for at least one byte because malloc(0) may return null.
    buffer->data = static_cast<unsigned char *>(std::malloc(capacity > 0 ? std::size_t(capacity) : 1));
    if (!buffer->data)
        return false;
    buffer->capacity = capacity;
    if (n > 0)
        std::memcpy(buffer->data, bytes, std::size_t(n));
    buffer->end = n;
    return true;
}

bool bufferInitText(BufferRecord *buffer, const char *text, std::size_t length)
{
    const std::int32_t capacity = textCapacity(length);
    if (!bufferInit(buffer, capacity, text, text ? std::int32_t(length) : 0))
        return false;
    buffer->data[buffer->end] = 0;
    return true;
}

void bufferRelease(BufferRecord *buffer)
{
    if (!buffer)
        return;
    std::free(buffer->data);
    *buffer = BufferRecord();
}

} // namespace qlink
