/*
 * Creates, connects and closes UDP sockets, sends datagrams padded to the minimum length, and
 * converts addresses to and from text. socknew yields a socket bound to one adapter's address;
 * socksendto can use it directly, while socksend needs a successful sockconnect first. Both sends
 * go through sendPadded. Socket failures are logged with errno and reported to the caller by a
 * negative result or false.
 */
#include "gige_socket_transport.h"

#include "orvikcamlog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace gige {

namespace {

// Reads errno, so it must run right after the failing call, before close or another call can
// change it.
void logSocketError(const char *what, int ret)
{
    ORVIKCAM_LOG_IF(orvikcam::kLogErrorMask, "%s: errno = %u, ret = %d", what, unsigned(errno), ret);
}

long sendPadded(int socket, const Bytes &data, const sockaddr_in *destination, const char *what)
{
    Bytes padded;
    const Bytes *out = &data;
    // A 4-byte header goes out as 30 bytes and the return value is then 30, not 4; the log line
    // reports the unpadded length.
    if (data.size() < kMinSendLength) {
        padded = data;
        padded.resize(kMinSendLength, 0);
        out = &padded;
    }
    const ssize_t ret = destination ? ::sendto(socket, out->data(), out->size(), MSG_NOSIGNAL,
                                               reinterpret_cast<const sockaddr *>(destination), sizeof *destination)
                                    : ::send(socket, out->data(), out->size(), MSG_NOSIGNAL);
    if (ret <= 0)
        ORVIKCAM_LOG_IF(orvikcam::kLogErrorMask, "%s: errno = %u, ret = %d, len = %u", what, unsigned(errno),
                        int(ret), unsigned(data.size()));
    return long(ret);
}

} // namespace

int socknew(const GigeAdapter &adapter, bool broadcast)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        logSocketError("socknew", fd);
        return -1;
    }
    if (broadcast) {
        const int one = 1;
        const int ret = ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        if (ret != 0) {
            logSocketError("socksetopt", ret);
            ::close(fd);
            return -1;
        }
    }
    if (adapter.bindToDevice && !adapter.name.empty()) {
        // Without the right (CAP_NET_RAW) the socket stays bound by address only.
        if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, adapter.name.c_str(), socklen_t(adapter.name.size())) != 0)
            logSocketError("socksetopt", -1);
    }
    sockaddr_in local = adapter.local;
    // Port 0 lets the kernel choose a free port, whatever port the adapter record carries.
    local.sin_port = 0;
    const int ret = ::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local);
    if (ret != 0) {
        logSocketError("socknew", ret);
        ::close(fd);
        return -1;
    }
    return fd;
}

void sockclose(int &socket)
{
    if (socket >= 0)
        ::close(socket);
    // With -1 stored, a second call does nothing and cannot close a descriptor number that has
    // since been reused.
    socket = -1;
}

long socksendto(int socket, const Bytes &data, const sockaddr_in &destination)
{
    return sendPadded(socket, data, &destination, "socksendto");
}

long socksend(int socket, const Bytes &data)
{
    return sendPadded(socket, data, nullptr, "socksend");
}

bool sockconnect(int socket, const sockaddr_in &destination)
{
    // On a UDP socket this sends nothing: it fixes the peer for socksend and limits reception to
    // datagrams from that address.
    const int ret = ::connect(socket, reinterpret_cast<const sockaddr *>(&destination), sizeof destination);
    if (ret != 0)
        logSocketError("sockconn", ret);
    return ret == 0;
}

std::string GigeIpText(const sockaddr_in &address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

std::string GigeAddressText(const sockaddr_in &address)
{
    return GigeIpText(address) + ":" + std::to_string(ntohs(address.sin_port));
}

bool GigeSockaddrFromText(const std::string &ip, std::uint16_t port, sockaddr_in &out)
{
    // The output is reset before the text is examined, so a false result still overwrites what the
    // caller had there.
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    return ::inet_pton(AF_INET, ip.c_str(), &out.sin_addr) == 1;
}

bool GigeTextToAddress(const std::string &ip, std::array<std::uint8_t, 16> &out)
{
    out.fill(0);
    return ::inet_pton(AF_INET, ip.c_str(), out.data()) == 1 || ::inet_pton(AF_INET6, ip.c_str(), out.data()) == 1;
}

} // namespace gige
