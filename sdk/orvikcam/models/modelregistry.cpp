/*
 * Holds the table of camera models and answers lookups by slot, product id or record pointer.
 * While the library loads, the registrar at the end turns each row into a completed record and
 * puts it into the first free slot; later additions go through AppendModelRecord. Both paths write
 * under one mutex and store the name last, because a non-null name is what tells lock-free readers
 * that the rest of the slot is ready. Creating a camera goes from the record to its slot, then to
 * the slot's factory.
 */
#include "modelregistry.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

namespace orvikcam {

namespace {

// Static storage starts zeroed, so every name is null and every slot free before the registrar
// runs.
ModelSlot g_slots[kModelSlotCount];
// Written only by registerRow, so appended records never show up here.
const ModelRecord *g_list[kModelSlotCount];
int g_registered = 0;
std::mutex g_appendMutex;

// The release store pairs with the acquire load in displayNameOf: a reader that sees the name also
// sees the bytes written before it.
void publishName(ModelRecord &record, const char16_t *name)
{
    __atomic_store_n(&record.displayName, name, __ATOMIC_RELEASE);
}

// Under g_appendMutex.
int firstFreeSlot()
{
    // A relaxed load is enough, since names are stored only under the mutex the caller already
    // holds.
    for (int i = 0; i < kModelSlotCount; ++i)
        if (!__atomic_load_n(&g_slots[i].record.displayName, __ATOMIC_RELAXED))
            return i;
    return -1;
}

// Writes a completed record into a free slot, the name last.
void fillSlot(ModelSlot &slot, const ModelRecord &completed, ModelFactory factory)
{
    // Skips the name at offset 0, so that the copy can't make the slot look filled before its
    // other fields are there.
    constexpr std::size_t nameBytes = sizeof(completed.displayName);
    std::memcpy(reinterpret_cast<char *>(&slot.record) + nameBytes,
                reinterpret_cast<const char *>(&completed) + nameBytes, sizeof(ModelRecord) - nameBytes);
    slot.factory = factory;
    publishName(slot.record, completed.displayName);
}

} // namespace

void FinishModelRecord(ModelRecord &record, const ResolutionEntry *table)
{
    std::uint64_t flags = record.flags;
    // The first match wins, so a record with several of these bits gets the smallest depth. Flags
    // 0x1081042449 contain 0x2000 and give 12; 0x81000061 contains none of them and gives 8.
    if (flags & MF_RAW10)
        record.bitDepth = 10;
    else if (flags & (MF_RAW12 | MF_COMPLEMENTARY12))
        record.bitDepth = 12;
    else if (flags & MF_RAW14)
        record.bitDepth = 14;
    else if (flags & MF_RAW16)
        record.bitDepth = 16;
    else
        record.bitDepth = 8;

    if (flags & MF_DDR)
        flags |= MF_BUFFER;
    if (flags & MF_CG_HDR)
        flags |= MF_CG;
    // Flags 0x80000002 become 0x1080000002.
    if (flags & (MF_CCD1 | MF_CCD2))
        flags |= MF_BIT36;
    record.flags = flags;

    if (table) {
        // Only the pointer is kept, so the table must live as long as the record does. It also
        // needs at least min(videoResCount, 16) entries for the loop below.
        record.resTable = table;
        const std::uint32_t count = std::min<std::uint32_t>(record.videoResCount, kMaxResolutions);
        for (std::uint32_t i = 0; i < count; ++i)
            record.sizes[i] = {table[i].width, table[i].height};
    }

    // Comes last because it copies the derived flags and the sizes just filled in.
    record.compact.displayName = record.displayName;
    // The cut drops everything above bit 31: 0x1081042449 is stored as 0x81042449.
    record.compact.flags = static_cast<std::uint32_t>(record.flags);
    record.compact.speedMax = record.speedMax;
    record.compact.videoResCount = record.videoResCount;
    record.compact.stillResCount = record.stillResCount;
    std::memcpy(record.compact.sizes, record.sizes, sizeof(record.sizes));
}

const ModelSlot *ModelRegistry()
{
    return g_slots;
}

const ModelRecord *const *ModelList()
{
    return g_list;
}

int RegisteredModelCount()
{
    return g_registered;
}

const char16_t *displayNameOf(const ModelRecord &record)
{
    return __atomic_load_n(&record.displayName, __ATOMIC_ACQUIRE);
}

int AppendModelRecord(const ModelRecord &record, const ResolutionEntry *table, ModelFactory factory)
{
    if (!record.displayName)
        return -1;
    // Completion works on a local copy, which leaves the caller's record untouched and keeps the
    // lock short.
    ModelRecord completed = record;
    FinishModelRecord(completed, table);
    std::lock_guard<std::mutex> lock(g_appendMutex);
    // Search and fill share one lock; otherwise two appends could pick the same slot.
    const int slot = firstFreeSlot();
    if (slot < 0)
        return -1;
    fillSlot(g_slots[slot], completed, factory);
    return slot;
}

const ModelRecord *ModelAt(int slot)
{
    if (slot < 0 || slot >= kModelSlotCount || !displayNameOf(g_slots[slot].record))
        return nullptr;
    return &g_slots[slot].record;
}

const ModelRecord *FindModelByProductId(std::uint16_t productId)
{
    // Zero marks the unused entries of productIds, so searching for it would match the first model
    // with fewer than three ids.
    if (productId == 0)
        return nullptr;
    for (const ModelSlot &slot : g_slots) {
        if (!displayNameOf(slot.record))
            continue;
        for (std::uint16_t id : slot.record.productIds)
            if (id == productId)
                return &slot.record;
    }
    return nullptr;
}

int SlotOf(const ModelRecord *record)
{
    // Comparing addresses works for any pointer, including null, whereas pointer subtraction is
    // defined only inside the array. A free slot's address is found too, which is why FactoryOf
    // checks the name as well.
    for (int i = 0; i < kModelSlotCount; ++i)
        if (&g_slots[i].record == record)
            return i;
    return -1;
}

ModelFactory FactoryOf(const ModelRecord *record)
{
    const int slot = SlotOf(record);
    return slot < 0 || !displayNameOf(g_slots[slot].record) ? nullptr : g_slots[slot].factory;
}

BaseImpl *CreateModelObject(const ModelRecord *record, const char16_t *id, Implcfg *settings)
{
    const ModelFactory factory = FactoryOf(record);
    return factory ? factory(id, settings, record) : nullptr;
}

int SetModelFactory(std::uint16_t productId, ModelFactory factory)
{
    if (!productId || !factory)
        return 0;
    std::lock_guard<std::mutex> lock(g_appendMutex);
    int n = 0;
    // Registered rows fill the slots from 0 without gaps, so this range leaves appended records
    // alone.
    for (int i = 0; i < g_registered && i < kModelSlotCount; ++i) {
        ModelSlot &slot = g_slots[i];
        // The first factory set stays; a second call for the same id skips the row and doesn't
        // count it.
        if (slot.factory)
            continue;
        for (std::uint16_t id : slot.record.productIds)
            if (id == productId) {
                slot.factory = factory;
                ++n;
                break;
            }
    }
    return n;
}

void FillDeviceEntry(DeviceEntry &entry, const char16_t *displayName, const char16_t *id,
                     const ModelRecord *record)
{
    const auto copyText = [](char16_t (&to)[64], const char16_t *from) {
        std::size_t n = 0;
        // Stops at 63 characters at the latest, and the fill then clears the whole remainder, so
        // nothing from an earlier use of the entry is left behind.
        for (; from && n + 1 < std::size(to) && from[n]; ++n)
            to[n] = from[n];
        std::fill(to + n, std::end(to), u'\0');
    };
    copyText(entry.displayName, displayName);
    copyText(entry.id, id);
    entry.model = record;
}

// Registration of the rows (modelrows_p.h): one ordered table, run once by the
// initialiser below before anything else of the library can reach the
// registry; slot order is row order.
namespace {

#include "modelrows_p.h"

// Runs with g_appendMutex held by the registrar, as firstFreeSlot requires.
void registerRow(const ModelRow &row)
{
    const ModelClass &c = *row.model;
    const int slot = firstFreeSlot();
    if (slot < 0)
        return;
    g_list[slot] = &g_slots[slot].record;

    // Zeroing first matters: fields not set below, and the matrix of a monochrome class, stay 0.
    ModelRecord r {};
    r.displayName = row.displayName;
    r.flags = row.flags;
    r.speedMax = c.speedMax;
    r.videoResCount = c.resCount;
    r.stillResCount = c.stillResCount;
    r.fanSpeedMax = c.extras.fanSpeedMax;
    r.ioLineCount = c.extras.ioLineCount;
    r.pixelWidthUm = c.pixelUm;
    r.pixelHeightUm = c.pixelUm;
    std::copy(std::begin(row.productIds), std::end(row.productIds), r.productIds);
    r.classCode = c.classCode;
    r.sensorWidth = c.resolutions[0].width;
    r.sensorHeight = c.resolutions[0].height;
    r.defaultResolution = c.extras.defaultResolution;
    r.aePeriod = 3;
    r.hasCurve = c.colorMatrix ? 1 : 0; // colour models
    r.preferHighDepth = c.extras.preferHighDepth;
    r.defaultTec = c.extras.defaultTec;
    r.defaultSkip = c.extras.defaultSkip;
    r.defaultSpeed = c.defaultSpeed;
    r.defaultFanSpeed = c.extras.defaultFanSpeed;
    r.defaultHdrK = 1;
    r.defaultTecTarget = c.extras.defaultTecTarget;
    if (c.colorMatrix)
        std::copy(c.colorMatrix, c.colorMatrix + 9, r.colorMatrix);
    std::copy(std::begin(c.wbGain), std::end(c.wbGain), r.wbGain);
    r.gainMin = c.gainMin;
    r.gainMax = c.gainMax;
    r.gainDefault = c.gainDefault;
    // Must follow the assignments, since it reads the flags, videoResCount and displayName.
    FinishModelRecord(r, c.resolutions);
    fillSlot(g_slots[slot], r, row.factory);
    ++g_registered;
}

// Does its work in the constructor, so defining the one object below is what fills the registry.
struct Registrar {
    Registrar()
    {
        std::lock_guard<std::mutex> lock(g_appendMutex);
        for (const ModelRow &row : kModelRows)
            registerRow(row);
    }
};

// Before the library's other initialisers (the process start among them).
Registrar g_registrar __attribute__((init_priority(200)));

} // namespace

} // namespace orvikcam
