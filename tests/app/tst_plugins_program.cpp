#include "testkit.h"
#include "uidriverrun.h"

#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const int kProcessBoundMs = 120000; // hang guard for one run of the program
const QString kTabs = QStringLiteral("central_tab");
const QString kIppAction = QStringLiteral("Fake Sharpen");
// Where the driver appends what it reads, relative to the program's folder
// (the temporary folder's path holds a space, which ends a step's path).
const QString kStates = QStringLiteral("states.txt");

// The program in a fresh application folder with the simulated devices,
// fakecam, the stitching test plug-in (fakeproc named "Image Stitch") and
// the image-processing test plug-in (fakeipp) in its Plugins folder, the
// camera list shown, the tour off, driven by the tvuidriver plug-in with a
// dialog script.
class PluginsProgram
{
public:
    // withIpp false leaves fakeipp out.
    bool prepare(int tileCount, QString *why, bool withIpp = true)
    {
        if (!m_dir.isValid() || !TvTest::copyProgramTo(m_dir.path())) {
            *why = QStringLiteral("cannot copy the program");
            return false;
        }
        const auto entry = [](const QString &name, int kind, const QString &widget = QString()) {
            QJsonObject object{{QStringLiteral("name"), name}, {QStringLiteral("kind"), kind}};
            if (!widget.isEmpty())
                object.insert(QStringLiteral("widget"), widget);
            return object;
        };
        const QJsonObject stitch{
            {QStringLiteral("name"), QStringLiteral("Image Stitch")},
            {QStringLiteral("log"), QStringLiteral("fakeproc.log")},
            {QStringLiteral("tileTypes"), QJsonArray{1, 2, 3, 4}},
            {QStringLiteral("tileCount"), tileCount},
            {QStringLiteral("menu"),
             QJsonArray{entry(QStringLiteral("Static Stitch"), 3, QStringLiteral("stitchWindow")),
                        entry(QStringLiteral("Auto Stitch"), 2),
                        entry(QStringLiteral("Manual Stitch"), 2)}},
        };
        const QJsonObject ipp{{QStringLiteral("name"), QStringLiteral("Fake IPP")},
                              {QStringLiteral("mode"), QStringLiteral("new")},
                              {QStringLiteral("action"), kIppAction}};
        if (!TvTest::installFakeCamera(plugins(), TvTest::smallFakeCamera(), why))
            return false;
        if (TvTest::copyTestPlugin(QStringLiteral("libfakeproc.so"), plugins()).isEmpty()
            || !TvTest::writeJsonFile(plugins() + QStringLiteral("/libfakeproc.json"), stitch)
            || (withIpp
                && (TvTest::copyTestPlugin(QStringLiteral("libfakeipp.so"), plugins()).isEmpty()
                    || !TvTest::writeJsonFile(plugins() + QStringLiteral("/libfakeipp.json"),
                                              ipp)))) {
            *why = QStringLiteral("cannot copy the test plug-ins");
            return false;
        }
        if (!TvTest::showCameraPages(m_dir.path(), {QStringLiteral("CameraList")}, why))
            return false;
        TvTest::clearSettings();
        return TvTest::writeSettings({{QStringLiteral("ganeral/help_status"), false}});
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString plugins() const { return m_dir.filePath(QStringLiteral("Plugins")); }
    QString dialogScript() const { return path(QStringLiteral("dialogs.json")); }

    // Runs the program with the driver script, answering its dialogs in
    // order; its output.
    QByteArray run(const QStringList &steps, const QJsonArray &answers, int *exitCode)
    {
        TvTest::writeJsonFile(dialogScript(), QJsonObject{{QStringLiteral("answers"), answers}});
        return TvTest::runWithUiDriver(QDir(m_dir.path()), steps,
                                       QStringLiteral("plugins_program"), kProcessBoundMs, exitCode,
                                       {{QStringLiteral("TV_DIALOG_SCRIPT"), dialogScript()}});
    }

    QStringList lines(const QString &file) const
    {
        return QString::fromUtf8(TvTest::readFileBytes(file))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList states(const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : lines(path(kStates))) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }
    QStringList pluginLog() const { return lines(plugins() + QStringLiteral("/fakeproc.log")); }
    QList<QJsonObject> dialogsShown() const
    {
        QList<QJsonObject> shown;
        for (const QString &line : lines(dialogScript() + QStringLiteral(".shown")))
            shown << QJsonDocument::fromJson(line.toUtf8()).object();
        return shown;
    }

private:
    QTemporaryDir m_dir;
};

// The driver's lines and the end of the program's output (Qt's warnings
// about the plug-ins' failed connections come first and are many).
QString failure(const QByteArray &output)
{
    QStringList driver;
    for (const QString &line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("tvuidriver")))
            driver << line;
    }
    return driver.join(QLatin1Char('\n')) + QStringLiteral("\n...\n")
           + QString::fromUtf8(output.right(2000));
}

// Index of the first line of the plug-in's log starting with call, -1 if none.
int indexOf(const QStringList &log, const QString &call)
{
    for (int i = 0; i < log.size(); ++i) {
        if (log.at(i).startsWith(call + QLatin1Char(' ')))
            return i;
    }
    return -1;
}

QStringList tabTitles(const QString &tabsLine)
{
    // "tabs <title>|<title>|.. current=<i>"
    const QString titles = tabsLine.section(QLatin1Char(' '), 1, -2);
    return titles.split(QLatin1Char('|'));
}

} // namespace

class TestPluginsProgram : public QObject
{
    Q_OBJECT

private slots:
    // Each plug-in menu is moved to index 3 of the menu bar when it is made:
    // the stitching plug-in's at start-up, then the image-processing
    // plug-in's panel menu, made after the main window's assembly, before it.
    void pluginMenusStandAtIndexThree_data()
    {
        QTest::addColumn<bool>("withIpp");
        QTest::addColumn<QStringList>("fromThree");
        QTest::newRow("stitching only") << false << QStringList{QStringLiteral("Image Stitch")};
        QTest::newRow("with image processing")
            << true
            << QStringList{QStringLiteral("Fake IPP Panel"), QStringLiteral("Image Stitch")};
    }

    void pluginMenusStandAtIndexThree()
    {
        QFETCH(bool, withIpp);
        QFETCH(QStringList, fromThree);
        PluginsProgram program;
        QString why;
        QVERIFY2(program.prepare(4, &why, withIpp), qPrintable(why));
        int code = 0;
        const QByteArray output = program.run(
            // The entry exists once the plug-in menus are built.
            {QStringLiteral("actionstate Auto Stitch ") + kStates,
             QStringLiteral("menus ") + kStates, QStringLiteral("quit 0")},
            {}, &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QStringList menus = program.states(QStringLiteral("menus "));
        QCOMPARE(menus.size(), 1);
        const QStringList titles = menus.first().mid(6).split(QLatin1Char('|'));
        QVERIFY2(titles.size() > 3 + fromThree.size(), qPrintable(menus.first()));
        QCOMPARE(titles.mid(3, fromThree.size()), fromThree);
        QCOMPARE(titles.count(QStringLiteral("Image Stitch")), 1);
    }

    // The stitching plug-in's live entry waits for a playing camera; a run
    // drawn and stopped (unchecking the entry, or the tab menu's "Finish
    // Stitch", which unchecks it) leaves its result as an unsaved tab
    // "Stitch*".
    void stitchRunLeavesResultTab_data()
    {
        QTest::addColumn<QString>("stopStep");
        QTest::newRow("entry unchecked") << QStringLiteral("trigger Auto Stitch");
        QTest::newRow("tab menu")
            << QStringLiteral("tabmenu %1 Auto Stitch|Finish Stitch").arg(kTabs);
    }

    void stitchRunLeavesResultTab()
    {
        QFETCH(QString, stopStep);
        PluginsProgram program;
        QString why;
        QVERIFY2(program.prepare(12, &why), qPrintable(why));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("actionstate Auto Stitch ") + kStates,
             QStringLiteral("actionstate %1 %2").arg(kIppAction, kStates),
             QStringLiteral("dclick CameraList/listWidget Fake A"),
             // Waits until the camera's preview has enabled it.
             QStringLiteral("trigger Auto Stitch"),
             QStringLiteral("tab %1 Auto Stitch").arg(kTabs),
             QStringLiteral("wait 500"),
             QStringLiteral("actionstate Auto Stitch ") + kStates, stopStep,
             QStringLiteral("tab %1 Stitch*").arg(kTabs),
             QStringLiteral("wait 300"),
             QStringLiteral("actionstate Auto Stitch ") + kStates,
             QStringLiteral("tabs %1 %2").arg(kTabs, kStates), QStringLiteral("quit 0")},
            {}, &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));

        QCOMPARE(program.states(QStringLiteral("Auto Stitch ")),
                 QStringList({QStringLiteral("Auto Stitch enabled=0 checked=0"),
                              QStringLiteral("Auto Stitch enabled=1 checked=1"),
                              QStringLiteral("Auto Stitch enabled=1 checked=0")}));
        // The image-processing plug-in's command sits in the "Image" menu.
        QCOMPARE(program.states(kIppAction + QLatin1Char(' ')).size(), 1);

        const QStringList tabs = program.states(QStringLiteral("tabs "));
        QCOMPARE(tabs.size(), 1);
        const QStringList open = tabTitles(tabs.first());
        QVERIFY2(open.contains(QStringLiteral("Stitch*")), qPrintable(tabs.first()));
        QVERIFY2(!open.contains(QStringLiteral("Auto Stitch")), qPrintable(tabs.first()));

        const QStringList log = program.pluginLog();
        const QString all = log.join(QLatin1Char('\n'));
        const int mode = indexOf(log, QStringLiteral("onSetStitchMode false"));
        const int viewer = indexOf(log, QStringLiteral("SetViewer viewer"));
        const int start = indexOf(log, QStringLiteral("onEnableStitchThread 1"));
        const int sent = indexOf(log, QStringLiteral("stitch tiles sent"));
        const int stop = indexOf(log, QStringLiteral("onEnableStitchThread 0"));
        const int finish = indexOf(log, QStringLiteral("emit PreviewEvent 5"));
        QVERIFY2(mode >= 0 && viewer >= 0, qPrintable(all));
        QVERIFY2(start > mode && start > viewer, qPrintable(all));
        QVERIFY2(sent > start, qPrintable(all));
        QVERIFY2(stop > start && finish > stop, qPrintable(all));
        // Stopped by the user, not cancelled at exit.
        QVERIFY2(indexOf(log, QStringLiteral("onEnableStitchThread 2")) < 0, qPrintable(all));
    }

    // An opened image goes through the image-processing plug-in's command
    // into a new tab, and the tab menu's "File Property" shows the file's
    // name and size.
    void openedImageProcessedAndItsPropertiesShown()
    {
        PluginsProgram program;
        QString why;
        QVERIFY2(program.prepare(4, &why), qPrintable(why));
        const QString picture = program.path(QStringLiteral("slide.png"));
        QVERIFY(TvTest::writePatternImage(picture, QSize(40, 30)));
        const qint64 size = QFileInfo(picture).size();
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("trigger actionOpen"),
             QStringLiteral("tab %1 slide.png").arg(kTabs),
             QStringLiteral("trigger ") + kIppAction,
             QStringLiteral("tab %1 New*").arg(kTabs),
             QStringLiteral("tabmenu %1 slide.png|File Property").arg(kTabs),
             QStringLiteral("wait 300"),
             QStringLiteral("tabs %1 %2").arg(kTabs, kStates),
             QStringLiteral("quit 0")},
            // The image to open, then the property dialog closed.
            {QJsonObject{{QStringLiteral("paths"), QJsonArray{picture}}},
             QJsonObject{{QStringLiteral("result"), 1}}},
            &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));

        const QStringList tabs = program.states(QStringLiteral("tabs "));
        QCOMPARE(tabs.size(), 1);
        const QStringList open = tabTitles(tabs.first());
        QVERIFY2(open.contains(QStringLiteral("slide.png")), qPrintable(tabs.first()));
        QVERIFY2(open.contains(QStringLiteral("New*")), qPrintable(tabs.first()));

        const QList<QJsonObject> shown = program.dialogsShown();
        QVERIFY2(!shown.isEmpty(), qPrintable(failure(output)));
        QCOMPARE(shown.first().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("open file"));
        QJsonObject properties;
        for (const QJsonObject &dialog : shown) {
            if (dialog.value(QStringLiteral("kind")).toString() == QLatin1String("dialog"))
                properties = dialog;
        }
        QVERIFY2(!properties.isEmpty(), qPrintable(failure(output)));
        QStringList labels;
        for (const QJsonValue &label : properties.value(QStringLiteral("labels")).toArray())
            labels << label.toString();
        const QString text = labels.join(QLatin1Char('\n'));
        QVERIFY2(labels.contains(QStringLiteral("slide.png")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("%1 bytes").arg(size)), qPrintable(text));
        QCOMPARE(shown.size(), 2);
    }

    // Quitting while a stitching run is going (the worker still blocked in
    // its tile emits, or all tiles sent and the run waiting to be stopped)
    // cancels the run, serves the worker until it reports, and exits with 0.
    void quitDuringRunExitsCleanly_data()
    {
        QTest::addColumn<int>("tileCount");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("arriving");
        // Drawn tiles come slowly (one graphics item each): thousands are
        // still to come when the quit follows the tab.
        QTest::newRow("tiles arriving") << 3000 << 0 << true;
        QTest::newRow("tiles sent") << 4 << 500 << false;
    }

    void quitDuringRunExitsCleanly()
    {
        QFETCH(int, tileCount);
        QFETCH(int, waitMs);
        QFETCH(bool, arriving);
        PluginsProgram program;
        QString why;
        QVERIFY2(program.prepare(tileCount, &why), qPrintable(why));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget Fake A"),
             QStringLiteral("trigger Auto Stitch"),
             QStringLiteral("tab %1 Auto Stitch").arg(kTabs),
             QStringLiteral("wait %1").arg(waitMs), QStringLiteral("quit 0")},
            {}, &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));

        const QStringList log = program.pluginLog();
        const QString all = log.join(QLatin1Char('\n'));
        const int start = indexOf(log, QStringLiteral("onEnableStitchThread 1"));
        const int cancel = indexOf(log, QStringLiteral("onEnableStitchThread 2"));
        QVERIFY2(start >= 0 && cancel > start, qPrintable(all));
        QVERIFY2(indexOf(log, QStringLiteral("emit PreviewEvent 6")) > cancel, qPrintable(all));
        const int sent = indexOf(log, QStringLiteral("stitch tiles sent"));
        QVERIFY2(sent > start, qPrintable(all));
        QCOMPARE(cancel < sent, arriving);
        QVERIFY2(indexOf(log, QStringLiteral("onEnableStitchThread 0")) < 0, qPrintable(all));
    }
};

TV_TEST_MAIN(TestPluginsProgram)
#include "tst_plugins_program.moc"
