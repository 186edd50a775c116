/*
 * Runs the built program in snapshot mode from a temporary folder, against a fake control peer and
 * a local RTSP server, and checks its exit code, its connections and the file it writes. The
 * camera name stored in the settings decides whether a picture is expected. Plug-in, configuration
 * and settings must be in place before the program starts.
 */
#include "cameraplugintestutil.h"
#include "fakeplovercontrol.h"
#include "fixtures.h"
#include "plovertestsupport.h"
#include "rtspserverpeer.h"
#include "testkit.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

using TvTest::FakePloverControl;
using TvTest::RtspServerPeer;

// The whole program in snapshot mode with the camera's two peers on
// 127.0.0.1: the camera's first frame lands in the output file.
class TestPloverSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void snapshot_data();
    void snapshot();
};

void TestPloverSnapshot::initTestCase()
{
    QVERIFY2(QFileInfo(TvTest::binDir() + "/Tessaview").isExecutable(), "Tessaview not built");
    // The variable has to come from the environment the test is started in; without it the test
    // fails and does not skip.
    QCOMPARE(qgetenv("TV_SIMULATED_DEVICES"), QByteArray("1"));
    const QString why = RtspServerPeer::unavailableReason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
}

void TestPloverSnapshot::snapshot_data()
{
    QTest::addColumn<QString>("lastCamera");
    QTest::addColumn<bool>("written");
    QTest::addColumn<int>("connections"); // at least, on the control port
    QTest::newRow("the Plover camera") << QString(TvTest::kPloverDeviceName) << true << 1;
    // With another camera remembered, the program must exit with 1, write no file and never
    // contact the control peer.
    QTest::newRow("another camera: no network") << QString("UVC Camera") << false << 0;
}

void TestPloverSnapshot::snapshot()
{
    QFETCH(QString, lastCamera);
    QFETCH(bool, written);
    QFETCH(int, connections);
    FakePloverControl peer;
    QVERIFY(peer.isListening());
    RtspServerPeer server;
    QString why;
    QVERIFY2(server.start("h264-1080p", 0, &why), qPrintable(why));

    QTemporaryDir app(QDir::current().filePath("app-XXXXXX"));
    QVERIFY(app.isValid());
    QVERIFY(TvTest::copyProgramTo(app.path()));
    const QDir plugins(app.filePath("Plugins"));
    QVERIFY(QDir().mkpath(plugins.path()));
    QVERIFY(QFile::copy(TvTest::builtPlugin("libPloverWirelessCamera.so"),
                        plugins.filePath("libPloverWirelessCamera.so")));
    QVERIFY(TvTest::writeJsonFile(TvTest::ploverConfigPath(),
                                  TvTest::ploverConfig(peer.port(), server.port())));
    QVERIFY(TvTest::writeSettings({{"camera/last_camere_name", lastCamera}}));

    QProcess program;
    program.setWorkingDirectory(app.path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    // The output name is relative and lands in the working directory set above, where the test
    // looks for it.
    program.start(app.filePath("Tessaview"), {"-tempname", "out.raw"});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // The peer answers while the program runs.
    if (!QTest::qWaitFor([&]() { return program.state() == QProcess::NotRunning; }, 120000)) {
        // Killed and waited for before QFAIL returns, so that no program is left running in the
        // folder about to be removed.
        program.kill();
        program.waitForFinished();
        QFAIL("Tessaview did not end");
    }
    const QString output = QString::fromLocal8Bit(program.readAll());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == (written ? 0 : 1), qPrintable(output));
    // The column is a lower bound, which 0 would meet with any number of connections; that row
    // therefore gets the exact comparison below.
    QVERIFY(peer.connectionCount() >= connections);
    if (connections == 0)
        QCOMPARE(peer.connectionCount(), 0);

    const QString out = app.filePath("out.raw");
    QCOMPARE(QFileInfo::exists(out), written);
    if (!written)
        return;
    const QByteArray bytes = TvTest::readFileBytes(out);
    // Width and height come first as two 32-bit little-endian numbers, then the packed RGB pixels:
    // 8 + 6,220,800 = 6,220,808 bytes.
    QCOMPARE(bytes.size(), 8 + 1920 * 1080 * 3);
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData()), 1920);
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 4), 1080);
    if (QStandardPaths::findExecutable("od").isEmpty())
        return;
    QProcess od;
    // Reads the header a second time with a separate tool, as two 4-byte decimals; simplified()
    // removes the padding od puts between them.
    od.start("od", {"-A", "n", "-t", "d4", "-N", "8", out});
    QVERIFY(od.waitForFinished(10000));
    QCOMPARE(od.readAllStandardOutput().simplified(), QByteArray("1920 1080"));
}

TV_TEST_MAIN(TestPloverSnapshot)
#include "tst_ploversnapshot.moc"
