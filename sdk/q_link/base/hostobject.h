#pragma once

// The header of every native object a script holds as a light userdata
// (l_obj), its kind tags, and the process-wide set of live objects through
// which every check of a script's pointer goes first: a null, released or
// foreign pointer is never read.

#include "bufferrecord.h"

#include <cstdint>
#include <vector>

namespace qlink {

constexpr std::uint32_t kObjectMagic = 0xB84D1A16u;
constexpr std::uint32_t kBufferTag = 0x1CABF694u;    // l_buf: tag 1, tag 2 and kind
constexpr std::uint32_t kMediaKind = 0x14DB5C38u;    // l_buf holding a media record
constexpr std::uint32_t kFileTag1 = 0xC7D68646u;     // l_file
constexpr std::uint32_t kFileTag2 = 0xA857E4C4u;

struct HostObject;
using ObjectRelease = void (*)(HostObject *object);

struct HostObject {
    std::uint32_t magic;
    std::uint32_t tag1;
    std::uint32_t tag2;
    std::uint32_t kind;
    ObjectRelease release;
    void *payload;
};

// Enters an object into the live set (any thread).
void registerObject(HostObject *object);
// Removes it; false when it was not live.
bool unregisterObject(HostObject *object);
bool isLiveObject(const void *pointer);
// Every live object, in no order (for hosts and tests that account for them).
std::vector<HostObject *> liveObjects();
// The live object when pointer is one with the magic and these tags, else null.
HostObject *checkedObject(const void *pointer, std::uint32_t tag1, std::uint32_t tag2);

// The release of the buffer kinds (and of any other header): a buffer object
// frees its record and data; a media object drops one reference of its media
// record through the release hook when its payload is set; every object
// leaves the live set and is freed.
void releaseObject(HostObject *object);

// Drops one reference of a media record; supplied by the media layer.
using MediaRecordRelease = void (*)(void *record);
void setMediaRecordRelease(MediaRecordRelease release);

// A live buffer object (l_buf) owning a copy of n bytes, capacity at least n;
// null when it cannot be allocated.
HostObject *createBufferObject(const void *bytes, std::int32_t n, std::int32_t capacity);
// A live buffer object taking over an initialised record (freed on failure).
HostObject *adoptBufferObject(BufferRecord *buffer);
BufferRecord *bufferOf(HostObject *object);

// A pointer as Windows' "%p" writes it: 16 upper-case hex digits.
void pointerText(const void *pointer, char out[17]);

} // namespace qlink
