/*
 * Tests the Z stage panel in the same way as a user would work it: buttons are clicked or held, a
 * fake Z plug-in logs the resulting calls, and the labels show what the position thread read back.
 * installStage has to come before the panel, which picks up its device when constructed. The
 * thread is stepped by hand with poll unless a test turns its automatic start on. Time on the
 * fake's manual clock passes only through advanceClock.
 */
#include "testkit.h"

#include "electriczmanager.h"
#include "readzscalethread.h"
#include "stagefixture.h"
#include "stagepanelfixture.h"
#include "zcontrolpanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using ORVIK::GLOBAL::ElectricZManager;
using ORVIK::UI::ReadZScaleThread;
using ORVIK::UI::ZControlPanel;

using StagePanelFixture::poll;
using StagePanelFixture::text;

class TestZControlPanel : public QObject
{
    Q_OBJECT

private:
    StageFixture::HostTestFolder<ElectricZManager> m_plugins;
    QObject *m_stage = nullptr;

    // The name decides whether the device is used: with the default the panel opens it, with
    // another name the panel stays disabled. The start of 100 and the limits 0 and 2000 return in
    // the expected labels and in the setPosition rows.
    void installStage(const QString &name = QStringLiteral("Larch-Z"))
    {
        QVERIFY(StageFixture::install(m_plugins.path(), "fakez", "libZ",
                                      {{"name", name},
                                       {"clock", "manual"},
                                       {"z", QJsonObject{{"min", 0}, {"max", 2000}, {"start", 100}}}}));
        m_stage = StageFixture::object(m_plugins.path(), "libZ");
        QVERIFY(m_stage);
    }

    QStringList log() const { return StageFixture::callLog(m_stage); }

private slots:
    void init()
    {
        QVERIFY(m_plugins.begin());
        ReadZScaleThread::setStartsWithPanel(false);
        // Cleared so that no test can use the stage object of the one before it.
        m_stage = nullptr;
    }

    void cleanup()
    {
        // Runs after the test function has returned, so a panel local to it, with its thread, is
        // gone before the host closes.
        m_plugins.closeHost();
    }

    void withoutDeviceDisabled()
    {
        // A Z plug-in of another name is loaded but never opened.
        installStage("Other Z");
        // With automatic start allowed, the missing thread below can only come from the device not
        // being opened.
        ReadZScaleThread::setStartsWithPanel(true);
        ZControlPanel panel;
        QVERIFY(!panel.isEnabled());
        QVERIFY(!panel.positionThread());
        QVERIFY(!panel.holdTimerForTest());
        QCOMPARE(panel.objectName(), QString("ORVIK__UI__ZControlPanel"));
        QCOMPARE(log(), QStringList());
    }

    void setUpFromTheDevice()
    {
        installStage();
        ZControlPanel panel;
        QVERIFY(panel.isEnabled());
        QCOMPARE(panel.findChild<QLineEdit *>("edt_zstep")->text(), QString("1000"));
        QCOMPARE(text(panel, "label_zpos"), QString("100.00"));
        QCOMPARE(text(panel, "label_status"), QString("Status"));
    }

    void click_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("position");
        // Forward writes the label itself, straight after the call. The manual clock has not
        // moved, so the marker gives way to the starting position, 100.00.
        QTest::newRow("forward") << "btn_forward"
                                 << QStringList{"Stop()", "SetMode(2,2)", "SetStep(25)", "SetSpeed(1000,1000)", "Step(1)"}
                                 << "100.00";
        // Reverse sets the step before the mode and leaves the label to the
        // position thread.
        QTest::newRow("reverse") << "btn_reverse"
                                 << QStringList{"Stop()", "SetStep(25)", "SetMode(2,2)", "SetSpeed(1000,1000)", "Step(2)"}
                                 << "marker";
        QTest::newRow("stop") << "btn_Stop" << QStringList{"Stop()"} << "marker";
    }

    void click()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, expected);
        QFETCH(QString, position);
        installStage();
        ZControlPanel panel;
        panel.findChild<QLineEdit *>("edt_zstep")->setText("25");
        // A text the panel would not write, so it shows whether the click touched the label.
        panel.findChild<QLabel *>("label_zpos")->setText("marker");
        StageFixture::clearCallLog(m_stage);
        QTest::mouseClick(panel.findChild<QPushButton *>(button), Qt::LeftButton);
        QCOMPARE(log(), expected);
        QCOMPARE(text(panel, "label_zpos"), position);
    }

    void holdStartsOneContinuousMove_data()
    {
        // Both directions share one sequence and differ only in the argument of the step call: 1
        // moves up, 2 moves down.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("move");
        QTest::newRow("forward") << "btn_forward" << "Step(1)";
        QTest::newRow("reverse") << "btn_reverse" << "Step(2)";
    }

    void holdStartsOneContinuousMove()
    {
        QFETCH(QString, button);
        QFETCH(QString, move);
        installStage();
        ZControlPanel panel;
        auto *widget = panel.findChild<QPushButton *>(button);
        StageFixture::clearCallLog(m_stage);
        QTest::mousePress(widget, Qt::LeftButton);
        QCOMPARE(panel.holdTimerForTest()->interval(), 1000);
        // Three ticks, of which only the first may start the move. The second and third just
        // repeat the mode and speed.
        panel.Ontimeout();
        panel.Ontimeout();
        panel.Ontimeout();
        // The continuous move runs to the limit on the drive's clock.
        QMetaObject::invokeMethod(m_stage, "advanceClock", Q_ARG(double, 60000));
        poll(panel);
        // From 100 the move upwards ends at 2000 and the one downwards at 0, the limits set in
        // installStage, and the state changes to the matching limit text.
        QCOMPARE(text(panel, "label_zpos"), move == "Step(1)" ? QString("2000.00") : QString("0.00"));
        QCOMPARE(text(panel, "label_status"),
                 move == "Step(1)" ? QString("Z Axis Reach Positive Limit") : QString("Z Axis Reach Negitive Limit"));
        QTest::mouseRelease(widget, Qt::LeftButton);
        const QStringList tick{"SetMode(1,2)", "SetSpeed(1000,1000)"};
        // Two calls and the move from the first tick, then two calls from each of the others, make
        // 2 + 1 + 2 + 2 = 7. Index 7 is therefore the first call after the release, and it must be
        // the stop.
        QCOMPARE(log().mid(0, 7), tick + QStringList{move} + tick + tick);
        QCOMPARE(log().at(7), QString("Stop()"));
        QCOMPARE(log().filter(move).size(), 2); // the hold's and the click's
    }

    void status_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected");
        // Here a code without a text of its own, such as 1, gives Status, while the XY panel shows
        // Static. The base point text differs between the panels as well.
        QTest::newRow("moving") << 2 << "Moving";
        QTest::newRow("static") << 3 << "Static";
        QTest::newRow("positive") << 4 << "Z Axis Reach Positive Limit";
        QTest::newRow("negative") << 5 << "Z Axis Reach Negitive Limit";
        QTest::newRow("base") << 6 << "Z Axis Back to Base Point";
        QTest::newRow("unknown") << 1 << "Status";
    }

    void status()
    {
        QFETCH(int, code);
        QFETCH(QString, expected);
        installStage();
        ZControlPanel panel;
        QMetaObject::invokeMethod(m_stage, "forceStatus", Q_ARG(int, code));
        poll(panel);
        QCOMPARE(text(panel, "label_status"), expected);
        // The raw code is kept beside the label text, also for the unknown code 1.
        QCOMPARE(panel.zStatus, code);
    }

    void setPosition_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");
        // Both fractions and the limit itself pass, so 1500.25 and 0 are sent. 2000.5 and -1 lie
        // outside 0 to 2000, and an empty or unreadable entry is not taken as 0, which would be a
        // valid target.
        QTest::newRow("valid") << "1500.25" << QStringList{"MoveTo(1500.25)"};
        QTest::newRow("lower limit") << "0" << QStringList{"MoveTo(0)"};
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("unreadable") << "x1" << QStringList();
        QTest::newRow("beyond") << "2000.5" << QStringList();
        QTest::newRow("below") << "-1" << QStringList();
    }

    void setPosition()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        installStage();
        ZControlPanel panel;
        // Drops the calls made while the panel was set up, so a refused entry leaves the log
        // empty.
        StageFixture::clearCallLog(m_stage);
        panel.findChild<QLineEdit *>("edt_movetoposition")->setText(value);
        QTest::mouseClick(panel.findChild<QPushButton *>("btn_zmovetoposition"), Qt::LeftButton);
        QCOMPARE(log(), expected);
    }

    void runningThreadShowsChanges()
    {
        ReadZScaleThread::setStartsWithPanel(true);
        installStage();
        ZControlPanel panel;
        QVERIFY(panel.positionThread()->isRunning());
        // Changed while the thread is running, so the new value has to reach the label through its
        // polling and the event loop that QTRY_COMPARE keeps turning.
        QMetaObject::invokeMethod(m_stage, "forcePosition", Q_ARG(double, 321.0));
        QTRY_COMPARE(text(panel, "label_zpos"), QString("321.00"));
        panel.stopPolling();
        // Checked without a wait, so stopPolling itself must not return before the thread has
        // ended. The thread object is still there afterwards, as the panel owns the access to it.
        QVERIFY(panel.positionThread()->isFinished());
    }
};

TV_TEST_MAIN(TestZControlPanel)
#include "tst_zcontrolpanel.moc"
