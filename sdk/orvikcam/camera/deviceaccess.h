#pragma once

// The camera's EEPROM as the settings store's camera memory: addresses are
// the callers' (USB cameras keep their first 192 bytes to themselves).

#include "bytestore.h"

#include <cstdint>

namespace orvikcam {

class BaseImpl;

// Bytes of the EEPROM that belong to a USB camera itself: its name at 0 and
// the AD-offset record at 72.
constexpr std::uint32_t kUsbDeviceArea = 192;
constexpr std::uint32_t kAdOffsetAddress = 72;

class CameraEeprom : public ByteStore
{
public:
    explicit CameraEeprom(BaseImpl &camera) : m_camera(camera) {}
    int read(std::uint32_t address, std::uint8_t *out, std::uint32_t length) override;
    HRESULT write(std::uint32_t address, const std::uint8_t *data, std::uint32_t length) override;
    std::uint32_t size() const override;

private:
    BaseImpl &m_camera;
};

// The 8-byte AD-offset record: "$1A", the offset (i16, little-endian), "#2D";
// -32768 gives eight zero bytes.
void adOffsetRecord(std::int16_t offset, std::uint8_t out[8]);

// The range row of an I/O write type: store flag, minimum, maximum; null
// when the type has no row.
struct IoRange {
    std::uint8_t store;
    std::uint32_t type;
    std::uint32_t min;
    std::uint32_t max;
};
const IoRange *ioRangeOf(std::uint32_t type);

} // namespace orvikcam
