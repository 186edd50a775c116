#include "processclient.h"

#include "gvcp_transport.h"
#include "packetservice.h"

namespace {

// Stands where the library's build of the GigE packet service is bound: it
// starts on no adapter (status 2), so discovery leaves the client
// uninitialised and every command answers 0x100001 without sending.
class AbsentPacketService final : public PacketService
{
public:
    std::uint32_t init(char *errorText, std::uint32_t size) override
    {
        if (errorText && size)
            errorText[0] = '\0';
        return 2;
    }
    std::uint32_t uninit() override { return 0; }
    std::uint32_t setQueueNumMax(std::uint32_t) override { return 15; }
    std::uint32_t addFilterIp(const std::uint8_t *) override { return 15; }
    std::uint32_t sendData(const std::uint8_t *, std::uint16_t, std::uint16_t, std::uint32_t,
                           const std::uint8_t *) override
    {
        return 15;
    }
    std::uint32_t sendDataByAdapter(const std::uint8_t *, std::uint16_t, std::uint16_t, std::uint32_t,
                                    const std::uint8_t *, const char *) override
    {
        return 15;
    }
    std::uint32_t receiveData(std::uint8_t *) override { return 15; }
    std::uint32_t receiveDataByIpPort(const std::uint8_t *, std::uint16_t, std::uint8_t *) override { return 15; }
    std::uint32_t removePacketByIp(const std::uint8_t *) override { return 15; }
    std::uint32_t setKernelBuffer(std::uint32_t) override { return 15; }
};

AbsentPacketService g_service;
GvcpClient g_client(&g_service);

} // namespace

GvcpClient &processGvcpClient()
{
    return g_client;
}
