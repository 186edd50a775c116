/*
 * Runs the built program as a separate process and judges it from outside, by its exit code, its
 * merged output, a text dump of its widgets, its stored settings and, under Xvfb, a screenshot.
 * ProgramFolder has to be prepared before a run; it fills a temporary folder with what the program
 * needs, and environment variables then steer the process. One test starts the program twice in
 * the same folder, so the second start meets what the first one stored. The other builds its own
 * command for a virtual X server and is skipped where the helper tools are not installed.
 */
#include "testkit.h"
#include "userdatafolder.h"

#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace {

const int kProcessBoundMs = 120000; // hang guard for one run of the program

// The program in a fresh application folder with the simulated devices, the
// fake camera and the DirectShow plug-in, the installed layouts, and the tour
// switched off.
class ProgramFolder
{
public:
    // Stops at the first step that fails; *why is set when one of the copies fails. The folder is
    // checked before anything is copied into it.
    bool prepare(QString *why)
    {
        if (!m_dir.isValid() || !TvTest::copyProgramTo(m_dir.path())) {
            *why = QStringLiteral("cannot copy the program");
            return false;
        }
        const QString plugins = m_dir.filePath(QStringLiteral("Plugins"));
        if (TvTest::copyTestPlugin(QStringLiteral("libfakecam.so"), plugins).isEmpty()) {
            *why = QStringLiteral("cannot copy the fake camera");
            return false;
        }
        const QString dshow = TvTest::binDir() + QStringLiteral("/Plugins/libdshowsource.so");
        // This plug-in is optional: where it was not built, the folder is prepared without it.
        if (QFile::exists(dshow))
            QFile::copy(dshow, plugins + QStringLiteral("/libdshowsource.so"));
        const QString shipped = m_dir.filePath(QStringLiteral("customconfig.ini"));
        if (!QFile::copy(TvTest::binDir() + QStringLiteral("/customconfig.ini"), shipped)) {
            *why = QStringLiteral("cannot copy customconfig.ini");
            return false;
        }
        // QFile::copy hands on the permissions of the source, which may be read-only.
        QFile(shipped).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // Clearing has to come first; the other way round it would remove the tour switch written
        // next.
        TvTest::clearSettings();
        // The key really is spelled "ganeral"; another spelling would be a different key.
        return TvTest::writeSettings({{QStringLiteral("ganeral/help_status"), false}});
    }

    QString path() const { return m_dir.path(); }
    // The program's user data: XDG_DATA_HOME is dataHome() in every run.
    QString dataHome() const { return m_dir.filePath(QStringLiteral("data")); }
    // The user's customconfig.ini, first copied from the program folder's.
    QString config() const
    {
        return TvTest::userDataFolderIn(m_dir.path())
               + QStringLiteral("/customconfig.ini");
    }
    // Written by the program, so it is there only after a run; run() deletes it beforehand.
    QString dump() const { return m_dir.filePath(QStringLiteral("widgets.txt")); }

    // Runs the program until it quits by itself (TV_QUIT_WITH); its output.
    QByteArray run(const QString &platform, int *exitCode, const QStringList &wrapper = {})
    {
        // Without this, a program that ended early would be judged by the dump of the run before.
        QFile::remove(dump());
        QProcess process;
        // Starts from the whole environment of the test, so that search paths stay in force; the
        // values inserted below replace any of the same name.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TV_SIMULATED_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // The process id keeps test processes that run at the same time on different keys.
        env.insert(QStringLiteral("TV_INSTANCE_KEY"),
                   QStringLiteral("mainwindow_program_%1").arg(QCoreApplication::applicationPid()));
        env.insert(QStringLiteral("TV_DUMP_WIDGETS"), dump());
        env.insert(QStringLiteral("TV_QUIT_WITH"), QStringLiteral("1500:0"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        process.setProcessEnvironment(env);
        // Error output joins standard output, so the check for connect warnings and the failure
        // messages see both.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(m_dir.path());
        const QString program = m_dir.filePath(QStringLiteral("Tessaview"));
        // With a wrapper, its first entry is the executable and the program becomes the last
        // argument: {"a", "b"} runs "a b program".
        if (wrapper.isEmpty())
            process.start(program, QStringList());
        else
            process.start(wrapper.first(), wrapper.mid(1) + QStringList{program});
        // *exitCode becomes -1 when the program did not end in time or could not be started, -2
        // when it crashed, and otherwise its own exit code. Zero therefore means a normal end.
        if (!process.waitForFinished(kProcessBoundMs)) {
            process.kill();
            // Collects the killed process, so that it is gone before its output is read.
            process.waitForFinished(5000);
            *exitCode = -1;
        } else {
            *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        }
        const QByteArray output = process.readAll();
        // Done for failed runs as well, so warnings are reported even when the exit code is
        // already bad.
        TvTest::failOnConnectWarnings(output);
        return output;
    }

    // Without empty parts the final line break adds no entry, and a test can look for one complete
    // line with contains().
    QStringList dumpLines() const
    {
        return QString::fromUtf8(TvTest::readFileBytes(dump())).split(QLatin1Char('\n'),
                                                                       Qt::SkipEmptyParts);
    }

private:
    // Deleted together with the object, so runs that are to share stored settings must use the
    // same ProgramFolder.
    QTemporaryDir m_dir;
};

// Under a sanitizer build, the desktop's own libraries that xcb loads (D-Bus,
// the Mesa GL driver, partly unloaded again) keep allocations the leak
// checker reports without usable stacks; the xcb run checks memory errors
// only, the offscreen run above checks leaks too.
void skipDesktopLeakCheck(QProcessEnvironment &env)
{
    // LSAN_OPTIONS is taken as the sign of a sanitizer run; without it the environment stays as it
    // is.
    if (!env.contains(QStringLiteral("LSAN_OPTIONS")))
        return;
    // The options are separated by colons and a later one wins, so this goes last:
    // "halt_on_error=1" becomes "halt_on_error=1:detect_leaks=0".
    QString options = env.value(QStringLiteral("ASAN_OPTIONS"));
    if (!options.isEmpty())
        options += QLatin1Char(':');
    env.insert(QStringLiteral("ASAN_OPTIONS"), options + QStringLiteral("detect_leaks=0"));
}

} // namespace

class TestMainWindowProgram : public QObject
{
    Q_OBJECT

private slots:
    // Two runs in one folder: the first creates the user's configuration, the second must restore
    // it and store the same state again.
    void startsWithTheCameraViewerInTabZero()
    {
        ProgramFolder folder;
        QString why;
        QVERIFY2(folder.prepare(&why), qPrintable(why));
        int code = 0;
        const QByteArray output = folder.run(QStringLiteral("offscreen"), &code);
        QVERIFY2(code == 0, output.constData());
        const QStringList lines = folder.dumpLines();
        // The whole line has to match: tab index, class and title.
        QVERIFY2(lines.contains(QStringLiteral("tab 0 ORVIK::UI::CameraViewer No Camera Opened")),
                 qPrintable(lines.join('\n')));
        QVERIFY(lines.contains(QStringLiteral("dock Image Control visible")));
        QVERIFY(lines.contains(QStringLiteral("dock Gallery visible")));
        QVERIFY(lines.contains(QStringLiteral("dock Layer Manager visible")));

        // The first start applied the default layout; the exit stored the
        // window and, with the tour off, ended the first start.
        QSettings config(folder.config(), QSettings::IniFormat);
        QCOMPARE(config.value(QStringLiteral("Install/firstStart")).toBool(), false);
        QVERIFY(!config.value(QStringLiteral("Current/state")).toByteArray().isEmpty());

        // The next start restores "Current".
        const QByteArray state = config.value(QStringLiteral("Current/state")).toByteArray();
        // The size comparison holds for any output. It puts the run on the left of &&, so that
        // code is read only after the run has set it.
        QVERIFY2(folder.run(QStringLiteral("offscreen"), &code).size() >= 0 && code == 0, "second run");
        QVERIFY(folder.dumpLines().contains(QStringLiteral("dock Gallery visible")));
        // Constructed after the second run, so that it picks up what the other process has written
        // since.
        QSettings again(folder.config(), QSettings::IniFormat);
        // Equal bytes mean that restoring and storing the window again changes nothing, so the
        // layout does not drift from start to start.
        QCOMPARE(again.value(QStringLiteral("Current/state")).toByteArray(), state);
    }

    void realWindowUnderXvfb()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
        const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
        // A missing tool skips the test and does not fail it, because it says nothing about the
        // program.
        if (xvfb.isEmpty() || xwininfo.isEmpty() || import.isEmpty())
            QSKIP("xvfb-run, xwininfo (x11-utils) or import (imagemagick) is not installed");
        ProgramFolder folder;
        QString why;
        QVERIFY2(folder.prepare(&why), qPrintable(why));
        // One shell under Xvfb: start the program, wait for its window (at most
        // 20 s), record its size and a screenshot, then let it quit.
        const QString shot = QStringLiteral(TV_ARTIFACT_DIR) + QStringLiteral("/main.png");
        // The screenshot goes to a folder of its own, not into the temporary one, so it can still
        // be looked at after the test.
        QDir().mkpath(QStringLiteral(TV_ARTIFACT_DIR));
        // A picture from an earlier run could otherwise pass the checks below.
        QFile::remove(shot);
        const QString info = QDir(folder.path()).filePath(QStringLiteral("xwininfo.txt"));
        // The shell gets the program's path as $1, while arg() fills in %1 and %2. The loop tries
        // 200 times with 0.1 s between, which gives the 20 s; the extra second lets the window
        // paint. The closing wait makes the program's exit code that of the script.
        const QString script =
            QStringLiteral(
                "\"$1\" & pid=$!; i=0; while [ $i -lt 200 ]; do "
                "xwininfo -root -tree | grep -q 'Microscope Image Analysis Software' && break; "
                "sleep 0.1; i=$((i+1)); done; sleep 1; "
                "xwininfo -name 'Microscope Image Analysis Software' > '%1'; "
                "import -window root '%2'; wait $pid")
                .arg(info, shot);
        // run() has a fixed TV_QUIT_WITH and no place for the leak options, so this process is set
        // up by hand.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TV_SIMULATED_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("TV_INSTANCE_KEY"),
                   QStringLiteral("mainwindow_xvfb_%1").arg(QCoreApplication::applicationPid()));
        env.insert(QStringLiteral("TV_DUMP_WIDGETS"), folder.dump());
        env.insert(QStringLiteral("TV_QUIT_WITH"), QStringLiteral("6000:0"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder.dataHome());
        skipDesktopLeakCheck(env);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(folder.path());
        // -a picks a free display number and -s passes the screen size to the server. The "sh"
        // after the script fills $0, which makes the program's path $1.
        process.start(xvfb, {QStringLiteral("-a"), QStringLiteral("-s"),
                             QStringLiteral("-screen 0 1600x900x24"), QStringLiteral("sh"),
                             QStringLiteral("-c"), script, QStringLiteral("sh"),
                             QDir(folder.path()).filePath(QStringLiteral("Tessaview"))});
        if (!process.waitForFinished(kProcessBoundMs)) {
            process.kill();
            process.waitForFinished(5000);
            QFAIL("the program under Xvfb did not end");
        }
        const QByteArray output = process.readAll();
        TvTest::failOnConnectWarnings(output);
        // The code has come through the shell and xvfb-run. Only the last 3000 bytes of output are
        // shown, as the end is where a failure is reported.
        QVERIFY2(process.exitCode() == 0,
                 qPrintable(QStringLiteral("exit code %1, output ends: %2")
                                .arg(process.exitCode())
                                .arg(QString::fromUtf8(output.right(3000)))));
        const QString text = QString::fromUtf8(TvTest::readFileBytes(info));
        QVERIFY2(text.contains(QStringLiteral("Microscope Image Analysis Software")),
                 qPrintable(text + QString::fromUtf8(output)));
        // The virtual screen is 1600 pixels wide, so the window has to fill its whole width.
        QVERIFY2(text.contains(QStringLiteral("Width: 1600")), qPrintable(text));
        const QImage screen(shot);
        QVERIFY(!screen.isNull());
        QSet<QRgb> colours;
        // Looks at every seventh pixel in both directions and stops at the 17th colour. For 1600 x
        // 900 that is at most 229 x 129 = 29541 pixels.
        for (int y = 0; y < screen.height() && colours.size() <= 16; y += 7) {
            for (int x = 0; x < screen.width() && colours.size() <= 16; x += 7)
                colours.insert(screen.pixel(x, y));
        }
        QVERIFY2(colours.size() > 16, "the screenshot is nearly blank");
        // The folder is new in this test, so the dump can only be from this run.
        const QStringList lines = folder.dumpLines();
        QVERIFY(lines.contains(QStringLiteral("dock Image Control visible")));
        QVERIFY(lines.contains(QStringLiteral("dock Gallery visible")));
    }
};

TV_TEST_MAIN(TestMainWindowProgram)
#include "tst_mainwindow_program.moc"
