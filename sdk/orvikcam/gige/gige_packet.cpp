/*
 * Builds and reads the datagrams exchanged with a camera as plain byte buffers, holding no state
 * between calls. The request encoders start from a zero-filled buffer and write fields at fixed
 * offsets, so unwritten bytes go out as zero. A command's layout follows from its code and kind
 * through commandForm, which both the size check and encodeCommand use. The parsers check length
 * and magic before reading any field, and write their outputs only when they accept the datagram.
 */
#include "gige_packet.h"

#include <algorithm>
#include <cstring>

namespace gige {

namespace {

void putHeader(std::uint8_t *p, std::uint8_t sessionId, std::uint8_t kind)
{
    p[0] = 'X';
    p[1] = 'W';
    p[2] = sessionId;
    p[3] = kind;
}

// These codes take the long form only when written; commandForm treats a get of code 2 as Plain.
bool isLongWriteCode(std::uint32_t code)
{
    return code == 2 || code == 58 || code == 59 || code == 0x4008 || code == 0x4011;
}

bool isTextWriteCode(std::uint32_t code)
{
    return code == 2 || code == 58 || code == 59;
}

// Bits 16 to 23 are masked out, so 0x00034005 matches just as 0x4005 does, while 0x01004005 does
// not.
bool isBankedFlashCode(std::uint32_t code)
{
    return (code & 0xFF00FFFFu) == 0x4005;
}

} // namespace

bool hasMagic(const std::uint8_t *data, std::size_t length)
{
    return length >= 4 && data[0] == 'X' && data[1] == 'W';
}

std::uint32_t readU32(const std::uint8_t *p)
{
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would not fit after moving up by 24.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t readU16(const std::uint8_t *p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

void writeU32(std::uint8_t *p, std::uint32_t value)
{
    p[0] = std::uint8_t(value);
    p[1] = std::uint8_t(value >> 8);
    p[2] = std::uint8_t(value >> 16);
    p[3] = std::uint8_t(value >> 24);
}

void writeU16(std::uint8_t *p, std::uint16_t value)
{
    p[0] = std::uint8_t(value);
    p[1] = std::uint8_t(value >> 8);
}

Bytes header(std::uint8_t sessionId, std::uint8_t kind)
{
    Bytes out(4);
    putHeader(out.data(), sessionId, kind);
    return out;
}

Bytes discoveryRequest()
{
    Bytes out(30, 0);
    putHeader(out.data(), 0, kKindDiscovery);
    return out;
}

CommandForm commandForm(std::uint32_t code, std::uint8_t kind)
{
    if (kind == kKindPut && isLongWriteCode(code))
        return CommandForm::LongWrite;
    if (code == 5)
        return CommandForm::FlashWrite;
    if (isBankedFlashCode(code))
        return CommandForm::BankedFlashWrite;
    return CommandForm::Plain;
}

bool dataFitsForm(std::uint32_t code, std::uint8_t kind, std::size_t length)
{
    switch (commandForm(code, kind)) {
    case CommandForm::LongWrite:
        // The text codes carry their length in a single byte, hence the lower limit although the
        // buffer has more room.
        return length <= (isTextWriteCode(code) ? kTextWriteMaxData : kLongWriteMaxData);
    case CommandForm::FlashWrite:
    case CommandForm::BankedFlashWrite:
        return length <= kFlashMaxData;
    case CommandForm::Plain:
        return length <= kPlainMaxData;
    }
    return false;
}

// Writes the fields of the chosen form first and the twelve bytes common to all forms last:
// header, sequence at 4, code at 8. The size check comes before everything, so the copies below
// stay inside the fixed-size buffers.
Bytes encodeCommand(const Command &command, std::uint32_t sequence)
{
    const std::size_t length = command.hasData ? command.data.size() : 0;
    if (!dataFitsForm(command.code, command.kind, length))
        return {};
    const auto &p = command.params;
    Bytes out;
    switch (commandForm(command.code, command.kind)) {
    case CommandForm::LongWrite:
        out.assign(kLongWriteSize, 0);
        writeU32(&out[12], p[0]);
        writeU32(&out[16], p[1]);
        if (isTextWriteCode(command.code)) {
            // With 5 bytes of text, byte 20 holds 5 and the text fills bytes 21 to 25; the
            // datagram is still 1300 bytes long.
            out[20] = std::uint8_t(length);
            std::copy_n(command.data.data(), length, &out[21]);
        } else {
            std::copy_n(command.data.data(), length, &out[20]);
        }
        break;
    case CommandForm::FlashWrite:
        out.assign(kFlashWriteSize, 0);
        writeU32(&out[12], p[0]);
        std::copy_n(command.data.data(), length, &out[16]);
        break;
    case CommandForm::BankedFlashWrite:
        out.assign(kBankedFlashWriteSize, 0);
        writeU32(&out[12], p[0]);
        writeU32(&out[16], p[1]);
        std::copy_n(command.data.data(), length, &out[20]);
        break;
    case CommandForm::Plain:
        if (!command.hasData) {
            out.assign(28, 0);
            for (int i = 0; i < 4; ++i)
                writeU32(&out[12 + 4 * i], p[i]);
        } else if (p[1] == 0) {
            // With a zero second parameter the data follows the code directly and p[0] is not
            // sent. Otherwise the low bytes of p[0] and p[1] go ahead of the data: parameters 3
            // and 7 with 100 bytes make a datagram of 114.
            out.assign(12 + length, 0);
            std::copy_n(command.data.data(), length, out.data() + 12);
        } else {
            out.assign(14 + length, 0);
            out[12] = std::uint8_t(p[0]);
            out[13] = std::uint8_t(p[1]);
            std::copy_n(command.data.data(), length, out.data() + 14);
        }
        break;
    }
    putHeader(out.data(), command.sessionId, command.kind);
    writeU32(&out[4], sequence);
    writeU32(&out[8], command.code);
    return out;
}

Bytes heartbeat(std::uint8_t sessionId)
{
    Bytes out(12, 0);
    putHeader(out.data(), sessionId, kKindPut);
    writeU32(&out[8], kCodeHeartbeat);
    return out;
}

Bytes encodeBroadcast(const BroadcastCommand &command, std::uint32_t sequence)
{
    // Bytes 24 to 39 hold the parameters, or stay zero when data follows from byte 40; 49 bytes of
    // data make a datagram of 89.
    Bytes out(40 + (command.hasData ? command.data.size() : 0), 0);
    putHeader(out.data(), 0, kKindPut);
    writeU32(&out[4], sequence);
    writeU32(&out[8], command.code);
    std::copy(command.cameraMac.begin(), command.cameraMac.end(), &out[12]);
    std::copy(command.adapterMac.begin(), command.adapterMac.end(), &out[18]);
    if (command.hasData)
        std::copy(command.data.begin(), command.data.end(), out.begin() + 40);
    else
        std::copy(command.params.begin(), command.params.end(), &out[24]);
    return out;
}

bool parseBroadcastReply(const std::uint8_t *data, std::size_t length, BroadcastReply &out)
{
    if (length < 24 || !hasMagic(data, length) || data[3] != kKindResponse)
        return false;
    out.sequence = readU32(data + 4);
    std::copy_n(data + 12, 6, out.adapterMac.begin());
    out.data.assign(data + 24, data + length);
    return true;
}

bool parseResponse(const std::uint8_t *data, std::size_t length, std::uint32_t &sequence, Bytes &responseData)
{
    if (length < 12 || !hasMagic(data, length) || data[3] != kKindResponse)
        return false;
    sequence = readU32(data + 4);
    responseData.assign(data + 12, data + length);
    return true;
}

Bytes unpackQueryResult(std::uint32_t code, std::uint32_t p0, const Bytes &d)
{
    const auto slice = [&](std::size_t from, std::size_t count) {
        return Bytes(d.begin() + std::ptrdiff_t(from), d.begin() + std::ptrdiff_t(from + count));
    };
    if (code == 2 || code == 58 || code == 59) {
        if (d.size() != 1288)
            return {};
        // The length byte is read as signed: 1 to 127 gives that many bytes from offset 9, while 0
        // or a byte of 128 and above gives an empty result.
        const int n = std::int8_t(d[8]);
        return n > 0 ? slice(9, std::size_t(n)) : Bytes{};
    }
    if (code == 4)
        return d.size() == 1028 ? slice(4, 1024) : Bytes{};
    if ((code & 0xFF00FFFFu) == 0x4004)
        return d.size() == 1032 ? slice(8, 1024) : Bytes{};
    if (code == 0x4009)
        return d.size() == 1288 ? slice(8, 1280) : Bytes{};
    if (code == 0x4010) {
        if (d.size() != 1288)
            return {};
        // The count must be positive, no larger than p0, and fit behind the 8-byte prefix, which
        // caps it at 1280. With p0 = 256, a count of 300 gives nothing.
        const std::int32_t n = std::int32_t(readU32(d.data()));
        if (n > 0 && std::uint32_t(n) <= p0 && std::size_t(n) + 8 <= 1288)
            return slice(8, std::size_t(n));
        return {};
    }
    // Codes without a layout of their own hand back the response data unchanged, whatever its
    // size.
    return d;
}

bool parseEvent(const std::uint8_t *data, std::size_t length, EventPacket &out)
{
    if (length < 16 || !hasMagic(data, length) || data[3] != kKindEvent)
        return false;
    out.code = readU32(data + 8);
    out.value = std::int32_t(readU32(data + 12));
    return true;
}

bool parseNotify(const std::uint8_t *data, std::size_t length, NotifyPacket &out)
{
    if (length < 28 || !hasMagic(data, length) || data[3] != kKindNotify)
        return false;
    out.code = readU32(data + 8);
    out.value = readU32(data + 12);
    return true;
}

// The caller must have 16 readable bytes, which parseEvent's length check establishes. Only the
// kind changes, so session id, code and value go back as received.
Bytes eventAck(const std::uint8_t *event)
{
    Bytes out(event, event + 16);
    out[3] = kKindAck;
    return out;
}

// Echoes only up to the code, leaving out the value at offset 12. A notification accepted by
// parseNotify is long enough.
Bytes notifyAck(const std::uint8_t *notification)
{
    Bytes out(notification, notification + 12);
    out[3] = kKindAck;
    return out;
}

std::uint8_t packetSizeClass(std::uint32_t payloadSize)
{
    if (payloadSize == 1408)
        return 1;
    if (payloadSize == 4000)
        return 2;
    return 0;
}

Bytes encodeStreamRequest(const StreamRequest &r)
{
    Bytes out(30, 0);
    putHeader(out.data(), r.sessionId, r.start ? kKindStreamStart : kKindStreamStop);
    out[4] = r.resolution;
    out[5] = r.highDepth ? 1 : 0;
    out[6] = packetSizeClass(r.payloadSize);
    // Byte 7 and bytes 16 to 29 stay zero; the 16-bit fields begin at offset 8.
    writeU16(&out[8], r.left);
    writeU16(&out[10], r.top);
    writeU16(&out[12], r.width);
    writeU16(&out[14], r.height);
    return out;
}

// The 0 for an unknown kind is a size that parseImageHeader refuses, so it can be passed on
// without a separate check.
std::size_t headerSizeOfKind(std::uint8_t headerKind)
{
    return headerKind == 0 ? 16 : headerKind == 1 ? 18 : 0;
}

bool parseImageHeader(const std::uint8_t *data, std::size_t length, std::size_t headerSize, ImageHeader &out)
{
    if ((headerSize != 16 && headerSize != 18) || length < headerSize)
        return false;
    // Skips the two leading bytes of the 18-byte header, so both kinds are read at the same
    // offsets: the frame number sits at byte 4 or byte 6 of the datagram.
    const std::uint8_t *h = data + (headerSize - 16);
    if (h[0] != 'X' || h[1] != 'W')
        return false;
    out.frame = readU32(h + 4);
    out.packet = readU32(h + 8);
    out.packetCount = readU32(h + 12);
    out.payloadOffset = headerSize;
    return true;
}

Bytes encodeResendRequest(std::uint8_t sessionId, std::uint32_t frame, std::uint32_t first, std::uint32_t last)
{
    // Already kMinSendLength long, so the socket layer sends it without padding.
    Bytes out(30, 0);
    putHeader(out.data(), sessionId, kKindResend);
    writeU32(&out[4], frame);
    writeU32(&out[8], first);
    writeU32(&out[12], last);
    return out;
}

Bytes encodeStreamAck(std::uint8_t sessionId, std::uint32_t lastFrame)
{
    Bytes out(30, 0);
    putHeader(out.data(), sessionId, kKindAck);
    writeU32(&out[4], lastFrame);
    return out;
}

} // namespace gige
