/*
 * Finds the network adapters fit for GigE cameras, opens each through the packet driver and hands
 * the open records to readers. EnumerateGigeAdapters drives the binding: it filters the system's
 * adapters, and for each one PacketOpenAdapterWithMode opens the device, sets its read event and
 * lookahead, then its mode and buffer. Records live in the service's slots until
 * PacketCloseAdapter frees them, and a slot must be filled before its reader starts. Driver
 * requests go through one control helper, which leaves the failure code in the last-error value.
 * LoadNTDriver stands apart and reinstalls the driver service.
 */
#include "gigeadapterbinding.h"

#include "gigeadapterreadcontrol.h"
#include "gigedebugtext.h"
#include "gigeservice.h"

#include "gigedriver.h"
#include "ipadapters.h"
#include "manualresetevent.h"
#include "services.h"
#include "winapi.h"

#include <arpa/inet.h>

#include <cstring>
#include <mutex>

namespace GigeService {

namespace {

// Both bounds are inclusive, so links of exactly 1 and 10 Gbit/s are accepted.
constexpr std::uint64_t kMinLinkSpeed = 1000000000ull;
constexpr std::uint64_t kMaxLinkSpeed = 10000000000ull;
constexpr std::uint32_t kErrorAlreadyExists = 183;
constexpr std::uint32_t kErrorIoPending = 997;

struct ModeSelector {
    std::uint8_t mode;
    std::uint32_t buffer;
};
// Buffer 0: none is set at the open.
#if defined(ORVIK_GIGE_STREAM_BUILD)
constexpr ModeSelector kSelectors[] = {{3, 0x1400000}, {2, 0x400000}, {4, 0}, {5, 0}, {6, 0}};
// These index kSelectors: the stream handle gets mode 4 and no buffer request, the packet handle
// mode 2 and a buffer of 0x400000.
constexpr int kStreamSelector = 2;
constexpr int kPacketSelector = 1;
#else
constexpr ModeSelector kSelectors[] = {{3, 0x1400000}, {2, 0x400000}, {4, 0x1400000}};
#endif

// Sends one request to the driver. The last error is set only when the driver refuses; a missing
// record or device returns false and leaves it as it was.
bool control(GigeAdapterRecord *record, std::uint32_t code, const void *in, std::size_t inSize, void *out = nullptr,
             std::size_t outSize = 0)
{
    if (!record || !record->device)
        return false;
    std::uint32_t error = 0;
    const bool ok = Pkt::gigeControl(record->device, code, in, inSize, out, outSize, error);
    if (!ok)
        Win::SetLastError(error);
    return ok;
}

// Lays the value out low byte first whatever the host's byte order, so 0x0303 goes out as 03 03 00
// 00.
bool controlU32(GigeAdapterRecord *record, std::uint32_t code, std::uint32_t value)
{
    const std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                                   std::uint8_t(value >> 24)};
    return control(record, code, bytes, sizeof bytes);
}

std::string cut(const std::string &text, std::size_t most) { return text.substr(0, most); }

} // namespace

// Starts the installed driver service if it is not running. False means no service manager, no
// service key or a failed start; a service that has a key but cannot be opened still counts as
// success.
bool StartDriverService()
{
    Setup::SC_HANDLE manager = Setup::OpenSCManagerA(nullptr, nullptr, 0);
    if (!manager)
        return false;
    if (Setup::serviceKeyPath(Pkt::kGigeServiceName).empty()) {
        Setup::CloseServiceHandle(manager);
        return false;
    }
    Setup::SC_HANDLE service = Setup::OpenServiceA(manager, Pkt::kGigeServiceName, 0);
    if (!service) {
        Setup::CloseServiceHandle(manager);
        return true;
    }
    bool result = true;
    Setup::SERVICE_STATUS status;
    // A failed status query also leads to a start attempt; if the service was running after all,
    // the already-running error below keeps the result true.
    if (!Setup::QueryServiceStatus(service, &status) || status.dwCurrentState != Setup::SERVICE_RUNNING) {
        if (!Setup::StartServiceA(service)) {
            const std::uint32_t error = Win::GetLastError();
            result = error == Setup::kErrorServiceAlreadyRunning || error == kErrorAlreadyExists;
        }
    }
    Setup::CloseServiceHandle(service);
    Setup::CloseServiceHandle(manager);
    return result;
}

// Replaces any service of this name with a new demand-start kernel driver from driverPath and
// starts it. True means it was started or already running.
bool LoadNTDriver(const char *serviceName, const char *driverPath)
{
    // Stop and delete what is there; failures are ignored.
    if (Setup::SC_HANDLE manager = Setup::OpenSCManagerA(nullptr, nullptr, 0)) {
        if (Setup::SC_HANDLE service = Setup::OpenServiceA(manager, serviceName, 0)) {
            Setup::SERVICE_STATUS status;
            Setup::ControlService(service, Setup::SERVICE_CONTROL_STOP, &status);
            Setup::CloseServiceHandle(service);
        }
        Setup::CloseServiceHandle(manager);
    }
    if (Setup::SC_HANDLE manager = Setup::OpenSCManagerA(nullptr, nullptr, 0)) {
        if (Setup::SC_HANDLE service = Setup::OpenServiceA(manager, serviceName, 0)) {
            Setup::DeleteService(service);
            Setup::CloseServiceHandle(service);
        }
        Setup::CloseServiceHandle(manager);
    }

    Setup::SC_HANDLE manager = Setup::OpenSCManagerA(nullptr, nullptr, 0);
    if (!manager) {
        DebugText("OpenSCManager Fail");
        return false;
    }
    Setup::SC_HANDLE service =
        Setup::CreateServiceA(manager, serviceName, serviceName, 0, Setup::SERVICE_KERNEL_DRIVER,
                              Setup::SERVICE_DEMAND_START, Setup::SERVICE_ERROR_IGNORE, driverPath);
    if (!service) {
        const std::uint32_t error = Win::GetLastError();
        // These two errors are not final: the service may still be there, so it is opened by name
        // and started instead of created.
        if (error != kErrorIoPending && error != Setup::kErrorServiceExists) {
            DebugText("CreateService Fail %d", int(error));
            Setup::CloseServiceHandle(manager);
            return false;
        }
        service = Setup::OpenServiceA(manager, serviceName, 0);
        if (!service) {
            DebugText("OpenService Fail %d", int(Win::GetLastError()));
            Setup::CloseServiceHandle(manager);
            return false;
        }
    }
    bool result = true;
    if (!Setup::StartServiceA(service)) {
        const std::uint32_t error = Win::GetLastError();
        if (error != Setup::kErrorServiceAlreadyRunning) {
            DebugText("StartService Fail %d", int(error));
            result = false;
        }
    }
    Setup::CloseServiceHandle(service);
    Setup::CloseServiceHandle(manager);
    return result;
}

// Fills adapters with those that were opened, in slot order. Returns 1 only when no adapter passes
// the speed filter; if all opens fail it returns 0 with adapterCount 0.
int EnumerateGigeAdapters(CGigeService &service, std::vector<GigeAdapterInfo> &adapters)
{
    service.adapterCount = 0;
    adapters.clear();
    for (const Win::IpAdapter &a : Win::listIpAdapters()) {
        if (a.linkSpeed < kMinLinkSpeed || a.linkSpeed > kMaxLinkSpeed)
            continue;
        GigeAdapterInfo info;
        info.systemName = cut(a.name, 383);
        info.friendlyName = cut(a.friendlyName.empty() ? a.name : a.friendlyName, 383);
        // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into wrong
        // 16-bit units.
        for (char c : cut(a.name, 79))
            info.description += char16_t(static_cast<unsigned char>(c));
        std::memcpy(info.mac, a.mac.data(), 6);
        // The listed address is in network order; the info keeps it in host order.
        info.ipv4 = ntohl(a.ipv4);
        adapters.push_back(info);
    }
    if (adapters.empty())
        return 1;
#if defined(ORVIK_GIGE_STREAM_BUILD)
    // Adapter i: the stream handle in slot 2i, then the packet handle in 2i + 1.
    std::size_t i = 0;
    while (i < adapters.size()) {
        // Each adapter takes two slots, so only half of kMaxAdapters fit; the rest are dropped
        // unopened.
        if (i >= std::size_t(kMaxAdapters / 2)) {
            adapters.resize(i);
            break;
        }
        const GigeAdapterInfo &info = adapters[i];
        const std::size_t stream = 2 * i, packet = 2 * i + 1;
        if (PacketOpenAdapterWithMode(service, info, int(stream), kStreamSelector) != 0 ||
            PacketOpenAdapterWithMode(service, info, int(packet), kPacketSelector) != 0) {
            // Either open can fail, and a failed mode or buffer step leaves its record in the
            // slot, so both slots are checked and cleared before the next adapter reuses them.
            for (const std::size_t slot : {stream, packet})
                if (service.adapters[slot]) {
                    PacketCloseAdapter(service.adapters[slot]);
                    service.adapters[slot] = nullptr;
                }
            // Erasing moves the next adapter to index i, so i stays put and list positions keep
            // matching slots. If B of A, B, C fails, C takes slots 2 and 3.
            adapters.erase(adapters.begin() + std::ptrdiff_t(i));
            continue;
        }
        service.readers[stream] = std::make_unique<CGigeAdapterReadControl>(nullptr, int(stream));
        service.readers[stream]->HoldRecord(service.adapters[stream]);
        service.readers[packet] = std::make_unique<CGigeAdapterReadControl>(nullptr, int(packet));
        // The packet reader gets a plain pointer to the stream reader, so that one must already
        // exist and hold its record, and the link is made before reading starts.
        service.readers[packet]->setStreamPartner(service.readers[stream].get());
        service.readers[packet]->StartRead(service.adapters[packet]);
        ++i;
    }
#else
    std::size_t i = 0;
    while (i < adapters.size()) {
        if (i >= std::size_t(kMaxAdapters)) {
            adapters.resize(i);
            break;
        }
        const GigeAdapterInfo &info = adapters[i];
        if (PacketOpenAdapterWithMode(service, info, int(i), 0) != 0) {
            DebugText("%s Open Fail,%s", info.friendlyName.c_str(), info.systemName.c_str());
            // Set when the device opened but its mode or buffer step failed; the record must be
            // closed here because no reader takes it.
            if (service.adapters[i]) {
                PacketCloseAdapter(service.adapters[i]);
                service.adapters[i] = nullptr;
            }
            // info refers to this element, so it must not be used after the erase. The next
            // adapter moves to index i and tries the same slot.
            adapters.erase(adapters.begin() + std::ptrdiff_t(i));
            continue;
        }
        DebugText("%s Open Succeed,%s", info.friendlyName.c_str(), info.systemName.c_str());
        service.readers[i] = std::make_unique<CGigeAdapterReadControl>(&service.callbacks);
        service.readers[i]->StartRead(service.adapters[i]);
        DebugText("Start Listen %s", info.friendlyName.c_str());
        ++i;
    }
#endif
    // Counts adapters, not slots: in the stream build two adapters fill slots 0 to 3 and give 2.
    service.adapterCount = int(adapters.size());
    return 0;
}

// Opens the adapter into the slot and applies the selected mode and buffer. Only an open failure
// leaves the slot untouched; after any later failure the record stays there and the caller must
// close it.
int PacketOpenAdapterWithMode(CGigeService &service, const GigeAdapterInfo &adapter, int slot, int selector)
{
    const char *name = adapter.systemName.c_str();
    // The stream build answers 65535 for every failed step.
    const auto failed = [](int code) { return kStreamBuild ? 65535 : code; };
    GigeAdapterRecord *record = PacketOpenAdapter(service, adapter.systemName);
    if (!record) {
        DebugText("PacketOpenAdapter Fail %s", name);
        return failed(3);
    }
    DebugText("PacketOpenAdapter Succeed %s", name);
    service.adapters[std::size_t(slot)] = record;
    // Checked after the open, so 255 also comes back with a record in the slot.
    if (selector < 0 || selector >= int(sizeof kSelectors / sizeof kSelectors[0]))
        return 255;
    const ModeSelector &mode = kSelectors[selector];
    if (!PacketSetMode(record, mode.mode, 3)) {
        DebugText("PacketSetMode Fail %s", name);
        return failed(4);
    }
    DebugText("PacketSetMode Succeed %s", name);
    // A zero buffer sends no request and counts as success.
    if (mode.buffer != 0 && !PacketSetBuff(record, mode.buffer)) {
        DebugText("PacketSetBuff Fail %s", name);
        return failed(5);
    }
    DebugText("PacketSetBuff Succeed %s", name);
    return 0;
}

// Returns a new record that the caller owns, or null with the last error set. The mutex lets one
// open run at a time for the service. The result of StartDriverService is not used: the device
// open itself decides.
GigeAdapterRecord *PacketOpenAdapter(CGigeService &service, const std::string &systemName)
{
    std::lock_guard<std::mutex> lock(service.openMutex);
    StartDriverService();
    auto *record = new GigeAdapterRecord;
    const std::string device = cut(std::string(Pkt::kGigeDevicePrefix) + systemName, 259);
    std::uint32_t error = 0;
    record->device = Pkt::gigeOpen(device.c_str(), error);
    if (!record->device) {
        Win::SetLastError(error);
        DebugText("CreateFileA Fail %s", device.c_str());
        delete record;
        return nullptr;
    }
    DebugText("CreateFileA Succeed %s", device.c_str());
    if (!PacketSetReadEvt(record)) {
        // Saved before the cleanup and the debug text, which may change the last error, and
        // restored after them.
        error = Win::GetLastError();
        Pkt::gigeClose(record->device);
        delete record;
        DebugText("PacketSetReadEvt Fail %s", device.c_str());
        Win::SetLastError(error);
        return nullptr;
    }
    DebugText("PacketSetReadEvt Succeed %s", device.c_str());
    PacketSetLookahead(record);
    record->systemName = cut(systemName, 267);
    return record;
}

// Creates the record's read event and passes its address to the driver as a 64-bit handle. A
// record takes one event only; a second call returns false.
bool PacketSetReadEvt(GigeAdapterRecord *record)
{
    if (!record || record->readEvent)
        return false;
    auto *event = new Win::ManualResetEvent(false);
    const std::uint64_t handle = std::uint64_t(reinterpret_cast<std::uintptr_t>(event));
    if (!control(record, Pkt::kGigeSetReadEvent, &handle, sizeof handle)) {
        delete event;
        return false;
    }
    // Stored only once the driver has accepted it, so a record never points to the event deleted
    // above.
    record->readEvent = event;
    return true;
}

// Asks for the largest lookahead and sets it as the current one. The answer overwrites oid, so
// replacing just the first four bytes, the request code, sends the returned value back. Both
// results are ignored, so a refusal does not fail the open.
void PacketSetLookahead(GigeAdapterRecord *record)
{
    std::uint8_t oid[Pkt::kGigeOidRecordSize] = {};
    const std::uint32_t query = Pkt::kOidMaximumLookahead;
    std::memcpy(oid, &query, 4);
    oid[4] = 4;
    PacketOidRequest(record, false, oid);
    const std::uint32_t set = Pkt::kOidCurrentLookahead;
    std::memcpy(oid, &set, 4);
    PacketOidRequest(record, true, oid);
}

// oidRecord must hold kGigeOidRecordSize bytes, as it is both request and answer. The answer goes
// through a local buffer, so a failed request leaves the caller's record unchanged.
bool PacketOidRequest(GigeAdapterRecord *record, bool set, std::uint8_t *oidRecord)
{
    if (!oidRecord)
        return false;
    std::uint8_t out[Pkt::kGigeOidRecordSize];
    if (!control(record, set ? Pkt::kGigeOidSet : Pkt::kGigeOidQuery, oidRecord, sizeof out, out, sizeof out))
        return false;
    std::memcpy(oidRecord, out, sizeof out);
    return true;
}

// Packs the mode into the low byte and the value into the next: mode 4 with value 3 becomes
// 0x0304.
bool PacketSetMode(GigeAdapterRecord *record, std::uint8_t mode, std::uint8_t value)
{
    return controlU32(record, Pkt::kGigeSetMode, std::uint32_t(mode) | std::uint32_t(value) << 8);
}

bool PacketSetBuff(GigeAdapterRecord *record, std::uint32_t size)
{
    return controlU32(record, Pkt::kGigeSetBuffer, size);
}

bool PacketAddSourceFilter(GigeAdapterRecord *record, const std::uint8_t *ip)
{
    return controlU32(record, Pkt::kGigeAddSourceFilter,
                      std::uint32_t(ip[0]) << 24 | std::uint32_t(ip[1]) << 16 | std::uint32_t(ip[2]) << 8 | ip[3]);
}

// Signals the event to release a waiting thread, then closes the device before deleting the event,
// because the driver was given its address. The record is freed as well, so the caller must clear
// its slot; null is ignored.
void PacketCloseAdapter(GigeAdapterRecord *record)
{
    if (!record)
        return;
    if (record->readEvent)
        record->readEvent->set();
    Pkt::gigeClose(record->device);
    delete record->readEvent;
    delete record;
}

} // namespace GigeService
