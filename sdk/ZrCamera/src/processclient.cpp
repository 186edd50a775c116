/*
 * Owns the process-wide GVCP client and gives it a packet service that forwards to the
 * iOrvikGigeService functions. A call to one of the free functions at the end goes to g_client,
 * which was built on g_service, whose overrides adapt the argument types and cast the status back
 * to unsigned. The globals rely on their order of definition: service, client, default binding,
 * then the release hook, torn down in reverse. Keep that order when adding to them.
 */
#include "processclient.h"

#include "gigeservice_stream.h"
#include "handletable.h"
#include "packetservice.h"

#include <algorithm>

namespace {

// The library's own stream-capable build of the GigE packet service.
class StreamPacketService final : public PacketService
{
public:
    std::uint32_t init(char *errorText, std::uint32_t size) override
    {
        // The service takes a signed size. Limiting it first keeps a value such as 0xFFFFFFFF from
        // turning negative; it becomes 0x7FFFFFFF.
        return std::uint32_t(iOrvikGigeServiceInit(errorText, int(std::min<std::uint32_t>(size, 0x7FFFFFFF))));
    }
    std::uint32_t uninit() override { return std::uint32_t(iOrvikGigeServiceUnInit()); }
    std::uint32_t setQueueNumMax(std::uint32_t bound) override
    {
        // Limited for the same reason as the size in init: a huge bound stays a huge bound instead
        // of a negative one.
        return std::uint32_t(iOrvikGigeServiceSetQueueNumMax(int(std::min<std::uint32_t>(bound, 0x7FFFFFFF))));
    }
    std::uint32_t addFilterIp(const std::uint8_t *address) override
    {
        return std::uint32_t(iOrvikGigeServiceAddFiterIp(address));
    }
    std::uint32_t sendData(const std::uint8_t *address, std::uint16_t destinationPort, std::uint16_t sourcePort,
                           std::uint32_t length, const std::uint8_t *data) override
    {
        // A length that does not fit in an int is refused with 7 before the service is called. It
        // is not cut down as in init, since that would send only part of the data.
        return length > 0x7FFFFFFF ? 7
                                   : std::uint32_t(iOrvikGigeServiceSendData(address, destinationPort, sourcePort,
                                                                             int(length), data));
    }
    std::uint32_t sendDataByAdapter(const std::uint8_t *address, std::uint16_t destinationPort,
                                    std::uint16_t sourcePort, std::uint32_t length, const std::uint8_t *data,
                                    const char *localAddress) override
    {
        // Same length limit as sendData.
        return length > 0x7FFFFFFF ? 7
                                   : std::uint32_t(iOrvikGigeServiceSendDataByAdapter(
                                         address, destinationPort, sourcePort, int(length), data, localAddress));
    }
    // No buffer size is passed on, so the frame must have room for the largest frame the service
    // can deliver.
    std::uint32_t receiveData(std::uint8_t *frame) override { return std::uint32_t(iOrvikGigeServiceReceiveData(frame)); }
    std::uint32_t receiveDataByIpPort(const std::uint8_t *address, std::uint16_t port, std::uint8_t *frame) override
    {
        return std::uint32_t(iOrvikGigeServiceReceiveDataByIPPort(address, port, frame));
    }
    std::uint32_t removePacketByIp(const std::uint8_t *address) override
    {
        return std::uint32_t(iOrvikGigeServiceRemovePacketByIP(address));
    }
    std::uint32_t setStreamBufferSize(std::uint32_t frameSize) override
    {
        return std::uint32_t(iOrvikGigeServiceSetStreamBufferSize(frameSize));
    }
    std::uint32_t resetStream(const std::uint8_t *address) override
    {
        return std::uint32_t(iOrvikGigeServiceResetStream(address));
    }
    // size works both ways: the caller must set it to the buffer's room before each call, because
    // the previous call may have left a smaller byte count there.
    std::uint32_t readStreamFrame(const std::uint8_t *address, std::uint8_t *buffer, std::uint32_t *size) override
    {
        return std::uint32_t(iOrvikGigeServiceReadStreamFrame(address, buffer, size));
    }
};

// Must be defined before g_client, which takes its address; being destroyed in reverse order, it
// also outlives the client.
StreamPacketService g_service;
GvcpClient g_client(&g_service);
// Camera sets made without a client use this one.
const bool g_bound = (setDefaultGvcpClient(&g_client), true);

// At unload the remaining camera sets (which stop and close through the
// client) go before the client: made after it, destroyed before it.
struct ReleaseSetsFirst {
    // handletable.cpp has an unload hook of its own, and the language does not fix the order
    // between globals of different files. Whichever hook runs first empties the table, and this
    // one makes sure that is done while g_client still exists.
    ~ReleaseSetsFirst()
    {
        Zr::destroyAllHandles();
        // Withdraws the default, so that the binding does not keep pointing at a client about to
        // be destroyed.
        setDefaultGvcpClient(nullptr);
    }
} g_releaseSetsFirst;

} // namespace

GvcpClient &processGvcpClient()
{
    return g_client;
}

// This function and those below hand their arguments to g_client as they are and return its answer
// unchanged. They check nothing themselves, so pointers and timeouts reach the client just as the
// caller gave them.
std::vector<GvcpAdapter> GvcpListAdapters()
{
    return g_client.ListAdapters();
}

std::uint32_t GvcpDiscover(GvcpDeviceList *list, std::uint32_t timeoutMs)
{
    return g_client.Discover(list, timeoutMs);
}

std::uint32_t GvcpPeerLookup(const Gvcp::Ip4 &address, std::uint16_t port, std::uint16_t *id,
                             std::uint32_t *deviceIndex, std::uint32_t *keyIndex)
{
    return g_client.PeerLookup(address, port, id, deviceIndex, keyIndex);
}

std::uint32_t GvcpDeviceIndex(const Gvcp::Ip4 &address, std::uint32_t *deviceIndex)
{
    return g_client.DeviceIndex(address, deviceIndex);
}

std::uint32_t GvcpReadReg(const Gvcp::Ip4 &address, std::uint32_t reg, std::uint32_t *value, std::uint32_t timeoutMs)
{
    return g_client.ReadReg(address, reg, value, timeoutMs);
}

std::uint32_t GvcpWriteReg(const Gvcp::Ip4 &address, std::uint32_t reg, std::uint32_t value, std::uint32_t timeoutMs)
{
    return g_client.WriteReg(address, reg, value, timeoutMs);
}

// The buffer's size is not passed separately; count is the only bound the client gets.
std::uint32_t GvcpReadMem(const Gvcp::Ip4 &address, std::uint32_t start, std::uint32_t count, std::uint8_t *buffer,
                          std::uint32_t timeoutMs)
{
    return g_client.ReadMem(address, start, count, buffer, timeoutMs);
}

std::uint32_t GvcpWriteMem(const Gvcp::Ip4 &address, std::uint32_t start, std::uint32_t count,
                           const std::uint8_t *data, std::uint32_t timeoutMs)
{
    return g_client.WriteMem(address, start, count, data, timeoutMs);
}

// The camera is named by its MAC because its current IP address may be unset or on another subnet;
// ip, mask and gateway are the settings to give it.
std::uint32_t GvcpForceIp(const Gvcp::Mac &mac, const Gvcp::Ip4 &ip, const Gvcp::Ip4 &mask, const Gvcp::Ip4 &gateway,
                          std::uint32_t timeoutMs)
{
    return g_client.ForceIp(mac, ip, mask, gateway, timeoutMs);
}

std::uint32_t GvcpOpenStream(const Gvcp::Ip4 &address, std::uint16_t hostPort, std::uint32_t timeoutMs)
{
    return g_client.OpenStream(address, hostPort, timeoutMs);
}

std::uint32_t GvcpCloseStream(const Gvcp::Ip4 &address, std::uint32_t timeoutMs)
{
    return g_client.CloseStream(address, timeoutMs);
}

// capacity must be the true room at destination, as nothing here can check it.
std::uint32_t GvcpGrabFrame(const Gvcp::Ip4 &address, GvspLeaderInfo *leader, std::uint8_t *destination,
                            std::uint32_t capacity, std::uint32_t mode, std::uint8_t *lost, std::uint32_t timeoutMs)
{
    return g_client.GrabFrame(address, leader, destination, capacity, mode, lost, timeoutMs);
}

std::uint32_t GvcpResetStream(const Gvcp::Ip4 &address)
{
    return g_client.ResetStream(address);
}

std::uint32_t GvcpSetResend(const Gvcp::Ip4 &address, std::uint32_t on)
{
    return g_client.SetResend(address, on);
}

// Gives no status, so a caller cannot learn from it whether packets were dropped.
void GvcpClearSourcePackets(const Gvcp::Ip4 &address)
{
    g_client.ClearSourcePackets(address);
}
