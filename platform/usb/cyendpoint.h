#pragma once

// One endpoint of an open CyUsbDevice, shaped as the FX3 kit's endpoint
// objects: synchronous transfers and begin/wait/finish overlapped transfers.
// A mutex per endpoint keeps each synchronous transfer whole; concurrent
// callers are served one after the other, in any order. The endpoint belongs
// to its device and lives until the device closes or re-opens.

#include "usbtypes.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

namespace Usb {

namespace Impl {
class Link;
struct Pending;
} // namespace Impl

// An overlapped transfer between beginDataXfer and finishDataXfer.
class USB_EXPORT OverlapContext
{
public:
    ~OverlapContext();

private:
    friend class CyEndPoint;
    std::shared_ptr<Impl::Pending> m_pending;
    uint8_t *m_buffer = nullptr;
};

class USB_EXPORT CyEndPoint
{
public:
    CyEndPoint(Impl::Link *link, const EndpointInfo &info);
    CyEndPoint(const CyEndPoint &) = delete;
    CyEndPoint &operator=(const CyEndPoint &) = delete;

    uint8_t address() const { return m_info.address; }
    bool isIn() const { return (m_info.address & 0x80) != 0; }
    EndpointType type() const { return m_info.type; }
    uint16_t maxPktSize() const { return m_info.maxPacketSize; }
    uint8_t burst() const { return m_info.burst; }
    // The burst the caller asks for (kept; the device's own stays burst()).
    void setBurst(uint8_t burst) { m_burstSetting = burst; }
    uint8_t burstSetting() const { return m_burstSetting; }

    // Bytes per transfer the caller plans (a multiple of the packet size is kept).
    void setXferSize(size_t bytes) { m_xferSize = bytes; }
    size_t xferSize() const { return m_xferSize; }
    void setPacketSize(uint16_t bytes) { m_packetSize = bytes; }
    uint16_t packetSize() const { return m_packetSize; }

    // Milliseconds of Win::Clock; default 10000.
    void setTimeOut(uint32_t ms) { m_timeOut = ms; }
    uint32_t timeOut() const { return m_timeOut; }

    // len in: bytes to move, out: bytes moved. False on any failure.
    bool xferData(uint8_t *buffer, long &len);
    // Starts an overlapped transfer; null when it could not start.
    OverlapContext *beginDataXfer(uint8_t *buffer, long len);
    // True when the transfer completed within ms (ms < 0: no bound).
    bool waitForXfer(OverlapContext *context, int64_t ms);
    // Collects a completed transfer and frees context; len out: bytes moved.
    // An unfinished transfer is aborted first.
    bool finishDataXfer(uint8_t *buffer, long &len, OverlapContext *context);
    // Ends every transfer of this endpoint in flight.
    void abort();

    uint32_t ntStatus() const { return m_ntStatus; }
    uint32_t usbdStatus() const { return m_usbdStatus; }

private:
    void store(const TransferStatus &status);

    Impl::Link *m_link;
    EndpointInfo m_info;
    size_t m_xferSize = 0;
    uint16_t m_packetSize = 0;
    uint8_t m_burstSetting = 0;
    std::atomic<uint32_t> m_timeOut{10000};
    std::atomic<uint32_t> m_ntStatus{kNtSuccess};
    std::atomic<uint32_t> m_usbdStatus{kUsbdSuccess};
    std::mutex m_transferMutex;
};

} // namespace Usb
