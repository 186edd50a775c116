/*
 * Finds GigE cameras and talks to them by address, without a camera set. Enumeration runs a
 * discovery into a temporary table and turns its entries into heap records that the caller's list
 * takes over. The raw send and receive calls go straight to the client's packet service, and
 * replies reach the caller as a fixed block of kGigeReplyBytes bytes, so output buffers must have
 * that size.
 */
#include "gigeaddress.h"

#include "gvcp_transport.h"
#include "packetservice.h"
#include "winclock.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint16_t kAddressPortBase = 56910;
constexpr std::uint32_t kDiscoveryWindowMs = 300;
constexpr std::int64_t kSendRecvWindowMs = 2000;
constexpr std::int64_t kPollPauseMs = 10;
constexpr std::uint32_t kForceIpTimeoutMs = 3000;

std::uint32_t host32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

template <std::size_t N, std::size_t M>
void copyText(char (&to)[N], const char (&from)[M])
{
    static_assert(N == M, "discovery and device record texts have one size");
    std::memcpy(to, from, N);
}

// The UDP payload of a service frame, 1024 bytes (zero past the frame).
void copyReply(const std::vector<std::uint8_t> &frame, std::uint8_t *output)
{
    std::memset(output, 0, kGigeReplyBytes);
    const std::size_t offset = Gvcp::kFrameUdpOffset;
    if (frame.size() > offset)
        std::memcpy(output, frame.data() + offset, std::min<std::size_t>(kGigeReplyBytes, frame.size() - offset));
}

} // namespace

// Appends from list->count on, so the caller must have set count, and records already in the list
// stay. It stops at the end of the table or when the list is full.
std::uint32_t EnumGigeDevices(GvcpClient &client, ZrDeviceList *list)
{
    auto table = std::make_unique<GvcpDeviceList>();
    std::memset(table.get(), 0, sizeof *table);
    if (const std::uint32_t rc = client.Discover(table.get(), kDiscoveryWindowMs))
        return rc;
    for (std::uint32_t i = 0; i < table->count && i < kGvcpSlots && list->count < ZR_MAX_DEVICES; ++i) {
        const Gvcp::DeviceRecord &e = table->records[i];
        auto record = std::make_unique<ZrDeviceInfo>();
        std::memset(record.get(), 0, sizeof *record);
        // The MAC address is split into two 24-bit halves: 00:11:22:33:44:55 gives macHigh
        // 0x001122 and macLow 0x334455.
        record->macHigh = std::uint32_t(e.mac[0]) << 16 | std::uint32_t(e.mac[1]) << 8 | e.mac[2];
        record->macLow = std::uint32_t(e.mac[3]) << 16 | std::uint32_t(e.mac[4]) << 8 | e.mac[5];
        record->transport = ZR_TRANSPORT_GIGE;
        record->ipOptions = e.ipConfigOptions;
        record->ipConfig = e.ipConfigCurrent;
        record->currentIp = host32(e.currentIp);
        copyText(record->manufacturerName, e.manufacturerName);
        copyText(record->gigeModelName, e.modelName);
        copyText(record->gigeDeviceVersion, e.deviceVersion);
        copyText(record->manufacturerInfo, e.manufacturerInfo);
        copyText(record->gigeSerialNumber, e.serialNumber);
        copyText(record->userDefinedName, e.userName);
        record->localAdapterIp = host32(e.localIp);
        // The list owns its records. A slot past count may still hold a record of an earlier
        // enumeration, which is freed before the new one takes its place; slots must therefore be
        // null or come from new.
        ZrDeviceInfo *&slot = list->devices[list->count];
        delete slot;
        slot = record.release();
        ++list->count;
    }
    return 0;
}

// A camera with device index 2 is served from host port 56912, and that is the port to ask
// GigeRecvData for when its answer is wanted.
std::uint32_t GigeSendData(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t port, std::uint32_t,
                           std::uint32_t length, const std::uint8_t *data)
{
    std::uint32_t index = 0;
    client.DeviceIndex(address, &index);
    PacketService *service = client.service();
    if (!service || service->sendData(address.data(), std::uint16_t(port), std::uint16_t(kAddressPortBase + index),
                                      length, data) != 0)
        return kGvcpSendFailed;
    return 0;
}

std::uint32_t GigeRecvData(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t port, std::uint8_t *output)
{
    std::vector<std::uint8_t> frame(Gvcp::kFrameBufferBytes, 0);
    PacketService *service = client.service();
    // Cleared again on a failed receive, so the output is zero whatever the service left in the
    // frame.
    if (!service || service->receiveDataByIpPort(address.data(), std::uint16_t(port), frame.data()) != 0)
        std::fill(frame.begin(), frame.end(), 0);
    copyReply(frame, output);
    return 0;
}

std::uint32_t GigeSendRecvData(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t, std::uint32_t,
                               std::uint32_t length, const std::uint8_t *data, std::uint8_t *output)
{
    PacketService *service = client.service();
    if (!service || service->sendData(address.data(), Gvcp::kPort, kAddressPortBase, length, data) != 0)
        return kGvcpSendFailed;
    std::vector<std::uint8_t> frame(Gvcp::kFrameBufferBytes, 0);
    const std::int64_t start = Win::Clock::nowMs();
    bool found = false;
    std::int64_t tick = start;
    // tick is taken before each poll, so the first poll takes place at once and the one whose tick
    // passes the window still counts: after a tick at 1995 ms another poll follows at about 2005.
    while (!found && tick - start < kSendRecvWindowMs) {
        tick = Win::Clock::nowMs();
        found = service->receiveDataByIpPort(address.data(), kAddressPortBase, frame.data()) == 0;
        if (!found)
            Win::Clock::sleepMs(kPollPauseMs);
    }
    // A reply found by the last poll is returned, even when it came late.
    if (!found) {
        std::memset(output, 0, kGigeReplyBytes);
        return kGvcpNack;
    }
    copyReply(frame, output);
    return 0;
}

std::uint32_t GigeForceIpByMac(GvcpClient &client, const Gvcp::Mac &mac, const Gvcp::Ip4 &ip)
{
    return client.ForceIp(mac, ip, {255, 255, 255, 0}, {0, 0, 0, 0}, kForceIpTimeoutMs);
}
