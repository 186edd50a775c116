#pragma once

// The firmware update file: a 16-byte MD5 digest of the rest, then the
// scrambled payload (a header text ended by a 0 within its first 1024 bytes,
// then the images at 1024 + offset). MD5 plus the scramble only catch a
// damaged or truncated file: anyone can write a file that passes, so the
// check says nothing about where the file came from.
//
// The scramble's mixing constants are the project's own
// (orvikcamconstants.h): files written by the makers' own tool do not
// descramble here and are refused by the header check.

#include "hresult.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvikcam {

constexpr std::size_t kUpdateDigestBytes = 16;
constexpr std::size_t kUpdateHeaderBytes = 1024;
// A file must be larger than this.
constexpr std::uint64_t kUpdateMinFileBytes = kUpdateDigestBytes + kUpdateHeaderBytes;

// What the header says.
struct UpdateInfo {
    bool mpfspi = false; // FPGA image through the device's flash-update operation
    bool gige = false;   // firmware through the GigE write and read
    bool iic = false;    // firmware through the byte channel
    std::uint32_t hwMin[2] = {}, hwMax[2] = {}; // (major, minor)
    std::uint32_t fwVersion[4] = {};
    std::uint32_t fwOffset = 0, fwLength = 0;
    std::uint32_t fpgaVersion[2] = {};
    std::uint32_t fpgaOffset = 0, fpgaLength = 0;
    std::vector<std::string> models;
    std::uint32_t count = 0; // valid MODEL, FIRMWARE and FPGA lines
};

// Reads the header text (up to its 0) of a payload of payloadLength bytes.
// Lines end at "\n"; fields split at ':', ' ' and tab (empty fields kept);
// keys without regard to case. Reading ends early at a known key with too few
// fields or an image line that does not parse or lies past the payload.
// Accepted with at least two lines and two counted. A HARDWARE line whose
// bounds do not parse refuses the header (the bounds would go unchecked).
bool ParseUpdateHeader(UpdateInfo &info, const char *text, std::uint64_t payloadLength);

// The model name without " ", "(USB2.0)" and "(USB3.0)" against the MODEL
// names in order (exact); "*" lists every model.
bool UpdateModelListed(const std::string &modelName, const std::vector<std::string> &models);

// The bounds of a hardware version text "%u.%u"; true when no bound is set.
bool HardwareInRange(const UpdateInfo &info, const char *version);

// The payload scramble; applying it twice restores the bytes.
void ScrambleUpdatePayload(std::uint8_t *data, std::size_t length);

// RFC 1321 MD5 through libcrypto; false when libcrypto fails.
bool Md5Digest(const std::uint8_t *data, std::size_t length, std::uint8_t digest[16]);

// Steps 1 to 3 of the update from a local file: read, digest check,
// descramble. payload receives the descrambled bytes after the digest.
// E_INVALIDARG for a missing, short or damaged file, E_OUTOFMEMORY (before
// the payload is read) when its buffer cannot be had.
HRESULT ReadUpdateFile(const std::string &path, std::vector<std::uint8_t> &payload);

// The 0 that ends the header text within the first 1024 payload bytes.
bool UpdateHeaderEnds(const std::vector<std::uint8_t> &payload);

// An update file of header (shorter than 1024 bytes) and the bytes that
// follow the header block (images at their offsets): digest + scrambled payload.
std::vector<std::uint8_t> MakeUpdateFile(const std::string &header, const std::vector<std::uint8_t> &images);

} // namespace orvikcam
