#pragma once

// Media dispatch ("stream" thread) and the media store of stills. The
// dispatcher hands every media event of the session instance to each
// listener in registration order, keeps stills (sub-codes 65-94) in the
// store by "%d_%d_%d_%d" of (id, k2, k3, k4), then drops the event's
// reference. The listener list is touched by the "stream" thread only; other
// threads change it through requests they wait for in 10 ms steps.

#include "decoderbinding.h"
#include "namedthread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qlink {

struct MediaRecord;
struct OrderedMap;
class NetInstance;

class MediaStore
{
public:
    MediaStore();
    // Releases every stored record.
    ~MediaStore();
    MediaStore(const MediaStore &) = delete;
    MediaStore &operator=(const MediaStore &) = delete;
    bool isValid() const { return m_map != nullptr; }

    // Takes one reference of record for the store, replacing (and releasing)
    // the key's old record.
    void store(int id, int k2, int k3, int k4, MediaRecord *record);
    // 0 with the record and one reference more, or 5.
    int get(int id, int k2, int k3, int k4, MediaRecord **record);
    // 0 removed and released, or 5.
    int clear(int id, int k2, int k3, int k4);

private:
    struct Entry;
    std::mutex m_lock;
    OrderedMap *m_map;
};

bool isStillSubCode(int subCode);

class MediaDispatcher : public MediaListenerRegistry
{
public:
    static constexpr int kNameMax = 64;

    MediaDispatcher(NetInstance *session, MediaStore *store);
    ~MediaDispatcher() override;
    MediaDispatcher(const MediaDispatcher &) = delete;
    MediaDispatcher &operator=(const MediaDispatcher &) = delete;

    bool start();
    // Stops the thread; queued and later requests get 1.
    void stop();

    // 0 added or removed, else 1 (also on the "stream" thread itself).
    int addListener(const char *name, MediaListener listener, void *context) override;
    int removeListener(const char *name) override;

private:
    struct Listener {
        char name[kNameMax + 1];
        std::int32_t hash;
        MediaListener function;
        void *context;
    };
    struct Request {
        int operation; // 0 add, 1 remove
        bool done;
        int result;
        Listener listener;
    };
    int request(int operation, const char *name, MediaListener function, void *context);
    static int loop(void *self, RunFlag *runFlag);
    bool serveRequest();
    bool dispatchOne();
    void finishRequests();

    NetInstance *m_session;
    MediaStore *m_store;
    std::vector<Listener> m_listeners;
    std::mutex m_requestLock;
    std::deque<Request *> m_requests;
    bool m_accepting = false;
    std::atomic<std::thread::id> m_threadId{};
    RunFlag m_run{0};
    NamedThread *m_thread = nullptr;
};

} // namespace qlink
