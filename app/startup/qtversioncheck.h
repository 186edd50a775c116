#pragma once

class QString;

namespace ORVIK {
namespace GLOBAL {

// "major.minor.patch" as major * 65536 + minor * 256 + patch; missing or
// non-numeric parts count 0.
int qtVersionNumber(const QString &version);
// True when the run-time version is at least the required one.
bool isQtVersionSupported(const QString &runtime, const QString &required);

} // namespace GLOBAL
} // namespace ORVIK
