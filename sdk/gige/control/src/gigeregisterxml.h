#pragma once

// The register-description XML: root "RegisterDescription" with VendorName
// "ORVIK"; under it "Group" elements with Comment "RegAddr", inside them
// "Group" elements with Comment "Inq RegAddr" (register addresses, entries
// "Integer" named "<name>_RegAddr") and "Map Inq RegAddr" (mapping slots,
// entries named by the plain register name). An entry counts when its
// first child node is an element "Value" holding text that reads as a
// hexadecimal number of at most 32 bits (leading white space and "0x"
// allowed, reading stops at the first non-digit). Pure functions of the
// document's text; the file is never written.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GigeControl {

constexpr int kXmlFailed = 0x10000A;

struct MapEntry {
    std::string name;
    std::uint32_t slot = 0; // the register that is to hold name's address
};

// The address of register name: 0, or kXmlFailed (no such entry, a text
// that does not parse, another root or vendor).
int lookupRegisterAddress(const std::string &xml, const std::string &name, std::uint32_t &address);
// Every counting mapping entry in document order: 0 or kXmlFailed.
int mapEntries(const std::string &xml, std::vector<MapEntry> &entries);

// The hexadecimal reading of a "Value" text; false above 32 bits.
bool readXmlHex(const char *text, std::uint32_t &value);

} // namespace GigeControl
