/*
 * Puts image frames together from USB transfer slots and hands them to a waiting caller, a
 * callback thread or both. setFrameSize must come first, as it sets the expected length and
 * allocates the buffers. assemble then cuts each slot at its leader and trailer marks, append
 * collects the bytes, and finishFrame counts the frame and, if somebody wants it, swaps it into
 * the delivery buffer and signals. In callback mode complete frames are also copied into a ring
 * with indexes starting at 1. One mutex guards all of this state.
 */
#include "fx3assembler.h"

#include "fx3command.h"
#include "manualresetevent.h"
#include "winclock.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Fx3 {

namespace {

constexpr int kBadRingCount = 5;
constexpr int kNotGrabbing = 8192;
// Shortest span, in milliseconds, over which frameRates computes a rate.
constexpr std::int64_t kRateMinMs = 500;

} // namespace

Assembler::Assembler() = default;
Assembler::~Assembler() = default;

// Frees and rebuilds the ring, so frames still in it are lost and both indexes return to 1. A
// count given to setRingCount takes effect only here.
int Assembler::setFrameSize(std::uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_expected = bytes;
    const std::uint32_t size = bytes + kSlackBytes;
    m_assembly.grow(size);
    m_delivery.grow(size);
    if (m_assembly.capacity() == 0 || m_delivery.capacity() == 0)
        return kNoDeviceObject;
    for (auto &buffer : m_ring)
        buffer.reset();
    m_ringAllocated = 0;
    m_ringBytes = 0;
    if (m_ringCount < 1 || m_ringCount > kMaxRing)
        m_ringCount = 1;
    m_writeIndex = m_readIndex = 1;
    for (std::uint32_t i = 0; i < m_ringCount; ++i) {
        m_ring[i].reset(new (std::nothrow) std::uint8_t[size]());
        if (!m_ring[i])
            return kNoDeviceObject;
        // Counted buffer by buffer: if a later allocation fails, ring access stays within the
        // buffers that exist, and m_ringBytes is still 0, so nothing is copied.
        m_ringAllocated = i + 1;
    }
    m_ringBytes = size;
    return kOk;
}

std::uint32_t Assembler::frameSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_expected;
}

void Assembler::setPixelFormat(std::uint32_t code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_leader.pixelFormat = code;
}

void Assembler::setLeaderFields(const LeaderFields &fields)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_leader = fields;
}

LeaderFields Assembler::leaderFields() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_leader;
}

void Assembler::setDeliverIncomplete(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deliverIncomplete = on;
}

int Assembler::setRingCount(std::uint32_t n)
{
    if (n < 1 || n > kMaxRing)
        return kBadRingCount;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ringCount = n;
    return kOk;
}

int Assembler::setCallbackMode(bool on)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (on && !m_callbackMode) {
        // Kept for the object's life: a callback thread may still wait on it.
        if (!m_callbackEvent)
            m_callbackEvent.reset(new (std::nothrow) Win::ManualResetEvent);
        if (!m_callbackEvent)
            return kNoAnswer;
        // Clears a signal left from the last switch-off, which would otherwise wake the next wait
        // at once.
        m_callbackEvent->reset();
        m_callbackMode = true;
    } else if (!on && m_callbackMode) {
        m_callbackMode = false;
        m_callbackEvent->set(); // the callback thread wakes and sees the mode off
        // callbackMode and callbackEvent take this lock, so a woken thread could not see the
        // change if it were held during the pause.
        lock.unlock();
        Win::Clock::sleepMs(10);
    }
    return kOk;
}

bool Assembler::callbackMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callbackMode;
}

// The zero bases fit the counters as grabbingStopped leaves them, so the first rate covers the
// time from this start.
void Assembler::grabbingStarted(std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rateTimeMs = nowMs;
    m_baseTotal = m_baseComplete = m_baseIncomplete = 0;
}

// Drops a half-assembled frame as well, so its bytes cannot end up in the first frame of the next
// run.
void Assembler::grabbingStopped()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastNumber = 0;
    m_lastLength = 0;
    m_assembled = 0;
    m_complete = m_incomplete = m_total = 0;
}

// Signals without a delivery. waitFrame then asks its grabbing function again and either gives up
// or goes on waiting.
void Assembler::wakeWaiter()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_frameWanted && m_frameEvent)
        m_frameEvent->set();
}

// Supports one waiter at a time, since there is a single slot for its event. The grabbing function
// is also called with the lock held, so it must not call back into this object's locking methods.
int Assembler::waitFrame(std::int64_t timeoutMs, const std::function<bool()> &grabbing, DeliveredFrame *out)
{
    if (!grabbing())
        return kNotGrabbing;
    Win::ManualResetEvent event;
    std::unique_lock<std::mutex> lock(m_mutex);
    // A changed delivery count is what tells a real frame from a bare wake-up.
    const std::uint64_t deliveries = m_deliveries;
    const std::int64_t deadline = Win::Clock::nowMs() + timeoutMs;
    for (;;) {
        m_frameWanted = true;
        m_frameEvent = &event;
        lock.unlock();
        // Waits only for what is left: with a timeout of 1000 ms, a wake-up after 300 ms leaves
        // 700.
        const bool signalled = event.wait(std::max<std::int64_t>(deadline - Win::Clock::nowMs(), 0));
        lock.lock();
        m_frameWanted = false;
        // The event lives on this stack frame, so the pointer has to be cleared under the lock
        // before any return.
        m_frameEvent = nullptr;
        if (!signalled)
            return kNoAnswer;
        if (!grabbing())
            return kNotGrabbing;
        if (m_deliveries != deliveries)
            break;
        // Woken without a frame (grabbing was switched on meanwhile): wait on.
        event.reset();
    }
    if (out)
        *out = deliveredLocked();
    return kOk;
}

// Expects the lock to be held. The data pointer refers to the delivery buffer itself, so it is
// good only until the next delivery or frame size change.
DeliveredFrame Assembler::deliveredLocked() const
{
    DeliveredFrame f;
    f.data = m_deliveries ? m_delivery.data() : nullptr;
    f.number = m_lastNumber;
    f.length = m_lastLength;
    f.incomplete = m_lastLength != m_expected;
    f.width = m_leader.width;
    f.height = m_leader.height;
    f.pixelFormat = m_leader.pixelFormat;
    return f;
}

DeliveredFrame Assembler::lastDelivered() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return deliveredLocked();
}

void Assembler::lastFrame(std::uint64_t *number, std::uint32_t *length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (number)
        *number = m_lastNumber;
    if (length)
        *length = m_lastLength;
}

void Assembler::frameCounts(std::uint32_t *complete, std::uint32_t *incomplete) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (complete)
        *complete = m_complete;
    if (incomplete)
        *incomplete = m_incomplete;
}

std::uint32_t Assembler::totalFrames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_total;
}

// Returns 1 when new rates were written and 0 otherwise. Example: 45 more frames within 1500 ms
// give 45 * 1000 / 1500 = 30. An output may be null; its base still moves on with the others.
int Assembler::frameRates(std::int64_t nowMs, float *complete, float *incomplete, float *total)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nowMs - m_rateTimeMs < kRateMinMs)
        return 0;
    const std::uint32_t counts[3] = {m_complete, m_incomplete, m_total};
    std::uint32_t *bases[3] = {&m_baseComplete, &m_baseIncomplete, &m_baseTotal};
    float *outs[3] = {complete, incomplete, total};
    const double span = double(nowMs - m_rateTimeMs);
    for (int i = 0; i < 3; ++i) {
        if (!outs[i])
            continue;
        // Counters fall when grabbing stops. The unsigned difference would then wrap to a huge
        // rate, so the base is lowered and the caller has to ask again.
        if (counts[i] < *bases[i]) {
            *bases[i] = counts[i];
            return 0;
        }
        *outs[i] = float(double(counts[i] - *bases[i]) * 1000.0 / span);
    }
    m_rateTimeMs = nowMs;
    for (int i = 0; i < 3; ++i)
        *bases[i] = counts[i];
    return 1;
}

Win::ManualResetEvent *Assembler::callbackEvent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The pointer is used after the lock is gone, which works because the event is kept when the
    // mode is switched off.
    return m_callbackMode ? m_callbackEvent.get() : nullptr;
}

std::uint32_t Assembler::ringCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ringAllocated;
}

std::uint32_t Assembler::writeIndex() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writeIndex;
}

std::uint32_t Assembler::readIndex() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readIndex;
}

// Only stored for the reader. finishFrame does not look at it, so a slow reader finds old ring
// entries overwritten.
void Assembler::setReadIndex(std::uint32_t index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readIndex = index;
}

// A longer request is cut to the buffer size and still answers true.
bool Assembler::copyRing(std::uint32_t index, std::uint8_t *out, std::uint32_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!out || index < 1 || index > m_ringAllocated)
        return false;
    std::memcpy(out, m_ring[index - 1].get(), std::min(length, m_ringBytes));
    return true;
}

void Assembler::append(const std::uint8_t *src, std::uint64_t count, std::uint32_t limit)
{
    // Bytes past E (or the buffer) are only counted.
    if (m_assembled < limit) {
        const std::uint64_t n = std::min<std::uint64_t>(count, limit - m_assembled);
        std::memcpy(m_assembly.data() + m_assembled, src, std::size_t(n));
    }
    // Counting past the limit exposes oversized frames: with limit 1000 and 900 bytes present,
    // another 300 copy 100 but bring the count to 1200, which finishFrame finds unequal to the
    // expected size.
    m_assembled += count;
}

// Leaves m_total alone, which counts only frames that got a trailer, so complete plus incomplete
// can exceed the total.
void Assembler::countIncomplete()
{
    ++m_incomplete;
}

void Assembler::finishFrame(std::uint32_t expected, bool deliverIncomplete)
{
    const bool incomplete = m_assembled != expected;
    ++m_total;
    if (incomplete)
        ++m_incomplete;
    else
        ++m_complete;
    // Without a taker the frame is counted only, and the next one overwrites it in the assembly
    // buffer.
    if ((m_frameWanted || m_callbackMode) && (deliverIncomplete || !incomplete)) {
        m_assembly.swapZeroing(m_delivery);
        ++m_deliveries;
        // Numbers follow the frames that may be delivered: all of them, or just the complete ones.
        m_lastNumber = deliverIncomplete ? m_total : m_complete;
        m_lastLength = std::uint32_t(std::min<std::uint64_t>(m_assembled, UINT32_MAX));
        if (m_frameWanted) {
            // Cleared at once, so that outside callback mode no further frame replaces this one
            // before the waiter picks it up.
            m_frameWanted = false;
            if (m_frameEvent)
                m_frameEvent->set();
        }
        if (m_callbackMode) {
            // An incomplete frame signals the event below but does not enter the ring. With three
            // buffers the write index runs 1, 2, 3, 1.
            if (!incomplete && m_ringAllocated > 0 && m_writeIndex >= 1 && m_writeIndex <= m_ringAllocated) {
                std::memcpy(m_ring[m_writeIndex - 1].get(), m_delivery.data(),
                            std::min(m_lastLength, std::min(m_ringBytes, m_delivery.capacity())));
                m_writeIndex = m_writeIndex >= m_ringAllocated ? 1 : m_writeIndex + 1;
            }
            m_callbackEvent->set();
        }
    }
    m_assembled = 0;
}

void Assembler::assemble(const std::uint8_t *data, const SlotMarks &marks)
{
    // Under the frame lock throughout: the buffers never change size under a copy.
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint32_t expected = m_expected;
    const bool deliverIncomplete = m_deliverIncomplete;
    // The smaller of the two keeps copies inside the buffer even if it could not grow to the frame
    // size.
    const std::uint32_t limit = std::min(expected, m_assembly.capacity());
    const std::uint32_t length = marks.length;
    // Both marks are clamped to the slot, so the subtractions below cannot go negative.
    const std::uint32_t start = std::min(marks.frameStart, length);
    const std::uint32_t end = std::min(marks.frameEnd, length);

    const auto beginFrame = [&] {
        m_assembled = 0;
        append(data + start, length - start, limit);
    };

    if (marks.trailerSeen && marks.leaderSeen && start < end) {
        // A whole frame inside the slot, its leader first.
        if (m_assembled > 0 || start > 0)
            countIncomplete(); // the frame before the leader never got its trailer
        m_assembled = 0;
        append(data + start, end - start, limit);
        finishFrame(expected, deliverIncomplete);
        if (end != length)
            countIncomplete();
        return;
    }
    // Here the trailer ends a frame begun in an earlier slot, so it is finished before a leader
    // starts the next. With length 500, end 200 and start 300, the first 200 bytes close the old
    // frame and the last 200 open the new one.
    if (marks.trailerSeen) {
        append(data, end, limit);
        finishFrame(expected, deliverIncomplete);
        if (marks.leaderSeen)
            beginFrame();
        else if (end != length)
            countIncomplete(); // bytes after the trailer belong to no frame
        return;
    }
    if (marks.leaderSeen) {
        if (m_assembled > 0)
            countIncomplete(); // the frame before never got its trailer
        beginFrame();
        return;
    }
    // A slot without marks is the middle of a frame and is appended whole.
    append(data, length, limit);
}

} // namespace Fx3
