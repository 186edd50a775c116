#pragma once

// USB camera command records as bytes, no I/O: 1024-byte requests (mark 0x80,
// code, big-endian payload length, payload, check value at 1021-1022 written
// by the transport), their builders, views of readback replies and the reply
// checks every caller makes. Builders write inside the record; views read
// inside a 1024-byte reply and trust no length field.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace ZrUsb {

constexpr std::size_t kRecordBytes = 1024;
constexpr std::size_t kStringBytes = 64;
constexpr std::size_t kFeatureRecordBytes = 16;
using Record = std::array<std::uint8_t, kRecordBytes>;

enum Command : std::uint8_t {
    kCmdFirmware = 0x00,
    kCmdStreamPrepareB = 0x01,
    kCmdPulse = 0x02,
    kCmdStreamPrepareA = 0x03,
    kCmdIicWrite = 0x05,
    kCmdIicRead = 0x06,
    kCmdTemperature = 0x08,
    kCmdGammaTable = 0x32,
    kCmdSpiWrite = 0x35,
    kCmdSpiRead = 0x36,
    kCmdWbReadback = 0x37,
    kCmdExposureReadback = 0x3A,
    kCmdGainReadback = 0x3B,
    kCmdCcmReadback = 0x3C,
    kCmdGammaValue = 0x4D,
};

constexpr std::uint8_t kMark = 0x80;
constexpr std::uint8_t kEepromDevice = 0xA0;

// Reply codes of the checks.
constexpr std::uint32_t kBadReply = 1;
constexpr std::uint32_t kWrongType = 2;
constexpr std::uint32_t kNullRecord = 3;
constexpr std::uint32_t kDeviceStatus = 8191;
constexpr std::uint32_t kNoAck = 20482;

// Zeroes r and writes bytes 0-3.
void setHeader(std::uint8_t *r, std::uint8_t code, std::uint16_t payloadLength);
std::uint16_t payloadLength(const std::uint8_t *r);

// I2C read of 64 bytes of the parameter EEPROM at a (banked) address.
void buildFeatureRead(std::uint8_t *r, std::uint32_t address);
// EEPROM writes at a 16-bit address: one value (payload 0x0F), a string
// (0x47; at most 64 bytes of text, zero-padded), a feature record (0x17).
void buildEepromWrite(std::uint8_t *r, std::uint16_t address, std::int32_t value);
void buildEepromString(std::uint8_t *r, std::uint16_t address, const char *text);
void buildRecordCopy(std::uint8_t *r, std::uint16_t address, const std::uint8_t *record16);
// 0x37, 0x3A, 0x3B, 0x3C: payload one byte 0x00.
void buildReadback(std::uint8_t *r, std::uint8_t code);
// Gamma x 4096, little-endian, then six zero bytes.
void buildGammaValue(std::uint8_t *r, std::uint16_t gammaX4096);
// 0x01-0x03 and the like: payload one byte.
void buildOneByte(std::uint8_t *r, std::uint8_t code, std::uint8_t value);
void buildFirmwareRead(std::uint8_t *r);
void buildTemperatureRead(std::uint8_t *r);

// IIC mode word: high byte the register address width, low byte the data
// width, each a bit count in hexadecimal digits (0x00, 0x08, 0x16 ... 0x64
// for 0 to 8 bytes). -1 for a byte outside that list; callers apply their
// own limits (address at most 4 bytes; a read needs data).
int iicWidth(std::uint8_t modeByte);
struct IicMode {
    int addressBytes;
    int dataBytes;
};
IicMode decodeIicMode(std::uint16_t mode);
// I2C write of the low addressBytes of reg and the low dataBytes of value,
// most significant first, to device (bit 0 cleared); the payload length.
std::uint16_t buildIicWrite(std::uint8_t *r, std::uint8_t device, std::uint32_t reg, std::uint64_t value,
                            int addressBytes, int dataBytes);
// I2C read of count bytes (device bit 0 set, width - 1 as one byte).
void buildIicRead(std::uint8_t *r, std::uint8_t device, std::uint32_t reg, int addressBytes, std::uint16_t count);
// Bus time-outs in ms: 90 microseconds per byte on the bus plus 200.
std::int64_t iicWriteTimeoutMs(std::uint16_t payloadLength);
std::int64_t iicReadTimeoutMs(std::uint16_t count);
constexpr int kIicAttempts = 3;
// SPI records; the write sends the chip as given, the read the chip minus 1.
void buildSpiWrite(std::uint8_t *r, std::uint8_t chip, std::uint32_t reg, std::uint64_t value);
void buildSpiRead(std::uint8_t *r, std::uint8_t chip, std::uint32_t reg);

// Readback views (reply bytes from 4, big-endian).
void wbReadback(const std::uint8_t *reply, std::uint16_t rgb[3]);
std::uint32_t exposureReadback(const std::uint8_t *reply);
std::uint16_t gainReadback(const std::uint8_t *reply);
void ccmReadback(const std::uint8_t *reply, std::int16_t ccm[9]);
std::uint16_t firmwareVersion(const std::uint8_t *reply); // bytes 13-14
std::uint16_t temperatureRaw(const std::uint8_t *reply);  // bytes 5-6
float temperatureCelsius(std::uint16_t raw);

// Whether a feature read's reply carries a range: request byte 10 in 0x10-0x2F.
bool replyCarriesRange(const std::uint8_t *request);

enum class ReplyKind {
    IicRead,      // feature read
    FeatureWrite, // write code record
    StringWrite,  // EEPROM write answering 80 05 with status 1
    Readback,     // judged by the transfer only
};

// The checks in their order: the transfer status; for a read bytes 0-1 = 80 06
// (else 1); for a read or a string write byte 5 = 1 (else 8191); for a read
// the type code that parse gives must equal expectedType (else 2); for a
// feature write byte 0 echoes the request's (else 20482), for a string write
// bytes 0-1 = 80 05 (else 20482). parse runs only after the earlier checks.
std::uint32_t checkReply(ReplyKind kind, std::uint32_t transferStatus, const std::uint8_t *request,
                         const std::uint8_t *reply, const std::function<std::uint32_t()> &parse = {},
                         std::uint32_t expectedType = 0);

} // namespace ZrUsb
