/*
 * Drives the WhiteBalance page against the fake camera and checks what a user action or a setter
 * causes. Each test calls create(), which installs the fake, builds the page and, on request,
 * opens a camera through the shared CameraManager. Results are read from three sides: the page's
 * getters and buttons, signal spies, and the camera's log from a LogMark onwards. Spies and marks
 * are therefore set up after the preparing calls, so that they count only the step under test.
 */
#include "testkit.h"

#include "camerapagesfixture.h"
#include "cameramanager.h"
#include "whitebalance.h"

#include <QPushButton>
#include <QSignalSpy>

#include <memory>

using CameraPagesTest::LogMark;
using ORVIK::GLOBAL::CameraManager;

class TestWhiteBalance : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WhiteBalance> m_page;

    // The buttons are found by object name, so these strings have to match the names the page
    // gives its children.
    QPushButton *awb() { return m_page->findChild<QPushButton *>("btn_auto_white_balance"); }
    QPushButton *aux() { return m_page->findChild<QPushButton *>("btn_showawbaux"); }

    void create(bool open)
    {
        // The fake has to be in place before Open() looks for "Fake A". Tests that pass false keep
        // it installed but unopened.
        QVERIFY(CameraPagesTest::installFakecam({}));
        m_page.reset(new WhiteBalance());
        if (open)
            QVERIFY(CameraManager::instance()->Open("Fake A"));
    }

private slots:
    void cleanup()
    {
        // Runs after every test function and data row. The page goes first, so it does not outlive
        // the camera manager it sends its commands through.
        m_page.reset();
        CameraManager::release();
    }

    void construction()
    {
        create(false);
        QCOMPARE(m_page->objectName(), QString("WhiteBalance"));
        QVERIFY(!m_page->isEnabled());
        QCOMPARE(m_page->GetAutoWhiteBalance(), 0);
        QCOMPARE(m_page->GetTempTint(), 3000);
        QVERIFY(aux()->isCheckable());
        // isHidden() reads the button's own state. The page is not shown here, so isVisible()
        // would be false for any child and prove nothing.
        QVERIFY(aux()->isHidden());
        QCOMPARE(awb()->text(), QString("AWB"));
        QVERIFY(m_page->styleSheet().contains("QPushButton#btn_showawbaux:checked{background-color:#385ED5;"));
        QVERIFY(!m_page->styleSheet().contains(QString::fromUtf8("微软雅黑")));
    }

    void awbClickSendsOnceAndHidesTheRectangle()
    {
        create(true);
        // The page starts disabled, and a disabled button ignores mouse clicks, so the play state
        // comes first.
        m_page->ApplyPlayState(true);
        // The rectangle is switched on beforehand to give the click something to hide; the spies
        // are created afterwards.
        m_page->SetAwbRectChecked(true);
        QSignalSpy shows(m_page.get(), &WhiteBalance::showAWBRectRequested);
        QSignalSpy flags(m_page.get(), &WhiteBalance::autoWhiteBalanceChange);
        QSignalSpy changes(m_page.get(), &WhiteBalance::cameraParameterChange);
        LogMark mark;
        QTest::mouseClick(awb(), Qt::LeftButton);
        QCOMPARE(mark.writes(), QStringList{"SetAutoWhiteBalance 1 true"});
        QVERIFY(!aux()->isChecked());
        QCOMPARE(shows.count(), 1);
        QCOMPARE(shows.at(0).at(0).toBool(), false);
        QCOMPARE(flags.count(), 1);
        QCOMPARE(flags.at(0).at(0).toInt(), 1);
        // One click emits two change signals, and it does so without an open camera as well;
        // ClearAutoWhiteBalance() emits one.
        QCOMPARE(changes.count(), 2);
        QCOMPARE(m_page->GetAutoWhiteBalance(), 1);
        // Each click sends once more.
        QTest::mouseClick(awb(), Qt::LeftButton);
        QCOMPARE(mark.writes().size(), 2);
    }

    void clearChangesTheFlagOnly()
    {
        create(true);
        m_page->ApplyPlayState(true);
        QTest::mouseClick(awb(), Qt::LeftButton);
        QSignalSpy changes(m_page.get(), &WhiteBalance::cameraParameterChange);
        LogMark mark;
        m_page->ClearAutoWhiteBalance();
        QCOMPARE(m_page->GetAutoWhiteBalance(), 0);
        // lines() covers the whole log since the mark, not just the writes, so clearing must not
        // reach the camera at all.
        QCOMPARE(mark.lines(), QStringList());
        QCOMPARE(changes.count(), 1);
    }

    void autoWhiteBalanceFlag_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("write");
        QTest::newRow("off") << 0 << 0 << "SetAutoWhiteBalance 1 false";
        QTest::newRow("on") << 1 << 1 << "SetAutoWhiteBalance 1 true";
        // The flag is normalized: 7 is stored as 1 and sent as true.
        QTest::newRow("any non-zero is on") << 7 << 1 << "SetAutoWhiteBalance 1 true";
    }

    void autoWhiteBalanceFlag()
    {
        QFETCH(int, flag);
        QFETCH(int, stored);
        QFETCH(QString, write);
        create(true);
        LogMark mark;
        // The slot is called directly, which needs no click and hence no ApplyPlayState().
        m_page->OnAutoWhiteBalance(flag);
        QCOMPARE(m_page->GetAutoWhiteBalance(), stored);
        QCOMPARE(mark.writes(), QStringList{write});
    }

    void auxToggleShowsTheRectangle()
    {
        create(true);
        m_page->ApplyPlayState(true);
        // construction() shows that the button starts hidden, so it is shown before being clicked.
        aux()->show();
        QSignalSpy shows(m_page.get(), &WhiteBalance::showAWBRectRequested);
        QTest::mouseClick(aux(), Qt::LeftButton);
        QVERIFY(aux()->isChecked());
        QCOMPARE(shows.count(), 1);
        QCOMPARE(shows.at(0).at(0).toBool(), true);
    }

    void setCheckedRunsNoSlot()
    {
        create(true);
        QSignalSpy shows(m_page.get(), &WhiteBalance::showAWBRectRequested);
        // Unlike a click, the setter changes the check state without requesting the rectangle, so
        // callers can mirror a state they already applied.
        m_page->SetAwbRectChecked(true);
        QVERIFY(aux()->isChecked());
        m_page->SetAwbRectChecked(false);
        QVERIFY(!aux()->isChecked());
        QCOMPARE(shows.count(), 0);
    }

    void enabling()
    {
        create(true);
        m_page->ApplyPlayState(true);
        QVERIFY(m_page->isEnabled());
        // isEnabledTo() leaves the page's own state out of account; isEnabled() would be false
        // whenever the page is disabled and could not tell the two apart.
        QVERIFY(aux()->isEnabledTo(m_page.get()));
        m_page->SetAwbRectEnabled(false);
        QVERIFY(!aux()->isEnabledTo(m_page.get()));
        m_page->ApplyPlayState(false);
        QVERIFY(!m_page->isEnabled());
        // Starting play again enables the button too, so an earlier SetAwbRectEnabled(false) does
        // not survive a stop and start.
        m_page->ApplyPlayState(true);
        QVERIFY(aux()->isEnabledTo(m_page.get()));
        m_page->SetPageEnabled(false);
        QVERIFY(!m_page->isEnabled());
        QVERIFY(!aux()->isEnabledTo(m_page.get()));
        m_page->SetPageEnabled(true);
        QVERIFY(m_page->isEnabled());
        QVERIFY(aux()->isEnabledTo(m_page.get()));
    }

    void tempTintIsStoredOnly()
    {
        create(true);
        LogMark mark;
        // 6500 differs from the initial 3000, so the getter proves the store, and the empty log
        // proves that nothing is sent.
        m_page->SetTempTint(6500);
        QCOMPARE(m_page->GetTempTint(), 6500);
        QCOMPARE(mark.lines(), QStringList());
    }

    void noCameraStillRecordsTheFlag()
    {
        create(false);
        QSignalSpy changes(m_page.get(), &WhiteBalance::cameraParameterChange);
        m_page->ApplyPlayState(true);
        QTest::mouseClick(awb(), Qt::LeftButton);
        QCOMPARE(m_page->GetAutoWhiteBalance(), 1);
        QCOMPARE(changes.count(), 2);
        // The page records the flag and emits its signals as usual; only the camera call is left
        // out.
        QCOMPARE(CameraPagesTest::logLines().filter("SetAutoWhiteBalance").size(), 0);
    }
};

TV_TEST_MAIN(TestWhiteBalance)
#include "tst_whitebalance.moc"
