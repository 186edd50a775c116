/*
 * Checks the black balance page against a fake camera: a click on its check box must reach the
 * camera, while a reset changes nothing but the box. Each test gets a new page and an opened
 * camera, and takes its log mark after the preparing steps so that those calls don't count.
 */
#include "testkit.h"

#include "blackbalance.h"
#include "camerapagesfixture.h"
#include "cameramanager.h"

#include <QCheckBox>

#include <memory>

using CameraPagesTest::LogMark;
using ORVIK::GLOBAL::CameraManager;

class TestBlackBalance : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<BlackBalance> m_page;

    QCheckBox *abb() { return m_page->findChild<QCheckBox *>("auto_black_balance"); }

private slots:
    void init()
    {
        QVERIFY(CameraPagesTest::installFakecam({}));
        m_page.reset(new BlackBalance());
        QVERIFY(CameraManager::instance()->Open("Fake A"));
    }

    void cleanup()
    {
        // The page goes before the camera host it works with.
        m_page.reset();
        CameraManager::release();
    }

    void construction()
    {
        QCOMPARE(m_page->objectName(), QString("BlackBalance"));
        QVERIFY(!m_page->isEnabled());
        QCOMPARE(abb()->text(), QString("ABB"));
        QVERIFY(abb()->isCheckable());
        QVERIFY(!abb()->isChecked());
        QVERIFY(m_page->styleSheet().isEmpty());
    }

    void clickPassesTheCheckState()
    {
        // The page starts disabled, and a disabled check box ignores mouse clicks.
        m_page->setEnabled(true);
        LogMark mark;
        QTest::mouseClick(abb(), Qt::LeftButton);
        QTest::mouseClick(abb(), Qt::LeftButton);
        QCOMPARE(mark.writes(), (QStringList{"SetAutoBlackBalance 1 true", "SetAutoBlackBalance 1 false"}));
    }

    void resetDefaultMakesNoCall()
    {
        m_page->setEnabled(true);
        QTest::mouseClick(abb(), Qt::LeftButton);
        LogMark mark;
        m_page->ResetDefault();
        QVERIFY(!abb()->isChecked());
        QVERIFY(abb()->isCheckable());
        // Compares all lines and not just the writes, so a getter call would fail here too.
        QCOMPARE(mark.lines(), QStringList());
    }

    void stateSurvivesDisabling()
    {
        m_page->setEnabled(true);
        QTest::mouseClick(abb(), Qt::LeftButton);
        m_page->setEnabled(false);
        m_page->setEnabled(true);
        QVERIFY(abb()->isChecked());
    }
};

TV_TEST_MAIN(TestBlackBalance)
#include "tst_blackbalance.moc"
