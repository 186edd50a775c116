// The exported USB enumeration through the library, over simulated FX3 cameras.
#include "ZrCamera.h"
#include "simusb.h"
#include "fx3simfixture.h"
#include "testkit.h"
#include "winclock.h"
#include "zrfx3model.h"

#include <cstring>
#include <memory>

class TestZrEnum : public QObject
{
    Q_OBJECT

    static std::shared_ptr<Usb::ZrFx3Model> plugCamera(int *id = nullptr) { return plugFx3Camera(id); }

private slots:
    void initTestCase() { startFx3Simulation(); }
    void cleanup() { Usb::Sim::unplugAll(); }

    void records()
    {
        auto first = plugCamera();
        first->setUserId("abc");
        auto second = plugCamera();
        second->setDsn(0x000000FF12345678ull);
        second->setUserId("never read");
        second->setUsbAddress(9);
        ZrDeviceList list{};
        QCOMPARE(ZR_CC_EnumDevices(1, &list), ZR_OK);
        QCOMPARE(list.count, 2u);
        const ZrDeviceInfo &a = *list.devices[0];
        QCOMPARE(a.transport, ZR_TRANSPORT_USB);
        QCOMPARE(int(a.vendorId), 0x04B4);
        QCOMPARE(int(a.productId), 0x00F3);
        QCOMPARE(QByteArray(a.serialKey), QByteArray("00ABCDEF.00000123-abc"));
        QCOMPARE(QByteArray(a.vendorName), QByteArray("Tessaview"));
        QCOMPARE(QByteArray(a.modelName), QByteArray("ZR-FX3 Sim"));
        QCOMPARE(QByteArray(a.familyName), QByteArray("ZR USB3"));
        QCOMPARE(QByteArray(a.deviceVersion), QByteArray("1.0"));
        QCOMPARE(QByteArray(a.userId), QByteArray("abc"));
        QCOMPARE(a.usable, 1u);
        QCOMPARE(a.deviceNumber, 0u);
        QCOMPARE(a.usbIndex, 0u);
        QCOMPARE(a.usbAddress, 5u);
        QCOMPARE(a.interfaceGuid[0], uint8_t(0x60)); // Data1 little-endian
        QCOMPARE(a.interfaceGuid[15], uint8_t(0x66));
        const ZrDeviceInfo &b = *list.devices[1];
        QCOMPARE(QByteArray(b.serialKey), QByteArray("12345678.000000FF-"));
        QCOMPARE(QByteArray(b.vendorName), QByteArray());
        QCOMPARE(QByteArray(b.userId), QByteArray());
        QCOMPARE(b.usable, 0u);
        QCOMPARE(b.deviceNumber, 1u);
        QCOMPARE(b.usbIndex, 1u);
        QCOMPARE(b.usbAddress, 9u);
        QVERIFY(list.devices[2] == nullptr);

        // A second enumeration releases the first records and lists afresh.
        Usb::Sim::unplugAll();
        QCOMPARE(ZR_CC_EnumDevices(1, &list), ZR_OK);
        QCOMPARE(list.count, 0u);
        QVERIFY(list.devices[0] == nullptr && list.devices[1] == nullptr);
    }

    void cases_data()
    {
        QTest::addColumn<QByteArray>("userId");
        QTest::addColumn<int>("speed");
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<uint>("usable");
        QTest::newRow("high speed") << QByteArray("x") << int(Usb::Speed::High) << QByteArray("00ABCDEF.00000123-x") << 0u;
        QTest::newRow("60-character user id") << QByteArray(60, 'u') << int(Usb::Speed::Super)
                                              << QByteArray("00ABCDEF.00000123-") + QByteArray(45, 'u') << 1u;
        QTest::newRow("user id without a zero") << QByteArray(64, 'v') << int(Usb::Speed::Super)
                                                << QByteArray("00ABCDEF.00000123-") << 1u;
    }
    void cases()
    {
        QFETCH(QByteArray, userId);
        QFETCH(int, speed);
        QFETCH(QByteArray, serial);
        QFETCH(uint, usable);
        auto model = plugCamera();
        model->setIicBytes(0x0280, std::vector<uint8_t>(userId.begin(), userId.end()));
        model->setSpeed(Usb::Speed(speed));
        ZrDeviceList list{};
        QCOMPARE(ZR_CC_EnumDevices(1, &list), ZR_OK);
        QCOMPARE(list.count, 1u);
        QCOMPARE(QByteArray(list.devices[0]->serialKey), serial);
        QCOMPARE(list.devices[0]->usable, usable);
        QCOMPARE(QByteArray(list.devices[0]->userId), userId.left(63));
        QCOMPARE(ZR_CC_EnumDevices(0, &list), ZR_OK);
    }

    void skippedDevices()
    {
        auto silent = plugCamera();
        silent->setSilent(true); // the DSN stays zero: listed, not usable
        auto noBulk = plugCamera();
        noBulk->removeEndpoint(0x81);
        auto good = plugCamera();
        ZrDeviceList list{};
        QCOMPARE(ZR_CC_EnumDevices(1, &list), ZR_OK);
        QCOMPARE(list.count, 2u);
        QCOMPARE(QByteArray(list.devices[0]->serialKey), QByteArray("00000000.00000000-"));
        QCOMPARE(list.devices[0]->usable, 0u);
        QCOMPARE(list.devices[1]->usbIndex, 2u);
        QCOMPARE(list.devices[1]->usable, 1u);
        QCOMPARE(ZR_CC_EnumDevices(0, &list), ZR_OK);
    }

    void listArguments()
    {
        plugCamera();
        QCOMPARE(ZR_CC_EnumDevices(1, nullptr), ZR_E_NULL_LIST);
        ZrDeviceList list{};
        QCOMPARE(ZR_CC_EnumDevices(4, &list), ZR_OK); // no transport bit
        QCOMPARE(list.count, 0u);
        QVERIFY(list.devices[0] == nullptr);
        // A pointer the library did not hand out is forgotten, not released.
        ZrDeviceInfo mine{};
        std::memcpy(mine.serialKey, "mine", 5);
        list.devices[3] = &mine;
        list.count = 4;
        QCOMPARE(ZR_CC_EnumDevices(1, &list), ZR_OK);
        QCOMPARE(list.count, 1u);
        QVERIFY(list.devices[3] == nullptr);
        QCOMPARE(QByteArray(mine.serialKey), QByteArray("mine"));
        QCOMPARE(ZR_CC_EnumDevices(0, &list), ZR_OK);
    }
};

TV_TEST_MAIN(TestZrEnum)
#include "tst_zr_enum.moc"
