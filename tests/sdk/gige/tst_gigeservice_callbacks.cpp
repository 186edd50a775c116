/*
 * Registers functions for destination ports, injects datagrams into the simulated driver and
 * watches which function runs and when it stops running. Callbacks are plain function pointers
 * called on the service's own threads, so they report through the globals below. The tests poll
 * those globals with eventually, because delivery is asynchronous to the injection. A test that
 * uses them resets them first, since they outlive the single test.
 */
#include "testkit.h"

#include "gigeservicesandbox.h"

#include "gigeservice.h"

#include <atomic>
#include <thread>

// Port callbacks: registration, dispatch on the callback threads, teardown.

using namespace GigeTest;

namespace {

const std::uint8_t kCamera[4] = {192, 0, 2, 2};

// Guards g_calls, which a callback thread fills while the test thread reads its size.
std::mutex g_mutex;
std::vector<std::pair<int, int>> g_calls; // (destination port, index)
// Number of slow calls in progress. Zero after UnInit means that no callback is still using a
// frame.
std::atomic<int> g_running{0};
std::atomic<int> g_calls_total{0};

// Offset 36 is 14 bytes of Ethernet header, 20 of IP header and the 2-byte source port, so it is
// the UDP destination port. It is read low byte first because the service hands out host-order
// headers.
void record(unsigned char *frame, int index)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.emplace_back(le16(frame + 36), index);
    g_calls_total++;
}

// Reads the frame to its end and then lingers, so calls are likely to be under way when UnInit
// arrives. For a 64-byte payload the UDP length is 72 and the loop covers 42 + 72 - 8 = 106 bytes.
void slow(unsigned char *frame, int)
{
    ++g_running;
    // Volatile keeps the compiler from dropping the reads, whose sum is not used.
    volatile unsigned sum = 0;
    for (int i = 0; i < 42 + int(le16(frame + 38)) - 8; ++i)
        sum += frame[i];
    Win::Clock::sleepMs(2);
    // Counted before g_running drops, so once g_running is back at 0 the total includes the
    // finished calls.
    g_calls_total++;
    --g_running;
}

void nothing(unsigned char *, int) {}

} // namespace

class TstGigeServiceCallbacks : public QObject
{
    Q_OBJECT

private slots:
    void registration();
    void packetReachesItsCallbackUnqueued();
    void unInitWhileCallbacksRun();
};

void TstGigeServiceCallbacks::registration()
{
    Sandbox sandbox;
    QCOMPARE(iOrvikGigeServiceSetCallBack(50000, &nothing), 15);
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2)});
    char names[64];
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    // A null callback gives the same 15 as a missing service.
    QCOMPARE(iOrvikGigeServiceSetCallBack(50000, nullptr), 15);
    QCOMPARE(iOrvikGigeServiceSetCallBack(50000, &nothing), 0);
    QCOMPARE(iOrvikGigeServiceSetCallBack(50000, &nothing), 13);
    // Ports 1 to 1023 join port 50000 and fill the table at 1024 entries.
    for (unsigned port = 1; port < 1024; ++port)
        QCOMPARE(iOrvikGigeServiceSetCallBack(port, &nothing), 0);
    QCOMPARE(iOrvikGigeServiceSetCallBack(60000, &nothing), 14);
    // Port 50000 is already registered, yet the answer is now 14 and not 13: a full table is
    // reported ahead of a duplicate.
    QCOMPARE(iOrvikGigeServiceSetCallBack(50000, &nothing), 14);
    QCOMPARE(GigeService::instance()->callbacks.portCount(), std::size_t(1024));
    // A new instance starts with an empty table.
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    QCOMPARE(iOrvikGigeServiceSetCallBack(60000, &nothing), 0);
}

void TstGigeServiceCallbacks::packetReachesItsCallbackUnqueued()
{
    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2)});
    char names[64];
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    QCOMPARE(iOrvikGigeServiceAddFiterIp(kCamera), 0);
    // Registered first so that port 50000 gets index 1, which the callback must receive as its
    // second argument.
    QCOMPARE(iOrvikGigeServiceSetCallBack(40000, &record), 0);
    QCOMPARE(iOrvikGigeServiceSetCallBack(50000, &record), 0);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.clear();
    }
    QCOMPARE(Pkt::GigeSim::injectDatagram("eth2", datagram(kCamera, 20202, 50000, {1, 2, 3})), 1);
    QCOMPARE(Pkt::GigeSim::injectDatagram("eth2", datagram(kCamera, 20202, 50001, {4})), 1);
    unsigned char frame[1514];
    // Port 50001 has no callback, so its packet is queued and can be taken here.
    QVERIFY(eventually([&] { return iOrvikGigeServiceReceiveDataByIPPort(kCamera, 50001, frame) == 0; }));
    QVERIFY(eventually([] {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_calls.size() == 1;
    }));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        QCOMPARE(g_calls[0].first, 50000);
        QCOMPARE(g_calls[0].second, 1);
    }
    int count = -1;
    QCOMPARE(iOrvikGigeServiceGetPacketNumByIP(kCamera, &count), 0);
    // The packet for port 50000 went to its callback and was never left in the queue, and the
    // other one has been taken, so nothing remains.
    QCOMPARE(count, 0);
    const auto watched = Pkt::GigeSim::watchedPorts();
    QVERIFY(std::find(watched.begin(), watched.end(), 50000) != watched.end());
}

void TstGigeServiceCallbacks::unInitWhileCallbacksRun()
{
    Sandbox sandbox;
    Win::Clock::setScale(0.01);
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2)});
    char names[64];
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    QCOMPARE(iOrvikGigeServiceAddFiterIp(kCamera), 0);
    QCOMPARE(iOrvikGigeServiceSetCallBack(50000, &slow), 0);
    g_calls_total = 0;
    for (int i = 0; i < 200; ++i)
        Pkt::GigeSim::injectDatagram("eth2", datagram(kCamera, 20202, 50000, std::vector<std::uint8_t>(64, 7)));
    // Waits for a first finished call, so that UnInit meets a backlog of the 200 datagrams and not
    // an idle service.
    QVERIFY(eventually([] { return g_calls_total > 0; }));
    QCOMPARE(iOrvikGigeServiceUnInit(), 0);
    // UnInit may return only when no callback is running. The pause below then shows that none
    // starts afterwards either.
    QCOMPARE(g_running.load(), 0);
    const int after = g_calls_total;
    Win::Clock::sleepMs(50);
    QCOMPARE(g_calls_total.load(), after);
}

QTEST_APPLESS_MAIN(TstGigeServiceCallbacks)
#include "tst_gigeservice_callbacks.moc"
