/*
 * Runs the real program twice in a temporary folder under a virtual X server and checks what the
 * first start writes to customconfig.ini and to the settings store. Between the runs one page is
 * switched off in the user's ini file, and the second run has to respect that. The evidence is
 * gathered outside the program, from its exit code and output, a dump of its widgets and the ini
 * file as crudini reads it.
 */
#include "fixtures.h"
#include "programrun.h"
#include "testkit.h"
#include "userdatafolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Starts the program and ends it with Alt+Q; the exit code.
int runProgram(const QTemporaryDir &folder, const QString &dump, QByteArray *output)
{
    // The shell starts its first argument in the background and looks for the main window up to
    // 200 times, 0.1 seconds apart, so for at least 20 seconds. kill -0 sends no signal and only
    // asks whether the process still exists. The closing wait hands the program's exit code on as
    // that of the script.
    const QString script = QStringLiteral(
        "\"$1\" & pid=$!; i=0; while [ $i -lt 200 ]; do "
        "main=$(xdotool search --name '^Microscope Image Analysis Software$' | head -n1); "
        "[ -n \"$main\" ] && break; sleep 0.1; i=$((i+1)); done; sleep 1; "
        // Alt+Q again until the program ends (a busy machine may drop the
        // first while the window settles), at most 20 times.
        "i=0; while [ $i -lt 20 ] && kill -0 $pid 2>/dev/null; do "
        "xdotool windowfocus --sync \"$main\"; xdotool key alt+q; sleep 1; i=$((i+1)); done; "
        "wait $pid");
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("TV_DUMP_WIDGETS"), dump);
    return TvTest::runProgramUnderXvfb(folder.path(), script, output, extra);
}

QString crudiniGet(const QString &file, const QString &key)
{
    // A separate ini reader does the check, not QSettings. A missing key prints nothing to
    // standard output, and the empty result equals neither "true" nor "false".
    QProcess process;
    process.start(QStringLiteral("crudini"),
                  {QStringLiteral("--get"), file, QStringLiteral("UIDisplay"), key});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

class TestSettingsPagesProgram : public QObject
{
    Q_OBJECT

private slots:
    // A fresh folder whose customconfig.ini lacks "UIDisplay": the first
    // start creates the group all true and rewrites both plug-in thresholds;
    // a page switched off by hand is missing from the camera dock next time.
    void firstStartCreatesThePanelKeys()
    {
        // The test needs all three tools; the first one not found skips it and is named as the
        // reason.
        for (const char *tool : {"xvfb-run", "xdotool", "crudini"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(tool);
        }
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(TvTest::copyProgramTo(folder.path()));
        QByteArray shipped = TvTest::readFileBytes(TvTest::binDir() + "/customconfig.ini");
        const int start = shipped.indexOf("[UIDisplay]");
        if (start >= 0) {
            // The group ends at the next line that begins with "[", or at the end of the file.
            // "next" is the position of the line break before that header, and the + 1 removes the
            // break too. In "[UIDisplay]\na=1\n[b]", start is 0 and next is 15, so 16 bytes go and
            // "[b]" remains.
            const int next = shipped.indexOf("\n[", start + 1);
            shipped.remove(start, next < 0 ? shipped.size() - start : next + 1 - start);
        }
        const QString config = folder.filePath("customconfig.ini");
        QVERIFY(TvTest::writeTextFile(config, shipped));
        TvTest::clearSettings();
        QVERIFY(TvTest::writeSettings({{"ganeral/help_status", false},
                                       {"ganeral/Stitch_sim_threshold", 80},
                                       {"ganeral/EDF_sim_threshold", 80}}));
        const QString dump = folder.filePath("widgets.txt");

        QByteArray output;
        const int first = runProgram(folder, dump, &output);
        TvTest::failOnConnectWarnings(output);
        QVERIFY2(first == 0, output.right(3000).constData());
        // The keys are expected in the customconfig.ini of the user data folder, not in the copy
        // prepared next to the program.
        const QString user = TvTest::userDataFolderIn(folder.path()) + "/customconfig.ini";
        for (const char *key : {"CameraList", "CaptureRecord", "Exposure", "WhiteBalance",
                                "BlackBalance", "Flip", "CameraParameter", "ExtendedProperties"})
            QCOMPARE(crudiniGet(user, QLatin1String(key)), QString("true"));
        QCOMPARE(TvTest::readSetting("ganeral/Stitch_sim_threshold").toInt(), 95);
        QCOMPARE(TvTest::readSetting("ganeral/EDF_sim_threshold").toInt(), 95);
        QVERIFY(TvTest::readFileBytes(dump).contains("page WhiteBalance\n"));

        {
            // The inner scope matters: the QSettings destructor writes the change to disk before
            // the second run reads the file.
            QSettings ini(user, QSettings::IniFormat);
            ini.setValue("UIDisplay/WhiteBalance", false);
        }
        const int second = runProgram(folder, dump, &output);
        TvTest::failOnConnectWarnings(output);
        QVERIFY2(second == 0, output.right(3000).constData());
        const QByteArray widgets = TvTest::readFileBytes(dump);
        QVERIFY2(!widgets.contains("page WhiteBalance\n"), widgets.constData());
        // Flip must still be listed, which shows that the dump was filled and that only the page
        // switched off has gone.
        QVERIFY2(widgets.contains("page Flip\n"), widgets.constData());
        // The second start must keep the false and not fill in the default again.
        QCOMPARE(crudiniGet(user, "WhiteBalance"), QString("false"));
    }
};

TV_TEST_MAIN(TestSettingsPagesProgram)
#include "tst_settings_pages_program.moc"
