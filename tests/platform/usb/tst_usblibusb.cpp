/*
 * Exercises the USB device class on its libusb backend, first with no camera within reach and then
 * with made-up udev events. The first test asks a device object for everything while nothing is
 * open. The second subscribes to the camera class, hands one removal event to the notifier and
 * counts what comes back.
 */
#include "cyusbdevice.h"
#include "devicenotifier.h"
#include "udevmonitor.h"
#include "testkit.h"

#include <atomic>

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
        // With a real camera the zero counts and failed opens below would be wrong, so the test
        // gives way.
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

    // With this backend the camera class's usb_device events come from
    // libudev, matched to the ids the class's driver binds.
    void cameraClassRemovals_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<int>("reports");
        QTest::newRow("camera") << "4b4/f3/1" << 1;
        // Vendor 4b4 matches but product f1 does not, so this row fails if only the vendor is
        // compared.
        QTest::newRow("FX3 boot device") << "4b4/f1/1" << 0;
        QTest::newRow("other vendor") << "547/f3/1" << 0;
    }
    void cameraClassRemovals()
    {
        QFETCH(QString, product);
        QFETCH(int, reports);
        Usb::CyUsbDevice device(Usb::kZrCameraClassGuid, true);
        std::atomic<int> removals{0};
        const std::uint64_t id = Win::DeviceNotifier::subscribe(Usb::kZrCameraClassGuid, [&](const Win::DeviceNotification &n) {
            if (!n.arrival)
                ++removals;
        });
        Win::UdevEvent e;
        e.action = Win::kActionRemove;
        e.subsystem = Win::kSubsystemUsb;
        e.devType = Win::kDevTypeUsbDevice;
        e.product = product.toStdString();
        Win::DeviceNotifier::reportUdevEvent(e);
        // Flushed before unsubscribing, so the count is read after delivery.
        Win::DeviceNotifier::flush();
        Win::DeviceNotifier::unsubscribe(id);
        QCOMPARE(removals.load(), reports);
    }
};

TV_TEST_MAIN(TestUsbLibusb)
#include "tst_usblibusb.moc"
