#pragma once

// The service's side of the ORVIKGIGE packet driver: the driver service's
// start and install, the adapter enumeration (links of 1 to 10 Gbit/s in
// both directions, at most 16 opened), the device open with its mode and
// kernel buffer, the source filter and the close. Messages go to DebugText.

#include <cstdint>
#include <string>
#include <vector>

namespace Pkt {
struct GigeDevice;
}
namespace Win {
class ManualResetEvent;
}

namespace GigeService {

class CGigeService;

struct GigeAdapterInfo {
    std::string systemName;   // at most 383 characters
    std::string friendlyName; // at most 383 characters
    std::u16string description; // at most 79 characters
    std::uint8_t mac[6] = {};
    std::uint32_t ipv4 = 0; // host order
};

// One opened device; freed by PacketCloseAdapter.
struct GigeAdapterRecord {
    Pkt::GigeDevice *device = nullptr;
    Win::ManualResetEvent *readEvent = nullptr;
    std::string systemName; // at most 267 characters
};

constexpr const char *kDriverServiceName = "orvikgige";
constexpr const char *kDriverPath = "C:\\Windows\\System32\\drivers\\orvikgige.sys";

bool StartDriverService();
bool LoadNTDriver(const char *serviceName, const char *driverPath);

// 0 when at least one adapter passed the speed filter (even if none opened), else 1.
// The list keeps the opened adapters, in slot order; a reader runs per slot.
int EnumerateGigeAdapters(CGigeService &service, std::vector<GigeAdapterInfo> &adapters);

// 0 ready, 3 not opened, 4 mode refused, 5 buffer refused, 255 selector outside the table.
int PacketOpenAdapterWithMode(CGigeService &service, const GigeAdapterInfo &adapter, int slot, int selector);
GigeAdapterRecord *PacketOpenAdapter(CGigeService &service, const std::string &systemName);
bool PacketSetReadEvt(GigeAdapterRecord *record);
void PacketSetLookahead(GigeAdapterRecord *record);
// record: 15 bytes (u32 OID, u32 length, data), also the output.
bool PacketOidRequest(GigeAdapterRecord *record, bool set, std::uint8_t *oidRecord);
bool PacketSetMode(GigeAdapterRecord *record, std::uint8_t mode, std::uint8_t value);
bool PacketSetBuff(GigeAdapterRecord *record, std::uint32_t size);
bool PacketAddSourceFilter(GigeAdapterRecord *record, const std::uint8_t *ip);
void PacketCloseAdapter(GigeAdapterRecord *record);

} // namespace GigeService
