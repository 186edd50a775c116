/*
 * Collects one frame from overlapped USB reads into the caller's buffer. UsbGrabFrame keeps the
 * grab buffers reading, waits for the oldest read and passes its bytes to a packet check, which
 * copies them and counts the block, or rejects it. A rejected block restarts the frame until the
 * retry limit is reached. GrabRun tracks the outstanding reads and ends them on the way out,
 * because the buffers and events belong to CUsb and outlive the call. A read that could not be
 * ended stays marked in m_reading, where the next call finds it.
 */
#include "usb_device.h"

#include "manualresetevent.h"
#include "orvikcamlog.h"
#include "processstart.h"
#include "winapi.h"

#include <cstring>
#include <deque>

namespace orvikcam {

using namespace Usb::Vyra;

DeviceCounters CUsb::GetCounters()
{
    DeviceCounters c {};
    std::uint8_t *bytes = reinterpret_cast<std::uint8_t *>(&c);
    // The counters go to fixed byte offsets 16 and 20, and the rest of the struct stays zero. A
    // change to the layout of DeviceCounters must be matched here.
    std::memcpy(bytes + 16, &m_retryCounter, 4);
    std::memcpy(bytes + 20, &m_badFrameCounter, 4);
    return c;
}

int CUsb::ReadsInFlight() const
{
    int n = 0;
    for (bool r : m_reading)
        n += r ? 1 : 0;
    return n;
}

// Plans the block sequence of a frame. It also resets bytesCopied, lastLength, blockCount and
// mode, which OnGrabPacket2630 changes as it goes, so each retry has to call it again. blockLength
// must not be 0.
void CUsb::Calc2630(GrabFrame &f)
{
    const std::uint32_t q = f.frameLength / f.blockLength, r = f.frameLength % f.blockLength;
    f.bytesCopied = 0;
    f.lastLength = r;
    f.blockCount = q + 1;
    // A frame of whole blocks still ends with an empty one: 131072 bytes in blocks of 65536 are
    // read as 65536, 65536 and 0.
    if (r == 0) {
        f.mode = 1;
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: a, nBlockNum = %u", "Calc2630", f.blockCount);
    } else if (r % 16384) {
        // Here the tail is followed by an empty block. 100000 bytes in blocks of 65536 leave
        // 34464, not a multiple of 16384, so the reads are 65536, 34464 and 0.
        f.mode = 4;
        f.blockCount = q + 2;
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: c, nBlockNum = %u", "Calc2630", f.blockCount);
    } else {
        // A tail that is a multiple of 16384 comes last, with no empty block after it: 98304 bytes
        // are read as 65536 and 32768.
        f.mode = 2;
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: b, nBlockNum = %u", "Calc2630", f.blockCount);
    }
}

bool CUsb::OnGrabPacket(GrabFrame &f, std::uint32_t index, void *)
{
    const std::uint32_t n = f.blocksRead + 1;
    const std::uint32_t expected = n == f.blockCount ? f.lastLength : f.blockLength;
    const std::uint32_t got = f.returned[index];
    // The offset follows from the block number alone, which holds because a block is only counted
    // once its length matched exactly.
    const std::size_t at = std::size_t(f.blocksRead) * f.blockLength;
    if (got != expected || at + got > f.frameLength) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: bad, nReaded = %u, nLength = %u, nReturn = %u", "OnGrabPacket", n,
                        expected, got);
        return false;
    }
    if (got)
        std::memcpy(f.destination + at, m_grabBuffers[index].get(), got);
    f.blocksRead.fetch_add(1);
    ORVIKCAM_LOG_IF(kFlagLogVerbose, "%s: ok, nReaded = %u, nLength = %u, nReturn = %u", "OnGrabPacket", n, expected,
                    got);
    return true;
}

bool CUsb::OnGrabPacket2630(GrabFrame &f, std::uint32_t index, void *)
{
    const std::uint32_t n = f.blocksRead + 1;
    // With mode 4 or 8 the block before the last carries lastLength and the last one is empty.
    // Otherwise lastLength belongs to the last block itself.
    const bool tailed = (f.mode & (4 | 8)) != 0;
    std::uint32_t expected;
    if (!tailed)
        expected = n == f.blockCount ? f.lastLength : f.blockLength;
    else
        expected = n == f.blockCount - 1 ? f.lastLength : n == f.blockCount ? 0 : f.blockLength;
    const std::uint32_t got = f.returned[index];
    const std::uint8_t *src = m_grabBuffers[index].get();
    if (got == expected && std::size_t(f.bytesCopied) + got <= f.frameLength) {
        f.blocksRead.fetch_add(1);
        if (got)
            std::memcpy(f.destination + f.bytesCopied, src, got);
        f.bytesCopied += got;
        ORVIKCAM_LOG_IF(kFlagLogVerbose, "%s: ok, nReaded = %u, nLength = %u, nReturn = %u", "OnGrabPacket", n,
                        expected, got);
        return true;
    }
    // Picks the last block that should carry data: the final one in mode 2, the one before the
    // empty block in the other modes.
    const std::uint32_t tail = (f.mode & 2) ? f.blockCount : f.blockCount - 1;
    // A tail up to 32 bytes short is accepted once per attempt, and the missing bytes are expected
    // as a block of their own. For 100000 bytes in blocks of 65536, a tail of 34448 instead of
    // 34464 raises blockCount from 3 to 4; block 3 must then bring 16 bytes and block 4 none.
    if (n == tail && got < expected && expected - got <= 32 && !(f.mode & 8) &&
        std::size_t(f.bytesCopied) + got <= f.frameLength) {
        f.blocksRead.fetch_add(1);
        if (f.mode & 2) {
            // Mode 2 had no empty block planned, so both the block of missing bytes and the empty
            // one are added.
            f.blockCount += 2;
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: nBlockNum + 2 = %u", "OnGrabPacket", f.blockCount);
        } else {
            f.blockCount += 1;
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: nBlockNum + 1 = %u", "OnGrabPacket", f.blockCount);
        }
        // Bit 8 switches to the tailed layout and blocks a second extension until Calc2630 sets
        // the mode afresh.
        f.mode += 8;
        f.lastLength = expected - got;
        if (got)
            std::memcpy(f.destination + f.bytesCopied, src, got);
        f.bytesCopied += got;
        ORVIKCAM_LOG_IF(kFlagLogVerbose, "%s: ok, nReaded = %u, nLength = %u, nReturn = %u, nLastBytes = %u",
                        "OnGrabPacket", n, expected, got, f.lastLength);
        return true;
    }
    ORVIKCAM_LOG_IF(kLogErrorMask, "%s: bad, nReaded = %u, nLength = %u, nReturn = %u", "OnGrabPacket", n, expected,
                    got);
    return false;
}

// One UsbGrabFrame call: the reads in flight and how the call ends.
struct GrabRun {
    CUsb &d;
    Win::ManualResetEvent *abort;
    std::int64_t wait; // ms, -1: none
    std::deque<int> order; // buffers of the outstanding blocks, oldest first
    // Reads issued for the current attempt. It is held against blockCount so that no read is
    // started past the end of the frame.
    std::uint32_t started = 0;

    bool anyReading() const
    {
        for (std::uint32_t j = 0; j < d.m_blockCount; ++j)
            if (d.m_reading[j])
                return true;
        return false;
    }

    void settle(int j)
    {
        d.m_reading[j] = false;
        for (auto it = order.begin(); it != order.end(); ++it)
            if (*it == j) {
                order.erase(it);
                break;
            }
    }

    // Waits for the reads still in flight (result 0, or -1).
    std::int32_t drain()
    {
        bool aborted = false;
        while (anyReading()) {
            // wait < 0 is INFINITE, above any bound
            if ((wait < 0 || wait > 5000) && !aborted) {
                d.AbortPipe();
                aborted = true;
            }
            Win::ManualResetEvent *events[kMaxGrabBuffers + 1];
            int which[kMaxGrabBuffers + 1];
            std::size_t n = 0;
            if (abort) {
                // The marker -1 tells the abort event apart from a buffer number when the wait
                // returns an index.
                which[n] = -1;
                events[n++] = abort;
            }
            for (std::uint32_t j = 0; j < d.m_blockCount; ++j)
                if (d.m_reading[j]) {
                    which[n] = int(j);
                    events[n++] = d.m_grabEvents[j].get();
                }
            const int w = Win::waitForMultiple(events, n, false, wait);
            if (w < 0) {
                d.AbortPipe();
                return finish(-1);
            }
            if (which[w] < 0) {
                d.AbortPipe(); // the reads end now, cancelled
                return finish(0);
            }
            settle(which[w]);
        }
        return 0;
    }

    // Waits up to 5 seconds for the remaining reads before handing back result, since the driver
    // may write into the buffers until they end. If they don't end in time, -1 replaces the result
    // and m_reading stays set.
    std::int32_t finish(std::int32_t result)
    {
        Win::ManualResetEvent *events[kMaxGrabBuffers];
        std::size_t n = 0;
        for (std::uint32_t j = 0; j < d.m_blockCount; ++j)
            if (d.m_reading[j])
                events[n++] = d.m_grabEvents[j].get();
        if (n == 0)
            return result;
        if (Win::waitForMultiple(events, n, true, 5000) != 0)
            return -1; // CloseUSB waits for them again
        for (std::uint32_t j = 0; j < d.m_blockCount; ++j)
            d.m_reading[j] = false;
        order.clear();
        return result;
    }

    // Turns a read error into the result of the call. A cancelled read only drains, a lost device
    // gives -2, and other errors reset the pipe while the budget lasts, then give -1. The frame is
    // given up in each case.
    std::int32_t failed(std::uint32_t e, int line)
    {
        ORVIKCAM_LOG_IF(kLogErrorMask, "grab: errno = %u, line = %d", e, line);
        if (e == ERROR_OPERATION_ABORTED)
            return drain();
        if (d.IsDeviceLost(e)) {
            d.AbortPipe();
            return finish(-2);
        }
        if (d.m_retryBudget > 0) {
            --d.m_retryBudget;
            d.AbortPipe();
            Win::Sleep(20);
            d.ResetPipe();
            Win::Sleep(50);
            if (d.IsDeviceLost(e)) {
                d.AbortPipe();
                return finish(-2);
            }
            return drain();
        }
        d.AbortPipe();
        return finish(-1);
    }
};

std::int32_t CUsb::UsbGrabFrame(std::uint8_t *destination, Win::ManualResetEvent *abortEvent, std::uint32_t blockSize,
                                std::uint32_t frameLength, std::uint32_t timeoutMs, std::uint32_t blockCount,
                                void *user)
{
    // A blockSize of 0 would divide by zero below, and m_blockSize is the upper limit for one
    // read.
    if (!destination || blockSize == 0 || blockSize > m_blockSize || !m_carrier.open() || m_blockCount == 0 ||
        !m_grabBuffers[0])
        return -1;
    GrabRun run {*this, abortEvent, -1, {}, 0};
    // A read left over from a call that timed out must have ended by now.
    for (std::uint32_t j = 0; j < m_blockCount; ++j)
        if (m_reading[j]) {
            // A set event means the old read has ended, so its buffer can be used again and its
            // data is dropped. If it is still running, the call fails before touching that buffer.
            if (!m_grabEvents[j]->isSet())
                return -1;
            m_reading[j] = false;
        }
    const std::int32_t retryLimit = m_framing2630 ? GetField() * 3 : GetField();
    std::int32_t retries = 0;
    const bool noPacketMode = m_noPacketTimeout != 0 && m_triggerMode == 0;
    // The shorter time wins: a timeoutMs of 3000 with m_noPacketTimeout at 1000 waits 1000 ms, and
    // a timeout then returns -3 instead of draining.
    std::uint32_t waitMs = noPacketMode ? std::min<std::uint32_t>(timeoutMs, std::uint32_t(m_noPacketTimeout)) : timeoutMs;
    run.wait = waitMs == 0xFFFFFFFFu ? -1 : std::int64_t(waitMs);

    std::uint32_t returned[kMaxGrabBuffers] = {};
    GrabFrame f;
    f.destination = destination;
    f.frameLength = frameLength;
    f.blockLength = blockSize;
    f.returned = returned;
    if (m_framing2630) {
        Calc2630(f);
    } else {
        // Without a count from the caller, the frame always has one block after the full ones,
        // empty when the length divides evenly.
        f.blockCount = blockCount ? blockCount : frameLength / blockSize + 1;
        f.lastLength = frameLength % blockSize;
    }
    const std::uint32_t slowGrab = loadSwitches().slowGrabMs;
    // Bit 0x80 of a USB endpoint address marks the IN direction, from device to host.
    const std::uint8_t ep = std::uint8_t(m_endpoint | 0x80);

    while (f.blocksRead < f.blockCount) {
        // Tops up the free buffers on each pass. blockCount is read anew because OnGrabPacket2630
        // can raise it midway.
        for (std::uint32_t j = 0; j < m_blockCount && run.started < f.blockCount; ++j) {
            if (m_reading[j])
                continue;
            m_overlapped[j] = OVERLAPPED();
            m_overlapped[j].hEvent = m_grabEvents[j].get();
            if (slowGrab != 0xFFFFFFFFu)
                Win::Sleep(slowGrab);
            const std::uint32_t e = m_carrier.startRead(ep, m_grabBuffers[j].get(), blockSize, &m_overlapped[j]);
            // Both codes mean the read was accepted; even one that finished at once is collected
            // later through its event, which keeps the blocks in order.
            if (e != 0 && e != ERROR_IO_PENDING)
                return run.failed(e, 2876);
            run.order.push_back(int(j));
            m_reading[j] = true;
            ++run.started;
        }
        // Guards front() below, which must not be called on an empty queue.
        if (run.order.empty())
            return run.finish(-1);
        // Blocks are consumed strictly in the order their reads were started, even if a later
        // event is already set, because the copy position depends on it.
        const int oldest = run.order.front();
        Win::ManualResetEvent *events[2];
        std::size_t n = 0;
        if (abortEvent)
            events[n++] = abortEvent;
        events[n++] = m_grabEvents[oldest].get();
        const int w = Win::waitForMultiple(events, n, false, run.wait);
        if (w == Win::kWaitTimeout) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "grab: errno = %u, line = %d", Win::GetLastError(), 2916);
            AbortPipe();
            Win::Sleep(20);
            ResetPipe();
            Win::Sleep(30);
            if (noPacketMode)
                return run.finish(-3);
            return run.drain();
        }
        if (w < 0) {
            AbortPipe();
            return run.finish(-1);
        }
        if (abortEvent && w == 0)
            return run.drain();
        std::uint32_t got = 0;
        const std::uint32_t e = m_carrier.readResult(&m_overlapped[oldest], &got, false);
        // The read is over whether it succeeded or not, so it is unmarked before failed() could
        // wait for it.
        run.settle(oldest);
        if (e != 0)
            return run.failed(e, 2949);
        // A good read refills the budget, so only failures with no success between them use it up.
        // With 4 buffers that allows five pipe resets.
        m_retryBudget = std::int32_t(m_blockCount) + 1;
        if (got)
            ++m_packetCounter;
        returned[oldest] = got;
        if (OnGrabPacket(f, std::uint32_t(oldest), user))
            continue;
        ++m_badFrameCounter;
        if (retries >= retryLimit) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: retry give up, %d >= %d", "UsbGrabFrame", retries, retryLimit);
            return run.drain();
        }
        ++m_retryCounter;
        ++retries;
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: retry = %d", "UsbGrabFrame", retries);
        // The frame starts again with the reads already in flight.
        f.blocksRead = 0;
        // Reads in flight count as the first blocks of the new attempt. With 5 blocks planned and
        // 3 reads outstanding, only 2 more are started.
        run.started = std::uint32_t(run.order.size());
        if (m_framing2630) {
            f.bytesCopied = 0;
            // Undoes an extension by a short tail, which changed blockCount, lastLength and mode.
            Calc2630(f);
        }
    }
    m_retryBudget = std::int32_t(m_blockCount) + 1;
    return run.finish(1);
}

} // namespace orvikcam
