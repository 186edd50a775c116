#pragma once

// A camera's node in the device tree, through "CfgMgr32.dll" resolved by name
// on first use: lookup by cleaned id, replug (disable, enable, reopen with
// ";updatefw" and a device reset) and the driver-stack report.

#include "cfgmgr.h"
#include "hresult.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvikcam {

// The report's bound: at most 16 texts of at most 511 characters and a NUL.
constexpr std::size_t kStackLevels = 16;
constexpr std::size_t kStackTextChars = 512;

HRESULT MapConfigRet(Setup::CONFIGRET code);

// Nodes of a cleaned id: a device path gives the node of its vendor and
// product id; an index id every present camera of its product id.
HRESULT LookupDevNodes(const std::u16string &cleanId, std::vector<Setup::DEVINST> &nodes);

// What a replug needs of the camera object and the clock; tests replace it.
struct ReplugSeam {
    std::function<void(std::int64_t ms)> sleep;
    // Opens the camera by id and parameter text ("<id>;updatefw"); null: failed.
    std::function<void *(const char16_t *idAndParameters)> open;
    std::function<HRESULT(void *camera, unsigned option, int value)> putOption;
    std::function<void(void *camera)> close;
};
// The default: Win::Clock's sleep, no camera object (opening fails).
ReplugSeam DefaultReplugSeam();
void SetReplugSeam(const ReplugSeam &seam); // an empty member keeps the default's

// Orvikcam_Replug with the id as given.
HRESULT Replug(const char16_t *id);

// The texts from the id's first node up to the first "ACPI" node (at most
// kStackLevels, each cut to kStackTextChars - 1); false when no report was built.
bool DriverStack(const char16_t *id, std::vector<std::u16string> &texts);

// One node's text: name[provider;version;date;manufacturer;hardware id].
struct StackNode {
    std::u16string name, manufacturer, provider, version, hardwareId;
    int year = 0, month = 0, day = 0; // year 0: no date
};
std::u16string StackText(const StackNode &node);

} // namespace orvikcam
