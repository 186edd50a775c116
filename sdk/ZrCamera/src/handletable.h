#pragma once

// The table of camera sets behind the handles: 256 entries, one per position
// of the SDK device list at the time the handle was made. A handle is looked
// up under the table's lock; one never issued or destroyed is unknown.

#include "ZrCamera.h"

#include <cstdint>
#include <memory>

class ZR_CC_CameraSet;

namespace Zr {

constexpr std::size_t kHandleTableSize = ZR_MAX_DEVICES;

enum class CreateOutcome { Made, NoMatch, Refused };

// Steps after the record checks: 4097 (no enumerated device, or none
// matching: outcome NoMatch), 4099 when the position holds another device's
// open set, else 0 with the handle written. An entry's set is reused only
// for the same device; a closed set of another device is replaced.
std::uint32_t createHandle(ZrHandle *handle, const ZrDeviceInfo &info, CreateOutcome *outcome);
// 4100 for a handle not in the table, 4101 for a set of no known kind.
std::uint32_t destroyHandle(ZrHandle handle);
// The handle's set, or null when it is not in the table.
std::shared_ptr<ZR_CC_CameraSet> findHandle(ZrHandle handle);
// Stops and destroys every set still in the table (library unload).
void destroyAllHandles();
// Tests: puts set at position (replacing what is there); its handle.
ZrHandle installHandleForTest(std::size_t position, std::shared_ptr<ZR_CC_CameraSet> set);

} // namespace Zr
