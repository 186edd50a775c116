/*
 * Feeds hand-built udev events into DeviceNotifier and checks which ones reach the subscribers of
 * a USB class. Two made-up classes are watched once for the whole run; each table row then
 * subscribes to both, reports one event, flushes, unsubscribes and compares the full list of
 * callbacks with the expected one. Most rows expect an empty list, since the filter must pass only
 * additions and removals of whole devices with well-formed, matching ids. A further test opens a
 * real monitor where the system allows it.
 */
#include "devicenotifier.h"
#include "testkit.h"
#include "udevmonitor.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Classes of this test only, with ids no attached device has.
constexpr GUID kOneProduct{0x5e1f7e57, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
// Watched with product 0 below, which stands for every product of its vendor.
constexpr GUID kAnyProduct{0x5e1f7e57, 0x0002, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr std::uint16_t kVendor = 0xfff0, kProduct = 0x00f3, kOtherVendor = 0xfff1;

// One callback, tagged with the subscription that got it. Comparing whole lists also catches a
// second or misdirected report.
struct Received
{
    int which; // 1: kOneProduct, 2: kAnyProduct
    bool arrival;
    int vendorId, productId;
    bool operator==(const Received &o) const
    {
        return which == o.which && arrival == o.arrival && vendorId == o.vendorId && productId == o.productId;
    }
};

} // namespace

// Lets QtTest carry the list in a data column; the macro has to stand outside namespaces.
Q_DECLARE_METATYPE(std::vector<Received>)

namespace QTest {
// Text QCOMPARE prints on a mismatch, such as "1 remove fff0/f3; ", with the ids in hex. QtTest
// releases the string with delete[], hence qstrdup.
template <>
char *toString(const std::vector<Received> &v)
{
    QByteArray text;
    for (const Received &r : v)
        text += QByteArray::number(r.which) + (r.arrival ? " add " : " remove ") + QByteArray::number(r.vendorId, 16)
                + '/' + QByteArray::number(r.productId, 16) + "; ";
    return qstrdup(text.constData());
}
} // namespace QTest

// The libudev backend's filter, fed through its event seam: what a monitor
// would hand over, without a udev daemon or a device.
class TestDeviceNotifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Win::DeviceNotifier::watchUsbClass(kOneProduct, kVendor, kProduct);
        Win::DeviceNotifier::watchUsbClass(kAnyProduct, kOtherVendor, 0);
        // Watching twice changes nothing: one report per class.
        Win::DeviceNotifier::watchUsbClass(kOneProduct, kVendor, kProduct);
    }

    void udevEvents_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("subsystem");
        QTest::addColumn<QString>("devType");
        QTest::addColumn<QString>("product");
        QTest::addColumn<std::vector<Received>>("expected");
        const QString usb = "usb", device = "usb_device";
        QTest::newRow("removal") << "remove" << usb << device << "fff0/f3/100"
                                 << std::vector<Received>{{1, false, kVendor, kProduct}};
        QTest::newRow("arrival") << "add" << usb << device << "fff0/f3/100"
                                 << std::vector<Received>{{1, true, kVendor, kProduct}};
        // Upper case and leading zeros must give the same ids, so fields are compared as numbers.
        QTest::newRow("upper case, zeros") << "remove" << usb << device << "FFF0/00F3/0001"
                                           << std::vector<Received>{{1, false, kVendor, kProduct}};
        QTest::newRow("other product") << "remove" << usb << device << "fff0/f1/100" << std::vector<Received>{};
        QTest::newRow("other vendor") << "remove" << usb << device << "4b4/f3/100" << std::vector<Received>{};
        // The callback carries the device's own product, 0x1234, not the 0 it was watched with.
        QTest::newRow("any product") << "remove" << usb << device << "fff1/1234/1"
                                     << std::vector<Received>{{2, false, kOtherVendor, 0x1234}};
        // The kernel also sends an event for each interface of a device; passing them on would
        // report one removal several times.
        QTest::newRow("interface") << "remove" << usb << "usb_interface" << "fff0/f3/100" << std::vector<Received>{};
        QTest::newRow("no device type") << "remove" << usb << "" << "fff0/f3/100" << std::vector<Received>{};
        QTest::newRow("other subsystem") << "remove" << "video4linux" << device << "fff0/f3/100"
                                         << std::vector<Received>{};
        // Binding or unbinding a driver leaves the device on the bus, so it is neither arrival nor
        // removal.
        QTest::newRow("unbind") << "unbind" << usb << device << "fff0/f3/100" << std::vector<Received>{};
        QTest::newRow("bind") << "bind" << usb << device << "fff0/f3/100" << std::vector<Received>{};
        QTest::newRow("change") << "change" << usb << device << "fff0/f3/100" << std::vector<Received>{};
        QTest::newRow("no product") << "remove" << usb << device << "" << std::vector<Received>{};
        QTest::newRow("two fields") << "remove" << usb << device << "fff0/f3" << std::vector<Received>{};
        QTest::newRow("four fields") << "remove" << usb << device << "fff0/f3/1/2" << std::vector<Received>{};
        QTest::newRow("not hex") << "remove" << usb << device << "fffg/f3/1" << std::vector<Received>{};
        // 0fff0 has the value fff0, yet a field of more than four digits is refused.
        QTest::newRow("five digits") << "remove" << usb << device << "0fff0/f3/1" << std::vector<Received>{};
        QTest::newRow("empty field") << "remove" << usb << device << "fff0//1" << std::vector<Received>{};
    }
    void udevEvents()
    {
        QFETCH(QString, action);
        QFETCH(QString, subsystem);
        QFETCH(QString, devType);
        QFETCH(QString, product);
        QFETCH(std::vector<Received>, expected);

        std::mutex mutex;
        std::vector<Received> got;
        // Makes a callback for one class. which is copied because the parameter is gone by the
        // time an event arrives; mutex and got are captured by reference and so must outlive the
        // subscriptions.
        auto collect = [&](int which) {
            return [&, which](const Win::DeviceNotification &n) {
                std::lock_guard<std::mutex> lock(mutex);
                got.push_back({which, n.arrival, n.vendorId, n.productId});
            };
        };
        const std::uint64_t one = Win::DeviceNotifier::subscribe(kOneProduct, collect(1));
        const std::uint64_t any = Win::DeviceNotifier::subscribe(kAnyProduct, collect(2));

        Win::UdevEvent e;
        e.action = action.toStdString();
        e.subsystem = subsystem.toStdString();
        e.devType = devType.toStdString();
        e.sysPath = "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1";
        e.devNode = "/dev/bus/usb/002/007";
        e.product = product.toStdString();
        Win::DeviceNotifier::reportUdevEvent(e);
        // Without this a row could be compared before its report arrived, and a late report would
        // pass for a refusal.
        Win::DeviceNotifier::flush();

        Win::DeviceNotifier::unsubscribe(one);
        Win::DeviceNotifier::unsubscribe(any);
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(got, expected);
    }

    // The monitor itself, where the system lets one be made.
    void monitorRuns()
    {
        std::string error;
        if (!Win::DeviceNotifier::udevActive(&error))
            QSKIP(qPrintable("no udev monitor here: " + QString::fromStdString(error)));
        QVERIFY(error.empty());
        Win::UdevMonitor monitor;
        QVERIFY(monitor.isActive());
        QVERIFY(monitor.fd() >= 0);
        QVERIFY(monitor.receive(0).empty());
    }

    void recordedRemoval()
    {
        QSKIP("replaying a recorded uevent through the monitor needs umockdev, which is not installed here");
    }
};

TV_TEST_MAIN(TestDeviceNotifier)
#include "tst_devicenotifier.moc"
