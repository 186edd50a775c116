#pragma once

// A frame's bytes with their capacity. Growing past the capacity loses the
// contents; a failed growth leaves capacity 0. Swapping exchanges the bytes
// and capacities and zero-fills the buffer that takes the other's place.

#include <cstdint>
#include <memory>

namespace Fx3 {

class FrameBuffer
{
public:
    // n bytes at least; false when the allocation failed (capacity 0).
    bool grow(std::uint32_t n);
    // Exchanges with other; this one's new bytes are zeroed.
    void swapZeroing(FrameBuffer &other);
    void release();

    std::uint8_t *data() { return m_data.get(); }
    const std::uint8_t *data() const { return m_data.get(); }
    std::uint32_t capacity() const { return m_capacity; }

private:
    std::unique_ptr<std::uint8_t[]> m_data;
    std::uint32_t m_capacity = 0;
};

} // namespace Fx3
