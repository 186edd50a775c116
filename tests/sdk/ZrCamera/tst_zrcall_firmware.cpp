#include "testkit.h"

#include "peerprocess.h"

#include "gigedriverservice.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

// The firmware exports and the forced IP through the library (zrcall
// firmware), inside the test kit's private network namespace with a default
// route over lo (the forced IP goes to 255.255.255.255): the library's own
// packet service on the loopback test adapter and three simulated GigE
// cameras, each writing its flash and SPI log when it ends.

namespace {

struct Camera {
    Peer peer;
    QString dump;

    bool start(const QString &ip, const QString &mac, const QString &dumpFile, const QStringList &knobs = {})
    {
        dump = dumpFile;
        peer.process.start(SIMGIGE, QStringList{"--gvcp", "--ip", ip, "--mac", mac, "--dump", dumpFile} + knobs);
        return peer.process.waitForReadyRead(10000) && peer.process.readLine().startsWith("ready");
    }
    // Ends the camera; its SPI log ("opcode address length", hexadecimal) split in lines.
    QStringList finish()
    {
        peer.process.terminate();
        if (!peer.process.waitForFinished(20000))
            return {};
        return QString::fromLatin1(TvTest::readFile(dump + ".spi")).split('\n', Qt::SkipEmptyParts);
    }
};

QStringList withOpcode(const QStringList &log, const QStringList &opcodes)
{
    QStringList out;
    for (const QString &l : log)
        if (opcodes.contains(l.section(' ', 0, 0)))
            out << l;
    return out;
}

// The erase of block 0 repeated, then the firmware area's 31 blocks of 32 KiB and one of 4 KiB.
QStringList erases(int repeats)
{
    QStringList out;
    for (int i = 0; i < repeats; ++i)
        out << "52 0 8000";
    for (int b = 0; b < 31; ++b)
        out << QString("52 %1 8000").arg(b * 0x8000, 0, 16);
    out << "20 f8000 1000";
    return out;
}

} // namespace

class TstZrCallFirmware : public QObject
{
    Q_OBJECT
private slots:
    void updateClearAndForcedIp();
};

void TstZrCallFirmware::updateClearAndForcedIp()
{
    if (qgetenv("TV_NETNS_RUN") != "1")
        QSKIP("needs the private network namespace (tests/kit/netns-run)");
    QTemporaryDir dir;
    QByteArray image(1000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + 3);
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const QString file = dir.filePath("fw.bin"), large = dir.filePath("large.bin");
    QVERIFY(write(file, image));
    QVERIFY(write(large, QByteArray(1019905, '\x5A')));

    QTemporaryDir sysroot;
    ::setenv("TV_SYSROOT", sysroot.path().toUtf8().constData(), 1);
    QVERIFY(GigeTest::installDriverService(true));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TV_SYSROOT", sysroot.path());
    env.insert("TV_SIM_ZRFX3", "0");
    env.insert("TV_ZR_SHARE_MEMORY", "/tv-zrcall-fw-" + QString::number(QCoreApplication::applicationPid()));
    env.remove("TV_PACKET_BACKEND");
    env.insert("TV_GIGE_ADAPTERS", "tv-loopback");

    Camera updated, cleared, failing;
    QVERIFY(updated.start("127.0.0.10", "02:54:56:47:56:0a", dir.filePath("updated.flash")));
    QVERIFY(cleared.start("127.0.0.11", "02:54:56:47:56:0b", dir.filePath("cleared.flash"), {"--blank-failures", "5"}));
    QVERIFY(failing.start("127.0.0.12", "02:54:56:47:56:0c", dir.filePath("failing.flash"), {"--blank-failures", "6"}));

    QProcess call;
    call.setProcessEnvironment(env);
    call.start(ZRCALL, {"firmware", file, large});
    QVERIFY(call.waitForFinished(240000));
    QCOMPARE(call.exitCode(), 0);
    const QString out = QString::fromUtf8(call.readAllStandardOutput());
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() == 15, qPrintable(out));
    QCOMPARE(lines[0], QString("devices 3"));
    // Refused before anything is sent (the SPI log below has no erase of it).
    QCOMPARE(lines[1], QString("ZR_CC_GIGEUpdateFirmware(too large) 0x100006"));
    QCOMPARE(lines[2], QString("progress 0x0 4294967295 0 0"));
    QCOMPARE(lines[3], QString("ZR_CC_GIGEUpdateFirmware 0x0"));
    // Read from another thread: started, erasing block by block, writing.
    QCOMPARE(lines[4], QString("states 1 2 3"));
    QCOMPARE(lines[5], QString("erasing 32 last 0xF9000 total 0xF9000 rising 1"));
    // Each write record holds for a page's exchanges (some 20 ms), the last
    // (1000) gives way to the finished record at once, and a record written
    // while the reader holds the progress is skipped: the records another
    // thread sees are the expected ones in their order, not always all of
    // them (the client's own test follows every record).
    QVERIFY2(lines[6].startsWith("writing total 1000: "), qPrintable(lines[6]));
    const QStringList seen = lines[6].section(": ", 1).split(' ');
    const QStringList expected{"232", "488", "744", "1000"};
    int at = 0;
    for (const QString &done : seen) {
        while (at < expected.size() && expected[at] != done)
            ++at;
        QVERIFY2(at < expected.size(), qPrintable(lines[6]));
    }
    QCOMPARE(lines[7], QString("failed reads 0"));
    QCOMPARE(lines[8], QString("progress 0x0 99 0 0"));
    // Five failed blank checks of one block are tolerated, a sixth is not.
    QCOMPARE(lines[9], QString("ZR_CC_ClearGIGEFirmware(five failed checks) 0x0"));
    QCOMPARE(lines[10], QString("ZR_CC_GIGEUpdateFirmware(six failed checks) 0x10000C"));
    QCOMPARE(lines[11], QString("progress 0x0 4294967295 0 0"));
    // The forced IP is acknowledged from the new address, which then answers.
    QCOMPARE(lines[12], QString("ZR_CC_ForceIP 0x0"));
    QCOMPARE(lines[13], QString("ZR_CC_GIGE_SendRecvData(moved) 0x0"));
    QCOMPARE(lines[14], QString("reply code 0x0081 value 0x0BB8"));

    const QStringList updatedLog = updated.finish();
    QCOMPARE(withOpcode(updatedLog, {"52", "20"}), erases(0));
    // The rest first, then the pages from the last to the first.
    QCOMPARE(withOpcode(updatedLog, {"2"}), (QStringList{"2 300 e8", "2 200 100", "2 100 100", "2 0 100"}));
    QCOMPARE(withOpcode(updatedLog, {"3"}).size(), 32);
    const QByteArray flash = TvTest::readFile(updated.dump);
    QCOMPARE(flash.size(), 0x100000);
    QCOMPARE(flash.left(image.size()), image);
    QCOMPARE(flash.mid(image.size(), 0xF9000 - image.size()), QByteArray(0xF9000 - image.size(), '\xFF'));

    const QStringList clearedLog = cleared.finish();
    QCOMPARE(withOpcode(clearedLog, {"52", "20"}), erases(5));
    QCOMPARE(withOpcode(clearedLog, {"2"}), QStringList());
    const QStringList failingLog = failing.finish();
    QCOMPARE(withOpcode(failingLog, {"52", "20"}), QStringList(QVector<QString>(6, "52 0 8000").toList()));
    QCOMPARE(withOpcode(failingLog, {"2"}), QStringList());
}

QTEST_APPLESS_MAIN(TstZrCallFirmware)
#include "tst_zrcall_firmware.moc"
