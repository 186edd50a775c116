#pragma once

// Build constants of the packet service. The library's build is the default;
// the stream-capable build compiled into a camera SDK defines
// ORVIK_GIGE_STREAM_BUILD (larger frames, no debug output).

#include <cstddef>
#include <cstdint>

namespace GigeService {

#if defined(ORVIK_GIGE_STREAM_BUILD)
// Two handles per adapter: the stream pair in slot 2i, the packet pair in 2i + 1.
constexpr bool kStreamBuild = true;
constexpr int kUdpLengthCap = 8980;
constexpr bool kDebugOutput = false;
#else
constexpr bool kStreamBuild = false;
constexpr int kUdpLengthCap = 1480;
constexpr bool kDebugOutput = true;
#endif
constexpr int kFrameHeader = 34;                        // Ethernet + IPv4: the frame bytes before the UDP header
constexpr int kFrameMax = kUdpLengthCap + kFrameHeader; // bytes one take copies at most
constexpr int kPayloadOffset = 42;
constexpr int kMaxAdapters = 16;
constexpr int kMaxSources = 16;
constexpr int kDefaultQueueBound = 64;
constexpr int kMaxSocketSlots = 64;
constexpr int kMaxCallbackPorts = 1024;
constexpr std::int64_t kPacketMaxAgeMs = 10000;
constexpr std::int64_t kReadWaitMs = 15;
constexpr int kMaxDatagram = 65507;

} // namespace GigeService
