/*
 * Takes the new block before freeing the old one, so a failed request changes nothing.
 */
#include "alignedbuffer.h"

#include <cstdlib>

namespace orvikcam {

AlignedBuffer::~AlignedBuffer()
{
    reset();
}

bool AlignedBuffer::allocate(std::size_t bytes) noexcept
{
    if (bytes == 0 || bytes > SIZE_MAX - kAlignment)
        return false;
    // aligned_alloc gets a multiple of the alignment: 300 bytes become 512, while m_size keeps
    // 300.
    const std::size_t rounded = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    void *block = std::aligned_alloc(kAlignment, rounded);
    if (!block)
        return false;
    reset();
    m_data = static_cast<std::uint8_t *>(block);
    m_size = bytes;
    return true;
}

void AlignedBuffer::reset() noexcept
{
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
}

} // namespace orvikcam
