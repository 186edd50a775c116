#pragma once

// The exported enumeration: fills the caller's device list and the SDK's own
// list (the one handles are created from) with copies of the same records.

#include "ZrCamera.h"

#include <cstdint>

namespace Zr {

std::uint32_t enumDevices(std::uint32_t mask, ZrDeviceList *list);
// The SDK's list of the last enumeration (valid until the next one).
const ZrDeviceList &sdkDeviceList();

} // namespace Zr
