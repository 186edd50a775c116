#include "testkit.h"
#include "uidriverrun.h"

#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

namespace {

const int kProcessBoundMs = 120000;
const QString kTabs = QStringLiteral("central_tab");
const QString kLive = QStringLiteral("Realtime Extended Depth of Focus");
const QString kStates = QStringLiteral("states.txt");

// The program in a fresh folder with the fake camera sweeping its focus over
// four bands and the real depth-of-field plug-in and algorithm library.
class DepthFuseProgram
{
public:
    bool prepare(QString *why)
    {
        QJsonObject camera = TvTest::smallFakeCamera();
        camera.insert(QStringLiteral("focusBands"), 4);
        camera.insert(QStringLiteral("intervalMs"), 60);
        return m_dir.isValid()
               && TvTest::prepareProcessingProgram(m_dir.path(), camera,
                                                   QStringLiteral("libdepthfuse.so"), why);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString plugins() const { return m_dir.filePath(QStringLiteral("Plugins")); }

    QByteArray run(const QStringList &steps, int *exitCode)
    {
        const QString script = path(QStringLiteral("dialogs.json"));
        TvTest::writeJsonFile(script, QJsonObject{{QStringLiteral("answers"), QJsonArray{}}});
        return TvTest::runWithUiDriver(QDir(m_dir.path()), steps, QStringLiteral("depthfuse_program"),
                                       kProcessBoundMs, exitCode,
                                       {{QStringLiteral("TV_DIALOG_SCRIPT"), script}});
    }

    QStringList states(const QString &prefix) const
    {
        return TvTest::linesStartingWith(path(kStates), prefix);
    }

private:
    QTemporaryDir m_dir;
};

QString tail(const QByteArray &output)
{
    return QString::fromUtf8(output.right(3000));
}

} // namespace

class TestDepthFuseProgram : public QObject
{
    Q_OBJECT

    // Opens the camera, checks the live entry and waits for its tab, then the
    // further steps; fails the test unless the program ends with 0.
    static void runLive(DepthFuseProgram &program, const QStringList &then)
    {
        QString why;
        QVERIFY2(program.prepare(&why), qPrintable(why));
        int code = 0;
        const QByteArray output = program.run(
            QStringList{QStringLiteral("dclick CameraList/listWidget Fake A"),
                        QStringLiteral("trigger ") + kLive,
                        QStringLiteral("tab %1 %2").arg(kTabs, kLive)}
                + then,
            &code);
        QVERIFY2(code == 0, qPrintable(tail(output)));
    }

private slots:
    // Checking the live entry opens its tab; unchecking leaves the result as "EDF*".
    void liveRunLeavesResultTab()
    {
        DepthFuseProgram program;
        runLive(program, {QStringLiteral("wait 1500"), QStringLiteral("trigger ") + kLive,
                          QStringLiteral("tab %1 EDF*").arg(kTabs),
                          QStringLiteral("tabs %1 %2").arg(kTabs, kStates),
                          QStringLiteral("grab %1 result.png").arg(kTabs), QStringLiteral("quit 0")});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!QImage(program.path(QStringLiteral("result.png"))).isNull());
        if (!qEnvironmentVariableIsEmpty("TV_KEEP_GRAB"))
            QFile::copy(program.path(QStringLiteral("result.png")), qEnvironmentVariable("TV_KEEP_GRAB"));
        const QStringList tabs = program.states(QStringLiteral("tabs "));
        QCOMPARE(tabs.size(), 1);
        QVERIFY2(tabs.first().contains(QStringLiteral("EDF*")), qPrintable(tabs.first()));
    }

    // Closing the program during a run ends it cleanly.
    void closingMidRunExitsCleanly()
    {
        DepthFuseProgram program;
        runLive(program, {QStringLiteral("wait 500"), QStringLiteral("quit 0")});
    }
};

TV_TEST_MAIN(TestDepthFuseProgram)
#include "tst_depthfuse_program.moc"
