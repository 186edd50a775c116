/*
 * Runs the USB side of a camera capture: commands go out on the bulk-out endpoint, while a receive
 * thread keeps two bulk-in transfers going into a pool of slots. Analysis threads work on filled
 * slots in parallel, and one assembly thread hands the results to m_frames in the order the slots
 * were taken. The answer to a transaction is read directly while nothing is streaming; otherwise
 * it reaches its waiter through the streaming threads. m_slotMutex guards the slot flags,
 * m_stateMutex the run flags and the waiters; where the device lock is held together with either,
 * it is taken first. Workers use the endpoints, so they are joined before the device is destroyed.
 */
#include "fx3capture.h"

#include "cyendpoint.h"
#include "cyusbdevice.h"
#include "debugoutput.h"
#include "fx3device.h"
#include "manualresetevent.h"
#include "winclock.h"
#include "winthread.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace Fx3 {

namespace {

constexpr std::size_t kDirectReadBytes = 131072;
constexpr std::uint32_t kEndpointTimeoutMs = 400;
constexpr std::size_t kTransferBytes = 524288;

constexpr int kAnalysisThreads = 10;
constexpr std::int64_t kStopPollMs = 1000;
constexpr std::int64_t kTransferWaitMs = 100;
constexpr int kAllocationTries = 3;

std::atomic<bool> g_timeCritical{false};

} // namespace

// Read when startThreads creates a worker, so a change leaves running threads as they are and
// applies from the next start.
void Capture::setTimeCriticalThreads(bool on)
{
    g_timeCritical = on;
}

bool Capture::timeCriticalThreads()
{
    return g_timeCritical;
}

// Spins on the steady clock instead of sleeping, so it keeps a core busy for the whole span. The
// span is multiplied by Win::Clock::scale(): with n = 500 and a scale of 2 it lasts 1000
// microseconds. Zero or less returns at once.
void Capture::sleepMicroseconds(std::int64_t n)
{
    if (n <= 0)
        return;
    const auto span = std::chrono::duration<double, std::micro>(double(n) * Win::Clock::scale());
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(span);
    while (std::chrono::steady_clock::now() < end) {
    }
}

Capture::Capture() : m_readBuffer(kDirectReadBytes)
{
    for (Slot &slot : m_slots) {
        // A slot whose buffer is still null after three tries stays in the pool, and takeSlot
        // passes over it.
        for (int i = 0; i < kAllocationTries && !slot.buffer; ++i)
            slot.buffer.reset(static_cast<std::uint8_t *>(std::calloc(kSlotBytes, 1)));
        if (!slot.buffer)
            OutputDebugStringA("_Orvik_analysisPktData Error: malloc buffer fail");
    }
}

Capture::~Capture()
{
    close();
}

// Closes an earlier device first, then opens the new one, picks its bulk endpoints and starts the
// workers. A device without a valid endpoint pair is closed again and reported as kOpenFailed.
int Capture::open(int deviceIndex)
{
    close();
    std::unique_lock<std::mutex> lock(m_deviceMutex);
    m_device = std::make_unique<Usb::CyUsbDevice>(Usb::kZrCameraClassGuid, true);
    if (m_device->deviceCount() == 0)
        return kNoDevice;
    openWithRetry(*m_device, deviceIndex);
    if (m_device->isOpen()) {
        const BulkPair eps = selectBulkSetting(*m_device, 10) ? bulkEndpoints(*m_device) : BulkPair{};
        if (eps.valid()) {
            m_device->setMaxPacketSize(1024);
            for (Usb::CyEndPoint *ep : {eps.in, eps.out}) {
                ep->setBurst(0);
                ep->setPacketSize(1024);
                ep->setTimeOut(kEndpointTimeoutMs);
            }
            eps.in->setXferSize(kTransferBytes);
            m_in = eps.in;
            m_out = eps.out;
            // startThreads may join old workers, and the receive thread takes the device lock on
            // its idle and error paths, so joining with the lock held could deadlock. close()
            // below locks the same mutex as well.
            lock.unlock();
            if (startThreads() != kOk) {
                {
                    std::lock_guard<std::mutex> state(m_stateMutex);
                    m_stopRequest = true;
                }
                close();
                return kThreadStartFailed;
            }
            return kOk;
        } else {
            OutputDebugStringA("_OrvikCam_Error: bulk point is Invalid");
            m_device->close();
        }
    }
    if (!m_device->isOpen()) {
        m_device.reset();
        m_in = m_out = nullptr;
        return kOpenFailed;
    }
    return kOk;
}

// The workers are stopped and joined before the device lock is taken, because the receive thread
// may need that lock to reach its exit. After that no worker uses m_in or m_out, and both can be
// aborted and cleared along with the device that provided them.
int Capture::close()
{
    stopThreads();
    joinThreads();
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    if (!m_device)
        return kOk;
    if (m_in)
        m_in->abort();
    if (m_out)
        m_out->abort();
    Win::Clock::sleepMs(2);
    m_device->close();
    Win::Clock::sleepMs(1);
    m_device.reset();
    m_in = m_out = nullptr;
    return kOk;
}

bool Capture::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    return m_device && m_device->isOpen();
}

// Sends one block without waiting for an answer. The block is sealed in place, so the caller's
// buffer changes.
int Capture::sendCommand(std::uint8_t *block)
{
    std::unique_lock<std::mutex> lock(m_deviceMutex);
    if (!m_device || !m_device->isOpen() || !m_out)
        return kNotOpen;
    sealBlock(block);
    if (!writeBlockTwice(*m_out, block, 20))
        return kWriteFailed;
    // The device lock is still held during this pause, which keeps the next command at least that
    // long behind this one.
    sleepMicroseconds(260);
    return kOk;
}

// Tries again after any failure, 20 ms apart, and returns the last result. With tries of 0 or less
// nothing is sent and the result is kOk.
int Capture::sendCommandRetry(std::uint8_t *block, int tries)
{
    int rc = kOk;
    for (int i = 0; i < tries; ++i) {
        rc = sendCommand(block);
        if (rc == kOk)
            break;
        Win::Clock::sleepMs(20);
    }
    return rc;
}

// Removes the newest waiter with this tag; the caller holds m_stateMutex. Tags are 8 bits wide and
// repeat after 256 transactions, hence the search from the back.
void Capture::unregister(std::uint8_t tag)
{
    for (auto it = m_waiters.rbegin(); it != m_waiters.rend(); ++it)
        if (it->tag == tag) {
            m_waiters.erase(std::next(it).base());
            break;
        }
}

// Sends a block and waits for its answer in one of two ways. While not grabbing it reads the
// bulk-in endpoint itself under the device lock; while grabbing it releases that lock and waits
// for deliverResponse to set the event. The waiter points to event and status on this stack, so
// every path out after its registration must unregister it under m_stateMutex.
int Capture::transact(std::uint8_t *block, std::uint8_t *answer, std::int64_t timeoutMs)
{
    if (!isOpen())
        return kNotOpen;
    Win::ManualResetEvent event;
    std::int32_t status = -1;
    std::unique_lock<std::mutex> deviceLock(m_deviceMutex);
    // The device may have been closed between the isOpen() check, which locks and releases the
    // mutex itself, and the lock above.
    if (!m_device || !m_out || !m_in)
        return kNotOpen;
    sealBlock(block);
    // These two bytes identify the answer: deliverResponse compares them with bytes 1022 and 1023
    // of a received packet, one position further on than in the block sent.
    const std::uint8_t high = block[1021], low = block[1022];
    const std::uint8_t tag = m_sequence++;
    bool stream;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        stream = m_grabbing;
        // Registered before the write, so that an answer arriving at once through the stream
        // already finds its waiter.
        m_waiters.push_back({high, low, tag, &event, answer, &status});
        // Makes the receive and analysis threads keep running until the answer is in, even if
        // grabbing ends meanwhile.
        if (stream)
            m_responseExpected = true;
    }
    const auto finish = [&](int rc) {
        std::lock_guard<std::mutex> state(m_stateMutex);
        unregister(tag);
        m_responseExpected = false;
        return rc;
    };
    if (!writeBlockTwice(*m_out, block, 20))
        return finish(kWriteFailed);

    const std::int64_t start = Win::Clock::nowMs();
    bool others = false, found = false;
    while (Win::Clock::nowMs() - start < timeoutMs) {
        if (stream) {
            // The receive thread needs the device lock for its recovery, so it must not be held
            // during the wait.
            deviceLock.unlock();
            if (!event.wait(timeoutMs))
                return finish(kNoAnswer);
            // deliverResponse and failWaiters set the event while holding this lock. Taking it
            // here makes sure they are done with event and status before both go out of scope.
            std::lock_guard<std::mutex> state(m_stateMutex);
            // status holds kAnswerBytes after a delivery and -100 after failWaiters, so a negative
            // value means that the stream broke down before the answer came.
            const int rc = status < 0 ? kNoAnswer : kOk;
            unregister(tag);
            m_responseExpected = false;
            return rc;
        }
        long n = long(kDirectReadBytes);
        if (!m_in->xferData(m_readBuffer.data(), n) || n <= 0) {
            m_out->abort();
            m_in->abort();
            m_device->reset();
            Win::Clock::sleepMs(20);
            return finish(kReadFailed);
        }
        const int rc = parseAnswer(m_readBuffer.data(), std::size_t(n), high, low, answer, &status);
        if (rc == kOk) {
            found = true;
            break;
        }
        others = others || rc == kOtherAnswers;
        // Grabbing may have been switched on during the direct read. The waiter is already
        // registered, so the next pass can move to the event. That wait gets the full timeoutMs
        // again: with 1000 ms and a switch after 900 ms, the call can last about 1900 ms.
        std::lock_guard<std::mutex> state(m_stateMutex);
        if (m_grabbing) {
            m_responseExpected = true;
            stream = true;
        }
    }
    int rc = found ? kOk : kNoAnswer;
    if (rc == kNoAnswer && others)
        rc = kOtherAnswers;
    return finish(rc);
}

// Repeats only when no answer came or the read failed; a closed device, a failed write or answers
// meant for others are returned at once. The mutex lets one such series finish before the next
// begins, so their attempts do not mix.
int Capture::transactRetry(std::uint8_t *block, std::uint8_t *answer, std::int64_t timeoutMs, int tries)
{
    std::lock_guard<std::mutex> lock(m_transactionMutex);
    int rc = kOk;
    for (int i = 0; i < tries; ++i) {
        rc = transact(block, answer, timeoutMs);
        if (rc != kNoAnswer && rc != kReadFailed)
            break;
    }
    return rc;
}

// Sends a block that is zero except for a sequence number and takes the success of the write as
// the result; no answer is awaited.
bool Capture::probeConnection()
{
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    if (!m_device || !m_out)
        return false;
    Block block{};
    block[1022] = m_sequence++;
    long len = long(kBlockBytes);
    return m_out->xferData(block.data(), len);
}

// Called from the receive thread and, through deliverFromStream, from the analysis threads. The
// newest waiter with matching bytes gets the answer and is removed, so one packet serves at most
// one waiter; a packet nobody waits for is dropped.
void Capture::deliverResponse(const std::uint8_t *packet)
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    for (auto it = m_waiters.rbegin(); it != m_waiters.rend(); ++it) {
        if (it->high != packet[1022] || it->low != packet[1023])
            continue;
        std::memcpy(it->answer, packet + kAnswerOffset, kAnswerBytes);
        *it->status = std::int32_t(kAnswerBytes);
        it->event->set();
        // Turns the reverse iterator into a forward one to the same element: with three waiters
        // and a match on the last, next(it).base() points to index 2, while it.base() would be
        // end().
        m_waiters.erase(std::next(it).base());
        return;
    }
}

// Wakes each waiter with a negative status, which transact reports as kNoAnswer, so transactRetry
// may send the block again.
void Capture::failWaiters()
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    for (Waiter &w : m_waiters) {
        *w.status = -100;
        w.event->set();
    }
    m_waiters.clear();
}

// Drops the unfinished frame and the waiting slots before the flag changes, so that a new run does
// not begin with data left from the last one.
void Capture::setGrabbing(bool on)
{
    m_frames.restart();
    {
        // Slots in a transfer or an analysis finish on their own; the rest are dropped.
        std::lock_guard<std::mutex> lock(m_slotMutex);
        for (Slot &slot : m_slots) {
            if (slot.receiving || slot.analysing)
                continue;
            slot.filled = slot.analysed = false;
            slot.marks = SlotMarks();
        }
    }
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_grabbing = on;
    }
    if (on) {
        m_frames.grabbingStarted(Win::Clock::nowMs());
    } else {
        m_frames.grabbingStopped();
        Win::Clock::sleepMs(20);
    }
}

bool Capture::grabbing() const
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    return m_grabbing;
}

bool Capture::responseExpected() const
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    return m_responseExpected;
}

int Capture::waitFrame(std::int64_t timeoutMs, DeliveredFrame *out)
{
    return m_frames.waitFrame(timeoutMs, [this] { return grabbing(); }, out);
}

int Capture::frameRates(float *complete, float *incomplete, float *total)
{
    return m_frames.frameRates(Win::Clock::nowMs(), complete, incomplete, total);
}

// Copies the four values under one lock, so a worker decides each pass on a consistent set.
Capture::Flags Capture::flags() const
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    return {m_stopRequest, m_grabbing, m_responseExpected, m_requestLength};
}

void Capture::threadExited()
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    ++m_exitedThreads;
}

int Capture::exitedThreads() const
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    return m_exitedThreads;
}

void Capture::setRequestLength(std::uint32_t bytes)
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    // Transfers write straight into a slot buffer, so the request must not exceed its size. The
    // receive thread picks up a new length on its next pass.
    m_requestLength = std::min(bytes, kSlotBytes);
}

std::uint32_t Capture::requestLength() const
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    return m_requestLength;
}

// Starts the analysis threads first and the receive thread last, so the consumers exist before
// data arrives. On failure the threads already started stay in m_threads and m_threadsStarted
// stays false; the caller must then have them joined, as open() does through close().
int Capture::startThreads()
{
    if (m_threadsStarted)
        return kOk;
    if (!m_in)
        return kNotOpen; // the receive thread needs the bulk-in endpoint
    joinThreads(); // workers of an earlier start that outlived its stop poll
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_stopRequest = false;
        m_exitedThreads = 0;
    }
    const auto start = [this](void (Capture::*body)()) {
        auto thread = Win::Thread::createSuspended([this, body] { (this->*body)(); });
        if (!thread)
            return false;
        // Set while the thread is still suspended, so that its body runs at this priority from the
        // beginning.
        if (g_timeCritical)
            thread->setPriority(Win::ThreadPriority::TimeCritical); // refused without the right: ignored
        thread->resume();
        m_threads.push_back(std::move(thread));
        return true;
    };
    for (int i = 0; i < kAnalysisThreads; ++i)
        if (!start(&Capture::analysisThread))
            return kThreadStartFailed;
    if (!start(&Capture::assemblyThread) || !start(&Capture::receiveThread))
        return kThreadStartFailed;
    m_threadsStarted = true;
    return kOk;
}

int Capture::stopThreads()
{
    if (!m_threadsStarted)
        return kOk;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_stopRequest = true;
        // Zeroed under the same lock that raises the stop flag: a worker can see the flag only
        // afterwards, so its exit is counted. The poll below ends early only if kThreadCount
        // matches what startThreads creates, 10 + 1 + 1 = 12.
        m_exitedThreads = 0;
    }
    const std::int64_t start = Win::Clock::nowMs();
    while (exitedThreads() < kThreadCount && Win::Clock::nowMs() - start < kStopPollMs)
        std::this_thread::yield();
    m_threadsStarted = false;
    return kOk;
}

// Raises the stop flag itself, because stopThreads returns without doing so after a start that
// failed halfway, and the joins would then wait for threads that were never told to end.
void Capture::joinThreads()
{
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        m_stopRequest = true;
    }
    for (auto &thread : m_threads)
        thread->join(-1);
    m_threads.clear();
}

// Claims a free slot for a transfer and returns its index, or -1 once a stop is requested. While
// no slot is free it polls, so slow analysis or assembly holds back new transfers instead of
// overwriting data.
int Capture::takeSlot()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_slotMutex);
            for (Slot &slot : m_slots) {
                if (slot.filled || slot.receiving || !slot.buffer)
                    continue;
                slot.receiving = true;
                slot.analysing = slot.analysed = false;
                slot.marks = SlotMarks();
                // Numbered when the transfer is about to be submitted. The analysis and assembly
                // threads go by this number, since the position in m_slots says nothing about age.
                slot.sequence = m_slotSequence++;
                return int(&slot - m_slots.data());
            }
        }
        if (flags().stop)
            return -1;
        sleepMicroseconds(500);
    }
}

void Capture::giveBack(int slot)
{
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> lock(m_slotMutex);
    m_slots[std::size_t(slot)].filled = false;
    m_slots[std::size_t(slot)].receiving = false;
}

void Capture::deliverFromStream(void *capture, const std::uint8_t *packet)
{
    static_cast<Capture *>(capture)->deliverResponse(packet);
}

// Keeps two transfers outstanding, so one is already queued while the other is being handled. The
// contexts belong to this thread alone. Any error goes through one recovery path that ends in the
// idle state, from which the next pass submits both transfers afresh.
void Capture::receiveThread()
{
    struct Context
    {
        Usb::OverlapContext *transfer = nullptr;
        int slot = -1;
    };
    Context contexts[2];
    bool idle = true;
    int current = 0;
    Usb::CyEndPoint *in = m_in;

    const auto finish = [&](Context &c) {
        if (!c.transfer)
            return;
        in->waitForXfer(c.transfer, kTransferWaitMs);
        long n = 0;
        in->finishDataXfer(m_slots[std::size_t(c.slot)].buffer.get(), n, c.transfer);
        c.transfer = nullptr;
    };
    // Finishes each outstanding transfer before its slot is given back; otherwise a new owner
    // could get a buffer that a transfer is still writing to.
    const auto release = [&] {
        for (Context &c : contexts) {
            finish(c);
            giveBack(c.slot);
            c.slot = -1;
        }
    };
    // A new transfer into a new slot on c; false when it could not start.
    const auto submit = [&](Context &c, std::uint32_t length) {
        c.slot = takeSlot();
        if (c.slot < 0)
            return false;
        c.transfer = in->beginDataXfer(m_slots[std::size_t(c.slot)].buffer.get(), long(length));
        // A transfer object can come back although the submission failed, so it is finished here.
        // The slot stays in c.slot for release() to give back.
        if (!c.transfer || in->ntStatus() != 0 || in->usbdStatus() != 0) {
            OutputDebugStringA("Fx3 begindata xfer fail");
            if (c.transfer) {
                long n = 0;
                in->finishDataXfer(m_slots[std::size_t(c.slot)].buffer.get(), n, c.transfer);
                c.transfer = nullptr;
            }
            return false;
        }
        return true;
    };

    for (;;) {
        const Flags f = flags();
        if (f.stop) {
            if (m_stopHook)
                m_stopHook();
            release();
            in->abort();
            threadExited();
            return;
        }
        if (!f.grabbing && !f.responseExpected) {
            if (!idle) {
                // While idle, transact reads this endpoint directly under the device lock. Holding
                // the lock here keeps it out until the outstanding transfers are finished and
                // aborted.
                std::lock_guard<std::mutex> device(m_deviceMutex);
                release();
                in->abort();
                Win::Clock::sleepMs(8);
                idle = true;
            }
            Win::Clock::sleepMs(15);
            continue;
        }
        if (idle) {
            idle = false;
            current = 0;
            bool failed = !submit(contexts[0], f.requestLength);
            if (!failed) {
                sleepMicroseconds(1000);
                failed = !submit(contexts[1], f.requestLength);
            }
            if (failed) {
                idle = true;
                std::lock_guard<std::mutex> device(m_deviceMutex);
                in->abort();
                Win::Clock::sleepMs(20);
                release();
            }
            continue;
        }

        Context &c = contexts[current];
        bool error = false;
        // A transfer that does not complete within 100 ms counts as an error and leads to the
        // device reset below.
        if (!c.transfer || !in->waitForXfer(c.transfer, kTransferWaitMs)) {
            OutputDebugStringA("wait for xfer data timeout");
            error = true;
        } else {
            Slot &slot = m_slots[std::size_t(c.slot)];
            long n = 0;
            const bool ok = in->finishDataXfer(slot.buffer.get(), n, c.transfer);
            c.transfer = nullptr;
            if (!ok || n < 1) {
                OutputDebugStringA("fx bulk finishdataxfer fail");
                error = true;
            } else {
                const std::uint8_t *response = nullptr;
                const std::size_t kept =
                    trimTransfer(slot.buffer.get(), std::min<std::size_t>(std::size_t(n), kSlotBytes), &response);
                // The answer is copied out before the slot is marked filled, since from then on an
                // analysis thread may work on the buffer.
                if (response)
                    deliverResponse(response);
                {
                    std::lock_guard<std::mutex> lock(m_slotMutex);
                    slot.marks.length = std::uint32_t(kept);
                    slot.filled = true;
                    slot.receiving = false;
                }
                // The slot now belongs to the analysis and assembly threads, and this context
                // takes another one.
                c.slot = -1;
                error = !submit(c, f.requestLength);
            }
        }
        if (error) {
            {
                std::lock_guard<std::mutex> device(m_deviceMutex);
                release();
                if (m_out)
                    m_out->abort();
                in->abort();
                Win::Clock::sleepMs(10);
                if (m_device) {
                    m_device->reset();
                    ++m_streamRecoveries;
                }
                Win::Clock::sleepMs(20);
                // The next pass then submits two new transfers, starting again with context 0.
                idle = true;
            }
            // Done after the reset and outside the device lock, so a woken transaction can send
            // again without waiting for this recovery.
            failWaiters();
            continue;
        }
        // Alternating keeps completion in submission order: with sequences 5 and 6 outstanding, 5
        // is finished and replaced by 7, then 6 is awaited, then 7.
        current ^= 1;
    }
}

// Several threads run this loop. Each claims the oldest filled slot by setting analysing under the
// lock, then works on the buffer without the lock so that the others can go on. It also runs while
// an answer is expected without grabbing, because answers can be found in the stream data.
void Capture::analysisThread()
{
    for (;;) {
        const Flags f = flags();
        if (f.stop) {
            threadExited();
            return;
        }
        if (!f.grabbing && !f.responseExpected) {
            Win::Clock::sleepMs(10);
            continue;
        }
        Slot *slot = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_slotMutex);
            for (Slot &s : m_slots)
                if (s.filled && !s.analysing && !s.analysed && (!slot || s.sequence < slot->sequence))
                    slot = &s;
            if (slot)
                slot->analysing = true;
        }
        if (!slot) {
            Win::Clock::sleepMs(2);
            continue;
        }
        const std::uint32_t length = std::min(slot->marks.length, kSlotBytes);
        const SlotMarks marks = analyseTransfer(slot->buffer.get(), length, &Capture::deliverFromStream, this);
        if (marks.hasLeader)
            m_frames.setLeaderFields(marks.leader);
        std::lock_guard<std::mutex> lock(m_slotMutex);
        slot->marks = marks;
        // The assembly thread takes no slots while grabbing is off, so the slot is freed here;
        // otherwise it would stay filled and the pool would run dry.
        if (!f.grabbing)
            slot->filled = slot->receiving = false;
        slot->analysing = false;
        slot->analysed = true;
    }
}

// Feeds the slots to m_frames strictly by sequence. While grabbing is off it keeps dropping the
// partial frame and waking the pull waiter, so that a waiting caller need not sit out its
// time-out.
void Capture::assemblyThread()
{
    for (;;) {
        const Flags f = flags();
        if (f.stop) {
            m_frames.wakeWaiter();
            threadExited();
            return;
        }
        if (!f.grabbing) {
            m_frames.restart();
            m_frames.wakeWaiter();
            Win::Clock::sleepMs(10);
            continue;
        }
        Slot *slot = nullptr;
        {
            // The oldest filled slot is looked for first and checked for analysis second. If 8 is
            // analysed while 7 is still in work, nothing is taken until 7 is done; picking 8 would
            // put its bytes ahead of those of 7.
            std::lock_guard<std::mutex> lock(m_slotMutex);
            Slot *oldest = nullptr;
            for (Slot &s : m_slots)
                if (s.filled && (!oldest || s.sequence < oldest->sequence))
                    oldest = &s;
            if (oldest && oldest->analysed && !oldest->analysing)
                slot = oldest;
        }
        if (!slot) {
            Win::Clock::sleepMs(10);
            continue;
        }
        m_frames.assemble(slot->buffer.get(), slot->marks);
        std::lock_guard<std::mutex> lock(m_slotMutex);
        // Frees the slot for takeSlot, so it must come after assemble() has finished with the
        // buffer.
        slot->filled = false;
        slot->marks.leaderSeen = slot->marks.trailerSeen = false;
    }
}

} // namespace Fx3
