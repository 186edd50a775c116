#pragma once

// What the GVCP client needs of a GVSP stream receiver: one per open stream,
// made for (camera address, slot 0-63, host port), its expected frame size
// set before start(). The receive thread hands frames over with deliver();
// the client's frame request fields are guarded by lock.
//
// Ownership: the client's slot table holds receivers by shared pointer, so
// a frame wait keeps its receiver alive through a concurrent close; the
// derived destructor stops the thread.

#include "gvcp_packet.h"
#include "manualresetevent.h"

#include <cstdint>
#include <mutex>

class GvspReceiver
{
public:
    GvspReceiver(const Gvcp::Ip4 &device, unsigned slot, std::uint16_t hostPort)
        : m_device(device), m_slot(slot), m_hostPort(hostPort)
    {
    }
    virtual ~GvspReceiver() = default;
    GvspReceiver(const GvspReceiver &) = delete;
    GvspReceiver &operator=(const GvspReceiver &) = delete;

    // Starts the receive thread; false when it cannot.
    virtual bool start() = 0;

    const Gvcp::Ip4 &deviceAddress() const { return m_device; }
    unsigned slot() const { return m_slot; }
    std::uint16_t hostPort() const { return m_hostPort; }

    // Receive thread: copies a complete (or, after the resend rounds, an
    // incomplete) frame into the pending request's buffer and signals
    // frameReady. False when no request is pending: the frame is not kept.
    bool deliver(const std::uint8_t *frame, std::uint32_t bytes, bool isIncomplete);

    std::uint32_t expectedFrameSize = 0;
    std::mutex lock;
    Win::ManualResetEvent frameReady;
    // Under lock:
    std::uint8_t *targetBuffer = nullptr;
    std::uint32_t bufferSize = 0;
    std::uint32_t requestPending = 0;
    std::uint32_t secondRequest = 0;
    std::uint8_t incomplete = 0;
    std::uint32_t resend = 0;

private:
    Gvcp::Ip4 m_device;
    unsigned m_slot;
    std::uint16_t m_hostPort;
};
