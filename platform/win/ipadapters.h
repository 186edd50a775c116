#pragma once

// IP helper stand-in (GetAdaptersAddresses, NotifyAddrChange): the host's
// Ethernet adapters from getifaddrs (ARPHRD_ETHER, index, MTU, up, MAC, first
// IPv4 address), and a waiter for address changes on a netlink socket.
//
// Which adapters are listed: TV_GIGE_ADAPTERS (comma-separated names), when
// set, allows only those. The loopback test adapter kLoopbackTestAdapter
// (127.0.0.1, made-up MAC, MTU from TV_GIGE_LOOPBACK_MTU, broadcast
// destination 127.0.0.1:TV_GIGE_LOOPBACK_PORT, mask 255.0.0.0 or
// TV_GIGE_LOOPBACK_MASK) exists only when allowed.
// With TV_SIMULATED_DEVICES=1 real adapters are listed only inside the test
// kit's private network namespace (TV_NETNS_RUN=1), so nothing leaves loopback.
//
// Friendly name: the link's alias (ip link set NAME alias TEXT, read over
// netlink), else the name. Link speed: SIOCETHTOOL (works inside a network
// namespace, where sysfs shows the outer one's links); 0 when the link has
// none (lo). The test adapter's speed is TV_GIGE_LOOPBACK_SPEED bits/s
// (default 1000000000).

#include "winsync_export.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Win {

constexpr const char *kLoopbackTestAdapter = "tv-loopback";

struct IpAdapter {
    std::string name;
    std::uint32_t index = 0;
    std::uint32_t mtu = 0;
    bool up = false;
    bool ethernet = false;
    std::array<std::uint8_t, 6> mac{};
    std::uint32_t ipv4 = 0;          // network order; 0: none
    std::uint32_t ipv4Mask = 0;      // network order, the mask of ipv4
    std::uint32_t broadcastIpv4 = 0; // network order: 255.255.255.255, or 127.0.0.1 for the test adapter
    std::uint16_t broadcastPort = 0; // 0: the caller's own port
    std::string friendlyName;
    std::uint64_t linkSpeed = 0; // bits per second, both directions; 0: unknown
};

// Up Ethernet adapters with an IPv4 address, filtered as above, in index order.
WIN_SYNC_EXPORT std::vector<IpAdapter> listIpAdapters();

// Tests: listIpAdapters answers exactly these while set; clearTestIpAdapters
// returns to the host's list.
WIN_SYNC_EXPORT void setTestIpAdapters(std::vector<IpAdapter> adapters);
WIN_SYNC_EXPORT void clearTestIpAdapters();

// Blocks until the host's addresses or links change, or stop() is called.
class WIN_SYNC_EXPORT AddressChangeWaiter
{
public:
    enum class Result { Changed, Stopped, Failed };

    AddressChangeWaiter();
    ~AddressChangeWaiter();
    AddressChangeWaiter(const AddressChangeWaiter &) = delete;
    AddressChangeWaiter &operator=(const AddressChangeWaiter &) = delete;

    bool isValid() const { return m_netlink >= 0 && m_stop >= 0; }
    Result wait();
    // From any thread; every later wait() answers Stopped.
    void stop();

private:
    int m_netlink = -1;
    int m_stop = -1;
};

} // namespace Win
