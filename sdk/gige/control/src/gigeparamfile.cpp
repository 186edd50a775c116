/*
 * Turns the text of a camera parameter file into register writes, memory writes or one sensor
 * block, a section per call. sectionLines selects and normalises the lines, fieldsOf splits them,
 * and the hex helpers turn the fields into numbers. The readers clear their output first and fill
 * it only after the last line has been accepted, so a bad line leaves it empty rather than half
 * filled. A section that is absent or has no usable lines is refused as well.
 */
#include "gigeparamfile.h"

#include "gigegvcpexchange.h"
#include "gvcp_packet.h"

#include <algorithm>
#include <cctype>

namespace GigeControl {

namespace {

// The names are lower case because sectionLines lowers each line before comparing, which makes
// headers in the file case-insensitive.
const char *header(ParamSection section)
{
    switch (section) {
    case ParamSection::Sensor:
        return "[sensor]";
    case ParamSection::BootStrap:
        return "[bootstrap]";
    case ParamSection::Mapping:
        return "[mapping]";
    case ParamSection::UserDefined:
        break;
    }
    return "[userdefined]";
}

bool startsWith(const std::string &s, const char *prefix)
{
    // A string shorter than the prefix is compared over what it has and simply does not match.
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The fields after the first "=", split at ","; false without "=".
bool fieldsOf(const std::string &line, std::vector<std::string> &fields)
{
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    fields.clear();
    std::size_t from = eq + 1;
    for (;;) {
        const std::size_t comma = line.find(',', from);
        // There is always at least one field, possibly empty: "a=" gives one empty field and
        // "a=1,,2" gives three. A later "=" stays part of its field.
        fields.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            return true;
        from = comma + 1;
    }
}

// Fields beyond count are ignored, so a line may carry more than is needed. The values array must
// have room for count numbers.
bool hexFields(const std::vector<std::string> &fields, std::size_t count, std::uint32_t *values)
{
    if (fields.size() < count)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!parseHex32(fields[i], values[i]))
            return false;
    return true;
}

int readRegisterLines(std::istream &in, ParamSection section, std::size_t count,
                      std::vector<RegisterWrite> &writes)
{
    writes.clear();
    const std::vector<std::string> lines = sectionLines(in, section);
    if (lines.empty())
        return kBadArgument;
    std::vector<RegisterWrite> out;
    std::vector<std::string> fields;
    for (const std::string &line : lines) {
        std::uint32_t v[4] = {};
        if (!fieldsOf(line, fields) || !hexFields(fields, count, v))
            return kBadArgument;
        RegisterWrite w;
        // The address comes as two 16-bit halves, high half first: 0x1234 and 0x5678 give
        // 0x12345678. Higher bits in either field are masked off.
        w.address = (v[0] & 0xFFFFu) << 16 | (v[1] & 0xFFFFu);
        // With four fields the value is split into halves in the same way; with three, the third
        // field is taken whole as 32 bits.
        w.value = count == 4 ? (v[2] & 0xFFFFu) << 16 | (v[3] & 0xFFFFu) : v[2];
        out.push_back(w);
    }
    writes.swap(out);
    return kOk;
}

} // namespace

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Accepts "0x" and at least one digit. Only a lower-case x is matched, which suffices for lines
// already lowered by sectionLines. On failure value is left unchanged.
bool parseHex32(const std::string &field, std::uint32_t &value)
{
    if (field.size() < 3 || field[0] != '0' || field[1] != 'x')
        return false;
    std::uint64_t v = 0;
    for (std::size_t i = 2; i < field.size(); ++i) {
        const int d = hexDigitValue(field[i]);
        if (d < 0)
            return false;
        v = v << 4 | std::uint64_t(d);
        // Checking after each digit keeps the 64-bit value from overflowing however long the field
        // is. Leading zeros do no harm: 0x0000000001 is 1, while 0x100000000 is refused.
        if (v > 0xFFFFFFFFu)
            return false;
    }
    value = std::uint32_t(v);
    return true;
}

std::vector<std::string> sectionLines(std::istream &in, ParamSection section)
{
    const char *own = header(section);
    std::vector<std::string> out;
    bool inside = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The lambda takes unsigned char because tolower is undefined for negative values, which a
        // plain char above 0x7F may have.
        std::transform(line.begin(), line.end(), line.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        // Tested before the general "[" check, so a repeated header of the same section continues
        // it instead of ending it.
        if (startsWith(line, own)) {
            inside = true;
            continue;
        }
        if (!inside)
            continue;
        // The header that ends the section has been consumed from the stream by now, so a caller
        // that wants another section from the same stream has to rewind first.
        if (startsWith(line, "["))
            break;
        // For the sensor section this is only a coarse choice: a line such as "regx=1" gets
        // through here and then makes readSensorBlock refuse the whole section, rather than being
        // skipped.
        const bool taken = section == ParamSection::Sensor
                               ? startsWith(line, "reg")
                               : line.find('=') != std::string::npos && !startsWith(line, "//");
        if (!taken)
            continue;
        line.erase(std::remove(line.begin(), line.end(), ' '), line.end());
        out.push_back(line);
    }
    return out;
}

// Builds an 8-byte header followed by one address and value record per line. Byte 0 is the low
// byte of the first line's first field, byte 1 stays zero, bytes 2 and 3 hold the address and
// value widths, and bytes 4 to 7 the total record bytes.
int readSensorBlock(std::istream &in, std::vector<std::uint8_t> &block)
{
    block.clear();
    const std::vector<std::string> lines = sectionLines(in, ParamSection::Sensor);
    if (lines.empty())
        return kBadArgument;
    std::vector<std::string> fields;
    std::size_t a = 0, v = 0;
    std::vector<std::uint8_t> out(8, 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::uint32_t f[3] = {};
        if (!startsWith(lines[i], "reg=") || !fieldsOf(lines[i], fields) || !hexFields(fields, 3, f))
            return kBadArgument;
        if (i == 0) {
            // Widths come from the number of digits as written, not from the number's size: 0x3012
            // is two bytes wide and 0x0001 is too. The first line sets them for all records, so a
            // wider number on a later line loses its high bytes.
            a = (fields[1].size() - 2) / 2;
            v = (fields[2].size() - 2) / 2;
            if (a < 1 || a > 4 || v < 1 || v > 4)
                return kBadArgument;
            out[0] = std::uint8_t(f[0]);
            out[2] = std::uint8_t(a);
            out[3] = std::uint8_t(v);
        }
        // Emits the a low bytes with the highest first: 0x3012 at width 2 is stored as 30 12.
        for (std::size_t k = a; k-- > 0;)
            out.push_back(std::uint8_t(f[1] >> (8 * k)));
        for (std::size_t k = v; k-- > 0;)
            out.push_back(std::uint8_t(f[2] >> (8 * k)));
    }
    // Counts bytes, not lines: 100 lines with 2-byte addresses and 1-byte values give 300.
    const std::uint64_t records = std::uint64_t(lines.size()) * (a + v);
    if (records > 0xFFFFFFFFu)
        return kBadArgument;
    Gvcp::writeBe32(&out[4], std::uint32_t(records));
    block.swap(out);
    return kOk;
}

// The chunks follow one another without gaps, each address advanced by the offset into the block.
// Only the last can be shorter, and an empty block gives no writes.
std::vector<MemoryWrite> sensorChunks(const std::vector<std::uint8_t> &block)
{
    std::vector<MemoryWrite> out;
    for (std::size_t offset = 0; offset < block.size(); offset += kSensorChunkBytes) {
        MemoryWrite w;
        w.address = kSensorBlockAddress + std::uint32_t(offset);
        const std::size_t n = std::min(kSensorChunkBytes, block.size() - offset);
        w.data.assign(block.begin() + std::ptrdiff_t(offset), block.begin() + std::ptrdiff_t(offset + n));
        out.push_back(std::move(w));
    }
    return out;
}

int readBootStrap(std::istream &in, std::vector<MemoryWrite> &writes)
{
    writes.clear();
    const std::vector<std::string> lines = sectionLines(in, ParamSection::BootStrap);
    if (lines.empty())
        return kBadArgument;
    std::vector<MemoryWrite> out;
    std::vector<std::string> fields;
    for (const std::string &line : lines) {
        MemoryWrite w;
        if (!fieldsOf(line, fields) || fields.size() < 2 || !parseHex32(fields[0], w.address))
            return kBadArgument;
        const std::string &data = fields[1];
        // The data is read as pairs of digits rather than as a number, so it can exceed 32 bits
        // and keeps its written order: 0x0a1b2c3d4e becomes the five bytes 0a 1b 2c 3d 4e. A bare
        // "0x" passes this test and is refused below as empty.
        if (data.size() < 2 || data[0] != '0' || data[1] != 'x' || data.size() % 2 != 0)
            return kBadArgument;
        for (std::size_t i = 2; i < data.size(); i += 2) {
            const int hi = hexDigitValue(data[i]), lo = hexDigitValue(data[i + 1]);
            if (hi < 0 || lo < 0)
                return kBadArgument;
            w.data.push_back(std::uint8_t(hi << 4 | lo));
            // Checked inside the loop so that an overlong field is refused as soon as it passes
            // the limit.
            if (w.data.size() > Gvcp::kMaxMemoryCount)
                return kBadArgument;
        }
        if (w.data.empty() || !Gvcp::isValidMemoryRequest(w.address, std::uint32_t(w.data.size())))
            return kBadArgument;
        out.push_back(std::move(w));
    }
    writes.swap(out);
    return kOk;
}

int readMapping(std::istream &in, std::vector<RegisterWrite> &writes)
{
    return readRegisterLines(in, ParamSection::Mapping, 4, writes);
}

// Three fields here against four for the mapping section, because the value is written as one
// number.
int readUserDefined(std::istream &in, std::vector<RegisterWrite> &writes)
{
    return readRegisterLines(in, ParamSection::UserDefined, 3, writes);
}

} // namespace GigeControl
