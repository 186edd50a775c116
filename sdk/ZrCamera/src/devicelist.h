#pragma once

// The exported enumeration: fills the caller's device list and the SDK's own
// list (the one handles are created from) with copies of the same records.

#include "ZrCamera.h"

#include <cstdint>
#include <functional>

namespace Zr {

// The GigE part (mask bit 1): appends its records after the USB ones.
using GigeEnumerator = std::function<std::uint32_t(ZrDeviceList *)>;
std::uint32_t enumDevices(std::uint32_t mask, ZrDeviceList *list, const GigeEnumerator &gige = {});
// The match rule of handle creation: the same kind (1 or 2), and for USB the
// same serial key and product id, for GigE the same current IP. Texts are
// compared within their arrays.
bool sameDevice(const ZrDeviceInfo &a, const ZrDeviceInfo &b);
// The position of the first record of the last enumeration matching info,
// with a copy of it; -1 when none does, -2 when the enumeration found nothing.
int findDevice(const ZrDeviceInfo &info, ZrDeviceInfo *copy);

} // namespace Zr
