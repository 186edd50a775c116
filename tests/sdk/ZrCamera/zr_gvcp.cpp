// zr-gvcp: the control SDK's GVCP client from the command line, over plain
// UDP sockets, for checks against GigE Vision peers on loopback or in a
// private network namespace. Every command runs a discovery first (which
// starts the client), on the adapters TV_GIGE_ADAPTERS allows.
//
//   zr-gvcp discover [MS]
//   zr-gvcp readreg IP REG | writereg IP REG VALUE | readmem IP ADDRESS COUNT
//   zr-gvcp forceip MAC IP | fwupdate IP FILE | fwclear IP
//
// Prints results on standard output; exit status 0, or 1 with the status code.

#include "gige_flash.h"
#include "gvcp_transport.h"
#include "udppacketservice.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: zr-gvcp discover [MS] | readreg IP REG | writereg IP REG VALUE |\n"
                         "       readmem IP ADDRESS COUNT | forceip MAC IP | fwupdate IP FILE | fwclear IP\n");
    return 2;
}

bool parseIp(const char *text, Gvcp::Ip4 &ip)
{
    return ::inet_pton(AF_INET, text, ip.data()) == 1;
}

bool parseMac(const char *text, Gvcp::Mac &mac)
{
    unsigned b[6];
    if (std::sscanf(text, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[std::size_t(i)] = std::uint8_t(b[i]);
    return true;
}

std::string text(const char *field, std::size_t size)
{
    return std::string(field, strnlen(field, size));
}

int finish(std::uint32_t status)
{
    if (status == 0)
        return 0;
    std::fprintf(stderr, "zr-gvcp: status 0x%06X\n", status);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    UdpPacketService service;
    GvcpClient client(&service);
    GvcpDeviceList list{};
    const std::uint32_t window = command == "discover" && argc > 2 ? std::uint32_t(std::atoi(argv[2])) : 300;
    const std::uint32_t found = client.Discover(&list, window);
    if (command == "discover") {
        for (std::uint32_t i = 0; i < list.count; ++i) {
            const Gvcp::DeviceRecord &r = list.records[i];
            std::printf("%d.%d.%d.%d\t%02x:%02x:%02x:%02x:%02x:%02x\t%s\t%s\t%s\t%s\t%s\n", r.currentIp[0],
                        r.currentIp[1], r.currentIp[2], r.currentIp[3], r.mac[0], r.mac[1], r.mac[2], r.mac[3],
                        r.mac[4], r.mac[5], text(r.manufacturerName, 32).c_str(), text(r.modelName, 32).c_str(),
                        text(r.deviceVersion, 32).c_str(), text(r.serialNumber, 16).c_str(),
                        text(r.userName, 16).c_str());
        }
        return finish(found);
    }
    Gvcp::Ip4 ip;
    if (command == "forceip") {
        Gvcp::Mac mac;
        if (argc != 4 || !parseMac(argv[2], mac) || !parseIp(argv[3], ip))
            return usage();
        return finish(client.ForceIp(mac, ip, {255, 255, 255, 0}, {0, 0, 0, 0}, 3000));
    }
    if (argc < 3 || !parseIp(argv[2], ip))
        return usage();
    const auto number = [&](int i) { return std::uint32_t(std::strtoul(argv[i], nullptr, 0)); };
    if (command == "readreg" && argc == 4) {
        std::uint32_t value = 0;
        const std::uint32_t status = client.ReadReg(ip, number(3), &value, 300);
        if (status == 0)
            std::printf("0x%08x\n", value);
        return finish(status);
    }
    if (command == "writereg" && argc == 5)
        return finish(client.WriteReg(ip, number(3), number(4), 300));
    if (command == "readmem" && argc == 5) {
        std::vector<std::uint8_t> buffer(number(4) + 1, 0);
        const std::uint32_t status = client.ReadMem(ip, number(3), number(4), buffer.data(), 300);
        if (status == 0) {
            for (std::uint32_t i = 0; i < number(4); ++i)
                std::printf("%02x", buffer[i]);
            std::string printable;
            for (std::uint32_t i = 0; i < number(4) && buffer[i]; ++i)
                printable += std::isprint(buffer[i]) ? char(buffer[i]) : '.';
            std::printf("\n%s\n", printable.c_str());
        }
        return finish(status);
    }
    if (command == "fwupdate" && argc == 4)
        return finish(GigeFirmwareUpdate(client, ip, argv[3], 3000));
    if (command == "fwclear" && argc == 3)
        return finish(GigeFirmwareClear(client, ip, 3000));
    return usage();
}
