/*
 * Drives COrvikGigeCameraControlApp and the free helpers isEarlierId() and ListLocalAddresses()
 * directly. The app tests each build a fresh app object, so indices start at 0 and request ids at
 * 1, and the expected numbers depend on the order of calls within a test. AcquireChannel() ties
 * the tables together: it finds or adds the channel for an address and port, draws the next id and
 * looks up the device row. The address tests steer their helper through an environment variable
 * that is set before the call and removed after it.
 */
#include "testkit.h"

#include "gigelocaladdresses.h"
#include "orvikgigecameracontrolapp.h"

#include <cstdlib>

#include <thread>

// The control library's tables: channels, request ids across the wrap,
// device indices and their bound, device locks.

using GigeControl::COrvikGigeCameraControlApp;

class TstGigeControlState : public QObject
{
    Q_OBJECT

private slots:
    void requestIdsPerChannel();
    void idsWrapToOne();
    void earlierIdsInTheCycle_data();
    void earlierIdsInTheCycle();
    void sixtyFifthDeviceIsRefused();
    void discoveryRewritesDevicesButKeepsChannels();
    void deviceLocksAreMadeOnce();
    void localAddressesFromTheSetting_data();
    void localAddressesFromTheSetting();
    void localAddressesAreBounded();
};

// Ids count per address and port, not across the app: first has drawn 1 to 3 when second starts
// again at 1. The local port moves with the channel index here, 55910 for index 0 and 55911 for
// index 1.
void TstGigeControlState::requestIdsPerChannel()
{
    COrvikGigeCameraControlApp app;
    const std::uint8_t first[4] = {192, 0, 2, 2}, second[4] = {192, 0, 2, 7};
    for (std::uint16_t id = 1; id <= 3; ++id) {
        const auto channel = app.AcquireChannel(first, 3956);
        QCOMPARE(channel.index, 0);
        QCOMPARE(channel.requestId, id);
        QCOMPARE(channel.deviceIndex, 0);
        QCOMPARE(channel.localPort(), std::uint16_t(55910));
    }
    const auto other = app.AcquireChannel(second, 3956);
    QCOMPARE(other.index, 1);
    QCOMPARE(other.requestId, std::uint16_t(1));
    QCOMPARE(other.deviceIndex, 1);
    QCOMPARE(other.localPort(), std::uint16_t(55911));
    // Another port of the same camera is another channel, same device.
    const auto port = app.AcquireChannel(first, 4000);
    QCOMPARE(port.index, 2);
    QCOMPARE(port.deviceIndex, 0);
    QCOMPARE(app.FindOrAddDevice(second), 1);
}

void TstGigeControlState::idsWrapToOne()
{
    COrvikGigeCameraControlApp app;
    const std::uint8_t ip[4] = {10, 0, 0, 1};
    std::uint16_t last = 0;
    // Draws one whole cycle, so call 65535 returns 65535. Adding one more in 16 bits would give 0,
    // but 0 is skipped and the next two calls return 1 and 2.
    for (int i = 0; i < 65535; ++i)
        last = app.AcquireChannel(ip, 3956).requestId;
    QCOMPARE(last, std::uint16_t(65535));
    QCOMPARE(app.AcquireChannel(ip, 3956).requestId, std::uint16_t(1));
    QCOMPARE(app.AcquireChannel(ip, 3956).requestId, std::uint16_t(2));
}

// The rows follow from the 16-bit distance awaited - id: 1 to 32767 means earlier, while 0 or
// anything from 32768 up does not. For id 65535 and awaited 1 the distance is 1 - 65535 + 65536 =
// 2, so the id is late; the other way round it is 65534, so the id is ahead.
void TstGigeControlState::earlierIdsInTheCycle_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("awaited");
    QTest::addColumn<bool>("earlier");
    QTest::newRow("one behind") << 2 << 3 << true;
    QTest::newRow("same") << 3 << 3 << false;
    QTest::newRow("newer") << 4 << 3 << false;
    QTest::newRow("late 65535 before 1") << 65535 << 1 << true;
    QTest::newRow("1 after 65535") << 1 << 65535 << false;
    QTest::newRow("32767 behind") << 1 << 32768 << true;
    QTest::newRow("32768 behind is ahead") << 1 << 32769 << false;
}

void TstGigeControlState::earlierIdsInTheCycle()
{
    QFETCH(int, id);
    QFETCH(int, awaited);
    QFETCH(bool, earlier);
    QCOMPARE(GigeControl::isEarlierId(std::uint16_t(id), std::uint16_t(awaited)), earlier);
}

void TstGigeControlState::sixtyFifthDeviceIsRefused()
{
    COrvikGigeCameraControlApp app;
    for (int i = 1; i <= 64; ++i) {
        const std::uint8_t ip[4] = {10, 0, 1, std::uint8_t(i)};
        QCOMPARE(app.FindOrAddDevice(ip), i - 1);
    }
    const std::uint8_t extra[4] = {10, 0, 2, 1};
    // A full table refuses a new address with -1, both here and as the channel index below. An
    // address already in the table still resolves: the one ending in 64 was added last and has
    // index 63.
    QCOMPARE(app.FindOrAddDevice(extra), -1);
    QCOMPARE(app.AcquireChannel(extra, 3956).index, -1);
    const std::uint8_t known[4] = {10, 0, 1, 64};
    QCOMPARE(app.AcquireChannel(known, 3956).deviceIndex, 63);
    // Indices on both sides of 0 to 63 give a null lock, so a caller has to test the pointer
    // before locking.
    QVERIFY(!app.deviceLock(64) && !app.deviceLock(-1));
}

void TstGigeControlState::discoveryRewritesDevicesButKeepsChannels()
{
    COrvikGigeCameraControlApp app;
    const std::uint8_t a[4] = {10, 0, 0, 1}, b[4] = {10, 0, 0, 2};
    app.AcquireChannel(a, 3956);
    app.AcquireChannel(a, 3956);
    // Replaces the device rows, so b takes row 0, which a held before. When a is seen again it is
    // added behind b as device 1, yet its channel keeps index 0 and its count, giving id 3 after
    // the two calls above. A device index remembered from before this call may therefore name
    // another camera.
    app.setDevices({{10, 0, 0, 2}});
    QCOMPARE(app.FindOrAddDevice(b), 0);
    const auto channel = app.AcquireChannel(a, 3956);
    QCOMPARE(channel.index, 0);
    QCOMPARE(channel.requestId, std::uint16_t(3));
    QCOMPARE(channel.deviceIndex, 1);
    QVERIFY(!app.isInitialised());
    app.setInitialised(true);
    QVERIFY(app.isInitialised());
    app.setProgress(1, {2, 100, 40});
    QCOMPARE(app.progress(1).done, 40);
    app.setXmlPath(1, "/tmp/x.xml");
    QCOMPARE(QString::fromStdString(app.xmlPath(1)), QString("/tmp/x.xml"));
    QVERIFY(app.xmlPath(64).empty());
}

void TstGigeControlState::deviceLocksAreMadeOnce()
{
    COrvikGigeCameraControlApp app;
    std::mutex *seen[8] = {};
    std::vector<std::thread> threads;
    // Eight threads ask for the same lock at once, and all must get one pointer. i is captured by
    // value because the loop goes on changing it, and each thread writes its own slot of seen, so
    // the array needs no lock as long as the joins come before the reads.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { seen[i] = app.deviceLock(5); });
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
        QCOMPARE(seen[i], seen[0]);
    QVERIFY(seen[0] && seen[0] != app.deviceLock(6));
}

void TstGigeControlState::localAddressesFromTheSetting_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QStringList>("addresses");
    QTest::newRow("two") << QByteArray("10.1.2.3,192.168.5.7") << QStringList{"10.1.2.3", "192.168.5.7"};
    QTest::newRow("loopback") << QByteArray("127.0.0.1") << QStringList{"127.0.0.1"};
    // Three entries drop out: an empty one, one with an octet above 255 and one that is not an
    // address. The good entries around them keep their order.
    QTest::newRow("malformed skipped") << QByteArray("10.1.2.3,,300.1.1.1,x,192.168.5.7")
                                       << QStringList{"10.1.2.3", "192.168.5.7"};
    QTest::newRow("empty") << QByteArray("") << QStringList{};
}

void TstGigeControlState::localAddressesFromTheSetting()
{
    QFETCH(QByteArray, setting);
    QFETCH(QStringList, addresses);
    ::setenv("TV_GIGE_LOCAL_ADDRESSES", setting.constData(), 1);
    QStringList got;
    for (const auto &a : GigeControl::ListLocalAddresses())
        got << QString("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
    ::unsetenv("TV_GIGE_LOCAL_ADDRESSES");
    // Compared only after the variable is removed: a failing QCOMPARE returns from the function at
    // once and would leave the setting in place for later tests.
    QCOMPARE(got, addresses);
}

void TstGigeControlState::localAddressesAreBounded()
{
    QByteArray many;
    // Builds 300 different valid addresses: i % 250 + 1 keeps the last octet within 1 to 250 and i
    // / 250 steps the third. The 256th entry has i = 255, so its third octet is 255 / 250 = 1 and
    // its last is 255 % 250 + 1 = 6.
    for (int i = 0; i < 300; ++i)
        many += QByteArray("10.0.") + QByteArray::number(i / 250) + "." + QByteArray::number(i % 250 + 1) + ",";
    ::setenv("TV_GIGE_LOCAL_ADDRESSES", many.constData(), 1);
    const auto list = GigeControl::ListLocalAddresses();
    ::unsetenv("TV_GIGE_LOCAL_ADDRESSES");
    QCOMPARE(list.size(), GigeControl::kMaxLocalAddresses);
    QCOMPARE(int(list.back()[3]), 6); // the 256th: 10.0.1.6
}

QTEST_APPLESS_MAIN(TstGigeControlState)
#include "tst_gigecontrol_state.moc"
