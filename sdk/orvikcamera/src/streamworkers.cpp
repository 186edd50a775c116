/*
 * Carries camera data from two USB bulk-in endpoints to the client's callbacks, one thread per
 * stage, with queues on the device between them. The image reader fills packetQueue, the
 * reassembly loop turns that into frameQueue, and the frame loop ends in a callback; the
 * statistics reader fills statsQueue for the AE loop. The three queue-fed loops take their work
 * through takeRecord and leave once deviceLost is set. The readers instead keep their transfers
 * cycling while the stream isn't running and just skip the push. A record popped from a queue goes
 * back to that same queue on each path.
 */
#include "streamworkers.h"

#include "aesender.h"
#include "bayerrgb.h"
#include "frameassembler.h"
#include "commandsender.h"
#include "orvikcam_packet.h"
#include "orvikcamdevice.h"
#include "orvikcaminstance.h"

#include "winclock.h"

#include <glog/logging.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace Orvikcamera {

namespace {

constexpr size_t kPacketBytes = 16384;
// One image transfer holds 262144 bytes, that is 16 packets of kPacketBytes. The modulo 16 test in
// bufferThreadFunc depends on this ratio.
constexpr size_t kTransferBytes = 8192 * 32;
constexpr int kImageTransfers = 16;
constexpr size_t kStatsBytes = 288 * 32;
// Also bounds how long a reader's ordinary wait can delay its next look at quitting().
constexpr int64_t kWaitMs = 200;
constexpr int64_t kLongWaitMs = 1500;
constexpr size_t kRgbBytes = DeviceBuffers::kRgbBytes;

bool endpointError(const Usb::CyEndPoint *ep)
{
    return ep->ntStatus() != Usb::kNtSuccess || ep->usbdStatus() != Usb::kUsbdSuccess;
}

void sendStartCommand(OrvikcamDevice &device)
{
    LOG(WARNING) << "Orvikcam_Start_Cmd";
    synchSendData(&device, kStreamStart.data(), int(kStreamStart.size()));
}

// A null frame with length -1 is how the client learns of the loss, so a frame callback has to
// test its pointer before reading.
void notifyLost(OrvikcamDevice &device)
{
    const OrvikcamDevice::Callbacks cb = device.callbacks();
    if (cb.frame)
        cb.frame(nullptr, -1, 0, 0, cb.context);
}

// The overlapped transfers of one reader, each with its own buffer.
class TransferRing
{
public:
    // The buffers are allocated once and never resized, because a transfer in flight keeps writing
    // to the address it was given.
    TransferRing(Usb::CyEndPoint *ep, int count, size_t length)
        : m_ep(ep), m_length(length), m_buffers(size_t(count), std::vector<uint8_t>(length, 0xEF)),
          m_contexts(size_t(count), nullptr)
    {
    }
    // The body runs before the members are destroyed, so the transfers are aborted and collected
    // while their buffers still exist.
    ~TransferRing() { release(); }

    int count() const { return int(m_buffers.size()); }
    uint8_t *buffer(int i) { return m_buffers[size_t(i)].data(); }
    size_t length() const { return m_length; }

    // Begins transfer i; false when the endpoint reports an error.
    bool begin(int i, long length = 0)
    {
        // The slot must be empty, since its old context is overwritten. A context is stored even
        // when the endpoint reports an error, so that cancelAll can still collect it.
        m_contexts[size_t(i)] = m_ep->beginDataXfer(buffer(i), length ? length : long(m_length));
        return m_contexts[size_t(i)] && !endpointError(m_ep);
    }
    // Transfer size, then every transfer in order; false on an endpoint error.
    bool queueAll()
    {
        // Set each time because readSingle changes the endpoint's transfer size. If a begin fails,
        // the slots already started stay in flight until the caller releases the ring.
        m_ep->setXferSize(m_length);
        for (int i = 0; i < count(); ++i)
            if (!begin(i))
                return false;
        return true;
    }
    // An empty slot gives false at once, which the caller can't tell from a timeout.
    bool wait(int i, int64_t ms) { return m_contexts[size_t(i)] && m_ep->waitForXfer(m_contexts[size_t(i)], ms); }
    // Received bytes, -1 when the finish failed.
    long finish(int i)
    {
        Usb::OverlapContext *ctx = m_contexts[size_t(i)];
        // Cleared before the finish, which frees the context, so that no later wait or cancelAll
        // can use it again.
        m_contexts[size_t(i)] = nullptr;
        if (!ctx)
            return -1;
        long len = long(m_length);
        return m_ep->finishDataXfer(buffer(i), len, ctx) ? len : -1; // frees ctx
    }
    // Aborts the endpoint and collects every transfer in flight.
    void cancelAll()
    {
        // The abort comes first so that pending transfers end early instead of each running into
        // its timeout. Afterwards every slot is empty, so a second call, such as the destructor's
        // after an explicit release, only repeats the abort.
        m_ep->abort();
        for (int i = 0; i < count(); ++i) {
            if (!m_contexts[size_t(i)])
                continue;
            // The result is ignored: finish has to run either way, as it frees the context.
            wait(i, kWaitMs);
            finish(i);
        }
    }
    void release() { cancelAll(); }

private:
    Usb::CyEndPoint *m_ep;
    size_t m_length;
    std::vector<std::vector<uint8_t>> m_buffers;
    // Null marks a slot with no transfer in flight.
    std::vector<Usb::OverlapContext *> m_contexts;
};

// One transfer of length bytes into buf on its own (the ring is idle); false
// when it failed. number: the packet number read, or -1.
bool readSingle(Usb::CyEndPoint *ep, uint8_t *buf, size_t length, bool retry, int &number)
{
    number = -1;
    // Leaves the endpoint at this transfer size; both recovery paths call queueAll afterwards,
    // which restores the ring's.
    ep->setXferSize(length);
    Usb::OverlapContext *ctx = ep->beginDataXfer(buf, long(length));
    if (!ctx)
        return false;
    // Waits 1.5 s, or up to 3 s with retry. Even after a timeout the transfer is finished below,
    // because that call frees the context.
    if (!ep->waitForXfer(ctx, kLongWaitMs)) {
        LOG(WARNING) << "btimeout:" << 0;
        if (retry && !ep->waitForXfer(ctx, kLongWaitMs))
            LOG(WARNING) << "btimeout2222:" << 0;
    }
    long len = long(length);
    if (!ep->finishDataXfer(buf, len, ctx))
        return false;
    // The packet number is read only when at least 10 bytes arrived, the same minimum as in
    // bufferThreadFunc.
    if (len >= 10)
        number = packetNumber(buf);
    return true;
}

// Reads the rest of a packet whose transfer went out of step: T bytes, where
// T = last marker - received + 16384, kept within one packet.
void readTail(Usb::CyEndPoint *ep, uint8_t *buf, int number, long received)
{
    // The last marker shows where the unfinished packet began. With 262144 bytes received and the
    // marker at 253952, 8192 bytes of that packet are here, and 253952 - 262144 + 16384 leaves
    // 8192 to read.
    const size_t offset = findLastPacketMarker(buf, size_t(received > 0 ? received : 0));
    long tail = long(offset) - received + long(kPacketBytes);
    LOG(WARNING) << "fx3 data packnum:" << number;
    LOG(WARNING) << "recv package len:" << received;
    LOG(WARNING) << "fx3 valid_len:" << offset;
    LOG(WARNING) << "fx3 lenlen:" << tail;
    // With no marker the offset is 0, and a full transfer gives 0 - 262144 + 16384, a negative
    // size; a whole packet is read instead.
    if (tail <= 0 || tail > long(kPacketBytes))
        tail = long(kPacketBytes);
    int number2 = -1;
    if (readSingle(ep, buf, size_t(tail), false, number2))
        LOG(WARNING) << "lenlenlenlenlenlen:" << tail;
}

// Skips to the end of the current frame with single-packet reads.
void resyncToFrameEnd(OrvikcamDevice &device, WorkerControl &control, uint8_t *buf, uint32_t packetsPerFrame)
{
    int last = 0;
    // Ends when the frame's last packet number is read. The attempt limit ends it too when that
    // number never turns up, for instance because reads fail and leave last at -1.
    for (uint32_t attempt = 0; attempt < packetsPerFrame && last != int(packetsPerFrame); ++attempt) {
        if (control.quitting())
            return;
        readSingle(device.bulkIn, buf, kPacketBytes, true, last);
        // A number beyond the frame means this read is out of step as well, so the rest of that
        // packet is taken before the next attempt.
        if (last > int(packetsPerFrame))
            readTail(device.bulkIn, buf, last, long(kPacketBytes));
    }
}

bool lost(const OrvikcamInstance &instance, const WorkerControl &control)
{
    return control.quitting() || instance.deviceLost;
}

// One turn of the run and stop protocol of a thread fed by queue: a record to
// handle, or null (stopped, not running or nothing queued). A stop clears the
// queue and runs onStop before it is acknowledged.
template <typename OnStop>
std::unique_ptr<BufferRecord> takeRecord(FrameBufferQueue &queue, WorkerControl &control, OnStop onStop)
{
    // Tested before running() so that a stop is acknowledged even when the thread is idle. It is
    // seen only between records, so the thread is not inside a callback when it acknowledges.
    if (control.stopRequested()) {
        queue.clear();
        onStop();
        control.acknowledgeStop();
        Win::Clock::sleepMs(1);
        return nullptr;
    }
    if (!control.running()) {
        control.idle(1000); // woken at once by Start, Stop and Close
        return nullptr;
    }
    // The caller owns the record until it passes it to queue.release.
    std::unique_ptr<BufferRecord> record = queue.pop();
    if (!record)
        Win::Clock::sleepMs(1);
    return record;
}

} // namespace

size_t findLastPacketMarker(const uint8_t *buffer, size_t length)
{
    if (!buffer || length < 1024)
        return 0;
    // Starts at the last whole 1024-byte block: a length of 2500 tests 1024, then 0. A marker at 0
    // and no marker at all both return 0.
    for (size_t off = (length / 1024 - 1) * 1024;; off -= 1024) {
        if (off + 4 <= length && buffer[off] == 0xB8 && buffer[off + 1] == 0xB8 && buffer[off + 2] == 0
            && buffer[off + 3] == 0)
            return off;
        // Tested before the step down, since off is unsigned and would wrap past 0.
        if (off == 0)
            return 0;
    }
}

// Slot i is always the oldest transfer. It is finished, checked, pushed if whole and in step, and
// queued again behind the others, which keeps the packets in arrival order. Each whole transfer
// should open with packet 1, 17, 33 and so on; other numbers lead to one of the recovery branches.
void bufferThreadFunc(OrvikcamInstance &instance, OrvikcamDevice &device, WorkerControl &control)
{
    Usb::CyEndPoint *ep = device.bulkIn;
    if (!ep) {
        // The start is reported on the early exits too, not only when the loop is about to run.
        control.started();
        LOG(INFO) << "thread bufferThreadFunc exit.\n";
        return;
    }
    ep->setPacketSize(8192);
    TransferRing ring(ep, kImageTransfers, kTransferBytes);
    // The slots that did start are collected before the start is reported. This exit leaves
    // deviceLost unset and calls no callback.
    if (!ring.queueAll()) {
        sendStartCommand(device);
        ring.release();
        device.ledState = 1;
        control.started();
        LOG(INFO) << "thread bufferThreadFunc exit.\n";
        return;
    }
    control.started();
    int i = 0;
    bool endpointFailed = false;
    while (!control.quitting()) {
        // While paused, the transfers are left alone and no waits are counted as abnormal.
        if (device.readersPaused || !device.bulkIn) {
            Win::Clock::sleepMs(1);
            continue;
        }
        if (!ring.wait(i, kWaitMs)) {
            LOG(WARNING) << "set outtime fail:" << 0;
            Win::Clock::sleepMs(1);
            const int count = ++device.abnormalWaits;
            LOG(WARNING) << "iAbnomalTimes:" << count;
            // Counts only timeouts in a row, as a completed wait resets it. With fx3WaitTimes at
            // 5, the sixth timeout, after roughly 1.2 s of waiting, declares the device lost.
            if (count > instance.fx3WaitTimes) {
                instance.deviceLost = true;
                device.abnormalWaits = 0;
                notifyLost(device);
                // endpointFailed stays false here, so the block after the loop doesn't notify the
                // client a second time.
                break;
            }
            Win::Clock::sleepMs(1);
            continue;
        }
        device.abnormalWaits = 0;
        // The slot is now empty: each path below must begin it again or rebuild the whole ring.
        const long received = ring.finish(i);
        // A failed or very short transfer gives -1, which passes by all the checks and is requeued
        // without a push.
        const int number = received >= 10 ? packetNumber(ring.buffer(i)) : -1;
        const uint32_t perFrame = device.geometry().packetsPerFrame;
        if (number > int(perFrame)) {
            // Out of step inside a packet: read its tail, then start the ring
            // anew so that transfers are handled in arrival order.
            readTail(ep, ring.buffer(i), number, received);
            ring.cancelAll();
            if (!ring.queueAll()) {
                endpointFailed = true;
                break;
            }
            // After queueAll slot 0 is the oldest transfer again.
            i = 0;
            Win::Clock::sleepMs(1);
            continue;
        }
        // Number 17 passes, as 16 % 16 is 0; number 20 leaves 3, so the transfer doesn't start on
        // a 16-packet boundary. The ring is cancelled first because the single reads need the
        // endpoint to themselves, and buffer i then serves as scratch space.
        if (number >= 1 && (number - 1) % 16 != 0) {
            LOG(WARNING) << "bErrNumFlag iGetPacknum:" << number << "  i:" << i;
            ring.cancelAll();
            resyncToFrameEnd(device, control, ring.buffer(i), perFrame);
            if (!ring.queueAll()) {
                endpointFailed = true;
                break;
            }
            i = 0;
            Win::Clock::sleepMs(1);
            continue;
        }
        // A short transfer that starts in step is dropped and only its own slot is requeued, so
        // the others keep their order.
        if (number >= 1 && received < long(kTransferBytes)) {
            LOG(WARNING) << "iRecvPackageLen iGetPacknum:" << number << "  i:" << i;
            ring.begin(i);
            i = (i + 1) % kImageTransfers;
            Win::Clock::sleepMs(1);
            continue;
        }
        if (number >= 1) {
            if (control.stopRequested())
                control.acknowledgeStop();
            // The push must be done with the buffer before begin below hands it back for new data.
            if (control.running())
                device.packetQueue.push(ring.buffer(i), uint32_t(kTransferBytes));
        }
        if (!ring.begin(i)) {
            endpointFailed = !control.quitting(); // close aborts the endpoint
            break;
        }
        i = (i + 1) % kImageTransfers;
    }
    // deviceLost is set before the callback runs, so code called from it already sees the flag.
    if (endpointFailed) {
        LOG(WARNING) << "bufferThreadFunc BulkInEndPt->NtStatus=" << ep->ntStatus();
        LOG(WARNING) << "bufferThreadFunc BulkInEndPt->UsbdStatus=" << ep->usbdStatus();
        sendStartCommand(device);
        instance.deviceLost = true;
        notifyLost(device);
    }
    ring.release();
    LOG(INFO) << "thread bufferThreadFunc exit.\n";
}

// Uses a ring of one slot, so there is never more than one statistics transfer in flight.
void aeBufferThreadFunc(OrvikcamInstance &, OrvikcamDevice &device, WorkerControl &control)
{
    Usb::CyEndPoint *ep = device.stats;
    if (!ep) {
        control.started();
        LOG(INFO) << "thread AEbufferThreadFunc exit.\n";
        return;
    }
    ep->setPacketSize(288);
    TransferRing ring(ep, 1, kStatsBytes);
    if (!ring.queueAll()) {
        ring.release();
        control.started();
        LOG(INFO) << "thread AEbufferThreadFunc exit.\n";
        return;
    }
    control.started();
    // Lives as long as the thread, so the pairing of halves carries on across a stop and restart.
    StatsPieceTracker pieces;
    while (!control.quitting()) {
        if (device.readersPaused || !device.stats) {
            Win::Clock::sleepMs(1);
            continue;
        }
        // Timeouts are not counted here: a silent statistics endpoint doesn't mark the device as
        // lost.
        if (!ring.wait(0, kWaitMs))
            continue;
        const long received = ring.finish(0);
        if (control.stopRequested())
            control.acknowledgeStop();
        // Every packet read is marked, kept or not: one left unmarked would
        // pair each later second half with the next block's first.
        if (received >= 0) {
            const StatsPiece piece = pieces.next(ring.buffer(0), size_t(received));
            if (control.running())
                device.statsQueue.push(ring.buffer(0), uint32_t(received), piece.mark());
        }
        ring.begin(0);
    }
    ring.release();
    LOG(INFO) << "thread AEbufferThreadFunc exit.\n";
}

void packageThreadFunc(OrvikcamInstance &instance, OrvikcamDevice &device, WorkerControl &control)
{
    control.started();
    FrameAssembler assembler(device.buffers.assembly.data(), device.buffers.assembly.size());
    const auto complete = [&](const uint8_t *frame, uint32_t bytes) {
        // A first byte of 1 sends the frame to balanceRequest; it is neither counted nor queued
        // for display.
        if (frame[0] == 1) {
            instance.balanceRequest(device, frame, bytes);
        } else {
            ++instance.frameCount;
            device.frameQueue.push(frame, bytes);
        }
    };
    while (!lost(instance, control)) {
        // The reset on stop keeps packets of a half-built frame from being joined with those that
        // arrive after a restart.
        std::unique_ptr<BufferRecord> record = takeRecord(device.packetQueue, control, [&] { assembler.reset(); });
        if (!record)
            continue;
        assembler.add(record->data.get(), record->size, device.geometry(), instance.temperatureBytes, complete);
        device.packetQueue.release(std::move(record));
    }
    LOG(INFO) << "thread thread_packageFunc exit.\n";
}

void frameThreadFunc(OrvikcamInstance &instance, OrvikcamDevice &device, WorkerControl &control)
{
    control.started();
    while (!lost(instance, control)) {
        std::unique_ptr<BufferRecord> record = takeRecord(device.frameQueue, control, [] {});
        if (!record)
            continue;
        const uint32_t width = instance.currentWidth, height = instance.currentHeight;
        // Expects at least one byte per pixel. After a switch to 3840 x 2160, a queued 1920 x 1080
        // record has 2073600 bytes against 8294400 needed and is dropped. The 64-bit product can't
        // overflow.
        if (uint64_t(record->size) < uint64_t(width) * height) {
            device.frameQueue.release(std::move(record));
            continue;
        }
        // Works once per request, and only a record that passed the size test uses it up.
        if (instance.dropNextFrame) {
            Win::Clock::sleepMs(1);
            instance.dropNextFrame = false;
            device.frameQueue.release(std::move(record));
            Win::Clock::sleepMs(1);
            continue;
        }
        const bool full = width == 3840;
        const uint32_t w = full ? 3840 : 1920, h = full ? 2160 : 1080;
        // Reads the record through a reference, so it may be called only before the record is
        // released.
        auto demosaic = [&](uint8_t *out) {
            const uint8_t vector = instance.avx2Supported ? 1 : 0;
            if (instance.verticalFlip)
                BayerToRgb24Flipped(record->data.get(), out, w, h, vector, instance.imageFormat);
            else
                BayerToRgb24(record->data.get(), out, w, h, vector, instance.imageFormat);
        };
        const OrvikcamDevice::Callbacks cb = device.callbacks();
        if (uint64_t(width) * height * 3 > kRgbBytes) {
            // set_Size took a size no buffer holds: nothing is delivered.
            device.frameQueue.release(std::move(record));
            continue;
        }
        // A capture takes the frame over: it isn't passed to the frame callback or added to
        // rgbFrameCount. The request is cleared even when the buffers are missing, so it isn't
        // tried again on the next frame.
        if (device.capturePending) {
            uint8_t *rgb = device.buffers.captureRgb.data();
            uint8_t *copy = device.buffers.captureCopy.data();
            if (rgb && copy && device.buffers.captureRgb.size() >= kRgbBytes
                && device.buffers.captureCopy.size() >= kRgbBytes) {
                demosaic(rgb);
                // The whole buffer is copied and its full size reported at either resolution. A
                // 1920 x 1080 image fills just the first 6220800 bytes, so a client has to go by
                // width and height.
                std::memcpy(copy, rgb, kRgbBytes);
                if (cb.capture)
                    cb.capture(copy, int(kRgbBytes), int(width), int(height), cb.context);
            }
            device.capturePending = false;
            device.frameQueue.release(std::move(record));
            continue;
        }
        uint8_t *out = nullptr;
        {
            // The lock covers only taking the slot; the conversion and the callback run without
            // it.
            std::lock_guard<std::mutex> lock(instance.frameLock);
            out = device.buffers.rgbRing.next();
        }
        if (device.buffers.rgbRing.bufferSize() < kRgbBytes)
            out = nullptr; // a ring cut short (tests) holds no frame
        if (out && (width == 3840 || width == 1920))
            demosaic(out);
        ++instance.rgbFrameCount;
        if (out && cb.frame)
            cb.frame(out, int(kRgbBytes), int(width), int(height), cb.context);
        device.frameQueue.release(std::move(record));
    }
    LOG(INFO) << "thread thread_frameFunc exit.\n";
}

// Appends one statistics record to "ae.data" in the working folder.
void appendToFile(const BufferRecord &record)
{
    // Opened and closed for each record, so every one is flushed as it is written. Records follow
    // each other with no separator, and one is skipped if the file can't be opened.
    if (FILE *f = std::fopen("ae.data", "ab+")) {
        std::fwrite(record.data.get(), 1, record.size, f);
        std::fclose(f);
    }
}

void thread_sendAeFunc(OrvikcamInstance &instance, OrvikcamDevice &device, WorkerControl &control)
{
    control.started();
    while (!lost(instance, control)) {
        std::unique_ptr<BufferRecord> record = takeRecord(device.statsQueue, control, [] {});
        if (!record)
            continue;
        if (instance.ae.sdkLogOn)
            appendToFile(*record);
        // The mark was set when the packet was read, so records cleared from the queue can't shift
        // the pairing of halves.
        processStatsPacket(instance, device, record->data.get(), record->size, StatsPiece::fromMark(record->mark));
        device.statsQueue.release(std::move(record));
    }
    LOG(INFO) << "thread thread_sendAeFunc exit.\n";
}

void installStreamWorkers(OrvikcamInstance &instance, OrvikcamDevice &device)
{
    // The loops keep these raw pointers, so both objects must outlive the device's workers.
    OrvikcamInstance *in = &instance;
    OrvikcamDevice *dev = &device;
    device.setWorkerLoop(Worker::ImageReader, [in, dev](WorkerControl &c) { bufferThreadFunc(*in, *dev, c); });
    device.setWorkerLoop(Worker::StatsReader, [in, dev](WorkerControl &c) { aeBufferThreadFunc(*in, *dev, c); });
    device.setWorkerLoop(Worker::AeSender, [in, dev](WorkerControl &c) { thread_sendAeFunc(*in, *dev, c); });
    device.setWorkerLoop(Worker::Reassembly, [in, dev](WorkerControl &c) { packageThreadFunc(*in, *dev, c); });
    device.setWorkerLoop(Worker::Frame, [in, dev](WorkerControl &c) { frameThreadFunc(*in, *dev, c); });
}

} // namespace Orvikcamera
