/*
 * Grows, swaps and releases one owned byte buffer, keeping capacity in step with the pointer.
 */
#include "fx3framebuffer.h"

#include <cstring>
#include <new>

namespace Fx3 {

bool FrameBuffer::grow(std::uint32_t n)
{
    if (n <= m_capacity && m_data)
        return true;
    // The old block is freed before the new one is requested, so both never take up memory
    // together.
    m_data.reset();
    m_capacity = 0;
    m_data.reset(new (std::nothrow) std::uint8_t[n]());
    if (!m_data)
        return false;
    m_capacity = n;
    return true;
}

void FrameBuffer::swapZeroing(FrameBuffer &other)
{
    std::swap(m_data, other.m_data);
    std::swap(m_capacity, other.m_capacity);
    if (m_data)
        std::memset(m_data.get(), 0, m_capacity);
}

void FrameBuffer::release()
{
    m_data.reset();
    m_capacity = 0;
}

} // namespace Fx3
