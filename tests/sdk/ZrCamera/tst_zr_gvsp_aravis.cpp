#include "testkit.h"

#include "gigedriverservice.h"
#include "gvspchannel.h"
#include "packetservice.h"
#include "processclient.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <vector>

// Our stream receiver against Aravis's fake camera, inside the test kit's
// private network namespace: the library's packet service (stream build, udp
// backend) and a GvspChannel take the camera's GVSP frames; each delivered
// frame equals a separate reassembly of the captured datagrams.
//
// The fake camera streams only to the host holding its control register, and
// dies on a READREG of the vendor's width register: no camera set, no probe.

namespace {

const Gvcp::Ip4 kCamera{127, 0, 0, 1};
constexpr std::uint16_t kHostPort = 53249;
constexpr std::uint32_t kWidth = 64, kHeight = 48, kFrameBytes = kWidth * kHeight;

QString tool(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

struct Process {
    QProcess process;
    ~Process()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGKILL);
            process.waitForFinished(10000);
        }
    }
};

} // namespace

class TstZrGvspAravis : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void wholeFramesFromAravisCamera();
};

void TstZrGvspAravis::initTestCase()
{
    if (qgetenv("TV_NETNS_RUN") != "1")
        QSKIP("needs the private network namespace (tests/kit/netns-run)");
    if (tool("arv-fake-gv-camera-0.8").isEmpty())
        QSKIP("Aravis's fake camera (aravis-tools) is not installed");
}

void TstZrGvspAravis::wholeFramesFromAravisCamera()
{
    QTemporaryDir sysroot;
    ::setenv("TV_SYSROOT", sysroot.path().toUtf8().constData(), 1);
    ::setenv("TV_GIGE_ADAPTERS", "tv-loopback", 1);
    // The fake camera does not answer 127.255.255.255: discovery as a unicast to 127.0.0.1.
    ::setenv("TV_GIGE_LOOPBACK_MASK", "255.255.255.255", 1);
    ::unsetenv("TV_PACKET_BACKEND");
    QVERIFY(GigeTest::installDriverService(true));

    const bool haveTshark = !tool("tshark").isEmpty();
    Process capture;
    if (haveTshark) {
        capture.process.start("tshark", {"-i", "lo", "-f", QString("udp dst port %1").arg(kHostPort), "-w",
                                         sysroot.filePath("gvsp.pcapng")});
        QByteArray said;
        for (int i = 0; i < 200 && !said.contains("Capturing on"); ++i) {
            capture.process.waitForReadyRead(100);
            said += capture.process.readAllStandardError();
        }
        QVERIFY2(said.contains("Capturing on"), said.constData());
    }
    Process camera;
    camera.process.start(tool("arv-fake-gv-camera-0.8"), {"-i", "127.0.0.1", "-s", "GV02"});
    QVERIFY(camera.process.waitForStarted());

    // Discovery admits the camera to the service's filter.
    GvcpDeviceList list{};
    bool found = false;
    for (int attempt = 0; attempt < 50 && !found; ++attempt)
        found = GvcpDiscover(&list, 300) == 0 && list.count == 1;
    QVERIFY(found);
    QCOMPARE(QByteArray(list.records[0].serialNumber), QByteArray("GV02"));

    for (const auto &[reg, value] : {std::pair{0x0A00u, 2u}, std::pair{0x0D00u, std::uint32_t(kHostPort)},
                                     std::pair{0x0D18u, 0x7F000001u}, std::pair{0x100u, kWidth},
                                     std::pair{0x104u, kHeight}})
        QCOMPARE(GvcpWriteReg(kCamera, reg, value, 500), 0u);
    PacketService *service = processGvcpClient().service();
    QCOMPARE(service->setStreamBufferSize(kFrameBytes), 0u);
    // The service hears a local port once asked for its packets.
    std::vector<std::uint8_t> probe(Gvcp::kFrameBufferBytes);
    service->receiveDataByIpPort(kCamera.data(), kHostPort, probe.data());
    GvspChannel channel(service, kCamera, 0, kHostPort);
    channel.setFrameSize(kFrameBytes);
    QVERIFY(channel.start());
    QCOMPARE(GvcpWriteReg(kCamera, 0x124, 1, 500), 0u);

    // Three whole frames (bounded tries), kept by block id.
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> frames;
    for (int i = 0; i < 30 && frames.size() < 3; ++i) {
        GvspLeaderInfo leader;
        std::vector<std::uint8_t> image(kFrameBytes + 1, 0xEE);
        std::uint8_t lost = 9;
        if (channel.request(&leader, image.data(), std::uint32_t(image.size()), 0, 3000, &lost) != 0 || lost)
            continue;
        QCOMPARE(leader.payloadType, std::uint16_t(0x0001));
        QCOMPARE(leader.image.width, kWidth);
        QCOMPARE(leader.image.height, kHeight);
        QCOMPARE(leader.image.pixelFormat, 0x01080001u);
        QCOMPARE(image[kFrameBytes], std::uint8_t(0xEE)); // nothing past the frame
        image.resize(kFrameBytes);
        frames.emplace_back(leader.image.blockId, std::move(image));
    }
    GvcpWriteReg(kCamera, 0x124, 0, 500);
    channel.stop();
    GvcpWriteReg(kCamera, 0x0A00, 0, 500);
    QCOMPARE(int(frames.size()), 3);
    QVERIFY(frames[0].second != frames[1].second || frames[1].second != frames[2].second);

    if (!haveTshark)
        QSKIP("tshark is not installed: the comparison with the capture is left out");
    QTest::qWait(300);
    ::kill(pid_t(capture.process.processId()), SIGINT);
    QVERIFY(capture.process.waitForFinished(20000));
    QProcess fields;
    fields.start("tshark", {"-r", sysroot.filePath("gvsp.pcapng"), "-T", "fields", "-e", "udp.payload"});
    QVERIFY(fields.waitForFinished(60000));
    const QByteArray payloads = fields.readAllStandardOutput();
    for (const auto &[blockId, image] : frames) {
        QProcess python;
        python.start("python3", {REASSEMBLE_SCRIPT, QString::number(blockId)});
        QVERIFY(python.waitForStarted());
        python.write(payloads);
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(60000));
        const QList<QByteArray> lines = python.readAllStandardOutput().split('\n');
        QVERIFY2(lines.size() >= 2, qPrintable(QString("block %1 not whole in the capture").arg(blockId)));
        QCOMPARE(lines[0], QByteArray("1364 1364 344"));
        QCOMPARE(QByteArray::fromHex(lines[1]),
                 QByteArray(reinterpret_cast<const char *>(image.data()), int(image.size())));
    }
}

QTEST_APPLESS_MAIN(TstZrGvspAravis)
#include "tst_zr_gvsp_aravis.moc"
