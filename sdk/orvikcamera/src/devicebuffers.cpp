/*
 * Allocates a camera's large buffers as an all-or-nothing set: DeviceBuffer records the granted
 * size, RgbFrameRing cuts one such block into equal slots, and DeviceBuffers releases everything
 * if one request fails.
 */
#include "devicebuffers.h"

#include "heapalloc.h"

#include <limits>
#include <new>

namespace Orvikcamera {

bool DeviceBuffer::allocate(size_t bytes)
{
    free();
    const size_t granted = Win::grantedAllocation(bytes);
    if (granted == 0)
        return false;
    m_data.reset(new (std::nothrow) uint8_t[granted]);
    if (!m_data)
        return false;
    m_size = granted;
    return true;
}

void DeviceBuffer::free()
{
    m_data.reset();
    m_size = 0;
}

bool RgbFrameRing::init(uint32_t count, size_t size)
{
    if (count == 0 || size == 0)
        return false;
    free();
    // Tested by division, since the product itself could wrap and pass as a small request.
    if (size > std::numeric_limits<size_t>::max() / count)
        return false;
    if (!m_block.allocate(size_t(count) * size))
        return false;
    // Slots follow the granted size, not the requested one: 100 bytes for 3 buffers gives 33 each.
    const size_t each = m_block.size() / count;
    if (each == 0) {
        m_block.free();
        return false;
    }
    m_count = count;
    m_size = each;
    return true;
}

uint8_t *RgbFrameRing::next()
{
    if (!m_block.data() || m_count == 0)
        return nullptr;
    // Three buffers come out as 1, 2, 0, so a pointer is reused on the third call after it.
    m_index = (m_index + 1) % m_count;
    return m_block.data() + size_t(m_index) * m_size;
}

void RgbFrameRing::free()
{
    m_block.free();
    m_index = 0;
    m_count = 0;
    m_size = 0;
}

bool DeviceBuffers::allocate()
{
    const bool ok = assembly.allocate(kAssemblyBytes) && rgbRing.init(kRgbRingCount, kRgbBytes)
                    && captureRgb.allocate(kRgbBytes) && captureCopy.allocate(kRgbBytes)
                    && statsBlock.allocate(kStatsBlockBytes);
    if (!ok)
        free();
    return ok;
}

void DeviceBuffers::free()
{
    assembly.free();
    rgbRing.free();
    captureRgb.free();
    captureCopy.free();
    statsBlock.free();
}

} // namespace Orvikcamera
