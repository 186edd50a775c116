/*
 * Passes byte buffers between threads through a bounded queue that favours new data over old. A
 * push copies into a record from the pool, pop() hands ownership to the consumer, and release()
 * returns the record for reuse. Queue and pool have a mutex each; where both are needed, the
 * queue's is taken first.
 */
#include "framebufferqueue.h"

#include "winclock.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace Orvikcamera {

RecordPool::RecordPool(size_t count)
{
    // These records hold no memory yet; the first push to use one allocates it.
    for (size_t i = 0; i < std::min(count, kIdleLimit); ++i)
        m_idle.push_back(std::make_unique<BufferRecord>());
}

std::unique_ptr<BufferRecord> RecordPool::take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_idle.empty())
        return std::make_unique<BufferRecord>();
    std::unique_ptr<BufferRecord> r = std::move(m_idle.front());
    m_idle.pop_front();
    return r;
}

void RecordPool::giveBack(std::unique_ptr<BufferRecord> record)
{
    if (!record)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tested before adding: with 5 idle a sixth is still kept, with 6 the record is freed.
    if (m_idle.size() > kIdleLimit)
        return; // deleted
    m_idle.push_back(std::move(record));
}

void RecordPool::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idle.clear();
}

size_t RecordPool::idle() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idle.size();
}

FrameBufferQueue::~FrameBufferQueue()
{
    clear();
}

void FrameBufferQueue::setCapacity(uint32_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_capacity = n;
    m_pool = std::make_unique<RecordPool>(n);
}

bool FrameBufferQueue::push(const uint8_t *data, uint32_t length, uint32_t mark)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pool)
            m_pool = std::make_unique<RecordPool>();
        // The second condition protects front() when the capacity is 0; such a queue still holds
        // one record, replaced by each push.
        if (m_queue.size() >= m_capacity && !m_queue.empty()) {
            m_pool->giveBack(std::move(m_queue.front()));
            m_queue.pop_front();
        }
        std::unique_ptr<BufferRecord> r = m_pool->take();
        // Memory is reused only on an exact length match, so alternating lengths can allocate on
        // every push.
        if (!r->data || r->size != length) {
            r->data.reset();
            r->size = 0;
            // At least one byte is requested, so an empty push also gets a real buffer.
            r->data.reset(new (std::nothrow) uint8_t[std::max<uint32_t>(length, 1)]);
            if (!r->data) {
                LOG(WARNING) << "frame queue: no memory for a record of " << length << " bytes, dropped";
                m_pool->giveBack(std::move(r));
                return false;
            }
            ++m_allocations;
        }
        if (length)
            std::memcpy(r->data.get(), data, length);
        r->size = length;
        r->mark = mark;
        m_queue.push_back(std::move(r));
    }
    // Notified after the lock is released, so a woken consumer need not wait for this thread.
    m_cv.notify_all();
    return true;
}

std::unique_ptr<BufferRecord> FrameBufferQueue::pop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!Win::Clock::waitFor(m_cv, lock, kPopWaitMs, [this] { return !m_queue.empty(); }))
        return nullptr;
    std::unique_ptr<BufferRecord> r = std::move(m_queue.front());
    m_queue.pop_front();
    return r;
}

void FrameBufferQueue::release(std::unique_ptr<BufferRecord> record)
{
    if (!record)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pool)
        return;
    m_pool->giveBack(std::move(record));
}

void FrameBufferQueue::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pool)
        m_pool->clear();
    // Records already popped belong to their consumers and are not touched.
    m_queue.clear();
}

size_t FrameBufferQueue::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

} // namespace Orvikcamera
