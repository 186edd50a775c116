#pragma once

// A device's large buffers. Each asks Win::grantedAllocation for its bytes and
// keeps the size it got; users stay within that size.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Orvikcamera {

class DeviceBuffer
{
public:
    // False (and empty) when the request was refused or memory ran out.
    bool allocate(size_t bytes);
    void free();
    uint8_t *data() const { return m_data.get(); }
    size_t size() const { return m_size; }

private:
    std::unique_ptr<uint8_t[]> m_data;
    size_t m_size = 0;
};

// count frame buffers in one block, handed out in turn; the first one handed
// out after init is number 1.
class RgbFrameRing
{
public:
    // Nothing when count or size is 0. Otherwise replaces a previous block;
    // false leaves the ring empty.
    bool init(uint32_t count, size_t size);
    // Null while nothing is allocated.
    uint8_t *next();
    void free();
    uint32_t count() const { return m_count; }
    size_t bufferSize() const { return m_size; }

private:
    DeviceBuffer m_block;
    uint32_t m_index = 0;
    uint32_t m_count = 0;
    size_t m_size = 0;
};

// The frame buffers every open camera holds.
struct DeviceBuffers
{
    static constexpr size_t kAssemblyBytes = size_t(634) * 16384;
    static constexpr size_t kRgbBytes = size_t(3840) * 2160 * 3;
    static constexpr uint32_t kRgbRingCount = 3;
    static constexpr size_t kStatsBlockBytes = 9216;

    DeviceBuffer assembly;
    RgbFrameRing rgbRing;
    DeviceBuffer captureRgb;
    DeviceBuffer captureCopy;
    DeviceBuffer statsBlock;

    // False when any buffer could not be had; then none is kept.
    bool allocate();
    void free();
};

} // namespace Orvikcamera
