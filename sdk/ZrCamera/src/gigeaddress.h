#pragma once

// GigE work without a camera set: the GigE part of the device enumeration
// (discovery answers to device records, appended after those in the list)
// and the operations that address a camera by IP or MAC address. Each runs
// on the given GVCP client and its packet service.

#include "ZrCamera.h"
#include "gvcp_packet.h"

#include <cstdint>

class GvcpClient;

// 0, or the discovery's status (nothing added). At most 64 records a call.
std::uint32_t EnumGigeDevices(GvcpClient &client, ZrDeviceList *list);

// Raw datagram from 56910 + the camera's device index: 0, or 0x100002 when
// the service refused it.
std::uint32_t GigeSendData(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t port, std::uint32_t unused,
                           std::uint32_t length, const std::uint8_t *data);
// One queued datagram of (address, port), 1024 bytes from its UDP payload on
// (all zero when none waits); never waits. 0.
std::uint32_t GigeRecvData(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t port, std::uint8_t *output);
// Sends to 3956 from 56910, then polls for a reply on 56910 every 10 ms for
// 2000 ms: 0 with the reply's 1024 bytes, 0x100002 when the send failed,
// 0x100004 (output zero) when no poll found one.
std::uint32_t GigeSendRecvData(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t unused1,
                               std::uint32_t unused2, std::uint32_t length, const std::uint8_t *data,
                               std::uint8_t *output);
// FORCEIP with mask 255.255.255.0 and gateway 0.0.0.0 whatever is asked, 3000 ms.
std::uint32_t GigeForceIpByMac(GvcpClient &client, const Gvcp::Mac &mac, const Gvcp::Ip4 &ip);

constexpr std::uint32_t kGigeReplyBytes = 1024;
