#pragma once

// GigE Vision Control Protocol (GVCP) codec: pure, size-checked encoders and
// decoders, no sockets, no clocks. Shared by the SDKs' GVCP clients and the
// simulated GigE Vision camera.
//
// Wire facts: every field is big-endian. A command is an 8-byte header (key
// 0x42, flags, command code, payload length, request id) and its payload; an
// acknowledgement an 8-byte header (status, acknowledge code, payload length,
// acknowledge id) and its payload. Addresses are 4 bytes a.b.c.d in network
// order, kept as std::array so no byte-order question arises.
//
// Frames of the packet service (whole Ethernet frames): Ethernet header at 0
// (source MAC at 6), IPv4 header at 14 (source address at 26, destination at
// 30), UDP header at 34: source port, destination port and UDP length, each
// u16 in host byte order as the service delivers them; the UDP payload at 42.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Gvcp {

using Ip4 = std::array<std::uint8_t, 4>;
using Mac = std::array<std::uint8_t, 6>;

constexpr std::uint16_t kPort = 3956;
constexpr std::uint8_t kKey = 0x42;
constexpr std::uint8_t kFlagAckRequired = 0x01;
constexpr std::uint8_t kFlagDiscoveryBroadcast = 0x19; // ack required, broadcast answer allowed
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kMaxDatagram = 576;

enum Command : std::uint16_t {
    kDiscoveryCmd = 0x0002,
    kDiscoveryAck = 0x0003,
    kForceIpCmd = 0x0004,
    kForceIpAck = 0x0005,
    kReadRegCmd = 0x0080,
    kReadRegAck = 0x0081,
    kWriteRegCmd = 0x0082,
    kWriteRegAck = 0x0083,
    kReadMemCmd = 0x0084,
    kReadMemAck = 0x0085,
    kWriteMemCmd = 0x0086,
    kWriteMemAck = 0x0087,
    kVendorWriteMemCmd = 0x8086,
    kVendorWriteMemAck = 0x8087,
    kVendorCmd = 0x8088,
    kVendorAck = 0x8089,
};

// GigE Vision status codes the simulated camera answers with.
enum Status : std::uint16_t {
    kStatusSuccess = 0x0000,
    kStatusNotImplemented = 0x8001,
    kStatusInvalidParameter = 0x8002,
    kStatusInvalidAddress = 0x8003,
    kStatusWriteProtect = 0x8004,
    kStatusBadAlignment = 0x8005,
    kStatusAccessDenied = 0x8006,
    kStatusBusy = 0x8007,
};

// READMEM/WRITEMEM bounds of the clients: 4 to 532 bytes, multiples of 4.
constexpr std::uint32_t kMaxMemoryCount = 532;
bool isValidMemoryRequest(std::uint32_t address, std::uint32_t count);

// Discovery acknowledgement payload (248 bytes) plus the local address it
// arrived on. Offsets are binding; multi-byte numbers at 0, 4, 16 and 20 are
// in host order after parsing, everything else as on the wire.
struct DeviceRecord {
    std::uint32_t specVersion;   // major << 16 | minor
    std::uint32_t deviceMode;
    std::uint8_t reserved8[2];
    std::uint8_t mac[6];         // the acknowledgement's Ethernet source
    std::uint32_t ipConfigOptions;
    std::uint32_t ipConfigCurrent;
    std::uint8_t reserved24[12];
    std::uint8_t currentIp[4];   // the acknowledgement's IPv4 source
    std::uint8_t reserved40[12];
    std::uint8_t subnetMask[4];
    std::uint8_t reserved56[12];
    std::uint8_t gateway[4];
    char manufacturerName[32];
    char modelName[32];
    char deviceVersion[32];
    char manufacturerInfo[48];
    char serialNumber[16];
    char userName[16];
    std::uint8_t localIp[4];     // the acknowledgement's IPv4 destination
};
static_assert(sizeof(DeviceRecord) == 252, "GvcpDeviceRecord is 252 bytes");
constexpr std::size_t kDiscoveryPayloadBytes = 248;

// ---- commands (client side) ----

// 18 bytes: the header (payload length 0, id 0xFFFF) and 10 zero bytes.
std::vector<std::uint8_t> encodeDiscovery();
std::vector<std::uint8_t> encodeReadReg(std::uint16_t id, std::uint32_t reg);
std::vector<std::uint8_t> encodeWriteReg(std::uint16_t id, std::uint32_t reg, std::uint32_t value);
// Several registers in one command (count addresses, or count address-value
// pairs); empty when count is 0, a pointer is missing or the payload would
// pass one datagram.
std::vector<std::uint8_t> encodeReadRegs(std::uint16_t id, const std::uint32_t *regs, std::size_t count);
std::vector<std::uint8_t> encodeWriteRegs(std::uint16_t id, const std::uint32_t *regs, const std::uint32_t *values,
                                          std::size_t count);
// Empty when !isValidMemoryRequest or data is missing.
std::vector<std::uint8_t> encodeReadMem(std::uint16_t id, std::uint32_t address, std::uint32_t count);
std::vector<std::uint8_t> encodeWriteMem(std::uint16_t id, std::uint32_t address, const std::uint8_t *data,
                                         std::uint32_t count);
// The vendor memory write: address, count data bytes, zeros up to a multiple
// of 4 (any address, count 1 .. 532); empty otherwise.
std::vector<std::uint8_t> encodeVendorWriteMem(std::uint16_t id, std::uint32_t address, const std::uint8_t *data,
                                               std::uint32_t count);
// 64 bytes.
std::vector<std::uint8_t> encodeForceIp(std::uint16_t id, const Mac &mac, const Ip4 &ip, const Ip4 &mask,
                                        const Ip4 &gateway);

// VENDOR_CMD SPI transfer to the camera's serial flash: kind 0x26 writes
// (count = command bytes), 0x27 writes commandLength bytes then reads count.
constexpr std::uint8_t kSpiWrite = 0x26;
constexpr std::uint8_t kSpiWriteRead = 0x27;
constexpr std::size_t kSpiHeaderBytes = 8;
// Serial-flash opcodes and status bits carried by those transfers.
constexpr std::uint8_t kSpiFlashWriteEnable = 0x06;
constexpr std::uint8_t kSpiFlashReadStatus = 0x05;
constexpr std::uint8_t kSpiFlashErase4K = 0x20;
constexpr std::uint8_t kSpiFlashErase32K = 0x52;
constexpr std::uint8_t kSpiFlashPageProgram = 0x02;
constexpr std::uint8_t kSpiFlashRead = 0x03;
constexpr std::uint8_t kSpiFlashReleasePowerDown = 0xAB;
constexpr std::uint8_t kSpiFlashStatusBusy = 0x01;
constexpr std::uint32_t kSpiFlashPageBytes = 256;
// Empty when the command bytes would not fit one datagram.
std::vector<std::uint8_t> encodeSpiTransfer(std::uint16_t id, std::uint8_t kind, std::uint8_t commandLength,
                                            std::uint16_t count, const std::uint8_t *command,
                                            std::size_t commandBytes);

// ---- acknowledgements (client side) ----

struct Ack {
    std::uint16_t status = 0;
    std::uint16_t code = 0;
    std::uint16_t length = 0;
    std::uint16_t id = 0;
    const std::uint8_t *payload = nullptr; // length bytes, inside the parsed buffer
};

// An acknowledgement in a UDP payload of size bytes; false when the header
// is short or the length field runs past the end.
bool decodeAck(const std::uint8_t *udp, std::size_t size, Ack &ack);

// The packet service's frame view (see the header comment).
struct FrameView {
    Mac sourceMac{};
    Ip4 sourceIp{};
    Ip4 destinationIp{};
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    const std::uint8_t *udp = nullptr;
    std::size_t udpBytes = 0;
};
constexpr std::size_t kFrameUdpOffset = 42;
constexpr std::size_t kFrameBufferBytes = 10282;
// False when the UDP length field is under 8 or the payload passes capacity.
bool decodeFrame(const std::uint8_t *frame, std::size_t capacity, FrameView &view);
// The frame the service would deliver for a datagram (simulated services).
std::vector<std::uint8_t> encodeFrame(const FrameView &header, const std::uint8_t *udp, std::size_t bytes);

// A discovery acknowledgement frame into record: source port 3956, status 0,
// code 0x0003, length 248; MAC and current IP from the frame, local address
// from its destination, the four numbers turned to host order.
bool parseDiscoveryFrame(const std::uint8_t *frame, std::size_t capacity, DeviceRecord &record);

// The checks of each command's acknowledgement (status and id are the
// caller's): true and the result on the expected code, length and contents.
bool readRegResult(const Ack &ack, std::uint32_t &value);
bool writeRegResult(const Ack &ack);
// count values (host order) of a READREG of count addresses; a WRITEREG of
// count pairs answers its written count.
bool readRegsResult(const Ack &ack, std::size_t count, std::uint32_t *values);
bool writeRegsResult(const Ack &ack, std::size_t count);
bool readMemResult(const Ack &ack, std::uint32_t address, std::uint32_t count, const std::uint8_t *&data);
bool writeMemResult(const Ack &ack, std::uint32_t count);
// Its answer: code 0x8087, payload 4, bytes 2-3 the unpadded count.
bool vendorWriteMemResult(const Ack &ack, std::uint32_t count);
bool forceIpResult(const Ack &ack);
// VENDOR_ACK of an SPI transfer: readBytes 0 asks bytes 6-7 == 0x0001 of the
// 8-byte payload; otherwise a payload of 8 + readBytes, the data at 8.
bool spiResult(const Ack &ack, std::size_t readBytes, const std::uint8_t *&data);

// ---- the camera side ----

struct CommandView {
    std::uint8_t flags = 0;
    std::uint16_t command = 0;
    std::uint16_t length = 0;
    std::uint16_t id = 0;
    const std::uint8_t *payload = nullptr;
};
// False when the key is not 0x42, the header is short or length runs past.
bool decodeCommand(const std::uint8_t *udp, std::size_t size, CommandView &command);
std::vector<std::uint8_t> encodeAck(std::uint16_t status, std::uint16_t code, std::uint16_t id,
                                    const std::uint8_t *payload, std::size_t bytes);
// Payload of a discovery acknowledgement from a record (numbers turned back
// to big-endian).
std::vector<std::uint8_t> encodeDiscoveryPayload(const DeviceRecord &record);

std::uint16_t readBe16(const std::uint8_t *p);
std::uint32_t readBe32(const std::uint8_t *p);
void writeBe16(std::uint8_t *p, std::uint16_t v);
void writeBe32(std::uint8_t *p, std::uint32_t v);

} // namespace Gvcp
