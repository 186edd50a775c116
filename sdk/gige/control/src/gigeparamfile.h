#pragma once

// Camera parameter files: text read line by line, each line lower-cased. A
// section opens at a line starting with its header ("[sensor]",
// "[bootstrap]", "[mapping]", "[userdefined]") and ends at the next line
// starting with "[" (not its own header); nothing after it is read. Taken
// lines: in the sensor section those starting with "reg", elsewhere those
// holding "=" and not starting with "//"; spaces (not tabs) are removed and a
// trailing carriage return dropped before the fields after "=" are split at
// ",". Numbers are "0x" and hexadecimal digits, at most 32 bits.
//
// Each reader is pure: the whole section is judged before anything is sent,
// and a refusal (any field that does not parse, a write outside its limits,
// no taken line) answers the bad-argument code with no writes.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace GigeControl {

enum class ParamSection { Sensor, BootStrap, Mapping, UserDefined };

constexpr std::uint32_t kSensorBlockAddress = 0x2000;
constexpr std::size_t kSensorChunkBytes = 64;

struct RegisterWrite {
    std::uint32_t address = 0;
    std::uint32_t value = 0;
};

struct MemoryWrite {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;
};

// The section's taken lines, spaces removed, in file order.
std::vector<std::string> sectionLines(std::istream &in, ParamSection section);

// The value of a hexadecimal digit (either case), -1 for any other character.
int hexDigitValue(char c);

// "0x" and 1 or more hexadecimal digits (lower case), value within 32 bits.
bool parseHex32(const std::string &field, std::uint32_t &value);

// The sensor block: device id, 0, address width A, value width V (1 .. 4,
// from the first line's digit counts), the records' length (u32 big-endian),
// then per line the address in A and the value in V bytes, big-endian.
int readSensorBlock(std::istream &in, std::vector<std::uint8_t> &block);
// The block as the vendor memory writes carry it: chunks of at most 64
// bytes from 0x2000 on.
std::vector<MemoryWrite> sensorChunks(const std::vector<std::uint8_t> &block);
// Memory writes name=0x(address),0x(digit pairs): address and byte count
// multiples of 4, 4 .. 532 bytes.
int readBootStrap(std::istream &in, std::vector<MemoryWrite> &writes);
// Register ((a & 0xFFFF) << 16 | (b & 0xFFFF)) := ((c & 0xFFFF) << 16 | (d & 0xFFFF)).
int readMapping(std::istream &in, std::vector<RegisterWrite> &writes);
// Register ((a & 0xFFFF) << 16 | (b & 0xFFFF)) := c.
int readUserDefined(std::istream &in, std::vector<RegisterWrite> &writes);

} // namespace GigeControl
