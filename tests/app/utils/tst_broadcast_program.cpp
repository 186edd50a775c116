#include "testkit.h"
#include "uidriverrun.h"

#include "fixtures.h"
#include "rtsptestclient.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

const int kProcessBoundMs = 120000; // hang guard for one run of the program
const QString kStates = QStringLiteral("states.txt");
const QString kProbed = QStringLiteral("probed.txt");

QString failure(const QByteArray &output)
{
    return QString::fromUtf8(output.right(1500));
}

// Reads the running program's output until it holds text.
bool waitForOutput(QProcess &process, QByteArray &output, const QByteArray &text, int boundMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(text) && timer.elapsed() < boundMs &&
           process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(200);
        output += process.readAll();
    }
    output += process.readAll();
    return output.contains(text);
}

} // namespace

// The program with fakecam at 640 × 480, its Broadcast action switched by
// the tvuidriver script, probed by ffprobe on 127.0.0.1.
class TestBroadcastProgram : public QObject
{
    Q_OBJECT

private slots:
    void broadcastFromTheLiveView()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid() && TvTest::copyProgramTo(dir.path()));
        QJsonObject camera = TvTest::smallFakeCamera();
        camera.insert(QStringLiteral("width"), 640);
        camera.insert(QStringLiteral("height"), 480);
        camera.insert(QStringLiteral("intervalMs"), 40);
        QString why;
        QVERIFY2(TvTest::installFakeCamera(dir.filePath(QStringLiteral("Plugins")), camera, &why),
                 qPrintable(why));
        QVERIFY2(TvTest::showCameraPages(dir.path(), {QStringLiteral("CameraList")}, &why),
                 qPrintable(why));
        const uint16_t port = RtspTest::freePort();
        TvTest::clearSettings();
        QVERIFY(TvTest::writeSettings({{QStringLiteral("ganeral/help_status"), false},
                                       {QStringLiteral("broadcast/address"),
                                        QStringLiteral("127.0.0.1")},
                                       {QStringLiteral("broadcast/port"), port}}));
        const QString combo = QStringLiteral("CameraToolbar/camera_combo_box");
        const QString play = QStringLiteral("CameraToolbar/play_button");
        const QStringList steps = {
            QStringLiteral("dclick CameraList/listWidget Fake A"),
            QStringLiteral("until actionBroadcast enabled=1"),
            QStringLiteral("trigger actionBroadcast"),
            QStringLiteral("state %1 %2").arg(combo, kStates),
            QStringLiteral("state %1 %2").arg(play, kStates),
            QStringLiteral("file %1").arg(kProbed),
            QStringLiteral("trigger actionBroadcast"),
            QStringLiteral("state %1 %2").arg(combo, kStates),
            QStringLiteral("state %1 %2").arg(play, kStates),
            // On again, and the program quits while it serves.
            QStringLiteral("trigger actionBroadcast"),
            QStringLiteral("until actionBroadcast checked=1"),
            QStringLiteral("wait 300"),
            QStringLiteral("quit 0"),
        };
        QProcess program;
        TvTest::startWithUiDriver(program, QDir(dir.path()), steps,
                                  QStringLiteral("broadcast_program"));
        QVERIFY(program.waitForStarted(10000));
        QByteArray output;
        const QByteArray started =
            QStringLiteral("RTSP Server start: rtsp://127.0.0.1:%1/live \n").arg(port).toUtf8();
        const bool serving = waitForOutput(program, output, started, 60000);
        QByteArray probe;
        if (serving) {
            QProcess ffprobe;
            ffprobe.start(QStringLiteral("ffprobe"),
                          {QStringLiteral("-v"), QStringLiteral("error"),
                           QStringLiteral("-rtsp_transport"), QStringLiteral("tcp"),
                           QStringLiteral("-show_entries"),
                           QStringLiteral("stream=codec_name,width,height"), QStringLiteral("-of"),
                           QStringLiteral("csv=p=0"),
                           QStringLiteral("rtsp://127.0.0.1:%1/live").arg(port)});
            if (!ffprobe.waitForFinished(20000)) {
                ffprobe.kill();
                ffprobe.waitForFinished(5000);
            }
            probe = ffprobe.readAllStandardOutput().trimmed();
        }
        TvTest::writeTextFile(dir.filePath(kProbed), "done");
        const int code = TvTest::finishProgram(program, kProcessBoundMs);
        output += program.readAll();
        TvTest::failOnConnectWarnings(output);
        QVERIFY2(serving, qPrintable(failure(output)));
        QCOMPARE(probe, QByteArray("h264,640,480"));
        QVERIFY2(code == 0, qPrintable(failure(output)));
        QCOMPARE(output.count("RTSP Server stop. \n"), 2);
        QCOMPARE(output.count(started), 2);

        const QStringList lines = QString::fromUtf8(TvTest::readFileBytes(dir.filePath(kStates)))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].startsWith(combo + QStringLiteral(" enabled=0")), qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith(play + QStringLiteral(" enabled=0")), qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith(combo + QStringLiteral(" enabled=1")), qPrintable(lines[2]));
        QVERIFY2(lines[3].startsWith(play + QStringLiteral(" enabled=1")), qPrintable(lines[3]));
    }
};

TV_TEST_MAIN(TestBroadcastProgram)
#include "tst_broadcast_program.moc"
