#pragma once

// The static model registry: 1024 slots of (factory, ModelRecord), filled in
// row order by one initialiser while the library loads, and the list of the
// registered records. A slot is free while its displayName is null. Records
// appended at run time (GigE cameras) take the next free slots, keep a null
// factory and are not listed. A filled slot is never written again, so a
// record pointer stays valid and unchanged while the library is loaded.
//
// Threads: readers take no lock. A slot's displayName is stored last with
// release; readers load it with acquire (displayNameOf) and read nothing else
// of a slot whose name is still null.

#include "modelrecord.h"

#include <cstdint>

class Implcfg;

namespace orvikcam {

class BaseImpl;

// Builds the camera object of one model: (device id, settings store, the
// model's record) -> new object; an exception from its construction
// propagates after the allocation is freed.
using ModelFactory = BaseImpl *(*)(const char16_t *id, Implcfg *settings, const ModelRecord *record);

struct ModelSlot {
    ModelFactory factory;
    ModelRecord record;
};
static_assert(sizeof(ModelSlot) == 512);
static_assert(offsetof(ModelSlot, record) == 8);

constexpr int kModelSlotCount = 1024;

// The registry's slots (read-only view).
const ModelSlot *ModelRegistry();

// The registered records in slot order followed by nulls (kModelSlotCount
// entries).
const ModelRecord *const *ModelList();

// Number of rows registered at load.
int RegisteredModelCount();

// Copies record into the first free slot, completes it with table
// (FinishModelRecord), sets the factory (null for GigE cameras; test models
// give one, so that open finds them) and publishes the name last.
// Answers the slot, or -1 when the registry is full or the record has no
// displayName. Safe against concurrent appends and readers.
int AppendModelRecord(const ModelRecord &record, const ResolutionEntry *table, ModelFactory factory = nullptr);

// The record of a filled slot, null for a free slot or an index outside.
const ModelRecord *ModelAt(int slot);

// The first filled slot, in slot order, whose productIds hold productId;
// null for 0 or an unknown id.
const ModelRecord *FindModelByProductId(std::uint16_t productId);

// The slot of a record of the registry, -1 for any other pointer.
int SlotOf(const ModelRecord *record);

// The record's factory; null for appended records and models not built yet.
ModelFactory FactoryOf(const ModelRecord *record);

// Sets factory on every registered row whose productIds hold productId and
// whose factory is still null; answers how many rows it set. The layers
// above the registry call it at load, before any camera is opened.
int SetModelFactory(std::uint16_t productId, ModelFactory factory);

// Creates the camera object through the record's factory; null (nothing
// called) when the record has none.
BaseImpl *CreateModelObject(const ModelRecord *record, const char16_t *id, Implcfg *settings);

// Fills one enumeration entry: name and id cut to 63 characters and
// terminated (null texts give empty ones), then the record.
void FillDeviceEntry(DeviceEntry &entry, const char16_t *displayName, const char16_t *id,
                     const ModelRecord *record);

// displayName loaded with acquire.
const char16_t *displayNameOf(const ModelRecord &record);

} // namespace orvikcam
