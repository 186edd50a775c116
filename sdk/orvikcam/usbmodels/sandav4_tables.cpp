// The sensor tables of the 5.1-megapixel bridge model, as (register, value).

#include "sandav4.h"

namespace orvikcam {

const std::uint16_t SandaV4Tables::clock[2 * 6] = {0x0300, 5, 0x0302, 1, 0x0304, 0x0303,
                                                   0x0306, 0x785D, 0x0308, 10, 0x030A, 1};

namespace {
constexpr std::uint16_t kSensorHead[] = {0x301A, 0x0210, 0x3042, 0x0000, 0x3044, 0x4580,
                                         0x30EE, 0x1136, 0x3120, 0x0001, 0x3F2C, 0x442E};
constexpr std::uint16_t kSensorTail[] = {0x301A, 0x0210, 0x301E, 0x00A8, 0x301A, 0x0218,
                                         0x30EE, 0x1136, 0x3F2C, 0x442E, 0x301A, 0x0210,
                                         0x301E, 0x001A, 0x301A, 0x0218, 0x3120, 0x0005};
} // namespace

// Placeholder rows loading the sensor's sequencer block 0x3D00 onward.
const std::array<std::uint16_t, 2 * 292> SandaV4Tables::sensor =
    PlaceholderSensorTable<292>(kSensorHead, kSensorTail, 0x3D00, 2);

} // namespace orvikcam
