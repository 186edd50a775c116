#pragma once

// One open camera: its USB device and endpoints, state, callbacks and the five
// worker threads with their start, stop and exit handshakes. Owned through a
// shared pointer by the device table; a running export holds its own
// reference, so a close never frees a device under it.

#include "orvikcamera.h"

#include "aeloopstate.h"
#include "devicebuffers.h"
#include "framebufferqueue.h"

#include "autoresetevent.h"
#include "cyusbdevice.h"
#include "semaphore.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Orvikcamera {

enum class Worker { ImageReader, StatsReader, AeSender, Reassembly, Frame };
constexpr int kWorkerCount = 5;

// Frame geometry as set_Size publishes it; generation grows with each change.
struct FrameGeometry
{
    uint32_t packetsPerFrame = 512;     // packets the camera numbers per frame
    uint32_t dataPacketsPerFrame = 634; // packets carrying the frame's bytes
    uint32_t frameBytes = 10368000;
    uint64_t generation = 0;
    static constexpr uint32_t kPayloadBytes = 16368;
    // Bytes of the frame's full data packets.
    uint32_t fullPacketBytes() const { return frameBytes / kPayloadBytes * kPayloadBytes; }
};

// What a worker's own loop sees of its flags and handshakes.
class WorkerControl
{
public:
    virtual ~WorkerControl() = default;
    virtual bool quitting() const = 0;  // exit flag
    virtual bool running() const = 0;   // run flag
    virtual bool stopRequested() const = 0;
    // Clears the stop and run flags and releases the stop acknowledgement.
    virtual void acknowledgeStop() = 0;
    virtual void clearRun() = 0;
    // Releases the start semaphore (once).
    virtual void started() = 0;
    // Waits up to ms of the clock or until a flag changes (run, stop, exit).
    virtual void idle(int64_t ms) = 0;
};

class OrvikcamDevice
{
public:
    OrvikcamDevice();
    ~OrvikcamDevice();
    OrvikcamDevice(const OrvikcamDevice &) = delete;
    OrvikcamDevice &operator=(const OrvikcamDevice &) = delete;

    Usb::CyUsbDevice usb;
    Usb::CyEndPoint *bulkIn = nullptr;   // 0x86, image
    Usb::CyEndPoint *command = nullptr;  // 0x02
    Usb::CyEndPoint *auxOut = nullptr;   // 0x04
    Usb::CyEndPoint *stats = nullptr;    // 0x88, statistics and replies
    Usb::CyEndPoint *auxIn = nullptr;    // 0x84
    // Resolves the five endpoints from the open USB device.
    void findEndpoints();

    DeviceBuffers buffers;

    std::atomic<uint32_t> state{ORVIK_STATE_CLOSED};
    std::atomic<uint32_t> triggerMode{1};
    std::atomic<bool> capturePending{false};
    bool withoutData = false;

    // Callbacks and the one context, always read as a set.
    struct Callbacks
    {
        OrvikcamFrameCallback frame = nullptr;
        OrvikcamFrameCallback capture = nullptr;
        OrvikcamUpgradeCallback upgrade = nullptr;
        OrvikcamRegisterUpdateCallback bbl = nullptr;
        OrvikcamRegisterUpdateCallback wbl = nullptr;
        OrvikcamColourTempCallback colourTemp = nullptr;
        OrvikcamOverExposeCallback overExpose = nullptr;
        void *context = nullptr;
    };
    Callbacks callbacks() const;
    template <typename Set>
    void setCallback(Set set, void *context)
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        set(m_callbacks);
        m_callbacks.context = context;
    }

    // The work a worker does each round while its run flag is set; set before
    // the workers start.
    void setWorkerBody(Worker w, std::function<void()> body) { m_workers[size_t(w)].body = std::move(body); }
    // A worker that owns its loop: it calls started() once ready and returns
    // when it ends; the exit handshake follows its return.
    void setWorkerLoop(Worker w, std::function<void(WorkerControl &)> loop)
    {
        m_workers[size_t(w)].loop = std::move(loop);
    }

    // Worker threads, started in open's order. False when a thread did not
    // report its start within the bound (the started ones are ended again).
    bool startWorkers();
    // Sets the worker's run flag (stale stop acknowledgements are dropped first).
    void runWorker(Worker w);
    // Asks a running worker to stop and awaits its acknowledgement (bounded).
    void stopWorker(Worker w);
    // Sets every worker's exit flag (before close aborts the endpoints, so a
    // reader woken by the abort sees it).
    void requestEnd();
    // Ends the workers in close's order (image reader, statistics reader,
    // reassembly, frame, AE sender), each awaited at most the bound; false when
    // one overran (it still holds its reference to this device).
    bool endWorkers();
    bool isRunning(Worker w) const { return m_workers[size_t(w)].running; }

    // Bounds in clock milliseconds.
    static constexpr int64_t kStartBoundMs = 5000;
    static constexpr int64_t kStopBoundMs = 3000;
    static constexpr int64_t kExitBoundMs = 3000;

    std::weak_ptr<OrvikcamDevice> self;
    // The handle open issued for this device (null before).
    std::atomic<OrvikcamHandle> handle{nullptr};
    // The AE sender's own: split blocks and the black-level read-back.
    AeDeviceState ae;

    // Streaming: transfers, whole raw frames, statistics.
    FrameBufferQueue packetQueue;
    FrameBufferQueue frameQueue;
    FrameBufferQueue statsQueue;
    std::atomic<int> abnormalWaits{0};
    std::atomic<bool> readersPaused{false};
    std::atomic<int> ledState{0};
    FrameGeometry geometry() const;
    // 3840 or 1920 wide; any other width keeps the construction geometry.
    void setGeometry(uint32_t width);

private:
    struct WorkerSlot
    {
        std::thread thread;
        Win::Semaphore start{0, 1};
        Win::Semaphore exit{0, 1};
        Win::Semaphore stopAck{0, 0x7fffffff};
        Win::AutoResetEvent wake;
        std::atomic<bool> run{false};
        std::atomic<bool> stop{false};
        std::atomic<bool> quit{false};
        std::atomic<bool> running{false};
        std::function<void()> body;
        std::function<void(WorkerControl &)> loop;
    };
    class SlotControl;
    void workerLoop(WorkerSlot &slot);

    mutable std::mutex m_geometryMutex;
    FrameGeometry m_geometry;
    mutable std::mutex m_callbackMutex;
    Callbacks m_callbacks;
    std::array<WorkerSlot, kWorkerCount> m_workers;
};

} // namespace Orvikcamera
