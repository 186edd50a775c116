/*
 * Tests what happens to the image tabs of the main window when they are saved, closed, switched or
 * used through their menu, driving UIManager directly instead of clicking. A test that needs a
 * plug-in copies a fake one into a numbered folder before it builds the MainWindowFixture, and
 * later reads back the calls the plug-in recorded. Tabs come from addTab(), and dialog answers are
 * queued in ScriptedDialogs before the action that opens the dialog. The SettingsManager instance
 * is shared by the whole process, so values set in one test reach the next unless cleanup() puts
 * them back.
 */
#include "testkit.h"

#include "component/ctabbar.h"
#include "chistogramwidget.h"
#include "component/ctabwidget.h"
#include "fixtures.h"
#include "kxdata.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "pictureviewer.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "ui_mainwindow.h"
#include "uimanager.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>

#include <cstring>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::GLOBAL::UIManager;
using ORVIK::UI::CHistogramWidget;
using ORVIK::UI::DialogRequest;
using ORVIK::UI::PictureViewer;

namespace {

// Raised by init() before each test function and data row, so folder names are not reused within a
// process: the first run gets TabPlugins1 and tabs1, the second TabPlugins2 and tabs2.
int g_folderNumber = 0;

// Follows g_folderNumber, so init() and addFakeProc() agree on the folder as long as the number
// stays put during a test.
QString pluginFolder()
{
    return QDir::current().filePath(QStringLiteral("TabPlugins%1").arg(g_folderNumber));
}

// A fresh folder per test: a loaded library path stays loaded in the process.
QObject *addFakeProc(const QString &base, const QJsonObject &config)
{
    const QString folder = pluginFolder();
    const QString path = TvTest::copyTestPlugin(QStringLiteral("libfakeproc.so"), folder,
                                                base + QStringLiteral(".so"));
    // The configuration sits beside the library under the same base name, libfluo.json next to
    // libfluo.so, and is written before the library is loaded.
    TvTest::writeJsonFile(folder + QLatin1Char('/') + base + QStringLiteral(".json"), config);
    // Null means that the copy or the load failed, which callers check first. Destroying the
    // temporary loader does not unload the library, and another QPluginLoader on the same file
    // hands out this same root object, so a test can ask it what the program did.
    return path.isEmpty() ? nullptr : QPluginLoader(path).instance();
}

// The fluorescence plug-in: its viewer, tool-bar widget and laboratory panel.
QObject *addFluoProc()
{
    return addFakeProc(QStringLiteral("libfluo"),
                       {{"name", "Fluo"},
                        {"needViewer", true},
                        {"toolBarWidget", true},
                        {"panels", QJsonObject{{"Fluo Laboratory", "fluoLab"}}}});
}

// The method is called by name through the meta-object, so the test needs no header of the
// plug-in. If the call cannot be made the list stays empty and countCalls() gives 0.
QStringList calls(QObject *plugin)
{
    QStringList out;
    QMetaObject::invokeMethod(plugin, "calls", Q_RETURN_ARG(QStringList, out));
    return out;
}

// Matching by prefix lets a caller leave out trailing arguments or include them:
// "on_count_CloseTab true" and "on_count_CloseTab false" are counted apart.
int countCalls(QObject *plugin, const QString &prefix)
{
    int count = 0;
    for (const QString &call : calls(plugin))
        count += call.startsWith(prefix) ? 1 : 0;
    return count;
}

// An 8 x 6 RGB still whose rows differ (row y has value 30 + 30 y), so a
// vertical flip shows.
KxData *rowFrame()
{
    auto *frame = new KxData(8, 6, ORVIK::GENERAL::IMAGE_RGB24);
    // Rows are packed without padding, 24 bytes each: row 5 starts at byte 120 and is filled with
    // 180. The three channels are equal, so the picture is gray even as RGB.
    for (int y = 0; y < 6; ++y)
        std::memset(frame->GetData() + y * 8 * 3, 30 + 30 * y, 8 * 3);
    return frame;
}

// A still tab with title and file path; returns its index.
int addTab(UIManager *manager, const QString &title, const QString &path,
           KxData *frame = rowFrame())
{
    // The default frame argument is evaluated at each call, so two tabs made this way do not share
    // a frame. The title is set last, replacing whatever text the tab had, because the tests
    // depend on its exact wording, including a trailing "*".
    const int index = manager->AddViewerTab(frame, path);
    auto *viewer = qobject_cast<PictureViewer *>(manager->central_tab->widget(index));
    viewer->setFilePath(path);
    manager->central_tab->setTabText(index, title);
    return index;
}

// Gives null when the index is out of range or the tab holds some other kind of widget.
PictureViewer *viewerAt(UIManager *manager, int index)
{
    return qobject_cast<PictureViewer *>(manager->central_tab->widget(index));
}

// A position in this list is the tab's index, so tests use indexOf() on it to find a tab. Index 0
// is the camera tab, which is why they then check for a result above 0 and not just for one that
// is not -1.
QStringList tabTexts(UIManager *manager)
{
    QStringList texts;
    for (int i = 0; i < manager->central_tab->count(); ++i)
        texts << manager->central_tab->tabText(i);
    return texts;
}

// The centre of the tab in the tab bar's own coordinates, the form in which the tests tell
// PrepareTabMenu() which tab was clicked.
QPoint tabPoint(MainWindowFixture &fixture, int index)
{
    return fixture.form()->central_tab->cTabBar()->tabRect(index).center();
}

// Joins each request as "title: text" in the order shown, so one comparison checks the wording,
// the number and the order of the dialogs.
QStringList titlesShown(const TvTest::ScriptedDialogs &dialogs)
{
    QStringList titles;
    for (const DialogRequest &request : dialogs.shown())
        titles << request.title + QStringLiteral(": ") + request.text;
    return titles;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for its
// namesake, and init() and cleanup() run around each row, not just once per function.
class TestViewerTabs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void saveViewerTab_data();
    void saveViewerTab();
    void saveViewerTabKeepsGrayUpright();
    void failedSaveKeepsOldFileAndTitle();
    void closeTab_data();
    void closeTab();
    void closeCountTabTellsPlugins();
    void histogramPanelFollowsCurrentTab();
    void fluoTab_data();
    void fluoTab();
    void fluoToolBarFollowsSwitch();
    void fileProperty_data();
    void fileProperty();
    void copyFilePath();
    void finishStitchStopsRun();
    void returnAddsStitchImage_data();
    void returnAddsStitchImage();

private:
    // Absolute path of the folder for the current row's images. It is new for each row, so a file
    // found there was put there by that row.
    QString m_folder;
};

void TestViewerTabs::init()
{
    // The number has to go up first, since both folder names below are built from it. The plug-in
    // folder is set here, ahead of any fixture a test builds.
    ++g_folderNumber;
    UIManager::setPluginFolder(pluginFolder());
    m_folder = QDir::current().filePath(QStringLiteral("tabs%1").arg(g_folderNumber));
    QVERIFY(QDir().mkpath(m_folder));
}

void TestViewerTabs::cleanup()
{
    UIManager::setPluginFolder(QString());
    // These values outlive the fixture. With fluo_toolbar left on, for example,
    // fluoToolBarFollowsSwitch() would not find its switch off at the start. Qt Test runs this
    // after a failed test too, so a test need not restore them itself.
    auto settings = SettingsManager::instance();
    settings->auto_save = false;
    settings->draw_overlay_on_picture = false;
    settings->fluo_toolbar = false;
    QFile::remove(QDir::current().filePath(QStringLiteral("calibration")));
}

void TestViewerTabs::saveViewerTab_data()
{
    // Paths relative to the test's folder; "" is none.
    QTest::addColumn<QString>("viewerPath");
    // Files created with the content "old" before the save, to see which of them survive.
    QTest::addColumn<QStringList>("existing");
    // Target handed to SaveViewerTab(); "" passes an empty string, which leaves the choice to the
    // viewer's own path, the dialog or auto save.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<QString>("dialogAnswer"); // "-" no dialog, "" cancelled
    // A name ending in "*" stands for a file whose name is not known beforehand.
    QTest::addColumn<QString>("written");      // "" nothing
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("overlay"); // drawn into the image, no annotation file
    // Saving without a target overwrites the viewer's own file in place, with no number added,
    // unlike the rows that name an existing target.
    QTest::newRow("own file rewritten") << "own.png" << QStringList{"own.png"} << ""
                                        << false << "-" << "own.png" << "own.png" << false;
    QTest::newRow("overlay drawn in") << "own.png" << QStringList{} << "" << false << "-"
                                      << "own.png" << "own.png" << true;
    QTest::newRow("existing target gets (1)")
        << "own.png" << QStringList{"shot.png"} << "shot.png" << false << "-" << "shot(1).png"
        << "shot(1).png" << false;
    // The number goes after the part before the first dot: shot.v2.png is taken, so shot(1).png is
    // tried, is taken as well, and shot(2).png is written.
    QTest::newRow("next free number")
        << "own.png" << QStringList{"shot.v2.png", "shot(1).png"} << "shot.v2.png" << false << "-"
        << "shot(2).png" << "shot(2).png" << false;
    QTest::newRow("missing folder made") << "own.png" << QStringList{} << "new/sub/shot.bmp"
                                         << false << "-" << "new/sub/shot.bmp" << "shot.bmp"
                                         << false;
    QTest::newRow("no file asks") << "" << QStringList{} << "" << false << "asked.png"
                                  << "asked.png" << "asked.png" << false;
    // A viewer path of "Stitch*" is not a real file, so the save has to ask for a name as if there
    // were no path at all.
    QTest::newRow("stopped run asks") << "Stitch*" << QStringList{} << "" << false << "run.bmp"
                                      << "run.bmp" << "run.bmp" << false;
    // The star in this title is literal: nothing is written, so the tab has to keep its old text.
    QTest::newRow("cancelled dialog") << "" << QStringList{} << "" << false << "" << ""
                                      << "title*" << false;
    QTest::newRow("auto save names it") << "" << QStringList{} << "" << true << "-"
                                        << "gallery/*" << "*" << false;
}

void TestViewerTabs::saveViewerTab()
{
    QFETCH(QString, viewerPath);
    QFETCH(QStringList, existing);
    QFETCH(QString, path);
    QFETCH(bool, autoSave);
    QFETCH(QString, dialogAnswer);
    QFETCH(QString, written);
    QFETCH(QString, title);
    QFETCH(bool, overlay);
    const QDir folder(m_folder);
    for (const QString &name : existing)
        QVERIFY(TvTest::writeTextFile(folder.filePath(name), "old"));
    MainWindowFixture fixture;
    UIManager *manager = fixture.manager();
    auto settings = SettingsManager::instance();
    settings->auto_save = autoSave;
    settings->gallery_path = folder.filePath(QStringLiteral("gallery"));
    settings->gallery_sub_path = QString();
    settings->image_file_format = QStringLiteral("png");
    settings->draw_overlay_on_picture = overlay;
    // Only names ending in .png become full paths. "Stitch*" and "" go to the viewer unchanged,
    // because those rows test a path that is not a usable file.
    const QString own = viewerPath.endsWith(QLatin1String(".png")) ? folder.filePath(viewerPath)
                                                                   : viewerPath;
    const int index = addTab(manager, QStringLiteral("title*"), own);

    TvTest::ScriptedDialogs dialogs;
    // Three cases: "" queues a cancel, a name queues that file, and "-" queues nothing, so that
    // the count of shown dialogs below must be 0.
    if (dialogAnswer == QLatin1String(""))
        dialogs.answerCancel();
    else if (dialogAnswer != QLatin1String("-"))
        dialogs.answerFile(folder.filePath(dialogAnswer));
    // An empty path is not joined to the folder, since that would turn "no target" into the path
    // of the folder itself.
    const bool saved =
        manager->SaveViewerTab(index, path.isEmpty() ? QString() : folder.filePath(path));
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(saved, !written.isEmpty());
    QCOMPARE(dialogs.shown().size(), dialogAnswer == QLatin1String("-") ? 0 : 1);
    // Files other than the one written must keep their content; in the "next free number" row that
    // covers both shot.v2.png and shot(1).png.
    for (const QString &name : existing) {
        if (name != written)
            QCOMPARE(TvTest::readFileBytes(folder.filePath(name)), QByteArray("old"));
    }
    if (written.isEmpty()) {
        QCOMPARE(manager->central_tab->tabText(index), title);
        return;
    }
    QString file = folder.filePath(written);
    // For the auto-save row the folder listing supplies the name. Exactly one PNG must be there,
    // and its name then becomes the expected tab title, while its full path is expected as tool
    // tip and viewer path.
    if (written.endsWith(QLatin1Char('*'))) {
        const QStringList made = QDir(folder.filePath(QStringLiteral("gallery")))
                                     .entryList({QStringLiteral("*.png")}, QDir::Files);
        QCOMPARE(made.size(), 1);
        file = folder.filePath(QStringLiteral("gallery/") + made.first());
        title = made.first();
    }
    const QImage image(file);
    QVERIFY(!image.isNull());
    // The 8 x 6 size is expected only of a picture saved without overlays.
    if (!overlay)
        QCOMPARE(image.size(), QSize(8, 6));
    QCOMPARE(manager->central_tab->tabText(index), title);
    QCOMPARE(manager->central_tab->tabToolTip(index), file);
    QCOMPARE(viewerAt(manager, index)->filePath(), file);
    // The annotations go beside the image unless the overlays are drawn in.
    QVERIFY(viewerAt(manager, index)->annotationManager());
    // completeBaseName() drops just the last ending, so shot(1).png is paired with shot(1).json.
    const QFileInfo info(file);
    QCOMPARE(QFile::exists(info.absolutePath() + QLatin1Char('/') + info.completeBaseName()
                           + QStringLiteral(".json")),
             !overlay);
}

// Compares the saved file with what the viewer displays instead of with fixed values, so it holds
// whatever gray conversion the viewer uses, as long as both agree.
void TestViewerTabs::saveViewerTabKeepsGrayUpright()
{
    MainWindowFixture fixture;
    UIManager *manager = fixture.manager();
    const int index = addTab(manager, QStringLiteral("gray*"), QString());
    PictureViewer *viewer = viewerAt(manager, index);
    viewer->setGrayScale(true);
    const QImage display = viewer->GetDisplayImage().convertToFormat(QImage::Format_Grayscale8);
    QCOMPARE(display.size(), QSize(8, 6));
    // Guards the test itself: if the top and bottom rows looked alike, a file saved upside down
    // would pass the loop below.
    QVERIFY(qGray(display.pixel(0, 0)) != qGray(display.pixel(0, 5)));
    const QString path = QDir(m_folder).filePath(QStringLiteral("gray.png"));
    QVERIFY(manager->SaveViewerTab(index, path));
    const QImage saved = QImage(path).convertToFormat(QImage::Format_Grayscale8);
    QCOMPARE(saved.size(), QSize(8, 6));
    // Pixels within a row are equal, so one column is enough. In a flipped file row 0 would carry
    // the gray of row 5 and fail at once.
    for (int y = 0; y < 6; ++y)
        QCOMPARE(qGray(saved.pixel(3, y)), qGray(display.pixel(3, y)));
}

void TestViewerTabs::failedSaveKeepsOldFileAndTitle()
{
    // JPEG refuses widths over 65500 only once the file is open: a writer
    // that truncated the target first would lose the old file.
    const QString path = QDir(m_folder).filePath(QStringLiteral("wide.jpg"));
    QVERIFY(TvTest::writeTextFile(path, "old picture"));
    MainWindowFixture fixture;
    UIManager *manager = fixture.manager();
    // One row of 70000 pixels is over the 65500 limit while the frame stays small.
    auto *wide = new KxData(70000, 1, ORVIK::GENERAL::IMAGE_RGB24);
    std::memset(wide->GetData(), 77, size_t(wide->m_len));
    const int index = addTab(manager, QStringLiteral("wide.jpg*"), path, wide);
    TvTest::ScriptedDialogs dialogs;
    dialogs.answerButton(QMessageBox::Ok);
    // With an empty target the save goes to the viewer's own path, the existing wide.jpg, which is
    // the file at risk.
    QVERIFY(!manager->SaveViewerTab(index, QString()));
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.shown().first().text, QStringLiteral("Failed to save ") + path);
    QCOMPARE(TvTest::readFileBytes(path), QByteArray("old picture"));
    QCOMPARE(manager->central_tab->tabText(index), QStringLiteral("wide.jpg*"));
    // A failed image must not leave an annotation file behind either.
    QVERIFY(!QFile::exists(QDir(m_folder).filePath(QStringLiteral("wide.json"))));
    // Closing it with a save keeps the tab as well.
    dialogs.answerButton(QMessageBox::Ok);
    // The second argument asks for a save before closing. That save fails again, so a second
    // answer had to be queued, and the tab must stay with its star because the picture exists
    // nowhere else.
    QVERIFY(!manager->CloseViewerTab(index, true));
    QCOMPARE(manager->central_tab->tabText(index), QStringLiteral("wide.jpg*"));
    TV_VERIFY_DIALOGS(dialogs);
}

// The title and the path choose the question. A trailing "*" asks whether to save, with or without
// a path; no star and no path asks for confirmation; a plain title with a path closes without
// asking.
void TestViewerTabs::closeTab_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("withPath");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("closed");
    // Whether a.png exists afterwards. It is not there beforehand, even in the rows with a path,
    // so its presence proves that the close saved it.
    QTest::addColumn<bool>("fileWritten");
    using Buttons = QList<int>;
    const QString save = QStringLiteral("Save This Image: Whether to save this image");
    const QString sure = QStringLiteral("Close: Are you sure to close?");
    QTest::newRow("saved file closes at once")
        << "a.png" << true << Buttons{} << QStringList{} << true << false;
    QTest::newRow("no file asks, yes") << "a" << false << Buttons{QMessageBox::Yes}
                                       << QStringList{sure} << true << false;
    QTest::newRow("no file asks, no") << "a" << false << Buttons{QMessageBox::No}
                                      << QStringList{sure} << false << false;
    QTest::newRow("modified, no") << "a.png*" << false << Buttons{QMessageBox::No}
                                  << QStringList{save} << true << false;
    // Cancel differs from No: No drops the changes and closes, while Cancel leaves the tab open.
    QTest::newRow("modified, cancel") << "a.png*" << true << Buttons{QMessageBox::Cancel}
                                      << QStringList{save} << false << false;
    QTest::newRow("modified, yes saves first") << "a.png*" << true << Buttons{QMessageBox::Yes}
                                               << QStringList{save} << true << true;
}

void TestViewerTabs::closeTab()
{
    QFETCH(QString, title);
    QFETCH(bool, withPath);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, asked);
    QFETCH(bool, closed);
    QFETCH(bool, fileWritten);
    MainWindowFixture fixture;
    UIManager *manager = fixture.manager();
    const QString path = withPath ? QDir(m_folder).filePath(QStringLiteral("a.png")) : QString();
    const int index = addTab(manager, title, path);
    TvTest::ScriptedDialogs dialogs;
    for (int answer : answers)
        dialogs.answerButton(QMessageBox::StandardButton(answer));
    // Taken after the tab was added, so a successful close shows as exactly one tab fewer.
    const int before = manager->central_tab->count();
    manager->onViewerTabClose(index);
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(titlesShown(dialogs), asked);
    QCOMPARE(manager->central_tab->count(), closed ? before - 1 : before);
    // Rows without a path have no file to look for; the first half makes the left side false for
    // them.
    QCOMPARE(!path.isEmpty() && QFile::exists(path), fileWritten);
    if (closed)
        QVERIFY(!tabTexts(manager).contains(title));
    // The camera tab stays whatever happens; without a camera nothing is asked.
    manager->onViewerTabClose(0);
    QCOMPARE(manager->central_tab->tabText(0), QStringLiteral("No Camera Opened"));
    TV_VERIFY_DIALOGS(dialogs);
}

void TestViewerTabs::closeCountTabTellsPlugins()
{
    QObject *plugin = addFakeProc(QStringLiteral("libcount"), {{"name", "Particle Count"}});
    QVERIFY(plugin);
    MainWindowFixture fixture;
    UIManager *manager = fixture.manager();
    // The count tab takes its name from this one: cells.png leads to "Count_cells.png*".
    addTab(manager, QStringLiteral("cells.png"), QDir(m_folder).filePath("cells.png"));
    QMetaObject::invokeMethod(plugin, "emitGetCurrentData", Q_ARG(int, 0));
    const int count = tabTexts(manager).indexOf(QStringLiteral("Count_cells.png*"));
    QVERIFY(count > 0);
    // Opening the count tab reports false to the plug-in once, and closing it must report true
    // once; the two are counted separately so that neither can stand in for the other.
    QCOMPARE(countCalls(plugin, "on_count_CloseTab false"), 1);
    TvTest::ScriptedDialogs dialogs;
    // The star in the title makes the close ask about saving; No discards the result and lets the
    // tab go.
    dialogs.answerButton(QMessageBox::No);
    manager->onViewerTabClose(count);
    TV_VERIFY_DIALOGS(dialogs);
    QVERIFY(!tabTexts(manager).contains(QStringLiteral("Count_cells.png*")));
    QCOMPARE(countCalls(plugin, "on_count_CloseTab true"), 1);
    fixture.close();
}

// The panel shows the current tab's levels and average gray: right after a
// tab opens and again when the user goes back to an earlier tab.
void TestViewerTabs::histogramPanelFollowsCurrentTab()
{
    // Set before the window is built, so that the panel exists by the time GetHistogramWidget() is
    // asked for it.
    SettingsManager::instance()->histogram_visible = true;
    MainWindowFixture fixture;
    UIManager *manager = fixture.manager();
    CHistogramWidget *panel = manager->GetHistogramWidget();
    QVERIFY(panel);
    auto *left = panel->findChild<QSpinBox *>(QStringLiteral("spinBoxLeft"));
    auto *right = panel->findChild<QSpinBox *>(QStringLiteral("spinBoxRight"));
    auto *average = panel->findChild<QLabel *>(QStringLiteral("label_gray"));
    QVERIFY(left && right && average);
    // In a frame filled with one value the average is that value, so 40 must read exactly "40".
    // The two frames also differ in both levels, so numbers left over from the other tab are
    // noticed.
    auto uniform = [](uint8_t value, int low, int high) {
        auto *frame = new KxData(8, 4, ORVIK::GENERAL::IMAGE_RGB24);
        std::memset(frame->GetData(), value, frame->m_len);
        frame->SetLevels(low, high, 1.0);
        return frame;
    };
    const int first = addTab(manager, QStringLiteral("dark.png"), QDir(m_folder).filePath("dark.png"),
                             uniform(40, 10, 200));
    // The average is polled for up to five seconds, as it need not be there as soon as the tab
    // opens. The levels are read straight after it, without a wait of their own.
    QTRY_COMPARE_WITH_TIMEOUT(average->text(), QStringLiteral("40"), 5000);
    QCOMPARE(left->value(), 10);
    QCOMPARE(right->value(), 200);
    const int second = addTab(manager, QStringLiteral("bright.png"),
                              QDir(m_folder).filePath("bright.png"), uniform(220, 30, 250));
    QTRY_COMPARE_WITH_TIMEOUT(average->text(), QStringLiteral("220"), 5000);
    QCOMPARE(left->value(), 30);
    QCOMPARE(right->value(), 250);
    // No new frame arrives here, so 40, 10 and 200 can only come back through the change of tab.
    manager->central_tab->setCurrentIndex(first);
    QTRY_COMPARE_WITH_TIMEOUT(average->text(), QStringLiteral("40"), 5000);
    QCOMPARE(left->value(), 10);
    QCOMPARE(right->value(), 200);
    manager->central_tab->setCurrentIndex(second);
    QTRY_COMPARE_WITH_TIMEOUT(average->text(), QStringLiteral("220"), 5000);
    fixture.close();
}

void TestViewerTabs::fluoTab_data()
{
    // The button is stored as an int and turned back into a StandardButton when the answer is
    // queued.
    QTest::addColumn<int>("answer");
    QTest::newRow("yes ends the experiment") << int(QMessageBox::Yes);
    QTest::newRow("no keeps it") << int(QMessageBox::No);
}

void TestViewerTabs::fluoTab()
{
    QFETCH(int, answer);
    QObject *plugin = addFluoProc();
    QVERIFY(plugin);
    MainWindowFixture fixture;
    UIManager *manager = fixture.manager();
    PictureViewer *fluo = manager->fluoViewer();
    QVERIFY(fluo);
    QAction *fluoSwitch = manager->fluoLabAction();
    QVERIFY(fluoSwitch);
    // setChecked() emits toggled() but not triggered(), so the signal of a user's click is sent by
    // hand and the check mark is then set to match.
    emit fluoSwitch->triggered(true);
    fluoSwitch->setChecked(true);
    // An image with a file of its own, current while the experiment's tab is closed.
    const int image = addTab(manager, QStringLiteral("a.png"), QDir(m_folder).filePath("a.png"));
    QMetaObject::invokeMethod(plugin, "emitAddViewTab");
    const int tab = manager->central_tab->indexOf(fluo);
    QVERIFY(tab > 0);
    QCOMPARE(manager->central_tab->tabText(tab), QStringLiteral("Fluo"));
    // The experiment's tab is closed while another one is current, so a close that acted on the
    // current tab instead of the given index would remove a.png.
    manager->central_tab->setCurrentIndex(image);

    TvTest::ScriptedDialogs dialogs;
    dialogs.answerButton(QMessageBox::StandardButton(answer));
    manager->onViewerTabClose(tab);
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(titlesShown(dialogs),
             QStringList{QStringLiteral("Close: Whether to close the experiment?")});
    const bool yes = answer == QMessageBox::Yes;
    QCOMPARE(tabTexts(manager).contains(QStringLiteral("Fluo")), !yes);
    // The plug-in is told to close its case only after a yes. After a no the switch, the setting
    // and the tab must all stay as they were.
    QCOMPARE(countCalls(plugin, "close_case"), yes ? 1 : 0);
    QCOMPARE(fluoSwitch->isChecked(), !yes);
    QCOMPARE(SettingsManager::instance()->fluo_toolbar, !yes);
    QCOMPARE(manager->fluoViewer(), fluo); // kept for the next experiment
    QCOMPARE(manager->central_tab->currentIndex(), image);
    QVERIFY(tabTexts(manager).contains(QStringLiteral("a.png")));
    if (yes) {
        // The fluorescence viewer outlives its tab; the manager keeps it.
        manager->central_tab->addTab(fluo, QStringLiteral("Fluo"));
    }
    fixture.close();
}

void TestViewerTabs::fluoToolBarFollowsSwitch()
{
    QObject *plugin = addFluoProc();
    QVERIFY(plugin);
    MainWindowFixture fixture;
    UIManager *manager = fixture.manager();
    QAction *fluoSwitch = manager->fluoLabAction();
    QAction *tool = manager->fluoToolBarAction();
    QVERIFY(fluoSwitch && tool);
    // The cached setting (off) was applied once the bar was built.
    QVERIFY(!fluoSwitch->isChecked());
    QVERIFY(!tool->isVisible());
    emit fluoSwitch->triggered(true);
    fluoSwitch->setChecked(true);
    QVERIFY(tool->isVisible());
    QVERIFY(SettingsManager::instance()->fluo_toolbar);
    // The plug-in takes its tool bar away.
    QMetaObject::invokeMethod(plugin, "emitRemoveFluoToolBar");
    // The plug-in's request has to hide the tool bar and also clear the switch, or the next click
    // on the switch would turn off a bar that is already gone.
    QVERIFY(!tool->isVisible());
    QVERIFY(!fluoSwitch->isChecked());
    // The experiment was never opened here, so the viewer is given a tab, and with it a parent
    // widget, before the window closes, as fluoTab() does after a yes.
    manager->central_tab->addTab(manager->fluoViewer(), QStringLiteral("Fluo"));
    fixture.close();
}

void TestViewerTabs::fileProperty_data()
{
    QTest::addColumn<QString>("file"); // "" no file path
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("message");
    QTest::newRow("file") << "cells.png" << true << QString();
    // The %1 is replaced by the full path in the test, since the folder changes with each row.
    QTest::newRow("missing file") << "gone.png" << false << "The file %1 does not exist.";
    QTest::newRow("no file") << "" << false << "This image has not been saved to a file yet.";
}

void TestViewerTabs::fileProperty()
{
    QFETCH(QString, file);
    QFETCH(bool, exists);
    QFETCH(QString, message);
    const QString path = file.isEmpty() ? QString() : QDir(m_folder).filePath(file);
    // The content is not a picture, so "PNG File" must come from the name's ending. The length
    // gives the size text: 1500 / 1024 = 1.4648, shown as 1.46 KB.
    if (exists)
        QVERIFY(TvTest::writeTextFile(path, QByteArray(1500, 'x')));
    MainWindowFixture fixture;
    UIManager *manager = fixture.manager();
    const int index = addTab(manager, QStringLiteral("cells"), path);
    TvTest::ScriptedDialogs dialogs;
    QMap<QString, QString> values;
    if (exists) {
        // The labels are read in the callback, while the dialog is there to be searched. The
        // lambda fills values by reference, so the map has to be declared before it and outlive
        // the dialog.
        dialogs.answerDialogResult(QDialog::Rejected, [&values](QDialog *dialog) {
            for (const char *name :
                 {"name_value", "folder_value", "size_value", "type_value", "modified_value"})
                values.insert(name, dialog->findChild<QLabel *>(name)->text());
        });
    } else {
        dialogs.answerButton(QMessageBox::Ok);
    }
    // The menu is prepared for the tab under this point first; the state of its actions is looked
    // up afterwards.
    fixture.manager()->PrepareTabMenu(tabPoint(fixture, index), false);
    QAction *property = manager->tabMenuAction(QStringLiteral("File Property"));
    // The entry stays enabled without a file too, because the answer is then a message and not a
    // greyed-out action.
    QVERIFY(property->isVisible() && property->isEnabled());
    property->trigger();
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.shown().size(), 1);
    if (!exists) {
        QCOMPARE(dialogs.shown().first().kind, DialogRequest::MessageBox);
        QCOMPARE(dialogs.shown().first().title, QStringLiteral("File Property"));
        QCOMPARE(dialogs.shown().first().text,
                 message.contains(QLatin1String("%1")) ? message.arg(path) : message);
        return;
    }
    QCOMPARE(dialogs.shown().first().title, QStringLiteral("cells.png Properties"));
    QCOMPARE(values.value("name_value"), QStringLiteral("cells.png"));
    QCOMPARE(values.value("folder_value"), m_folder);
    QCOMPARE(values.value("size_value"), QStringLiteral("1.46 KB (1500 bytes)"));
    QCOMPARE(values.value("type_value"), QStringLiteral("PNG File"));
    QCOMPARE(values.value("modified_value"),
             QFileInfo(path).lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

void TestViewerTabs::copyFilePath()
{
    MainWindowFixture fixture;
    UIManager *manager = fixture.manager();
    const QString path = QDir(m_folder).filePath(QStringLiteral("cells.png"));
    addTab(manager, QStringLiteral("cells.png"), path);
    const int other = addTab(manager, QStringLiteral("b.png"), QDir(m_folder).filePath("b.png"));
    // A known text replaces whatever the clipboard held, so an earlier copy of the path cannot
    // make the test pass.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The menu is opened on the tab before the last one added, so the copied path must belong to
    // the clicked tab and not to b.png.
    manager->PrepareTabMenu(tabPoint(fixture, other - 1), false);
    manager->tabMenuAction(QStringLiteral("Copy File Path"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), path);
}

void TestViewerTabs::finishStitchStopsRun()
{
    QObject *plugin = addFakeProc(
        QStringLiteral("libstitch"),
        {{"name", "Image Stitch"},
         {"tileCount", 3},
         {"menu", QJsonArray{QJsonObject{{"name", "Auto Stitch"}, {"kind", 2}}}}});
    QVERIFY(plugin);
    MainWindowFixture fixture;
    UIManager *manager = fixture.manager();
    QAction *stitch = manager->pluginActions().value(QStringLiteral("Auto Stitch"));
    QVERIFY(stitch);
    stitch->setEnabled(true); // as a running preview does
    stitch->setChecked(true);
    // Waits until the tiles have been sent, so that the menu is opened on a stitch that has really
    // started.
    QTRY_VERIFY(countCalls(plugin, "stitch tiles sent") == 1);
    const int index = tabTexts(manager).indexOf(QStringLiteral("Auto Stitch"));
    QVERIFY(index > 0);
    manager->PrepareTabMenu(tabPoint(fixture, index), false);
    QAction *finish = manager->tabMenuAction(QStringLiteral("Finish Stitch"));
    QVERIFY(finish->isVisible());
    // Finishing from the menu must do the same as switching the action off: clear its check mark,
    // tell the plug-in once and rename the tab to "Stitch*", the star marking an unsaved result.
    finish->trigger();
    QVERIFY(!stitch->isChecked());
    QCOMPARE(countCalls(plugin, "onEnableStitchThread 0"), 1);
    QCOMPARE(manager->central_tab->tabText(index), QStringLiteral("Stitch*"));
    // The task may still be winding down, so the window is closed only after it has ended.
    QTRY_VERIFY(!manager->isTaskRunning());
    fixture.close();
}

void TestViewerTabs::returnAddsStitchImage_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("added");
    QTest::newRow("return") << int(Qt::Key_Return) << 1;
    QTest::newRow("enter") << int(Qt::Key_Enter) << 1;
    QTest::newRow("other key") << int(Qt::Key_A) << 0;
}

void TestViewerTabs::returnAddsStitchImage()
{
    QFETCH(int, key);
    QFETCH(int, added);
    QObject *plugin = addFakeProc(QStringLiteral("libstitch"), {{"name", "Image Stitch"}});
    QVERIFY(plugin);
    MainWindowFixture fixture;
    // No stitch runs: the request goes out all the same.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    // The event goes straight to the handler, so the result does not depend on which widget has
    // the keyboard focus.
    fixture.manager()->HandleKey(&event);
    QCOMPARE(countCalls(plugin, "onAddStitchImage"), added);
    fixture.close();
}

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
TV_TEST_MAIN(TestViewerTabs)
#include "tst_viewertabs.moc"
