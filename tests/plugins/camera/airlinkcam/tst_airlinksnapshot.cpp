// The whole program in snapshot mode with the HD Wi-Fi camera: the camera's
// first live frame lands in the output file. In a private network namespace,
// wlpp-fakecam on 127.0.0.1:80 stands for the configured camera, and the
// simulated camera the plug-in serves itself is tried as well.

#include "airlinktestsupport.h"
#include "peerprocess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

class TstAirlinkSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void snapshot_data();
    void snapshot();
};

namespace {

int accepts(const QString &logPath)
{
    int n = 0;
    for (const QByteArray &line : TvTest::readFileBytes(logPath).split('\n'))
        n += QJsonDocument::fromJson(line).object().value("event").toString() == QLatin1String("accept") ? 1 : 0;
    return n;
}

} // namespace

void TstAirlinkSnapshot::initTestCase()
{
    if (qgetenv("TV_NETNS_RUN") != "1")
        QSKIP("needs the private network namespace (tests/kit/netns-run)");
    QVERIFY2(QFileInfo(TvTest::binDir() + "/Tessaview").isExecutable(), "Tessaview not built");
}

void TstAirlinkSnapshot::snapshot_data()
{
    QTest::addColumn<QString>("lastCamera");
    QTest::addColumn<QByteArray>("knob"); // TV_SIM_AIRLINKCAM
    QTest::addColumn<QSize>("written");   // empty: nothing written, exit 1
    QTest::addColumn<bool>("dialled");    // the camera on port 80 saw connections
    const QString hd = QString::fromLatin1(TvTest::kAirlinkDeviceName);
    // The camera's own stream size: the snapshot mode asks for none.
    QTest::newRow("the configured camera") << hd << QByteArray("0") << QSize(640, 480) << true;
    QTest::newRow("the simulated camera") << hd << QByteArray("1") << QSize(640, 480) << false;
    QTest::newRow("another camera: no network") << QString("UVC Camera") << QByteArray("0") << QSize() << false;
}

void TstAirlinkSnapshot::snapshot()
{
    QFETCH(QString, lastCamera);
    QFETCH(QByteArray, knob);
    QFETCH(QSize, written);
    QFETCH(bool, dialled);
    QTemporaryDir app(QDir::current().filePath("app-XXXXXX"));
    QVERIFY(app.isValid());
    const QString logPath = app.filePath("camera.log");
    TvTest::PeerProcess camera;
    QString why;
    QVERIFY2(camera.start(QStringLiteral(TV_WLPP_FAKECAM), {"--port", "80", "--log", logPath}, &why),
             qPrintable(why));

    QVERIFY(TvTest::copyProgramTo(app.path()));
    const QDir plugins(app.filePath("Plugins"));
    QVERIFY(QDir().mkpath(plugins.path()));
    QVERIFY(QFile::copy(TvTest::builtPlugin("libairlinkcam.so"), plugins.filePath("libairlinkcam.so")));
    QVERIFY(TvTest::writeTextFile(TvTest::airlinkConfigPath(), R"({"ip":"127.0.0.1"})"));
    QVERIFY(TvTest::writeSettings({{"camera/last_camere_name", lastCamera}}));

    QProcess program;
    program.setWorkingDirectory(app.path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TV_SIM_AIRLINKCAM", QString::fromLatin1(knob));
    program.setProcessEnvironment(env);
    program.start(app.filePath("Tessaview"), {"-tempname", "out.raw"});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    if (!program.waitForFinished(120000)) {
        program.kill();
        program.waitForFinished();
        QFAIL("Tessaview did not end");
    }
    const QByteArray output = program.readAll();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == (written.isEmpty() ? 1 : 0), output.right(3000).constData());
    // The password (also the session value) is neither logged nor printed.
    QVERIFY(!output.contains("807391"));
    QVERIFY(camera.closeInput());
    QCOMPARE(accepts(logPath) > 0, dialled);

    const QString out = app.filePath("out.raw");
    QCOMPARE(QFileInfo::exists(out), !written.isEmpty());
    if (written.isEmpty())
        return;
    const QByteArray bytes = TvTest::readFileBytes(out);
    QCOMPARE(bytes.size(), 8 + written.width() * written.height() * 3);
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData()), written.width());
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 4), written.height());
}

TV_TEST_MAIN(TstAirlinkSnapshot)
#include "tst_airlinksnapshot.moc"
