/*
 * Fills and empties a tagged value whose type byte decides whether the payload is owned memory.
 * Each setter clears first, which reads the old type, so a value must be zeroed or validly set
 * before its first use. The text and byte setters write the type only after the copy exists, so a
 * failure leaves an empty value.
 */
#include "taggedvalue.h"

#include <cstdlib>
#include <cstring>

namespace qlink {

void taggedClear(TaggedValue *value)
{
    if (!value)
        return;
    const std::uint8_t type = taggedType(*value);
    // Texts and byte blocks share the payload's storage and both come from malloc, so one free
    // serves both.
    if (type == kTaggedText || type == kTaggedBytes)
        std::free(value->payload.bytes);
    // Resets the type as well, so a second clear finds nothing to free.
    std::memset(value, 0, sizeof *value);
}

void taggedSetBool(TaggedValue *value, bool b)
{
    taggedClear(value);
    value->word = kTaggedBool;
    value->payload.boolean = b ? 1 : 0;
}

void taggedSetInt(TaggedValue *value, std::int32_t i)
{
    taggedClear(value);
    value->word = kTaggedInt;
    value->payload.i32 = i;
}

void taggedSetUInt(TaggedValue *value, std::uint32_t u)
{
    taggedClear(value);
    value->word = kTaggedUInt;
    value->payload.u32 = u;
}

bool taggedSetText(TaggedValue *value, const char *text)
{
    taggedClear(value);
    if (!text)
        text = "";
    const std::size_t length = std::strlen(text);
    if (length > kTaggedMaxLength)
        return false;
    char *copy = static_cast<char *>(std::malloc(length + 1));
    if (!copy)
        return false;
    std::memcpy(copy, text, length + 1);
    // The length leaves out the terminator that was copied: "abc" gives 3 << 8 | 4 = 0x304.
    value->word = kTaggedText | std::uint32_t(length << 8);
    value->payload.text = copy;
    return true;
}

bool taggedSetBytes(TaggedValue *value, const void *bytes, std::size_t length)
{
    taggedClear(value);
    if (length == 0 || !bytes || length > kTaggedMaxLength)
        return false;
    void *copy = std::malloc(length);
    if (!copy)
        return false;
    std::memcpy(copy, bytes, length);
    value->word = kTaggedBytes | std::uint32_t(length << 8);
    value->payload.bytes = copy;
    return true;
}

void taggedSetPointer(TaggedValue *value, void *pointer, std::uint8_t type)
{
    taggedClear(value);
    // Any type other than 7 is stored as 6, so a pointer can never be tagged as owned memory.
    value->word = type == kTaggedPointer2 ? kTaggedPointer2 : kTaggedPointer;
    value->payload.pointer = pointer;
}

} // namespace qlink
