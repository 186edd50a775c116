#pragma once

// The GigE packet driver ORVIKGIGE as the packet service reaches it: one
// device per network adapter, "\\.\Global\ORVIKGIGE_<adapter name>", control
// calls with fixed codes and reads of one packet record each:
// [u16 L little-endian][L bytes: Ethernet II | IPv4 (20 bytes) | UDP | payload],
// every field in wire order. The device sets the read event (control 7920)
// while records wait and resets it when the last one is read. Waiting records
// are bounded by the buffer size (control 9592; 1 MiB before): a record that
// does not fit is dropped.
//
// A device opens only while the driver's service ORVIKGIGE runs
// (platform/setup's service control) and only for an adapter that
// Win::listIpAdapters gives; otherwise the open fails with error 2.
//
// Backends, chosen at each open by TV_PACKET_BACKEND:
// - "udp" (default, unprivileged): one UDP socket per local port in use,
//   shared by the service's senders and the devices (Linux cannot share a
//   port between sockets). Datagrams that reach a port in use or watched are
//   handed to the devices of the adapter they arrived on (IP_PKTINFO; lo
//   belongs to the loopback test adapter), with synthesised headers.
// - "sim": nothing touches the network; tests inject records (malformed too),
//   refuse codes, and read the filters, watched ports and sends.
//
// Delivery rule (both backends, datagrams only): a datagram reaches a device
// in mode 2 or 3 when its source address is in the device's filter (control
// 19035), or when it is a GVCP discovery acknowledgement (source port 3956,
// answer code 0x0003 at payload bytes 2 and 3).

#include "packet_export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Pkt PKT_EXPORT {

constexpr std::uint32_t kGigeSetReadEvent = 7920; // in: 8 bytes, the Win::ManualResetEvent pointer
constexpr std::uint32_t kGigeOidQuery = 0x80000004;
constexpr std::uint32_t kGigeOidSet = 0x80000000;
constexpr std::uint32_t kGigeSetMode = 7412;          // in: u32, byte 0 the mode, byte 1 the value 3
constexpr std::uint32_t kGigeSetBuffer = 9592;        // in: u32 bytes
constexpr std::uint32_t kGigeAddSourceFilter = 19035; // in: u32 (a << 24 | b << 16 | c << 8 | d)
constexpr std::uint32_t kGigeResetStream = 7417;      // in: u32 camera address as above
// Mode 4 makes a stream device: it takes no datagram records; its reads
// give whole frame records (camera address at bytes 8-11), per camera, and
// 7417 drops the camera's waiting records.
constexpr std::uint8_t kGigeStreamMode = 4;
constexpr std::uint32_t kOidMaximumLookahead = 0x00010105;
constexpr std::uint32_t kOidCurrentLookahead = 0x0001010F;
constexpr std::size_t kGigeOidRecordSize = 15;
constexpr std::size_t kGigeReadSize = 10240;
constexpr std::size_t kGigeFrameHeaderSize = 42; // Ethernet 14, IPv4 20, UDP 8
constexpr std::uint16_t kGvcpPort = 3956;
constexpr const char *kGigeServiceName = "ORVIKGIGE";
constexpr const char *kGigeDevicePrefix = "\\\\.\\Global\\ORVIKGIGE_";

constexpr std::uint32_t kGigeErrorInvalidFunction = 1;
constexpr std::uint32_t kGigeErrorFileNotFound = 2;
constexpr std::uint32_t kGigeErrorInvalidParameter = 87;

struct GigeDevice;

// Null with error set on failure.
GigeDevice *gigeOpen(const char *path, std::uint32_t &error);
void gigeClose(GigeDevice *device);
bool gigeControl(GigeDevice *device, std::uint32_t code, const void *in, std::size_t inSize, void *out,
                 std::size_t outSize, std::uint32_t &error);
// The oldest waiting record, whole: true with its size, or with 0 when none
// waits; false with error 122 when the buffer is smaller than the record (it
// stays) or 6 for no device.
bool gigeRead(GigeDevice *device, void *buffer, std::size_t size, std::uint32_t &bytesRead, std::uint32_t &error);

// The oldest frame record of this camera on a stream device, cut to size
// bytes: true with its size, or with 0 when none waits; false with error 6
// for no device.
bool gigeReadStream(GigeDevice *device, const std::uint8_t camera[4], void *buffer, std::size_t size,
                    std::uint32_t &bytesRead, std::uint32_t &error);

// A local UDP port's socket, bound to any address, shared by every user of
// the port; counted, closed with its last user.
struct GigePort;
GigePort *gigeAcquirePort(std::uint16_t port, int &error);
void gigeReleasePort(GigePort *port);
bool gigeSetBroadcast(GigePort *port, int &error);
// Bytes sent, or -1 with error; address in network order.
long gigeSendTo(GigePort *port, std::uint32_t address, std::uint16_t destinationPort, const void *data,
                std::size_t size, int &error);
// Datagrams to the port reach the devices while it is watched (counted).
void gigeWatchPort(std::uint16_t port);
void gigeUnwatchPort(std::uint16_t port);

// The driver record of a UDP datagram as a device hands it out; addresses
// in network order, ports host order. udpLength < 0: 8 + payload size.
std::vector<std::uint8_t> gigeDatagramRecord(const std::uint8_t mac[6], std::uint32_t source, std::uint16_t sourcePort,
                                             std::uint32_t destination, std::uint16_t destinationPort,
                                             const std::uint8_t *payload, std::size_t size, int udpLength = -1);

namespace GigeSim {

struct Send {
    std::uint16_t sourcePort = 0;
    std::uint32_t address = 0; // network order
    std::uint16_t port = 0;
    bool broadcast = false; // broadcast was enabled on the port's socket
    std::vector<std::uint8_t> data;
};

// Knobs back, records, sends and logs cleared.
void reset();
// Queued on every open device of the adapter as it stands (no delivery rule).
void injectRecord(const std::string &adapter, const std::vector<std::uint8_t> &record);
// A frame record queued on the adapter's stream devices; how many took it.
int injectStreamRecord(const std::string &adapter, const std::vector<std::uint8_t> &record);
// Through the delivery rule; answers how many devices took it.
int injectDatagram(const std::string &adapter, const std::vector<std::uint8_t> &record);
// Control code refused with error from now on (error 0: accepted again).
void refuseControl(std::uint32_t code, std::uint32_t error);
// Opening this adapter's device fails with error (0: opens again).
void refuseOpen(const std::string &adapter, std::uint32_t error);
// Acquiring a port fails with this socket error the next count times.
void refuseBind(int error, int count);
// Sends fail with this socket error the next count times.
void refuseSend(int error, int count);
std::vector<std::uint32_t> filters(const std::string &adapter); // network order, every open device of it
std::vector<std::uint32_t> controls(const std::string &adapter); // codes asked, in order
// Beside controls(): each request's first four input bytes (little-endian), else 0.
std::vector<std::uint32_t> controlValues(const std::string &adapter);
std::vector<std::uint16_t> watchedPorts();
std::vector<Send> sends();
std::size_t openDevices();

} // namespace GigeSim

} // namespace Pkt
