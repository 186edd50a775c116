/*
 * Gives an endpoint blocking and overlapped transfers on top of a Link. An overlapped transfer
 * goes through beginDataXfer, optionally waitForXfer, then finishDataXfer, which frees the
 * context. The backend ends it through Pending::complete, which wakes the waiters and runs the
 * actions registered by whenDone. The endpoint's status fields hold the result of the latest call
 * that stored one.
 */
#include "cyendpoint.h"

#include "winclock.h"
#include "link.h"

namespace Usb {

namespace Impl {

void Pending::complete(size_t bytes, TransferStatus s)
{
    std::function<void()> then;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The first completion wins; a later one changes neither the result nor the status.
        if (done)
            return;
        done = true;
        transferred = bytes;
        status = s;
        // Taking the action out under the lock lets it run after the unlock, so it may use this
        // Pending without deadlock.
        then.swap(m_then);
    }
    cv.notify_all();
    if (then)
        then();
}

void Pending::whenDone(std::function<void()> f)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!done) {
            if (m_then) {
                // A second action is chained behind the first, so actions run in the order they
                // were registered.
                std::function<void()> first = std::move(m_then);
                m_then = [first, f] {
                    first();
                    f();
                };
            } else {
                m_then = std::move(f);
            }
            return;
        }
    }
    f();
}

} // namespace Impl

OverlapContext::~OverlapContext() = default;

CyEndPoint::CyEndPoint(Impl::Link *link, const EndpointInfo &info)
    : m_link(link), m_info(info), m_packetSize(info.maxPacketSize)
{
}

void CyEndPoint::store(const TransferStatus &status)
{
    m_ntStatus = status.nt;
    m_usbdStatus = status.usbd;
}

bool CyEndPoint::xferData(uint8_t *buffer, long &len)
{
    if (!buffer || len < 0) {
        len = 0;
        store({kNtUnsuccessful, kUsbdSuccess});
        return false;
    }
    // Blocking transfers on one endpoint run one at a time.
    std::lock_guard<std::mutex> lock(m_transferMutex);
    size_t bytes = size_t(len);
    const TransferStatus status = m_link->transfer(m_info.address, buffer, bytes, m_timeOut);
    store(status);
    len = long(bytes);
    return status.ok();
}

OverlapContext *CyEndPoint::beginDataXfer(uint8_t *buffer, long len)
{
    if (!buffer || len < 0)
        return nullptr;
    auto pending = m_link->submit(m_info.address, buffer, size_t(len), Impl::kNoTimeout);
    if (!pending)
        return nullptr;
    {
        // A transfer refused at once (device gone) reports it here, as the kit does.
        std::lock_guard<std::mutex> lock(pending->mutex);
        store(pending->done ? pending->status : TransferStatus());
    }
    auto *context = new OverlapContext;
    context->m_pending = std::move(pending);
    context->m_buffer = buffer;
    return context;
}

// True means the transfer has ended, not that it succeeded; finishDataXfer gives the outcome. A
// negative ms waits without limit.
bool CyEndPoint::waitForXfer(OverlapContext *context, int64_t ms)
{
    if (!context || !context->m_pending)
        return false;
    Impl::Pending &p = *context->m_pending;
    std::unique_lock<std::mutex> lock(p.mutex);
    if (ms < 0) {
        p.cv.wait(lock, [&] { return p.done; });
        return true;
    }
    return Win::Clock::waitFor(p.cv, lock, ms, [&] { return p.done; });
}

bool CyEndPoint::finishDataXfer(uint8_t *buffer, long &len, OverlapContext *context)
{
    len = 0;
    if (!context)
        return false;
    std::unique_ptr<OverlapContext> owned(context);
    Impl::Pending &p = *owned->m_pending;
    bool done;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        done = p.done;
    }
    if (!done) {
        // The abort cancels everything in flight on this endpoint, not just this transfer; the
        // wait then lasts until the backend reports the end.
        m_link->abort(m_info.address);
        std::unique_lock<std::mutex> lock(p.mutex);
        p.cv.wait(lock, [&] { return p.done; });
    }
    // Declared after owned, so the mutex is released before the context and perhaps the last
    // reference to the Pending go away.
    std::lock_guard<std::mutex> lock(p.mutex);
    store(p.status);
    len = long(p.transferred);
    // A buffer other than the one submitted makes the call fail, though status and length are
    // still reported.
    return buffer == owned->m_buffer && p.status.ok();
}

void CyEndPoint::abort()
{
    m_link->abort(m_info.address);
}

} // namespace Usb
