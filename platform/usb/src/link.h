#pragma once

// Backends behind the front: one Link per opened device.

#include "usbtypes.h"

#include <condition_variable>
#include <functional>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace Usb {
namespace Impl {

// One transfer in flight; done and the results are set once by the backend.
// An overlapped transfer waits for its data until it is aborted, as the kit's do.
constexpr uint32_t kNoTimeout = 0xFFFFFFFFu;

struct Pending
{
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    size_t transferred = 0;
    TransferStatus status;
    void complete(size_t bytes, TransferStatus s);
    // Runs f once the transfer is done (at once when it already is).
    void whenDone(std::function<void()> f);

private:
    std::function<void()> m_then;
};

class Link
{
public:
    virtual ~Link() = default;
    virtual DeviceDescriptor descriptor() = 0;
    virtual bool hasUsb3Capability() = 0;
    virtual Speed speed() = 0;
    virtual std::string name() = 0;
    virtual uint8_t usbAddress() { return 0; }
    virtual std::u16string stringDescriptor(uint8_t index) = 0;
    virtual int altSettingCount() = 0;
    virtual bool setAltSetting(int alt) = 0;
    virtual std::vector<EndpointInfo> endpoints(int alt) = 0;
    virtual bool reset() = 0;
    virtual bool cyclePort() = 0;
    // Synchronous bulk transfer; len in: buffer bytes, out: bytes moved.
    virtual TransferStatus transfer(uint8_t ep, uint8_t *data, size_t &len, uint32_t timeoutMs) = 0;
    // Asynchronous bulk transfer; data stays the caller's until the Pending completes.
    virtual std::shared_ptr<Pending> submit(uint8_t ep, uint8_t *data, size_t len, uint32_t timeoutMs) = 0;
    // Synchronous control transfer; len in: data bytes, out: bytes moved.
    virtual TransferStatus control(const ControlSetup &, uint8_t *, size_t &len, uint32_t)
    {
        len = 0;
        return {kNtUnsuccessful, kUsbdStall};
    }
    // Ends every transfer of ep in flight (cancelled).
    virtual void abort(uint8_t ep) = 0;
};

class Backend
{
public:
    virtual ~Backend() = default;
    virtual int count(const Guid &classGuid) = 0;
    virtual std::unique_ptr<Link> open(const Guid &classGuid, int index) = 0;
};

// The backend chosen once per process (TV_SIMULATED_DEVICES=1: simulated).
Backend &backend();
Backend &simBackend();
Backend &libusbBackend();

} // namespace Impl
} // namespace Usb
