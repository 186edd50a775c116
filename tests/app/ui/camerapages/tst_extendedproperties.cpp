/*
 * Runs the ExtendedProperties page against a fake camera and compares the camera calls that get
 * logged. init() installs the fake and builds a fresh page for each test, and cleanup() destroys
 * the page before it releases the camera manager. A test that needs a camera opens "Fake A"
 * itself.
 */
#include "testkit.h"

#include "camerapagesfixture.h"
#include "cameramanager.h"
#include "extendedproperties.h"

#include <QPushButton>

#include <memory>

using CameraPagesTest::LogMark;
using ORVIK::GLOBAL::CameraManager;

class TestExtendedProperties : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ExtendedProperties> m_page;

private slots:
    void init()
    {
        QVERIFY(CameraPagesTest::installFakecam({}));
        m_page.reset(new ExtendedProperties());
    }

    void cleanup()
    {
        m_page.reset();
        CameraManager::release();
    }

    void construction()
    {
        QCOMPARE(m_page->objectName(), QString("ExtendedProperties"));
        QVERIFY(!m_page->isEnabled());
        auto *button = m_page->findChild<QPushButton *>("propertyBtn");
        QVERIFY(button);
        QCOMPARE(button->text(), QString("Extended Properties"));
    }

    void propertyButtonOpensThePluginDialog()
    {
        QVERIFY(CameraManager::instance()->Open("Fake A"));
        // The page starts disabled, and a disabled button ignores the click.
        m_page->EnableOnPlay(true);
        LogMark mark;
        QTest::mouseClick(m_page->findChild<QPushButton *>("propertyBtn"), Qt::LeftButton);
        QCOMPARE(mark.writes(), QStringList{"ShowPropertyDlg"});
    }

    void noCameraDoesNothing()
    {
        QVERIFY(CameraManager::instance()->IsNull());
        LogMark mark;
        // The slot is called directly because the page is still disabled. With no camera open it
        // must return without logging anything.
        m_page->OnShowProperty();
        QCOMPARE(mark.lines(), QStringList());
    }

    void enableOnPlay_data()
    {
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<bool>("after");
        QTest::newRow("start enables") << false << true << true;
        // EnableOnPlay(false) does not disable the page; the call can only switch it on, so a stop
        // keeps whatever state was there.
        QTest::newRow("stop leaves enabled") << true << false << true;
        QTest::newRow("stop leaves disabled") << false << false << false;
    }

    void enableOnPlay()
    {
        QFETCH(bool, before);
        QFETCH(bool, enable);
        QFETCH(bool, after);
        m_page->setEnabled(before);
        m_page->EnableOnPlay(enable);
        QCOMPARE(m_page->isEnabled(), after);
    }
};

TV_TEST_MAIN(TestExtendedProperties)
#include "tst_extendedproperties.moc"
