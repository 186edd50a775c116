/*
 * Tests the XY stage panel against a fake stage plug-in that logs the calls it receives.
 * installStage puts the plug-in in the test folder and must run before the panel is built, because
 * the panel takes its device and starting values while it is constructed. Commands are checked by
 * pressing widgets and comparing the call log. Positions and states come back the other way,
 * through the panel's position thread, which most tests step by hand with poll and one leaves
 * running. The fake's manual clock moves only when a test advances it, so moves end at known
 * points.
 */
#include "testkit.h"

#include "electricxymanager.h"
#include "readxyscalethread.h"
#include "stagefixture.h"
#include "stagepanelfixture.h"
#include "xycontrolpanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cmath>

using ORVIK::GLOBAL::ElectricXYManager;
using ORVIK::UI::ReadXYScaleThread;
using ORVIK::UI::XYControlPanel;

using StagePanelFixture::poll;
using StagePanelFixture::text;

class TestXYControlPanel : public QObject
{
    Q_OBJECT

private:
    StageFixture::HostTestFolder<ElectricXYManager> m_plugins;
    // Refers to the fake stage object that installStage finds, and stays null in tests without a
    // device. The log helpers below need it set.
    QObject *m_stage = nullptr;

    void installStage(QJsonObject config = QJsonObject())
    {
        config.insert("name", "Stage");
        config.insert("clock", "manual");
        // The name and clock are always set here, while an x entry from the caller is kept. By
        // default X starts at 10 and runs from -5000 to 5000, which the label and limit checks
        // rely on.
        if (!config.contains("x"))
            config.insert("x", QJsonObject{{"min", -5000}, {"max", 5000}, {"start", 10}});
        QVERIFY(StageFixture::install(m_plugins.path(), "fakexy", "libStage", config));
        m_stage = StageFixture::object(m_plugins.path(), "libStage");
        QVERIFY(m_stage);
    }

    QStringList log() const { return StageFixture::callLog(m_stage); }
    void clearLog() { StageFixture::clearCallLog(m_stage); }

private slots:
    void init()
    {
        QVERIFY(m_plugins.begin());
        // The switch is static and two tests turn it on, so it is set again before every test.
        // Off, the thread object exists but does not run, and poll does its work on the test's own
        // thread.
        ReadXYScaleThread::setStartsWithPanel(false);
        m_stage = nullptr;
    }

    void cleanup()
    {
        m_plugins.closeHost();
    }

    void withoutDeviceDisabled()
    {
        // Turned on so that the missing thread below can only be due to the missing device, not to
        // the switch.
        ReadXYScaleThread::setStartsWithPanel(true);
        XYControlPanel panel;
        QVERIFY(!panel.isEnabled());
        QVERIFY(!panel.positionThread());
        QVERIFY(!panel.holdTimerForTest());
        QCOMPARE(panel.objectName(), QString("ORVIK__UI__XYControlPanel"));
        // Pressing an arrow without a timer must not crash.
        panel.on_btn_right_pressed();
        panel.on_btn_right_released();
    }

    void setUpFromTheDevice()
    {
        installStage();
        XYControlPanel panel;
        QVERIFY(panel.isEnabled());
        QVERIFY(panel.positionThread());
        QVERIFY(!panel.positionThread()->isRunning());
        QCOMPARE(panel.findChild<QLineEdit *>("edt_xstep")->text(), QString("1000"));
        QCOMPARE(panel.findChild<QLineEdit *>("edt_ystep")->text(), QString("1000"));
        QCOMPARE(panel.findChild<QLineEdit *>("edt_xmovetoposition")->text(), QString());
        // 10.00 is the start value given to the fake for X, shown before any poll has taken place.
        QCOMPARE(text(panel, "label_xpos"), QString("10.00"));
        QCOMPARE(text(panel, "label_ypos"), QString("0.00"));
        QCOMPARE(text(panel, "label_status"), QString("status"));
    }

    void clickMakesOneStep_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("expected");
        // A click first stops both axes and sets both to mode 2,2, whichever arrow it was. After
        // that only the moved axis gets a step length, both get their speed, and the jog comes
        // last: 1 for right and up, 2 for left and down.
        const QStringList stopBoth{"StopX()", "StopY()", "SetXMode(2,2)", "SetYMode(2,2)"};
        QTest::newRow("right") << "btn_right"
                               << stopBoth + QStringList{"SetXStep(1000)", "SetXSpeed(1000,1000)", "SetYSpeed(1000,1000)", "JogX(1)"};
        QTest::newRow("left") << "btn_left"
                              << stopBoth + QStringList{"SetXStep(1000)", "SetXSpeed(1000,1000)", "SetYSpeed(1000,1000)", "JogX(2)"};
        QTest::newRow("up") << "btn_up"
                            << stopBoth + QStringList{"SetYStep(1000)", "SetXSpeed(1000,1000)", "SetYSpeed(1000,1000)", "JogY(1)"};
        QTest::newRow("down") << "btn_down"
                              << stopBoth + QStringList{"SetYStep(1000)", "SetXSpeed(1000,1000)", "SetYSpeed(1000,1000)", "JogY(2)"};
    }

    void clickMakesOneStep()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, expected);
        installStage();
        XYControlPanel panel;
        // Cleared after the panel is built, so calls made during set-up do not count.
        clearLog();
        QTest::mouseClick(panel.findChild<QPushButton *>(button), Qt::LeftButton);
        QCOMPARE(log(), expected);
        // A click is a press and a release, and the press starts the hold timer. If it stayed
        // active, a tick would begin a continuous move after the single step.
        QVERIFY(!panel.holdTimerForTest()->isActive());
    }

    void stepLengthFromTheEntry()
    {
        installStage();
        XYControlPanel panel;
        panel.findChild<QLineEdit *>("edt_xstep")->setText("250.5");
        QMetaObject::invokeMethod(m_stage, "advanceClock", Q_ARG(double, 0));
        QTest::mouseClick(panel.findChild<QPushButton *>("btn_right"), Qt::LeftButton);
        QVERIFY(log().contains("SetXStep(250.5)"));
        // The click shows the position right away (the move has just begun
        // on the manual clock).
        QCOMPARE(text(panel, "label_xpos"), QString("10.00"));
        // Enough time for the move to end: 10 + 250.5 = 260.5. The label follows only once poll
        // has read the new position and delivered the queued update.
        QMetaObject::invokeMethod(m_stage, "advanceClock", Q_ARG(double, 1000));
        poll(panel);
        QCOMPARE(text(panel, "label_xpos"), QString("260.50"));
    }

    // Held: one continuous move one tick after the press, however many
    // ticks follow; the release stops both axes, then the click steps.
    void holdStartsOneContinuousMove()
    {
        installStage();
        XYControlPanel panel;
        auto *right = panel.findChild<QPushButton *>("btn_right");
        clearLog();
        QTest::mousePress(right, Qt::LeftButton);
        QVERIFY(panel.holdTimerForTest()->isActive());
        QCOMPARE(panel.holdTimerForTest()->interval(), 1000);
        // Ticks are called by hand, which spares the test three waits of 1000 ms and fixes their
        // number.
        for (int tick = 0; tick < 3; ++tick)
            panel.Ontimeout();
        QTest::mouseRelease(right, Qt::LeftButton);
        QVERIFY(!panel.holdTimerForTest()->isActive());
        const QStringList tick{"SetXMode(1,2)", "SetYMode(1,2)", "SetXSpeed(1000,1000)", "SetYSpeed(1000,1000)"};
        // Each tick repeats the mode and speed calls, but the jog appears in the first one only.
        // The last eight calls are the ordinary click sequence that the release sets off, starting
        // with the stop that ends the held move.
        const QStringList expected = tick + QStringList{"JogX(1)"} + tick + tick
                                     + QStringList{"StopX()", "StopY()", "SetXMode(2,2)", "SetYMode(2,2)",
                                                   "SetXStep(1000)", "SetXSpeed(1000,1000)",
                                                   "SetYSpeed(1000,1000)", "JogX(1)"};
        QCOMPARE(log(), expected);
    }

    void holdTwoAxes()
    {
        installStage();
        XYControlPanel panel;
        clearLog();
        // The slots are called directly because one mouse cannot hold two buttons. Two ticks still
        // give a single jog for each axis.
        panel.on_btn_left_pressed();
        panel.on_btn_down_pressed();
        panel.Ontimeout();
        panel.Ontimeout();
        QCOMPARE(log().filter("Jog"), QStringList({"JogX(2)", "JogY(2)"}));
    }

    void status_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected");
        // Axis 0 is X and 1 is Y. Moving and Static name no axis, while the limit and base texts
        // do. Codes without a text of their own, 9 and 0 here, leave the label at Static.
        QTest::newRow("X moving") << 0 << 2 << "Moving";
        QTest::newRow("X static") << 0 << 3 << "Static";
        QTest::newRow("X positive") << 0 << 4 << "X Axis Reach Positive Limit";
        QTest::newRow("X negative") << 0 << 5 << "X Axis Reach Negitive Limit";
        QTest::newRow("X base") << 0 << 6 << "X Axis Reach Base Point";
        QTest::newRow("Y positive") << 1 << 4 << "Y Axis Reach Positive Limit";
        QTest::newRow("Y negative") << 1 << 5 << "Y Axis Reach Negitive Limit";
        QTest::newRow("Y base") << 1 << 6 << "Y Axis Reach Base Point";
        QTest::newRow("unknown code") << 0 << 9 << "Static";
        QTest::newRow("zero") << 1 << 0 << "Static";
    }

    void status()
    {
        QFETCH(int, axis);
        QFETCH(int, code);
        QFETCH(QString, expected);
        installStage();
        XYControlPanel panel;
        // Both axes are first brought to code 3, so the label has a known text and what follows
        // comes from the one axis under test.
        QMetaObject::invokeMethod(m_stage, "forceStatus", Q_ARG(int, 0), Q_ARG(int, 3));
        QMetaObject::invokeMethod(m_stage, "forceStatus", Q_ARG(int, 1), Q_ARG(int, 3));
        poll(panel);
        QCOMPARE(text(panel, "label_status"), QString("Static"));
        QMetaObject::invokeMethod(m_stage, "forceStatus", Q_ARG(int, axis), Q_ARG(int, code));
        poll(panel);
        QCOMPARE(text(panel, "label_status"), expected);
        // The field keeps the raw code even when the label has no text for it, so the unknown row
        // still expects 9.
        QCOMPARE(axis == 0 ? panel.xStatus : panel.yStatus, code);
    }

    void positionUpdatesOnChangeOnly()
    {
        installStage();
        XYControlPanel panel;
        poll(panel);
        QCOMPARE(text(panel, "label_xpos"), QString("10.00"));
        // A label set by someone else stays while the value does not change.
        panel.findChild<QLabel *>("label_xpos")->setText("marker");
        poll(panel);
        QCOMPARE(text(panel, "label_xpos"), QString("marker"));
        QMetaObject::invokeMethod(m_stage, "forcePosition", Q_ARG(int, 1), Q_ARG(double, 7.256));
        poll(panel);
        // Only Y moved, yet the X label is written again too: a change on either axis refreshes
        // both. 7.256 is rounded to 7.26.
        QCOMPARE(text(panel, "label_xpos"), QString("10.00"));
        QCOMPARE(text(panel, "label_ypos"), QString("7.26"));
        // A NaN is always a change.
        QMetaObject::invokeMethod(m_stage, "forcePosition", Q_ARG(int, 0), Q_ARG(double, std::nan("")));
        // NaN is not equal even to itself, so the second poll below finds a difference and writes
        // over the marker although nothing moved.
        poll(panel);
        panel.findChild<QLabel *>("label_xpos")->setText("marker");
        poll(panel);
        QCOMPARE(text(panel, "label_xpos"), QString("nan"));
    }

    void setPosition_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QStringList>("expected");
        // The limits themselves are allowed: 5000 is sent and 5000.01 is not. An entry must be a
        // number as a whole, so 12abc is refused and not read as 12. A refused entry makes no call
        // at all, which the empty lists stand for.
        QTest::newRow("X valid") << "btn_setxpos" << "edt_xmovetoposition" << "1234.5" << true << QStringList{"MoveToX(1234.5)"};
        QTest::newRow("Y valid") << "btn_setypos" << "edt_ymovetoposition" << "-20" << true << QStringList{"MoveToY(-20)"};
        QTest::newRow("X at the limit") << "btn_setxpos" << "edt_xmovetoposition" << "5000" << true << QStringList{"MoveToX(5000)"};
        QTest::newRow("X empty") << "btn_setxpos" << "edt_xmovetoposition" << "" << true << QStringList();
        QTest::newRow("X unreadable") << "btn_setxpos" << "edt_xmovetoposition" << "12abc" << true << QStringList();
        QTest::newRow("X beyond the limit") << "btn_setxpos" << "edt_xmovetoposition" << "5000.01" << true << QStringList();
        QTest::newRow("Y below the limit") << "btn_setypos" << "edt_ymovetoposition" << "-60000" << true << QStringList();
        QTest::newRow("X not ready") << "btn_setxpos" << "edt_xmovetoposition" << "5" << false << QStringList();
    }

    void setPosition()
    {
        QFETCH(QString, button);
        QFETCH(QString, entry);
        QFETCH(QString, value);
        QFETCH(bool, ready);
        QFETCH(QStringList, expected);
        // Goes into the fake's configuration, so in the last row the entry is valid and only the
        // stage's state holds the move back.
        installStage({{"ready", ready}});
        XYControlPanel panel;
        clearLog();
        panel.findChild<QLineEdit *>(entry)->setText(value);
        QTest::mouseClick(panel.findChild<QPushButton *>(button), Qt::LeftButton);
        QCOMPARE(log(), expected);
    }

    void stopButton()
    {
        installStage();
        XYControlPanel panel;
        clearLog();
        QTest::mouseClick(panel.findChild<QPushButton *>("btn_stop"), Qt::LeftButton);
        // Just the two stops, without the mode calls that follow them when an arrow is clicked.
        QCOMPARE(log(), QStringList({"StopX()", "StopY()"}));
    }

    // "Reset" makes the new host at once on the GUI thread; the position
    // thread never creates one.
    void resetReopensOnTheGuiThread()
    {
        installStage();
        XYControlPanel panel;
        // Holding the old host keeps its memory in use, so the new one cannot get the same address
        // and the comparison below is meaningful.
        const std::shared_ptr<ElectricXYManager> before = ElectricXYManager::current();
        clearLog();
        QTest::mouseClick(panel.findChild<QPushButton *>("btn_reset"), Qt::LeftButton);
        const std::shared_ptr<ElectricXYManager> after = ElectricXYManager::current();
        QVERIFY(after);
        QVERIFY(after != before);
        QVERIFY(after->IsOpen());
        // The log names the calling thread, so this single entry shows both that the device was
        // opened exactly once and that the GUI thread did it.
        QCOMPARE(StageFixture::callLogWithThreads(m_stage), QStringList{"gui Open()"});
        // Between release and the next host a poll skips.
        ElectricXYManager::release();
        // With no current host the poll must return without making one, and the check after it
        // would see a new host.
        poll(panel);
        QVERIFY(!ElectricXYManager::current());
    }

    void runningThreadShowsChangesAndStops()
    {
        ReadXYScaleThread::setStartsWithPanel(true);
        installStage();
        auto *panel = new XYControlPanel;
        QVERIFY(panel->positionThread()->isRunning());
        // After the first poll has shown the initial states.
        QTRY_COMPARE(text(*panel, "label_status"), QString("Y Axis Reach Base Point"));
        QMetaObject::invokeMethod(m_stage, "forcePosition", Q_ARG(int, 0), Q_ARG(double, 42.0));
        QMetaObject::invokeMethod(m_stage, "forceStatus", Q_ARG(int, 0), Q_ARG(int, 5));
        QTRY_COMPARE(text(*panel, "label_xpos"), QString("42.00"));
        QTRY_COMPARE(text(*panel, "label_status"), QString("X Axis Reach Negitive Limit"));
        // Fetched before stopPolling, so the check afterwards does not depend on what the panel
        // returns once polling has stopped. The thread must already be finished when that call
        // returns, and only then is the panel deleted.
        ReadXYScaleThread *thread = panel->positionThread();
        panel->stopPolling();
        QVERIFY(thread->isFinished());
        delete panel;
    }
};

TV_TEST_MAIN(TestXYControlPanel)
#include "tst_xycontrolpanel.moc"
