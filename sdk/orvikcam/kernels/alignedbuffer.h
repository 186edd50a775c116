#pragma once

// A 256-byte-aligned block owned by one processor. Allocation never throws:
// it answers false and keeps the old block.

#include <cstddef>
#include <cstdint>
#include <utility>

namespace orvikcam {

class AlignedBuffer
{
public:
    static constexpr std::size_t kAlignment = 256;

    AlignedBuffer() = default;
    ~AlignedBuffer();
    AlignedBuffer(const AlignedBuffer &) = delete;
    AlignedBuffer &operator=(const AlignedBuffer &) = delete;

    // Replaces the block by one of at least `bytes` bytes (contents undefined).
    bool allocate(std::size_t bytes) noexcept;
    void reset() noexcept;
    void swap(AlignedBuffer &other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
    }

    std::uint8_t *data() const { return m_data; }
    template <typename T>
    T *as() const { return reinterpret_cast<T *>(m_data); }
    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_data == nullptr; }

private:
    std::uint8_t *m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace orvikcam
