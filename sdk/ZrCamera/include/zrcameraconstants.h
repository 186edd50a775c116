#pragma once

// Values shared by the SDK and the simulated GigE Vision camera: vendor
// registers, the limit register block, the serial-flash bridge of VENDOR_CMD
// and the firmware area.

#include <cstdint>

namespace ZrCamera {

// Vendor registers the stream set-up reads.
constexpr std::uint32_t kRegWidth = 0x14010;
constexpr std::uint32_t kRegHeight = 0x14014;
constexpr std::uint32_t kRegPixelFormat = 0x4448;  // PFNC-style: bits 16..23 bits per pixel
constexpr std::uint32_t kRegPayloadType = 0x444C;
constexpr std::uint32_t kRegExposure = 0x34024;
// Standard bootstrap registers.
constexpr std::uint32_t kRegStreamHostPort = 0x0D00;
constexpr std::uint32_t kRegHeartbeatTimeout = 0x0938;
constexpr std::uint32_t kRegFirstUrl = 0x0200;
constexpr std::uint32_t kRegGvcpCapability = 0x0934;
constexpr std::uint32_t kRegControlChannelPrivilege = 0x0A00;
// Feature limits: minimum at an address of the block, maximum at + 4.
constexpr std::uint32_t kLimitBlockFirst = 0x7000;
constexpr std::uint32_t kLimitBlockLast = 0x7FFC;

// Host ports: discovery from 56000 + adapter position, commands from
// 56910 + peer key position.
constexpr std::uint16_t kDiscoveryPortBase = 56000;
constexpr std::uint16_t kCommandPortBase = 56910;

// Serial flash behind VENDOR_CMD (payload byte 0: 0x26 write, 0x27 write then read).
constexpr std::uint8_t kFlashWriteEnable = 0x06;
constexpr std::uint8_t kFlashErase4K = 0x20;
constexpr std::uint8_t kFlashErase32K = 0x52;
constexpr std::uint8_t kFlashPageProgram = 0x02;
constexpr std::uint8_t kFlashRead = 0x03;
constexpr std::uint8_t kFlashWake = 0xAB;
constexpr std::uint8_t kFlashReadStatus = 0x05;
constexpr std::uint8_t kFlashStatusBusy = 0x01;
constexpr std::uint8_t kFlashStatusWriteEnabled = 0x02;
constexpr std::uint32_t kFlashPageBytes = 256;
constexpr std::uint32_t kFlashBytes = 0x100000;

// Firmware area: flash 0 .. 0xF9000, erased in 32 KiB blocks and one final 4 KiB block.
constexpr std::uint32_t kFirmwareAreaBytes = 0xF9000;
constexpr std::uint32_t kFirmwareBlockBytes = 32768;
constexpr std::uint32_t kFirmwareLastBlockBytes = 4096;

} // namespace ZrCamera
