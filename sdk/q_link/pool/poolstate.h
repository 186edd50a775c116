#pragma once

// The process-wide state of the pool library, made by q_pool.init and ended
// by q_pool.quit: the value cache (l_mcache), the message registry (l_tmsg)
// and the pool registry (q_pool). Every Lua state of the process that loads
// the modules sees this one state.
//
// Locks: the cache has one lock for all its operations; each message queue
// and each job queue its own. The pool registry is locked too, so programs
// may call q_pool from several states. The message registry is written only
// while registration is open (under its lock) and read without a lock once
// the first post, get or clear has closed it for good.

#include "list.h"
#include "orderedmap.h"
#include "taggedvalue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qlink {

struct HostObject;
struct PoolThread;
struct PoolMessage;

struct MessageQueue {
    std::mutex lock;
    List messages; // of PoolMessage
};

// A cached value: a tagged boolean, integer or text, or a host object the
// cache owns.
struct CacheEntry {
    TaggedValue value{};
    HostObject *object = nullptr;
};

class PoolState
{
public:
    static constexpr std::int32_t kDefaultBuckets = 4096;

    explicit PoolState(std::int32_t cacheBuckets);
    // Stops every registered thread, frees the queues and the cache.
    ~PoolState();
    PoolState(const PoolState &) = delete;
    PoolState &operator=(const PoolState &) = delete;
    bool isValid() const { return m_cache && m_queues && m_pools; }

    // Value cache. set removes the key's entry first (releasing an owned
    // object); a null entry stores nothing. False when out of memory.
    bool cacheSet(const std::string &key, CacheEntry *entry);
    // A copy of the entry (the object stays the cache's); false when none.
    bool cacheGet(const std::string &key, CacheEntry *out, std::string *text);
    void cacheClear();

    // Message registry.
    bool registerQueue(const std::string &name);
    // Closes registration for good and gives the queue, null when unknown.
    MessageQueue *queue(const std::string &name);

    // Pool registry. add: false when the name is taken (the thread is then
    // the caller's); take: the unregistered thread, null when unknown.
    bool addPool(const std::string &name, PoolThread *thread);
    PoolThread *takePool(const std::string &name);
    // Runs body(thread) under the registry lock; false for an unknown name.
    template <typename Body>
    bool withPool(const std::string &name, Body body)
    {
        std::lock_guard<std::mutex> guard(m_poolLock);
        MapEntry *entry = mapFind(m_pools, name.data(), std::int32_t(name.size()));
        if (!entry)
            return false;
        body(static_cast<PoolThread *>(entry->value));
        return true;
    }
    // The name with the fewest queued jobs (first of equal counts; stops at
    // one with none); "" when none of the names is registered.
    std::string findIdle(const std::vector<std::string> &names);
    // Stops and frees every registered thread (their queued jobs dropped).
    void stopAllPools();

private:
    static void freeEntry(CacheEntry *entry);

    std::mutex m_cacheLock;
    OrderedMap *m_cache = nullptr;

    std::mutex m_registryLock;
    std::atomic<bool> m_registrationClosed{false};
    OrderedMap *m_queues = nullptr;

    std::mutex m_poolLock;
    OrderedMap *m_pools = nullptr;
};

// The live state, or null before init and after quit.
std::shared_ptr<PoolState> poolState();
// Makes the state (a second init keeps the first); bucket counts below 100 give 4096.
void initPoolState(long long cacheBuckets);
void quitPoolState();

} // namespace qlink
