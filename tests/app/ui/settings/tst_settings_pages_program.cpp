#include "fixtures.h"
#include "testkit.h"
#include "userdatafolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const int kProcessBoundMs = 120000;

// Runs the copied program under Xvfb until Alt+Q; the exit code, the output
// in output.
int runProgram(const QTemporaryDir &folder, const QString &dump, QByteArray *output)
{
    const QString script = QStringLiteral(
        "\"$1\" & pid=$!; i=0; while [ $i -lt 200 ]; do "
        "main=$(xdotool search --name '^Microscope Image Analysis Software$' | head -n1); "
        "[ -n \"$main\" ] && break; sleep 0.1; i=$((i+1)); done; sleep 1; "
        "xdotool windowfocus --sync \"$main\"; xdotool key alt+q; wait $pid");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TV_SIMULATED_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TV_INSTANCE_KEY"),
               QStringLiteral("settings_pages_%1").arg(QCoreApplication::applicationPid()));
    env.insert(QStringLiteral("TV_QUIT_WITH"), QStringLiteral("60000:3"));
    env.insert(QStringLiteral("TV_DUMP_WIDGETS"), dump);
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    if (env.contains(QStringLiteral("LSAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder.path());
    process.start(QStandardPaths::findExecutable(QStringLiteral("xvfb-run")),
                  {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x900x24"),
                   QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                   folder.filePath(QStringLiteral("Tessaview"))});
    if (!process.waitForFinished(kProcessBoundMs)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    *output = process.readAll();
    return process.exitCode();
}

QString crudiniGet(const QString &file, const QString &key)
{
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
        const QString user = TvTest::userDataFolderIn(folder.path()) + "/customconfig.ini";
        for (const char *key : {"CameraList", "CaptureRecord", "Exposure", "WhiteBalance",
                                "BlackBalance", "Flip", "CameraParameter", "ExtendedProperties"})
            QCOMPARE(crudiniGet(user, QLatin1String(key)), QString("true"));
        QCOMPARE(TvTest::readSetting("ganeral/Stitch_sim_threshold").toInt(), 95);
        QCOMPARE(TvTest::readSetting("ganeral/EDF_sim_threshold").toInt(), 95);
        QVERIFY(TvTest::readFileBytes(dump).contains("page WhiteBalance\n"));

        {
            QSettings ini(user, QSettings::IniFormat);
            ini.setValue("UIDisplay/WhiteBalance", false);
        }
        const int second = runProgram(folder, dump, &output);
        TvTest::failOnConnectWarnings(output);
        QVERIFY2(second == 0, output.right(3000).constData());
        const QByteArray widgets = TvTest::readFileBytes(dump);
        QVERIFY2(!widgets.contains("page WhiteBalance\n"), widgets.constData());
        QVERIFY2(widgets.contains("page Flip\n"), widgets.constData());
        QCOMPARE(crudiniGet(user, "WhiteBalance"), QString("false"));
    }
};

TV_TEST_MAIN(TestSettingsPagesProgram)
#include "tst_settings_pages_program.moc"
