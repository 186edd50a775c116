/*
 * Maps opaque handles to the camera sets they stand for. createHandle turns a device record into a
 * device-list position through findDevice, puts a USB or GigE set there and gives out the set's
 * address as the handle; findHandle and destroyHandle search the table for that address. One mutex
 * guards all entries. Sets are held by shared pointers, so one taken out of the table lives on
 * until its last holder lets it go.
 */
#include "handletable.h"

#include "cameraset.h"
#include "usbcameraset.h"
#include "gigecameraset.h"
#include "devicelist.h"

#include <array>
#include <mutex>
#include <vector>

namespace Zr {

namespace {

struct Entry
{
    std::uint32_t kind = 0;
    std::shared_ptr<ZR_CC_CameraSet> set;
    ZrHandle handle = nullptr;
};

struct Table
{
    std::mutex mutex;
    std::array<Entry, kHandleTableSize> entries;
};

// Never destroyed: the unload hook below empties it.
Table &table()
{
    static Table *t = new Table;
    return *t;
}

std::shared_ptr<ZR_CC_CameraSet> makeSet(const ZrDeviceInfo &info)
{
    // Any transport other than USB gets a GigE set.
    if (info.transport == ZR_TRANSPORT_USB)
        return std::make_shared<ZR_USB_CameraSet>(info);
    return std::make_shared<ZR_GIGE_CameraSet>(info);
}

// The caller must hold t.mutex, and may use the returned pointer only while it does. The handle is
// compared, not dereferenced.
Entry *entryOf(Table &t, ZrHandle handle)
{
    if (!handle)
        return nullptr;
    for (Entry &e : t.entries)
        if (e.set && e.handle == handle)
            return &e;
    return nullptr;
}

struct Unload
{
    ~Unload() { destroyAllHandles(); }
} g_unload;

} // namespace

std::uint32_t createHandle(ZrHandle *handle, const ZrDeviceInfo &info, CreateOutcome *outcome)
{
    *outcome = CreateOutcome::Refused;
    ZrDeviceInfo record;
    const int found = findDevice(info, &record);
    // Leaves the outcome at Refused, so the caller can tell this case from NoMatch although both
    // return the same code.
    if (found == -2)
        return ZR_E_NO_DEVICE;
    if (found < 0) {
        *outcome = CreateOutcome::NoMatch;
        return ZR_E_NO_DEVICE;
    }
    const std::size_t p = std::size_t(found);
    // Sets leave the table here and are destroyed after its lock is released.
    std::shared_ptr<ZR_CC_CameraSet> replaced;
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Entry &entry = t.entries[p];
    // Asking again for the same device skips this block and gives back the same handle.
    if (!entry.set || !sameDevice(entry.set->deviceInfo, record)) {
        if (entry.set && entry.set->IsOpened())
            return ZR_E_DEVICE_IN_USE;
        // Made before the old set goes, so its address (the handle) is new.
        std::shared_ptr<ZR_CC_CameraSet> set = makeSet(record);
        replaced = std::move(entry.set);
        entry.set = std::move(set);
    }
    entry.set->tableIndex = std::uint32_t(p);
    entry.set->kind = record.transport;
    entry.kind = record.transport;
    entry.handle = entry.set.get();
    *handle = entry.handle;
    *outcome = CreateOutcome::Made;
    return ZR_OK;
}

std::uint32_t destroyHandle(ZrHandle handle)
{
    // Declared outside the block so that, if this is the last reference, the set is destroyed
    // after the lock is released.
    std::shared_ptr<ZR_CC_CameraSet> set;
    {
        Table &t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        Entry *e = entryOf(t, handle);
        if (!e)
            return ZR_E_NULL_HANDLE;
        // The entry is left in the table in this case.
        if (e->set->kind != ZR_TRANSPORT_USB && e->set->kind != ZR_TRANSPORT_GIGE)
            return ZR_E_BAD_KIND;
        set = std::move(e->set);
        *e = Entry{};
    }
    return ZR_OK;
}

std::shared_ptr<ZR_CC_CameraSet> findHandle(ZrHandle handle)
{
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const Entry *e = entryOf(t, handle);
    return e ? e->set : nullptr;
}

void destroyAllHandles()
{
    std::vector<std::shared_ptr<ZR_CC_CameraSet>> sets;
    {
        Table &t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        for (Entry &e : t.entries) {
            if (e.set)
                sets.push_back(std::move(e.set));
            e = Entry{};
        }
    }
    // StopGrab runs without the table's lock. A second call finds an empty table and does nothing,
    // so more than one unload hook may call this.
    for (auto &set : sets)
        if (set)
            set->StopGrab();
}

ZrHandle installHandleForTest(std::size_t position, std::shared_ptr<ZR_CC_CameraSet> set)
{
    std::shared_ptr<ZR_CC_CameraSet> replaced;
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // at() throws std::out_of_range for a position beyond the table; set itself must not be null.
    Entry &entry = t.entries.at(position);
    replaced = std::move(entry.set);
    set->tableIndex = std::uint32_t(position);
    entry.kind = set->kind;
    entry.handle = set.get();
    entry.set = std::move(set);
    return entry.handle;
}

} // namespace Zr
