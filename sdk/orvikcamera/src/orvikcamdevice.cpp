/*
 * Runs the camera's worker threads and holds the state they share. A thread is steered through the
 * atomic flags in its slot, with wake cutting its waits short, and it answers through the start,
 * stopAck and exit semaphores. The usual order is startWorkers, runWorker and stopWorker as often
 * as needed, then requestEnd and endWorkers. Geometry and callbacks are handed out as copies taken
 * under their own mutexes.
 */
#include "orvikcamdevice.h"

#include "winclock.h"

#include <glog/logging.h>

#include <utility>

namespace Orvikcamera {

OrvikcamDevice::OrvikcamDevice() : usb(Usb::kCyUsb3ClassGuid, true)
{
    packetQueue.setCapacity(160);
    frameQueue.setCapacity(5);
    statsQueue.setCapacity(2);
}

FrameGeometry OrvikcamDevice::geometry() const
{
    std::lock_guard<std::mutex> lock(m_geometryMutex);
    return m_geometry;
}

void OrvikcamDevice::setGeometry(uint32_t width)
{
    std::lock_guard<std::mutex> lock(m_geometryMutex);
    if (width == 3840)
        m_geometry = {512, 507, 8294400, m_geometry.generation};
    else if (width == 1920)
        m_geometry = {128, 127, 2073600, m_geometry.generation};
    ++m_geometry.generation;
}

class OrvikcamDevice::SlotControl : public WorkerControl
{
public:
    explicit SlotControl(WorkerSlot &slot) : m_slot(slot) {}
    bool quitting() const override { return m_slot.quit; }
    bool running() const override { return m_slot.run; }
    bool stopRequested() const override { return m_slot.stop; }
    void acknowledgeStop() override
    {
        m_slot.stop = false;
        m_slot.run = false;
        m_slot.stopAck.release();
    }
    void clearRun() override { m_slot.run = false; }
    void started() override
    {
        // The exchange lets only the first call release the semaphore, whose maximum count is 1.
        if (!m_started.exchange(true))
            m_slot.start.release();
    }
    bool wasStarted() const { return m_started; }
    void idle(int64_t ms) override { m_slot.wake.wait(ms); }

private:
    WorkerSlot &m_slot;
    std::atomic<bool> m_started{false};
};

// The last reference can be dropped by a worker thread itself, and a thread cannot join itself.
OrvikcamDevice::~OrvikcamDevice()
{
    for (WorkerSlot &w : m_workers)
        if (w.thread.joinable())
            w.thread.detach(); // only an overrun thread is left; it holds no reference to us
}

void OrvikcamDevice::findEndpoints()
{
    bulkIn = command = auxOut = stats = auxIn = nullptr;
    for (int i = 1; i < usb.endPointCount(); ++i) {
        Usb::CyEndPoint *ep = usb.endPoint(i);
        switch (ep->address()) {
        case 0x86: bulkIn = ep; return; // the scan stops at the image endpoint
        case 0x02: command = ep; break;
        case 0x04: auxOut = ep; break;
        case 0x84: auxIn = ep; break;
        case 0x88:
            if (!stats)
                stats = ep;
            break;
        default: break;
        }
    }
}

OrvikcamDevice::Callbacks OrvikcamDevice::callbacks() const
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    return m_callbacks;
}

// A slot with its own loop runs that and ignores body; otherwise body is repeated while run is
// set. Either way running is cleared before exit is released, so whoever sees the exit also sees
// the worker as ended.
void OrvikcamDevice::workerLoop(WorkerSlot &slot)
{
    if (slot.loop) {
        SlotControl control(slot);
        slot.loop(control);
        control.started(); // a loop that ended early still lets open go on
        slot.running = false;
        slot.exit.release();
        return;
    }
    slot.start.release();
    while (!slot.quit) {
        // Taking the request and clearing it in one step means one acknowledgement per stop seen.
        if (slot.stop.exchange(false)) {
            slot.run = false;
            slot.stopAck.release();
        }
        if (slot.run && slot.body && !slot.quit) {
            slot.body();
            continue;
        }
        slot.wake.wait(1000); // woken by every flag change
    }
    slot.running = false;
    slot.exit.release();
}

bool OrvikcamDevice::startWorkers()
{
    for (WorkerSlot &slot : m_workers) {
        auto keep = self.lock();
        slot.running = true;
        // The captured pointer keeps the device, and with it slot, alive for as long as the thread
        // runs. Threads start one by one, each with its own 5000 ms bound.
        slot.thread = std::thread([keep, &slot] { keep->workerLoop(slot); });
        if (!slot.start.wait(kStartBoundMs)) {
            LOG(WARNING) << "worker start timeout";
            endWorkers();
            return false;
        }
    }
    return true;
}

void OrvikcamDevice::runWorker(Worker w)
{
    WorkerSlot &slot = m_workers[size_t(w)];
    // An acknowledgement that arrived after an earlier stopWorker gave up would otherwise satisfy
    // the next stop before the worker had really stopped.
    slot.stopAck.drain();
    slot.stop = false;
    slot.run = true;
    slot.wake.set();
}

void OrvikcamDevice::stopWorker(Worker w)
{
    WorkerSlot &slot = m_workers[size_t(w)];
    if (!slot.running)
        return; // an ended worker is not waited for
    slot.stop = true;
    slot.wake.set();
    int64_t waited = 0;
    // Waiting in 50 ms slices lets the caller notice a worker that ended without acknowledging,
    // instead of sitting out all 3000 ms.
    while (!slot.stopAck.wait(50)) {
        waited += 50;
        if (!slot.running || waited >= kStopBoundMs) {
            LOG_IF(WARNING, slot.running) << "worker stop acknowledgement timeout (" << int(w) << ")";
            break;
        }
    }
}

void OrvikcamDevice::requestEnd()
{
    for (WorkerSlot &slot : m_workers) {
        slot.quit = true;
        slot.wake.set();
    }
}

bool OrvikcamDevice::endWorkers()
{
    static const std::pair<Worker, const char *> kEndOrder[] = {
        {Worker::ImageReader, "stop read fx3"},     {Worker::StatsReader, "stop read fpga"},
        {Worker::Reassembly, "stop package data"},  {Worker::Frame, "stop frame to rgb"},
        {Worker::AeSender, "stop send isp to fpga"}};
    bool allEnded = true;
    for (const auto &step : kEndOrder) {
        WorkerSlot &slot = m_workers[size_t(step.first)];
        if (!slot.thread.joinable())
            continue;
        LOG(WARNING) << step.second;
        // Set again here because startWorkers calls this without requestEnd. Threads that never
        // started are not joinable and were skipped above.
        slot.quit = true;
        slot.wake.set();
        if (slot.exit.wait(kExitBoundMs)) {
            slot.thread.join();
        } else {
            // The thread stays joinable and is left for the destructor to detach.
            LOG(WARNING) << "worker exit timeout";
            allEnded = false;
        }
    }
    return allEnded;
}

} // namespace Orvikcamera
