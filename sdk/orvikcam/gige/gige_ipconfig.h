#pragma once

// A discovered camera's IP configuration and MAC address, read from its
// description and written by broadcast command, by camera id and without
// opening the camera.

#include "gcam_transport.h"

#include <cstddef>
#include <memory>
#include <string>

namespace gige {

constexpr std::size_t kIpConfigRecordSize = 49; // mode, IP, mask, gateway (16 bytes each)
constexpr std::size_t kMacSize = 6;
constexpr std::uint16_t kIdWriteTimeoutMs = 190;
constexpr std::size_t kGigeIdMaxLength = 271; // a longer id names no camera

// The id as 8-bit text, at most maxLength characters (others than ASCII become '?').
std::string narrowId(const char16_t *id, std::size_t maxLength);
// '~' + key or '#' + IP text; empty when GigE is not enabled or nothing matches.
std::shared_ptr<GCam> FindGigeCamera(const char16_t *id);

// kind 'I': the 49-byte record (result 49); 'M': the 6-byte MAC (result 6).
int GigeReadId(const char16_t *id, char kind, std::size_t size, void *out);
// kind 'I': exactly 49 bytes; 'M': exactly 6. Waits for the camera's answer.
HRESULT GigeWriteId(const char16_t *id, char kind, std::size_t size, const void *data);

// The open path's cleaning of an id: one leading '$' or '@' goes, and everything from ';'.
std::u16string normaliseGigeId(const char16_t *id);

} // namespace gige
