/*
 * Converts preset records to and from a byte container: a 16-byte id, a UTF-16 name block, the
 * records and a little-endian CRC-32 trailer. Writing uses the current id only. Reading picks the
 * layout by id, then checks name, length and CRC in that order, and widens records of older
 * layouts to the current size. The caller's list is replaced only when everything has passed.
 */
#include "presetcontainer.h"

#include "guid.h"
#include "littleendian.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace orvikcam {

const char kPresetContainerId[] = "{261CEAF3-0D57-4E15-ABA1-838B13719CD1}";

// The id alone tells the layouts apart: 400, 448 and 464 bytes each occur under two ids, so a
// record size cannot identify a version.
const std::vector<OlderPresetLayout> &olderPresetLayouts()
{
    static const std::vector<OlderPresetLayout> layouts = {
        {"{46DF005E-5A10-496D-A8DB-3D6EDC00742D}", 376}, {"{B510FC6A-D235-45E2-85E4-E5E5EB397F15}", 384},
        {"{F3EA2626-2CA5-4100-88B4-05339ACA7D57}", 392}, {"{DAA4FF31-F63F-4BD8-803F-0ADDB3091416}", 400},
        {"{33A78603-4F01-4753-8CFF-7982B793B1AF}", 400}, {"{7B7DF5C5-D0F3-4E55-BB74-B8AD97EEB288}", 416},
        {"{AE84A8CD-517A-4012-8512-80E7CAA43225}", 432}, {"{958DEC2A-2D7C-4D85-B4B5-B701CBC1455D}", 440},
        {"{FFADEB38-63A4-4D38-8914-1DBD469D32CB}", 448}, {"{E921124D-DB59-4BF4-8073-3B8345AF0156}", 448},
        {"{475E4FBF-291B-451C-8AF3-BC4F26ADAFA8}", 456}, {"{C64206B8-1DE1-4B4E-9A24-28D5F735C04B}", 464},
        {"{E62EB917-504C-4A6F-B923-C1226CCD0658}", 464},
    };
    return layouts;
}

namespace {

// The text must be a well-formed GUID, because the parse result is dereferenced unchecked; callers
// pass only the constants above.
Win::GuidBytes idBytes(const char *text)
{
    return Win::guidBytes(*Win::parseGuid(text));
}

std::uint32_t crcOf(const std::uint8_t *data, std::size_t length)
{
    // This call returns zlib's starting value, and each later call continues from the previous
    // result, so the pieces give the same CRC as one pass.
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most UINT_MAX bytes a call.
    while (length) {
        const uInt n = uInt(std::min<std::size_t>(length, 1u << 30));
        crc = crc32(crc, data, n);
        data += n;
        length -= n;
    }
    return std::uint32_t(crc);
}

// Stops at the first zero unit or at the end of the field, so a name filling the whole field needs
// no terminator.
std::u16string nameAt(const std::uint8_t *p, std::size_t bytes)
{
    std::u16string name;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const char16_t unit = char16_t(p[i] | p[i + 1] << 8);
        if (!unit)
            break;
        name += unit;
    }
    return name;
}

bool stripSuffix(std::u16string &text, const std::u16string &suffix)
{
    if (text.size() < suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    text.erase(text.size() - suffix.size());
    return true;
}

// Name, length and CRC of a container with the given header and record sizes.
int checkContainer(const std::uint8_t *data, std::size_t length, std::size_t headerBytes, std::size_t recordBytes,
                   const std::u16string &expected)
{
    // The caller must have made sure that the whole header is present, since the name is read
    // before length is looked at. A wrong name is therefore reported ahead of a bad length or CRC.
    const int names = ComparePresetName(nameAt(data + 16, headerBytes - 16), expected);
    if (names != 0)
        return names;
    // The first test keeps the subtraction from wrapping. What lies between header and trailer
    // must be whole records: 752 bytes pass for 376-byte records, 753 do not.
    if (length < headerBytes + 4 || (length - headerBytes - 4) % recordBytes != 0)
        return kPresetBadLength;
    // The CRC covers id, name and records, everything but its own four bytes.
    if (crcOf(data, length - 4) != le32(data + length - 4))
        return kPresetBadLength;
    return 0;
}

// An earlier version: each record fills the leading bytes of a zero record;
// the auto-exposure fields its layout ends before get their defaults.
int convertOlder(const std::uint8_t *data, std::size_t length, const std::u16string &expected,
                 std::vector<PresetRecord> &out, std::size_t recordBytes)
{
    const int checked = checkContainer(data, length, kOlderPresetHeaderBytes, recordBytes, expected);
    if (checked != 0)
        return checked;
    // checkContainer has proved that this division leaves no remainder.
    const std::size_t n = (length - kOlderPresetHeaderBytes - 4) / recordBytes;
    std::vector<PresetRecord> records(n);
    for (std::size_t i = 0; i < n; ++i) {
        PresetRecord &r = records[i];
        r.fill(0);
        // The smaller size bounds the copy, so a record can neither overrun the current one nor be
        // read past its own end.
        std::memcpy(r.data(), data + kOlderPresetHeaderBytes + i * recordBytes,
                    std::min(recordBytes, kPresetRecordBytes));
        // A layout no longer than the field's offset cannot contain the field, so the zero left by
        // fill is replaced by a default; a longer layout keeps its stored value. The two tests
        // below work the same way.
        if (recordBytes <= kPresetAeThresholdOffset)
            putLe32(r.data() + kPresetAeThresholdOffset, 5);
        if (recordBytes <= kPresetAeMaxTimeOffset)
            putLe32(r.data() + kPresetAeMaxTimeOffset, 350000);
        if (recordBytes <= kPresetAeMaxGainOffset)
            putLe32(r.data() + kPresetAeMaxGainOffset, 500);
    }
    out = std::move(records);
    return 0;
}

} // namespace

PresetNameBlock presetNameBlock(const std::u16string &name)
{
    PresetNameBlock block{};
    // One unit is held back, so the zeroed block always ends in a terminator; a longer name is
    // cut. Units are stored low byte first: u'A' becomes 41 00 in hex.
    for (std::size_t i = 0; i < name.size() && i < kPresetNameBytes / 2 - 1; ++i) {
        block[2 * i] = std::uint8_t(name[i]);
        block[2 * i + 1] = std::uint8_t(name[i] >> 8);
    }
    return block;
}

std::optional<std::vector<std::uint8_t>> BuildPresetContainer(const PresetNameBlock &name,
                                                              const std::vector<PresetRecord> &records)
{
    try {
        // Starts as zeros, so with no records the trailer stays 0, and ReadPresetContainer answers
        // kPresetBadLength for such a container.
        std::vector<std::uint8_t> c(kPresetHeaderBytes + kPresetRecordBytes * records.size() + 4, 0);
        const Win::GuidBytes id = idBytes(kPresetContainerId);
        std::memcpy(c.data(), id.data(), id.size());
        std::memcpy(c.data() + 16, name.data(), name.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            std::memcpy(c.data() + kPresetHeaderBytes + i * kPresetRecordBytes, records[i].data(), kPresetRecordBytes);
        if (!records.empty())
            putLe32(c.data() + c.size() - 4, crcOf(c.data(), c.size() - 4));
        return c;
    } catch (const std::bad_alloc &) {
        // A list too large for memory or for a vector is reported as no container instead of an
        // exception.
        return std::nullopt;
    } catch (const std::length_error &) {
        return std::nullopt;
    }
}

int ComparePresetName(const std::u16string &stored, const std::u16string &expected)
{
    if (stored == expected)
        return 0;
    std::u16string a = stored;
    std::u16string b = expected;
    // The white-balance suffix stands last, so it must go before the bus suffix can be found at
    // the end.
    stripSuffix(a, u"@WBRGB");
    stripSuffix(b, u"@WBRGB");
    if (a == b)
        return kPresetOtherWbMode;
    // At most one bus suffix is removed from each name. "Cam(USB2.0)" against "Cam(USB3.0)@WBRGB"
    // leaves "Cam" twice and gives kPresetOtherBus, although the white-balance mode differs too.
    for (std::u16string *s : {&a, &b})
        if (!stripSuffix(*s, u"(USB2.0)"))
            stripSuffix(*s, u"(USB3.0)");
    return a == b ? kPresetOtherBus : kPresetOtherName;
}

int ReadPresetContainer(const std::uint8_t *data, std::size_t length, const std::u16string &expected,
                        std::vector<PresetRecord> &out)
{
    // This minimum makes the 16 id bytes readable and covers the header of the older layouts; the
    // current header is checked once the id is known.
    if (!data || length < kOlderPresetHeaderBytes + 4)
        return kPresetShort;
    if (std::memcmp(data, idBytes(kPresetContainerId).data(), 16) == 0) {
        if (length < kPresetHeaderBytes + 4)
            return kPresetShort;
        const int checked = checkContainer(data, length, kPresetHeaderBytes, kPresetRecordBytes, expected);
        if (checked != 0)
            return checked;
        const std::size_t n = (length - kPresetHeaderBytes - 4) / kPresetRecordBytes;
        if (n == 0)
            return kPresetBadLength; // its trailer is 0, never a CRC
        // Records are gathered in a local list, so out keeps its old contents on every error
        // return.
        std::vector<PresetRecord> records(n);
        for (std::size_t i = 0; i < n; ++i)
            std::memcpy(records[i].data(), data + kPresetHeaderBytes + i * kPresetRecordBytes, kPresetRecordBytes);
        out = std::move(records);
        return 0;
    }
    // Each id belongs to one layout, so the first match decides, and an id found nowhere is an
    // unknown version.
    for (const OlderPresetLayout &layout : olderPresetLayouts())
        if (std::memcmp(data, idBytes(layout.id).data(), 16) == 0)
            return convertOlder(data, length, expected, out, layout.recordBytes);
    return kPresetUnknownVersion;
}

} // namespace orvikcam
