#pragma once

// BSD-socket layer of the GigE transport: adapter records, adapter sockets
// and the sends that pad every datagram to 30 bytes.

#include "gige_packet.h"

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <string>

namespace gige {

// One host adapter. Cameras hold a shared reference for their whole life.
struct GigeAdapter {
    sockaddr_in local{};  // port 0
    std::array<std::uint8_t, 6> mac{};
    std::uint32_t ifindex = 0;
    std::uint32_t mtu = 0;
    std::string name;
    sockaddr_in broadcast{}; // 255.255.255.255:59018, or 127.0.0.1:port for the loopback test adapter
    int socket = -1;
    bool bindToDevice = true; // SO_BINDTODEVICE: Linux routes 255.255.255.255 by table otherwise
};

// Non-blocking UDP socket bound to the adapter's address (port 0); with
// broadcast, SO_BROADCAST. -1 on failure (logged).
int socknew(const GigeAdapter &adapter, bool broadcast);
void sockclose(int &socket);
// Datagrams shorter than 30 bytes go out padded with zeros to 30.
long socksendto(int socket, const Bytes &data, const sockaddr_in &destination);
long socksend(int socket, const Bytes &data);
// Connects a datagram socket; logs "sockconn" on failure.
bool sockconnect(int socket, const sockaddr_in &destination);

std::string GigeIpText(const sockaddr_in &address);
std::string GigeAddressText(const sockaddr_in &address); // "%s:%hu"
// IPv4 text and port; false when the text is no IPv4 address.
bool GigeSockaddrFromText(const std::string &ip, std::uint16_t port, sockaddr_in &out);
// IPv4 (else IPv6) text into a 16-byte buffer in network order.
bool GigeTextToAddress(const std::string &ip, std::array<std::uint8_t, 16> &out);

} // namespace gige
