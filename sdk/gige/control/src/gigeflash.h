#pragma once

// FPGA firmware into the camera's SPI flash over the flash bridge (VENDOR_CMD
// 0x8088, one SPI transaction per exchange). The download erases
// [0, 0xF9000) in 31 blocks of 32 KiB and one sector of 4 KiB, each
// blank-checked on its last 256 bytes, programs the image in 256-byte pages
// in order and reads every page back. Progress per device (stage, total,
// done): 1 started, 2 erasing, 3 programming, 4 verifying, 99 finished, -1
// failed; published only when the device lock is free at once. Every pause
// is on Win::Clock.

#include <cstdint>
#include <vector>

namespace GigeControl {

class COrvikGigeCameraControlApp;

constexpr int kVerifyFailed = 0x10000B;
constexpr std::uint32_t kFirmwareAreaBytes = 0xF9000;

// Stores the progress when the device's lock can be taken at once.
void SetFlashProgress(COrvikGigeCameraControlApp &app, int deviceIndex, int stage, int total, int done);

int downloadFpgaFirmware(COrvikGigeCameraControlApp &app, const std::uint8_t *ip, const char *path, int timeoutMs);

} // namespace GigeControl
