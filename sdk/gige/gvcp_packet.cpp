/*
 * Builds and reads GVCP datagrams and the Ethernet frames that carry them, without sending
 * anything. The command encoders lay a payload behind a header made by command(), and most of them
 * return an empty vector when their arguments cannot be encoded. On the way back, decodeFrame
 * finds the UDP payload, decodeAck splits it into header and payload, and a result function checks
 * that the answer fits the request. Decoded views point into the caller's buffer, which must
 * outlive them, and the decoders write their output after every check has passed.
 */
#include "gvcp_packet.h"

#include <algorithm>
#include <cstring>

namespace Gvcp {

std::uint16_t readBe16(const std::uint8_t *p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}

// Each byte is widened before the shift, since a top byte of 0x80 or more shifted by 24 as a
// signed int would reach the sign bit.
std::uint32_t readBe32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void writeBe16(std::uint8_t *p, std::uint16_t v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}

void writeBe32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

namespace {

// Copies the bytes in the machine's own order, with no alignment needed. Frames here keep UDP
// ports and length this way, so readBe16 would swap them on a little-endian host.
std::uint16_t readHost16(const std::uint8_t *p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void writeHost16(std::uint8_t *p, std::uint16_t v)
{
    std::memcpy(p, &v, 2);
}

// The length field counts the payload without the header and has 16 bits, so callers must bound
// payloadBytes first. The buffer starts zeroed, which lets encoders skip reserved bytes.
std::vector<std::uint8_t> command(std::uint8_t flags, std::uint16_t code, std::uint16_t id, std::size_t payloadBytes)
{
    std::vector<std::uint8_t> out(kHeaderBytes + payloadBytes, 0);
    out[0] = kKey;
    out[1] = flags;
    writeBe16(&out[2], code);
    writeBe16(&out[4], std::uint16_t(payloadBytes));
    writeBe16(&out[6], id);
    return out;
}

// An exact length match lets callers read the payload at fixed offsets without further bounds
// checks. Status is not part of the test, so parseDiscoveryFrame compares it separately.
bool isExpected(const Ack &ack, std::uint16_t code, std::size_t length)
{
    return ack.code == code && ack.length == length && ack.payload;
}

} // namespace

bool isValidMemoryRequest(std::uint32_t address, std::uint32_t count)
{
    // Both values must be multiples of 4: a count of 6 or an address ending in 2 is refused, and
    // so is a count of 0.
    return count >= 4 && count <= kMaxMemoryCount && count % 4 == 0 && address % 4 == 0;
}

std::vector<std::uint8_t> encodeDiscovery()
{
    std::vector<std::uint8_t> out = command(kFlagDiscoveryBroadcast, kDiscoveryCmd, 0xFFFF, 0);
    // The extra bytes are zero filling after the header, whose length field stays 0.
    out.resize(18, 0);
    return out;
}

std::vector<std::uint8_t> encodeReadReg(std::uint16_t id, std::uint32_t reg)
{
    // The address of the single value serves as an array of one, so the layout and the checks live
    // in one place.
    return encodeReadRegs(id, &reg, 1);
}

std::vector<std::uint8_t> encodeWriteReg(std::uint16_t id, std::uint32_t reg, std::uint32_t value)
{
    return encodeWriteRegs(id, &reg, &value, 1);
}

std::vector<std::uint8_t> encodeReadRegs(std::uint16_t id, const std::uint32_t *regs, std::size_t count)
{
    // The whole datagram, header included, must fit kMaxDatagram. An empty result cannot be
    // mistaken for a command, which has at least a header.
    if (!regs || count == 0 || kHeaderBytes + 4 * count > kMaxDatagram)
        return {};
    std::vector<std::uint8_t> out = command(kFlagAckRequired, kReadRegCmd, id, 4 * count);
    for (std::size_t i = 0; i < count; ++i)
        writeBe32(&out[8 + 4 * i], regs[i]);
    return out;
}

std::vector<std::uint8_t> encodeWriteRegs(std::uint16_t id, const std::uint32_t *regs, const std::uint32_t *values,
                                          std::size_t count)
{
    if (!regs || !values || count == 0 || kHeaderBytes + 8 * count > kMaxDatagram)
        return {};
    std::vector<std::uint8_t> out = command(kFlagAckRequired, kWriteRegCmd, id, 8 * count);
    for (std::size_t i = 0; i < count; ++i) {
        // Registers and values alternate in 8-byte pairs: pair 0 fills bytes 8 to 15, and pair 1
        // puts its register at 16 and its value at 20.
        writeBe32(&out[8 + 8 * i], regs[i]);
        writeBe32(&out[12 + 8 * i], values[i]);
    }
    return out;
}

std::vector<std::uint8_t> encodeReadMem(std::uint16_t id, std::uint32_t address, std::uint32_t count)
{
    if (!isValidMemoryRequest(address, count))
        return {};
    std::vector<std::uint8_t> out = command(kFlagAckRequired, kReadMemCmd, id, 8);
    writeBe32(&out[8], address);
    // The count takes the last two of the eight payload bytes; bytes 12 and 13 stay zero.
    writeBe16(&out[14], std::uint16_t(count));
    return out;
}

std::vector<std::uint8_t> encodeWriteMem(std::uint16_t id, std::uint32_t address, const std::uint8_t *data,
                                         std::uint32_t count)
{
    if (!data || !isValidMemoryRequest(address, count))
        return {};
    // The validated count is already a multiple of 4, so no padding is needed here, unlike in
    // encodeVendorWriteMem.
    std::vector<std::uint8_t> out = command(kFlagAckRequired, kWriteMemCmd, id, 4 + count);
    writeBe32(&out[8], address);
    std::memcpy(&out[12], data, count);
    return out;
}

std::vector<std::uint8_t> encodeVendorWriteMem(std::uint16_t id, std::uint32_t address, const std::uint8_t *data,
                                               std::uint32_t count)
{
    if (!data || count < 1 || count > kMaxMemoryCount)
        return {};
    // Any count from 1 is accepted and rounded up to whole words: 5 becomes 8, giving a payload of
    // 12 with the address. The length field includes the padding, which stays zero because just
    // count bytes are copied.
    const std::uint32_t padded = (count + 3) / 4 * 4;
    std::vector<std::uint8_t> out = command(kFlagAckRequired, kVendorWriteMemCmd, id, 4 + padded);
    writeBe32(&out[8], address);
    std::memcpy(&out[12], data, count);
    return out;
}

std::vector<std::uint8_t> encodeForceIp(std::uint16_t id, const Mac &mac, const Ip4 &ip, const Ip4 &mask,
                                        const Ip4 &gateway)
{
    std::vector<std::uint8_t> out = command(kFlagAckRequired, kForceIpCmd, id, 56);
    // Offsets are relative to the payload. Each 4-byte address ends a 16-byte field, so the
    // gateway at 52 closes the 56-byte payload; the gaps remain zero.
    std::copy(mac.begin(), mac.end(), &out[8 + 2]);
    std::copy(ip.begin(), ip.end(), &out[8 + 20]);
    std::copy(mask.begin(), mask.end(), &out[8 + 36]);
    std::copy(gateway.begin(), gateway.end(), &out[8 + 52]);
    return out;
}

std::vector<std::uint8_t> encodeSpiTransfer(std::uint16_t id, std::uint8_t kind, std::uint8_t commandLength,
                                            std::uint16_t count, const std::uint8_t *commandBytes,
                                            std::size_t bytes)
{
    // A null pointer is accepted when bytes is 0, in which case the header goes out alone.
    if (kHeaderBytes + kSpiHeaderBytes + bytes > kMaxDatagram || (bytes && !commandBytes))
        return {};
    std::vector<std::uint8_t> out = command(kFlagAckRequired, kVendorCmd, id, kSpiHeaderBytes + bytes);
    std::uint8_t *p = &out[8];
    p[0] = kind;
    p[1] = 0x00;
    p[2] = 0x02;
    p[3] = 0x01;
    p[4] = commandLength;
    // The count straddles an odd offset, p[5] and p[6], which works because writeBe16 stores byte
    // by byte.
    writeBe16(&p[5], count);
    p[7] = 0x00;
    if (bytes)
        std::memcpy(&p[8], commandBytes, bytes);
    return out;
}

bool decodeAck(const std::uint8_t *udp, std::size_t size, Ack &ack)
{
    if (!udp || size < kHeaderBytes)
        return false;
    Ack a;
    a.status = readBe16(udp);
    a.code = readBe16(udp + 2);
    a.length = readBe16(udp + 4);
    a.id = readBe16(udp + 6);
    // The size check above keeps this subtraction from wrapping. Bytes beyond the stated length
    // are tolerated, but a length of 4 in an 11-byte datagram is refused, as 3 bytes follow the
    // header.
    if (a.length > size - kHeaderBytes)
        return false;
    a.payload = udp + kHeaderBytes;
    ack = a;
    return true;
}

bool decodeFrame(const std::uint8_t *frame, std::size_t capacity, FrameView &view)
{
    if (!frame || capacity < kFrameUdpOffset)
        return false;
    // The UDP length includes its own 8-byte header, which starts at 34. A value of 20 therefore
    // needs a capacity of 54 and leaves 12 payload bytes.
    const std::uint16_t udpLength = readHost16(frame + 38);
    if (udpLength < 8 || std::size_t(34) + udpLength > capacity)
        return false;
    FrameView v;
    std::copy_n(frame + 6, 6, v.sourceMac.begin());
    std::copy_n(frame + 26, 4, v.sourceIp.begin());
    std::copy_n(frame + 30, 4, v.destinationIp.begin());
    v.sourcePort = readHost16(frame + 34);
    v.destinationPort = readHost16(frame + 36);
    v.udp = frame + kFrameUdpOffset;
    v.udpBytes = udpLength - 8u;
    view = v;
    return true;
}

std::vector<std::uint8_t> encodeFrame(const FrameView &header, const std::uint8_t *udp, std::size_t bytes)
{
    // A payload too long for the frame buffer is cut, not refused, and the lengths below use the
    // shortened size.
    bytes = std::min<std::size_t>(bytes, kFrameBufferBytes - kFrameUdpOffset);
    std::vector<std::uint8_t> out(kFrameUdpOffset + bytes, 0);
    std::copy(header.sourceMac.begin(), header.sourceMac.end(), &out[6]);
    out[12] = 0x08; // IPv4
    out[14] = 0x45;
    // The IP total length is big-endian while the UDP fields below are in host order, as
    // decodeFrame expects. For 12 payload bytes this is 40 and the UDP length is 20.
    writeBe16(&out[16], std::uint16_t(20 + 8 + bytes));
    out[22] = 64;
    out[23] = 17; // UDP
    std::copy(header.sourceIp.begin(), header.sourceIp.end(), &out[26]);
    std::copy(header.destinationIp.begin(), header.destinationIp.end(), &out[30]);
    writeHost16(&out[34], header.sourcePort);
    writeHost16(&out[36], header.destinationPort);
    writeHost16(&out[38], std::uint16_t(8 + bytes));
    // With a null pointer the frame keeps its full size and a zeroed payload.
    if (bytes && udp)
        std::memcpy(&out[kFrameUdpOffset], udp, bytes);
    return out;
}

bool parseDiscoveryFrame(const std::uint8_t *frame, std::size_t capacity, DeviceRecord &record)
{
    FrameView view;
    Ack ack;
    if (!decodeFrame(frame, capacity, view) || view.sourcePort != kPort || !decodeAck(view.udp, view.udpBytes, ack))
        return false;
    if (ack.status != kStatusSuccess || !isExpected(ack, kDiscoveryAck, kDiscoveryPayloadBytes))
        return false;
    DeviceRecord r;
    // The copy relies on the record beginning with the payload's layout. It leaves the four
    // integers in network order, so they are read again below from the same offsets.
    std::memcpy(&r, ack.payload, kDiscoveryPayloadBytes);
    r.specVersion = readBe32(ack.payload + 0);
    r.deviceMode = readBe32(ack.payload + 4);
    r.ipConfigOptions = readBe32(ack.payload + 16);
    r.ipConfigCurrent = readBe32(ack.payload + 20);
    // Hardware and current address come from the frame itself and replace what was copied. The
    // frame's destination is the local address the answer reached.
    std::copy(view.sourceMac.begin(), view.sourceMac.end(), r.mac);
    std::copy(view.sourceIp.begin(), view.sourceIp.end(), r.currentIp);
    std::copy(view.destinationIp.begin(), view.destinationIp.end(), r.localIp);
    record = r;
    return true;
}

bool readRegResult(const Ack &ack, std::uint32_t &value)
{
    if (!isExpected(ack, kReadRegAck, 4))
        return false;
    value = readBe32(ack.payload);
    return true;
}

bool writeRegResult(const Ack &ack)
{
    return writeRegsResult(ack, 1);
}

bool readRegsResult(const Ack &ack, std::size_t count, std::uint32_t *values)
{
    // Each register takes 4 bytes, so an answer with fewer or more values than asked for is
    // rejected whole and values stays untouched.
    if (!values || !isExpected(ack, kReadRegAck, 4 * count))
        return false;
    for (std::size_t i = 0; i < count; ++i)
        values[i] = readBe32(ack.payload + 4 * i);
    return true;
}

bool writeRegsResult(const Ack &ack, std::size_t count)
{
    // The acknowledgement carries the number of registers written at offset 2, so 3 reported for 4
    // requested counts as failure.
    return isExpected(ack, kWriteRegAck, 4) && readBe16(ack.payload + 2) == count;
}

bool readMemResult(const Ack &ack, std::uint32_t address, std::uint32_t count, const std::uint8_t *&data)
{
    // The answer repeats the address before the data, so 16 bytes requested means a length of 20.
    // Comparing it rejects an answer for another block.
    if (!isExpected(ack, kReadMemAck, count + 4) || readBe32(ack.payload) != address)
        return false;
    data = ack.payload + 4;
    return true;
}

bool writeMemResult(const Ack &ack, std::uint32_t count)
{
    // Here the word at offset 2 is compared with a byte count, not a number of registers.
    return isExpected(ack, kWriteMemAck, 4) && readBe16(ack.payload + 2) == count;
}

bool vendorWriteMemResult(const Ack &ack, std::uint32_t count)
{
    return isExpected(ack, kVendorWriteMemAck, 4) && readBe16(ack.payload + 2) == count;
}

bool forceIpResult(const Ack &ack)
{
    return ack.code == kForceIpAck && ack.length == 0;
}

bool spiResult(const Ack &ack, std::size_t readBytes, const std::uint8_t *&data)
{
    if (!isExpected(ack, kVendorAck, kSpiHeaderBytes + readBytes))
        return false;
    // A transfer that reads nothing has no data to return, so data is left alone and the word at
    // offset 6 must be 1.
    if (readBytes == 0)
        return readBe16(ack.payload + 6) == 1;
    data = ack.payload + kSpiHeaderBytes;
    return true;
}

bool decodeCommand(const std::uint8_t *udp, std::size_t size, CommandView &command)
{
    // A command opens with the key byte, where an acknowledgement has its status, so decodeAck has
    // no such test.
    if (!udp || size < kHeaderBytes || udp[0] != kKey)
        return false;
    CommandView c;
    c.flags = udp[1];
    c.command = readBe16(udp + 2);
    c.length = readBe16(udp + 4);
    c.id = readBe16(udp + 6);
    if (c.length > size - kHeaderBytes)
        return false;
    c.payload = udp + kHeaderBytes;
    command = c;
    return true;
}

std::vector<std::uint8_t> encodeAck(std::uint16_t status, std::uint16_t code, std::uint16_t id,
                                    const std::uint8_t *payload, std::size_t bytes)
{
    // The length field holds at most 65535, so a longer payload is cut to match it.
    bytes = std::min<std::size_t>(bytes, 0xFFFF);
    std::vector<std::uint8_t> out(kHeaderBytes + bytes, 0);
    writeBe16(&out[0], status);
    writeBe16(&out[2], code);
    writeBe16(&out[4], std::uint16_t(bytes));
    writeBe16(&out[6], id);
    if (bytes && payload)
        std::memcpy(&out[8], payload, bytes);
    return out;
}

std::vector<std::uint8_t> encodeDiscoveryPayload(const DeviceRecord &record)
{
    std::vector<std::uint8_t> out(kDiscoveryPayloadBytes);
    // Mirrors parseDiscoveryFrame: the record is copied whole, then its four integers are
    // rewritten big-endian at offsets 0, 4, 16 and 20.
    std::memcpy(out.data(), &record, kDiscoveryPayloadBytes);
    writeBe32(&out[0], record.specVersion);
    writeBe32(&out[4], record.deviceMode);
    writeBe32(&out[16], record.ipConfigOptions);
    writeBe32(&out[20], record.ipConfigCurrent);
    return out;
}

} // namespace Gvcp
