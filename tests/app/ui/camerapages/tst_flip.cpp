/*
 * Runs the Flip page against a fake camera and follows its two settings from check box to stored
 * value to camera write. Each test calls create() first, which opens the camera but leaves the
 * page stopped and disabled. Values set while stopped are only stored, and SetPlaying(true) then
 * writes both. A LogMark covers the log from its construction on, so where it is created decides
 * which writes a test sees.
 */
#include "testkit.h"

#include "camerapagesfixture.h"
#include "cameramanager.h"
#include "flip.h"

#include <QCheckBox>
#include <QSignalSpy>

#include <memory>

using CameraPagesTest::LogMark;
using ORVIK::GLOBAL::CameraManager;

class TestFlip : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Flip> m_page;

    // The object names differ from the labels: "Flip_2" is the box shown as Vertical, "Mirror" the
    // one shown as Horizontal.
    QCheckBox *vertical() { return m_page->findChild<QCheckBox *>("Flip_2"); }
    QCheckBox *horizontal() { return m_page->findChild<QCheckBox *>("Mirror"); }

    void create()
    {
        QVERIFY(CameraPagesTest::installFakecam({}));
        m_page.reset(new Flip());
        QVERIFY(CameraManager::instance()->Open("Fake A"));
    }

private slots:
    void cleanup()
    {
        // The page goes first, so it is no longer alive when the camera manager is released.
        m_page.reset();
        CameraManager::release();
    }

    void construction()
    {
        create();
        QCOMPARE(m_page->objectName(), QString("Flip"));
        QVERIFY(!m_page->isEnabled());
        QCOMPARE(vertical()->text(), QString("Vertical"));
        QCOMPARE(horizontal()->text(), QString("Horizontal"));
        QCOMPARE(m_page->GetFlip(), 0);
        QCOMPARE(m_page->GetMirror(), 0);
    }

    void clicks_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<int>("flip");
        QTest::addColumn<int>("mirror");
        // A click writes only its own setting, whereas a start writes both.
        QTest::newRow("vertical") << "Flip_2" << QStringList{"SetFlip 1 true"} << 1 << 0;
        QTest::newRow("horizontal") << "Mirror" << QStringList{"SetMirror 1 true"} << 0 << 1;
    }

    void clicks()
    {
        QFETCH(QString, box);
        QFETCH(QStringList, writes);
        QFETCH(int, flip);
        QFETCH(int, mirror);
        create();
        // Clicks need an enabled page. The spy and the mark come after the start, so its two
        // writes are not counted with those of the click.
        m_page->SetPlaying(true);
        QSignalSpy changes(m_page.get(), &Flip::cameraParameterChange);
        LogMark mark;
        QTest::mouseClick(m_page->findChild<QCheckBox *>(box), Qt::LeftButton);
        QCOMPARE(mark.writes(), writes);
        QCOMPARE(m_page->GetFlip(), flip);
        QCOMPARE(m_page->GetMirror(), mirror);
        QCOMPARE(changes.count(), 1);
    }

    void setCheckedIsSilentAndAppliedAtTheNextStart()
    {
        create();
        QSignalSpy changes(m_page.get(), &Flip::cameraParameterChange);
        LogMark mark;
        m_page->SetFlipChecked(1);
        QVERIFY(vertical()->isChecked());
        QCOMPARE(m_page->GetFlip(), 1);
        QCOMPARE(mark.lines(), QStringList());
        QCOMPARE(changes.count(), 0);
        m_page->SetPlaying(true);
        QVERIFY(m_page->isEnabled());
        // The start writes both settings, flip before mirror, including the mirror value that was
        // never set.
        QCOMPARE(mark.writes(), (QStringList{"SetFlip 1 true", "SetMirror 1 false"}));
        QCOMPARE(changes.count(), 0);
    }

    // A zero value is stored but does not uncheck the box.
    void setCheckedZeroKeepsTheBox()
    {
        create();
        // Setting 1 first is what checks the box; without it the later 0 would have nothing to
        // leave behind.
        m_page->SetMirrorChecked(1);
        m_page->SetMirrorChecked(0);
        QCOMPARE(m_page->GetMirror(), 0);
        QVERIFY(horizontal()->isChecked());
        LogMark mark;
        m_page->SetPlaying(true);
        // The start re-applies the stored state to the box too.
        QVERIFY(!horizontal()->isChecked());
        // Both writes are false although the mirror box was still checked before the start, so the
        // stored value decides and not the box.
        QCOMPARE(mark.writes(), (QStringList{"SetFlip 1 false", "SetMirror 1 false"}));
    }

    void statesSurviveStopAndStart()
    {
        create();
        m_page->SetPlaying(true);
        QTest::mouseClick(vertical(), Qt::LeftButton);
        QTest::mouseClick(horizontal(), Qt::LeftButton);
        // Stopping disables the page but must keep both stored values for the next start.
        m_page->SetPlaying(false);
        QVERIFY(!m_page->isEnabled());
        LogMark mark;
        m_page->SetPlaying(true);
        QCOMPARE(mark.writes(), (QStringList{"SetFlip 1 true", "SetMirror 1 true"}));
    }

    void resetDefault()
    {
        create();
        // Both settings are moved off their defaults first, otherwise the zero checks below would
        // pass without a reset.
        m_page->SetFlipChecked(1);
        m_page->SetMirrorChecked(1);
        QSignalSpy changes(m_page.get(), &Flip::cameraParameterChange);
        LogMark mark;
        // Unlike SetMirrorChecked(0), the reset unchecks the boxes at once. The camera gets the
        // cleared values only at the next start, and no change signal is sent.
        m_page->ResetDefault();
        QVERIFY(!vertical()->isChecked());
        QVERIFY(!horizontal()->isChecked());
        QCOMPARE(m_page->GetFlip(), 0);
        QCOMPARE(m_page->GetMirror(), 0);
        QCOMPARE(mark.lines(), QStringList());
        QCOMPARE(changes.count(), 0);
        m_page->SetPlaying(true);
        QCOMPARE(mark.writes(), (QStringList{"SetFlip 1 false", "SetMirror 1 false"}));
    }
};

TV_TEST_MAIN(TestFlip)
#include "tst_flip.moc"
