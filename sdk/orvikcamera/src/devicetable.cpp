/*
 * Keeps opened devices in numbered slots and hands out heap handles that name a slot. A device
 * goes into a slot with take, issue then makes a handle for that slot, and retire undoes both. One
 * mutex guards the slots and the issued set; it is not recursive, so no method here calls another
 * while holding it.
 */
#include "devicetable.h"

#include "orvikcamdevice.h"

namespace Orvikcamera {

int DeviceTable::take(std::shared_ptr<OrvikcamDevice> device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < kSlots; ++i) {
        if (!m_slots[size_t(i)]) {
            m_slots[size_t(i)] = std::move(device);
            return i;
        }
    }
    return -1;
}

void DeviceTable::release(int slot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (slot >= 0 && slot < kSlots)
        m_slots[size_t(slot)].reset();
}

OrvikcamHandle DeviceTable::issue(int slot)
{
    auto *handle = new int32_t(slot);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_issued.insert(handle);
    return handle;
}

void DeviceTable::retire(OrvikcamHandle handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_issued.find(handle);
    if (it == m_issued.end())
        return;
    const int slot = *handle;
    if (slot >= 0 && slot < kSlots)
        m_slots[size_t(slot)].reset();
    m_issued.erase(it);
    delete handle;
}

int DeviceTable::find(OrvikcamHandle handle, std::shared_ptr<OrvikcamDevice> &device) const
{
    // Cleared before any test, so a failed lookup leaves the caller with no device from an earlier
    // one.
    device.reset();
    if (!handle)
        return ORVIK_NULL_HANDLE;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_issued.count(handle))
        return ORVIK_NO_DEVICE;
    const int slot = *handle;
    if (slot < 0 || slot >= kSlots || !m_slots[size_t(slot)])
        return ORVIK_NO_DEVICE;
    // The caller gets its own reference, so the device stays alive if another thread retires the
    // handle meanwhile.
    device = m_slots[size_t(slot)];
    return ORVIK_OK;
}

int DeviceTable::slotOf(OrvikcamHandle handle) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_issued.count(handle) ? *handle : -1;
}

} // namespace Orvikcamera
