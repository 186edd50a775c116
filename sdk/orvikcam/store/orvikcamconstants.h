#pragma once

// Fixed values of the camera SDK.

#include <cstdint>

namespace orvikcam {

// "DisableSIMD" and "DisableIPP" act only when they hold this value.
constexpr std::uint32_t kDisableSwitchMagic = 0x5C3A91;
// "LogLevel" holding this value sets verbose together with trace.
constexpr std::uint32_t kLogLevelTraceMagic = 0x7E14D2;

constexpr char kSdkVersion[] = "54.22876.20230702";
// The company part of the settings store's registry path.
constexpr char kCompanyName[] = "OrvikOptical";
// The application part when DllAppName gave none.
constexpr char kDefaultAppName[] = "divu";

} // namespace orvikcam
