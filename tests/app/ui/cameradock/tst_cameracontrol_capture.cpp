/*
 * Tests the dock page that picks preview and still sizes, takes stills and records video. The size
 * tests install a fake camera, open it, fill the page's lists from it and then compare the lists,
 * the page's own sizes and the plug-in's call log. The recording tests need no camera: RecordHost
 * notes what the page asks of its host, and ScriptedDialogs answers the file dialog. Logs are
 * cleared and signal spies set up just before the step under test, so calls made while opening or
 * filling are not counted where they don't belong.
 */
#include "testkit.h"

#include "cameradockfixture.h"
#include "cameradockhost.h"
#include "cameramanager.h"
#include "captureandrecord.h"
#include "component/customtoolbar.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"

#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QDir>
#include <QLCDNumber>
#include <QSignalSpy>
#include <QToolButton>

using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::SettingsManager;

namespace {

// Builds the nested form the fake camera's config takes: 640 by 480 and 1280 by 720 become
// [[640,480],[1280,720]].
QJsonArray sizes(std::initializer_list<QSize> list)
{
    QJsonArray array;
    for (const QSize &size : list)
        array.append(QJsonArray{size.width(), size.height()});
    return array;
}

// Notes the page's recording requests in place of a live view. The callbacks keep a pointer to
// this object, so it must outlive the page that holds the host; the tests declare it first.
struct RecordHost
{
    QStringList started;
    int stopped = 0;
    bool answer = true;

    std::shared_ptr<CameraDockHost> make()
    {
        auto host = std::make_shared<CameraDockHost>();
        host->startRecord = [this](const QString &file) {
            started.append(file);
            // Read at the time of the call, so a test can set it before or after make(). False
            // plays a live view that does not start recording.
            return answer;
        };
        host->stopRecord = [this] { ++stopped; };
        return host;
    }
};

} // namespace

class TestCaptureAndRecord : public QObject
{
    Q_OBJECT

private slots:
    // init and cleanup also run around each data row, so one row's camera and files do not reach
    // the next.
    void init() { DockTest::resetAll(); }
    void cleanup() { DockTest::resetAll(); }

    void sizeTexts_data();
    void sizeTexts();
    void emptyListsReadZero();
    void fillingSetsNothing();
    void previewChoiceAsksStillThenPreview();
    void refusedSizeChangesNothing_data();
    void refusedSizeChangesNothing();
    void stillListEnabled_data();
    void stillListEnabled();
    void resetResolutionsTakesFirstItems();
    void recording();
    void recordingElsewhereShowsItsTime();
    void captureButtonRunsTheToolbarCapture();
    void recordingThatDoesNotStart_data();
    void recordingThatDoesNotStart();
};

void TestCaptureAndRecord::sizeTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    // The rows fix the rules of the parser: only a capital X separates, the first two parts count,
    // and a part that is missing or no number reads as 0. "1280X" thus gives 1280 by 0, and
    // "1280x720" gives 0 by 0.
    QTest::newRow("1280X720") << "1280X720" << QSize(1280, 720);
    QTest::newRow("three parts") << "12X34X56" << QSize(12, 34);
    QTest::newRow("empty") << "" << QSize(0, 0);
    QTest::newRow("abc") << "abc" << QSize(0, 0);
    QTest::newRow("X") << "X" << QSize(0, 0);
    QTest::newRow("1280X") << "1280X" << QSize(1280, 0);
    QTest::newRow("lower-case x") << "1280x720" << QSize(0, 0);
    QTest::newRow("not numbers") << "aXb" << QSize(0, 0);
}

void TestCaptureAndRecord::sizeTexts()
{
    QFETCH(QString, text);
    QFETCH(QSize, size);
    QCOMPARE(CaptureAndRecord::parseSizeText(text), size);
    // The way back is checked only where the text can be restored. "12X34X56" loses its third
    // part, so of these rows just "1280X720" qualifies.
    if (size.width() > 0 && size.height() > 0 && text.count('X') == 1)
        QCOMPARE(CaptureAndRecord::sizeText(size), text);
}

void TestCaptureAndRecord::emptyListsReadZero()
{
    CaptureAndRecord page;
    QVERIFY(!page.isEnabled());
    QCOMPARE(page.previewWidth(), 0);
    QCOMPARE(page.previewHeight(), 0);
    QCOMPARE(page.captureWidth(), 0);
    QCOMPARE(page.captureHeight(), 0);
    // Called with false, the update must leave the page disabled as it was.
    page.UpdateResolutionLists(false);
    QVERIFY(!page.isEnabled());
}

void TestCaptureAndRecord::fillingSetsNothing()
{
    // The camera's current sizes are deliberately second in their lists, so a page that merely
    // selected the first item would fail below.
    const QString camera = DockTest::installCamera(
        {{"width", 1280}, {"height", 720},
         {"previewSizes", sizes({QSize(640, 480), QSize(1280, 720)})},
         {"captureSizes", sizes({QSize(2592, 1944), QSize(640, 480)})},
         {"stillWidth", 640}, {"stillHeight", 480}});
    QVERIFY(!camera.isEmpty());
    QVERIFY(CameraManager::instance()->Open("Fake A"));
    CaptureAndRecord page;
    QSignalSpy changes(&page, &CaptureAndRecord::cameraParameterChange);
    // Drops the calls made by Open, which are not the page's doing.
    DockTest::clearCallLog(camera);
    page.UpdateResolutionLists(true);
    QVERIFY(page.isEnabled());
    auto *preview = page.findChild<QComboBox *>("cbb_preview");
    auto *still = page.findChild<QComboBox *>("cbb_capture");
    QCOMPARE(preview->count(), 2);
    // The lists must select what the camera is using now, without sending that choice back to it
    // as a new one.
    QCOMPARE(preview->currentText(), QString("1280X720"));
    QCOMPARE(still->currentText(), QString("640X480"));
    QCOMPARE(page.previewWidth(), 1280);
    QCOMPARE(page.captureHeight(), 480);
    const QStringList log = DockTest::callLog(camera);
    QCOMPARE(DockTest::callsOf(log, "SetCurrent"), QStringList());
    QCOMPARE(changes.count(), 0);
    // Filled again (the next play), still nothing set.
    page.UpdateResolutionLists(true);
    // Still two, as filling replaces the old items and does not append to them.
    QCOMPARE(preview->count(), 2);
    QCOMPARE(DockTest::callsOf(DockTest::callLog(camera), "SetCurrent"), QStringList());
}

void TestCaptureAndRecord::previewChoiceAsksStillThenPreview()
{
    const QString camera = DockTest::installCamera(
        {{"width", 640}, {"height", 480},
         {"previewSizes", sizes({QSize(640, 480), QSize(1920, 1080)})},
         {"captureSizes", sizes({QSize(640, 480), QSize(1920, 1080)})},
         {"stillWidth", 640}, {"stillHeight", 480}});
    QVERIFY(!camera.isEmpty());
    QVERIFY(CameraManager::instance()->Open("Fake A"));
    CaptureAndRecord page;
    page.UpdateResolutionLists(true);
    QSignalSpy changes(&page, &CaptureAndRecord::cameraParameterChange);
    DockTest::clearCallLog(camera);
    // Changing the index from code raises the combo box's change signal just as a user's choice
    // does.
    page.findChild<QComboBox *>("cbb_preview")->setCurrentIndex(1);

    // One preview choice sets both sizes, the still size first. callsOf keeps the order of the
    // log, so swapped calls would fail.
    QCOMPARE(DockTest::callsOf(DockTest::callLog(camera), "SetCurrent"),
             QStringList({"SetCurrentCaptureSize 1 1920x1080", "SetCurrentPreviewSize 1 1920x1080"}));
    QCOMPARE(page.findChild<QComboBox *>("cbb_capture")->currentText(), QString("1920X1080"));
    QCOMPARE(page.findChild<QComboBox *>("cbb_preview")->currentText(), QString("1920X1080"));
    QCOMPARE(page.previewSize(), QSize(1920, 1080));
    QCOMPARE(page.captureSize(), QSize(1920, 1080));
    // One signal for each of the two sizes that changed.
    QCOMPARE(changes.count(), 2);
}

void TestCaptureAndRecord::refusedSizeChangesNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("abc") << "abc";
    QTest::newRow("X") << "X";
    QTest::newRow("1280X") << "1280X";
    QTest::newRow("not listed") << "800X600";
}

void TestCaptureAndRecord::refusedSizeChangesNothing()
{
    QFETCH(QString, text);
    const QString camera = DockTest::installCamera(
        {{"width", 640}, {"height", 480}, {"previewSizes", sizes({QSize(640, 480)})},
         {"captureSizes", sizes({QSize(640, 480)})}});
    QVERIFY(!camera.isEmpty());
    QVERIFY(CameraManager::instance()->Open("Fake A"));
    CaptureAndRecord page;
    page.UpdateResolutionLists(true);
    // Gives the page a known accepted size first. The spy is created afterwards, so this call does
    // not add to its count.
    page.OnResolutionChanged("640X480");
    QSignalSpy changes(&page, &CaptureAndRecord::cameraParameterChange);
    // Called directly because such texts are not in the list and could not be chosen there.
    page.OnResolutionChanged(text);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(page.previewSize(), QSize(640, 480));
    QCOMPARE(page.captureSize(), QSize(640, 480));
    QCOMPARE(page.findChild<QComboBox *>("cbb_preview")->currentText(), QString("640X480"));
    // The camera was asked for the parsed size.
    const QSize asked = CaptureAndRecord::parseSizeText(text);
    // The refusal comes after the request and not from a check in the page: "1280X" is still sent
    // as 1280x0 and "abc" as 0x0.
    QVERIFY(DockTest::callLog(camera).contains(
        QStringLiteral("SetCurrentPreviewSize 1 %1x%2").arg(asked.width()).arg(asked.height())));
}

void TestCaptureAndRecord::stillListEnabled_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("stills");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("usual") << "Fake A" << true << true;
    // A device name can switch the still list off although it has an item. The next row shows that
    // the match is case-sensitive.
    QTest::newRow("Avocet device") << "Orvik Avocet USB3" << true << false;
    QTest::newRow("case matters") << "avocet cam" << true << true;
    QTest::newRow("no still sizes") << "Fake A" << false << false;
}

void TestCaptureAndRecord::stillListEnabled()
{
    QFETCH(QString, device);
    QFETCH(bool, stills);
    QFETCH(bool, enabled);
    QJsonObject config{{"devices", QJsonArray{device}}};
    // An empty array means no still sizes at all; with the key left out the fake camera offers
    // one, which the count below relies on.
    if (!stills)
        config.insert("captureSizes", QJsonArray());
    QVERIFY(!DockTest::installCamera(config).isEmpty());
    QVERIFY(CameraManager::instance()->Open(device));
    CaptureAndRecord page;
    page.UpdateResolutionLists(true);
    auto *still = page.findChild<QComboBox *>("cbb_capture");
    QCOMPARE(still->isEnabled(), enabled);
    QCOMPARE(still->count(), stills ? 1 : 0);
}

void TestCaptureAndRecord::resetResolutionsTakesFirstItems()
{
    // Both current sizes are second in their lists, so the reset has to move both. The first items
    // differ from each other, which shows that the still size is not simply made to follow the
    // preview here.
    const QString camera = DockTest::installCamera(
        {{"width", 1280}, {"height", 720},
         {"previewSizes", sizes({QSize(640, 480), QSize(1280, 720)})},
         {"captureSizes", sizes({QSize(320, 240), QSize(1280, 720)})},
         {"stillWidth", 1280}, {"stillHeight", 720}});
    QVERIFY(!camera.isEmpty());
    QVERIFY(CameraManager::instance()->Open("Fake A"));
    CaptureAndRecord page;
    page.UpdateResolutionLists(true);
    QSignalSpy changes(&page, &CaptureAndRecord::cameraParameterChange);
    page.ResetResolutions();
    QCOMPARE(page.findChild<QComboBox *>("cbb_preview")->currentText(), QString("640X480"));
    QCOMPARE(page.findChild<QComboBox *>("cbb_capture")->currentText(), QString("320X240"));
    QCOMPARE(page.previewSize(), QSize(640, 480));
    QCOMPARE(page.captureSize(), QSize(320, 240));
    // Leaves open how many signals the reset sends, as long as there is one.
    QVERIFY(changes.count() >= 1);
}

void TestCaptureAndRecord::recording()
{
    // The save dialog must open in this folder, which is checked below.
    SettingsManager::instance()->last_folder = "/videos";
    RecordHost record;
    CaptureAndRecord page;
    page.setHost(record.make());
    auto *button = page.findChild<QToolButton *>("tb_record");
    auto *lcd = page.findChild<QLCDNumber *>("lcdNumber");
    auto *preview = page.findChild<QComboBox *>("cbb_preview");
    // The page is never shown, so isVisible() would be false either way; isHidden() tells what the
    // page itself decided.
    QVERIFY(lcd->isHidden());

    TvTest::ScriptedDialogs dialogs;
    // Queued before the button is handled, because the dialog opens inside that call.
    dialogs.answerFile("/videos/clip.mp4");
    // setChecked() does not raise clicked(), so the handler runs only once, by the direct call
    // that follows.
    button->setChecked(true);
    QVERIFY(page.on_tb_record_clicked(true));
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.shown().first().title, QString("Save Video"));
    QCOMPARE(dialogs.shown().first().directory, QString("/videos"));
    QCOMPARE(dialogs.shown().first().filter, QString("MP4 File(*.mp4)"));
    QCOMPARE(record.started, QStringList{"/videos/clip.mp4"});
    QVERIFY(page.isRecording());
    QVERIFY(!lcd->isHidden());
    // The page is disabled for want of a camera, so isEnabled() would be false in any case.
    // isEnabledTo() leaves the page's own state out and shows whether the list was locked for the
    // recording.
    QVERIFY(!preview->isEnabledTo(&page));

    // The tick is called by hand instead of waiting: each call adds one second and switches the
    // button to the other picture.
    page.timerUpDate();
    QVERIFY(button->styleSheet().contains("record_checked_1.png"));
    page.timerUpDate();
    QVERIFY(button->styleSheet().contains("record_checked_2.png"));
    QCOMPARE(page.recordSeconds(), 2);
    QCOMPARE(lcd->intValue(), 0); // "00:00:02" is no plain number

    QVERIFY(page.on_tb_record_clicked(false));
    QCOMPARE(record.stopped, 1);
    QVERIFY(!page.isRecording());
    QVERIFY(lcd->isHidden());
    QVERIFY(preview->isEnabledTo(&page));
    QVERIFY(!button->isChecked());
    // The button returns to the first picture, whichever one was showing when recording stopped.
    QCOMPARE(button->styleSheet(), CaptureAndRecord::recordStyleSheet(1));

    // Not recording from this page: nothing is stopped.
    QVERIFY(!page.on_tb_record_clicked(false));
    QCOMPARE(record.stopped, 1);
}

// A recording of the hidden tool bar (F10) shows its time on the page's
// display, unless the page records itself; its end hides the display.
void TestCaptureAndRecord::recordingElsewhereShowsItsTime()
{
    RecordHost record;
    CaptureAndRecord page;
    page.setHost(record.make());
    auto *lcd = page.findChild<QLCDNumber *>("lcdNumber");
    page.showOtherRecording("00:00:03");
    QVERIFY(!lcd->isHidden());
    page.showOtherRecording(QString());
    QVERIFY(lcd->isHidden());

    // From here the page records itself, so news of the other recording must no longer touch the
    // display.
    TvTest::ScriptedDialogs dialogs;
    dialogs.answerFile(QDir::current().filePath("own.mp4"));
    QVERIFY(page.on_tb_record_clicked(true));
    TV_VERIFY_DIALOGS(dialogs);
    page.timerUpDate();
    page.showOtherRecording(QString());
    QVERIFY(!lcd->isHidden()); // the page's own time stays
    QVERIFY(page.on_tb_record_clicked(false));
    QVERIFY(lcd->isHidden());
}

void TestCaptureAndRecord::captureButtonRunsTheToolbarCapture()
{
    QAction capture;
    QSignalSpy triggered(&capture, &QAction::triggered);
    ORVIK::GLOBAL::CustomToolbar::instance()->setCommandAction(3, &capture);
    CaptureAndRecord page;
    // Without a camera the page starts disabled, and click() does nothing on a disabled button.
    page.setEnabled(true);
    page.findChild<QToolButton *>("tb_capture")->click();
    // The tool bar outlives this test, so it must let go of the local action. This stands before
    // the check because a failing QCOMPARE returns at once and would skip it.
    ORVIK::GLOBAL::CustomToolbar::instance()->setCommandAction(3, nullptr);
    QCOMPARE(triggered.count(), 1);
}

void TestCaptureAndRecord::recordingThatDoesNotStart_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("startWorks");
    // The host would have agreed here, so the cancelled dialog alone must be enough to stop the
    // start.
    QTest::newRow("dialog cancelled") << true << true;
    QTest::newRow("live view not recording") << false << false;
}

void TestCaptureAndRecord::recordingThatDoesNotStart()
{
    QFETCH(bool, cancel);
    QFETCH(bool, startWorks);
    RecordHost record;
    record.answer = startWorks;
    CaptureAndRecord page;
    page.setHost(record.make());
    TvTest::ScriptedDialogs dialogs;
    if (cancel)
        dialogs.answerCancel();
    else
        dialogs.answerFile("/videos/clip.mp4");
    // Puts the button in the state a click leaves it in; after the failed start the page has to
    // take the check mark back.
    page.setRecordChecked(true);
    QVERIFY(!page.on_tb_record_clicked(true));
    TV_VERIFY_DIALOGS(dialogs);
    QVERIFY(!page.isRecordChecked());
    QVERIFY(!page.isRecording());
    QVERIFY(page.findChild<QLCDNumber *>("lcdNumber")->isHidden());
    // A cancelled dialog must not reach the host at all, while a host that refuses has been asked
    // exactly once.
    QCOMPARE(record.started.size(), cancel ? 0 : 1);
}

TV_TEST_MAIN(TestCaptureAndRecord)
#include "tst_cameracontrol_capture.moc"
