/*
 * Wraps buffers and media records in tagged handle objects and keeps the address of each
 * registered one in a locked set, so that a pointer can be checked before it is read. Adopting a
 * buffer registers its handle; releasing a handle removes it from the set and then frees the
 * payload according to its kind.
 */
#include "hostobject.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

namespace qlink {

namespace {

struct LiveSet {
    std::mutex lock;
    std::unordered_set<const void *> objects;
};

LiveSet &liveSet()
{
    static LiveSet *set = new LiveSet; // lives to the process's end, past static destructors
    return *set;
}

// While this is null, releasing a media object leaves its payload alone.
std::atomic<MediaRecordRelease> g_mediaRelease{nullptr};

} // namespace

void registerObject(HostObject *object)
{
    if (!object)
        return;
    LiveSet &set = liveSet();
    std::lock_guard<std::mutex> guard(set.lock);
    set.objects.insert(object);
}

bool unregisterObject(HostObject *object)
{
    LiveSet &set = liveSet();
    std::lock_guard<std::mutex> guard(set.lock);
    return set.objects.erase(object) > 0;
}

// Compares addresses only and never reads through the pointer, so a stale one may be passed.
bool isLiveObject(const void *pointer)
{
    if (!pointer)
        return false;
    LiveSet &set = liveSet();
    std::lock_guard<std::mutex> guard(set.lock);
    return set.objects.count(pointer) > 0;
}

std::vector<HostObject *> liveObjects()
{
    LiveSet &set = liveSet();
    std::lock_guard<std::mutex> guard(set.lock);
    // A snapshot: once the lock is dropped, other threads may release objects in it.
    std::vector<HostObject *> objects;
    objects.reserve(set.objects.size());
    for (const void *object : set.objects)
        objects.push_back(static_cast<HostObject *>(const_cast<void *>(object)));
    return objects;
}

HostObject *checkedObject(const void *pointer, std::uint32_t tag1, std::uint32_t tag2)
{
    // Must come first, since reading magic from freed memory would be invalid. The lock is gone by
    // the time the fields are read, so the caller must keep the object from being released
    // meanwhile.
    if (!isLiveObject(pointer))
        return nullptr;
    auto *object = static_cast<HostObject *>(const_cast<void *>(pointer));
    if (object->magic != kObjectMagic || object->tag1 != tag1 || object->tag2 != tag2)
        return nullptr;
    return object;
}

void setMediaRecordRelease(MediaRecordRelease release)
{
    g_mediaRelease.store(release);
}

void releaseObject(HostObject *object)
{
    if (!object)
        return;
    // Done before the delete, so a freed address is never listed as live.
    unregisterObject(object);
    if (object->magic == kObjectMagic && object->tag2 == kBufferTag) {
        if (object->kind == kBufferTag) {
            auto *buffer = static_cast<BufferRecord *>(object->payload);
            if (buffer) {
                bufferRelease(buffer);
                delete buffer;
            }
        } else if (object->kind == kMediaKind && object->payload) {
            if (MediaRecordRelease release = g_mediaRelease.load())
                release(object->payload);
        }
    }
    delete object;
}

HostObject *adoptBufferObject(BufferRecord *buffer)
{
    auto *object = new (std::nothrow) HostObject{kObjectMagic, kBufferTag, kBufferTag, kBufferTag,
                                                 &releaseObject, buffer};
    // Ownership passes in on failure too: the buffer is freed here and the caller must not touch
    // it again.
    if (!object) {
        bufferRelease(buffer);
        delete buffer;
        return nullptr;
    }
    registerObject(object);
    return object;
}

HostObject *createBufferObject(const void *bytes, std::int32_t n, std::int32_t capacity)
{
    auto *buffer = new (std::nothrow) BufferRecord;
    if (!buffer)
        return nullptr;
    // Capacity is raised to n if smaller, so 10 bytes with capacity 4 get 10. A failed init holds
    // no data, which leaves only the record to delete.
    if (!bufferInit(buffer, capacity < n ? n : capacity, bytes, n)) {
        delete buffer;
        return nullptr;
    }
    return adoptBufferObject(buffer);
}

BufferRecord *bufferOf(HostObject *object)
{
    // Checks no tags, so the caller must know that the payload is a buffer.
    return object ? static_cast<BufferRecord *>(object->payload) : nullptr;
}

void pointerText(const void *pointer, char out[17])
{
    // Sixteen digits plus the NUL fill out exactly: 0x1A2B becomes 0000000000001A2B.
    std::snprintf(out, 17, "%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(pointer));
}

} // namespace qlink
