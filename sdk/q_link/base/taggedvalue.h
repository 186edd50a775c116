#pragma once

// A 12-byte packed tagged value: a word whose low byte is the type and whose
// upper 24 bits hold the length of a text or byte block, then an 8-byte
// payload. Texts (4) and byte blocks (5) are owned copies; pointers (6, 7)
// are not owned. Every set first frees an owned copy and clears the value.

#include <cstddef>
#include <cstdint>

namespace qlink {

enum TaggedType : std::uint8_t {
    kTaggedNone = 0,
    kTaggedBool = 1,
    kTaggedInt = 2,
    kTaggedUInt = 3,
    kTaggedText = 4,
    kTaggedBytes = 5,
    kTaggedPointer = 6,
    kTaggedPointer2 = 7,
};

// Longest text or block the 24-bit length holds.
constexpr std::size_t kTaggedMaxLength = 0xFFFFFF;

#pragma pack(push, 1)
struct TaggedValue {
    std::uint32_t word;
    union {
        std::uint8_t boolean;
        std::int32_t i32;
        std::uint32_t u32;
        char *text;
        void *bytes;
        void *pointer;
        unsigned char raw[8];
    } payload;
};
#pragma pack(pop)
static_assert(sizeof(TaggedValue) == 12, "tagged value is 12 bytes");

inline std::uint8_t taggedType(const TaggedValue &value) { return std::uint8_t(value.word & 0xFF); }
inline std::uint32_t taggedLength(const TaggedValue &value) { return value.word >> 8; }

void taggedClear(TaggedValue *value);
void taggedSetBool(TaggedValue *value, bool b);
void taggedSetInt(TaggedValue *value, std::int32_t i);
void taggedSetUInt(TaggedValue *value, std::uint32_t u);
// A null text gives the empty text. False (value cleared) past the 24-bit
// length or when the copy cannot be allocated.
bool taggedSetText(TaggedValue *value, const char *text);
// Refused (false, value cleared) for length 0, past the 24-bit length or
// when the copy cannot be allocated.
bool taggedSetBytes(TaggedValue *value, const void *bytes, std::size_t length);
// type is 6 or 7.
void taggedSetPointer(TaggedValue *value, void *pointer, std::uint8_t type = kTaggedPointer);

} // namespace qlink
