/*
 * Stores each entry in two structures at once: a linked list that holds insertion order and a
 * bucketed index that finds it by key. mapInsert fills the index first and links the entry only
 * when the index accepts it; mapRemove takes it out of both before freeing it. Index nodes are
 * separate allocations that point at entries, so the index functions never free an entry. Values
 * are opaque pointers that are handed back and never released here.
 */
#include "orderedmap.h"

#include "hashes.h"
#include "links.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qlink {

namespace {

bool sameKey(const MapEntry *entry, const void *key, std::int32_t length)
{
    return entry->keyLength == length && (length == 0 || std::memcmp(entry->key, key, std::size_t(length)) == 0);
}

std::uint32_t fingerprintOf(const void *key, std::size_t length)
{
    return jsHash(key, length);
}

} // namespace

// The doubled hash is reduced to a slot number: a hash of 7 with 5 buckets gives 14 % 5 = 4. A
// bucket count of zero or less counts as 1, which avoids a division by zero.
std::uint32_t mapBucket(const void *key, std::size_t length, std::int32_t bucketCount)
{
    const std::uint32_t count = bucketCount > 0 ? std::uint32_t(bucketCount) : 1u;
    return (2u * dxHash(key, length)) % count;
}

int indexInsert(HashIndex *index, MapEntry *entry)
{
    if (index->entryCount == 0xFFFFFFFFu)
        return kIndexFull;
    const std::uint32_t fingerprint = index->fingerprint(entry->key, std::size_t(entry->keyLength));
    IndexNode **link = &index->buckets[index->bucket(entry->key, std::size_t(entry->keyLength), index->bucketCount)];
    // Chains ascend by fingerprint, so the walk can stop at the first larger one. It passes equal
    // fingerprints too, because each of them may hold the same key. Inserting 7 into 3, 7, 9
    // compares keys at the 7 and, if they differ, links the new node before the 9.
    while (*link && (*link)->fingerprint <= fingerprint) {
        if ((*link)->fingerprint == fingerprint && sameKey((*link)->entry, entry->key, entry->keyLength))
            return kIndexDuplicate;
        link = &(*link)->next;
    }
    auto *node = new (std::nothrow) IndexNode{fingerprint, 0, entry, *link};
    if (!node)
        return kIndexFull;
    *link = node;
    ++index->entryCount;
    return 0;
}

// Walks with a pointer to the link rather than to the node, so removing the head of a bucket needs
// no special case. The entry stays allocated and is returned to the caller.
MapEntry *indexRemove(HashIndex *index, const void *key, std::int32_t length)
{
    const std::uint32_t fingerprint = index->fingerprint(key, std::size_t(length));
    IndexNode **link = &index->buckets[index->bucket(key, std::size_t(length), index->bucketCount)];
    for (; *link && (*link)->fingerprint <= fingerprint; link = &(*link)->next) {
        IndexNode *node = *link;
        if (node->fingerprint == fingerprint && sameKey(node->entry, key, length)) {
            *link = node->next;
            MapEntry *entry = node->entry;
            delete node;
            --index->entryCount;
            return entry;
        }
    }
    return nullptr;
}

MapEntry *indexFind(const HashIndex *index, const void *key, std::int32_t length)
{
    const std::uint32_t fingerprint = index->fingerprint(key, std::size_t(length));
    const IndexNode *node = index->buckets[index->bucket(key, std::size_t(length), index->bucketCount)];
    for (; node && node->fingerprint <= fingerprint; node = node->next) {
        if (node->fingerprint == fingerprint && sameKey(node->entry, key, length))
            return node->entry;
    }
    return nullptr;
}

OrderedMap *mapCreate(std::int32_t bucketCount)
{
    if (bucketCount < 1)
        bucketCount = 1;
    auto *map = new (std::nothrow) OrderedMap{0, nullptr, nullptr, bucketCount, nullptr};
    auto *index = new (std::nothrow) HashIndex{nullptr, map, bucketCount, 0, &mapBucket, &fingerprintOf};
    auto **buckets = static_cast<IndexNode **>(std::calloc(std::size_t(bucketCount), sizeof(IndexNode *)));
    // Any of the three allocations may have failed; freeing or deleting a null pointer does
    // nothing, so one path covers every combination.
    if (!map || !index || !buckets) {
        std::free(buckets);
        delete index;
        delete map;
        return nullptr;
    }
    index->buckets = buckets;
    map->index = index;
    return map;
}

void mapDestroy(OrderedMap *map)
{
    if (!map)
        return;
    HashIndex *index = map->index;
    for (std::int32_t b = 0; b < index->bucketCount; ++b) {
        for (IndexNode *node = index->buckets[b]; node;) {
            IndexNode *next = node->next;
            delete node;
            node = next;
        }
    }
    std::free(index->buckets);
    delete index;
    // Entries are reached through the order list, since the index nodes that pointed at them are
    // gone by now. Freeing the entry also frees its key.
    for (MapEntry *entry = map->first; entry;) {
        MapEntry *next = entry->next;
        std::free(entry);
        entry = next;
    }
    delete map;
}

int mapInsert(OrderedMap *map, const void *key, std::int32_t length, void *value)
{
    // A null value is refused, so a null from mapTakeFirst can only mean that there was nothing to
    // take. An empty key is valid, even with a null pointer.
    if (!map || !value || length < 0 || (length > 0 && !key))
        return 1;
    // The entry and its key copy share one allocation; the index finds a
    // key already present while inserting.
    void *block = std::malloc(sizeof(MapEntry) + std::size_t(length) + 1);
    if (!block)
        return 1;
    // The key starts right behind the header: a 3-byte key takes sizeof(MapEntry) + 4 bytes, with
    // the terminator at key[3].
    auto *entry = new (block) MapEntry{value, map->last, nullptr, length, static_cast<char *>(block) + sizeof(MapEntry)};
    if (length > 0)
        std::memcpy(entry->key, key, std::size_t(length));
    entry->key[length] = 0;
    const int indexed = indexInsert(map->index, entry);
    // The entry is not in the order list yet, so a refusal only has to free the block; order and
    // count are unchanged.
    if (indexed != 0) {
        std::free(block);
        return indexed == kIndexDuplicate ? -1 : 1;
    }
    linkAtEnd(map, entry);
    return 0;
}

MapEntry *mapFind(const OrderedMap *map, const void *key, std::int32_t length)
{
    if (!map || length < 0 || (length > 0 && !key))
        return nullptr;
    return indexFind(map->index, key, length);
}

int mapRemove(OrderedMap *map, MapEntry *entry)
{
    if (!map || !entry || map->count == 0)
        return 1;
    // Must come before the free, because the lookup reads the key bytes stored inside the entry.
    indexRemove(map->index, entry->key, entry->keyLength);
    unlink(map, entry);
    std::free(entry);
    return map->count == 0 ? 1 : 0;
}

void *mapTakeFirst(OrderedMap *map)
{
    if (!map || !map->first)
        return nullptr;
    void *value = map->first->value;
    mapRemove(map, map->first);
    return value;
}

} // namespace qlink
