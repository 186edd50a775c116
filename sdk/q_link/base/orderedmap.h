#pragma once

// Ordered map keyed by byte strings: entries keep insertion order and are
// found through a hash index (bucket = 2 * dx(key) mod bucket count, chains
// sorted by the unsigned js fingerprint). Two keys are the same key only when
// their bytes are equal; equal fingerprints of other keys share a chain. The
// map owns entries and key copies, never the values. No locking: owners lock.

#include <cstddef>
#include <cstdint>

namespace qlink {

struct MapEntry {
    void *value;
    MapEntry *previous;
    MapEntry *next;
    std::int32_t keyLength;
    char *key; // keyLength + 1 bytes, NUL-terminated, allocated with the entry
};

struct OrderedMap;

struct IndexNode {
    std::uint32_t fingerprint;
    std::uint32_t reserved;
    MapEntry *entry;
    IndexNode *next;
};

using BucketFunction = std::uint32_t (*)(const void *key, std::size_t length, std::int32_t bucketCount);
using FingerprintFunction = std::uint32_t (*)(const void *key, std::size_t length);

struct HashIndex {
    IndexNode **buckets;
    OrderedMap *map;
    std::int32_t bucketCount;
    std::uint32_t entryCount;
    BucketFunction bucket;
    FingerprintFunction fingerprint;
};

struct OrderedMap {
    std::int32_t count;
    MapEntry *last;
    MapEntry *first;
    std::int32_t bucketCount;
    HashIndex *index;
};

constexpr int kIndexFull = 22;
constexpr int kIndexDuplicate = 17;

// Empty map with bucketCount buckets (at least 1); null when out of memory.
OrderedMap *mapCreate(std::int32_t bucketCount);
// Frees chains, buckets, entries and key copies; values stay with the caller.
void mapDestroy(OrderedMap *map);
// 1 when map or value is null (or out of memory), -1 when the key is present,
// else 0 with a new entry at the end.
int mapInsert(OrderedMap *map, const void *key, std::int32_t length, void *value);
MapEntry *mapFind(const OrderedMap *map, const void *key, std::int32_t length);
// Removes the first entry from order and index; its value, null when empty.
void *mapTakeFirst(OrderedMap *map);
// Removes an entry that find or a walk gave; 1 when the map is then empty.
int mapRemove(OrderedMap *map, MapEntry *entry);
inline MapEntry *mapFirst(const OrderedMap *map) { return map ? map->first : nullptr; }

std::uint32_t mapBucket(const void *key, std::size_t length, std::int32_t bucketCount);

// The index alone: 22 when it holds 0xFFFFFFFF entries, 17 when the key is
// in its bucket, else 0.
int indexInsert(HashIndex *index, MapEntry *entry);
// The removed node's entry, null when absent.
MapEntry *indexRemove(HashIndex *index, const void *key, std::int32_t length);
MapEntry *indexFind(const HashIndex *index, const void *key, std::int32_t length);

} // namespace qlink
