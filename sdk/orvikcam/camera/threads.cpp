// The camera object's threads, front buffer, still grab and flush.

#include "baseimpl.h"

#include "cpupolicy.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "usb_device.h"
#include "usb_transport.h"
#include "winapi.h"
#include "winclock.h"

#include <algorithm>
#include <cstring>

namespace orvikcam {

namespace {

// A raw still on a camera-side ISP model whose device has a still capability
// of its own: the ISP setting decides (on: the separate still grab).
bool rawStillOfTheDevice(const BaseImpl &c, const SnapRequest &request)
{
    return request.raw && (c.modelFlags() & MF_ISP) && c.m_device && c.m_device->GetIspOffset().count() != 0 && c.m_store
           && c.m_store->cameraIspOn();
}
// Upper bound for the m_nodes array: init_frontbuffer fills at most this many and fini_frontbuffer
// walks them all.
constexpr std::uint32_t kMaxNodes = 1024;
// Models with one of these flags get no grab thread and no feed of the event pipe in stopStep, and
// have their counters logged as network ones.
constexpr std::uint64_t kNetworkMask = 0x1E00000000000ull;
// Either flag makes startStep allocate m_complementary, a buffer of one sensor frame.
constexpr std::uint64_t kComplementary = 0x300000000ull;
constexpr std::int64_t kJoinReportMs = 3000;
} // namespace

void BaseImpl::putFrameRate(std::uint32_t fps)
{
    std::lock_guard<std::mutex> lock(m_statsMutex);
    m_limiter.setTarget(fps);
}

std::uint32_t BaseImpl::noFrameTimeoutMs() const
{
    const std::uint32_t v = m_noFrameTimeout;
    // 1 asks for an automatic limit; other values are taken as milliseconds, and 0 switches the
    // check in PriPreviewFrame off.
    if (v != 1)
        return v;
    // The top bit is masked off before use. A maximum of 1000000 gives 1000000 / 500 + 2000 = 4000
    // ms, and without a pipeline the limit is 2000 ms.
    const std::uint32_t maxUs = m_pipeline ? m_pipeline->exposureMax & 0x7FFFFFFFu : 0;
    return maxUs / 500 + 2000;
}

// ---- front buffer ------------------------------------------------------------

void BaseImpl::init_frontbuffer(std::uint32_t r, std::uint8_t pixelFormat)
{
    std::uint32_t size = m_frontBytes;
    std::uint32_t w0 = 0, h0 = 0, w = 0, h = 0;
    if (m_model && m_model->resTable) {
        w0 = m_model->resTable[0].width;
        h0 = m_model->resTable[0].height;
        if (r < videoResCount()) {
            w = m_model->resTable[r].width;
            h = m_model->resTable[r].height;
        }
    }
    const std::uint64_t f = flags();
    // Bytes per pixel by format: 2 for 1 to 6, 10 and 11; 3 for 7 and 8; 1 for the rest, unknown
    // formats included.
    const std::uint32_t bpp = pixelFormat < 12 ? (pixelFormat >= 1 && pixelFormat <= 6 ? 2u : pixelFormat == 10 || pixelFormat == 11 ? 2u : pixelFormat == 7 || pixelFormat == 8 ? 3u : 1u) : 1u;
    if (w && h) {
        if ((f & (1ull << 30)) || (f & 0x63800F000ull)) {
            // The default size for the largest bytes-per-pixel of these models, taken from table
            // entry 0. It serves to tell a default m_frontBytes from one that was set differently.
            const std::uint64_t def = (f & (1ull << 30)) ? std::uint64_t(h0 + 1) * w0 * 3 + 1536
                                                         : std::uint64_t(h0 + 1) * w0 * 2 + 1024;
            // Just the default is scaled down; another size is kept. With entry 0 at 4000 x 3000
            // and two bytes the default is 3001 * 4000 * 2 + 1024 = 24009024; for a 2000 x 1500
            // entry it becomes (1501 * 2000 + 512) * 2 = 6005024.
            if (size == def)
                size = std::uint32_t((std::uint64_t(h + 1) * w + 512) * bpp);
        } else if (!m_realSizeTable && r > 0 && size == (h0 + 1) * w0 + 512) {
            // The same scaling for one-byte models: one spare row plus 512 bytes, so 2000 x 1500
            // needs 1501 * 2000 + 512 = 3002512.
            size = (h + 1) * w + 512;
        }
    }
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: frontend = %d, size = %u", "init_frontbuffer", int(m_frontCount), size);
    m_frontNodeBytes = size;
    std::lock_guard<std::mutex> lock(m_frontMutex);
    // The queues hold pointers into m_nodes, so they are emptied before the nodes are reset.
    m_freeNodes.clear();
    m_readyNodes.clear();
    std::uint32_t made = 0;
    for (; made < m_frontCount && made < kMaxNodes; ++made) {
        FrontNode &n = m_nodes[made];
        // Overwrites base without freeing it, so the earlier blocks must already have been
        // released by fini_frontbuffer, as stopStep does.
        n = FrontNode{};
        n.base = alignedBlock(size, false);
        // A failed allocation ends the loop but not the start: the stream runs with the nodes made
        // so far.
        if (!n.base)
            break;
        n.record.buffer = n.base;
        m_freeNodes.push_back(&n);
    }
    if (made < m_frontCount)
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: failed to alloc front buffer, %d", "init_frontbuffer", int(made));
}

void BaseImpl::fini_frontbuffer()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: frontend = %d", "fini_frontbuffer", int(m_frontCount));
    std::lock_guard<std::mutex> lock(m_frontMutex);
    // Walks the whole array and not m_frontCount, which may differ from the count used at
    // allocation. No thread may still hold a node here, so stopStep joins them first.
    if (m_nodes)
        for (std::uint32_t i = 0; i < kMaxNodes; ++i) {
            freeBlock(m_nodes[i].base);
            m_nodes[i] = FrontNode{};
        }
    m_freeNodes.clear();
    m_readyNodes.clear();
}

// false counts a grabbed frame and true a delivered one; both add a sample, so get_FrameRateEx can
// difference the two counts over one window.
void BaseImpl::recordSample(bool delivered)
{
    std::lock_guard<std::mutex> lock(m_statsMutex);
    const std::uint32_t now = Win::GetTickCount();
    if (!delivered) {
        // 0 means "not started yet", so a tick that happens to be 0 is stored as 1.
        if (!m_stats.startTick)
            m_stats.startTick = now ? now : 1;
        ++m_stats.grabbed;
    } else {
        ++m_stats.delivered;
    }
    m_stats.add(now);
}

void BaseImpl::enterReady(FrontNode *node, bool drop)
{
    // The frame counts as grabbed even if a later one pushes it out of the queue.
    recordSample(false);
    {
        std::lock_guard<std::mutex> lock(m_frontMutex);
        // Taking from the back and putting at the front keeps the order: ready A, B, C become the
        // first three free nodes, with A foremost. The new frame is then the one left waiting.
        if (drop)
            while (!m_readyNodes.empty()) {
                m_freeNodes.push_front(m_readyNodes.back());
                m_readyNodes.pop_back();
            }
        m_readyNodes.push_back(node);
    }
    m_frameReady.set();
}

void BaseImpl::returnFree(FrontNode *node, bool front)
{
    {
        std::lock_guard<std::mutex> lock(m_frontMutex);
        // With more than four nodes, or on request, the node goes to the front of the free list;
        // small pools rotate through the back instead.
        if (front || m_frontCount > 4)
            m_freeNodes.push_front(node);
        else
            m_freeNodes.push_back(node);
    }
    // Wakes a grab thread that waits in threadGrab for a free node.
    m_bufferFree.set();
}

// ---- start and stop ------------------------------------------------------------

namespace {

// Sends the device's readout region (its rectangle list when it has one) and
// clears the region-changed mark; camera-side ISP models get the pipeline's
// windows again, relative to the new region.
template <typename Device, typename Pipeline>
void sendReadoutRegion(Device &device, Pipeline *pipeline, std::uint64_t modelFlags)
{
    // Cleared here so that startStep, which may send the region in its camera branch, does not
    // send it again at its later check of the mark.
    device.m_roiPending = 0;
    const RoiRect &o = device.m_storedRoi;
    // A list goes out together with its bounding window, which GiveRoiList put in m_storedRoi.
    if (!device.m_roiList.empty())
        device.bWriteRoi(device.m_roiList.data(), int(device.m_roiList.size()), o);
    else
        device.bWriteRoi(o);
    if ((modelFlags & MF_ISP) && pipeline)
        pipeline->SendAllWindows();
}

} // namespace

// Readies buffers, events and threads, then starts the stream. With startCamera false, as in
// restartWithRegion, it skips opening and initialising the device and just sends a pending region.
HRESULT BaseImpl::startStep(bool startCamera)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: startcamera = %s", "startStep", startCamera ? "1" : "0");
    {
        // Still requests from the previous run are dropped, as their resolution or settings may no
        // longer apply.
        std::lock_guard<std::mutex> lock(m_snapMutex);
        m_snaps.clear();
    }
    m_triggerSyncWaiting = false;
    m_snapPending = false;
    m_triggerCountdown = 0;
    // Zero ticks make the first empty read start the no-frame clock instead of measuring from the
    // previous run.
    m_lastAttemptTick = 0;
    m_lastGoodTick = 0;
    m_pullOk = m_frontWaits = m_backWaits = m_pipelineFrames = 0;
    init_frontbuffer(m_resolution, m_pipeline ? m_pipeline->pixelFormat : 0);
    const std::uint64_t f = flags();
    // The old block is freed first, so a repeated start does not leak it. One of the two flags
    // doubles the bytes per pixel.
    if (f & kComplementary) {
        std::uint32_t w = 0, h = 0;
        resolutionSize(m_resolution, w, h);
        freeBlock(m_complementary);
        m_complementary = alignedBlock(std::size_t(w) * h * ((f & 0x200000000ull) ? 2 : 1), false);
    }
    // The events must match the fresh queues: free nodes exist, ready frames do not.
    m_bufferFree.set();
    m_frameReady.reset();
    if (m_softTrigger)
        m_softTrigger->reset();
    // stopThread leaves these events set. Without the reset, the first reads of the new run would
    // be cut short at once.
    m_grabInterrupt.reset();
    m_deviceEvent.reset();
    HRESULT hr = S_OK;
    if (startCamera) {
        cpuPolicyStart(f);
        if ((hr = EnsureDeviceOpen()) < 0) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: HrOpen = 0x%08x", "startStep", unsigned(hr));
            return hr;
        }
        hr = StartCamera(m_resolution, m_device->m_hrOpen);
        if (hr < 0) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: startcamera = 0x%08x", "startStep", unsigned(hr));
            return hr;
        }
        if (f & MF_DDR) {
            // Real-time stays off in trigger mode alone, and there just when m_realTime is neither
            // 1 nor -1 and the depth is not 1.
            const bool rt = m_realTime == 1 || m_realTime == -1 || m_ddrDepth == 1 || !inTriggerMode();
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "SetDdrRealtime", int(rt));
            m_device->m_ddrRealtime = rt;
            m_device->SetDdrRealtime(rt);
        }
        if ((hr = m_pipeline->InitPipeLineStep2()) < 0)
            return hr;
        // A freshly started camera gets a non-zero region even without the pending mark, since the
        // region may have been sent in an earlier run.
        const RoiRect &o = m_device->m_storedRoi;
        if (o.left || o.top || o.right || o.bottom)
            sendReadoutRegion(*m_device, m_pipeline, f);
        hr = m_device->FirstPush();
        if (hr < 0) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: firstpush = 0x%08x", "startStep", unsigned(hr));
            return hr;
        }
        if (m_usb) {
            if (m_usb->m_revision < 256) {
                hr = m_usb->bLegacyInit(3);
            } else {
                ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "bNewStart");
                SetupRecord s{};
                s.request = 0x8A;
                hr = m_usb->VenReq(s, nullptr, 0, nullptr, true);
            }
            if (hr < 0)
                return hr;
        }
    }
    // Covers the restart without camera start, and also a region that was just cleared: it is all
    // zero, so the test above skips it, but it still has to be written.
    if (m_device && m_device->m_roiPending)
        sendReadoutRegion(*m_device, m_pipeline, f);
    // The run flags and the status are set before the threads exist, because their loops test them
    // first and would end at once.
    m_eventRun = true;
    m_callbackRun = true;
    m_status = 1;
    if (!(f & kNetworkMask)) {
        m_grabState = kThreadRunning;
        // Created suspended so that the pointer, the id and the priority are in place before the
        // thread runs its first line.
        m_grabThread = Win::Thread::createSuspended([this] { threadGrab(); });
        if (!m_grabThread)
            return hr < 0 ? hr : E_OUTOFMEMORY;
        m_threadIds[0] = m_grabThread->id();
    }
    m_pipelineState = kThreadRunning;
    // Without a callback there is no pipeline thread. The caller then fetches ready frames through
    // pullax, which is why m_pipelineState is set to running in either case.
    if (m_v1 || m_v2 || m_v4 || m_extended || m_eventCallback) {
        m_pipelineThread = Win::Thread::createSuspended([this] { threadPipeline(); });
        if (!m_pipelineThread)
            return hr < 0 ? hr : E_OUTOFMEMORY;
        m_threadIds[1] = m_pipelineThread->id();
    }
    if (m_callbackThreadWanted && m_eventCallback) {
        if (!m_callbackWake)
            m_callbackWake = std::make_unique<Win::AutoResetEvent>(false);
        m_callbackThread = Win::Thread::createSuspended([this] { threadCallback(); });
        // Unlike the grab and pipeline threads, a callback or event thread that cannot be created
        // does not fail the start.
        if (m_callbackThread)
            m_threadIds[2] = m_callbackThread->id();
    }
    if (m_hardwareEvents && (f & MF_EVENT_HW)) {
        m_eventThread = Win::Thread::createSuspended([this] { threadEvent(); });
        if (m_eventThread) {
            m_threadIds[3] = m_eventThread->id();
            m_eventThread->resume();
        }
    }
    // Values above 3 are capped before the cast to the enumeration.
    const auto priority = Win::ThreadPriority(std::min<std::uint32_t>(m_threadPriority, 3));
    for (Win::Thread *t : {m_grabThread.get(), m_pipelineThread.get()})
        if (t)
            t->setPriority(priority);
    for (Win::Thread *t : {m_grabThread.get(), m_pipelineThread.get(), m_callbackThread.get()})
        if (t)
            t->resume();
    // Frames start to flow once the threads are running, and the result of this call is the result
    // of the start.
    return m_device->StartStream(true);
}

// Signals the stop and joins nothing, so threadGrab and the pipeline thread can call it on their
// own failures. The states are set before the events: a thread woken earlier would still see
// "running" and go back to waiting.
void BaseImpl::stopThread()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "stopThread");
    m_eventRun = false;
    m_callbackRun = false;
    m_pipelineState = kThreadStopped;
    m_grabState = kThreadStopped;
    m_triggerCountdown = 0;
    m_bufferFree.set();
    m_frameReady.set();
    if (m_softTrigger)
        m_softTrigger->set();
    if (m_triggerSync)
        m_triggerSync->set();
    {
        // Taking the mutex closes the gap between the pipeline thread's state test and its wait;
        // without it the notification could fall in between and be lost.
        std::lock_guard<std::mutex> lock(m_backMutex);
        m_backCv.notify_all();
    }
    if (m_callbackWake)
        m_callbackWake->set();
    m_grabInterrupt.set();
    m_deviceEvent.set();
}

// Order matters: stop the stream, signal, join, and just then free nodes and records that the
// threads were using.
void BaseImpl::stopStep()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--", "stopStep");
    if (m_device)
        m_device->StartStream(false);
    stopThread();
    Win::Thread *threads[4] = {m_grabThread.get(), m_pipelineThread.get(), m_callbackThread.get(),
                               m_eventThread.get()};
    unsigned n = 0;
    for (Win::Thread *t : threads)
        n += t != nullptr;
    // Feeds pipe 2, the one threadEvent reads from, before that thread is joined.
    if (m_eventThread && !(flags() & kNetworkMask) && EnsureDeviceOpen() >= 0)
        m_device->FeedPipe(2);
    ORVIKCAM_LOG_IF(kLogDetailMask, "%s: begin to join thread: %u", "stopStep", n);
    for (Win::Thread *t : threads) {
        // A stop from inside this object's event call does not wait for that call.
        if (!t || (t == m_callbackThread.get() && t->id() == Win::GetCurrentThreadId()))
            continue;
        // A thread that overruns is reported every 3 s and waited for: nothing it holds is freed under it.
        while (!t->join(kJoinReportMs))
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: join overrun, thread %u", "stopStep", t->id());
    }
    ORVIKCAM_LOG_IF(kLogDetailMask, "%s: finish to join thread: %u", "stopStep", n);
    // Cleared once the threads are gone, because the system may give the same ids to new threads.
    for (auto &id : m_threadIds)
        id = 0;
    m_grabThread.reset();
    m_pipelineThread.reset();
    m_callbackThread.reset();
    m_eventThread.reset();
    fini_frontbuffer();
    {
        std::lock_guard<std::mutex> lock(m_backMutex);
        // Unpulled frames go back to the free records, so the next run finds its full set of back
        // buffers.
        while (!m_backReady.empty()) {
            m_backFree.push_back(m_backReady.front());
            m_backReady.pop_front();
        }
        for (BackRecord &r : m_backStill) {
            // A spare buffer was made by still_grab and is freed here; the others are pool records
            // and return to the pool.
            if (r.spare)
                freeBlock(r.data);
            else
                m_backFree.push_back(r);
        }
        m_backStill.clear();
        m_backCv.notify_all();
    }
    const DeviceCounters c = m_device ? m_device->GetCounters() : DeviceCounters{};
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: pull ok = %u, pipeline = %u, front(grab) wait = %u, back(pipeline) wait = %u",
                    "stopStep", m_pullOk.load(), m_pipelineFrames.load(), m_frontWaits.load(), m_backWaits.load());
    // The first two counters are read by transport: network models log them as received and lost,
    // the others as direct retries and bad packets.
    if (flags() & kNetworkMask)
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: eth recv = %llu, lost = %llu, total = %u, discard = %u, ack = %u",
                        "stopStep", (unsigned long long)c.received, (unsigned long long)c.lost, c.total, c.discard,
                        c.ack);
    else
        ORVIKCAM_LOG_IF(kLogNormalMask,
                        "%s: grab ok = %u, retry = %u, err = %u, sequencegap = %u, directretry = %u, badpacket = %u",
                        "stopStep", m_grabOk.load(), m_grabRetry.load(), m_grabError.load(), m_sequenceGap.load(),
                        unsigned(c.received), unsigned(c.lost));
    freeBlock(m_complementary);
    // Nulled so that the next startStep does not free the same block again.
    m_complementary = nullptr;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: -->", "stopStep");
}

// Parks or releases the grab thread by a handshake: the caller moves running to interrupt, and
// threadGrab answers with parked. It must not park from the grab thread itself, which alone gives
// that answer.
bool BaseImpl::interrupt_grab(bool park)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--, %d", "interrupt_grab", int(park));
    if (park) {
        std::int32_t expected = kThreadRunning;
        // Fails when the thread is stopped or parked already, so a second park request returns
        // false.
        if (!m_grabState.compare_exchange_strong(expected, kThreadInterrupt))
            return false;
        // Cuts a read in progress short; PriPreviewFrame checks this event so as not to count that
        // as an empty read.
        m_grabInterrupt.set();
        // A grab thread waiting for a free buffer or a trigger parks too (a
        // full pull queue would otherwise hold it there for good).
        m_bufferFree.set();
        if (m_softTrigger)
            m_softTrigger->set();
        while (m_grabState == kThreadInterrupt)
            Win::Sleep(2);
        // A stop or a failure during the wait leaves "stopped" instead of "parked", and the caller
        // must not touch the stream then.
        if (m_grabState != kThreadParked) {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--, false", "interrupt_grab");
            return false;
        }
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--, true", "interrupt_grab");
        return true;
    }
    std::int32_t expected = kThreadParked;
    // Just a parked thread is released, so a stop that came meanwhile is not undone. The event is
    // reset with it, or the next read would be cut short too.
    if (m_grabState.compare_exchange_strong(expected, kThreadRunning))
        m_grabInterrupt.reset();
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--, true", "interrupt_grab");
    return true;
}

void BaseImpl::interrupt_pipeline(bool park)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--, %d", "interrupt_pipeline", int(park));
    if (park) {
        std::int32_t expected = kThreadRunning;
        // The same handshake as for the grab thread. When the pipeline is not running there is
        // nothing to wait for and the call returns.
        if (m_pipelineState.compare_exchange_strong(expected, kThreadInterrupt)) {
            // The pipeline thread can sleep in two places, on ready frames and on free back
            // records, so both are woken.
            m_frameReady.set();
            {
                std::lock_guard<std::mutex> lock(m_backMutex);
                m_backCv.notify_all();
            }
            while (m_pipelineState == kThreadInterrupt)
                Win::Sleep(2);
        }
    } else {
        std::int32_t expected = kThreadParked;
        m_pipelineState.compare_exchange_strong(expected, kThreadRunning);
    }
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: -->", "interrupt_pipeline");
}

// ---- grab --------------------------------------------------------------------

std::int32_t BaseImpl::PriPreviewFrame(FrontNode &node)
{
    // Reads one frame into the node. A result of 1 or more is a frame, 0 means nothing usable and
    // try again, and a negative value is a failure on which threadGrab ends the stream.
    ORVIKCAM_LOG_IF(kLogDetailMask, "%s: <--", "PriPreviewFrame");
    const std::uint32_t now0 = Win::GetTickCount();
    (void)now0;
    m_pipeline->PrepareFrame(&node.record);
    int w = 0, h = 0;
    m_pipeline->readoutSize(m_pipeline->resolution, w, h);
    node.record.buffer = node.base;
    node.record.received = 0;
    // The separate readout rectangle is handed over just when it differs from the frame size.
    const std::int32_t r = m_pipeline->ReadFrameLogged(&node.record, w, h,
                                                       node.record.readoutDiffers ? &node.record.readout : nullptr,
                                                       nullptr);
    const std::uint32_t now = Win::GetTickCount();
    // A result of exactly 1 gets the after-read step and refreshes the no-frame clock; higher
    // results count as frames but do neither.
    if (r == 1) {
        m_pipeline->AfterFrameRead(&node.record);
        m_lastAttemptTick = now;
        m_lastGoodTick = now;
    }
    if (r >= 1) {
        const FrameInfo &i = node.record.info;
        if (i.flags & 0x1) {
            const std::uint32_t last = m_lastSequence;
            // With last 10 and new sequence 13 the gap is 13 - 1 - 10 = 2 frames. A last value of
            // 0xFFFFFFFF is not compared. m_sequenceGap holds the latest gap, not a sum.
            if (std::uint32_t(i.sequence - 1) > last && last != 0xFFFFFFFFu)
                m_sequenceGap = i.sequence - 1 - last;
            m_lastSequence = i.sequence;
        }
        ++m_grabOk;
        ORVIKCAM_LOG_IF(kLogDetailMask, "%s: -->, %d, grab ok = %u", "PriPreviewFrame", r, m_grabOk.load());
        return r;
    }
    // A packet timeout is reported as an event but returned as 0, so the thread goes on reading.
    if (r == -3) {
        EvtCallback(ORVIKCAM_EVENT_NOPACKETTIMEOUT);
        ++m_grabRetry;
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: -->, %d, grab retry = %u", "PriPreviewFrame", r, m_grabRetry.load());
        return 0;
    }
    if (r == 0 && m_grabInterrupt.isSet()) {
        // Cut short by pause, a still or stop: not an empty read.
        ORVIKCAM_LOG_IF(kLogDetailMask, "%s: -->, %d, interrupted", "PriPreviewFrame", r);
        return 0;
    }
    if (r == 0) {
        // The first empty read after a start or a still just sets the clock, because both ticks
        // are zeroed there.
        if (!m_lastAttemptTick || !m_lastGoodTick) {
            m_lastAttemptTick = now;
            if (!m_lastGoodTick)
                m_lastGoodTick = now;
        } else if (!m_paused && !inTriggerMode()) {
            m_lastAttemptTick = now;
            const std::uint32_t timeout = noFrameTimeoutMs();
            // m_lastGoodTick stays as it is after the event, so later empty reads report again
            // until a frame arrives. Pause and trigger mode are left out, as missing frames are
            // normal there.
            if (timeout && now - m_lastGoodTick > timeout) {
                ORVIKCAM_LOG_IF(kLogErrorMask, "%s: no frame timeout, timeout = %u", "PriPreviewFrame", timeout);
                EvtCallback(ORVIKCAM_EVENT_NOFRAMETIMEOUT);
            }
        }
        ++m_grabRetry;
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: -->, %d, grab retry = %u", "PriPreviewFrame", r, m_grabRetry.load());
        return 0;
    }
    ++m_grabError;
    ORVIKCAM_LOG_IF(kLogErrorMask, "%s: -->, %d, grab err = %u", "PriPreviewFrame", r, m_grabError.load());
    return r;
}

void BaseImpl::threadGrab()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--", "thread_grab");
    // Models with neither trigger flag have triggering imitated here, by counting how many frames
    // may still be read.
    const bool emulated = !(flags() & (MF_TRIGGER_SOFTWARE | MF_TRIGGER_EXTERNAL));
    while (m_grabState != kThreadStopped) {
        std::int32_t expected = kThreadInterrupt;
        // Answers interrupt_grab. The check sits at the top of the loop, where the thread holds no
        // node, so the caller can use the device while it is parked.
        if (m_grabState.compare_exchange_strong(expected, kThreadParked)) {
            Win::Sleep(2);
            continue;
        }
        if (m_paused || m_grabState == kThreadParked) {
            Win::Sleep(10);
            continue;
        }
        bool counted = false;
        if (emulated && inTriggerMode()) {
            // A countdown of 2 lets two frames through; the third pass reaches -1, sets it back to
            // 0 and waits for the next trigger.
            if (--m_triggerCountdown < 0) {
                m_triggerCountdown = 0;
                if (m_softTrigger)
                    m_softTrigger->wait(-1);
                continue;
            }
            counted = true;
        }
        FrontNode *node = popFreeNode();
        if (!node) {
            ++m_frontWaits;
            // The trigger was counted but no frame was read, so it is given back and served once a
            // buffer is free.
            if (counted)
                ++m_triggerCountdown;
            // The endless wait is ended by returnFree, by stopThread or by interrupt_grab, which
            // all set this event.
            m_bufferFree.wait(-1);
            continue;
        }
        resetFrontNode(*node);
        const std::int32_t r = PriPreviewFrame(*node);
        if (r < 0) {
            returnFree(node);
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: %d", "GrabError", r);
            // The status is set before stopThread, because the pipeline thread reads it to decide
            // between a quiet end and the end step with an error event.
            m_status = r;
            stopThread();
            break;
        }
        if (r > 0) {
            // In real-time mode a new frame displaces those still waiting. Under a trigger the
            // queue is kept, since each frame was asked for.
            enterReady(node, m_realTime != 0 && !inTriggerMode());
        } else {
            returnFree(node);
            // An empty read gives the trigger back, so one trigger still yields one frame.
            if (counted)
                ++m_triggerCountdown;
        }
    }
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: -->", "thread_grab");
}

void BaseImpl::threadEvent()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--", "thread_event");
    std::uint8_t buffer[256];
    while (m_eventRun) {
        HRESULT hr = EnsureDeviceOpen();
        std::int32_t n = hr;
        if (hr >= 0)
            n = m_device->ReadPipe(2, buffer, sizeof buffer, &m_deviceEvent);
        // Tested again after the read, which a stop can end through m_deviceEvent; the buffer may
        // then hold nothing.
        if (!m_eventRun)
            break;
        if (n < 0) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: hr = 0x%08x", "thread_event", unsigned(n));
            // An invalid-argument result ends the thread; other failures are tried again after a
            // short pause.
            if (n == E_INVALIDARG)
                break;
            Win::Sleep(2);
            continue;
        }
        if (n == 0 || buffer[0] == 255)
            continue;
        // On autofocus models a packet is just a prompt to ask for the focus position, and the
        // event is raised when it has moved. The codes below are not looked at for them.
        if (flags() & MF_AUTOFOCUS) {
            const std::uint16_t pos = m_device->CheckFocusPos();
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: CheckFocusPos, %hu", "thread_event", pos);
            if (pos != m_lastFocus) {
                m_lastFocus = pos;
                EvtCallback(ORVIKCAM_EVENT_FOCUSPOS);
            }
            continue;
        }
        // The first byte is the event code. The second is logged where the packet is long enough
        // and does not affect the event.
        switch (buffer[0]) {
        case 1:
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: expo start, %u", "thread_event", unsigned(n > 1 ? buffer[1] : 0));
            EvtCallback(ORVIKCAM_EVENT_EXPO_START);
            break;
        case 2:
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: expo stop, %u", "thread_event", unsigned(n > 1 ? buffer[1] : 0));
            EvtCallback(ORVIKCAM_EVENT_EXPO_STOP);
            break;
        case 3:
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: trigger allow", "thread_event");
            EvtCallback(ORVIKCAM_EVENT_TRIGGER_ALLOW);
            break;
        case 4:
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: trigger in", "thread_event");
            EvtCallback(ORVIKCAM_EVENT_TRIGGER_IN);
            break;
        case 238:
            EvtCallback(ORVIKCAM_EVENT_HEARTBEAT);
            break;
        default:
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: 0x%hhx", "thread_event", buffer[0]);
            break;
        }
    }
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: -->", "thread_event");
}

// ---- pipeline thread ----------------------------------------------------------------

void BaseImpl::threadPipeline()
{
    // Each pass either serves a separate still or takes one ready frame, converts it and hands it
    // to the push callback or the pull queue. current and fromStream carry a still that is served
    // from preview frames over several passes.
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--", "thread_pipeline");
    SnapRequest current;
    bool fromStream = false;
    // The stream can fail before this thread first runs, and the callback must still learn of the
    // end.
    if (m_pipelineState == kThreadStopped) {
        if (m_status < 0)
            pipelineEndStep();
        return;
    }
    while (m_status >= 0) {
        std::int32_t expected = kThreadInterrupt;
        if (m_pipelineState.compare_exchange_strong(expected, kThreadParked)) {
            Win::Sleep(2);
            goto endCheck;
        }
        if (m_pipelineState == kThreadParked) {
            Win::Sleep(10);
            goto endCheck;
        }
        {
            if (!fromStream) {
                current = SnapRequest{};
                // The flag is read without the lock to keep the usual pass cheap; the queue itself
                // is looked at under the mutex.
                if (m_snapPending) {
                    std::lock_guard<std::mutex> lock(m_snapMutex);
                    if (!m_snaps.empty()) {
                        current = m_snaps.front();
                        m_snaps.pop_front();
                    }
                    m_snapPending = !m_snaps.empty();
                }
                // A still at the running resolution can be taken from the preview frames. Another
                // resolution, or a raw still the device makes itself, goes to still_grab.
                fromStream = current.count > 0 && current.resolution == m_resolution
                             && !rawStillOfTheDevice(*this, current);
            }
            const bool separate = current.count > 0 && !fromStream;
            if (m_paused || separate) {
                {
                    // Frames waiting here were read before the pause or the still and would be
                    // stale afterwards, so their nodes go back to the free list.
                    std::lock_guard<std::mutex> lock(m_frontMutex);
                    while (!m_readyNodes.empty()) {
                        m_freeNodes.push_back(m_readyNodes.front());
                        m_readyNodes.pop_front();
                    }
                }
                m_bufferFree.set();
                if (separate) {
                    still_grab(current);
                    current = SnapRequest{};
                } else {
                    m_frameReady.wait(10);
                }
                goto endCheck;
            }
            FrontNode *node = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_frontMutex);
                // When more than one frame is ready, real-time mode skips the oldest one on each
                // pass.
                if (m_realTime != 0 && !inTriggerMode() && m_readyNodes.size() > 1) {
                    m_freeNodes.push_front(m_readyNodes.front());
                    m_readyNodes.pop_front();
                }
                if (!m_readyNodes.empty()) {
                    node = m_readyNodes.front();
                    m_readyNodes.pop_front();
                }
            }
            if (!node) {
                if (fromStream && current.count > 0) {
                    std::lock_guard<std::mutex> lock(m_snapMutex);
                    // The request returns to the front with its remaining count, so it keeps its
                    // turn and is picked up again on the next pass.
                    m_snaps.push_front(current);
                    m_snapPending = true;
                    fromStream = false;
                }
                m_frameReady.wait(1000);
                goto endCheck;
            }
            const bool still = fromStream && current.count > 0;
            // Marks the frame as a still for the receiver; still_grab sets the same bit on its own
            // frames.
            if (still)
                node->record.info.flags |= 0x8000;
            // Raw stills skip the limiter and the conversion, and each delivered frame lowers the
            // count.
            if (still && current.raw) {
                deliverRawStill(*node);
                if (--current.count == 0)
                    fromStream = false;
                returnFree(node);
                goto endCheck;
            }
            // Stills and triggered frames were asked for, so the frame rate limiter is told to let
            // them pass.
            const bool force = still || inTriggerMode();
            bool passed;
            {
                std::lock_guard<std::mutex> lock(m_statsMutex);
                passed = m_limiter.pass(force, Win::GetTickCount());
            }
            bool delivered = false;
            if (pushMode()) {
                if (passed) {
                    std::uint32_t w = 0, h = 0;
                    resolutionSize(m_resolution, w, h);
                    const int bits = rgbOptionBits(m_pipeline->rgbMode);
                    // Both orientations: a quarter turn changes the padding.
                    const std::size_t need = std::max(paddedImageBytes(bits, w, h), paddedImageBytes(bits, h, w));
                    // The buffer grows when needed and is otherwise reused, so a steady stream
                    // does not allocate per frame.
                    if (!m_pushOut || m_pushOutBytes < need) {
                        freeBlock(m_pushOut);
                        m_pushOut = alignedBlock(need, true);
                        m_pushOutBytes = m_pushOut ? need : 0;
                    }
                    if (!m_pushOut) {
                        returnFree(node);
                        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: %d", "GrabError", -1);
                        // Without an output buffer the stream ends as failed, with the same
                        // status-then-stop order as in threadGrab.
                        m_status = -1;
                        stopThread();
                        break;
                    }
                    recordSample(true);
                    deliverFrame(*node, m_pushOut, still);
                    delivered = true;
                }
            } else if (passed) {
                BackRecord rec;
                bool got = false;
                {
                    std::unique_lock<std::mutex> lock(m_backMutex);
                    // Waits for a free back record while the state is running. A park or stop
                    // changes the state and notifies, so the thread leaves without a record.
                    while (m_pipelineState == kThreadRunning) {
                        if (!m_backFree.empty()) {
                            rec = m_backFree.back();
                            m_backFree.pop_back();
                            got = true;
                            break;
                        }
                        ++m_backWaits;
                        m_backCv.wait(lock);
                    }
                }
                if (!got) {
                    std::lock_guard<std::mutex> lock(m_frontMutex);
                    // The frame goes back to the front, so it is the next one out after a park and
                    // the order holds.
                    m_readyNodes.push_front(node);
                    m_frameReady.set();
                    goto endCheck;
                }
                if (!rec.data) {
                    // A failed back-end allocation: the record is dropped.
                    returnFree(node);
                    goto endCheck;
                }
                recordSample(true);
                std::uint32_t w = 0, h = 0;
                const bool raw = m_store && m_store->rawOutput();
                // The conversion runs with no queue mutex held, so pulling and grabbing go on
                // meanwhile.
                processInto(*node, rec.data, w, h, still);
                rec.info = PublicFrameInfo(node->record.info);
                rec.info.width = w;
                rec.info.height = h;
                rec.pixelFormat = node->record.pixelFormat;
                rec.raw = raw;
                ++m_pipelineFrames;
                if (still) {
                    // A still taken from the stream goes to the still queue; its buffer
                    // is a free-queue record, back there once pulled.
                    rec.spare = false;
                    {
                        std::lock_guard<std::mutex> lock(m_backMutex);
                        m_backStill.push_back(rec);
                    }
                    if (m_pipelineState == kThreadRunning)
                        EvtCallback(ORVIKCAM_EVENT_STILLIMAGE);
                    delivered = true;
                } else {
                    bool wake = false;
                    {
                        std::lock_guard<std::mutex> lock(m_backMutex);
                        // A negative m_realTime keeps just the newest frame for pulling; the
                        // displaced records are free again, hence the wake below.
                        if (m_realTime < 0 && !inTriggerMode()) {
                            while (!m_backReady.empty()) {
                                m_backFree.push_back(m_backReady.front());
                                m_backReady.pop_front();
                            }
                            wake = true;
                        }
                        m_backReady.push_back(rec);
                    }
                    if (wake)
                        m_backCv.notify_all();
                    // A caller waiting for a triggered frame is woken directly and the image event
                    // is left out.
                    if (m_triggerSyncWaiting && m_triggerSync)
                        m_triggerSync->set();
                    else if (m_pipelineState == kThreadRunning)
                        EvtCallback(ORVIKCAM_EVENT_IMAGE);
                    delivered = true;
                }
            }
            // A frame the limiter held back still goes through the raw-only step, though no image
            // is made of it.
            if (!passed)
                rawFrameOnly(*node);
            // The still count falls on delivery alone; a frame that got no further leaves the
            // request open.
            if (delivered && still && --current.count == 0)
                fromStream = false;
            returnFree(node);
        }
    endCheck:
        if (m_pipelineState == kThreadStopped) {
            // A normal stop ends without a word to the callback. A negative status goes on to the
            // end step below.
            if (m_status >= 0) {
                ORVIKCAM_LOG_IF(kLogNormalMask, "%s: -->", "thread_pipeline");
                return;
            }
            break;
        }
    }
    pipelineEndStep();
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: -->", "thread_pipeline");
}

void BaseImpl::pipelineEndStep()
{
    // Frames read before the failure still reach a push callback, in order.
    if (pushMode() && m_pushOut)
        for (;;) {
            FrontNode *node = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_frontMutex);
                // Leaves the loop once the queue is empty; each node taken is delivered outside
                // the lock and then returned.
                if (m_readyNodes.empty())
                    break;
                node = m_readyNodes.front();
                m_readyNodes.pop_front();
            }
            deliverFrame(*node, m_pushOut, false, true);
            returnFree(node);
        }
    // A call with null arguments tells the callback that the stream is over. One callback gets it,
    // the first that is set in this order.
    if (ExtendedCallback extended = extendedCallback())
        extended(nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, m_context);
    else if (m_v4)
        m_v4(nullptr, nullptr, 0, m_context);
    else if (m_v2)
        m_v2(nullptr, nullptr, 0, m_context);
    else if (m_v1)
        m_v1(nullptr, nullptr, 0, m_context);
    // Status -2 is reported as a disconnect, other failures as a general error.
    EvtCallback(m_status == -2 ? ORVIKCAM_EVENT_DISCONNECTED : ORVIKCAM_EVENT_ERROR);
}

// ---- stills and flush --------------------------------------------------------------

void BaseImpl::still_grab(const SnapRequest &request)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: size = %u, num = %u", "still_grab", request.resolution, request.count);
    // The grab thread has to be parked first, because GrabFrame below uses the same device. If it
    // cannot be parked, the request is dropped.
    if (!interrupt_grab(true) || request.count == 0)
        return;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: StillCapture: %u, true", "still_grab", request.resolution);
    SwitchStill(request.resolution, true, request.raw);
    std::uint32_t w = 0, h = 0;
    resolutionSize(request.resolution, w, h);
    const bool raw = request.raw || (m_store && m_store->rawOutput());
    const int bits = rgbOptionBits(m_pipeline->rgbMode);
    const std::size_t bytes = spareStillBytes(request.resolution);
    for (std::uint32_t i = 0; i < request.count && m_grabState != kThreadStopped; ++i) {
        // Provided buffers are the caller's: push mode only, never pooled.
        const ProvidedBuffers targets = m_provider && pushMode() ? provideBuffers(1) : ProvidedBuffers{};
        std::uint8_t *buffer = targets.buffer;
        const bool provided = buffer != nullptr;
        if (!buffer) {
            // A buffer used by an earlier still is taken before a new one is allocated.
            std::lock_guard<std::mutex> lock(m_backMutex);
            if (!m_spare.empty()) {
                buffer = m_spare.back();
                m_spare.pop_back();
            }
        }
        if (!buffer)
            buffer = alignedBlock(bytes, true);
        if (!buffer)
            break;
        GrabResult result;
        // Exactly one of the two targets is set, the converted picture or the raw data, and the
        // bit depth is 0 for raw.
        GrabFrame(&result, raw ? nullptr : buffer, raw ? buffer : nullptr, raw ? 0 : bits, &m_deviceEvent,
                  request.resolution);
        // For a single still, the preview resumes before the picture is handed over, so a slow
        // receiver does not hold it up. A series resumes after the loop.
        if (request.count == 1)
            end_to_still_grab(false);
        bool kept = false;
        if (result.status <= 0) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: StillFrame: %d", "still_grab", result.status);
            if (result.status < 0) {
                ORVIKCAM_LOG_IF(kLogErrorMask, "%s: %d", "GrabError", result.status);
                m_status = result.status;
                stopThread();
            }
        } else {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: StillFrame: %d", "still_grab", result.status);
            // A format of 12 or more is no format of the table, so the pipeline's own is used.
            const std::uint8_t f = result.pixelFormat < 12 ? result.pixelFormat : m_pipeline->pixelFormat;
            std::uint32_t sw = w, sh = h;
            // Raw data is not rotated, so just the converted picture swaps its sides.
            if (!raw && m_pipeline->IsRotatedQuarter())
                std::swap(sw, sh);
            OrvikcamFrameInfo info = PublicFrameInfo(result.info);
            info.width = sw;
            info.height = sh;
            info.flag |= 0x8000;
            if (pushMode()) {
                const OrvikcamBitmapHeader header = frameHeader(sw, sh, raw, f, raw ? rawFrameFourCC(0, 0) : 0);
                handOff(buffer, header, 1, targets, info, f, 0, request.tag);
            } else {
                BackRecord rec;
                rec.data = buffer;
                rec.info = info;
                rec.pixelFormat = f;
                // Marks the buffer as one made here rather than a pool record, so stopStep frees
                // it instead of adding it to the pool.
                rec.spare = true;
                rec.raw = raw;
                {
                    std::lock_guard<std::mutex> lock(m_backMutex);
                    m_backStill.push_back(rec);
                }
                // Ownership has moved to the still queue; without this mark the buffer would also
                // enter the spare list and be overwritten by the next still.
                kept = true;
                EvtCallback(ORVIKCAM_EVENT_STILLIMAGE);
            }
        }
        if (!kept && !provided) {
            std::lock_guard<std::mutex> lock(m_backMutex);
            m_spare.push_back(buffer);
        }
    }
    if (request.count > 1)
        end_to_still_grab(false);
}

void BaseImpl::end_to_still_grab(bool flushMemory)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "end_to_still_grab");
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: StillCapture: %u, false", "end_to_still_grab", m_resolution);
    // The preview resolution is restored before the grab thread is released, so its next read has
    // the right size.
    SwitchStill(m_resolution, false, 0);
    // Clears the clock so that the time spent on the still is not taken for a stream without
    // frames.
    m_lastAttemptTick = 0;
    m_lastGoodTick = 0;
    interrupt_grab(false);
    if (flushMemory && (flags() & MF_DDR))
        m_device->DdrFlush();
}

HRESULT BaseImpl::pullax(void *buffer, std::uint32_t length, Win::ManualResetEvent *callerEvent,
                         std::uint64_t *timestamp)
{
    if (m_status < 0)
        return E_FAIL;
    if (m_pipelineState == kThreadStopped)
        return S_FALSE;
    FrontNode *node = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_frontMutex);
        if (!m_readyNodes.empty()) {
            node = m_readyNodes.front();
            m_readyNodes.pop_front();
        }
    }
    if (!node) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: wait front buffer", "pullax");
        // Waits in steps of 10 ms, so that a stop, the device event or the caller's own event is
        // noticed soon.
        while (!m_frameReady.wait(10) && !m_deviceEvent.isSet() && !(callerEvent && callerEvent->isSet()))
            if (m_pipelineState == kThreadStopped)
                break;
        m_frameReady.set(); // the frame stays for the next call
        // No frame is returned even if one has just come; the caller asks again.
        return S_FALSE;
    }
    std::uint32_t w = 0, h = 0;
    resolutionSize(m_resolution, w, h);
    // A cropped frame is smaller than the resolution, so the needed size follows its region.
    if (node->record.cropped) {
        w = std::uint32_t(node->record.region.right - node->record.region.left);
        h = std::uint32_t(node->record.region.bottom - node->record.region.top);
    }
    const std::size_t need = paddedImageBytes(24, w, h);
    if (!buffer || length < need) {
        if (!node->record.cropped)
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: bad buffer size, %d", "pullax", int(length));
        // The frame is used up even though the buffer was too small, so a repeated call gets a
        // later one.
        returnFree(node);
        return E_FAIL;
    }
    const std::uint32_t option = m_pipeline->rgbMode;
    m_pipeline->rgbMode = 0; // 24 bits for this read
    std::uint32_t ow = 0, oh = 0;
    processInto(*node, static_cast<std::uint8_t *>(buffer), ow, oh, false);
    // The option is put back right after the conversion, as other reads depend on the caller's
    // chosen bit depth.
    m_pipeline->rgbMode = option;
    if (timestamp)
        *timestamp = node->record.info.timestamp;
    returnFree(node);
    ++m_pullOk;
    ORVIKCAM_LOG_IF(kLogDetailMask, "%s: ok = %u", "pullax", m_pullOk.load());
    return S_OK;
}

HRESULT BaseImpl::pullaxstill(void *buffer, Win::ManualResetEvent *callerEvent)
{
    if (!interrupt_grab(true))
        return E_FAIL;
    const bool other = m_stillResolution != m_resolution;
    // The sensor is switched just for a different still resolution.
    if (other) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: still capture: %u, true", "pullaxstill", m_stillResolution);
        SwitchStill(m_stillResolution, true, 0);
    }
    const bool raw = m_store && m_store->rawOutput();
    GrabResult result;
    // The caller's event can cut the read short; without one, the device event set by stopThread
    // does.
    GrabFrame(&result, raw ? nullptr : buffer, raw ? buffer : nullptr, raw ? 0 : 24,
              callerEvent ? callerEvent : &m_deviceEvent, m_stillResolution);
    // An empty read is no failure: the preview resumes and the caller gets S_FALSE.
    if (result.status >= 0) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: still capture: %u, false", "pullaxstill", m_stillResolution);
        end_to_still_grab(false);
        return result.status > 0 ? S_OK : S_FALSE;
    }
    ORVIKCAM_LOG_IF(kLogErrorMask, "%s: %d", "GrabError", result.status);
    // After a failure the grab thread is not released to run again; the stop signal makes it leave
    // its loop.
    m_status = result.status;
    stopThread();
    return E_FAIL;
}

std::int32_t BaseImpl::flushFrames(std::uint32_t flagsWord)
{
    if (!m_started)
        return 0;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "flush", int(flagsWord));
    std::uint32_t front = 0, back = 0;
    // Bit 2 empties the host queues and bit 1 the camera's memory. The result is the number of
    // dropped frames, so 3 front and 2 back give 5, or a negative error from the device.
    if (flagsWord & 2) {
        if (pullMode()) {
            // On the pipeline thread itself, parking would wait for an answer that this same
            // thread has to give.
            const bool own = onThread(1);
            if (!own)
                interrupt_pipeline(true);
            {
                std::lock_guard<std::mutex> lock(m_frontMutex);
                while (!m_readyNodes.empty()) {
                    m_freeNodes.push_back(m_readyNodes.front());
                    m_readyNodes.pop_front();
                    ++front;
                }
            }
            m_bufferFree.set();
            if (!own)
                interrupt_pipeline(false);
        }
        {
            std::lock_guard<std::mutex> lock(m_backMutex);
            // Just the preview queue is emptied; finished stills in m_backStill stay for the
            // caller.
            while (!m_backReady.empty()) {
                m_backFree.push_back(m_backReady.front());
                m_backReady.pop_front();
                ++back;
            }
        }
        // The pipeline thread may be waiting for a free back record, and the flush has just made
        // some.
        m_backCv.notify_all();
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: front = %u, back = %u", "flush", front, back);
    }
    if ((flagsWord & 1) && (flags() & MF_DDR)) {
        const HRESULT hr = m_device->DdrFlush();
        if (hr < 0)
            return hr;
    }
    return std::int32_t(front + back);
}

} // namespace orvikcam
