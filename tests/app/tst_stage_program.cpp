#include "testkit.h"
#include "uidriverrun.h"

#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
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
    bool prepare(QString *why)
    {
        if (!m_dir.isValid() || !TvTest::copyProgramTo(m_dir.path())) {
            *why = QStringLiteral("cannot copy the program");
            return false;
        }
        const QJsonObject fakecam{
            {QStringLiteral("devices"), QJsonArray{QStringLiteral("Fake A")}},
            {QStringLiteral("width"), 64},
            {QStringLiteral("height"), 48},
            {QStringLiteral("intervalMs"), 20},
            {QStringLiteral("logFrames"), false},
        };
        if (TvTest::copyTestPlugin(QStringLiteral("libfakecam.so"), plugins()).isEmpty()
            || !TvTest::writeJsonFile(plugins() + QStringLiteral("/fakecam.json"), fakecam)) {
            *why = QStringLiteral("cannot copy the fake camera");
            return false;
        }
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
        TvTest::clearSettings();
        return TvTest::writeSettings({{QStringLiteral("ganeral/help_status"), false}});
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

    // Runs the program with the driver script; its output.
    QByteArray run(const QStringList &steps, int *exitCode)
    {
        return TvTest::runWithUiDriver(QDir(m_dir.path()), steps, QStringLiteral("stage_program"),
                                       kProcessBoundMs, exitCode,
                                       {{QStringLiteral("TV_DUMP_WIDGETS"), widgets()}});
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
};

TV_TEST_MAIN(TestStageProgram)
#include "tst_stage_program.moc"
