#pragma once

// The camera's serial flash over VENDOR_CMD SPI transfers, and the firmware
// update and erase built on it. Each flash operation is a whole exchange of
// the GVCP client (peer id, device lock from send to answer); "tries" counts
// whole exchanges, each with a new request id. The update and the erase run
// in the caller's thread and hold the device lock only inside each
// operation, so other commands to the camera interleave between them.

#include "gvcp_packet.h"

#include <cstdint>

class GvcpClient;

std::uint32_t FlashWriteEnable(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t timeoutMs, int tries);
// blockBytes 4096 erases with 0x20, any other size with 0x52.
std::uint32_t FlashEraseBlock(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t flashAddress,
                              std::uint32_t blockBytes, std::uint32_t timeoutMs, int tries);
// n 0 .. 256 bytes.
std::uint32_t FlashProgramPage(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t flashAddress,
                               const std::uint8_t *data, std::uint32_t n, std::uint32_t timeoutMs, int tries);
std::uint32_t FlashRead(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t flashAddress,
                        std::uint8_t *buffer, std::uint32_t n, std::uint32_t timeoutMs, int tries);
std::uint32_t FlashWake(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t timeoutMs, int tries);
std::uint32_t FlashReadStatus(GvcpClient &client, const Gvcp::Ip4 &address, std::uint8_t *status,
                              std::uint32_t timeoutMs, int tries);

// Erases the firmware area (0 .. 0xF9000), programs the file's tail and then
// its pages from the last to the first. Progress per device: (1,0,0),
// (2, 0xF9000, erased), (3, size, written), (99,0,0); (-1,0,0) on failure.
// 0x100006 for a missing, empty, unreadable or too large file (nothing sent).
std::uint32_t GigeFirmwareUpdate(GvcpClient &client, const Gvcp::Ip4 &address, const char *path,
                                 std::uint32_t timeoutMs);
// Erases and blank-checks the firmware area; records no progress.
std::uint32_t GigeFirmwareClear(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t timeoutMs);
std::uint32_t GigeFirmwareProgress(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t *state,
                                   std::uint32_t *total, std::uint32_t *done);
