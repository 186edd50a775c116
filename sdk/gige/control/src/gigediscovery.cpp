/*
 * Peels a received frame layer by layer, from frame to acknowledgement to payload, and returns the
 * refusal code of the first check that fails. Later checks use views filled in by earlier ones, so
 * their order matters.
 */
#include "gigediscovery.h"

#include "gvcp_packet.h"

#include <cstring>

namespace GigeControl {

int ParseDiscoveryAck(const std::uint8_t *frame, std::size_t capacity, const GigeDeviceEntry *earlier,
                      int earlierCount, GigeDeviceEntry &entry)
{
    Gvcp::FrameView view;
    if (!Gvcp::decodeFrame(frame, capacity, view))
        return kBadDiscoveryLength;
    if (view.sourcePort != Gvcp::kPort)
        return kNotFromGvcpPort;
    Gvcp::Ack ack;
    if (!Gvcp::decodeAck(view.udp, view.udpBytes, ack))
        return kBadDiscoveryLength;
    if (ack.status != Gvcp::kStatusSuccess)
        return kBadDiscoveryStatus;
    if (ack.code != Gvcp::kDiscoveryAck)
        return kNotDiscoveryAck;
    if (ack.length != Gvcp::kDiscoveryPayloadBytes)
        return kBadDiscoveryLength;
    GigeDeviceEntry e;
    static_assert(sizeof e <= Gvcp::kDiscoveryPayloadBytes, "an entry is a prefix of the payload");
    // The copy brings the numbers over in wire order, so the four big-endian reads must come after
    // it, as must the source address that overwrites payload bytes.
    std::memcpy(&e, ack.payload, sizeof e);
    e.specVersion = Gvcp::readBe32(ack.payload + 0);
    e.deviceMode = Gvcp::readBe32(ack.payload + 4);
    e.ipConfigOptions = Gvcp::readBe32(ack.payload + 16);
    e.ipConfigCurrent = Gvcp::readBe32(ack.payload + 20);
    std::memcpy(e.sourceIp, view.sourceIp.data(), 4);
    for (int i = 0; earlier && i < earlierCount; ++i)
        if (std::memcmp(earlier[i].mac, e.mac, 6) == 0 && std::memcmp(earlier[i].sourceIp, e.sourceIp, 4) == 0)
            return kDuplicateDevice;
    // The caller's entry is written only here, so a refused frame leaves it as it was.
    entry = e;
    return 0;
}

} // namespace GigeControl
