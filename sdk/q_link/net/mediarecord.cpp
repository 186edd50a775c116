/*
 * Creates, shares and frees media records through a reference count that lives in its own
 * allocation. Creation takes over the buffer even when it fails, so a caller must not free it
 * afterwards, and copies the leading bytes into the record, where the length is later read.
 */
#include "mediarecord.h"

#include "hostobject.h"

#include <cstdlib>
#include <new>

namespace qlink {

MediaRecord *createMediaRecord(std::uint8_t *buffer, std::int32_t capacity, std::int32_t end)
{
    auto *record = new (std::nothrow) MediaRecord{};
    auto *references = new (std::nothrow) std::atomic<std::int32_t>(1);
    if (!record || !references) {
        delete record;
        delete references;
        std::free(buffer);
        return nullptr;
    }
    record->flag = 1;
    record->buffer = buffer;
    record->capacity = capacity;
    record->bodyStart = kMediaHeaderBytes;
    record->end = end;
    record->references = references;
    // A buffer shorter than the header leaves the remaining header bytes at zero, as the record
    // was value-initialised.
    for (int i = 0; i < kMediaHeaderBytes && i < end; ++i)
        record->mediaHeader[i] = buffer[i];
    return record;
}

void retainMediaRecord(MediaRecord *record)
{
    if (record)
        record->references->fetch_add(1, std::memory_order_relaxed);
}

std::int32_t releaseMediaRecord(MediaRecord *record)
{
    if (!record)
        return 0;
    // The acquire-release order makes other holders' writes visible to the thread that frees the
    // buffer.
    const std::int32_t left = record->references->fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left != 0)
        return left;
    std::free(record->buffer);
    delete record->references;
    delete record;
    return 0;
}

std::int32_t mediaDataLength(const MediaRecord *record)
{
    if (!record || record->end <= record->bodyStart)
        return 0;
    // Little-endian: bytes 16, 2, 0, 0 claim 528. With bodyStart 32 and end 232 only 200 are
    // present, so 200 is returned.
    const std::uint32_t claimed = std::uint32_t(record->mediaHeader[4]) | std::uint32_t(record->mediaHeader[5]) << 8
                                  | std::uint32_t(record->mediaHeader[6]) << 16
                                  | std::uint32_t(record->mediaHeader[7]) << 24;
    const std::uint32_t available = std::uint32_t(record->end - record->bodyStart);
    return std::int32_t(claimed < available ? claimed : available);
}

void installMediaRecordRelease()
{
    setMediaRecordRelease([](void *record) { releaseMediaRecord(static_cast<MediaRecord *>(record)); });
}

} // namespace qlink
