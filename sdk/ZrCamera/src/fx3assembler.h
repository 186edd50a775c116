#pragma once

// Frame assembly of an FX3 capture: analysed slots, in the order they were
// received, joined into frames of the expected size E, counted complete or
// incomplete, and delivered to a waiting caller (pull) or, in callback mode,
// into a ring of frame buffers with an event for the callback thread. Frame
// numbers and ring indexes are 1-based. Nothing is ever written past E bytes
// of a buffer. assemble() is called by one thread (the assembly thread); all
// other members are thread-safe.

#include "fx3framebuffer.h"
#include "fx3stream.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Win {
class ManualResetEvent;
}

namespace Fx3 {

struct DeliveredFrame
{
    const std::uint8_t *data = nullptr; // into the delivery buffer, valid until the next delivery
    std::uint64_t number = 0;
    std::uint32_t length = 0;
    bool incomplete = false;
    std::uint32_t width = 0, height = 0, pixelFormat = 0;
};

class Assembler
{
public:
    static constexpr std::uint32_t kMaxRing = 100;
    static constexpr std::uint32_t kSlackBytes = 1024; // buffers hold E + this

    Assembler();
    ~Assembler();
    Assembler(const Assembler &) = delete;
    Assembler &operator=(const Assembler &) = delete;

    // 0, or 12288 when a buffer could not be allocated.
    int setFrameSize(std::uint32_t bytes);
    std::uint32_t frameSize() const;
    void setPixelFormat(std::uint32_t code);
    void setLeaderFields(const LeaderFields &fields);
    LeaderFields leaderFields() const;
    void setDeliverIncomplete(bool on);
    // 1..100: 0 (applies from the next setFrameSize); otherwise 5.
    int setRingCount(std::uint32_t n);
    // 0, or 1 when the callback event cannot be made.
    int setCallbackMode(bool on);
    bool callbackMode() const;

    // Grabbing switched on at nowMs: the rate bases restart.
    void grabbingStarted(std::int64_t nowMs);
    // Grabbing switched off: counters and last delivered values zeroed.
    void grabbingStopped();
    // Drops the frame under assembly (the assembly thread's, or while idle).
    void restart() { m_assembled = 0; }
    // Wakes a pull waiter, if any (grabbing ended or the thread stops).
    void wakeWaiter();

    // 0 with the frame; 1 on time-out; 8192 when grabbing() is false at the
    // start or the end of the wait.
    int waitFrame(std::int64_t timeoutMs, const std::function<bool()> &grabbing, DeliveredFrame *out);
    void lastFrame(std::uint64_t *number, std::uint32_t *length) const;
    // The last delivery as waitFrame reports it (data null before the first).
    DeliveredFrame lastDelivered() const;
    void frameCounts(std::uint32_t *complete, std::uint32_t *incomplete) const;
    std::uint32_t totalFrames() const;
    // 1 with frames per second since the last computation; 0 within 500 ms
    // of it or when a counter was reset (the bases are taken then).
    int frameRates(std::int64_t nowMs, float *complete, float *incomplete, float *total);

    // Callback side: the event set at each delivery in callback mode (null
    // while off), the ring's buffers (index 1..ringCount, null outside).
    Win::ManualResetEvent *callbackEvent() const;
    std::uint32_t ringCount() const;
    std::uint32_t writeIndex() const;
    std::uint32_t readIndex() const;
    void setReadIndex(std::uint32_t index);
    // Copies length bytes of ring buffer index (at most E) to out; false outside the ring.
    bool copyRing(std::uint32_t index, std::uint8_t *out, std::uint32_t length) const;

    // One analysed slot: data holds marks.length compacted image bytes.
    void assemble(const std::uint8_t *data, const SlotMarks &marks);

private:
    DeliveredFrame deliveredLocked() const;
    void append(const std::uint8_t *src, std::uint64_t count, std::uint32_t limit);
    void countIncomplete();
    void finishFrame(std::uint32_t expected, bool deliverIncomplete);

    mutable std::mutex m_mutex; // the frame lock
    bool m_deliverIncomplete = false;
    bool m_frameWanted = false;
    Win::ManualResetEvent *m_frameEvent = nullptr;
    std::uint32_t m_expected = 0;
    std::uint32_t m_complete = 0, m_incomplete = 0, m_total = 0;
    std::uint32_t m_lastNumber = 0;
    std::uint64_t m_assembled = 0; // the assembly thread's; may pass E (only counted then)
    std::uint32_t m_lastLength = 0;
    std::uint64_t m_deliveries = 0;
    FrameBuffer m_assembly, m_delivery;
    bool m_callbackMode = false;
    std::unique_ptr<Win::ManualResetEvent> m_callbackEvent;
    LeaderFields m_leader;
    std::array<std::unique_ptr<std::uint8_t[]>, kMaxRing> m_ring;
    std::uint32_t m_ringCount = 1;     // asked for
    std::uint32_t m_ringAllocated = 0; // buffers the ring has
    std::uint32_t m_writeIndex = 1, m_readIndex = 1;
    std::uint32_t m_ringBytes = 0;
    std::uint32_t m_baseTotal = 0, m_baseComplete = 0, m_baseIncomplete = 0;
    std::int64_t m_rateTimeMs = 0;
};

} // namespace Fx3
