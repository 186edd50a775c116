/*
 * Lists the host's usable Ethernet adapters and waits for link or IPv4 address changes. Listing
 * merges the getifaddrs entries by interface name, filters them, then asks the kernel for MTU,
 * alias and speed of those left. A list set by tests replaces all of this, and environment
 * variables decide whether real adapters and the loopback one appear. The waiter is separate: it
 * polls a netlink socket together with an eventfd that stop() makes readable.
 */
#include "ipadapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <linux/ethtool.h>
#include <linux/if_link.h>
#include <linux/sockios.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

namespace Win {

namespace {

// An unset variable and an empty one look the same to callers.
std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

// Empty items are skipped, so "a,,b" gives a and b. Blanks are kept, so "a, b" names " b".
std::vector<std::string> allowList()
{
    std::vector<std::string> names;
    std::stringstream in(env("TV_GIGE_ADAPTERS"));
    std::string name;
    while (std::getline(in, name, ','))
        if (!name.empty())
            names.push_back(name);
    return names;
}

std::uint32_t interfaceMtu(const std::string &name)
{
    // The socket carries no traffic; the ioctl just needs a descriptor to act on.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    ifreq request{};
    // Copies at most IFNAMSIZ - 1 bytes into a zeroed struct, so the name stays terminated.
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    const int mtu = ::ioctl(fd, SIOCGIFMTU, &request) == 0 ? request.ifr_mtu : 0;
    ::close(fd);
    return std::uint32_t(std::max(mtu, 0));
}

std::uint64_t interfaceSpeed(const std::string &name)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    ethtool_cmd command{};
    command.cmd = ETHTOOL_GSET;
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    request.ifr_data = reinterpret_cast<char *>(&command);
    std::uint64_t speed = 0;
    if (::ioctl(fd, SIOCETHTOOL, &request) == 0) {
        const std::uint32_t mbits = ethtool_cmd_speed(&command);
        // The driver may answer with no usable figure; both such values become 0, unknown.
        if (mbits != 0 && mbits != std::uint32_t(SPEED_UNKNOWN))
            speed = std::uint64_t(mbits) * 1000000u;
    }
    ::close(fd);
    return speed;
}

// Link aliases by name, from one netlink dump of the links.
std::map<std::string, std::string> linkAliases()
{
    std::map<std::string, std::string> aliases;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return aliases;
    // Bounds each recv to one second, so a dump that never finishes can't hang the listing. The
    // aliases read so far are then returned.
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    struct {
        nlmsghdr header;
        ifinfomsg info;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.info.ifi_family = AF_UNSPEC;
    if (::send(fd, &request, sizeof request, 0) != ssize_t(sizeof request)) {
        ::close(fd);
        return aliases;
    }
    std::vector<char> buffer(32768);
    bool done = false;
    // A dump may span several datagrams, each holding several messages. The flag is needed because
    // the break on the end message leaves only the inner loop.
    while (!done) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        int left = int(n);
        for (auto *m = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(m, left); m = NLMSG_NEXT(m, left)) {
            if (m->nlmsg_type == NLMSG_DONE || m->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (m->nlmsg_type != RTM_NEWLINK)
                continue;
            auto *info = static_cast<ifinfomsg *>(NLMSG_DATA(m));
            int attrLeft = int(IFLA_PAYLOAD(m));
            std::string name, alias;
            for (auto *a = IFLA_RTA(info); RTA_OK(a, attrLeft); a = RTA_NEXT(a, attrLeft)) {
                const char *text = static_cast<const char *>(RTA_DATA(a));
                // Bounded by the attribute's payload, so text without a terminating zero isn't
                // read past its end.
                const std::size_t length = strnlen(text, RTA_PAYLOAD(a));
                if (a->rta_type == IFLA_IFNAME)
                    name.assign(text, length);
                else if (a->rta_type == IFLA_IFALIAS)
                    alias.assign(text, length);
            }
            // Links without an alias are left out, and listIpAdapters() falls back to the
            // interface name for them.
            if (!name.empty() && !alias.empty())
                aliases[name] = alias;
        }
    }
    ::close(fd);
    return aliases;
}

std::mutex g_testMutex;
// An engaged but empty vector is a valid setting: it makes the host appear to have no adapters.
std::optional<std::vector<IpAdapter>> g_testAdapters;

IpAdapter loopbackTestAdapter()
{
    IpAdapter a;
    a.name = kLoopbackTestAdapter;
    a.index = 0x7F000001;
    const long mtu = std::strtol(env("TV_GIGE_LOOPBACK_MTU").c_str(), nullptr, 10);
    // Unset, non-numeric or negative text falls back to 1500.
    a.mtu = mtu > 0 ? std::uint32_t(mtu) : 1500;
    a.up = true;
    a.ethernet = true;
    a.mac = {0x02, 0x54, 0x56, 0x00, 0x00, 0x01};
    a.ipv4 = htonl(INADDR_LOOPBACK);
    a.broadcastIpv4 = htonl(INADDR_LOOPBACK);
    in_addr mask{};
    const std::string maskText = env("TV_GIGE_LOOPBACK_MASK");
    // inet_pton already writes network order, so only the fallback needs htonl. Text that doesn't
    // parse also gets 255.0.0.0.
    a.ipv4Mask = !maskText.empty() && ::inet_pton(AF_INET, maskText.c_str(), &mask) == 1 ? mask.s_addr
                                                                                         : htonl(0xFF000000u);
    const long port = std::strtol(env("TV_GIGE_LOOPBACK_PORT").c_str(), nullptr, 10);
    // A port outside 1 to 65535 becomes 0 rather than being cut to 16 bits: 70000 would otherwise
    // turn into 4464.
    a.broadcastPort = port > 0 && port < 65536 ? std::uint16_t(port) : 0;
    a.friendlyName = a.name;
    const std::string speed = env("TV_GIGE_LOOPBACK_SPEED");
    // Only an empty value gets the default; text that isn't a number gives 0, an unknown speed.
    a.linkSpeed = speed.empty() ? 1000000000u : std::strtoull(speed.c_str(), nullptr, 10);
    return a;
}

} // namespace

void setTestIpAdapters(std::vector<IpAdapter> adapters)
{
    std::lock_guard<std::mutex> lock(g_testMutex);
    g_testAdapters = std::move(adapters);
}

void clearTestIpAdapters()
{
    std::lock_guard<std::mutex> lock(g_testMutex);
    g_testAdapters.reset();
}

std::vector<IpAdapter> listIpAdapters()
{
    {
        std::lock_guard<std::mutex> lock(g_testMutex);
        // Returned as set, with no filtering or sorting.
        if (g_testAdapters)
            return *g_testAdapters;
    }
    const std::vector<std::string> allowed = allowList();
    const auto isAllowed = [&](const std::string &name) {
        return allowed.empty() || std::find(allowed.begin(), allowed.end(), name) != allowed.end();
    };
    // Without simulation real adapters are allowed; with it they need TV_NETNS_RUN=1 as well.
    const bool realAllowed = env("TV_SIMULATED_DEVICES") != "1" || env("TV_NETNS_RUN") == "1";

    std::vector<IpAdapter> out;
    ifaddrs *list = nullptr;
    if (realAllowed && ::getifaddrs(&list) == 0) {
        // getifaddrs gives one entry per address, so an interface appears several times. Its
        // AF_PACKET entry brings index and MAC, its AF_INET entry address and mask, and the map
        // joins them whatever their order.
        std::map<std::string, IpAdapter> byName;
        for (ifaddrs *i = list; i; i = i->ifa_next) {
            // An entry may come without an address, and reading its family would then crash.
            if (!i->ifa_addr || !i->ifa_name)
                continue;
            IpAdapter &a = byName[i->ifa_name];
            a.name = i->ifa_name;
            a.up = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING);
            if (i->ifa_addr->sa_family == AF_PACKET) {
                const auto *ll = reinterpret_cast<const sockaddr_ll *>(i->ifa_addr);
                a.index = std::uint32_t(ll->sll_ifindex);
                a.ethernet = ll->sll_hatype == ARPHRD_ETHER && ll->sll_halen == 6;
                if (a.ethernet)
                    std::copy_n(ll->sll_addr, 6, a.mac.begin());
            } else if (i->ifa_addr->sa_family == AF_INET && a.ipv4 == 0) {
                // Taken only while ipv4 is still 0, so the first address wins and the mask stays
                // the one that belongs to it.
                a.ipv4 = reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr;
                if (i->ifa_netmask && i->ifa_netmask->sa_family == AF_INET)
                    a.ipv4Mask = reinterpret_cast<const sockaddr_in *>(i->ifa_netmask)->sin_addr.s_addr;
            }
        }
        ::freeifaddrs(list);
        // Fetched for the first adapter that passes the filter and reused for the others, so there
        // is at most one netlink dump per listing and none if nothing passes.
        std::optional<std::map<std::string, std::string>> aliases;
        for (auto &[name, a] : byName) {
            if (!(a.ethernet && a.up && a.ipv4 != 0 && isAllowed(name)))
                continue;
            if (!aliases)
                aliases = linkAliases();
            a.mtu = interfaceMtu(name);
            a.broadcastIpv4 = htonl(INADDR_BROADCAST);
            const auto alias = aliases->find(name);
            a.friendlyName = alias != aliases->end() ? alias->second : name;
            a.linkSpeed = interfaceSpeed(name);
            out.push_back(a);
        }
    }
    // An empty allow list admits every real adapter but not this one, which has to be named.
    if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), kLoopbackTestAdapter) != allowed.end())
        out.push_back(loopbackTestAdapter());
    std::sort(out.begin(), out.end(), [](const IpAdapter &a, const IpAdapter &b) { return a.index < b.index; });
    return out;
}

AddressChangeWaiter::AddressChangeWaiter()
{
    m_netlink = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_netlink >= 0) {
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        // Membership in these groups makes the kernel send a message for each link or IPv4 address
        // change.
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
        if (::bind(m_netlink, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            ::close(m_netlink);
            // Marks the socket unusable, so isValid() is false and wait() fails at once instead of
            // blocking.
            m_netlink = -1;
        }
    }
    m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// A wait() on another thread must have returned before this, since it polls these descriptors.
AddressChangeWaiter::~AddressChangeWaiter()
{
    if (m_netlink >= 0)
        ::close(m_netlink);
    if (m_stop >= 0)
        ::close(m_stop);
}

AddressChangeWaiter::Result AddressChangeWaiter::wait()
{
    if (!isValid())
        return Result::Failed;
    pollfd fds[2] = {{m_netlink, POLLIN, 0}, {m_stop, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0)
        return Result::Failed;
    // Checked before the netlink socket, so a stop wins over a change that arrives with it. The
    // eventfd is never read, which keeps it readable for later waits.
    if (fds[1].revents)
        return Result::Stopped;
    char buffer[8192];
    // Empties the socket so that a burst of messages counts as one change. It is non-blocking, so
    // recv fails once nothing is left and ends the loop.
    while (::recv(m_netlink, buffer, sizeof buffer, 0) > 0) {
    }
    return Result::Changed;
}

void AddressChangeWaiter::stop()
{
    if (m_stop >= 0) {
        const std::uint64_t one = 1;
        // An eventfd takes exactly 8 bytes. The write can only be refused over the count when the
        // counter is nearly full, and it is readable then anyway.
        [[maybe_unused]] const ssize_t n = ::write(m_stop, &one, sizeof one);
    }
}

} // namespace Win
