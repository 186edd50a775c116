#include "testkit.h"

#include "gigedriverservice.h"
#include "gvspchannel.h"
#include "packetservice.h"
#include "processclient.h"
#include "simgvcpcamera.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <map>
#include <vector>

// Crafted GVSP (gvsp_crafted.py, built with scapy) through the whole receive
// path inside the test kit's private network namespace: UDP datagrams from
// the camera's address reach the library's packet service (stream build, udp
// backend), the driver stand-in's assembler makes frame records, the stream
// read hands them out and the receive steps deliver them. Overlapping
// packets, other block ids, huge, short and odd leaders, ids and payloads
// past the frame and malformed datagrams never crash, never write past the
// request's capacity and never make a whole frame of what was not sent whole;
// the well-formed frames between them arrive whole.

namespace {

const Gvcp::Ip4 kCamera{127, 0, 0, 10};
const Gvcp::Mac kMac{0x00, 0x11, 0x1C, 0x02, 0x03, 0x04};
constexpr std::uint16_t kHostPort = 53249;
constexpr std::uint32_t kWidth = 64, kHeight = 48, kFrameBytes = kWidth * kHeight;
constexpr std::size_t kGuard = 4096;

// A Python with scapy, else empty.
QString scapyPython()
{
    for (const QString &python : {QString("/usr/bin/python3"), QString("python3")}) {
        QProcess probe;
        probe.start(python, {"-c", "import scapy.packet"});
        if (probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return python;
    }
    return {};
}

QString fnv1a(const std::uint8_t *data, std::size_t size)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return "0x" + QString("%1").arg(h, 8, 16, QChar('0')).toUpper();
}

// Datagrams the kernel dropped at the host port's socket (its receive buffer
// overflowed), from the namespace's /proc/net/udp.
long socketDrops(std::uint16_t port)
{
    QFile table("/proc/net/udp");
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QString local = QString(":%1").arg(port, 4, 16, QChar('0')).toUpper();
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 12 && QString(f[1]).endsWith(local))
            return f.last().toLong();
    }
    return -1;
}

} // namespace

class TstZrGvspCrafted : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void craftedStreamNeverCorrupts();

private:
    QString m_python;
};

void TstZrGvspCrafted::initTestCase()
{
    if (qgetenv("TV_NETNS_RUN") != "1")
        QSKIP("needs the private network namespace (tests/kit/netns-run)");
    m_python = scapyPython();
    if (m_python.isEmpty())
        QSKIP("python3-scapy is not installed");
}

void TstZrGvspCrafted::craftedStreamNeverCorrupts()
{
    QTemporaryDir sysroot;
    ::setenv("TV_SYSROOT", sysroot.path().toUtf8().constData(), 1);
    ::setenv("TV_GIGE_ADAPTERS", "tv-loopback", 1);
    ::unsetenv("TV_PACKET_BACKEND");
    QVERIFY(GigeTest::installDriverService(true));

    // The camera answers GVCP only (acquisition off): the stream is the script's.
    simgige::SimGvcpCamera camera(kMac, kCamera);
    QVERIFY(camera.isValid());
    GvcpDeviceList list{};
    bool found = false;
    for (int attempt = 0; attempt < 20 && !found; ++attempt)
        found = GvcpDiscover(&list, 300) == 0 && list.count == 1;
    QVERIFY(found);
    PacketService *service = processGvcpClient().service();
    QCOMPARE(service->setStreamBufferSize(kFrameBytes), 0u);
    std::vector<std::uint8_t> probe(Gvcp::kFrameBufferBytes);
    service->receiveDataByIpPort(kCamera.data(), kHostPort, probe.data());

    QProcess script;
    script.start(m_python, {GVSP_CRAFTED_SCRIPT, "127.0.0.10", "127.0.0.1", QString::number(kHostPort)});
    QVERIFY(script.waitForFinished(120000));
    QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());
    std::map<std::uint16_t, QString> whole; // block id: hash
    std::map<std::uint16_t, bool> never, any;
    for (const QByteArray &line : script.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f[0] == "whole" && f.size() == 3)
            whole[std::uint16_t(f[1].toUInt())] = QString(f[2]);
        else if (f[0] == "never" && f.size() == 2)
            never[std::uint16_t(f[1].toUInt())] = true;
        else if (f[0] == "any" && f.size() == 2)
            any[std::uint16_t(f[1].toUInt())] = true;
    }
    QCOMPARE(int(whole.size()), 6);

    // Every record the stream read gives, through the receive steps with a
    // request waiting; reads end at the last block or after 10 s without one.
    GvspChannel channel(nullptr, kCamera, 0, kHostPort);
    channel.setFrameSize(kFrameBytes);
    std::vector<std::uint8_t> record(kFrameBytes + kGvspRecordSlack);
    std::vector<std::uint8_t> image(kFrameBytes + 1 + kGuard);
    std::map<std::uint16_t, QString> delivered;
    int records = 0;
    for (int empty = 0; empty < 100 && !delivered.count(15);) {
        std::uint32_t size = std::uint32_t(record.size());
        if (service->readStreamFrame(kCamera.data(), record.data(), &size) != 0) {
            ++empty;
            continue;
        }
        empty = 0;
        ++records;
        QVERIFY(size <= record.size());
        std::fill(image.begin(), image.end(), 0xCD);
        GvspLeaderInfo leader;
        std::uint8_t lost = 9;
        channel.placeRequest(&leader, image.data(), kFrameBytes + 1, 0);
        channel.handleRecord(record.data(), size);
        if (channel.awaitRequest(0, &lost) != 0 || lost)
            continue;
        // Nothing past the capacity, a frame of the announced geometry.
        QVERIFY(std::all_of(image.begin() + kFrameBytes + 1, image.end(), [](std::uint8_t b) { return b == 0xCD; }));
        QCOMPARE(leader.payloadType, std::uint16_t(0x0001));
        QCOMPARE(leader.image.width, kWidth);
        QCOMPARE(leader.image.height, kHeight);
        QCOMPARE(leader.image.pixelFormat, 0x01080001u);
        const std::uint16_t id = leader.image.blockId;
        QVERIFY2(!never.count(id), qPrintable(QString("block %1 delivered whole").arg(id)));
        QVERIFY2(whole.count(id) || any.count(id), qPrintable(QString("unknown block %1").arg(id)));
        delivered[id] = fnv1a(image.data(), kFrameBytes);
    }
    QVERIFY(records > 0);
    for (const auto &[id, hash] : delivered)
        if (whole.count(id))
            QCOMPARE(hash, whole[id]);
    // Whole frames arrive whole, unless the kernel dropped some of their datagrams.
    const long drops = socketDrops(kHostPort);
    QVERIFY(drops >= 0);
    if (drops > 0) {
        qWarning("the host port's socket dropped %ld datagrams: arrival of the whole frames not checked", drops);
        return;
    }
    for (const auto &[id, hash] : whole)
        QVERIFY2(delivered.count(id), qPrintable(QString("block %1 not delivered").arg(id)));
}

QTEST_APPLESS_MAIN(TstZrGvspCrafted)
#include "tst_zr_gvsp_crafted.moc"
