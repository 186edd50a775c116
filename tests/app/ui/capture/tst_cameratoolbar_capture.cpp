/*
 * Exercises CameraToolbar against a configurable fake camera: its form, still capture, opening and
 * switching cameras, recording, and grabbing the displayed image. Each test installs its own fake
 * before building the toolbar, then drives the toolbar through its slots or HandleKey(). Effects
 * are observed in the fake's call log, in signals, or in m_viewerCalls, where recordingHooks()
 * notes what the toolbar asks of a viewer. Dialog answers and settings must be in place before the
 * key press that needs them. The camera manager is shared, so cleanup() closes and releases it
 * after each test.
 */
#include "testkit.h"

#include "cameratoolbar.h"
#include "cameraviewer.h"
#include "kxdata.h"
#include "tst_cameratoolbar_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QLCDNumber>
#include <QListView>
#include <QSignalSpy>
#include <QToolButton>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::CameraManager;
using ORVIK::UI::CameraViewer;

// Lets QVariant carry the pointer, which captureByMode() relies on when it reads the spied signal
// with value<KxData *>().
Q_DECLARE_METATYPE(ORVIK::GENERAL::KxData *)

class TestCameraToolbarCapture : public QObject
{
    Q_OBJECT

private:
    // Shared between the hooks and the tests: the hooks append to the list, and startRecord
    // returns m_recordStarts as it stands when called. A test may therefore change the answer
    // after the hooks are installed.
    QStringList m_viewerCalls;
    bool m_recordStarts = true;

    CameraToolbar::Hooks recordingHooks()
    {
        CameraToolbar::Hooks hooks;
        // The hooks capture this; the test object outlives the toolbar, which is a local of each
        // test.
        hooks.startCameraViewer = [this](const QString &name) { m_viewerCalls << "start " + name; };
        hooks.closeCameraViewer = [this]() { m_viewerCalls << "close"; };
        hooks.startRecord = [this](const QString &file) {
            // Only the file name is noted, so the expected entries do not depend on the folder the
            // test runs in.
            m_viewerCalls << "record " + QFileInfo(file).fileName();
            return m_recordStarts;
        };
        hooks.stopRecord = [this]() { m_viewerCalls << "stop record"; };
        return hooks;
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy stores arguments by their meta-type, so the pointer type is registered once,
        // before any spy on postImage is created.
        qRegisterMetaType<ORVIK::GENERAL::KxData *>();
    }

    void init()
    {
        // Runs before every test function and data row, so neither calls nor a refused recording
        // carry over from the row before.
        m_viewerCalls.clear();
        m_recordStarts = true;
    }

    void cleanup()
    {
        // Toolbar and viewer are locals of the tests and are gone by now. The camera is closed
        // before its manager is released; tests that opened none come through here too.
        CameraManager::instance()->Close();
        CameraManager::release();
    }

    void form()
    {
        QVERIFY(ToolbarFixture::installCamera({{"devices", QJsonArray{"Fake A", "Fake B"}}}));
        CameraToolbar bar;
        QCOMPARE(bar.objectName(), QString("CameraToolbar"));
        QCOMPARE(bar.windowTitle(), QString("camera toolbar"));
        auto *combo = bar.findChild<QComboBox *>("camera_combo_box");
        QVERIFY(combo);
        QVERIFY(qobject_cast<QListView *>(combo->view()));
        QCOMPARE(combo->itemText(0), QString("Fake A"));
        QCOMPARE(combo->itemText(1), QString("Fake B"));
        // The state before any camera is open: only play and the settings are enabled, because the
        // others need a running camera. The order of the rows does not matter, as each button is
        // looked up by name.
        const struct
        {
            const char *name;
            const char *tip;
            bool enabled;
            bool checkable;
        } buttons[] = {
            {"play_button", "Play", true, true},
            {"record_button", "Recode(F10)", false, true},
            {"capture_button", "Capture(F8)", false, false},
            {"delay_capture_button", "Start Delayed Capture", false, true},
            {"zstack_capture_button", "Z-Stack Capture", false, true},
            {"camera_setting", "Camera Settings", true, false},
        };
        for (const auto &row : buttons) {
            auto *button = bar.findChild<QToolButton *>(row.name);
            // Stops at a missing button and names it, before the pointer is used below.
            QVERIFY2(button, row.name);
            QCOMPARE(button->toolTip(), QString(row.tip));
            QCOMPARE(button->isEnabled(), row.enabled);
            QCOMPARE(button->isCheckable(), row.checkable);
            QVERIFY(button->text().isEmpty());
        }
        // The page is not shown, so the display's own hidden state is checked; it appears only
        // while a recording runs.
        QVERIFY(bar.findChild<QLCDNumber *>("lcd")->isHidden());
        QVERIFY(!bar.captureAction()->isCheckable());
        QVERIFY(bar.delayCaptureAction()->isCheckable());
        QVERIFY(bar.zstackCaptureAction()->isCheckable());
    }

    // F8 without an open camera calls no camera slot.
    void captureWithoutCamera()
    {
        QVERIFY(ToolbarFixture::installCamera({{"mode", 0}, {"still", "capture"}}));
        CameraToolbar bar;
        // The key counts as handled even though nothing can be captured. In mode 0 an open camera
        // would have logged one Capture call.
        QVERIFY(bar.HandleKey(Qt::Key_F8));
        QCOMPARE(ToolbarFixture::callsNamed(ToolbarFixture::cameraLog(), "Capture"), QStringList());
    }

    // Data modes: 0 hands the still over, 1 and 2 leave it to the still
    // callback, others take none. The named plug-ins copy the shown frame.
    void captureByMode_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("mode");
        // captureCalls counts Capture entries in the camera log, handedOver counts images passed
        // to the viewer by the toolbar itself. A still that is left to the callback shows up in
        // the first count only.
        QTest::addColumn<int>("captureCalls");
        QTest::addColumn<int>("handedOver");

        QTest::newRow("pull") << "FakeCam" << 0 << 1 << 1;
        QTest::newRow("push") << "FakeCam" << 1 << 1 << 0;
        QTest::newRow("mode 2 as push") << "FakeCam" << 2 << 1 << 0;
        QTest::newRow("mode 3") << "FakeCam" << 3 << 0 << 0;
        // The last two rows have different modes and the same result, so here the family decides
        // and not the mode: no Capture call, one image handed over.
        QTest::newRow("Lumenera") << "Lumenera" << 0 << 0 << 1;
        QTest::newRow("Vyra4KCam") << "Vyra4KCam" << 1 << 0 << 1;
    }

    void captureByMode()
    {
        QFETCH(QString, family);
        QFETCH(int, mode);
        QFETCH(int, captureCalls);
        QFETCH(int, handedOver);

        // The still is 6 x 4 while the shown frame is 3 x 2, so the two sources differ in size.
        QVERIFY(ToolbarFixture::installCamera({{"family", family},
                                               {"mode", mode},
                                               {"still", mode == 0 ? "capture" : "callback"},
                                               {"stillWidth", 6},
                                               {"stillHeight", 4}}));
        CameraViewer viewer;
        // The frame the viewer shows (the named plug-ins copy it).
        KxData shown(3, 2, ORVIK::GENERAL::IMAGE_RGB24);
        // The viewer has to show a frame before onCapture() runs, as the named families have
        // nothing to copy otherwise.
        viewer.ShowFrame(&shown, true);
        CameraToolbar bar;
        // Connects the two objects under test; the handed-over still reaches the viewer through
        // its postImage signal.
        bar.setCameraViewer(&viewer);
        QVERIFY(CameraManager::instance()->Open("Fake A"));
        // The viewer's own onPostImage frees each still once (ASan checks).
        QSignalSpy stills(&viewer, qOverload<KxData *, bool>(&CameraViewer::postImage));
        bar.onCapture();
        // callsNamed() matches the whole word, alone or followed by a space, so longer call names
        // that begin with Capture are not counted.
        QCOMPARE(ToolbarFixture::callsNamed(ToolbarFixture::cameraLog(), "Capture").size(),
                 captureCalls);
        QCOMPARE(stills.size(), handedOver);
        // Without this guard first() would be called on an empty list in the rows that hand
        // nothing over.
        if (handedOver) {
            // Only the pointer is compared: the receiver has freed the still.
            QVERIFY(stills.first().at(0).value<KxData *>() != nullptr);
            // It must be a separate object: the receiver frees what it gets, and shown lives on
            // this function's stack.
            QVERIFY(stills.first().at(0).value<KxData *>() != &shown);
            QCOMPARE(stills.first().at(1).toBool(), false);
        }
    }

    // Play opens the selected camera and starts the viewer; selecting the
    // open camera again keeps it, another one closes it.
    void playAndSelect()
    {
        QVERIFY(ToolbarFixture::installCamera({{"devices", QJsonArray{"Fake A", "Fake B"}},
                                               {"refuseOpen", QJsonArray{"Fake B"}}}));
        CameraToolbar bar;
        bar.setHooks(recordingHooks());
        auto *play = bar.findChild<QToolButton *>("play_button");
        auto *combo = bar.findChild<QComboBox *>("camera_combo_box");
        // setChecked() does not emit clicked(), so the slot is called by hand afterwards. The
        // single "start Fake A" entry below shows that the viewer is started once.
        play->setChecked(true);
        bar.onPlay(true);
        QCOMPARE(bar.openedCameraIndex(), 0);
        QVERIFY(!CameraManager::instance()->IsNull());
        QCOMPARE(m_viewerCalls, QStringList{"start Fake A"});
        QVERIFY(bar.findChild<QToolButton *>("capture_button")->isEnabled());

        combo->setCurrentIndex(0);
        QVERIFY(play->isChecked());
        // Index 1 differs from the opened index 0, so the selection closes the camera: the index
        // falls back to -1, the manager holds no camera, play is unchecked and the viewer is told
        // to close.
        combo->setCurrentIndex(1);
        QCOMPARE(bar.openedCameraIndex(), -1);
        QVERIFY(CameraManager::instance()->IsNull());
        QVERIFY(!play->isChecked());
        QCOMPARE(m_viewerCalls.last(), QString("close"));

        // "Fake B" does not open: play is unchecked, the buttons disabled.
        play->setChecked(true);
        // refuseOpen in the configuration makes this attempt fail. The toolbar has to undo the
        // checked state that was set just before, or it would show a camera as playing.
        bar.onPlay(true);
        QVERIFY(!play->isChecked());
        QCOMPARE(bar.openedCameraIndex(), -1);
        QVERIFY(!bar.findChild<QToolButton *>("capture_button")->isEnabled());

        // Turning broadcast control off locks both ways of changing the camera, the play button
        // and the list; turning it on again releases play.
        bar.NotifyBroadcast(false);
        QVERIFY(!play->isEnabled());
        QVERIFY(!combo->isEnabled());
        QVERIFY(!bar.isBroadcastControlEnabled());
        bar.NotifyBroadcast(true);
        QVERIFY(play->isEnabled());
    }

    // F10 twice starts, then stops a recording; a cancelled dialog, or a
    // recording the viewer refuses, leaves the record button unchecked.
    void recordToggle_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("starts");
        QTest::newRow("answered") << false << true;
        // The viewer would accept here, so the missing record entry comes from the cancelled
        // dialog alone.
        QTest::newRow("cancelled") << true << true;
        QTest::newRow("refused") << false << false;
    }

    void recordToggle()
    {
        QFETCH(bool, cancel);
        QFETCH(bool, starts);
        // Set before the first F10, since the startRecord hook returns this value while the key is
        // being handled.
        m_recordStarts = starts;
        QVERIFY(ToolbarFixture::installCamera({}));
        // Also sets last_folder to the current path, which is where the file dialog is expected to
        // open.
        ToolbarFixture::seriesSettings(false, false, 1, "BMP");
        CameraToolbar bar;
        bar.setHooks(recordingHooks());
        auto *lcd = bar.findChild<QLCDNumber *>("lcd");
        // The answer is queued before the key press, because the dialog opens and closes within
        // HandleKey().
        TvTest::ScriptedDialogs dialogs;
        if (cancel)
            dialogs.answerCancel();
        else
            dialogs.answerFile(QDir::current().filePath("clip.mp4"));
        QSignalSpy times(&bar, &CameraToolbar::recordTimeChanged);
        // The key is handled in all three rows, also when no recording results.
        QVERIFY(bar.HandleKey(Qt::Key_F10));
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().at(0).title, QString("Save Video"));
        QCOMPARE(dialogs.shown().at(0).filter, QString("MP4 File(*.mp4)"));
        QCOMPARE(dialogs.shown().at(0).directory, QDir::currentPath());
        QCOMPARE(bar.IsRecording(), !cancel && starts);
        QCOMPARE(lcd->isHidden(), cancel || !starts);
        // No hook may be called without a file name, and no time is announced.
        if (cancel) {
            QCOMPARE(m_viewerCalls, QStringList());
            QCOMPARE(times.count(), 0);
            return;
        }
        // The viewer was asked once and refused, so the toolbar must stay idle and announce no
        // time.
        if (!starts) {
            QCOMPARE(m_viewerCalls, QStringList{"record clip.mp4"});
            QCOMPARE(times.count(), 0);
            return;
        }
        QCOMPARE(m_viewerCalls, QStringList{"record clip.mp4"});
        // Called by hand in place of the one-second timer, so the test need not wait.
        bar.timerUpDate();
        QVERIFY(bar.HandleKey(Qt::Key_F10));
        QVERIFY(!bar.IsRecording());
        QVERIFY(lcd->isHidden());
        // The window's display follows: start, one tick, end.
        QCOMPARE(times.count(), 3);
        QCOMPARE(times.at(0).at(0).toString(), QString("00:00:00"));
        QCOMPARE(times.at(1).at(0).toString(), QString("00:00:01"));
        QCOMPARE(times.at(2).at(0).toString(), QString());
        QCOMPARE(m_viewerCalls, (QStringList{"record clip.mp4", "stop record"}));
        // Unchecking without a running recording stops nothing.
        bar.onRecordButtonClick(false);
        // The list still holds just the record and stop entries, so no second stop was sent.
        QCOMPARE(m_viewerCalls.size(), 2);
        // F9 belongs to no toolbar action, so HandleKey() reports it as not handled.
        QVERIFY(!bar.HandleKey(Qt::Key_F9));
    }

    // The running time on the LCD, one tick a second.
    void recordTime_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1 s") << 1 << "00:00:01";
        // 59 is the last value before the minutes change. 3661 = 3600 + 60 + 1 puts a one in each
        // field and so checks both carries.
        QTest::newRow("59 s") << 59 << "00:00:59";
        QTest::newRow("1 h 1 min 1 s") << 3661 << "01:01:01";
    }

    void recordTime()
    {
        QFETCH(int, ticks);
        QFETCH(QString, shown);
        QVERIFY(ToolbarFixture::installCamera({}));
        CameraToolbar bar;
        auto *lcd = bar.findChild<QLCDNumber *>("lcd");
        // The ticks are counted without a running recording, so neither dialog nor hooks are
        // needed.
        for (int i = 0; i < ticks; ++i)
            bar.timerUpDate();
        // "00:00:00" takes eight places; QLCDNumber starts with five, which would cut the time
        // off.
        QCOMPARE(lcd->digitCount(), 8);
        QCOMPARE(bar.recordTimeText(), shown);
    }

    // The grab converts formats the TIFF writer refuses, keeping text keys;
    // a viewer that does not preview gives a null image.
    void grabWithoutPreview()
    {
        QVERIFY(ToolbarFixture::installCamera({}));
        CameraViewer viewer;
        // The viewer exists but has not started its preview. This case and the null pointer below
        // both have to yield a null image, which callers can test for.
        QVERIFY(CameraToolbar::GrabCameraImage(&viewer).isNull());
        QVERIFY(CameraToolbar::GrabCameraImage(nullptr).isNull());
    }

    // The grab of the series is the shown frame with its capture metadata as
    // text keys, which the TIFF writer turns into the private tags.
    void grabCarriesFrameMetadata()
    {
        QVERIFY(ToolbarFixture::installCamera({{"mode", 3}}));
        // The camera is opened before the preview starts. Mode 3 delivers no still, so the frame
        // set below is the one to expect.
        QVERIFY(CameraManager::instance()->Open("Fake A"));
        CameraViewer viewer;
        QVERIFY(viewer.StartPreview());
        KxData frame(8, 4, ORVIK::GENERAL::IMAGE_RGB24);
        // The values differ from one another, so swapped keys would be noticed, and some are
        // negative to check the sign. StageZ exceeds 2,147,483,647 and so needs 64 bits all the
        // way into the text.
        frame.SetGamma(50);
        frame.SetBrightness(7);
        frame.SetObjective(2.5f);
        frame.SetLightType(3);
        frame.SetOffset(11, -12);
        frame.SetStagePosition(1000, -2000, 30000000000LL);
        viewer.SetPreviewData(&frame);
        // The image need not be there right after SetPreviewData(); the macro runs the event loop
        // and retries for up to 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!viewer.GetDisplayImage().isNull(), 10000);
        const QImage image = CameraToolbar::GrabCameraImage(&viewer);
        QCOMPARE(image.size(), QSize(8, 4));
        QCOMPARE(image.text("Gamma"), QString("50"));
        QCOMPARE(image.text("Brightness"), QString("7"));
        // 2.5 is exact in a float, so its text has no rounding digits.
        QCOMPARE(image.text("Objective"), QString("2.5"));
        QCOMPARE(image.text("LightSource"), QString("3"));
        QCOMPARE(image.text("OffsetH"), QString("11"));
        QCOMPARE(image.text("OffsetV"), QString("-12"));
        QCOMPARE(image.text("StageX"), QString("1000"));
        QCOMPARE(image.text("StageY"), QString("-2000"));
        QCOMPARE(image.text("StageZ"), QString("30000000000"));
        // The viewer is closed while the frame and the open camera still exist, and the camera
        // follows. No event object is passed, so closeEvent() has to cope with null.
        viewer.closeEvent(nullptr);
        CameraManager::instance()->Close();
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated .moc has to be included
// below it.
TV_TEST_MAIN(TestCameraToolbarCapture)
#include "tst_cameratoolbar_capture.moc"
