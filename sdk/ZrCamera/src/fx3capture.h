#pragma once

// One FX3 camera opened for commands: the device, its two bulk endpoints and
// the command channel (plain commands, and transactions whose answers come
// back as response packets, read directly or, while grabbing, handed over by
// the stream side through deliverResponse). Lock order: transaction, device,
// state.

#include "fx3command.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Usb {
class CyUsbDevice;
class CyEndPoint;
} // namespace Usb

namespace Win {
class ManualResetEvent;
}

namespace Fx3 {

class Capture
{
public:
    Capture();
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    // 0, 4097, 4099 or 12288.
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
    void setGrabbing(bool on);
    bool grabbing() const;
    bool responseExpected() const;

private:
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
};

} // namespace Fx3
