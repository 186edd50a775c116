/*
 * Drives a CameraToolbar through its capture series (timed, manual Z-stack, motorised Z-stack) and
 * checks the messages, files, stage calls and button states that follow. Most input comes from
 * hooks that supply a fixed clock, numbered test images and frames, and a camera-lost report,
 * steered by counters in the fixture that a test may change while a series runs. A test picks its
 * settings, queues the dialog answers in the order the dialogs will appear, then starts the series
 * by action or slot. Timer ticks are sent by hand, so no real interval is waited for. Settings and
 * the camera manager are shared singletons, which is why they are set up afresh before each test.
 */
#include "testkit.h"

#include "cameratoolbar.h"
#include "electriczmanager.h"
#include "kxdata.h"
#include "stagefixture.h"
#include "tifffile.h"
#include "tst_cameratoolbar_fixture.h"

#include "cameraviewer.h"

#include <QAction>
#include <QDirIterator>
#include <QLCDNumber>
#include <QThread>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimerEvent>
#include <QToolButton>

#include <cmath>

using ORVIK::GENERAL::KxData;
using ORVIK::GENERAL::TiffFileReader;
using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::ElectricZManager;
using ORVIK::GLOBAL::SettingsManager;

namespace {

// Step moves in a call log ("Step(1)", not "SetStep(...)").
int stepCalls(const QStringList &log)
{
    int count = 0;
    for (const QString &line : log)
        count += line.startsWith("Step(") ? 1 : 0;
    return count;
}

// Fixed time behind the dated folder name. Month, day, hour, minute and second give
// 2024-03-05-14-07-09, which shows the zero padding; the 42 ms do not appear in the name.
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 7, 9, 42));

// The red value comes from the seed modulo 256: seed 1 gives 40 and seed 7 gives 280 % 256 = 24,
// so neighbouring grabs differ in colour.
QImage testImage(int seed)
{
    QImage image(8, 4, QImage::Format_RGB888);
    image.fill(QColor(seed * 40 % 256, 10, 20));
    image.setText("Gamma", "3");
    return image;
}

QStringList filesIn(const QString &folder)
{
    // Sorted by name, so that a test can compare the whole list. A missing folder also gives an
    // empty list, so an empty result does not tell whether the folder was created.
    QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    return names;
}

} // namespace

// Qt Test runs init and cleanup around each data row, not only around each test function. The
// members are the controls and counters of the fake hooks; a bar made inside a test reads them
// through those hooks, so the fixture outlives the bars.
class TestCameraToolbarSeries : public QObject
{
    Q_OBJECT

private:
    StageFixture::HostTestFolder<ElectricZManager> m_plugins;
    // Null until installStage has run. Tests that leave it null have no Z drive, and there the
    // Z-stack is the manual one.
    QObject *m_stage = nullptr;
    // Counts the calls of the grab hook, including those answered with a null image.
    int m_grabs = 0;
    // Number of good grabs before null images begin; -1 means no limit, and 0 makes the very first
    // grab null.
    int m_nullAfter = -1;
    // Switching this to ARGB32 in the middle of a series yields a page that the TIFF writer
    // refuses.
    QImage::Format m_grabFormat = QImage::Format_RGB888;
    // Cast to image_type for each frame that the hook hands out, so a test sets it before the
    // stack starts.
    int m_frameType = 1;
    int m_frames = 0;     // frames handed out by getCameraFrame
    int m_lostAfter = -1; // the camera is lost once this many grabs and frames were handed out
    // Holds bare file names without folders, so the expected lists do not depend on the working
    // directory.
    QStringList m_recordCalls;

    // The lambdas capture this and read the members when called, not when built. A test can
    // therefore change m_grabFormat or m_lostAfter after setHooks and the next grab sees it. Tests
    // that need other behaviour replace single entries of the returned struct.
    CameraToolbar::Hooks hooks()
    {
        CameraToolbar::Hooks hooks;
        hooks.now = []() { return kNow; };
        hooks.grabCameraImage = [this]() {
            ++m_grabs;
            // The counter has already been raised here: with m_nullAfter = 3, grabs 1 to 3 deliver
            // images and grab 4 is the first null one.
            if (m_nullAfter >= 0 && m_grabs > m_nullAfter)
                return QImage();
            return testImage(m_grabs).convertToFormat(m_grabFormat);
        };
        // Makes a new heap frame per call and keeps no pointer to it, so the receiver is
        // responsible for it. The bool argument is ignored.
        hooks.getCameraFrame = [this](bool) -> KxData * {
            ++m_frames;
            auto *frame = new KxData(8, 4, ORVIK::GENERAL::image_type(m_frameType));
            return frame;
        };
        hooks.cameraLost = [this]() {
            // Timed and manual series use grabs while the motorised stack uses frames, so the sum
            // serves all of them. With m_lostAfter = 2 the answer is false at a sum of 0 or 1 and
            // true from 2 on; with 0 the camera is lost at once.
            return m_lostAfter >= 0 && m_grabs + m_frames >= m_lostAfter;
        };
        // Reports success without creating a file, so recording tests can check only the calls and
        // the toolbar state.
        hooks.startRecord = [this](const QString &file) {
            m_recordCalls << "record " + QFileInfo(file).fileName();
            return true;
        };
        hooks.stopRecord = [this]() { m_recordCalls << "stop record"; };
        return hooks;
    }

    // Addresses the event to the bar with its own timer id, so it passes for a real timeout.
    // sendEvent returns after the bar has handled it, so the effects on this thread can be checked
    // at once; saves handed to the thread pool still have to be waited for.
    void tick(CameraToolbar &bar)
    {
        QTimerEvent event(bar.delayTimerIdentifier());
        QCoreApplication::sendEvent(&bar, &event);
    }

    // A Z drive at 120 on the manual clock.
    void installStage(const QJsonObject &extra = QJsonObject())
    {
        QJsonObject config{{"name", "Larch-Z"},
                           {"clock", "manual"},
                           {"z", QJsonObject{{"min", -1000}, {"max", 1000}, {"start", 120}}}};
        // A key in extra replaces the default value as a whole: a caller passing "z" must give
        // min, max and start again, because the nested object is not merged.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            config.insert(it.key(), it.value());
        // The library has to be installed before its object can be looked up under the same name.
        // The open check matters because an open drive is what makes the toolbar run the motorised
        // stack instead of the manual one.
        QVERIFY(StageFixture::install(m_plugins.path(), "fakez", "libZ", config));
        m_stage = StageFixture::object(m_plugins.path(), "libZ");
        QVERIFY(m_stage);
        QVERIFY(ElectricZManager::instance()->IsOpen());
    }

    // Resolved from the current directory at each call. With auto save on, both the numbered TIFF
    // and the dated folder are expected here.
    QString gallery() const { return QDir::current().filePath("gallery"); }

private slots:
    void init()
    {
        QVERIFY(m_plugins.begin());
        m_stage = nullptr;
        m_grabs = 0;
        m_nullAfter = -1;
        m_grabFormat = QImage::Format_RGB888;
        m_frameType = 1;
        m_frames = 0;
        m_lostAfter = -1;
        m_recordCalls.clear();
        // The clock and the running number are the same in each test, so leftovers would collide
        // with the new files: an old 1.BMP, for instance, turns the next one into 1(1).BMP.
        QDir(gallery()).removeRecursively();
        // An open camera, so that captures reach the series.
        QVERIFY(ToolbarFixture::installCamera({{"mode", 0}, {"still", "capture"}}));
        QVERIFY(CameraManager::instance()->Open("Fake A"));
        // Starting point is auto save on, TIFF off and png as format; tests that need another mix
        // call this again before they create the bar.
        ToolbarFixture::seriesSettings(true, false, 1, "png");
        // The first TIFF is therefore 7.tiff, and a start under auto save leaves 8. The settings
        // object lives on between tests, so the number has to be put back each time.
        SettingsManager::instance()->name_number = 7;
    }

    void cleanup()
    {
        // Image saves may still be running on the pool when a test ends, so they are waited for
        // before the stage host and the camera are closed.
        QThreadPool::globalInstance()->waitForDone();
        m_plugins.closeHost();
        CameraManager::instance()->Close();
        CameraManager::release();
    }

    void interval_data()
    {
        // As the rows show, unit 0 counts milliseconds, 1 seconds and 2 minutes. The interval
        // column is compared only in rows where the series starts.
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("unit");
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("message");

        // The lower limit is 200 ms inclusive, so this row and the next stand on either side of
        // it.
        QTest::newRow("199 ms") << 199 << 0 << false << 0 << "Warning|The interval is too short";
        QTest::newRow("200 ms") << 200 << 0 << true << 200 << "";
        QTest::newRow("3 s") << 3 << 1 << true << 3000 << "";
        QTest::newRow("2 min") << 2 << 2 << true << 120000 << "";
        // 35791 minutes are 2147460000 ms; one more minute passes int32.
        QTest::newRow("35791 min") << 35791 << 2 << true << 2147460000 << "";
        // 35792 * 60000 is 2147520000, above the int32 maximum of 2147483647, while the row before
        // stays 23647 below it.
        QTest::newRow("35792 min") << 35792 << 2 << false << 0 << "Warning|The interval is too long";
        // The product is 59999999940000, far beyond 32 bits. The row catches a limit check made on
        // a product that has already wrapped.
        QTest::newRow("999999999 min") << 999999999 << 2 << false << 0 << "Warning|The interval is too long";
    }

    void interval()
    {
        QFETCH(int, value);
        QFETCH(int, unit);
        QFETCH(bool, started);
        QFETCH(int, interval);
        QFETCH(QString, message);

        CameraToolbar bar;
        bar.setHooks(hooks());
        TvTest::ScriptedDialogs dialogs;
        ToolbarFixture::answerInterval(dialogs, value, unit);
        // A refused value raises a message box after the interval dialog, so its answer is queued
        // second. Rows that start get no such answer.
        if (!message.isEmpty())
            dialogs.answerButton(QMessageBox::Ok);
        bar.delayCaptureAction()->trigger();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(bar.isDelayRunning(), started);
        QCOMPARE(bar.delayCaptureAction()->isChecked(), started);
        // The tool button has to follow the action in both directions: checked while the series
        // runs and unchecked again after a refusal, although the click itself had checked the
        // action.
        QCOMPARE(bar.findChild<QToolButton *>("delay_capture_button")->isChecked(), started);
        QCOMPARE(ToolbarFixture::messages(dialogs), message.isEmpty() ? QStringList() : QStringList{message});
        if (started) {
            QCOMPARE(bar.intervalMs(), interval);
            QCOMPARE(bar.findChild<QToolButton *>("delay_capture_button")->toolTip(),
                     QString("End Delayed Capture"));
        }
        // The running number advances once per start under auto save.
        QCOMPARE(SettingsManager::instance()->name_number, 8);
        // In the rows that started, this second trigger unchecks the action and ends the series.
        // No series may be running afterwards in any row.
        bar.delayCaptureAction()->trigger();
        QVERIFY(!bar.isDelayRunning());
    }

    void cancelledDialogs_data()
    {
        // The two rows cancel at different depths: before the interval is known, and after it has
        // been accepted.
        QTest::addColumn<bool>("cancelInterval");
        QTest::newRow("interval dialog") << true;
        QTest::newRow("folder dialog") << false;
    }

    void cancelledDialogs()
    {
        QFETCH(bool, cancelInterval);
        // Auto save is off so that a folder dialog follows the interval dialog; with auto save on
        // there is no folder to ask for.
        ToolbarFixture::seriesSettings(false, false, 1, "png");
        CameraToolbar bar;
        bar.setHooks(hooks());
        TvTest::ScriptedDialogs dialogs;
        if (cancelInterval) {
            dialogs.answerCancel();
        } else {
            // 500 ms is a valid interval, so the start gets as far as the folder dialog, which the
            // next answer cancels.
            ToolbarFixture::answerInterval(dialogs, 500, 0);
            dialogs.answerCancel();
        }
        bar.delayCaptureAction()->trigger();
        TV_VERIFY_DIALOGS(dialogs);
        QVERIFY(!bar.isDelayRunning());
        QVERIFY(!bar.delayCaptureAction()->isChecked());
        // A cancelled choice must not overwrite the remembered folder with an empty path.
        QCOMPARE(SettingsManager::instance()->last_folder, QDir::currentPath());
    }

    // Separate files: the dated folder holds 1, 2, 3 in the format's suffix;
    // png is saved on the pool, BMP on the GUI thread.
    void timedSeriesFiles_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("png") << "png";
        // The upper-case row shows that the suffix is taken as configured: the files are expected
        // as 1.PNG, not 1.png.
        QTest::newRow("PNG") << "PNG";
        QTest::newRow("BMP") << "BMP";
    }

    void timedSeriesFiles()
    {
        QFETCH(QString, format);
        ToolbarFixture::seriesSettings(false, false, 1, format);
        const QString chosen = QDir::current().filePath(QString("chosen-") + QTest::currentDataTag());
        QVERIFY(QDir().mkpath(chosen));
        CameraToolbar bar;
        bar.setHooks(hooks());
        // Connected before the start, because the first emission, -1, comes with the start of the
        // series and would otherwise be missed.
        QSignalSpy numbers(&bar, &CameraToolbar::captureNumberChanged);
        TvTest::ScriptedDialogs dialogs;
        ToolbarFixture::answerInterval(dialogs, 200, 0);
        dialogs.answerFile(chosen);
        QVERIFY(bar.onDelayCapture(true));
        TV_VERIFY_DIALOGS(dialogs);
        // Index 0 is the interval dialog, so index 1 shows that the folder is asked for second and
        // that an existing directory is wanted.
        QCOMPARE(dialogs.shown().at(1).kind, ORVIK::UI::DialogRequest::ExistingDirectory);
        // The chosen folder starts the next dialog.
        QCOMPARE(SettingsManager::instance()->last_folder, chosen);
        // Without auto save the running number stays.
        QCOMPARE(SettingsManager::instance()->name_number, 7);
        for (int i = 0; i < 3; ++i)
            tick(bar);
        // A tick can return while its png is still being written on the pool. Without this wait
        // the listing could lack a file or the image below could be read half written.
        QThreadPool::globalInstance()->waitForDone();
        const QString folder = chosen + "/2024-03-05-14-07-09";
        QCOMPARE(bar.seriesTarget(), folder);
        QCOMPARE(filesIn(folder),
                 (QStringList{"1." + format, "2." + format, "3." + format}));
        // Reading the file back proves that it holds a decodable image of the grabbed size and not
        // just a name in the folder.
        QImage first(folder + "/1." + format);
        QCOMPARE(first.size(), QSize(8, 4));
        // Four emissions for three ticks: -1 at the start, then 1, 2 and 3 as the files are
        // counted.
        QCOMPARE(numbers.size(), 4);
        QCOMPARE(numbers.at(0).at(0).toInt(), -1);
        QCOMPARE(numbers.at(3).at(0).toInt(), 3);
        QVERIFY(bar.onDelayCapture(false));
    }

    // An existing frame file is not overwritten.
    void timedSeriesKeepsExistingFiles()
    {
        ToolbarFixture::seriesSettings(true, false, 1, "BMP");
        // Built from the fixed clock, so the series meets a folder of exactly this name with its
        // first file name already taken.
        const QString folder = gallery() + "/2024-03-05-14-07-09";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(TvTest::writeTextFile(folder + "/1.BMP", "old"));
        CameraToolbar bar;
        bar.setHooks(hooks());
        TvTest::ScriptedDialogs dialogs;
        ToolbarFixture::answerInterval(dialogs, 200, 0);
        QVERIFY(bar.onDelayCapture(true));
        // BMP is written within the tick itself, so the folder can be listed right away without
        // waiting for the pool.
        tick(bar);
        // The opening bracket sorts before the dot, which puts 1(1).BMP ahead of 1.BMP in the
        // sorted list.
        QCOMPARE(filesIn(folder), (QStringList{"1(1).BMP", "1.BMP"}));
        QCOMPARE(TvTest::readFileBytes(folder + "/1.BMP"), QByteArray("old"));
        bar.onDelayCapture(false);
    }

    // TIFF on: every page carries kind 1; a null grab ends the series and
    // unchecks entry 4; the gallery is shown.
    void timedSeriesTiff()
    {
        ToolbarFixture::seriesSettings(true, true, 1, "png");
        // Three pages are good and the fourth grab is null, which is why four ticks are sent
        // below.
        m_nullAfter = 3;
        CameraToolbar bar;
        bar.setHooks(hooks());
        QSignalSpy entries(&bar, &CameraToolbar::toolbarEntryChecked);
        QSignalSpy galleries(&bar, &CameraToolbar::galleryFolderChanged);
        TvTest::ScriptedDialogs dialogs;
        ToolbarFixture::answerInterval(dialogs, 250, 0);
        bar.delayCaptureAction()->trigger();
        QVERIFY(bar.delayCaptureAction()->isChecked());
        const QString file = gallery() + "/7.tiff";
        // The file takes the number from before the start, 7, while the setting already shows 8
        // for the next series.
        QCOMPARE(bar.seriesTarget(), file);
        QCOMPARE(SettingsManager::instance()->name_number, 8);
        for (int i = 0; i < 4; ++i)
            tick(bar);
        QVERIFY(!bar.isDelayRunning());
        QVERIFY(!bar.delayCaptureAction()->isChecked());
        // Exactly one emission: the start through the action sends none, and the end of the series
        // reports the entry once.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.at(0), (QList<QVariant>{4, false}));
        QCOMPARE(galleries.size(), 1);
        QCOMPARE(galleries.at(0).at(0).toString(), gallery());
        TV_VERIFY_DIALOGS(dialogs);

        // Opened only after the series has ended, when the writer has finished the file.
        TiffFileReader reader(file);
        QCOMPARE(reader.GetPageCount(), 3);
        const QString dump = ToolbarFixture::tiffdump(file);
        // An empty dump means that the external tool is not available. The page count above has
        // been checked by then, so only the tag check is skipped.
        if (dump.isEmpty())
            QSKIP("tiffdump did not run");
        // One match per page is expected: a single SHORT with the value 1, the kind of a timed
        // series. Z-stacks carry 2 in the same tag.
        QCOMPARE(ToolbarFixture::countOf(dump, "65011 (0xfdf3) SHORT (3) 1<1>"), 3);
    }

    // A page the writer refuses ends the series with its message; the pages
    // before it are kept.
    void timedSeriesRefusedPage()
    {
        ToolbarFixture::seriesSettings(true, true, 1, "png");
        CameraToolbar bar;
        bar.setHooks(hooks());
        QSignalSpy entries(&bar, &CameraToolbar::toolbarEntryChecked);
        TvTest::ScriptedDialogs dialogs;
        ToolbarFixture::answerInterval(dialogs, 250, 0);
        // Meant for the message that the second tick will raise; it has to be queued now because
        // the tick does not return until the box is answered.
        dialogs.answerButton(QMessageBox::Ok);
        QVERIFY(bar.onDelayCapture(true));
        tick(bar);
        // The first page went in as RGB888. The hook reads this member at each grab, so the change
        // applies from the next tick.
        m_grabFormat = QImage::Format_ARGB32;
        tick(bar);
        QVERIFY(!bar.isDelayRunning());
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(ToolbarFixture::messages(dialogs), QStringList{"|Capture exceeds tiff memory limit"});
        QCOMPARE(entries.last(), (QList<QVariant>{4, false}));
        TiffFileReader reader(gallery() + "/7.tiff");
        QVERIFY(reader.GetPageCount() >= 1);
        // ReadKxdata hands over a raw pointer, and the unique_ptr frees the page when the test
        // ends.
        std::unique_ptr<KxData> page(reader.ReadKxdata(0));
        QVERIFY(page);
    }

    // The series share one writer: a second one is refused while one runs.
    void oneSeriesAtATime_data()
    {
        QTest::addColumn<bool>("timedFirst");
        QTest::newRow("Z-stack while timed") << true;
        QTest::newRow("timed while Z-stack") << false;
    }

    void oneSeriesAtATime()
    {
        QFETCH(bool, timedFirst);
        ToolbarFixture::seriesSettings(true, true, 1, "png");
        CameraToolbar bar;
        bar.setHooks(hooks());
        TvTest::ScriptedDialogs dialogs;
        if (timedFirst) {
            ToolbarFixture::answerInterval(dialogs, 250, 0);
            bar.delayCaptureAction()->trigger();
            QVERIFY(bar.isDelayRunning());
        } else {
            bar.zstackCaptureAction()->trigger();
            QVERIFY(bar.isSeriesMode());
        }
        // Answers the refusal of the second series. The manual stack needs one more OK later, when
        // it is ended.
        dialogs.answerButton(QMessageBox::Ok);
        QAction *second = timedFirst ? bar.zstackCaptureAction() : bar.delayCaptureAction();
        // Triggering checks the action before the refusal is known, so the toolbar has to uncheck
        // it again.
        second->trigger();
        QVERIFY(!second->isChecked());
        QCOMPARE(ToolbarFixture::messages(dialogs),
                 QStringList{"Warning|Another capture series is running"});
        // The running series goes on with its own writer.
        if (timedFirst) {
            tick(bar);
            QVERIFY(bar.isDelayRunning());
            QVERIFY(!bar.isSeriesMode());
            bar.delayCaptureAction()->trigger();
        } else {
            bar.onCapture();
            QVERIFY(bar.isSeriesMode());
            QVERIFY(!bar.isDelayRunning());
            // Ending a manual stack shows a result message, whereas ending a timed series shows
            // none; only this branch needs the extra answer.
            dialogs.answerButton(QMessageBox::Ok);
            bar.zstackCaptureAction()->trigger();
        }
        TV_VERIFY_DIALOGS(dialogs);
        TiffFileReader reader(gallery() + "/7.tiff");
        // One page of the first series' own kind, 1 for timed and 2 for the Z-stack, shows that
        // the refused start neither added a page nor relabelled the running file.
        QCOMPARE(reader.GetPageCount(), 1);
        QCOMPARE(reader.GetImageSource(), timedFirst ? 1 : 2);
    }

    // Manual Z-stack (no Z device): captures add pages or frame files.
    void manualZStack_data()
    {
        QTest::addColumn<bool>("toTiff");
        QTest::addColumn<int>("captures");
        QTest::addColumn<QString>("message");
        // The rows with no captures pin the other closing message: ending an empty stack must not
        // claim that it finished.
        QTest::newRow("tiff, none") << true << 0 << "|No photos are collected";
        QTest::newRow("tiff, two") << true << 2 << "|ZStack Capture Finish";
        QTest::newRow("files, none") << false << 0 << "|No photos are collected";
        QTest::newRow("files, two") << false << 2 << "|ZStack Capture Finish";
    }

    void manualZStack()
    {
        QFETCH(bool, toTiff);
        QFETCH(int, captures);
        QFETCH(QString, message);
        ToolbarFixture::seriesSettings(true, toTiff, 1, "png");
        CameraToolbar bar;
        bar.setHooks(hooks());
        TvTest::ScriptedDialogs dialogs;
        bar.zstackCaptureAction()->trigger();
        QVERIFY(bar.zstackCaptureAction()->isChecked());
        QVERIFY(bar.isSeriesMode());
        QCOMPARE(SettingsManager::instance()->name_number, 8);
        // The user takes each frame by hand, so the capture button has to stay usable while the
        // play button is locked until the stack ends.
        QVERIFY(bar.findChild<QToolButton *>("capture_button")->isEnabled());
        QVERIFY(!bar.findChild<QToolButton *>("play_button")->isEnabled());
        for (int i = 0; i < captures; ++i)
            bar.onCapture();
        // Captures went to the series, not to the camera.
        QCOMPARE(ToolbarFixture::callsNamed(ToolbarFixture::cameraLog(), "Capture"), QStringList());
        dialogs.answerButton(QMessageBox::Ok);
        bar.zstackCaptureAction()->trigger();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(ToolbarFixture::messages(dialogs), QStringList{message});
        QVERIFY(!bar.isSeriesMode());
        QVERIFY(!bar.zstackCaptureAction()->isChecked());
        QVERIFY(bar.findChild<QToolButton *>("play_button")->isEnabled());
        if (toTiff) {
            const QString file = gallery() + "/7.tiff";
            // An armed stack without captures must leave no empty TIFF behind.
            QCOMPARE(QFileInfo::exists(file), captures > 0);
            if (captures > 0) {
                TiffFileReader reader(file);
                QCOMPARE(reader.GetPageCount(), captures);
                QCOMPARE(reader.GetImageSource(), 2);
            }
        } else {
            const QString folder = gallery() + "/2024-03-05-14-07-09";
            // A manual stack numbers its files from 1, unlike the motorised one, which starts at
            // 0.
            QCOMPARE(filesIn(folder), captures ? (QStringList{"1.png", "2.png"}) : QStringList());
        }
    }

    // A refused manual page ends the series: later captures are stills again.
    void manualZStackRefusedPage()
    {
        ToolbarFixture::seriesSettings(true, true, 1, "png");
        CameraToolbar bar;
        bar.setHooks(hooks());
        QSignalSpy entries(&bar, &CameraToolbar::toolbarEntryChecked);
        TvTest::ScriptedDialogs dialogs;
        bar.zstackCaptureAction()->trigger();
        bar.onCapture();
        // Queued only now, because the first capture is accepted and shows no message; the refused
        // one below needs the answer.
        dialogs.answerButton(QMessageBox::Ok);
        m_grabFormat = QImage::Format_ARGB32; // the writer takes no such page
        bar.onCapture();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(ToolbarFixture::messages(dialogs),
                 QStringList{"|ZStack capture exceeds tiff memory limit"});
        // Entry 5 stands for the Z-stack, as entry 4 does for the timed series.
        QCOMPARE(entries.last(), (QList<QVariant>{5, false}));
        QVERIFY(!bar.zstackCaptureAction()->isChecked());
        QVERIFY(!bar.isSeriesMode());
        TiffFileReader reader(gallery() + "/7.tiff");
        // The page taken before the refusal stays readable in the file.
        QCOMPARE(reader.GetPageCount(), 1);
    }

    // Motorised stack from 120 over 50 micrometres in steps of 12.5: five
    // frames, one wait after the move to the start and one after each step.
    void motorisedZStack_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("step");
        // Going down, the stack starts where the drive stands, at 120. Going up, it first moves to
        // 120 - 50 = 70 and ends near the old position; the argument of Step gives the direction.
        QTest::newRow("uptodown") << 0 << "MoveTo(120)" << "Step(2)";
        QTest::newRow("downtoup") << 1 << "MoveTo(70)" << "Step(1)";
    }

    void motorisedZStack()
    {
        QFETCH(int, option);
        QFETCH(QString, start);
        QFETCH(QString, step);
        installStage();
        ToolbarFixture::seriesSettings(true, true, 1, "png");
        CameraToolbar bar;
        bar.setHooks(hooks());
        QSignalSpy numbers(&bar, &CameraToolbar::captureNumberChanged);
        TvTest::ScriptedDialogs dialogs;
        ToolbarFixture::answerZStack(dialogs, option, "50", "12.5");
        dialogs.answerButton(QMessageBox::Ok);
        // Drops the calls made while the stage was installed and opened, so that the log holds
        // just those of this stack.
        StageFixture::clearCallLog(m_stage);
        bar.zstackCaptureAction()->trigger();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(ToolbarFixture::messages(dialogs), QStringList{"|ZStack Capture Finish"});
        // The stack has ended: nothing stays checked or disabled.
        QVERIFY(!bar.zstackCaptureAction()->isChecked());
        QVERIFY(!bar.findChild<QToolButton *>("zstack_capture_button")->isChecked());
        QVERIFY(bar.findChild<QToolButton *>("capture_button")->isEnabled());

        // The order counts: mode, step size and speed are set before the first move, and the wait
        // keeps the first frame from being taken while the stage is still moving.
        QStringList expected{"SetMode(2,2)", "SetStep(12.5)", "SetSpeed(1500,2400)", start,
                             "WaitForMove()"};
        // 50 / 12.5 is 4 intervals, hence 5 frames. A step follows the last frame too, so there
        // are five pairs and not four.
        for (int i = 0; i < 5; ++i)
            expected << step << "WaitForMove()";
        QStringList moves = StageFixture::callLog(m_stage);
        // Position queries move nothing, and how often they occur is not part of the sequence
        // under test.
        moves.removeAll("GetPosition()");
        QCOMPARE(moves, expected);
        QCOMPARE(SettingsManager::instance()->name_number, 8);
        // The last emission is the reset to -1, so the one before it carries the last frame.
        // Frames count from 0 here, which makes the fifth one 4.
        QCOMPARE(numbers.at(numbers.size() - 2).at(0).toInt(), 4);

        const QString file = gallery() + "/7.tiff";
        TiffFileReader reader(file);
        QCOMPARE(reader.GetPageCount(), 5);
        QCOMPARE(reader.GetImageSource(), 2);
        const QString dump = ToolbarFixture::tiffdump(file);
        if (dump.isEmpty())
            QSKIP("tiffdump did not run");
        QCOMPARE(ToolbarFixture::countOf(dump, "65011 (0xfdf3) SHORT (3) 1<2>"), 5);
        // The tag holds two values, the page number counted from 1 and a 0 in place of the total.
        for (int page = 1; page <= 5; ++page)
            QVERIFY2(dump.contains(QString("PageNumber (297) SHORT (3) 2<%1 0>").arg(page)),
                     qPrintable(dump.left(2000)));
    }

    // Separate files of a motorised stack are named 0 to count - 1.
    void motorisedZStackFiles()
    {
        installStage();
        ToolbarFixture::seriesSettings(true, false, 1, "png");
        CameraToolbar bar;
        bar.setHooks(hooks());
        TvTest::ScriptedDialogs dialogs;
        // A range of 2 in steps of 1 gives 2 / 1 + 1 = 3 frames, hence the files 0 to 2.
        ToolbarFixture::answerZStack(dialogs, 0, "2", "1");
        dialogs.answerButton(QMessageBox::Ok);
        QVERIFY(bar.onZstackCapture(true));
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(filesIn(gallery() + "/2024-03-05-14-07-09"),
                 (QStringList{"0.png", "1.png", "2.png"}));
    }

    void motorisedZStackRefused_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("range");
        // Only the length of this list is used: each entry queues one OK, whatever its text.
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("expectedMessages");
        QTest::newRow("step 0.009") << "0.009" << "1" << QStringList{"ok"}
                                    << QStringList{"Warning|The step size is too short"};
        // A range below zero yields no frames, so the stack ends with the message for an empty
        // series and not with a warning of its own.
        QTest::newRow("negative range") << "1" << "-5" << QStringList{"ok"}
                                        << QStringList{"|No photos are collected"};
        // The empty step marks the row in which the dialog itself is cancelled, so neither an
        // answer nor a message is expected.
        QTest::newRow("cancelled dialog") << "" << "" << QStringList{} << QStringList{};
    }

    void motorisedZStackRefused()
    {
        QFETCH(QString, step);
        QFETCH(QString, range);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, expectedMessages);
        installStage();
        ToolbarFixture::seriesSettings(true, true, 1, "png");
        CameraToolbar bar;
        bar.setHooks(hooks());
        TvTest::ScriptedDialogs dialogs;
        if (step.isEmpty())
            dialogs.answerCancel();
        else
            ToolbarFixture::answerZStack(dialogs, 0, range, step);
        for (int i = 0; i < answers.size(); ++i)
            dialogs.answerButton(QMessageBox::Ok);
        StageFixture::clearCallLog(m_stage);
        bar.zstackCaptureAction()->trigger();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(ToolbarFixture::messages(dialogs), expectedMessages);
        QVERIFY(!bar.zstackCaptureAction()->isChecked());
        QVERIFY(bar.findChild<QToolButton *>("play_button")->isEnabled());
        // Both numbers are checked because a refused stack could leave a file under the old
        // running number or under the next one.
        QVERIFY(!QFileInfo::exists(gallery() + "/7.tiff"));
        QVERIFY(!QFileInfo::exists(gallery() + "/8.tiff"));
        QCOMPARE(stepCalls(StageFixture::callLog(m_stage)), 0);
    }

    // A refused page stops the motorised stack at once; the pages written
    // so far stay.
    void motorisedZStackRefusedPage()
    {
        installStage();
        ToolbarFixture::seriesSettings(true, true, 1, "png");
        m_frameType = 5; // RGB48: the writer takes no such page
        CameraToolbar bar;
        bar.setHooks(hooks());
        TvTest::ScriptedDialogs dialogs;
        // Five frames would be due with these values; the refusal of the first must keep the other
        // four from being tried.
        ToolbarFixture::answerZStack(dialogs, 0, "4", "1");
        dialogs.answerButton(QMessageBox::Ok);
        StageFixture::clearCallLog(m_stage);
        QVERIFY(bar.onZstackCapture(true));
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(ToolbarFixture::messages(dialogs),
                 QStringList{"|ZStack capture exceeds tiff memory limit"});
        // Each step comes after its frame has been stored, so a refusal of the first page leaves
        // the drive unmoved after the approach to the start.
        QCOMPARE(stepCalls(StageFixture::callLog(m_stage)), 0);
    }

    // A drive that never reports the end of its move meets the bound: it is
    // stopped, the stack ends with its pages and the user is told.
    void motorisedZStackStageTimeout()
    {
        installStage();
        ToolbarFixture::seriesSettings(true, true, 1, "png");
        // Shortens the bound so that the hanging wait costs the test about 50 ms.
        ElectricZManager::instance()->setWaitTimeoutMs(50);
        CameraToolbar bar;
        bar.setHooks(hooks());
        // The first frame is taken; the wait after its step hangs.
        bar.setHooks([&]() {
            CameraToolbar::Hooks h = hooks();
            h.getCameraFrame = [this](bool) -> KxData * {
                // Armed from the frame hook so that the wait after the move to the start still
                // passes and the wait after the first step is the one that hangs. The call goes by
                // name because the test holds the stage only as a QObject.
                QMetaObject::invokeMethod(m_stage, "hangWaitForMove", Q_ARG(int, 1));
                return new KxData(8, 4, ORVIK::GENERAL::IMAGE_RGB24);
            };
            return h;
        }());
        TvTest::ScriptedDialogs dialogs;
        ToolbarFixture::answerZStack(dialogs, 0, "4", "1");
        dialogs.answerButton(QMessageBox::Ok);
        StageFixture::clearCallLog(m_stage);
        QVERIFY(bar.onZstackCapture(true));
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(ToolbarFixture::messages(dialogs).size(), 1);
        // Only the beginning is compared, which leaves the rest of the wording free.
        QVERIFY(ToolbarFixture::messages(dialogs).first().startsWith("Warning|The Z stage"));
        const QStringList log = StageFixture::callLog(m_stage);
        // One step and no second: after the timeout the stack neither moves on nor takes another
        // frame.
        QCOMPARE(stepCalls(log), 1);
        QVERIFY(log.contains("Stop()"));
        TiffFileReader reader(gallery() + "/7.tiff");
        QCOMPARE(reader.GetPageCount(), 1);
    }

    // Captures of an armed manual stack while there is no picture (the
    // viewer stopped) store and count nothing: no false "memory limit", no
    // "Finish" over an empty series; the stack stays armed.
    void manualZStackWithoutPicture_data()
    {
        QTest::addColumn<bool>("toTiff");
        QTest::newRow("tiff") << true;
        QTest::newRow("files") << false;
    }

    void manualZStackWithoutPicture()
    {
        QFETCH(bool, toTiff);
        ToolbarFixture::seriesSettings(true, toTiff, 1, "png");
        // Zero good grabs: even the first capture gets a null image.
        m_nullAfter = 0;
        CameraToolbar bar;
        bar.setHooks(hooks());
        QSignalSpy numbers(&bar, &CameraToolbar::captureNumberChanged);
        TvTest::ScriptedDialogs dialogs;
        bar.zstackCaptureAction()->trigger();
        bar.onCapture();
        bar.onCapture();
        QVERIFY(bar.isSeriesMode());
        QVERIFY(bar.zstackCaptureAction()->isChecked());
        // A capture without a picture must not advance the number, and arming the stack emits none
        // either, so the spy stays empty.
        QCOMPARE(numbers.size(), 0);
        QCOMPARE(ToolbarFixture::messages(dialogs), QStringList());
        dialogs.answerButton(QMessageBox::Ok);
        bar.zstackCaptureAction()->trigger();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(ToolbarFixture::messages(dialogs), QStringList{"|No photos are collected"});
        QVERIFY(!QFileInfo::exists(gallery() + "/7.tiff"));
        // Holds in both rows: in the files row nothing was saved, and in the TIFF row the dated
        // folder is not the target.
        QCOMPARE(filesIn(gallery() + "/2024-03-05-14-07-09"), QStringList());
    }

    // The camera is lost after two frames: each series keeps the two pages
    // and ends cleanly (the timed one as after a null grab, the motorised
    // one at once with a message, the manual one when the user ends it).
    void cameraLostMidSeries_data()
    {
        QTest::addColumn<QString>("series");
        QTest::addColumn<QStringList>("expectedMessages");
        QTest::addColumn<int>("kind");
        QTest::newRow("timed") << "timed" << QStringList() << 1;
        QTest::newRow("manual") << "manual" << QStringList{"|ZStack Capture Finish"} << 2;
        QTest::newRow("motorised")
            << "motorised" << QStringList{"Warning|The camera was lost; the Z-stack was stopped"}
            << 2;
    }

    void cameraLostMidSeries()
    {
        QFETCH(QString, series);
        QFETCH(QStringList, expectedMessages);
        QFETCH(int, kind);
        if (series == "motorised")
            installStage();
        ToolbarFixture::seriesSettings(true, true, 1, "png");
        // Counted over grabs and frames together, so the same value cuts all three kinds of series
        // after two pictures.
        m_lostAfter = 2;
        CameraToolbar bar;
        bar.setHooks(hooks());
        QSignalSpy entries(&bar, &CameraToolbar::toolbarEntryChecked);
        QSignalSpy numbers(&bar, &CameraToolbar::captureNumberChanged);
        TvTest::ScriptedDialogs dialogs;
        if (series == "timed") {
            ToolbarFixture::answerInterval(dialogs, 250, 0);
            bar.delayCaptureAction()->trigger();
            QVERIFY(bar.isDelayRunning());
            // Two ticks store the two pages and the series still runs; the third finds the camera
            // lost and ends it.
            for (int i = 0; i < 2; ++i)
                tick(bar);
            QVERIFY(bar.isDelayRunning());
            tick(bar);
            QVERIFY(!bar.isDelayRunning());
            QVERIFY(!bar.delayCaptureAction()->isChecked());
            QCOMPARE(entries.last(), (QList<QVariant>{4, false}));
        } else if (series == "manual") {
            bar.zstackCaptureAction()->trigger();
            // Four captures are tried on purpose. The last two come after the loss and must
            // neither grab nor count, yet the stack stays armed until the user ends it.
            for (int i = 0; i < 4; ++i)
                bar.onCapture();
            // Only the two frames before the loss were taken and counted.
            QCOMPARE(m_grabs, 2);
            QCOMPARE(numbers.last().at(0).toInt(), 2);
            QVERIFY(bar.isSeriesMode());
            dialogs.answerButton(QMessageBox::Ok);
            bar.zstackCaptureAction()->trigger();
            QVERIFY(!bar.isSeriesMode());
        } else {
            ToolbarFixture::answerZStack(dialogs, 0, "4", "1");
            dialogs.answerButton(QMessageBox::Ok);
            StageFixture::clearCallLog(m_stage);
            bar.zstackCaptureAction()->trigger();
            // Stopped before a third frame: two steps, no more.
            QCOMPARE(m_frames, 2);
            // Each of the two frames is followed by its step; the loss is noticed after that,
            // before a third frame is requested.
            QCOMPARE(stepCalls(StageFixture::callLog(m_stage)), 2);
            QVERIFY(!bar.zstackCaptureAction()->isChecked());
            QVERIFY(bar.findChild<QToolButton *>("play_button")->isEnabled());
            QVERIFY(!bar.isSeriesRunning());
        }
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(ToolbarFixture::messages(dialogs), expectedMessages);
        // Whichever way a series ends, the last number sent is -1, which resets the display.
        QCOMPARE(numbers.last().at(0).toInt(), -1);
        const QString file = gallery() + "/7.tiff";
        TiffFileReader reader(file);
        QCOMPARE(reader.GetPageCount(), 2);
        QCOMPARE(reader.GetImageSource(), kind);
        for (int page = 0; page < 2; ++page) {
            std::unique_ptr<KxData> read(reader.ReadKxdata(page));
            QVERIFY(read);
            QCOMPARE(read->m_width, 8);
        }
    }

    // A real viewer whose camera was unplugged while the GUI thread had no
    // chance to close it (as during a motorised stack) still shows the last
    // frame; the series take nothing more from it.
    void unplugReportedByViewer_data()
    {
        QTest::addColumn<bool>("timed");
        QTest::newRow("motorised stack") << false;
        QTest::newRow("timed series") << true;
    }

    void unplugReportedByViewer()
    {
        QFETCH(bool, timed);
        if (!timed)
            installStage();
        // init has already opened a camera that delivers no stream for this test; it has to be
        // closed before another configuration is installed and opened.
        CameraManager::instance()->Close();
        QVERIFY(ToolbarFixture::installCamera(
            {{"mode", 1}, {"width", 8}, {"height", 4}, {"intervalMs", 5}, {"unplugAfter", 3}}));
        QVERIFY(CameraManager::instance()->Open("Fake A"));
        ToolbarFixture::seriesSettings(true, true, 1, "png");
        ORVIK::UI::CameraViewer viewer;
        QVERIFY(viewer.StartPreview());
        CameraManager::instance()->Play();
        // No events on purpose: the queued unplug report stays unhandled.
        for (int i = 0; i < 500 && !viewer.isUnplugReported(); ++i)
            QThread::msleep(10);
        QVERIFY(viewer.isUnplugReported());
        // This check and the next confirm the awkward starting state: the viewer still counts as
        // previewing and holds an image, so only the unplug flag tells that the picture is stale.
        QVERIFY(viewer.IsPreviewing());
        QVERIFY(!viewer.GetPreviewImage().isNull());

        CameraToolbar bar;
        // Only the clock is replaced. Pictures and the lost state have to come from the viewer set
        // below, because that is the path under test.
        CameraToolbar::Hooks onlyClock;
        onlyClock.now = []() { return kNow; };
        bar.setHooks(onlyClock);
        bar.setCameraViewer(&viewer);
        TvTest::ScriptedDialogs dialogs;
        if (timed) {
            ToolbarFixture::answerInterval(dialogs, 250, 0);
            QVERIFY(bar.onDelayCapture(true));
            // The first tick already finds the camera gone and ends the timed series without a
            // message, unlike the motorised stack, which warns.
            tick(bar);
            QVERIFY(!bar.isDelayRunning());
            QCOMPARE(ToolbarFixture::messages(dialogs), QStringList());
        } else {
            ToolbarFixture::answerZStack(dialogs, 0, "4", "1");
            dialogs.answerButton(QMessageBox::Ok);
            StageFixture::clearCallLog(m_stage);
            QVERIFY(bar.onZstackCapture(true));
            QCOMPARE(ToolbarFixture::messages(dialogs),
                     QStringList{"Warning|The camera was lost; the Z-stack was stopped"});
            QCOMPARE(stepCalls(StageFixture::callLog(m_stage)), 0);
        }
        TV_VERIFY_DIALOGS(dialogs);
        // No page was written: the writer removed its file.
        QVERIFY(!QFileInfo::exists(gallery() + "/7.tiff"));
        CameraManager::instance()->Close();
        // Delivers the queued unplug report while the viewer and the bar still exist, before both
        // are destroyed at the end of the scope.
        QCoreApplication::processEvents();
    }

    // A recording started here runs on through a motorised stack; its time
    // catches up with the ticks the held GUI thread missed, and it ends
    // (the file finished) at the first tick after the camera is lost.
    void recordingThroughStackAndUnplug()
    {
        installStage();
        ToolbarFixture::seriesSettings(true, true, 1, "png");
        // Declared before the bar because the hooks hold a reference to it; the bar is destroyed
        // first and cannot read a dead clock.
        QDateTime clock = kNow;
        CameraToolbar bar;
        CameraToolbar::Hooks h = hooks();
        h.now = [&clock]() { return clock; };
        // Each frame moves the clock by 2 s, which imitates a GUI thread that is held by the stack
        // and receives no record ticks.
        h.getCameraFrame = [this, &clock](bool) -> KxData * {
            ++m_frames;
            clock = clock.addSecs(2); // each stage move takes its time
            return new KxData(8, 4, ORVIK::GENERAL::IMAGE_RGB24);
        };
        bar.setHooks(h);
        auto *lcd = bar.findChild<QLCDNumber *>("lcd");
        auto *record = bar.findChild<QToolButton *>("record_button");
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerFile(QDir::current().filePath("clip.mp4"));
        QVERIFY(bar.HandleKey(Qt::Key_F10));
        QVERIFY(bar.IsRecording());
        // The clock has not moved yet, so this tick simply counts one second.
        bar.timerUpDate();
        QCOMPARE(bar.recordTimeText(), QString("00:00:01"));

        ToolbarFixture::answerZStack(dialogs, 0, "2", "1");
        dialogs.answerButton(QMessageBox::Ok);
        QVERIFY(bar.onZstackCapture(true));
        QCOMPARE(ToolbarFixture::messages(dialogs), QStringList{"|ZStack Capture Finish"});
        QCOMPARE(TiffFileReader(gallery() + "/7.tiff").GetPageCount(), 3);
        // The recording went on; three moves of 2 s each were not ticked.
        QVERIFY(bar.IsRecording());
        QVERIFY(record->isChecked());
        QVERIFY(record->isEnabled());
        QCOMPARE(m_recordCalls, QStringList{"record clip.mp4"});
        bar.timerUpDate();
        // Three frames moved the clock by 6 s. The time shown follows the clock: adding one second
        // per tick would give 2, and adding the missed time to the earlier tick would give 7.
        QCOMPARE(bar.recordTimeText(), QString("00:00:06"));

        // With a limit of 0 the lost check is true at once, whatever has been grabbed so far.
        m_lostAfter = 0;
        bar.timerUpDate();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(m_recordCalls, (QStringList{"record clip.mp4", "stop record"}));
        QVERIFY(!bar.IsRecording());
        QVERIFY(lcd->isHidden());
        // The next F10 starts a new recording instead of stopping a lost one.
        dialogs.answerFile(QDir::current().filePath("clip2.mp4"));
        // The camera is back before F10 is pressed, otherwise the new recording would meet the
        // same loss.
        m_lostAfter = -1;
        QVERIFY(bar.HandleKey(Qt::Key_F10));
        QVERIFY(bar.IsRecording());
        QCOMPARE(m_recordCalls.last(), QString("record clip2.mp4"));
        // Ends the second recording so that the bar is not destroyed while one is running.
        bar.onRecordButtonClick(false);
    }

    // Turning the Z-stack off while a Z device is open changes nothing.
    void offWithZDevice()
    {
        installStage();
        CameraToolbar bar;
        bar.setHooks(hooks());
        TvTest::ScriptedDialogs dialogs;
        StageFixture::clearCallLog(m_stage);
        // With a drive present, the stack has run to its end by the time the start call returns,
        // so switching off finds nothing to finish: it succeeds without a dialog and without a
        // step.
        QVERIFY(bar.onZstackCapture(false));
        TV_VERIFY_DIALOGS(dialogs);
        QVERIFY(dialogs.shown().isEmpty());
        QCOMPARE(stepCalls(StageFixture::callLog(m_stage)), 0);
    }

    // Without auto save, the Z-stack asks for the TIFF with the default
    // extension as selected filter; last_folder is not changed.
    void askSeriesPathWithoutAutoSave()
    {
        ToolbarFixture::seriesSettings(false, true, 1, "png");
        CameraToolbar bar;
        bar.setHooks(hooks());
        const QString file = QDir::current().filePath("stack.tiff");
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerFile(file);
        // No Z drive is installed, so this only arms a manual stack; the file dialog is answered
        // within the call.
        QVERIFY(bar.onZstackCapture(true));
        QCOMPARE(dialogs.shown().at(0).kind, ORVIK::UI::DialogRequest::SaveFileName);
        QCOMPARE(dialogs.shown().at(0).title, QString("Save Tiff File"));
        QCOMPARE(dialogs.shown().at(0).filter, QString("Tiff File(*.tiff)"));
        QCOMPARE(bar.seriesTarget(), file);
        // Differs from the folder dialog of the timed series, which does store its choice as the
        // next starting folder.
        QCOMPARE(SettingsManager::instance()->last_folder, QDir::currentPath());
        bar.onCapture();
        // Ending the stack shows its finish message, so the answer has to be queued before the
        // stack is switched off.
        dialogs.answerButton(QMessageBox::Ok);
        QVERIFY(bar.onZstackCapture(false));
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(TiffFileReader(file).GetPageCount(), 1);
    }
};

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// after it; without that include the meta-object code would be missing at link time.
TV_TEST_MAIN(TestCameraToolbarSeries)
#include "tst_cameratoolbar_series.moc"
