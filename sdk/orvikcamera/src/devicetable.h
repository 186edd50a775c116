#pragma once

// The 128 device slots and the handles issued for them. A handle is a heap
// int32_t holding its slot; it is only read after it was found among the
// issued ones, under the table's lock, so a closed or foreign pointer is
// never dereferenced.

#include "orvikcamera.h"

#include <array>
#include <memory>
#include <mutex>
#include <set>

namespace Orvikcamera {

class OrvikcamDevice;

class DeviceTable
{
public:
    static constexpr int kSlots = 128;

    // First free slot for device, or -1 when all are taken.
    int take(std::shared_ptr<OrvikcamDevice> device);
    void release(int slot);
    OrvikcamHandle issue(int slot);
    // Frees the handle (it must not be used again) and empties its slot.
    void retire(OrvikcamHandle handle);

    // ORVIK_OK with the device, ORVIK_NULL_HANDLE, or ORVIK_NO_DEVICE.
    int find(OrvikcamHandle handle, std::shared_ptr<OrvikcamDevice> &device) const;
    int slotOf(OrvikcamHandle handle) const;

private:
    mutable std::mutex m_mutex;
    std::array<std::shared_ptr<OrvikcamDevice>, kSlots> m_slots;
    std::set<OrvikcamHandle> m_issued;
};

} // namespace Orvikcamera
