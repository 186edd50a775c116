/*
 * Sends datagrams through the exported C function and then reads back what the simulated driver
 * recorded: ports, address, payload and broadcast flag. Each test builds a Sandbox before anything
 * else and then calls initialise, because a send without a running service is refused with 15. The
 * socket tests also look inside the service instance, where one slot per destination holds a
 * socket bound to the last source port used. The failure tests make bind or send fail a set number
 * of times and judge the retry by status, elapsed test-clock time and log lines.
 */
#include "testkit.h"

#include "gigeservicesandbox.h"

#include "gigeservice.h"

#include <cerrno>

// The datagram sender over the simulated driver's port sockets.

using namespace GigeTest;

namespace {

const std::uint8_t kCamera[4] = {192, 0, 2, 2};
const unsigned char kRequest[8] = {0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, 0x01};

void initialise()
{
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2)});
    char names[64];
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
}

} // namespace

class TstGigeServiceSend : public QObject
{
    Q_OBJECT

private slots:
    void sendsOneDatagram();
    void broadcastOnlyForDotTwoFiftyFive_data();
    void broadcastOnlyForDotTwoFiftyFive();
    void alternatingSourcePortsRebuildTheSlot();
    void sixtyFifthDestinationTakesSlotZero();
    void oneRetryAfterAFailure_data();
    void oneRetryAfterAFailure();
};

void TstGigeServiceSend::sendsOneDatagram()
{
    Sandbox sandbox;
    // Before initialisation the call must answer 15 and send nothing; the single recorded datagram
    // checked below then belongs to the second call alone.
    QCOMPARE(iOrvikGigeServiceSendData(kCamera, 3956, 55910, sizeof kRequest, kRequest), 15);
    initialise();
    QCOMPARE(iOrvikGigeServiceSendData(kCamera, 3956, 55910, sizeof kRequest, kRequest), 0);
    const auto sends = Pkt::GigeSim::sends();
    QCOMPARE(sends.size(), std::size_t(1));
    QCOMPARE(sends[0].sourcePort, std::uint16_t(55910));
    QCOMPARE(sends[0].port, std::uint16_t(3956));
    QCOMPARE(sends[0].address, htonl(0xC0000202u));
    QVERIFY(sends[0].data == std::vector<std::uint8_t>(kRequest, kRequest + sizeof kRequest));
    QVERIFY(!sends[0].broadcast);
    // A length of 0 is accepted as well. The copy in sends was taken earlier, so this call does
    // not affect the count above.
    QCOMPARE(iOrvikGigeServiceSendData(kCamera, 3956, 55910, 0, kRequest), 0);
}

void TstGigeServiceSend::broadcastOnlyForDotTwoFiftyFive_data()
{
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("broadcast");
    QTest::newRow("x.x.x.255") << 255 << true;
    QTest::newRow("x.x.x.254") << 254 << false;
    QTest::newRow("x.x.x.2") << 2 << false;
}

void TstGigeServiceSend::broadcastOnlyForDotTwoFiftyFive()
{
    QFETCH(int, last);
    QFETCH(bool, broadcast);
    Sandbox sandbox;
    initialise();
    // The braces forbid narrowing, so the int column is cast; 255 still fits the byte.
    const unsigned char ip[4] = {192, 0, 2, std::uint8_t(last)};
    QCOMPARE(iOrvikGigeServiceSendData(ip, 59018, 56000 + last, sizeof kRequest, kRequest), 0);
    QCOMPARE(Pkt::GigeSim::sends().at(0).broadcast, broadcast);
}

void TstGigeServiceSend::alternatingSourcePortsRebuildTheSlot()
{
    Sandbox sandbox;
    initialise();
    // The ports run 55910, 55911, 55910, 55911 towards one destination, so each send needs a
    // different source port from the one before it.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(iOrvikGigeServiceSendData(kCamera, 3956, std::uint16_t(55910 + i % 2), sizeof kRequest, kRequest), 0);
    const auto sends = Pkt::GigeSim::sends();
    QCOMPARE(sends.size(), std::size_t(4));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(int(sends[std::size_t(i)].sourcePort), 55910 + i % 2);
    GigeService::CGigeService *service = GigeService::instance();
    QCOMPARE(service->sockets.slotCount(), std::size_t(1));
    // The last round, i = 3, used 55910 + 1, and the only slot must hold that port.
    QCOMPARE(service->sockets.sourcePortOf(0), 55911);
}

void TstGigeServiceSend::sixtyFifthDestinationTakesSlotZero()
{
    Sandbox sandbox;
    initialise();
    for (int i = 1; i <= 65; ++i) {
        const unsigned char ip[4] = {10, 0, 0, std::uint8_t(i)};
        QCOMPARE(iOrvikGigeServiceSendData(ip, 3956, std::uint16_t(40000 + i), sizeof kRequest, kRequest), 0);
    }
    GigeService::CGigeService *service = GigeService::instance();
    QCOMPARE(service->sockets.slotCount(), std::size_t(64));
    QCOMPARE(service->sockets.sourcePortOf(0), 40065);
    // The first destination gets a new socket when it sends again.
    const unsigned char first[4] = {10, 0, 0, 1};
    QCOMPARE(iOrvikGigeServiceSendData(first, 3956, 40001, sizeof kRequest, kRequest), 0);
    QCOMPARE(service->sockets.slotCount(), std::size_t(64));
    // Slot 0 is replaced again, although it was the last one renewed: the replacement does not
    // move on to slot 1.
    QCOMPARE(service->sockets.sourcePortOf(0), 40001);
    QCOMPARE(Pkt::GigeSim::sends().back().address, htonl(0x0A000001u));
}

void TstGigeServiceSend::oneRetryAfterAFailure_data()
{
    QTest::addColumn<int>("bindFailures");
    QTest::addColumn<int>("sendFailures");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // 98 is EADDRINUSE and 5 is EIO on Linux, the errors injected below. In the send rows, 8 is
    // the request's length and -1 the failed call's result.
    QTest::newRow("bind fails once") << 1 << 0 << 0 << "bindErr = 98";
    QTest::newRow("bind fails twice") << 2 << 0 << 7 << "bindErr = 98";
    QTest::newRow("send fails once") << 0 << 1 << 0 << "sockSrv Send Num 8,Ack Num -1 Err=5";
    QTest::newRow("send fails twice") << 0 << 2 << 7 << "sockSrv Send Num 8,Ack Num -1 Err=5";
}

void TstGigeServiceSend::oneRetryAfterAFailure()
{
    QFETCH(int, bindFailures);
    QFETCH(int, sendFailures);
    QFETCH(int, status);
    QFETCH(QString, message);
    Sandbox sandbox;
    initialise();
    Pkt::GigeSim::refuseBind(EADDRINUSE, bindFailures);
    Pkt::GigeSim::refuseSend(EIO, sendFailures);
    // Drops what initialisation logged, so the counts below cover this send only.
    takeLog();
    const std::int64_t before = Win::Clock::nowMs();
    QCOMPARE(iOrvikGigeServiceSendData(kCamera, 3956, 55910, sizeof kRequest, kRequest), status);
    // The pause before the second attempt is measured on the test clock; each row fails at least
    // once, so each must show it.
    QVERIFY(Win::Clock::nowMs() - before >= 10);
    QCOMPARE(Pkt::GigeSim::sends().size(), std::size_t(status == 0 ? 1 : 0));
    const QStringList log = takeLog();
    QVERIFY2(log.contains(message), qPrintable(log.join('\n')));
    // One line per failed attempt: 1 when the retry succeeds, 2 when both attempts fail and the
    // status is 7.
    QCOMPARE(log.count(message), status == 0 ? 1 : 2);
    // A failure leaves the slot unset; the next send rebuilds it.
    QCOMPARE(iOrvikGigeServiceSendData(kCamera, 3956, 55910, sizeof kRequest, kRequest), 0);
}

QTEST_APPLESS_MAIN(TstGigeServiceSend)
#include "tst_gigeservice_send.moc"
