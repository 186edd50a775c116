/*
 * Runs the stream thread, which takes media events from the session net, passes each record to the
 * listeners and keeps the newest still per key in the store. Only that thread touches the listener
 * list: other threads queue a request and poll until it has been served between two events.
 * Records are reference counted, so the store, a caller of get and the event each hold their own
 * share. The thread has to be stopped before the net and the store are freed, because its loop
 * uses both.
 */
#include "mediadispatcher.h"

#include "hashes.h"
#include "hostobject.h"
#include "mediarecord.h"
#include "netinstance.h"
#include "orderedmap.h"

#include "winapi.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace qlink {

namespace {

constexpr std::int32_t kStoreBuckets = 4000;
constexpr int kStillFirst = 65;
constexpr int kStillLast = 94;

int storeKey(char (&key)[64], int id, int k2, int k3, int k4)
{
    // Four ints of up to 11 characters, three separators and the NUL need 48 bytes at most. The
    // separators keep 1, 12 and 11, 2 apart.
    return std::snprintf(key, sizeof key, "%d_%d_%d_%d", id, k2, k3, k4);
}

int streamKey(const MediaRecord *record, int offset)
{
    // Low byte first: the bytes 0x34 0x12 give 0x1234, or 4660.
    return int(record->mediaHeader[offset]) | int(record->mediaHeader[offset + 1]) << 8;
}

} // namespace

bool isStillSubCode(int subCode)
{
    // Both ends belong to the range: 65 and 94 are stills, 64 and 95 are not.
    return subCode >= kStillFirst && subCode <= kStillLast;
}

struct MediaStore::Entry {
    std::int32_t id, k2, k3, k4;
    // The entry holds one reference, given back when the record is replaced or the entry goes.
    MediaRecord *record;
};

MediaStore::MediaStore() : m_map(mapCreate(kStoreBuckets)) {}

MediaStore::~MediaStore()
{
    if (!m_map)
        return;
    while (auto *entry = static_cast<Entry *>(mapTakeFirst(m_map))) {
        releaseMediaRecord(entry->record);
        delete entry;
    }
    mapDestroy(m_map);
}

void MediaStore::store(int id, int k2, int k3, int k4, MediaRecord *record)
{
    char key[64];
    const int length = storeKey(key, id, k2, k3, k4);
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_map)
        return;
    if (MapEntry *found = mapFind(m_map, key, length)) {
        auto *entry = static_cast<Entry *>(found->value);
        // Retained before the old one is released: if the same record is stored again, the other
        // order could free it in between.
        retainMediaRecord(record);
        MediaRecord *old = entry->record;
        entry->record = record;
        releaseMediaRecord(old);
        return;
    }
    auto *entry = new (std::nothrow) Entry{id, k2, k3, k4, record};
    if (!entry)
        return;
    retainMediaRecord(record);
    // The map takes over the entry only on 0; otherwise the reference and the entry are undone and
    // the still is simply not kept.
    if (mapInsert(m_map, key, length, entry) != 0) {
        releaseMediaRecord(record);
        delete entry;
    }
}

int MediaStore::get(int id, int k2, int k3, int k4, MediaRecord **record)
{
    char key[64];
    const int length = storeKey(key, id, k2, k3, k4);
    std::lock_guard<std::mutex> guard(m_lock);
    MapEntry *found = m_map ? mapFind(m_map, key, length) : nullptr;
    if (!found || !static_cast<Entry *>(found->value)->record)
        return 5;
    MediaRecord *stored = static_cast<Entry *>(found->value)->record;
    // Done under the lock, so a store or clear on another thread cannot drop the last reference
    // before the caller has its own.
    retainMediaRecord(stored);
    *record = stored;
    return 0;
}

int MediaStore::clear(int id, int k2, int k3, int k4)
{
    char key[64];
    const int length = storeKey(key, id, k2, k3, k4);
    std::lock_guard<std::mutex> guard(m_lock);
    MapEntry *found = m_map ? mapFind(m_map, key, length) : nullptr;
    if (!found)
        return 5;
    auto *entry = static_cast<Entry *>(found->value);
    mapRemove(m_map, found);
    // Drops only the store's share; a caller that got the record earlier keeps it.
    releaseMediaRecord(entry->record);
    delete entry;
    return 0;
}

MediaDispatcher::MediaDispatcher(NetInstance *session, MediaStore *store) : m_session(session), m_store(store) {}

MediaDispatcher::~MediaDispatcher()
{
    stop();
}

bool MediaDispatcher::start()
{
    {
        std::lock_guard<std::mutex> guard(m_requestLock);
        // Set before the thread exists; set afterwards, it could reopen the queue behind a loop
        // that had already ended.
        m_accepting = true;
    }
    m_thread = startNamedThread(&MediaDispatcher::loop, this, &m_run, "stream");
    if (!m_thread) {
        std::lock_guard<std::mutex> guard(m_requestLock);
        m_accepting = false;
    }
    return m_thread != nullptr;
}

void MediaDispatcher::stop()
{
    if (m_thread) {
        stopNamedThread(m_thread);
        m_thread = nullptr;
    }
    // Runs even without a thread, so no caller is left polling for an answer that nobody will
    // give.
    finishRequests();
}

void MediaDispatcher::finishRequests()
{
    std::lock_guard<std::mutex> guard(m_requestLock);
    m_accepting = false;
    // Each pointer leads to a local of a waiting request call. It is good only until the lock is
    // released, as the caller may return once done is set.
    for (Request *pending : m_requests) {
        pending->result = 1;
        pending->done = true;
    }
    m_requests.clear();
}

int MediaDispatcher::addListener(const char *name, MediaListener listener, void *context)
{
    return request(0, name, listener, context);
}

int MediaDispatcher::removeListener(const char *name)
{
    return request(1, name, nullptr, nullptr);
}

int MediaDispatcher::request(int operation, const char *name, MediaListener function, void *context)
{
    // The stream thread would wait for itself.
    if (std::this_thread::get_id() == m_threadId)
        return 1;
    Request pending{operation, false, 1, {{}, 0, function, context}};
    // Names are cut at kNameMax, so two that differ only beyond it count as one listener.
    std::strncpy(pending.listener.name, name, kNameMax);
    // The hash only speeds up the search; strcmp decides. Doubling is done unsigned, where an
    // overflow wraps.
    pending.listener.hash = std::int32_t(2u * dxHash(pending.listener.name, std::strlen(pending.listener.name)));
    {
        std::lock_guard<std::mutex> guard(m_requestLock);
        if (!m_accepting)
            return 1;
        // The queue now points into this stack frame, which is why the loop below has no timeout:
        // returning early would leave a dangling pointer.
        m_requests.push_back(&pending);
    }
    for (;;) {
        Win::Sleep(10);
        std::lock_guard<std::mutex> guard(m_requestLock);
        if (pending.done)
            return pending.result;
    }
}

bool MediaDispatcher::serveRequest()
{
    Request *pending = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_requestLock);
        if (m_requests.empty())
            return false;
        pending = m_requests.front();
        // Once off the list, the request is out of finishRequests' reach and must be completed
        // below.
        m_requests.pop_front();
    }
    auto found = m_listeners.end();
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it)
        if (it->hash == pending->listener.hash && std::strcmp(it->name, pending->listener.name) == 0)
            found = it;
    // Stays 1 for adding a name that exists, removing one that does not, or running out of memory.
    int result = 1;
    if (pending->operation == 0 && found == m_listeners.end()) {
        // Caught here because an escaping exception would skip the completion below and leave the
        // caller waiting.
        try {
            m_listeners.push_back(pending->listener);
            result = 0;
        } catch (const std::bad_alloc &) {
        }
    } else if (pending->operation == 1 && found != m_listeners.end()) {
        m_listeners.erase(found);
        result = 0;
    }
    std::lock_guard<std::mutex> guard(m_requestLock);
    pending->result = result;
    pending->done = true;
    return true;
}

bool MediaDispatcher::dispatchOne()
{
    MediaEvent event{};
    if (!m_session->popMedia(&event))
        return false;
    auto *record = event.media ? static_cast<MediaRecord *>(event.media->payload) : nullptr;
    if (record) {
        const int k2 = streamKey(record, 24);
        const int k3 = streamKey(record, 26);
        const int k4 = int(record->source1);
        // Listeners run on the stream thread and borrow the record; one that needs it after
        // returning has to take its own reference.
        for (const Listener &listener : m_listeners)
            listener.function(listener.context, event.protocolKey, event.id, k2, k3, k4, record);
        if (m_store && isStillSubCode(record->mediaHeader[2]))
            m_store->store(event.id, k2, k3, k4, record);
        // This is the event's share. The payload is then cleared, so the event object no longer
        // points to a record it does not hold.
        releaseMediaRecord(record);
        event.media->payload = nullptr;
    }
    if (event.media)
        releaseObject(event.media);
    return true;
}

int MediaDispatcher::loop(void *self, RunFlag *runFlag)
{
    auto *dispatcher = static_cast<MediaDispatcher *>(self);
    // Set before the first request or event is served, so a listener that adds or removes
    // listeners gets 1 at once instead of blocking its own thread.
    dispatcher->m_threadId = std::this_thread::get_id();
    while (runFlag->load()) {
        // One request and one event per round, so a steady stream of either cannot hold up the
        // other. It sleeps only when both were idle.
        const bool served = dispatcher->serveRequest();
        const bool dispatched = dispatcher->dispatchOne();
        if (!served && !dispatched)
            Win::Sleep(5);
    }
    // Answers requests that were queued after the last round.
    dispatcher->finishRequests();
    return 0;
}

} // namespace qlink
