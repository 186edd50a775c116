#include "testkit.h"
#include "uidriverrun.h"

#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

namespace {

const int kProcessBoundMs = 120000; // hang guard for one run of the program

// The program in a fresh application folder with the simulated devices,
// fakecam and the three simulated stage plug-ins sharing one call-log file,
// the tour off, driven by the tvuidriver plug-in.
class StageProgram
{
public:
    // cameraPages: the Camera List and Capture and Record pages shown, so a
    // script can open the camera; settings are stored before the start.
    bool prepare(QString *why, const QVariantMap &settings = {}, bool cameraPages = false)
    {
        if (!m_dir.isValid() || !TvTest::copyProgramTo(m_dir.path())) {
            *why = QStringLiteral("cannot copy the program");
            return false;
        }
        if (!TvTest::installFakeCamera(plugins(), TvTest::smallFakeCamera(), why))
            return false;
        // Default names: "Larch-Z" is the Z host's first choice.
        const QJsonObject stage{{QStringLiteral("log"), QStringLiteral("stages.log")}};
        for (const char *kind : {"fakez", "fakexy", "faketurret"}) {
            const QString base = QLatin1String(kind);
            if (TvTest::copyTestPlugin(QStringLiteral("lib%1.so").arg(base), plugins()).isEmpty()
                || !TvTest::writeJsonFile(plugins() + QStringLiteral("/lib%1.json").arg(base),
                                          stage)) {
                *why = QStringLiteral("cannot copy %1").arg(base);
                return false;
            }
        }
        if (cameraPages
            && !TvTest::showCameraPages(
                m_dir.path(), {QStringLiteral("CameraList"), QStringLiteral("CaptureRecord")}, why))
            return false;
        TvTest::clearSettings();
        QVariantMap values = settings;
        values.insert(QStringLiteral("ganeral/help_status"), false);
        return TvTest::writeSettings(values);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString plugins() const { return m_dir.filePath(QStringLiteral("Plugins")); }
    QString widgets() const { return path(QStringLiteral("widgets.txt")); }

    QStringList stageLog() const
    {
        return QString::fromUtf8(TvTest::readFileBytes(plugins() + QStringLiteral("/stages.log")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QStringList widgetLines() const
    {
        return QString::fromUtf8(TvTest::readFileBytes(widgets()))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Runs the program with the driver script; its output. With answers,
    // the program's dialogs are answered by them in order (TV_DIALOG_SCRIPT).
    QByteArray run(const QStringList &steps, int *exitCode, const QJsonArray &answers = {})
    {
        QMap<QString, QString> env{{QStringLiteral("TV_DUMP_WIDGETS"), widgets()}};
        if (!answers.isEmpty()) {
            TvTest::writeJsonFile(dialogScript(), QJsonObject{{QStringLiteral("answers"), answers}});
            QFile::remove(shownLog());
            env.insert(QStringLiteral("TV_DIALOG_SCRIPT"), dialogScript());
        }
        return TvTest::runWithUiDriver(QDir(m_dir.path()), steps, QStringLiteral("stage_program"),
                                       kProcessBoundMs, exitCode, env);
    }

    QString dialogScript() const { return path(QStringLiteral("dialogs.json")); }
    QString shownLog() const { return dialogScript() + QStringLiteral(".shown"); }

    // The dialog requests the program made, one JSON object each.
    QList<QJsonObject> shown() const
    {
        QList<QJsonObject> found;
        const QList<QByteArray> lines = TvTest::readFileBytes(shownLog()).split('\n');
        for (const QByteArray &line : lines) {
            if (!line.trimmed().isEmpty())
                found << QJsonDocument::fromJson(line).object();
        }
        return found;
    }

private:
    QTemporaryDir m_dir;
};

QString failure(const QByteArray &output)
{
    return QString::fromUtf8(output.right(4000));
}

// Index of the first line of log ending in " <call>" from name, -1 if none.
int indexOf(const QStringList &log, const QString &name, const QString &call)
{
    for (int i = 0; i < log.size(); ++i) {
        if (log.at(i).startsWith(name + QLatin1Char(' '))
            && log.at(i).endsWith(QLatin1Char(' ') + call))
            return i;
    }
    return -1;
}

// The Z drive's move calls from name's lines of log, from the first
// "SetMode(2,2)" on, without the drive's other calls.
QStringList moveCalls(const QStringList &log, const QString &name)
{
    static const QRegularExpression move(
        QStringLiteral("^(SetMode|SetStep|SetSpeed|MoveTo|WaitForMove|Step)\\("));
    QStringList calls;
    for (const QString &line : log) {
        if (!line.startsWith(name + QLatin1Char(' ')))
            continue;
        const QString call = line.section(QLatin1Char(' '), 2);
        if (calls.isEmpty() && call != QLatin1String("SetMode(2,2)"))
            continue;
        if (move.match(call).hasMatch())
            calls << call;
    }
    return calls;
}

QString tiffdump(const QString &file)
{
    QProcess process;
    process.start(QStringLiteral("tiffdump"), {file});
    if (!process.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestStageProgram : public QObject
{
    Q_OBJECT

private slots:
    // With the simulated stages in its Plugins folder the program shows both
    // stage docks, and on close both stages are closed and disconnected
    // before any stage plug-in is unloaded; it exits with 0.
    void stageDocksShownAndClosedBeforeUnload()
    {
        StageProgram program;
        QString why;
        QVERIFY2(program.prepare(&why), qPrintable(why));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("enabled @ORVIK::UI::ZControlPanel"),
             QStringLiteral("enabled @ORVIK::UI::XYControlPanel"),
             QStringLiteral("wait 200"), QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));

        const QStringList widgets = program.widgetLines();
        QVERIFY2(widgets.contains(QStringLiteral("dock ZControl visible")),
                 qPrintable(widgets.join('\n')));
        QVERIFY2(widgets.contains(QStringLiteral("dock XYStage Control visible")),
                 qPrintable(widgets.join('\n')));

        const QStringList log = program.stageLog();
        const QString all = log.join('\n');
        QVERIFY2(indexOf(log, QStringLiteral("Larch-Z"), QStringLiteral("Open()")) >= 0,
                 qPrintable(all));
        QVERIFY2(indexOf(log, QStringLiteral("FakeXY"), QStringLiteral("Open()")) >= 0,
                 qPrintable(all));
        // The hosts' scan at start-up loads and unloads plug-ins of other
        // kinds; only unloads after the first shutdown call count.
        int firstShutdown = log.size();
        int lastShutdown = -1;
        for (const QString &name : {QStringLiteral("Larch-Z"), QStringLiteral("FakeXY")}) {
            for (const QString &call : {QStringLiteral("Close()"), QStringLiteral("Disconnect()")}) {
                const int at = indexOf(log, name, call);
                QVERIFY2(at >= 0, qPrintable(name + QLatin1Char(' ') + call + '\n' + all));
                firstShutdown = qMin(firstShutdown, at);
                lastShutdown = qMax(lastShutdown, at);
            }
        }
        int firstUnload = log.size();
        for (int i = firstShutdown; i < log.size(); ++i) {
            if (log.at(i).endsWith(QStringLiteral(" Destroyed()"))) {
                firstUnload = i;
                break;
            }
        }
        QVERIFY2(lastShutdown < firstUnload, qPrintable(all));
        for (const QString &name : {QStringLiteral("Larch-Z"), QStringLiteral("FakeXY")}) {
            QVERIFY2(log.lastIndexOf(QRegularExpression(QStringLiteral("^%1 \\S+ Destroyed\\(\\)$")
                                                            .arg(name)))
                         > lastShutdown,
                     qPrintable(name + QStringLiteral(" not unloaded\n") + all));
        }
    }

    // "Camera Zstack" with the Z drive open: the scripted dialog asks for a
    // range of 2 and a step of 1 (3 frames), the TIFF goes where the save
    // dialog says; the drive steps between the frames and the TIFF holds
    // three Z-stack pages.
    void motorisedZStackMakesMultiPageTiff()
    {
        StageProgram program;
        QString why;
        QVERIFY2(program.prepare(&why,
                                 {{QStringLiteral("camera/auto_save"), false},
                                  {QStringLiteral("ganeral/zstack_totiff"), true}},
                                 true),
                 qPrintable(why));
        const QString tiff = program.path(QStringLiteral("stack.tif"));
        const QString states = program.path(QStringLiteral("states.txt"));
        const QJsonArray answers{
            QJsonObject{{QStringLiteral("result"), 1},
                        {QStringLiteral("fields"),
                         QJsonObject{{QStringLiteral("zrange_edit"), QStringLiteral("2")},
                                     {QStringLiteral("zstepsize_edit"), QStringLiteral("1")}}}},
            QJsonObject{{QStringLiteral("paths"), QJsonArray{tiff}}},
            QJsonObject{{QStringLiteral("button"), QStringLiteral("Ok")}},
        };
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("enabled @ORVIK::UI::ZControlPanel"),
             QStringLiteral("dclick CameraList/listWidget Fake A"),
             QStringLiteral("enabled CaptureAndRecord/tb_capture"), QStringLiteral("wait 300"),
             // The command the tool bar's entry 5 runs.
             QStringLiteral("trigger zstack_capture_action"), QStringLiteral("wait 200"),
             // The file relative to the program's folder: no spaces.
             QStringLiteral("actionstate zstack_capture_action states.txt"),
             QStringLiteral("quit 0")},
            &code, answers);
        QVERIFY2(code == 0, qPrintable(failure(output)));

        const QList<QJsonObject> shown = program.shown();
        QStringList kinds;
        for (const QJsonObject &line : shown)
            kinds << line.value(QStringLiteral("kind")).toString() + QLatin1Char('|')
                         + line.value(QStringLiteral("title")).toString() + QLatin1Char('|')
                         + line.value(QStringLiteral("text")).toString();
        QVERIFY2(shown.size() == 3, qPrintable(kinds.join('\n')));
        QVERIFY2(shown.at(0).value(QStringLiteral("labels")).toArray().contains(
                     QStringLiteral("Z-Range:")),
                 qPrintable(kinds.join('\n')));
        QCOMPARE(shown.at(1).value(QStringLiteral("title")).toString(),
                 QStringLiteral("Save Tiff File"));
        QCOMPARE(shown.at(2).value(QStringLiteral("text")).toString(),
                 QStringLiteral("ZStack Capture Finish"));
        QCOMPARE(QString::fromUtf8(TvTest::readFileBytes(states)).trimmed(),
                 QStringLiteral("zstack_capture_action enabled=1 checked=0"));

        // From the drive's start position 0, towards min: a wait after the
        // move to the start and after each of the three steps.
        QStringList expected{QStringLiteral("SetMode(2,2)"), QStringLiteral("SetStep(1)"),
                             QStringLiteral("SetSpeed(1500,2400)"), QStringLiteral("MoveTo(0)"),
                             QStringLiteral("WaitForMove()")};
        for (int i = 0; i < 3; ++i)
            expected << QStringLiteral("Step(2)") << QStringLiteral("WaitForMove()");
        const QStringList log = program.stageLog();
        QCOMPARE(moveCalls(log, QStringLiteral("Larch-Z")), expected);

        QVERIFY2(QFileInfo::exists(tiff), qPrintable(failure(output)));
        const QString dump = tiffdump(tiff);
        QVERIFY2(!dump.isEmpty(), "tiffdump did not run");
        QCOMPARE(dump.count(QRegularExpression(QStringLiteral("(^|\\n)Directory \\d+: "))), 3);
        QCOMPARE(dump.count(QStringLiteral("65011 (0xfdf3) SHORT (3) 1<2>")), 3);
    }
};

TV_TEST_MAIN(TestStageProgram)
#include "tst_stage_program.moc"
