/*
 * Checks how environment variables and test overrides shape the adapter list, and how a wait for
 * address changes is ended. apply() puts the three selecting variables into a known state, then
 * listIpAdapters() is called and its result compared. The list is built afresh at each call, so
 * the later checks change one variable and simply list again. The variables belong to the process,
 * so tests must not run in parallel within it.
 */
#include "testkit.h"

#include "ipadapters.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <thread>

// Listing only reads the host's adapters; nothing is sent.

namespace {

// A null member means the variable is removed, which is not the same as set but empty.
struct Env {
    const char *simulated;
    const char *netns;
    const char *allowed;
};

void apply(const Env &e)
{
    const auto set = [](const char *name, const char *value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    set("TV_SIMULATED_DEVICES", e.simulated);
    set("TV_NETNS_RUN", e.netns);
    set("TV_GIGE_ADAPTERS", e.allowed);
}

} // namespace

class TstIpAdapters : public QObject
{
    Q_OBJECT

private slots:
    void simulatedOutsideTheNamespaceListsNoRealAdapter_data();
    void simulatedOutsideTheNamespaceListsNoRealAdapter();
    void loopbackTestAdapter();
    void testAdaptersReplaceTheList();
    void waiterStops();
};

void TstIpAdapters::simulatedOutsideTheNamespaceListsNoRealAdapter_data()
{
    QTest::addColumn<QString>("allowed");
    QTest::addColumn<int>("count");
    QTest::newRow("nothing allowed") << QString() << 0;
    QTest::newRow("a real name allowed") << "eth0" << 0;
    QTest::newRow("the test adapter allowed") << "eth0,tv-loopback" << 1;
}

void TstIpAdapters::simulatedOutsideTheNamespaceListsNoRealAdapter()
{
    QFETCH(QString, allowed);
    QFETCH(int, count);
    // Named so that the bytes outlive apply(), which is given only a pointer into them.
    const QByteArray list = allowed.toUtf8();
    apply({"1", nullptr, allowed.isEmpty() ? nullptr : list.constData()});
    const auto adapters = Win::listIpAdapters();
    QCOMPARE(int(adapters.size()), count);
    for (const auto &a : adapters)
        QCOMPARE(QString::fromStdString(a.name), QString(Win::kLoopbackTestAdapter));
}

void TstIpAdapters::loopbackTestAdapter()
{
    apply({"1", nullptr, Win::kLoopbackTestAdapter});
    ::setenv("TV_GIGE_LOOPBACK_PORT", "40123", 1);
    ::setenv("TV_GIGE_LOOPBACK_MTU", "9000", 1);
    const auto adapters = Win::listIpAdapters();
    QCOMPARE(int(adapters.size()), 1);
    const Win::IpAdapter &a = adapters[0];
    // Addresses are kept in network byte order, hence htonl on each expected value.
    QCOMPARE(a.ipv4, htonl(INADDR_LOOPBACK));
    QCOMPARE(a.broadcastIpv4, htonl(INADDR_LOOPBACK));
    QCOMPARE(a.broadcastPort, std::uint16_t(40123));
    QCOMPARE(a.mtu, 9000u);
    QVERIFY(a.up && a.ethernet);
    QCOMPARE(a.mac[0] & 0x02, 0x02); // locally administered: made up
    ::unsetenv("TV_GIGE_LOOPBACK_PORT");
    ::unsetenv("TV_GIGE_LOOPBACK_MTU");
    QCOMPARE(Win::listIpAdapters()[0].mtu, 1500u);
    QCOMPARE(Win::listIpAdapters()[0].broadcastPort, std::uint16_t(0));
    QCOMPARE(Win::listIpAdapters()[0].ipv4Mask, htonl(0xFF000000u));
    ::setenv("TV_GIGE_LOOPBACK_MASK", "255.255.255.255", 1);
    // All ones is also what inet_addr returns for an error, so this valid mask must not be taken
    // for a bad one.
    QCOMPARE(Win::listIpAdapters()[0].ipv4Mask, htonl(0xFFFFFFFFu));
    ::setenv("TV_GIGE_LOOPBACK_MASK", "not a mask", 1);
    QCOMPARE(Win::listIpAdapters()[0].ipv4Mask, htonl(0xFF000000u));
    ::unsetenv("TV_GIGE_LOOPBACK_MASK");
    QCOMPARE(QString::fromStdString(Win::listIpAdapters()[0].friendlyName), QString(Win::kLoopbackTestAdapter));
    QCOMPARE(Win::listIpAdapters()[0].linkSpeed, std::uint64_t(1000000000));
    ::setenv("TV_GIGE_LOOPBACK_SPEED", "10000000000", 1);
    // Ten billion does not fit 32 bits, so the speed has to be read as a 64-bit number.
    QCOMPARE(Win::listIpAdapters()[0].linkSpeed, std::uint64_t(10000000000ull));
    ::unsetenv("TV_GIGE_LOOPBACK_SPEED");
}

void TstIpAdapters::testAdaptersReplaceTheList()
{
    apply({"1", nullptr, Win::kLoopbackTestAdapter});
    Win::IpAdapter a;
    a.name = "eth7";
    a.friendlyName = "Ethernet 7";
    a.linkSpeed = 100000000;
    // The override is taken as given: eth7 is listed though TV_GIGE_ADAPTERS does not name it, and
    // twice because it was passed twice.
    Win::setTestIpAdapters({a, a});
    const auto adapters = Win::listIpAdapters();
    QCOMPARE(int(adapters.size()), 2);
    QCOMPARE(QString::fromStdString(adapters[1].friendlyName), QString("Ethernet 7"));
    Win::clearTestIpAdapters();
    QCOMPARE(QString::fromStdString(Win::listIpAdapters().at(0).name), QString(Win::kLoopbackTestAdapter));
}

void TstIpAdapters::waiterStops()
{
    Win::AddressChangeWaiter waiter;
    if (!waiter.isValid())
        QSKIP("no netlink route socket here");
    // stop() may come before or after wait() has begun; either way the wait has to end.
    std::thread stopper([&] { waiter.stop(); });
    QCOMPARE(int(waiter.wait()), int(Win::AddressChangeWaiter::Result::Stopped));
    stopper.join();
    // The stop is lasting: a later wait returns at once instead of blocking.
    QCOMPARE(int(waiter.wait()), int(Win::AddressChangeWaiter::Result::Stopped));
}

QTEST_APPLESS_MAIN(TstIpAdapters)
#include "tst_ipadapters.moc"
