// A USB camera's whole life through the library's exports and its camera
// set's slots: enumerate, create, open, grab with auto exposure on, while a
// second process's enumeration sees the camera opened elsewhere; destroying
// the handle without a close ends the set's threads and frees the camera for
// the next enumeration elsewhere.
#include "ZrCamera.h"
#include "fx3simfixture.h"
#include "sharedsection.h"
#include "testkit.h"
#include "usbcameraset.h"
#include "usbcommandpacket.h"

#include <QProcess>

class TestZrUsbLifecycle : public QObject
{
    Q_OBJECT

    QByteArray m_section;

    QByteArray otherProcessEnum() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TV_ZR_SHARE_MEMORY", QString::fromLatin1(m_section));
        env.insert("TV_SIMULATED_DEVICES", "1");
        env.insert("TV_SIM_ZRFX3", "1");
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZR_CLI), {"enum"});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QByteArray();
        return p.readAllStandardOutput();
    }

private slots:
    void initTestCase()
    {
        startFx3Simulation();
        Win::Clock::setScale(1.0); // exchanges never wait out a time-out
        m_section = "/tv-zr-lifecycle-" + QByteArray::number(QCoreApplication::applicationPid());
        qputenv("TV_ZR_SHARE_MEMORY", m_section);
    }
    void cleanupTestCase() { Win::SharedSection::unlink(m_section.toStdString()); }

    void destroyWhileGrabbing()
    {
        Usb::Sim::unplugAll();
        auto model = plugFx3Camera();
        QVERIFY(model->loadEepromJson(R"({"records": {"0x1230": {"value": 2, "minimum": 0, "maximum": 2}}})"));
        model->setFramePeriodMs(20);
        ZrDeviceList list{};
        QCOMPARE(ZR_CC_EnumDevices(ZR_TRANSPORT_USB, &list), ZR_OK);
        QCOMPARE(list.count, 1u);
        ZrHandle handle = nullptr;
        QCOMPARE(ZR_CC_CreateHandle(&handle, list.devices[0]), ZR_OK);
        // The slots through the set's table of operations.
        auto *set = static_cast<ZR_USB_CameraSet *>(static_cast<ZR_CC_CameraSet *>(handle));
        QCOMPARE(set->Open(), ZR_OK);
        QCOMPARE(set->LoadEepParams(), ZR_OK);
        ZrUsb::Record request{}, reply{};
        ZrUsb::buildOneByte(request.data(), ZrUsb::kCmdStreamPrepareB, 1);
        QCOMPARE(set->SendRecvCommand(request.data(), reply.data()), ZR_OK);
        QVERIFY(model->acquiring());
        QCOMPARE(set->StartGrab(), ZR_OK);
        QVERIFY(set->IsGrabbing());
        QVERIFY(set->autoReadback());
        QTRY_VERIFY_WITH_TIMEOUT(set->polledExposure() > 10000, 20000);

        const QByteArray held = otherProcessEnum();
        QVERIFY2(held.contains(" opened-elsewhere 1\n"), held.constData());

        QCOMPARE(ZR_CC_DestroyHandle(handle), ZR_OK);
        QCOMPARE(model->openMarker(), std::uint8_t(0xA1));
        const QByteArray freed = otherProcessEnum();
        QVERIFY2(freed.contains(" opened-elsewhere 0\n"), freed.constData());
        // The list's records belong to the library until the next enumeration.
        ZR_CC_EnumDevices(0, &list);
        QCOMPARE(list.count, 0u);
    }
};

QTEST_GUILESS_MAIN(TestZrUsbLifecycle)
#include "tst_zr_usblifecycle.moc"
