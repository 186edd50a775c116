/*
 * Collects the host's IPv4 addresses from an environment variable or, when that is not set, from
 * the resolver. Both paths stop at the same limit and keep the order they find.
 */
#include "gigelocaladdresses.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace GigeControl {

namespace {

void add(std::vector<std::array<std::uint8_t, 4>> &out, const void *address)
{
    std::array<std::uint8_t, 4> bytes;
    std::memcpy(bytes.data(), address, 4);
    out.push_back(bytes);
}

} // namespace

std::vector<std::array<std::uint8_t, 4>> ListLocalAddresses()
{
    std::vector<std::array<std::uint8_t, 4>> out;
    // Once the variable is set, the lookup is not used, even if no entry in it is valid.
    if (const char *configured = std::getenv("TV_GIGE_LOCAL_ADDRESSES")) {
        std::stringstream in(configured);
        std::string text;
        while (std::getline(in, text, ',') && out.size() < kMaxLocalAddresses) {
            in_addr address{};
            if (::inet_pton(AF_INET, text.c_str(), &address) == 1)
                add(out, &address);
        }
        return out;
    }
    // Zero filling and the size less one keep the name terminated even if gethostname cuts it
    // short.
    char name[128] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0)
        return out;
    for (addrinfo *a = list; a && out.size() < kMaxLocalAddresses; a = a->ai_next)
        if (a->ai_family == AF_INET)
            add(out, &reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr);
    ::freeaddrinfo(list);
    return out;
}

} // namespace GigeControl
