#pragma once

// q_link media record: a received media frame as it crosses the SDK and its
// callers, 72 bytes packed on 4-byte boundaries. Shared by pointer; every
// holder owns one reference, and the last release frees the record and its
// buffer.

#include <atomic>
#include <cstdint>

namespace qlink {

constexpr int kMediaHeaderBytes = 32;
// Zeroed bytes kept past a media body, so a decoder may read the record in place.
constexpr int kMediaPadding = 64;

#pragma pack(push, 4)
struct MediaRecord {
    std::uint32_t source0;      // 0 for media received over TCP
    std::uint32_t source1;      // k4 of listeners; 0 over TCP
    std::uint8_t flag;          // 1 for a WLPP media frame
    std::uint8_t unused[3];
    std::uint8_t mediaHeader[kMediaHeaderBytes];
    std::uint8_t *buffer;       // owned; capacity + kMediaPadding bytes allocated
    std::int32_t capacity;
    std::int32_t bodyStart;     // offset of the data: media header offset + 32
    std::int32_t end;           // bytes in the buffer
    std::atomic<std::int32_t> *references; // allocated on its own, 8-byte aligned
};
#pragma pack(pop)
static_assert(sizeof(MediaRecord) == 72, "media record is 72 bytes");

// A record taking over buffer (malloc'ed), reference count 1; null (buffer
// freed) when out of memory.
MediaRecord *createMediaRecord(std::uint8_t *buffer, std::int32_t capacity, std::int32_t end);
void retainMediaRecord(MediaRecord *record);
// Drops one reference and gives the count left; the last frees record,
// buffer and count (0 for null).
std::int32_t releaseMediaRecord(MediaRecord *record);
// The data bytes a reader may use: min(data length of the header, end - start).
std::int32_t mediaDataLength(const MediaRecord *record);

// Sets the base library's media-object release to releaseMediaRecord.
void installMediaRecordRelease();

} // namespace qlink
