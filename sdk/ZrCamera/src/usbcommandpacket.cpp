/*
 * Builds the command records sent to the camera and takes values out of its replies; it does no
 * transfer itself and keeps no state. A record is a mark, a command code, a big-endian payload
 * length and the payload from byte 4. Every builder goes through setHeader first, directly or
 * through a helper, and then fills in its payload, so the caller's buffer must hold kRecordBytes.
 * On the way back checkReply judges the transfer code and the reply, while the readback functions
 * decode without checking anything.
 */
#include "usbcommandpacket.h"

#include <cstring>

namespace ZrUsb {

namespace {

// payload counts the seven head bytes as well as the data, which callers put at r + 11 after this
// call.
void eepromWriteHead(std::uint8_t *r, std::uint16_t payload, std::uint16_t address)
{
    setHeader(r, kCmdIicWrite, payload);
    const std::uint8_t head[7] = {0x00, 0x01, 0x00, 0x04, kEepromDevice, std::uint8_t(address >> 8),
                                  std::uint8_t(address)};
    std::memcpy(r + 4, head, sizeof head);
}

std::uint16_t be16(const std::uint8_t *p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}

} // namespace

// Clears the whole record, so it must run before any payload byte is set; bytes a builder leaves
// alone go out as zero.
void setHeader(std::uint8_t *r, std::uint8_t code, std::uint16_t length)
{
    std::memset(r, 0, kRecordBytes);
    r[0] = kMark;
    r[1] = code;
    r[2] = std::uint8_t(length >> 8);
    r[3] = std::uint8_t(length);
}

std::uint16_t payloadLength(const std::uint8_t *r)
{
    return be16(r + 2);
}

void buildFeatureRead(std::uint8_t *r, std::uint32_t address)
{
    setHeader(r, kCmdIicRead, 10);
    const std::uint8_t payload[10] = {0x00, 0x00, 0x01, kEepromDevice | 1, std::uint8_t(address >> 24),
                                      std::uint8_t(address >> 16), std::uint8_t(address >> 8), std::uint8_t(address),
                                      0x00, std::uint8_t(kStringBytes)};
    std::memcpy(r + 4, payload, sizeof payload);
}

// The value goes out low byte first, unlike the address: 0x01020304 is stored as 04 03 02 01 from
// r[11]. The payload of 15 is the 7 head bytes plus 8 data bytes, the last four of which stay
// zero.
void buildEepromWrite(std::uint8_t *r, std::uint16_t address, std::int32_t value)
{
    eepromWriteHead(r, 0x0F, address);
    const auto u = std::uint32_t(value);
    for (int i = 0; i < 4; ++i)
        r[11 + i] = std::uint8_t(u >> (8 * i));
}

// Shorter text is padded with zeros, text of kStringBytes or more is cut there without a
// terminator, and null writes all zeros.
void buildEepromString(std::uint8_t *r, std::uint16_t address, const char *text)
{
    eepromWriteHead(r, std::uint16_t(7 + kStringBytes), address);
    if (text)
        std::memcpy(r + 11, text, strnlen(text, kStringBytes));
}

void buildRecordCopy(std::uint8_t *r, std::uint16_t address, const std::uint8_t *record16)
{
    eepromWriteHead(r, std::uint16_t(7 + kFeatureRecordBytes), address);
    if (record16)
        std::memcpy(r + 11, record16, kFeatureRecordBytes);
}

void buildReadback(std::uint8_t *r, std::uint8_t code)
{
    buildOneByte(r, code, 0x00);
}

void buildGammaValue(std::uint8_t *r, std::uint16_t gammaX4096)
{
    setHeader(r, kCmdGammaValue, 8);
    r[4] = std::uint8_t(gammaX4096);
    r[5] = std::uint8_t(gammaX4096 >> 8);
}

void buildOneByte(std::uint8_t *r, std::uint8_t code, std::uint8_t value)
{
    setHeader(r, code, 1);
    r[4] = value;
}

void buildFirmwareRead(std::uint8_t *r)
{
    buildOneByte(r, kCmdFirmware, 0x01);
}

void buildTemperatureRead(std::uint8_t *r)
{
    buildOneByte(r, kCmdTemperature, 0x01);
}

// A mode byte spells the bit width in its hex digits, and the table index is the byte count: 0x16
// gives 2, 0x64 gives 8, an unlisted byte -1.
int iicWidth(std::uint8_t modeByte)
{
    static const std::uint8_t kWidths[] = {0x00, 0x08, 0x16, 0x24, 0x32, 0x40, 0x48, 0x56, 0x64};
    for (int i = 0; i < int(sizeof kWidths); ++i)
        if (kWidths[i] == modeByte)
            return i;
    return -1;
}

// The high byte is the address width and the low byte the data width: 0x1608 means two address
// bytes and one data byte.
IicMode decodeIicMode(std::uint16_t mode)
{
    return {iicWidth(std::uint8_t(mode >> 8)), iicWidth(std::uint8_t(mode))};
}

std::uint16_t buildIicWrite(std::uint8_t *r, std::uint8_t device, std::uint32_t reg, std::uint64_t value,
                            int addressBytes, int dataBytes)
{
    // The clamps turn an undecodable width (-1) into 0 and keep the shifts below inside the 32-bit
    // reg and 64-bit value.
    addressBytes = addressBytes < 0 ? 0 : addressBytes > 4 ? 4 : addressBytes;
    dataBytes = dataBytes < 0 ? 0 : dataBytes > 8 ? 8 : dataBytes;
    // Five fixed bytes, r[4] to r[8], precede the register: 2 address and 1 data byte give length
    // 8, with the register in r[9] and r[10] and the data in r[11].
    const auto length = std::uint16_t(addressBytes + dataBytes + 5);
    setHeader(r, kCmdIicWrite, length);
    r[5] = 1;
    r[8] = std::uint8_t(device & 0xFE);
    std::uint8_t *p = r + 9;
    for (int i = addressBytes - 1; i >= 0; --i)
        *p++ = std::uint8_t(reg >> (8 * i));
    for (int i = dataBytes - 1; i >= 0; --i)
        *p++ = std::uint8_t(value >> (8 * i));
    return length;
}

void buildIicRead(std::uint8_t *r, std::uint8_t device, std::uint32_t reg, int addressBytes, std::uint16_t count)
{
    setHeader(r, kCmdIicRead, 10);
    r[6] = std::uint8_t(addressBytes - 1);
    r[7] = std::uint8_t(device | 1);
    for (int i = 0; i < 4; ++i)
        r[8 + i] = std::uint8_t(reg >> (24 - 8 * i));
    r[12] = std::uint8_t(count >> 8);
    r[13] = std::uint8_t(count);
}

// Integer division drops part milliseconds: a payload of 71 gives 67 * 90 / 1000 + 200 = 206.
// Payloads of 4 or less get the base 200.
std::int64_t iicWriteTimeoutMs(std::uint16_t payloadLength)
{
    const std::int64_t bytes = std::int64_t(payloadLength) - 4;
    return (bytes > 0 ? bytes : 0) * 90 / 1000 + 200;
}

std::int64_t iicReadTimeoutMs(std::uint16_t count)
{
    return std::int64_t(count) * 90 / 1000 + 200;
}

void buildSpiWrite(std::uint8_t *r, std::uint8_t chip, std::uint32_t reg, std::uint64_t value)
{
    setHeader(r, kCmdSpiWrite, 5);
    r[5] = chip;
    r[6] = std::uint8_t(reg >> 8);
    r[7] = std::uint8_t(reg);
    r[8] = std::uint8_t(value);
}

// The chip number goes out less one here, but unchanged in buildSpiWrite.
void buildSpiRead(std::uint8_t *r, std::uint8_t chip, std::uint32_t reg)
{
    setHeader(r, kCmdSpiRead, 6);
    r[6] = 1;
    r[7] = std::uint8_t(chip - 1);
    r[8] = std::uint8_t(reg >> 8);
    r[9] = std::uint8_t(reg);
}

void wbReadback(const std::uint8_t *reply, std::uint16_t rgb[3])
{
    for (int i = 0; i < 3; ++i)
        rgb[i] = be16(reply + 4 + 2 * i);
}

// High word first: 00 01 86 A0 from byte 4 gives 100000.
std::uint32_t exposureReadback(const std::uint8_t *reply)
{
    return std::uint32_t(be16(reply + 4)) << 16 | be16(reply + 6);
}

std::uint16_t gainReadback(const std::uint8_t *reply)
{
    return be16(reply + 4);
}

void ccmReadback(const std::uint8_t *reply, std::int16_t ccm[9])
{
    // The cast restores the sign: 0xFF00 becomes -256.
    for (int i = 0; i < 9; ++i)
        ccm[i] = std::int16_t(be16(reply + 4 + 2 * i));
}

std::uint16_t firmwareVersion(const std::uint8_t *reply)
{
    return be16(reply + 13);
}

std::uint16_t temperatureRaw(const std::uint8_t *reply)
{
    return be16(reply + 5);
}

// The scale yields kelvin, then shifts to Celsius: raw 38771 is about 25.0, raw 0 is -273.15.
float temperatureCelsius(std::uint16_t raw)
{
    return float(double(raw) * 503.975 / 65536.0 - 273.15);
}

// Byte 10 of a read request holds bits 8 to 15 of the address, so this accepts 0x1000 to 0x2FFF in
// the low 16 bits.
bool replyCarriesRange(const std::uint8_t *request)
{
    return request[10] >= 0x10 && request[10] <= 0x2F;
}

std::uint32_t checkReply(ReplyKind kind, std::uint32_t transferStatus, const std::uint8_t *request,
                         const std::uint8_t *reply, const std::function<std::uint32_t()> &parse,
                         std::uint32_t expectedType)
{
    // A failed transfer is reported before either buffer is looked at.
    if (transferStatus != 0)
        return transferStatus;
    if (!request || !reply)
        return kNullRecord;
    switch (kind) {
    case ReplyKind::IicRead:
        if (reply[0] != kMark || reply[1] != kCmdIicRead)
            return kBadReply;
        if (reply[5] != 1)
            return kDeviceStatus;
        // parse runs only once mark, code and status have passed, so a rejected reply is never
        // parsed. An empty parse skips the type check.
        if (parse && parse() != expectedType)
            return kWrongType;
        return 0;
    case ReplyKind::FeatureWrite:
        return reply[0] == request[0] ? 0 : kNoAck;
    case ReplyKind::StringWrite:
        // Status comes before the echo here, so a reply failing both gives kDeviceStatus; a read
        // failing both gives kBadReply.
        if (reply[5] != 1)
            return kDeviceStatus;
        return reply[0] == kMark && reply[1] == kCmdIicWrite ? 0 : kNoAck;
    case ReplyKind::Readback:
        return 0;
    }
    return 0;
}

} // namespace ZrUsb
