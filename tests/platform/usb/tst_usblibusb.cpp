#include "cyusbdevice.h"
#include "testkit.h"

// Without USB access (containers, CI) the libusb backend lists no device of the
// class and every open fails cleanly.
class TestUsbLibusb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qunsetenv("TV_SIMULATED_DEVICES"); }

    void noAccessNoDevices()
    {
        Usb::CyUsbDevice device(Usb::kCyUsb3ClassGuid, true);
        if (device.deviceCount() > 0)
            QSKIP("an FX3 camera is attached and accessible");
        QCOMPARE(device.deviceCount(), 0);
        QVERIFY(!device.isOpen());
        QVERIFY(!device.open(0));
        QVERIFY(!device.open(-1));
        QCOMPARE(device.endPointCount(), 0);
        QVERIFY(device.endPoint(0) == nullptr);
        QVERIFY(!device.reset());
        QCOMPARE(device.vendorId(), uint16_t(0));
    }
};

TV_TEST_MAIN(TestUsbLibusb)
#include "tst_usblibusb.moc"
