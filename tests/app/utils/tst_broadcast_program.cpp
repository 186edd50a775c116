/*
 * Checks the program's RTSP broadcast end to end: each test copies the program into a temporary
 * folder with a fake camera and a broadcast port, then lets a step script work the user interface.
 * The evidence comes from the program's merged output, ffprobe's reading of the live stream and
 * the state lines the script leaves in kStates. Script and test run in separate processes and meet
 * through files: a "file" step holds the script until the test has probed the stream and written
 * kProbed. prepare must come before the program starts, because it lays down the plug-in, the
 * pages and the settings of that run.
 */
#include "testkit.h"
#include "uidriverrun.h"

#include "fixtures.h"
#include "rtsptestclient.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int kProcessBoundMs = 120000; // hang guard for one run of the program
// The script gets these bare names while the test opens them under dir. Both reach the same files
// because startWithUiDriver makes that folder the program's working directory.
const QString kStates = QStringLiteral("states.txt");
const QString kProbed = QStringLiteral("probed.txt");

// Keeps only the last 1500 bytes, where a run that went wrong says what happened last. A cut
// inside a multi-byte character only garbles the first character of the message.
QString failure(const QByteArray &output)
{
    return QString::fromUtf8(output.right(1500));
}

// Reads the running program's output until it holds text.
bool waitForOutput(QProcess &process, QByteArray &output, const QByteArray &text, int boundMs)
{
    QElapsedTimer timer;
    timer.start();
    // Ends on the text, on the bound or when the program has exited, so an early crash does not
    // cost the whole bound.
    while (!output.contains(text) && timer.elapsed() < boundMs &&
           process.state() != QProcess::NotRunning) {
        // Waits in slices of 200 ms so that the three conditions are looked at again even when
        // nothing is printed. Output is appended, so a text split over two reads is still found.
        process.waitForReadyRead(200);
        output += process.readAll();
    }
    // Output that came in just before the exit may still be unread when the loop ends; it counts
    // as well.
    output += process.readAll();
    return output.contains(text);
}

// The state lines begin with the same widget path the script was given, so these constants serve
// both as step arguments and as expected prefixes.
const QString combo = QStringLiteral("CameraToolbar/camera_combo_box");
const QString play = QStringLiteral("CameraToolbar/play_button");

// The program in dir with fakecam at 640 × 480 and the broadcast set to
// 127.0.0.1:port.
bool prepare(const QTemporaryDir &dir, uint16_t port, QString *why)
{
    if (!dir.isValid() || !TvTest::copyProgramTo(dir.path())) {
        *why = QStringLiteral("cannot copy the program");
        return false;
    }
    // insert replaces the small defaults (64 x 48 at 20 ms). The new size is what ffprobe has to
    // report, and 40 ms a frame makes 25 frames a second.
    QJsonObject camera = TvTest::smallFakeCamera();
    camera.insert(QStringLiteral("width"), 640);
    camera.insert(QStringLiteral("height"), 480);
    camera.insert(QStringLiteral("intervalMs"), 40);
    if (!TvTest::installFakeCamera(dir.filePath(QStringLiteral("Plugins")), camera, why) ||
        !TvTest::showCameraPages(dir.path(), {QStringLiteral("CameraList")}, why))
        return false;
    // Cleared first, so that nothing an earlier test wrote stays beside the three values set here.
    TvTest::clearSettings();
    return TvTest::writeSettings(
        {{QStringLiteral("ganeral/help_status"), false},
         {QStringLiteral("broadcast/address"), QStringLiteral("127.0.0.1")},
         {QStringLiteral("broadcast/port"), port}});
}

// ffprobe's "codec,width,height" of the program's stream (empty when it
// does not answer within its bound).
QByteArray probeStream(uint16_t port)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-rtsp_transport"),
                   QStringLiteral("tcp"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_name,width,height"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), QStringLiteral("rtsp://127.0.0.1:%1/live").arg(port)});
    // Also false when ffprobe cannot be started. The result is then empty and the caller's
    // comparison with "h264,640,480" fails instead of the test hanging.
    if (!ffprobe.waitForFinished(20000)) {
        ffprobe.kill();
        ffprobe.waitForFinished(5000);
    }
    return ffprobe.readAllStandardOutput().trimmed();
}

// The space before the line break belongs to the text: it is searched for and counted byte for
// byte in the program's output.
QByteArray startLine(uint16_t port)
{
    return QStringLiteral("RTSP Server start: rtsp://127.0.0.1:%1/live \n").arg(port).toUtf8();
}

// One run of the program in dir with the driver's steps: once it serves,
// ffprobe reads the stream, then the test writes kProbed (steps wait for it
// with "file").
struct ProbedRun
{
    // When this stays false no probe is made, so tests check it before they compare probe.
    bool serving = false;
    QByteArray probe;
    QByteArray output;
    // Stays -1 when the program does not start, the same value finishProgram gives for a killed
    // one.
    int code = -1;
};

// Both sides take turns: the program serves, ffprobe reads, and only then does kProbed let the
// script go on to stop the broadcast.
ProbedRun runProbed(const QTemporaryDir &dir, uint16_t port, const QStringList &steps)
{
    ProbedRun run;
    QProcess program;
    TvTest::startWithUiDriver(program, QDir(dir.path()), steps, QStringLiteral("broadcast_program"));
    if (!program.waitForStarted(10000))
        return run;
    run.serving = waitForOutput(program, run.output, startLine(port), 60000);
    if (run.serving)
        run.probe = probeStream(port);
    // Written even when the program never served; otherwise a script waiting at its "file" step
    // would hold the run until a time limit.
    TvTest::writeTextFile(dir.filePath(kProbed), "done");
    run.code = TvTest::finishProgram(program, kProcessBoundMs);
    // waitForOutput has already taken the earlier part out of the process, so the rest is
    // appended. The counts of start and stop lines need the whole run.
    run.output += program.readAll();
    TvTest::failOnConnectWarnings(run.output);
    return run;
}

// One line for each "state" step, in script order, so the tests can address them by index.
QStringList stateLines(const QTemporaryDir &dir)
{
    return QString::fromUtf8(TvTest::readFileBytes(dir.filePath(kStates)))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
        const uint16_t port = RtspTest::freePort();
        QString why;
        QVERIFY2(prepare(dir, port, &why), qPrintable(why));
        // The first "until" waits for the camera to make the action available. Two states are
        // taken while serving and two after the stop; the "file" step between them keeps the
        // stream up for ffprobe.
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
        const ProbedRun run = runProbed(dir, port, steps);
        const QByteArray &output = run.output;
        const QByteArray started = startLine(port);
        QVERIFY2(run.serving, qPrintable(failure(output)));
        QCOMPARE(run.probe, QByteArray("h264,640,480"));
        QVERIFY2(run.code == 0, qPrintable(failure(output)));
        // The first stop comes from the second trigger, the other from quitting while the server
        // runs. Two starts match them.
        QCOMPARE(output.count("RTSP Server stop. \n"), 2);
        QCOMPARE(output.count(started), 2);

        const QStringList lines = stateLines(dir);
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].startsWith(combo + QStringLiteral(" enabled=0")), qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith(play + QStringLiteral(" enabled=0")), qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith(combo + QStringLiteral(" enabled=1")), qPrintable(lines[2]));
        QVERIFY2(lines[3].startsWith(play + QStringLiteral(" enabled=1")), qPrintable(lines[3]));
    }

    // The user's road: Broadcast added to the tool bar from the Customize
    // Toolbar list, started and stopped with its button.
    void broadcastFromTheToolBar()
    {
        QTemporaryDir dir;
        const uint16_t port = RtspTest::freePort();
        QString why;
        QVERIFY2(prepare(dir, port, &why), qPrintable(why));
        const QString button = QStringLiteral("mainToolBar/=Broadcast");
        // The first state is taken before the camera is opened, the second after the button has
        // stopped the broadcast. Waiting on actionBroadcast for the stop ties the button to the
        // action behind it.
        const QStringList steps = {
            QStringLiteral("trigger Customize Toolbar"),
            QStringLiteral("dclick CustomPanel/listWidget_command Broadcast"),
            QStringLiteral("state %1 %2").arg(button, kStates),
            QStringLiteral("dclick CameraList/listWidget Fake A"),
            QStringLiteral("enabled %1").arg(button),
            QStringLiteral("click %1").arg(button),
            QStringLiteral("until %1 checked=1").arg(button),
            QStringLiteral("file %1").arg(kProbed),
            QStringLiteral("click %1").arg(button),
            QStringLiteral("until actionBroadcast checked=0"),
            QStringLiteral("state %1 %2").arg(button, kStates),
            QStringLiteral("quit 0"),
        };
        const ProbedRun run = runProbed(dir, port, steps);
        const QByteArray &output = run.output;
        QVERIFY2(run.serving, qPrintable(failure(output)));
        QCOMPARE(run.probe, QByteArray("h264,640,480"));
        QVERIFY2(run.code == 0, qPrintable(failure(output)));
        QCOMPARE(output.count("RTSP Server stop. \n"), 1);
        const QStringList lines = stateLines(dir);
        QCOMPARE(lines.size(), 2);
        // Shown before a camera runs, but disabled; off again after the stop.
        QVERIFY2(lines[0].startsWith(button + QStringLiteral(" enabled=0 visible=1 checked=0")),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith(button + QStringLiteral(" enabled=1 visible=1 checked=0")),
                 qPrintable(lines[1]));
    }

    // A port in use: the action unchecks, the tool bar is enabled again and
    // the warning names the address and the cause.
    void portInUseWarnsAndUnchecks()
    {
        QTemporaryDir dir;
        // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname reads
        // back. The socket stays open and listening during the whole run, so the program's own
        // listen on that port must fail.
        const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(blocker, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        QCOMPARE(::listen(blocker, 1), 0);
        socklen_t length = sizeof addr;
        ::getsockname(blocker, reinterpret_cast<sockaddr *>(&addr), &length);
        const uint16_t port = ntohs(addr.sin_port);
        QString why;
        QVERIFY2(prepare(dir, port, &why), qPrintable(why));
        // Holds one answer, "Ok", for the one warning expected. What was shown is read afterwards
        // from the file of the same name with ".shown" added.
        const QString script = dir.filePath(QStringLiteral("dialogs.json"));
        TvTest::writeJsonFile(script, QJsonObject{{QStringLiteral("answers"),
                                                   QJsonArray{QJsonObject{
                                                       {QStringLiteral("button"),
                                                        QStringLiteral("Ok")}}}}});
        int code = 0;
        // Nothing has to be probed while the program runs, so one blocking call replaces
        // runProbed.
        const QByteArray output = TvTest::runWithUiDriver(
            QDir(dir.path()),
            {QStringLiteral("dclick CameraList/listWidget Fake A"),
             QStringLiteral("until actionBroadcast enabled=1"),
             QStringLiteral("trigger actionBroadcast"),
             QStringLiteral("until actionBroadcast checked=0"),
             QStringLiteral("state %1 %2").arg(combo, kStates),
             QStringLiteral("state %1 %2").arg(play, kStates), QStringLiteral("quit 0")},
            QStringLiteral("broadcast_program"), kProcessBoundMs, &code,
            {{QStringLiteral("TV_DIALOG_SCRIPT"), script}});
        ::close(blocker);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        QVERIFY(!output.contains("RTSP Server start"));
        const QByteArray shown = TvTest::readFileBytes(script + QStringLiteral(".shown"));
        QVERIFY2(shown.contains(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port).toUtf8()),
                 shown.constData());
        QVERIFY2(shown.contains("in use"), shown.constData());
        const QStringList lines = stateLines(dir);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(combo + QStringLiteral(" enabled=1")), qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith(play + QStringLiteral(" enabled=1")), qPrintable(lines[1]));
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file.
TV_TEST_MAIN(TestBroadcastProgram)
#include "tst_broadcast_program.moc"
