/*
 * Gives camera code free functions that all act on a single shared GvcpClient, so callers need not
 * carry a client pointer. Most operations name their camera by IP address on each call, and the
 * numeric results are the client's own statuses. The client is a global object of the library:
 * static initialisers in other files cannot count on it being built yet, and nothing may call in
 * once unload has destroyed it.
 */
#pragma once

// The library's one GVCP client, made at load over the library's packet
// service, destroyed at unload; and the GVCP operations on it by the names
// the camera sets and exports call them.

#include "gvcp_transport.h"

#include <cstdint>

// The reference is to the library's global; the caller does not own it and must not keep it past
// unload.
GvcpClient &processGvcpClient();

using GvcpDeviceRecord = Gvcp::DeviceRecord;

std::vector<GvcpAdapter> GvcpListAdapters();
std::uint32_t GvcpDiscover(GvcpDeviceList *list, std::uint32_t timeoutMs);
std::uint32_t GvcpPeerLookup(const Gvcp::Ip4 &address, std::uint16_t port, std::uint16_t *id,
                             std::uint32_t *deviceIndex, std::uint32_t *keyIndex);
std::uint32_t GvcpDeviceIndex(const Gvcp::Ip4 &address, std::uint32_t *deviceIndex);
std::uint32_t GvcpReadReg(const Gvcp::Ip4 &address, std::uint32_t reg, std::uint32_t *value, std::uint32_t timeoutMs);
std::uint32_t GvcpWriteReg(const Gvcp::Ip4 &address, std::uint32_t reg, std::uint32_t value, std::uint32_t timeoutMs);
std::uint32_t GvcpReadMem(const Gvcp::Ip4 &address, std::uint32_t start, std::uint32_t count, std::uint8_t *buffer,
                          std::uint32_t timeoutMs);
std::uint32_t GvcpWriteMem(const Gvcp::Ip4 &address, std::uint32_t start, std::uint32_t count,
                           const std::uint8_t *data, std::uint32_t timeoutMs);
std::uint32_t GvcpForceIp(const Gvcp::Mac &mac, const Gvcp::Ip4 &ip, const Gvcp::Ip4 &mask, const Gvcp::Ip4 &gateway,
                          std::uint32_t timeoutMs);
std::uint32_t GvcpOpenStream(const Gvcp::Ip4 &address, std::uint16_t hostPort, std::uint32_t timeoutMs);
std::uint32_t GvcpCloseStream(const Gvcp::Ip4 &address, std::uint32_t timeoutMs);
// Set capacity to the real size of destination; it is passed on unchecked.
std::uint32_t GvcpGrabFrame(const Gvcp::Ip4 &address, GvspLeaderInfo *leader, std::uint8_t *destination,
                            std::uint32_t capacity, std::uint32_t mode, std::uint8_t *lost, std::uint32_t timeoutMs);
std::uint32_t GvcpResetStream(const Gvcp::Ip4 &address);
std::uint32_t GvcpSetResend(const Gvcp::Ip4 &address, std::uint32_t on);
void GvcpClearSourcePackets(const Gvcp::Ip4 &address);
