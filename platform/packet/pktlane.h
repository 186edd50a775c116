#pragma once

// The GigE packet driver ("pktlane") as its callers reach it: open the device,
// control calls with fixed codes and records. Absent unless a test switches
// the stand-in on; then a backend over the engine's UDP stream socket
// receives image packets, reassembles them into the engine's packet buffers,
// asks again for lost packets, acknowledges, signals the engine's event and
// keeps the statistics.

#include "packet_export.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Pkt PKT_EXPORT {

constexpr std::uint32_t kFindMac = 0x17001C;
constexpr std::uint32_t kBind = 0x170008;
constexpr std::uint32_t kRead = 0x17000E;
constexpr std::uint32_t kRelease = 0x170013;
constexpr std::uint32_t kSet = 0x170014;
constexpr std::uint32_t kStatistics = 0x170018;

constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorNotFound = 1168;

constexpr std::size_t kBindRecordSize = 120;
constexpr std::size_t kStatisticsSize = 32;
constexpr std::size_t kPacketDatagramOffset = 44; // packet buffer: links, header, -, payload, length, datagram

struct Device;

// Null with error set (2 while the stand-in is off).
Device *open(const char16_t *path, std::uint32_t &error);
void close(Device *device);
// True on success; else error holds the system error code.
bool control(Device *device, std::uint32_t code, const void *in, std::size_t inSize, void *out, std::size_t outSize,
             std::uint32_t &error);
// Linux only: the engine's connected stream socket, read by the backend once bound.
void adoptSocket(Device *device, int socket);

// The stand-in's switches (tests).
struct Settings {
    bool present = false;
    std::vector<std::array<std::uint8_t, 6>> adapters; // MACs it serves; empty: every adapter
    std::uint32_t bindError = 0;                       // a bind fails with this code when not 0
};
void configure(const Settings &settings);

// The standard IPv4 header checksum over length bytes.
std::uint16_t ipv4Checksum(const std::uint8_t *header, std::size_t length);

} // namespace Pkt
