/*
 * Puts the packet service into a known state for one test and undoes it when the Sandbox object
 * goes. Its constructor sets the environment, resets the simulated driver and then installs the
 * driver's service, so a test creates it before it calls the service. Debug text flows through
 * captureDebugText into one shared list that takeLog empties. The adapter and datagram builders
 * use matching addresses, so a record from one reaches the adapter made by the other's defaults.
 */
#pragma once

// The packet service on the simulated driver, in a private system root: the
// driver's service installed and running (or not), test adapters, the debug
// text captured, the install switch as at load. Torn down with the service.

#include "OrvikGigeServiceCall.h"
#include "debugoutput.h"
#include "gigedriverservice.h"
#include "gigedriver.h"
#include "gigeservice_api.h"
#include "ipadapters.h"
#include "services.h"
#include "winclock.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace GigeTest {

inline std::mutex &logMutex()
{
    static std::mutex m;
    return m;
}
inline QStringList &logLines()
{
    static QStringList lines;
    return lines;
}
inline void captureDebugText(const char *text)
{
    std::lock_guard<std::mutex> lock(logMutex());
    logLines() << QString::fromUtf8(text);
}
inline QStringList takeLog()
{
    std::lock_guard<std::mutex> lock(logMutex());
    QStringList out = logLines();
    logLines().clear();
    return out;
}

inline Win::IpAdapter adapter(const std::string &name, const std::string &friendly, std::uint64_t speed,
                              std::uint8_t last = 1)
{
    Win::IpAdapter a;
    a.name = name;
    a.friendlyName = friendly;
    a.index = 100u + last;
    a.mtu = 1500;
    a.up = true;
    a.ethernet = true;
    a.mac = {0x02, 0x10, 0x00, 0x00, 0x00, last};
    a.ipv4 = htonl(0xC0000200u | last); // 192.0.2.last
    a.linkSpeed = speed;
    return a;
}

// The name is in capitals while installDriverService uses small letters; service names compare
// without regard to case. False when the manager or the service does not open.
inline bool deleteDriverService()
{
    Setup::SC_HANDLE manager = Setup::OpenSCManagerA(nullptr, nullptr, 0);
    Setup::SC_HANDLE service = manager ? Setup::OpenServiceA(manager, "ORVIKGIGE", 0) : nullptr;
    const bool ok = service && Setup::DeleteService(service);
    if (service)
        Setup::CloseServiceHandle(service);
    if (manager)
        Setup::CloseServiceHandle(manager);
    return ok;
}

struct Sandbox {
    enum class Driver { Absent, Installed, Running };

    QTemporaryDir root;

    explicit Sandbox(Driver driver = Driver::Running)
    {
        // Ends what an earlier test left initialised before the root and the driver under it
        // change.
        iOrvikGigeServiceUnInit();
        ::setenv("TV_SYSROOT", root.path().toUtf8().constData(), 1);
        ::setenv("TV_PACKET_BACKEND", "sim", 1);
        Pkt::GigeSim::reset();
        GigeService::resetDriverInstallSwitch();
        Win::setDebugOutputSink(&captureDebugText);
        // Drops text logged so far, so a test's first takeLog holds only its own lines.
        takeLog();
        if (driver != Driver::Absent)
            installDriverService(driver == Driver::Running);
    }
    ~Sandbox()
    {
        iOrvikGigeServiceUnInit();
        Win::clearTestIpAdapters();
        Pkt::GigeSim::reset();
        Win::setDebugOutputSink(nullptr);
        ::unsetenv("TV_SYSROOT");
        ::unsetenv("TV_PACKET_BACKEND");
        Win::Clock::setScale(1);
    }
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;
};

// A datagram's driver record from a.b.c.d:sourcePort to the adapter's port.
inline std::vector<std::uint8_t> datagram(const std::uint8_t ip[4], std::uint16_t sourcePort,
                                          std::uint16_t destinationPort, const std::vector<std::uint8_t> &payload,
                                          int udpLength = -1)
{
    const std::uint8_t mac[6] = {0x02, 0x10, 0, 0, 0, 1};
    std::uint32_t source;
    std::memcpy(&source, ip, 4);
    return Pkt::gigeDatagramRecord(mac, source, sourcePort, htonl(0xC0000201u), destinationPort, payload.data(),
                                   payload.size(), udpLength);
}

// Polls (bounded by count, sleeping on the test clock) until the condition holds.
template <typename Condition>
bool eventually(Condition condition, int rounds = 2000)
{
    for (int i = 0; i < rounds; ++i) {
        if (condition())
            return true;
        Win::Clock::sleepMs(5);
    }
    // One last look after the final sleep; 2000 rounds of 5 ms make 10 s on the test clock.
    return condition();
}

// Low byte first: 34 12 reads as 0x1234.
inline std::uint16_t le16(const unsigned char *p) { return std::uint16_t(p[0] | p[1] << 8); }

} // namespace GigeTest
