// Back-end choice, the simulated device registry and the enumeration both
// back ends share.

#include "capturedevice.h"
#include "dshowlayer.h"
#include "simulateddevice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace DShowImpl {

namespace {

// The one state shared by every function here, guarded by its mutex. Helpers that take a
// LayerState expect the caller to hold that mutex, and since it is not recursive they must not
// lock it again.
struct LayerState
{
    std::mutex mutex;
    bool backendChosen = false;
    DShowLayer::Backend backend = DShowLayer::Backend::V4l2;
    std::string scanRoot = "/dev";
    bool registrySeeded = false;
    std::vector<std::shared_ptr<SimulatedDevice>> devices;
};

LayerState &layer()
{
    // Built on first use, which C++ makes thread-safe, so callers do not depend on the order in
    // which static objects are set up.
    static LayerState state;
    return state;
}

bool simulatedByEnvironment()
{
    const char *value = std::getenv("TV_SIMULATED_DEVICES");
    // Only the exact text "1" counts; "true", "01" or an unset variable give the V4L2 back end.
    return value && std::strcmp(value, "1") == 0;
}

// mutex held.
void chooseBackend(LayerState &s)
{
    // The environment is consulted once at most. setBackend sets the same flag, so an explicit
    // choice made earlier wins over the variable.
    if (s.backendChosen)
        return;
    s.backendChosen = true;
    s.backend = simulatedByEnvironment() ? DShowLayer::Backend::Simulated
                                         : DShowLayer::Backend::V4l2;
}

// mutex held. The environment's simulated world starts with one default device.
void seedRegistry(LayerState &s)
{
    if (s.registrySeeded)
        return;
    // Set even when no device is added, so the seeding decision is made once. With the variable at
    // "1", a first simAddDevice leaves two devices: the default one, then the added one.
    s.registrySeeded = true;
    if (simulatedByEnvironment())
        s.devices.push_back(std::make_shared<SimulatedDevice>(DShowLayer::SimDevice()));
}

std::shared_ptr<SimulatedDevice> findDevice(LayerState &s, const std::string &name)
{
    // Names need not be unique; the device added first wins.
    for (const auto &d : s.devices) {
        if (d->friendlyName() == name)
            return d;
    }
    return nullptr;
}

} // namespace

std::vector<DeviceEntry> enumerateSimulatedDevices()
{
    LayerState &s = layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    seedRegistry(s);
    std::vector<DeviceEntry> entries;
    for (const auto &d : s.devices) {
        DeviceEntry e;
        e.friendlyName = d->friendlyName();
        e.description = d->description();
        // The entry holds the device weakly, so a moniker kept by a client does not keep a removed
        // device alive. Opening it later returns null if the device has been destroyed or is
        // marked gone.
        std::weak_ptr<SimulatedDevice> weak = d;
        e.open = [weak]() -> std::shared_ptr<CaptureDevice> {
            std::shared_ptr<SimulatedDevice> device = weak.lock();
            if (!device || device->isGone())
                return nullptr;
            return device;
        };
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<DeviceEntry> enumerateDevices()
{
    DShowLayer::Backend backend;
    std::string root;
    {
        LayerState &s = layer();
        std::lock_guard<std::mutex> lock(s.mutex);
        chooseBackend(s);
        backend = s.backend;
        // Back end and root are copied under the lock, and the lock ends with this block.
        // enumerateSimulatedDevices locks the same mutex and would deadlock if it were still held;
        // the V4L2 scan also runs without blocking other callers.
        root = s.scanRoot;
    }
    if (backend == DShowLayer::Backend::Simulated)
        return enumerateSimulatedDevices();
    return enumerateV4l2Devices(root);
}

} // namespace DShowImpl

namespace DShowLayer {

using DShowImpl::layer;

Backend backend()
{
    auto &s = layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Asking for the back end also fixes it: a later change of the environment variable has no
    // effect, though setBackend still does.
    DShowImpl::chooseBackend(s);
    return s.backend;
}

void setBackend(Backend backend)
{
    auto &s = layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.backendChosen = true;
    s.backend = backend;
}

void setV4l2ScanRoot(const std::string &folder)
{
    auto &s = layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An empty folder restores the default. The new root applies from the next enumeration;
    // entries already handed out are not changed.
    s.scanRoot = folder.empty() ? std::string("/dev") : folder;
}

std::string v4l2ScanRoot()
{
    auto &s = layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.scanRoot;
}

void simAddDevice(const SimDevice &device)
{
    auto &s = layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    DShowImpl::seedRegistry(s);
    s.devices.push_back(std::make_shared<DShowImpl::SimulatedDevice>(device));
}

bool simUnplug(const std::string &friendlyName)
{
    std::shared_ptr<DShowImpl::SimulatedDevice> device;
    {
        auto &s = layer();
        std::lock_guard<std::mutex> lock(s.mutex);
        DShowImpl::seedRegistry(s);
        device = DShowImpl::findDevice(s, friendlyName);
        if (!device)
            return false;
        // The device was found under this same lock, so find cannot miss it. Of two devices with
        // one name the first goes, and a second call removes the other.
        s.devices.erase(std::find(s.devices.begin(), s.devices.end(), device));
    }
    // Runs after the mutex is released, so other users of the layer are not held up. The local
    // shared pointer keeps the device alive although the registry has dropped it.
    device->unplug();
    return true;
}

bool simFailStream(const std::string &friendlyName)
{
    auto &s = layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    DShowImpl::seedRegistry(s);
    const auto device = DShowImpl::findDevice(s, friendlyName);
    if (!device)
        return false;
    // Called with the mutex held, so failStream must not call back into a function that locks the
    // layer. The device stays in the registry.
    device->failStream();
    return true;
}

void simClear()
{
    std::vector<std::shared_ptr<DShowImpl::SimulatedDevice>> removed;
    {
        auto &s = layer();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Marking the registry as seeded keeps it empty; otherwise the next call could put the
        // environment's default device back.
        s.registrySeeded = true;
        // The swap empties the registry in one step under the lock, and the devices are then
        // unplugged outside it.
        removed.swap(s.devices);
    }
    for (const auto &d : removed)
        d->unplug();
}

void simReset()
{
    // simClear has already marked the registry as seeded, so simAddDevice adds no default of its
    // own and one device results rather than two.
    simClear();
    simAddDevice(SimDevice());
}

std::vector<std::string> simDeviceNames()
{
    std::vector<std::string> names;
    for (const DShowImpl::DeviceEntry &e : DShowImpl::enumerateSimulatedDevices())
        names.push_back(e.friendlyName);
    return names;
}

SimDeviceState simDeviceState(const std::string &friendlyName)
{
    auto &s = layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    DShowImpl::seedRegistry(s);
    const auto device = DShowImpl::findDevice(s, friendlyName);
    // An unknown name gives a default state, not an error. The same holds after simUnplug, which
    // takes the device out of the registry.
    return device ? device->state() : SimDeviceState();
}

std::vector<uint8_t> simRenderFrame(const SimDevice &device, int64_t n, int width, int height)
{
    DShowImpl::VideoFormat format;
    format.subtype = MEDIASUBTYPE_RGB24;
    format.width = width;
    format.height = height;
    std::vector<uint8_t> sample;
    SimDevice plain = device;
    // Works on a copy with shortBy at zero, so a device set up to send short samples still renders
    // a whole frame here. The registry is not involved, and the device need not have been added.
    plain.shortBy = 0;
    DShowImpl::SimulatedDevice::renderSample(plain, n, format, &sample);
    return sample;
}

} // namespace DShowLayer
