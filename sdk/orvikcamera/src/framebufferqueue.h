#pragma once

// Bounded queues between a device's worker threads. A push copies the bytes
// into a pooled record and never blocks: a full queue gives its oldest record
// back to the pool. Pop waits up to 500 ms of Win::Clock. The pool keeps at
// most six idle records, so steady traffic of one length allocates nothing.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace Orvikcamera {

struct BufferRecord
{
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
    uint32_t mark = 0; // the pusher's tag, kept with the bytes
};

class RecordPool
{
public:
    static constexpr size_t kIdleLimit = 5;

    explicit RecordPool(size_t count = 0);
    // The oldest idle record, or a new empty one.
    std::unique_ptr<BufferRecord> take();
    // Deletes the record when more than kIdleLimit are idle.
    void giveBack(std::unique_ptr<BufferRecord> record);
    void clear();
    size_t idle() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::unique_ptr<BufferRecord>> m_idle;
};

class FrameBufferQueue
{
public:
    static constexpr int64_t kPopWaitMs = 500;

    FrameBufferQueue() = default;
    FrameBufferQueue(const FrameBufferQueue &) = delete;
    FrameBufferQueue &operator=(const FrameBufferQueue &) = delete;
    ~FrameBufferQueue();

    // Once, before use: the capacity and a pool holding min(n, 5) records.
    void setCapacity(uint32_t n);
    uint32_t capacity() const { return m_capacity; }

    // False when the record's memory could not be had (the data is dropped).
    bool push(const uint8_t *data, uint32_t length, uint32_t mark = 0);
    // The oldest record, or null after kPopWaitMs without one. The caller
    // hands it back with release().
    std::unique_ptr<BufferRecord> pop();
    void release(std::unique_ptr<BufferRecord> record);
    // Frees the pool's idle records and every queued one.
    void clear();
    size_t size() const;
    size_t idleRecords() const { return m_pool ? m_pool->idle() : 0; }
    // Records allocated so far (for tests and benchmarks).
    uint64_t allocations() const { return m_allocations; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::unique_ptr<BufferRecord>> m_queue;
    std::unique_ptr<RecordPool> m_pool;
    uint32_t m_capacity = 0;
    uint64_t m_allocations = 0;
};

} // namespace Orvikcamera
