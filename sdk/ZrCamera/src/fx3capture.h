#pragma once

// One FX3 camera: the device, its two bulk endpoints, the command channel
// (plain commands, and transactions whose answers come back as response
// packets, read directly or, while the stream runs, handed over by the stream
// side through deliverResponse) and the stream: a receive thread keeping two
// bulk-in transfers in flight into 13 receive slots, ten analysis threads
// compacting them, and an assembly thread joining them into frames (see
// Assembler). Threads run from a successful open to close; close, a new open
// and destruction free nothing before all twelve have ended. Lock order:
// transaction, device, state; the slot lock is never held with the state lock.

#include "fx3assembler.h"
#include "fx3command.h"
#include "fx3stream.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Usb {
class CyUsbDevice;
class CyEndPoint;
} // namespace Usb

namespace Win {
class ManualResetEvent;
class Thread;
} // namespace Win

namespace Fx3 {

class Capture
{
public:
    Capture();
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    static constexpr int kSlotCount = 13;
    static constexpr std::uint32_t kSlotBytes = 4194304;
    static constexpr int kThreadCount = 12;

    // 0, 4097, 4099, 12288 or 24576 (threads could not start).
    int open(int deviceIndex);
    int close();
    bool isOpen() const;

    // Seals block; 0, 4098 or 20482.
    int sendCommand(std::uint8_t *block);
    int sendCommandRetry(std::uint8_t *block, int tries);
    // answer: at least 1016 bytes. 0, 1, 16384, 8194, 20482 or 4098.
    int transact(std::uint8_t *block, std::uint8_t *answer, std::int64_t timeoutMs);
    int transactRetry(std::uint8_t *block, std::uint8_t *answer, std::int64_t timeoutMs, int tries);
    // Writes a zero block carrying the sequence counter; false without a device.
    bool probeConnection();

    // Stream side: a response packet met in the bulk-in stream goes to the
    // waiter whose command it echoes (packet bytes 1022-1023); others drop.
    void deliverResponse(const std::uint8_t *packet);
    // Gives every waiter status -100 and wakes it (the stream side gave up).
    void failWaiters();
    // Switches frame assembly on or off: slot marks and the frame under
    // assembly are dropped; off also zeroes the counters and pauses 20 ms.
    void setGrabbing(bool on);
    bool grabbing() const;
    bool responseExpected() const;

    // 0; 24576 when a thread could not be created; 4098 without an open device.
    int startThreads();
    // Asks every worker to end and polls at most 1000 ms for all twelve; 0.
    int stopThreads();
    // Bulk-in bytes per transfer from the next submission (at most kSlotBytes).
    void setRequestLength(std::uint32_t bytes);
    std::uint32_t requestLength() const;
    // Workers that have ended since the last stop request.
    int exitedThreads() const;
    // Port resets the receive thread made to recover from a failed or
    // timed-out transfer since open (transactions' own resets not counted).
    int streamRecoveries() const { return m_streamRecoveries.load(); }

    // Frame state, delivery and statistics.
    Assembler &frames() { return m_frames; }
    int waitFrame(std::int64_t timeoutMs, DeliveredFrame *out);
    // Assembler::frameRates at the current Win::Clock time.
    int frameRates(float *complete, float *incomplete, float *total);

    // Whether threads started from now on run time-critical (real-time
    // round-robin here); off by default: a spinning real-time thread starves
    // its core.
    static void setTimeCriticalThreads(bool on);
    static bool timeCriticalThreads();

    // Tests: called by the receive thread when it sees the stop request,
    // before it gives its slots back and touches the endpoint; a hook that
    // blocks holds one worker past the stop poll. Set while no thread runs.
    void setStopHookForTest(std::function<void()> hook) { m_stopHook = std::move(hook); }

    // Spins n microseconds of Win::Clock (n = 0: returns at once).
    static void sleepMicroseconds(std::int64_t n);

private:
    struct Slot
    {
        bool filled = false;
        bool analysing = false;
        bool receiving = false;
        bool analysed = false;
        std::uint64_t sequence = 0;
        SlotMarks marks; // length: transfer bytes, after analysis the compacted bytes
        std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer{nullptr, &std::free};
    };
    struct Flags
    {
        bool stop, grabbing, responseExpected;
        std::uint32_t requestLength;
    };
    Flags flags() const;
    void threadExited();
    void joinThreads();
    // Hands out the free slot with the lowest index; -1 when stopping.
    int takeSlot();
    void giveBack(int slot);
    void receiveThread();
    void analysisThread();
    void assemblyThread();
    static void deliverFromStream(void *capture, const std::uint8_t *packet);

    struct Waiter
    {
        std::uint8_t high, low, tag;
        Win::ManualResetEvent *event;
        std::uint8_t *answer;
        std::int32_t *status;
    };
    void unregister(std::uint8_t tag);

    std::mutex m_transactionMutex;
    mutable std::mutex m_deviceMutex;
    mutable std::mutex m_stateMutex;
    std::unique_ptr<Usb::CyUsbDevice> m_device;
    Usb::CyEndPoint *m_in = nullptr;
    Usb::CyEndPoint *m_out = nullptr;
    std::uint8_t m_sequence = 0;
    bool m_grabbing = false;
    bool m_responseExpected = false;
    std::vector<Waiter> m_waiters;
    std::vector<std::uint8_t> m_readBuffer;

    bool m_threadsStarted = false;
    bool m_stopRequest = true;
    int m_exitedThreads = 0;
    std::uint32_t m_requestLength = kSlotBytes;
    std::atomic<int> m_streamRecoveries{0};
    std::vector<std::unique_ptr<Win::Thread>> m_threads;
    std::function<void()> m_stopHook;

    mutable std::mutex m_slotMutex;
    std::uint64_t m_slotSequence = 0;
    std::array<Slot, kSlotCount> m_slots;

    Assembler m_frames;
};

} // namespace Fx3
