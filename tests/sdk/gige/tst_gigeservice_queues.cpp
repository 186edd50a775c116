/*
 * Checks how captured packets are queued per source address, bounded, aged, searched and handed
 * out. Most tests build a reader without an adapter and push records into ClassifyPacket, which
 * makes the order and the ticks exact and needs no threads. A record is a two-byte length followed
 * by the Ethernet frame; what comes out is the frame alone, with its payload at offset 42. The
 * last two tests go through the exports and the simulated driver, where arrival is asynchronous
 * and has to be polled. In the receive calls, 0 means a packet was delivered and 6 that none was.
 */
#include "testkit.h"

#include "gigeservicesandbox.h"

#include "gigeadapterreadcontrol.h"
#include "gigeservice.h"

#include <cstdlib>

// One reader's queues, fed through ClassifyPacket with chosen ticks, and the
// exports over the simulated driver.

using namespace GigeTest;
using GigeService::CGigeAdapterReadControl;

namespace {

const std::uint8_t kCamera[4] = {192, 0, 2, 2};

// The number goes into the first payload byte, so a test can tell which packet it got back. The
// size must be at least 1.
std::vector<std::uint8_t> numbered(std::uint8_t n, std::size_t size = 8)
{
    std::vector<std::uint8_t> payload(size, 0);
    payload[0] = n;
    return payload;
}

// An age in milliseconds backdates the tick, so a packet can look seconds old without any waiting.
void feed(CGigeAdapterReadControl &reader, const std::vector<std::uint8_t> &record, std::int64_t age = 0)
{
    reader.ClassifyPacket(record.data(), record.size(), std::uint64_t(Win::Clock::nowMs() - age));
}

// Returns the first payload byte, at 14 + 20 + 8 = 42, or -1 when the source has nothing to give.
int takeNumber(CGigeAdapterReadControl &reader)
{
    unsigned char frame[1514] = {};
    return reader.ReceiveDataByIP(kCamera, frame) == 0 ? frame[42] : -1;
}

} // namespace

class TstGigeServiceQueues : public QObject
{
    Q_OBJECT

private slots:
    void boundTwoKeepsTheTwoNewest();
    void loweringTheBoundFreesTheOldest();
    void seventeenthSourceIsPassed();
    void jumboFrameIsCutTo1514();
    void headersAreInHostOrder();
    void ageingAfterATakeByPort_data();
    void ageingAfterATakeByPort();
    void malformedRecordsAreDropped_data();
    void malformedRecordsAreDropped();
    void patternMatchStaysInsideThePayload_data();
    void patternMatchStaysInsideThePayload();
    void collectAndRemoveByPort();
    void exportsThroughTheDriver();
    void exportsRefuseBadArguments();
};

// A full queue makes room by dropping its oldest packet: after 1, 2 and 3 with a bound of 2, the
// takes give 2, then 3, then nothing.
void TstGigeServiceQueues::boundTwoKeepsTheTwoNewest()
{
    CGigeAdapterReadControl reader(nullptr);
    QCOMPARE(reader.SetQueueNumMax(2), 0);
    for (std::uint8_t n = 1; n <= 3; ++n)
        feed(reader, datagram(kCamera, 3956, 55910, numbered(n)));
    QCOMPARE(takeNumber(reader), 2);
    QCOMPARE(takeNumber(reader), 3);
    QCOMPARE(takeNumber(reader), -1);
    int count = -1;
    // A source that has been seen stays known when its queue is empty, so the status is 0 with a
    // count of 0. An address never seen gives 6.
    QCOMPARE(reader.GetPacketNumByIP(kCamera, count), 0);
    QCOMPARE(count, 0);
    const std::uint8_t unknown[4] = {10, 0, 0, 1};
    QCOMPARE(reader.GetPacketNumByIP(unknown, count), 6);
    QCOMPARE(count, 0);
}

void TstGigeServiceQueues::loweringTheBoundFreesTheOldest()
{
    CGigeAdapterReadControl reader(nullptr);
    QCOMPARE(reader.queueBound(), 64);
    for (int n = 0; n < 40; ++n)
        feed(reader, datagram(kCamera, 3956, 55910, numbered(std::uint8_t(n))));
    // The new bound applies to packets already queued. Of the numbers 0 to 39 the ten newest stay,
    // so the next take gives 30.
    QCOMPARE(reader.SetQueueNumMax(10), 0);
    int count = 0;
    reader.GetPacketNumByIP(kCamera, count);
    QCOMPARE(count, 10);
    QCOMPARE(takeNumber(reader), 30);

    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2)});
    char names[64];
    QCOMPARE(iOrvikGigeServiceSetQueueNumMax(10), 15);
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    // A bound of 1 is refused with 11 and leaves the old 64 in place; 2 is accepted.
    QCOMPARE(iOrvikGigeServiceSetQueueNumMax(1), 11);
    QCOMPARE(GigeService::instance()->readers[0]->queueBound(), 64);
    QCOMPARE(iOrvikGigeServiceSetQueueNumMax(2), 0);
    QCOMPARE(GigeService::instance()->readers[0]->queueBound(), 2);
}

// A reader tracks 16 sources. Packets from a seventeenth are logged and passed over, and no
// tracked source is displaced to make room.
void TstGigeServiceQueues::seventeenthSourceIsPassed()
{
    // There is no Sandbox here, so the test installs the log sink itself and removes it at the
    // end.
    Win::setDebugOutputSink(&captureDebugText);
    takeLog();
    CGigeAdapterReadControl reader(nullptr);
    for (std::uint8_t i = 1; i <= 17; ++i) {
        const std::uint8_t ip[4] = {10, 0, 0, i};
        feed(reader, datagram(ip, 3956, 55910, numbered(i)));
        feed(reader, datagram(ip, 3956, 55910, numbered(i)));
    }
    QCOMPARE(reader.sourceCount(), 16);
    const QStringList log = takeLog();
    QCOMPARE(log.count("Recv:10.0.0.17,Pass"), 2);
    QVERIFY(!log.join('\n').contains("Recv:10.0.0.16"));
    const std::uint8_t last[4] = {10, 0, 0, 17}, kept[4] = {10, 0, 0, 16};
    int count = 0;
    QCOMPARE(reader.GetPacketNumByIP(last, count), 6);
    QCOMPARE(reader.GetPacketNumByIP(kept, count), 0);
    QCOMPARE(count, 2);
    // The 16 sources hold 32 packets, so the returned 16 counts sources. They stay known
    // afterwards, now with empty queues.
    QCOMPARE(reader.RemoveAllPacket(), 16);
    QCOMPARE(reader.GetPacketNumByIP(kept, count), 0);
    QCOMPARE(count, 0);
    Win::setDebugOutputSink(nullptr);
}

void TstGigeServiceQueues::jumboFrameIsCutTo1514()
{
    CGigeAdapterReadControl reader(nullptr);
    // 1992 payload bytes give a UDP length of 2000 and a frame of 2034 bytes, well past the 1514
    // that are kept.
    std::vector<std::uint8_t> payload(2000 - 8);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = std::uint8_t(i * 7 + 1);
    feed(reader, datagram(kCamera, 3956, 55910, payload));
    feed(reader, datagram(kCamera, 3956, 55910, payload));
    // The 0xEE filling shows where writing stops: byte 1513 is the last one copied and byte 1514
    // must be untouched.
    std::vector<unsigned char> frame(4096, 0xEE);
    QCOMPARE(reader.ReceiveData(frame.data()), 0);
    // The header keeps the original length of 2000 although the frame was cut, so callers can't
    // use it as the number of bytes present.
    QCOMPARE(le16(frame.data() + 38), std::uint16_t(2000));
    QCOMPARE(frame[1513], payload[1513 - 42]);
    QCOMPARE(frame[1514], std::uint8_t(0xEE));
    std::uint32_t size = 0;
    std::uint8_t *data = nullptr;
    QCOMPARE(reader.GetAllPackSizeByIPPort(kCamera, 55910, size, data), 0);
    // The second packet is still queued, and collecting it must stop at the cut as well: 1514 - 42
    // = 1472 bytes, not the 1992 its header implies.
    QCOMPARE(size, 1472u);
    QVERIFY(std::memcmp(data, payload.data(), 1472) == 0);
    // The collected block belongs to the caller and is released with free.
    std::free(data);
}

void TstGigeServiceQueues::headersAreInHostOrder()
{
    CGigeAdapterReadControl reader(nullptr);
    feed(reader, datagram(kCamera, 3956, 55910, numbered(9, 12)));
    unsigned char frame[1514] = {};
    QCOMPARE(reader.ReceiveDataByIPPort(kCamera, 55910, frame), 0);
    // The 16-bit fields are swapped to host order before a frame is handed out: type, IP total
    // length (20 + 8 + 12 = 40), both ports and UDP length (8 + 12 = 20). The address at offset 26
    // keeps its wire order.
    QCOMPARE(le16(frame + 12), std::uint16_t(0x0800));
    QCOMPARE(le16(frame + 16), std::uint16_t(20 + 8 + 12));
    QCOMPARE(le16(frame + 34), std::uint16_t(3956));
    QCOMPARE(le16(frame + 36), std::uint16_t(55910));
    QCOMPARE(le16(frame + 38), std::uint16_t(20));
    QVERIFY(std::memcmp(frame + 26, kCamera, 4) == 0);
    QCOMPARE(frame[42], std::uint8_t(9));
}

void TstGigeServiceQueues::ageingAfterATakeByPort_data()
{
    QTest::addColumn<QList<int>>("agesMs"); // oldest first; all to port 1000 but the last, to 2000
    QTest::addColumn<int>("takePort");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("left");
    // Taking the packet for port 2000 also clears old packets from the front of the queue. Both
    // 12-second ones go, so none is left.
    QTest::newRow("12 s heads aged") << QList<int>{12000, 12000, 500} << 2000 << 0 << 0;
    // Ageing works from the front and stops at the first packet that is young enough. The first
    // 12-second packet goes, the 9-second one stays, and the 12-second one behind it stays too,
    // which leaves 2.
    QTest::newRow("a 9 s head stops it") << QList<int>{12000, 9000, 12000, 100} << 2000 << 0 << 2;
    // A take that finds nothing for its port doesn't age the queue, so all three packets survive
    // although each is at least 11 seconds old.
    QTest::newRow("empty port ages nothing") << QList<int>{12000, 12000, 11000} << 3000 << 6 << 3;
}

void TstGigeServiceQueues::ageingAfterATakeByPort()
{
    QFETCH(QList<int>, agesMs);
    QFETCH(int, takePort);
    QFETCH(int, status);
    QFETCH(int, left);
    CGigeAdapterReadControl reader(nullptr);
    for (int i = 0; i < agesMs.size(); ++i)
        feed(reader, datagram(kCamera, 3956, i + 1 < agesMs.size() ? 1000 : 2000, numbered(1)), agesMs[i]);
    unsigned char frame[1514];
    QCOMPARE(reader.ReceiveDataByIPPort(kCamera, std::uint16_t(takePort), frame), status);
    int count = 0;
    reader.GetPacketNumByIP(kCamera, count);
    QCOMPARE(count, left);
}

void TstGigeServiceQueues::malformedRecordsAreDropped_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("readBytes"); // -1: the record's size
    const std::vector<std::uint8_t> good = datagram(kCamera, 3956, 55910, numbered(1, 20));
    const QByteArray whole(reinterpret_cast<const char *>(good.data()), int(good.size()));
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("one byte") << whole.left(1) << -1;
    // The record claims one byte more than the driver is said to have read.
    QTest::newRow("length over the read") << whole << int(good.size()) - 1;
    // The length prefix is rewritten to 41 so that it agrees with the data. Only the frame is at
    // fault, one byte short of the 42 header bytes.
    QByteArray shortFrame = whole.left(2 + 41);
    shortFrame[0] = 41;
    shortFrame[1] = 0;
    QTest::newRow("41 frame bytes") << shortFrame << -1;
    QByteArray lying = whole;
    // Incoming records are still in wire order, so the high byte comes first: 0x05DC is 1500.
    lying[2 + 38] = char(0x05);
    lying[2 + 39] = char(0xDC); // UDP length 1500 in 62 captured bytes
    QTest::newRow("UDP length over the capture") << lying << -1;
}

void TstGigeServiceQueues::malformedRecordsAreDropped()
{
    QFETCH(QByteArray, record);
    QFETCH(int, readBytes);
    CGigeAdapterReadControl reader(nullptr);
    reader.ClassifyPacket(reinterpret_cast<const std::uint8_t *>(record.constData()),
                          readBytes < 0 ? std::size_t(record.size()) : std::size_t(readBytes), 0);
    // A bad record is dropped before its source is registered, so it can't use up one of the 16
    // places.
    QCOMPARE(reader.sourceCount(), 0);
    unsigned char frame[1514];
    QCOMPARE(reader.ReceiveData(frame), 6);
}

void TstGigeServiceQueues::patternMatchStaysInsideThePayload_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("status");
    // The start counts from the payload, not from the frame. Lengths are given explicitly because
    // the patterns contain zero bytes, which would otherwise end the text early.
    QTest::newRow("head of the payload") << 0 << QByteArray("\x00\x00\x00\x03", 4) << 0;
    QTest::newRow("inside") << 8 << QByteArray("\xAB\xCD", 2) << 0;
    QTest::newRow("last byte") << 11 << QByteArray("\xEF", 1) << 0;
    // The payload has 12 bytes. Offset 11 matches 0xEF, but the second pattern byte would lie at
    // offset 12, so the match must fail without reading there.
    QTest::newRow("past the payload") << 11 << QByteArray("\xEF\x00", 2) << 6;
    QTest::newRow("different") << 8 << QByteArray("\xAB\xCE", 2) << 6;
    QTest::newRow("negative start") << -1 << QByteArray("\x00", 1) << 6;
    QTest::newRow("empty pattern") << 0 << QByteArray() << 6;
}

void TstGigeServiceQueues::patternMatchStaysInsideThePayload()
{
    QFETCH(int, start);
    QFETCH(QByteArray, pattern);
    QFETCH(int, status);
    CGigeAdapterReadControl reader(nullptr);
    feed(reader, datagram(kCamera, 3956, 55910, {0, 0, 0, 3, 0, 0, 0, 1, 0xAB, 0xCD, 0, 0xEF}));
    unsigned char frame[1514];
    QCOMPARE(reader.ReceiveSpecialDataByIPPort(kCamera, 55910, frame, start,
                                               reinterpret_cast<const std::uint8_t *>(pattern.constData()),
                                               pattern.size()),
             status);
}

void TstGigeServiceQueues::collectAndRemoveByPort()
{
    CGigeAdapterReadControl reader(nullptr);
    feed(reader, datagram(kCamera, 3956, 1000, {1, 2, 3}));
    feed(reader, datagram(kCamera, 3956, 2000, {9}));
    feed(reader, datagram(kCamera, 3956, 1000, {4, 5}));
    feed(reader, datagram(kCamera, 3956, 1000, {}));
    // Set to 7 so that the failed call below has to write the 0 itself.
    std::uint32_t size = 7;
    std::uint8_t *data = nullptr;
    QCOMPARE(reader.GetAllPackSizeByIPPort(kCamera, 3000, size, data), 6);
    QCOMPARE(size, 0u);
    QCOMPARE(reader.GetAllPackSizeByIPPort(kCamera, 1000, size, data), 0);
    // The payloads for port 1000 are joined in arrival order, 3 + 2 + 0 bytes, skipping the packet
    // for port 2000 between them.
    QCOMPARE(size, 5u);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(data), 5), QByteArray("\x01\x02\x03\x04\x05", 5));
    std::free(data);
    int count = 0;
    reader.GetPacketNumByIP(kCamera, count);
    QCOMPARE(count, 1); // every packet to 1000 went, the empty one too
    feed(reader, datagram(kCamera, 3956, 1000, {6}));
    feed(reader, datagram(kCamera, 3956, 1000, {7}));
    // Removes both new packets for port 1000 and leaves the one for port 2000, which the next take
    // confirms by its 9.
    QCOMPARE(reader.RemovePacketByIPPort(kCamera, 1000), 0);
    reader.GetPacketNumByIP(kCamera, count);
    QCOMPARE(count, 1);
    unsigned char frame[1514];
    QCOMPARE(reader.ReceiveData(frame), 0);
    QCOMPARE(frame[42], std::uint8_t(9));
    feed(reader, datagram(kCamera, 3956, 2000, {9}));
    QCOMPARE(reader.RemovePacketByIP(kCamera), 0);
    reader.GetPacketNumByIP(kCamera, count);
    QCOMPARE(count, 0);
    const std::uint8_t unknown[4] = {10, 0, 0, 1};
    QCOMPARE(reader.RemovePacketByIP(unknown), 6);
}

void TstGigeServiceQueues::exportsThroughTheDriver()
{
    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2), adapter("eth3", "Ethernet 3", 1000000000, 3)});
    char names[64];
    unsigned char frame[1514];
    QCOMPARE(iOrvikGigeServiceReceiveData(frame), 15);
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    // Not admitted: the driver passes nothing but discovery acknowledgements.
    QCOMPARE(Pkt::GigeSim::injectDatagram("eth3", datagram(kCamera, 3956, 55910, numbered(1))), 0);
    // This payload passes without a filter for the source. Its fourth byte, at 42 + 3 = 45 in the
    // frame, is the 3 checked below.
    QCOMPARE(Pkt::GigeSim::injectDatagram("eth3", datagram(kCamera, 3956, 55910, {0, 0, 0, 3, 0, 0, 0, 1})), 1);
    QVERIFY(eventually([&] { return iOrvikGigeServiceReceiveDataByIP(kCamera, frame) == 0; }));
    QCOMPARE(le16(frame + 34), std::uint16_t(3956));
    QCOMPARE(frame[45], std::uint8_t(3));
    QCOMPARE(iOrvikGigeServiceAddFiterIp(kCamera), 0);
    QCOMPARE(iOrvikGigeServiceSetQueueNumMax(2), 0);
    // Bound 2, three datagrams: the third (to another port) shows all three were filed in order.
    for (std::uint8_t n = 1; n <= 3; ++n)
        QCOMPARE(Pkt::GigeSim::injectDatagram("eth3", datagram(kCamera, 3956, n < 3 ? 55910 : 55911, numbered(n))), 1);
    // Port 55911 is asked first because its packet was injected last: once it is there, the other
    // two have been filed.
    QVERIFY(eventually([&] { return iOrvikGigeServiceReceiveDataByIPPort(kCamera, 55911, frame) == 0; }));
    QCOMPARE(frame[42], std::uint8_t(3));
    QCOMPARE(iOrvikGigeServiceReceiveDataByIPPort(kCamera, 55910, frame), 0);
    // The bound of 2 covers the source as a whole, not each port, so the third packet pushed out
    // number 1 and port 55910 has only number 2 left.
    QCOMPARE(frame[42], std::uint8_t(2));
    QCOMPARE(iOrvikGigeServiceReceiveData(frame), 6);
    QVERIFY((Pkt::GigeSim::watchedPorts() == std::vector<std::uint16_t>{55910, 55911}));
    const std::uint8_t unknown[4] = {10, 0, 0, 1};
    int count = -1;
    // The exports are milder than the reader: for an unknown source they return 0 with a count of
    // 0, where a reader gives 6.
    QCOMPARE(iOrvikGigeServiceGetPacketNumByIP(unknown, &count), 0);
    QCOMPARE(count, 0);
    QCOMPARE(iOrvikGigeServiceRemovePacketByIP(unknown), 0);
    QCOMPARE(iOrvikGigeServiceRemovePacketByIPPort(unknown, 1), 0);
    QCOMPARE(iOrvikGigeServiceRemoveAllPacket(), 0);
    unsigned int size = 1;
    // Starts with a non-null pointer and a size of 1, so the checks show that a failed collect
    // resets both.
    unsigned char *data = reinterpret_cast<unsigned char *>(&size);
    QCOMPARE(iOrvikGigeServiceGetAllPackSizeByIPPort(kCamera, 55910, &size, &data), 6);
    QCOMPARE(size, 0u);
    QVERIFY(!data);
    QCOMPARE(iOrvikGigeServiceUnInit(), 0);
    // UnInit must also withdraw the watched ports from the driver and close both devices.
    QVERIFY(Pkt::GigeSim::watchedPorts().empty());
    QCOMPARE(Pkt::GigeSim::openDevices(), std::size_t(0));
}

// Bad arguments are answered with the ordinary failure codes, 6 for the receiving side and 7 for
// sending. A service is initialised first, so these codes can't be confused with the 15 for a
// missing one.
void TstGigeServiceQueues::exportsRefuseBadArguments()
{
    Sandbox sandbox;
    Win::setTestIpAdapters({adapter("eth2", "Ethernet 2", 1000000000, 2)});
    char names[64];
    QCOMPARE(iOrvikGigeServiceInit(names, sizeof names), 0);
    unsigned char frame[1514];
    const unsigned char pattern[1] = {0};
    QCOMPARE(iOrvikGigeServiceReceiveData(nullptr), 6);
    QCOMPARE(iOrvikGigeServiceReceiveDataByIP(nullptr, frame), 6);
    QCOMPARE(iOrvikGigeServiceReceiveDataByIPPort(kCamera, 1, nullptr), 6);
    QCOMPARE(iOrvikGigeServiceReceiveSpecialDataByIPPort(kCamera, 1, frame, -1, pattern, 1), 6);
    QCOMPARE(iOrvikGigeServiceReceiveSpecialDataByIPPort(kCamera, 1, frame, 0, pattern, 0), 6);
    QCOMPARE(iOrvikGigeServiceReceiveSpecialDataByIPPort(kCamera, 1, frame, 0, nullptr, 1), 6);
    QCOMPARE(iOrvikGigeServiceGetPacketNumByIP(kCamera, nullptr), 6);
    unsigned int size = 0;
    QCOMPARE(iOrvikGigeServiceGetAllPackSizeByIPPort(kCamera, 1, &size, nullptr), 6);
    QCOMPARE(iOrvikGigeServiceSendData(kCamera, 3956, 55910, 4, nullptr), 7);
    QCOMPARE(iOrvikGigeServiceSendData(nullptr, 3956, 55910, 1, pattern), 7);
    QCOMPARE(iOrvikGigeServiceSendData(kCamera, 3956, 55910, -1, pattern), 7);
    // 65507 is the largest UDP payload over IPv4, 65535 - 20 - 8. One byte more is refused, and
    // the empty send list shows that no refused call reached the driver.
    std::vector<unsigned char> big(65508);
    QCOMPARE(iOrvikGigeServiceSendData(kCamera, 3956, 55910, 65508, big.data()), 7);
    QVERIFY(Pkt::GigeSim::sends().empty());
    QCOMPARE(iOrvikGigeServiceSendData(kCamera, 3956, 55910, 65507, big.data()), 0);
    QCOMPARE(Pkt::GigeSim::sends().size(), std::size_t(1));
    // Freeing accepts both a null argument and a pointer to null, and returns 0.
    QCOMPARE(iOrvikGigeServiceFreeData(nullptr), 0);
    unsigned char *none = nullptr;
    QCOMPARE(iOrvikGigeServiceFreeData(&none), 0);
}

QTEST_APPLESS_MAIN(TstGigeServiceQueues)
#include "tst_gigeservice_queues.moc"
