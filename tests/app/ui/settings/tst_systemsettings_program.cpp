/*
 * Runs the built program from start to end on a virtual X display. The test copies the program and
 * its configuration into a temporary folder, prepares the settings, and hands over a shell script
 * that finds the windows by title and sends them keys. Afterwards it judges the run by the exit
 * code, the window data and picture the script took, and the parameter file the program wrote.
 */
#include "fixtures.h"
#include "programrun.h"
#include "testkit.h"
#include "userdatafolder.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {


} // namespace

class TestSystemSettingsProgram : public QObject
{
    Q_OBJECT

private slots:
    // The real program under Xvfb: Ctrl+O opens the settings dialog at its
    // fixed size, Escape closes it, Alt+Q ends the program, which leaves the
    // measure parameter file behind.
    void settingsDialogOfTheRunningProgram()
    {
        const QStringList tools = {QStringLiteral("xvfb-run"), QStringLiteral("xwininfo"),
                                   QStringLiteral("import"), QStringLiteral("xdotool")};
        // Checked before anything is copied or any setting is cleared, so a machine without these
        // tools skips the test and is left unchanged.
        for (const QString &tool : tools) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(tool + QStringLiteral(" is not installed")));
        }
        // The folder is deleted when the test returns, so the files in it are read before then;
        // the picture goes to the artifact folder and outlasts the run.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(TvTest::copyProgramTo(folder.path()));
        const QString shipped = folder.filePath(QStringLiteral("customconfig.ini"));
        QVERIFY(QFile::copy(TvTest::binDir() + QStringLiteral("/customconfig.ini"), shipped));
        // QFile::copy() takes over the permissions of the source, so a read-only original would
        // give the program a configuration it cannot write.
        QFile(shipped).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // Clearing has to come first; after the write it would remove the key again.
        TvTest::clearSettings();
        QVERIFY(TvTest::writeSettings({{QStringLiteral("ganeral/help_status"), false}}));

        QDir().mkpath(QStringLiteral(TV_ARTIFACT_DIR));
        const QString shot = QStringLiteral(TV_ARTIFACT_DIR "/settings_program.png");
        // A picture from an earlier run would satisfy the check at the end even if this run took
        // none.
        QFile::remove(shot);
        // Both paths are inserted into the script between single quotes, so neither may contain
        // one itself.
        const QString info = folder.filePath(QStringLiteral("xwininfo.txt"));
        // The waits for the windows end when they show; their bounds (50 s, 30 s)
        // are hang guards, long enough for a slow start (sanitizers' build).
        const QString script =
            QStringLiteral(
                "\"$1\" & pid=$!; i=0; while [ $i -lt 500 ]; do "
                "main=$(xdotool search --name '^Microscope Image Analysis Software$' | head -n1); "
                "[ -n \"$main\" ] && break; sleep 0.1; i=$((i+1)); done; sleep 1; "
                "xdotool windowfocus --sync \"$main\"; xdotool key ctrl+o; i=0; "
                "while [ $i -lt 300 ]; do "
                "dlg=$(xdotool search --name '^System Settings$' | head -n1); "
                "[ -n \"$dlg\" ] && break; sleep 0.1; i=$((i+1)); done; sleep 1; "
                "xwininfo -name 'System Settings' > '%1'; import -window \"$dlg\" '%2'; "
                "xdotool windowfocus --sync \"$dlg\"; xdotool key Escape; sleep 1; "
                "xdotool windowfocus --sync \"$main\"; xdotool key alt+q; wait $pid")
                .arg(info, shot);
        QByteArray output;
        // The script ends by waiting for the program, so the shell finishes with the program's own
        // exit code. A negative value means that the run did not end.
        const int exitCode = TvTest::runProgramUnderXvfb(folder.path(), script, &output);
        if (exitCode < 0)
            QFAIL("the program under Xvfb did not end");
        TvTest::failOnConnectWarnings(output);
        QVERIFY2(exitCode == 0,
                 qPrintable(QStringLiteral("exit code %1, output ends: %2")
                                .arg(exitCode)
                                .arg(QString::fromUtf8(output.right(3000)))));
        const QString text = QString::fromUtf8(TvTest::readFileBytes(info));
        // These numbers come from the X server, so they check the size of the real window and not
        // what the dialog reports about itself.
        QVERIFY2(text.contains(QStringLiteral("Width: 745")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Height: 600")), qPrintable(text));
        // A QImage is null when the file is missing or cannot be decoded, so this covers both.
        QVERIFY(!QImage(shot).isNull());

        const QString parameters =
            TvTest::userDataFolderIn(folder.path()) + QStringLiteral("/measureparameter");
        // A missing file or member gives an empty object at each stage, so every such failure ends
        // as a size of 0 below.
        const QJsonObject member = QJsonDocument::fromJson(TvTest::readFileBytes(parameters))
                                       .object()
                                       .value(QStringLiteral("measure property"))
                                       .toObject();
        // The folder is new, so this is a first start, which saves the eleven regular members and
        // no scale bar size.
        QCOMPARE(member.size(), 11);
    }
};

TV_TEST_MAIN(TestSystemSettingsProgram)
#include "tst_systemsettings_program.moc"
