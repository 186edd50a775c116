// Enumeration, the two opens and close of OrvikcamInstance.

#include "orvikcaminstance.h"

#include "winclock.h"
#include "commandsender.h"
#include "orvikcam_packet.h"
#include "orvikcamdevice.h"
#include "sdksettings.h"
#include "streamworkers.h"

#include <glog/logging.h>

#include <cstring>

namespace Orvikcamera {

namespace {

constexpr uint16_t kFx3Vendor = 0x04B4;
constexpr uint16_t kFx3Product = 0x00F1;
constexpr int kMaxEntries = 128;

// Opens index of the class, resetting once between two tries.
bool openWithRetry(Usb::CyUsbDevice &usb, int index)
{
    if (usb.open(index))
        return true;
    LOG(INFO) << "device open fail";
    usb.reset();
    if (usb.open(index))
        return true;
    usb.close();
    return false;
}

// A USB 3 control endpoint has 512-byte packets and slower links have smaller ones, so the packet
// size tells the two kinds apart.
int usbKindOf(const Usb::CyUsbDevice &usb)
{
    return usb.controlMaxPacketSize() == 512 ? 3 : 2;
}

bool sendRecord(OrvikcamDevice &device, const RegisterRecord &r)
{
    return synchSendData(&device, r.data(), int(r.size())) == ORVIK_OK;
}

bool sendCommand(OrvikcamDevice &device, const Command &c)
{
    return synchSendData(&device, c.data(), int(c.size())) == ORVIK_OK;
}

} // namespace

// Walks the device indices with one USB object, opening each in turn to read its details and
// closing it before the next. The caller's array needs room for as many entries as there are
// devices, up to kMaxEntries.
int OrvikcamInstance::enumerate(OrvikcamDeviceEntry *entries)
{
    if (!entries)
        return 0;
    Usb::CyUsbDevice usb(Usb::kCyUsb3ClassGuid, true);
    LOG(INFO) << "start device retrieval";
    if (usb.vendorId() != kFx3Vendor && usb.productId() != kFx3Product)
        return 0;
    const int count = usb.deviceCount();
    LOG(INFO) << "get device count=" << count;
    int i = 0;
    for (; i < count && i < kMaxEntries; ++i) {
        if (!openWithRetry(usb, i))
            continue;
        OrvikcamDeviceEntry &e = entries[i];
        std::memset(e.deviceName, 0, sizeof e.deviceName);
        const std::string name = usb.deviceName();
        // Copies at most one byte less than the field, so the zero fill before it leaves a
        // terminator even on a long name.
        std::memcpy(e.deviceName, name.data(), std::min(name.size(), sizeof e.deviceName - 1));
        e.vendorId = usb.vendorId();
        e.productId = usb.productId();
        e.usbKind = usbKindOf(usb);
        usb.close();
    }
    return i;
}

// Finds the first device with these ids that can be opened, brings it up and returns its handle,
// or null. The order matters: table slot, endpoints, stream off, version query, frame size, then
// the worker threads. Until a handle is issued a failure gives the slot back with release; after
// that it must go through retire.
OrvikcamHandle OrvikcamInstance::open(uint16_t vendorId, uint16_t productId)
{
    if (m_settingsState == IniFile::NotOpened)
        return nullptr;
    fx3WaitTimes = settingCount(m_ini, "FX3WaitTimes");
    stopStreamTime = settingCount(m_ini, "stopStreamTime");

    auto device = std::make_shared<OrvikcamDevice>();
    // startWorkers locks this weak pointer to give each thread its own reference, so it has to be
    // set before any worker starts.
    device->self = device;
    if (!device->buffers.allocate()) {
        LOG(WARNING) << "device buffer allocation fail";
        return nullptr;
    }
    const int count = device->usb.deviceCount();
    const int maxPacket = device->usb.controlMaxPacketSize();
    usbVersion = device->usb.bcdUSB() >= 0x0300 && device->usb.hasUsb3Capability() ? 3 : 2;
    LOG(WARNING) << "maxpacksize=" << maxPacket;
    deviceLost = false;

    for (int i = 0; i < count; ++i) {
        Usb::CyUsbDevice &usb = device->usb;
        if (!openWithRetry(usb, i))
            continue;
        if (usb.vendorId() != vendorId || usb.productId() != productId) {
            usb.close();
            continue;
        }
        setDeviceName(usb.deviceName());
        // A negative slot means the table did not take the device, so the search ends here instead
        // of trying further indices.
        const int slot = devices.take(device);
        if (slot < 0) {
            usb.close();
            return nullptr;
        }
        device->findEndpoints();
        usb.reset();
        if (usbVersion == 2)
            sendRecord(*device, fpgaRecord(kRegSizeMode, 1));
        Win::Clock::sleepMs(2);
        if (!sendCommand(*device, kOpenCommand)) {
            reportUsbException(ORVIK_USB_EXCEPTION_OPEN);
            devices.release(slot);
            return nullptr;
        }
        LOG(WARNING) << "Orvikcam_OPEN:RET=" << 1;
        Win::Clock::sleepMs(2);
        // The result is ignored: unlike the open command before it, a failure here does not end
        // the open.
        sendRecord(*device, fpgaRecord(kRegStream, 0));

        bool answered = false;
        // Up to five requests are made. Only a missing or unusable answer leads to another try; a
        // request that cannot be sent ends the open at once.
        for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
            if (!sendCommand(*device, kFpgaVersionRequest)) {
                reportUsbException(ORVIK_USB_EXCEPTION_OPEN);
                LOG(WARNING) << "retfpga:RET=" << 0;
                devices.release(slot);
                return nullptr;
            }
            uint16_t version = 0;
            bool depurple = false;
            if (getFpga(*device, version, depurple) == 0) {
                fpgaVersionBytes = version;
                depurpleSupported = depurple;
                answered = true;
            } else {
                LOG(WARNING) << "Orvikcam_GetFpga:RET=false";
            }
        }
        if (!answered) {
            devices.release(slot);
            return nullptr;
        }
        // Image, command and statistics endpoints are required, and a device lacking one is
        // skipped in favour of the next index. auxOut and auxIn may be null here, because the ISP
        // parameter calls check for them and return 13 or 14.
        if (!device->bulkIn || !device->command || !device->stats) {
            devices.release(slot);
            usb.close();
            continue;
        }
        device->state = ORVIK_STATE_OPENED;
        OrvikcamHandle handle = devices.issue(slot);
        device->handle = handle;
        // Stays false while the first setSize runs and turns true only once that has succeeded.
        openComplete = false;
        const int sized = setSize(handle, currentWidth, currentHeight);
        if (sized != ORVIK_OK) {
            reportUsbException(ORVIK_USB_EXCEPTION_OPEN);
            LOG(WARNING) << "Orvikcam_set_Size:RET=" << sized;
            devices.retire(handle);
            return nullptr;
        }
        openComplete = true;
        // Loops and bodies must be in their slots before startWorkers, since a new thread looks
        // for its loop as soon as it runs.
        installStreamWorkers(*this, *device);
        if (!device->startWorkers()) {
            devices.retire(handle);
            return nullptr;
        }
        return handle;
    }
    return nullptr;
}

// Opens a matching device and issues a handle without sending it a command, setting a frame size
// or starting workers. It does not look at the settings state, so it can work where open refuses,
// and state stays ORVIK_STATE_CLOSED.
OrvikcamHandle OrvikcamInstance::openWithoutData(uint16_t vendorId, uint16_t productId)
{
    auto device = std::make_shared<OrvikcamDevice>();
    device->self = device;
    device->withoutData = true;
    if (!device->buffers.allocate()) {
        LOG(WARNING) << "device buffer allocation fail";
        return nullptr;
    }
    Usb::CyUsbDevice &usb = device->usb;
    const int count = usb.deviceCount();
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        if (!openWithRetry(usb, i))
            continue;
        found = usb.vendorId() == vendorId && usb.productId() == productId;
        if (!found)
            usb.close();
    }
    if (!found)
        return nullptr;
    setDeviceName(usb.deviceName());
    const int slot = devices.take(device);
    if (slot < 0)
        return nullptr;
    device->findEndpoints();
    device->handle = devices.issue(slot);
    return device->handle;
}

// Shuts down from the outside in: stream off, workers told to quit, pending transfers aborted,
// threads awaited, and only then the USB device closed and the handle retired. The frame rates,
// the timer and ispReloadPending are changed before the handle is looked up, so an unknown handle
// changes them as well.
int OrvikcamInstance::close(OrvikcamHandle h)
{
    LOG(WARNING) << "start close";
    cameraFps = 0;
    rgbFps = 0;
    m_fpsTimer.stop();
    const int64_t started = Win::Clock::nowMs();
    ispReloadPending = true;

    std::shared_ptr<OrvikcamDevice> device;
    const int found = devices.find(h, device);
    if (found != ORVIK_OK)
        return found;
    if (device->state == ORVIK_STATE_CLOSED)
        return ORVIK_DEVICE_CLOSED;

    LOG(WARNING) << "stop stream";
    // The wait gives the camera time to stop and is pointless if the record never went out.
    if (sendRecord(*device, fpgaRecord(kRegStream, 0))) {
        LOG(WARNING) << "wait stop stream";
        Win::Clock::sleepMs(stopStreamTime);
    }
    // The exit flags go up before the aborts; otherwise a reader woken by its abort would see no
    // reason to leave and could start another transfer. Index 0 is the control endpoint and is
    // left alone.
    device->requestEnd();
    for (int i = 1; i < device->usb.endPointCount(); ++i)
        device->usb.endPoint(i)->abort();
    if (!device->endWorkers())
        LOG(WARNING) << "close: a worker did not end in time; its context stays until it does";
    device->usb.reset();
    device->usb.close();
    device->state = ORVIK_STATE_CLOSED;
    // The local shared pointer keeps the device alive until this function returns, even after the
    // table lets go of it.
    devices.retire(h);
    LOG(WARNING) << "close time consume:" << double(Win::Clock::nowMs() - started);
    return ORVIK_OK;
}

void OrvikcamInstance::setDeviceName(const std::string &name)
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    m_deviceName = name;
}

// Returns a copy made under the lock, so a later open cannot change the string in the caller's
// hands.
std::string OrvikcamInstance::deviceName()
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    return m_deviceName;
}

} // namespace Orvikcamera
