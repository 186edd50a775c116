#pragma once

// FPGA update over the camera firmware's JTAG bridge: the identification
// and image checks, programming mode with its security steps, the data
// chunks of the image's components and the closing instructions.

#include "hresult.h"

#include <cstddef>
#include <cstdint>

namespace orvikcam {

class CUsb;

// percent 1..99 within the current component, on the calling thread.
using UpdateProgressCallback = void (*)(std::uint32_t percent, void *user);

// Actions 1 to 7 (the update interface uses 4). The image is read only up to
// min(its own length field, size). S_OK when an action ran and ended cleanly;
// the bridge-on request's failure as it is; else E_FAIL. status (optional)
// receives the run's status code.
HRESULT UsbFlashUpdate(CUsb &device, std::uint8_t action, const std::uint8_t *image, std::size_t size,
                       UpdateProgressCallback progress, void *user, std::uint8_t *status = nullptr);

// CRC-16/KERMIT: reflected polynomial 0x8408, initial value 0, no final XOR.
std::uint16_t Crc16Kermit(const std::uint8_t *data, std::size_t length);

} // namespace orvikcam
