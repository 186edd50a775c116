/*
 * Builds the main window over a folder of fake plug-ins and checks the menus, tabs, dialogs and
 * image processing that come out of it. Each test copies its libraries and their JSON files into
 * the folder chosen by init() and only then constructs MainWindowFixture, so the plug-ins are in
 * place before the window exists. After that it drives the plug-in through menu actions or by
 * invoking its methods by name. What reached the plug-in, and in which order, is read back from
 * the list of calls the plug-in itself recorded.
 */
#include "testkit.h"

#include "fixtures.h"
#include "imageprocessmanager.h"
#include "kxdata.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "pictureviewer.h"
#include "scripteddialogs.h"
#include "uimanager.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QJsonArray>
#include <QMainWindow>
#include <QMenuBar>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QTabWidget>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::ImageProcessManager;
using ORVIK::GLOBAL::UIManager;
using ORVIK::UI::PictureViewer;

namespace {

// Leaves the widget key out altogether when no name is given: entry("Auto Stitch", 2) has just
// name and kind, while entry("Static Stitch", 3, "stitchWindow") has all three keys.
QJsonObject entry(const QString &name, int kind, const QString &widget = QString())
{
    QJsonObject object{{"name", name}, {"kind", kind}};
    if (!widget.isEmpty())
        object.insert("widget", widget);
    return object;
}

// These menu texts are also the keys the tests pass to pluginActions().value(), and the realtime
// one is the expected tab text as well, so a text changed here must change there too.
QJsonObject edfConfig()
{
    return {{"name", "Extended Depth of Focus"},
            {"menu", QJsonArray{entry("Static Extended Depth of Focus", 3, "edfWindow"),
                                entry("Realtime Extended Depth of Focus", 2)}}};
}

// Used with the same library as edfConfig(): the two plug-ins differ only in the name of the
// copied file and in this JSON beside it.
QJsonObject stitchConfig()
{
    return {{"name", "Image Stitch"},
            {"tileTypes", QJsonArray{1, 2, 3, 4, 9}},
            {"tileCount", 100},
            {"menu", QJsonArray{entry("Static Stitch", 3, "stitchWindow"), entry("Auto Stitch", 2),
                                entry("Manual Stitch", 2)}}};
}

// Counts up and is not reset, because going back to a number would bring back a path whose library
// is still loaded. The first test to run gets Plugins1.
int g_folderNumber = 0;

// A fresh folder per test: a library path once loaded stays loaded in this
// process (the fixture drops its loaders without unloading).
QString pluginFolder()
{
    return QDir::current().filePath(QStringLiteral("Plugins%1").arg(g_folderNumber));
}

// Pairs the files by base name: "libA_edf" gives libA_edf.so and libA_edf.json in the same folder.
// An empty config writes no JSON file at all. The returned path is what pluginObject() needs to
// reach the same plug-in instance as the window, and the call belongs before the fixture is
// constructed.
QString addPlugin(const QString &library, const QString &base, const QJsonObject &config)
{
    const QString folder = pluginFolder();
    const QString path = TvTest::copyTestPlugin(library, folder, base + QStringLiteral(".so"));
    if (!config.isEmpty())
        TvTest::writeJsonFile(folder + QLatin1Char('/') + base + QStringLiteral(".json"), config);
    return path;
}

// The loaded plug-in object of a file (the loader shares one per path).
QObject *pluginObject(const QString &path)
{
    // Destroying the temporary loader does not unload the library, so the pointer outlives this
    // line. It ends with the plug-in, which is why the tests finish with the object before they
    // call fixture.close(). A library that cannot be loaded gives null.
    return QPluginLoader(path).instance();
}

QStringList calls(QObject *plugin)
{
    QStringList out;
    // The test knows the plug-in only as a QObject, so the method is found by name at run time. If
    // the invocation fails, the list stays empty and reads like a plug-in that was never called.
    QMetaObject::invokeMethod(plugin, "calls", Q_RETURN_ARG(QStringList, out));
    return out;
}

// Returns the position of the first match, so two results can be compared to check order, and -1
// when nothing matches. Matching by prefix lets "on_getScale" find the entry whatever arguments
// are recorded after it.
int indexOfCall(QObject *plugin, const QString &prefix)
{
    const QStringList list = calls(plugin);
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).startsWith(prefix))
            return i;
    }
    return -1;
}

// The list keeps the tab order, so an index found in it can go straight to widget() or
// onViewerTabClose().
QStringList tabTexts(QTabWidget *tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

} // namespace

// QtTest runs the private slots in order of declaration, calls init() and cleanup() around every
// data row, and feeds each test from the slot of the same name ending in _data.
class TestPluginHost : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void emptyFolderSendsScaleOnce_data();
    void emptyFolderSendsScaleOnce();
    void twoPluginsGiveTwoMenus();
    void mergeRunOpensTabAndStops();
    void stitchRunDrawsTilesAndCancels();
    void exitDuringRunDoesNotDeadlock();
    void imageProcessing_data();
    void imageProcessing();
    void imageProcessingNullRequest();

private:
    // One test object serves the whole run, so these paths survive from test to test and point to
    // an older folder once init() has moved on. A test that needs them must assign them first.
    QString m_edf;
    QString m_stitch;
};

void TestPluginHost::init()
{
    // The number has to advance before the folder name is used, so that both managers and the
    // later addPlugin() calls agree on it. The folder itself is not created here, which the
    // "missing folder" row relies on.
    ++g_folderNumber;
    UIManager::setPluginFolder(pluginFolder());
    ImageProcessManager::setPluginFolder(pluginFolder());
}

// The folder is set through static functions and so outlives any one window; resetting it keeps
// this test's folder from leaking into whatever runs next.
void TestPluginHost::cleanup()
{
    UIManager::setPluginFolder(QString());
    ImageProcessManager::setPluginFolder(QString());
}

void TestPluginHost::emptyFolderSendsScaleOnce_data()
{
    QTest::addColumn<bool>("makeFolder");
    QTest::newRow("empty folder") << true;
    QTest::newRow("missing folder") << false;
}

void TestPluginHost::emptyFolderSendsScaleOnce()
{
    QFETCH(bool, makeFolder);
    if (makeFolder)
        QVERIFY(QDir().mkpath(pluginFolder()));
    std::unique_ptr<QSignalSpy> spy;
    // The scale signal goes out while the fixture is still being constructed. A spy attached after
    // the constructor would miss it, so the callback attaches it as soon as the manager is
    // available.
    MainWindowFixture fixture([&spy](UIManager &manager) {
        spy = std::make_unique<QSignalSpy>(&manager, &UIManager::signal_sendScale);
    });
    QCOMPARE(spy->count(), 1);
    QVERIFY(fixture.manager()->backEndNames().isEmpty());
    QVERIFY(fixture.manager()->pluginActions().isEmpty());
}

void TestPluginHost::twoPluginsGiveTwoMenus()
{
    m_edf = addPlugin("libfakeproc.so", "libA_edf", edfConfig());
    m_stitch = addPlugin("libfakeproc.so", "libb_stitch", stitchConfig());
    // Not a plug-in: skipped without a message.
    QVERIFY(TvTest::writeTextFile(pluginFolder() + "/readme.txt", "not a plug-in"));
    MainWindowFixture fixture;
    UIManager *manager = fixture.manager();
    QCOMPARE(manager->backEndNames(),
             QStringList({"Extended Depth of Focus", "Image Stitch"}));
    const QList<QAction *> bar = manager->menuBar->actions();
    // Guards the at(3) and at(4) below, which must not be reached with a shorter menu bar.
    QVERIFY(bar.size() > 4);
    // The plug-in menus stand in the opposite order to backEndNames(): the second name has the
    // menu at index 3, the first the one at index 4.
    QCOMPARE(bar.at(3)->text(), QStringLiteral("Image Stitch"));
    QCOMPARE(bar.at(4)->text(), QStringLiteral("Extended Depth of Focus"));

    const QMap<QString, QAction *> actions = manager->pluginActions();
    // These are the kind 2 entries: checkable and disabled at start, whereas the kind 3 entry
    // "Static Stitch" is enabled at once. Tests that start a run therefore have to enable the
    // action themselves.
    for (const char *live : {"Auto Stitch", "Manual Stitch", "Realtime Extended Depth of Focus"}) {
        QVERIFY2(actions.value(live), live);
        QVERIFY2(!actions.value(live)->isEnabled(), live);
        QVERIFY(actions.value(live)->isCheckable());
    }
    QVERIFY(actions.value("Static Stitch")->isEnabled());

    QDockWidget *window = nullptr;
    // The dock is recognised by the plug-in widget inside it, whose object name is the widget
    // value from the JSON; findChild() searches all levels below the dock.
    for (QDockWidget *dock : fixture.window()->findChildren<QDockWidget *>()) {
        if (dock->findChild<QWidget *>("stitchWindow"))
            window = dock;
    }
    QVERIFY(window);
    // Qt adds the title and system-menu hints that the button hints imply.
    QCOMPARE(int(window->windowFlags() & ~(Qt::WindowTitleHint | Qt::WindowSystemMenuHint)),
             0x0A008001);
    QVERIFY(window->isFloating());
    QCOMPARE(window->allowedAreas(), Qt::NoDockWidgetArea);
    QVERIFY(!manager->dockList().contains(window));
    // The plug-in heard the scale once, over its signature-string connection.
    QObject *stitch = pluginObject(m_stitch);
    QVERIFY(stitch);
    QVERIFY(indexOfCall(stitch, "on_getScale") >= 0);
    QVERIFY(indexOfCall(stitch, "SetParentWidget window") >= 0);
    fixture.close();
}

// Follows one run from start to final report: the viewer is handed over, a second live function is
// refused, a stop is requested, and the task still counts as running until the plug-in answers.
void TestPluginHost::mergeRunOpensTabAndStops()
{
    m_edf = addPlugin("libfakeproc.so", "libA_edf", edfConfig());
    m_stitch = addPlugin("libfakeproc.so", "libb_stitch", stitchConfig());
    MainWindowFixture fixture;
    UIManager *manager = fixture.manager();
    QObject *edf = pluginObject(m_edf);
    QAction *merge = manager->pluginActions().value("Realtime Extended Depth of Focus");
    QAction *stitch = manager->pluginActions().value("Auto Stitch");
    QVERIFY(merge && stitch);
    merge->setEnabled(true); // as a running preview does
    stitch->setEnabled(true);

    TvTest::ScriptedDialogs dialogs;
    merge->setChecked(true);
    QTabWidget *tabs = manager->central_tab;
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Realtime Extended Depth of Focus"));
    const int setViewer = indexOfCall(edf, "SetViewer viewer");
    const int enabled = indexOfCall(edf, "onEnableMergeThread 1");
    // A missing call gives -1, which is smaller than any found position, so presence is checked
    // before order. The viewer must arrive before the thread is enabled, or the run would begin
    // with nowhere to show its frames.
    QVERIFY(setViewer >= 0);
    QVERIFY(enabled > setViewer);
    // The report comes some time after the start, so this polls while events keep being processed
    // instead of checking once.
    QTRY_VERIFY(indexOfCall(edf, "emit mergeEvent 1") >= 0);

    // The answer is queued first because the box opens and closes inside setChecked(); afterwards
    // it would be too late to reply.
    dialogs.answerButton(QMessageBox::Ok);
    stitch->setChecked(true);
    QVERIFY(!stitch->isChecked());
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().first().text,
             QStringLiteral("Realtime Extended Depth of Focus alread start, please finish it!"));
    QCOMPARE(dialogs.shown().first().title, QStringLiteral("Image Stitch"));

    // Unchecking only asks the plug-in to stop. The result tab and the running task are both
    // expected straight afterwards, and the next start is refused in that interval.
    merge->setChecked(false);
    QVERIFY(manager->isTaskRunning());
    QVERIFY(tabTexts(tabs).contains(QStringLiteral("EDF*")));
    dialogs.answerButton(QMessageBox::Ok);
    merge->setChecked(true); // refused until the plug-in reported
    QVERIFY(!merge->isChecked());
    QCOMPARE(dialogs.shown().last().text,
             QStringLiteral("The task is running, please try again later!"));
    QTRY_VERIFY(!manager->isTaskRunning());
    TV_VERIFY_DIALOGS(dialogs);
    // If the tab were missing, indexOf() would give -1, widget(-1) null and the cast null, so the
    // check below covers a lost tab as well as a page of another type.
    auto *result = qobject_cast<PictureViewer *>(tabs->widget(tabTexts(tabs).indexOf("EDF*")));
    QVERIFY(result);
    QVERIFY(result->currentData()); // status 2's frame went to the viewer
    fixture.close(); // unloads the plug-ins, so later runs meet only their own
}

void TestPluginHost::stitchRunDrawsTilesAndCancels()
{
    m_stitch = addPlugin("libfakeproc.so", "libb_stitch", stitchConfig());
    MainWindowFixture fixture;
    UIManager *manager = fixture.manager();
    QObject *plugin = pluginObject(m_stitch);
    QAction *stitch = manager->pluginActions().value("Auto Stitch");
    stitch->setEnabled(true);
    TvTest::ScriptedDialogs dialogs;
    stitch->setChecked(true);
    QVERIFY(indexOfCall(plugin, "onSetStitchMode false") >= 0);
    QVERIFY(indexOfCall(plugin, "onEnableStitchThread 1") > indexOfCall(plugin, "SetViewer viewer"));
    // Waits until the plug-in has sent its tiles, so that the cancel meets a run that has already
    // been drawing.
    QTRY_VERIFY(indexOfCall(plugin, "stitch tiles sent") >= 0);
    QTabWidget *tabs = manager->central_tab;
    const int index = tabTexts(tabs).indexOf("Auto Stitch");
    // Rules out both -1 for a missing tab and position 0, as the run's tab is expected behind an
    // existing one.
    QVERIFY(index > 0);
    const int before = tabs->count();
    dialogs.answerButton(QMessageBox::Yes);
    manager->onViewerTabClose(index);
    QCOMPARE(dialogs.shown().first().text, QStringLiteral("Whether to close Auto Stitch?"));
    // The tab may disappear only after the close call has returned, hence the polling. The count
    // taken before includes the run's own tab, so exactly one tab must go.
    QTRY_COMPARE(tabs->count(), before - 1);
    QVERIFY(!tabTexts(tabs).contains("Auto Stitch"));
    QVERIFY(!stitch->isChecked());
    QTRY_VERIFY(!manager->isTaskRunning());
    TV_VERIFY_DIALOGS(dialogs);
    fixture.close();
}

// Closes right after the start, without waiting for any report. A deadlock would show as a hang
// inside close() rather than as a failed comparison.
void TestPluginHost::exitDuringRunDoesNotDeadlock()
{
    m_stitch = addPlugin("libfakeproc.so", "libb_stitch", stitchConfig());
    MainWindowFixture fixture;
    QAction *stitch = fixture.manager()->pluginActions().value("Auto Stitch");
    stitch->setEnabled(true);
    stitch->setChecked(true);
    fixture.close(); // cancels the run, waits for it, unloads
    QVERIFY(!fixture.manager()->isTaskRunning());
}

// Empty cells carry meaning: no call means the plug-in must not be asked to process, no message
// means no dialog may appear, and no newTab means the tab count must not change.
void TestPluginHost::imageProcessing_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("newTab");
    QTest::newRow("camera tab") << "camera" << "new" << "Process null rois=0" << QString()
                                << QString();
    QTest::newRow("frameless tab") << "empty" << "new" << QString()
                                   << "Cannot perform image processing.. " << QString();
    QTest::newRow("new image") << "image" << "new" << "Process 8x6 rois=0" << QString()
                               << "New*";
    QTest::newRow("in place") << "image" << "inplace" << "Process 8x6 rois=0" << QString()
                              << QString();
    QTest::newRow("null result") << "image" << "null" << "Process 8x6 rois=0" << QString()
                                 << QString();
}

void TestPluginHost::imageProcessing()
{
    QFETCH(QString, tab);
    QFETCH(QString, mode);
    QFETCH(QString, call);
    QFETCH(QString, message);
    QFETCH(QString, newTab);
    const QString path = addPlugin("libfakeipp.so", "libfakeipp", {{"name", "Fake IPP"}, {"mode", mode}});
    MainWindowFixture fixture;
    QObject *plugin = pluginObject(path);
    QVERIFY(plugin);
    QVERIFY(ImageProcessManager::instance()->plugins().contains("Fake IPP"));
    QTabWidget *tabs = fixture.manager()->central_tab;
    // The camera row adds nothing and keeps the tab that is current after start-up. The other rows
    // add a viewer and make it current, and only "image" gives it an 8x6 frame, which is where
    // "Process 8x6" comes from.
    if (tab != QLatin1String("camera")) {
        auto *viewer = new PictureViewer;
        viewer->SetMovieMode(true);
        if (tab == QLatin1String("image"))
            viewer->setData(new KxData(8, 6, ORVIK::GENERAL::IMAGE_RGB24), false);
        tabs->setCurrentIndex(tabs->addTab(viewer, "picture.png"));
        viewer->setFilePath(QDir::current().filePath("picture.png"));
    }
    const int before = tabs->count();
    TvTest::ScriptedDialogs dialogs;
    if (!message.isEmpty())
        dialogs.answerButton(QMessageBox::Ok);
    QMetaObject::invokeMethod(plugin, "requestProcess", Q_ARG(bool, false));
    if (call.isEmpty())
        QCOMPARE(calls(plugin).filter("Process ").size(), 0);
    else
        QVERIFY2(calls(plugin).contains(call), qPrintable(calls(plugin).join('|')));
    if (message.isEmpty()) {
        QVERIFY(dialogs.shown().isEmpty());
    } else {
        QCOMPARE(dialogs.shown().first().text, message);
        QCOMPARE(dialogs.shown().first().title, QStringLiteral("Tessaview Desk"));
    }
    if (newTab.isEmpty()) {
        QCOMPARE(tabs->count(), before);
    } else {
        QCOMPARE(tabs->count(), before + 1);
        QCOMPARE(tabs->tabText(tabs->currentIndex()), newTab);
    }
    // Processing in place adds no tab, so the star appended to the existing title is the visible
    // sign of the change.
    if (mode == QLatin1String("inplace"))
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("picture.png*"));
    TV_VERIFY_DIALOGS(dialogs);
}

// Passes true where imageProcessing() passes false, and expects neither a processing call nor a
// dialog. The empty config also means that this plug-in is loaded without a JSON file.
void TestPluginHost::imageProcessingNullRequest()
{
    const QString path = addPlugin("libfakeipp.so", "libfakeipp", {});
    MainWindowFixture fixture;
    QObject *plugin = pluginObject(path);
    TvTest::ScriptedDialogs dialogs;
    QMetaObject::invokeMethod(plugin, "requestProcess", Q_ARG(bool, true));
    QCOMPARE(calls(plugin).filter("Process ").size(), 0);
    QVERIFY(dialogs.shown().isEmpty());
}

TV_TEST_MAIN(TestPluginHost)
#include "tst_pluginhost.moc"
