/*
 * Keeps the shared state behind one locked pointer and carries out its cache, queue and pool
 * operations. Callers fetch the state through poolState, and their shared reference keeps it alive
 * while quitPoolState detaches it from the process. Init publishes a state only once its three
 * maps exist. Threads are stopped with neither the life lock nor the registry lock held, because a
 * worker's script can call back into these same functions.
 */
#include "poolstate.h"

#include "hostobject.h"
#include "poolthread.h"

#include <climits>
#include <new>

namespace qlink {

namespace {

// Size of the queue and pool maps; the count given to init affects only the cache.
constexpr std::int32_t kRegistryBuckets = 4096;

// The lock guards only the pointer; the state's contents have locks of their own.
struct Life {
    std::mutex lock;
    std::shared_ptr<PoolState> state;
};

// Never destroyed: a program may quit from its own exit-time clean-up.
Life &life()
{
    static Life *const l = new Life;
    return *l;
}

// Map lengths are 32-bit, so a longer key is cut to INT_MAX instead of turning negative.
std::int32_t keyLength(const std::string &key)
{
    return key.size() > std::size_t(INT_MAX) ? INT_MAX : std::int32_t(key.size());
}

} // namespace

PoolState::PoolState(std::int32_t cacheBuckets)
    : m_cache(mapCreate(cacheBuckets)), m_queues(mapCreate(kRegistryBuckets)), m_pools(mapCreate(kRegistryBuckets))
{
}

// Workers go first, as their scripts may still be using the queues and the cache.
PoolState::~PoolState()
{
    stopAllPools();
    if (m_queues) {
        while (auto *queue = static_cast<MessageQueue *>(mapTakeFirst(m_queues))) {
            {
                // The inner block releases the mutex before the queue that contains it is deleted.
                std::lock_guard<std::mutex> guard(queue->lock);
                clearPoolMessages(&queue->messages);
            }
            delete queue;
        }
    }
    cacheClear();
    mapDestroy(m_pools);
    mapDestroy(m_queues);
    mapDestroy(m_cache);
}

// Both callers hold the cache lock, which is not recursive, so an object's release must not call
// into the cache.
void PoolState::freeEntry(CacheEntry *entry)
{
    if (!entry)
        return;
    taggedClear(&entry->value);
    // An object a script has freed meanwhile is no longer live: never released twice.
    if (entry->object && isLiveObject(entry->object) && entry->object->release)
        entry->object->release(entry->object);
    delete entry;
}

// Takes the entry over whatever the outcome: it is stored or freed, and the caller must not touch
// it again.
bool PoolState::cacheSet(const std::string &key, CacheEntry *entry)
{
    std::lock_guard<std::mutex> guard(m_cacheLock);
    if (MapEntry *old = mapFind(m_cache, key.data(), keyLength(key))) {
        // Read before mapRemove, which takes the map entry away.
        auto *value = static_cast<CacheEntry *>(old->value);
        mapRemove(m_cache, old);
        freeEntry(value);
    }
    if (!entry)
        return true;
    if (mapInsert(m_cache, key.data(), keyLength(key), entry) != 0) {
        freeEntry(entry);
        return false;
    }
    return true;
}

bool PoolState::cacheGet(const std::string &key, CacheEntry *out, std::string *text)
{
    std::lock_guard<std::mutex> guard(m_cacheLock);
    MapEntry *found = mapFind(m_cache, key.data(), keyLength(key));
    if (!found)
        return false;
    const auto *entry = static_cast<const CacheEntry *>(found->value);
    out->object = entry->object;
    out->value.word = entry->value.word;
    out->value.payload = entry->value.payload;
    if (taggedType(entry->value) == kTaggedText) {
        // The text belongs to the cache and another state may replace it once the lock is gone, so
        // the copy travels in the string and the pointer is dropped.
        out->value.payload.text = nullptr;
        *text = entry->value.payload.text ? entry->value.payload.text : "";
    }
    return true;
}

void PoolState::cacheClear()
{
    std::lock_guard<std::mutex> guard(m_cacheLock);
    while (void *entry = mapTakeFirst(m_cache))
        freeEntry(static_cast<CacheEntry *>(entry));
}

bool PoolState::registerQueue(const std::string &name)
{
    std::lock_guard<std::mutex> guard(m_registryLock);
    // Tested under the lock that queue() takes to close registration, so nothing is inserted after
    // the close.
    if (m_registrationClosed.load() || mapFind(m_queues, name.data(), keyLength(name)))
        return false;
    auto *queue = new (std::nothrow) MessageQueue;
    if (!queue)
        return false;
    if (mapInsert(m_queues, name.data(), keyLength(name), queue) != 0) {
        delete queue;
        return false;
    }
    return true;
}

MessageQueue *PoolState::queue(const std::string &name)
{
    if (!m_registrationClosed.load()) {
        // Taken under the lock, so no registration is then half done.
        std::lock_guard<std::mutex> guard(m_registryLock);
        m_registrationClosed.store(true);
    }
    // Needs no lock: with registration closed, the map no longer changes while the state lives.
    MapEntry *entry = mapFind(m_queues, name.data(), keyLength(name));
    return entry ? static_cast<MessageQueue *>(entry->value) : nullptr;
}

bool PoolState::addPool(const std::string &name, PoolThread *thread)
{
    std::lock_guard<std::mutex> guard(m_poolLock);
    return mapInsert(m_pools, name.data(), keyLength(name), thread) == 0;
}

PoolThread *PoolState::takePool(const std::string &name)
{
    std::lock_guard<std::mutex> guard(m_poolLock);
    MapEntry *entry = mapFind(m_pools, name.data(), keyLength(name));
    if (!entry)
        return nullptr;
    auto *thread = static_cast<PoolThread *>(entry->value);
    mapRemove(m_pools, entry);
    return thread;
}

// Takes each job lock while holding the registry lock. Code that holds a job lock must therefore
// not ask for the registry. With counts 3, 1, 1, 0 the choice moves from the first to the second,
// skips the equal third and ends at the fourth.
std::string PoolState::findIdle(const std::vector<std::string> &names)
{
    std::lock_guard<std::mutex> guard(m_poolLock);
    const std::string *best = nullptr;
    int fewest = INT_MAX;
    for (const std::string &name : names) {
        MapEntry *entry = mapFind(m_pools, name.data(), keyLength(name));
        if (!entry)
            continue;
        const int count = queuedJobs(static_cast<PoolThread *>(entry->value));
        if (count < fewest) {
            fewest = count;
            best = &name;
        }
        if (count == 0)
            break;
    }
    return best ? *best : std::string();
}

void PoolState::stopAllPools()
{
    for (;;) {
        PoolThread *thread = nullptr;
        {
            // Held only to take one thread out. A worker being stopped may itself be calling
            // q_pool.post, which needs this lock.
            std::lock_guard<std::mutex> guard(m_poolLock);
            thread = static_cast<PoolThread *>(mapTakeFirst(m_pools));
        }
        if (!thread)
            return;
        stopPoolThread(thread);
    }
}

std::shared_ptr<PoolState> poolState()
{
    std::lock_guard<std::mutex> guard(life().lock);
    return life().state;
}

void initPoolState(long long cacheBuckets)
{
    // Held until the state is published, so two inits at once cannot both make one.
    std::lock_guard<std::mutex> guard(life().lock);
    if (life().state)
        return;
    // 99 gives 4096, 100 stays 100, and anything above INT_MAX is cut to it.
    const std::int32_t buckets =
        cacheBuckets >= 100 ? std::int32_t(cacheBuckets > INT_MAX ? INT_MAX : cacheBuckets) : PoolState::kDefaultBuckets;
    auto state = std::make_shared<PoolState>(buckets);
    // A requested size that cannot be allocated falls back to the default one.
    if (!state->isValid() && buckets != PoolState::kDefaultBuckets)
        state = std::make_shared<PoolState>(PoolState::kDefaultBuckets);
    if (state->isValid())
        life().state = std::move(state);
}

void quitPoolState()
{
    std::shared_ptr<PoolState> state;
    {
        std::lock_guard<std::mutex> guard(life().lock);
        // From here poolState() gives null. The threads are stopped after the lock is dropped,
        // since their scripts may call it too; the maps go with the last reference.
        state.swap(life().state);
    }
    if (state)
        state->stopAllPools();
}

} // namespace qlink
