#pragma once

// The simulated USB registry (TV_SIMULATED_DEVICES=1). Tests plug device models
// in and unplug them; the CyAPI-shaped front lists the plugged models of its
// class in plug order. Faults are per device and endpoint. Transfers can be
// logged as a usbmon pcap file (link type 220) stamped with Win::Clock time.
// All functions are thread-safe.

#include "usbtypes.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Usb {

// A device model apart from its front: descriptors, endpoints and what its
// endpoints do. Called under the model's own lock by the registry, one call at
// a time per model.
class USB_EXPORT SimModel
{
public:
    virtual ~SimModel();
    virtual Guid classGuid() const = 0;
    virtual DeviceDescriptor descriptor() const = 0;
    virtual bool hasUsb3Capability() const = 0;
    virtual Speed speed() const = 0;
    virtual std::string name() const = 0;
    // The address the bus gave the device (default 0).
    virtual uint8_t usbAddress() const;
    virtual std::u16string stringDescriptor(uint8_t index) const;
    // Endpoints after the control endpoint, in the order the device lists them.
    virtual std::vector<EndpointInfo> endpoints() const = 0;
    // Host to device; the bytes are the model's to read.
    virtual TransferStatus bulkOut(uint8_t ep, const uint8_t *data, size_t len) = 0;
    // Device to host: fills at most len bytes and sets len; false: nothing ready.
    virtual bool bulkIn(uint8_t ep, uint8_t *data, size_t &len) = 0;
    // A control transfer (the stand-in of endpoint 0); len in: data bytes
    // (setup.length), out: bytes moved. Default: stall.
    virtual TransferStatus control(const ControlSetup &setup, uint8_t *data, size_t &len);
    virtual void reset();
    // Milliseconds of Win::Clock until an IN endpoint may have data the model
    // makes by itself (an IN transfer waiting on it polls again then); -1: not
    // before the host sends something.
    virtual int64_t readyInMs(uint8_t ep) const;
    // True: IN transfers of ep are served by the endpoint's own thread even
    // when data is ready, as the data takes long to make (a submitting host
    // never waits for it).
    virtual bool slowIn(uint8_t ep) const;
};

struct SimFault
{
    int failCount = 0;   // the next n transfers fail (transaction error)
    bool stall = false;  // every transfer stalls until cleared
    uint32_t errorNtStatus = 0; // non-zero: every transfer reports it
};

namespace Sim {

// Plugs model in; answers its id (> 0).
USB_EXPORT int plug(std::shared_ptr<SimModel> model);
// Removes the device: open handles fail their transfers with "device gone".
USB_EXPORT void unplug(int id);
USB_EXPORT void unplugAll();
USB_EXPORT std::vector<int> plugged();
USB_EXPORT std::shared_ptr<SimModel> model(int id);
USB_EXPORT void setFault(int id, uint8_t ep, const SimFault &fault);
USB_EXPORT void clearFaults(int id);
// The next count opens of the device fail.
USB_EXPORT void setOpenFailures(int id, int count);
// Counts of resets and port cycles asked for a device since it was plugged.
USB_EXPORT int resetCount(int id);
// Win::Clock time of the device's last reset; -1 when none.
USB_EXPORT int64_t lastResetMs(int id);
// Wakes transfers waiting on a device (a model that made data ready itself).
USB_EXPORT void notify(int id);

// Starts (truncates) a usbmon pcap log of every transfer; false when the file
// cannot be written. Stops with stopCapture().
USB_EXPORT bool startCapture(const std::string &path);
USB_EXPORT void stopCapture();

} // namespace Sim

} // namespace Usb
